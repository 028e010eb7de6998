#pragma once
// The engines the VST3 processors of this library created, each with the number of its holders.
//
// A processor enters its engine with one holder; its controller, given the engine's address in the "audioPtr"
// message, becomes a second holder only when the address is a live engine of this table, so an address from
// anywhere else is never used. The last holder to let go deletes the engine, whichever half goes first.
//
// Threads: the host's main thread (initialize, notify, terminate); one mutex guards the table. Never on the
// audio thread.

#include <cstdint>

class QDX2_AudioMan;

namespace AM_VST3_SharedEngines
{
// Enters an engine with one holder (the creating processor). Null is ignored.
void add(QDX2_AudioMan* engine);
// Adds a holder when address is an engine of the table and returns it; null otherwise.
QDX2_AudioMan* acquire(uint64_t address);
// Removes one holder; the last one deletes the engine. Returns true when the engine was deleted. An engine not
// in the table is left alone (false).
bool release(QDX2_AudioMan* engine);
// Holders of the engine, 0 when it is not in the table.
int holders(const QDX2_AudioMan* engine);
// Engines in the table.
int count();
} // namespace AM_VST3_SharedEngines
