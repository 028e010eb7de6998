#pragma once
// The engines the VST3 processors of this library created, each with the number of its holders.
//
// A processor enters its engine with one holder; its controller, given the engine's address in the "audioPtr"
// message, becomes a second holder only when the address is a live engine of this table, so an address from
// anywhere else is never used. The last holder to let go deletes the engine, whichever half goes first.
//
// A controller working on an engine also enters itself as the keeper of the edits the host has queued for the
// processor but not yet handed over (no process call since): whoever writes the engine's state first has them
// handed to the engine, so a state saved with the transport stopped holds what the host and the editor show.
//
// Threads: the host's main thread (initialize, notify, terminate, getState); one mutex guards the table. Never on
// the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>

class QDX2_AudioMan;

// Which parameters' latest value the processor took from the host in a block, one bit per internal index: the
// engine's value is then at least as new as the controller's. The processor sets bits on the audio thread (no
// lock, no allocation); the controller clears one when the host or the editor gives it a newer value. An index
// out of range is ignored (answered false).
//
// Each parameter also keeps the last kHistory different normalised values the processor took: a host that shows
// a playing automation lane in the controller some blocks late gives the controller values the processor has
// played already, which are not newer than the engine's. Written by the processor alone (audio thread), read by
// the controller (main thread); each slot is one atomic double, so a reader sees every slot whole.
class AM_VST3_TakenValues
{
  public:
    static constexpr int kHistory = 16;

    explicit AM_VST3_TakenValues(int parameterCount);
    void mark(int index) noexcept;
    // The processor took the normalised value of the parameter from the host: marked, and kept in its history.
    void take(int index, double normalized) noexcept;
    // Every parameter: a state the processor loaded supersedes what the controller held.
    void markAll() noexcept;
    void clear(int index) noexcept;
    bool isMarked(int index) const noexcept;
    // The processor took exactly this normalised value of the parameter among its last kHistory different ones.
    bool wasTaken(int index, double normalized) const noexcept;

  private:
    int count;
    int words;
    std::unique_ptr<std::atomic<uint64_t>[]> bits;
    std::unique_ptr<std::atomic<double>[]> history; // kHistory slots per parameter, NaN when empty
    std::unique_ptr<std::atomic<uint32_t>[]> newest; // per parameter: the slot of the latest value
};

namespace AM_VST3_SharedEngines
{
// Enters an engine with one holder (the creating processor). Null is ignored.
void add(QDX2_AudioMan* engine);
// Adds a holder when address is an engine of the table and returns it; null otherwise.
QDX2_AudioMan* acquire(uint64_t address);
// Removes one holder; the last one deletes the engine. Returns true when the engine was deleted. An engine not
// in the table is left alone (false).
bool release(QDX2_AudioMan* engine);
// The keeper of the engine's queued edits: hand(user) sets them in the engine. Null hand removes it; a keeper is
// only removed by itself (the same user). Ignored for an engine not in the table.
using HandQueuedEdits = void (*)(void* user);
void setEditKeeper(QDX2_AudioMan* engine, HandQueuedEdits hand, void* user);
void clearEditKeeper(QDX2_AudioMan* engine, void* user);
// Has the engine's keeper, if any, hand its queued edits to the engine. Main thread, never under the table's lock.
void handQueuedEdits(QDX2_AudioMan* engine);
// The engine's taken-value marks, made when the engine enters the table and kept as long as it is there (every
// holder may use them until it lets go). Null for an engine not in the table.
AM_VST3_TakenValues* takenValues(const QDX2_AudioMan* engine);
// Order of the changes that replace an engine's whole state: each call answers a number greater than every one
// before it (never 0).
uint64_t nextStateStamp();
// The host set a state on the processor of the engine (a project restored): it is stamped now.
void noteHostState(const QDX2_AudioMan* engine);
// The stamp of the latest state the host set on the engine's processor; 0 when none (or not in the table).
uint64_t hostStateStamp(const QDX2_AudioMan* engine);
// Holders of the engine, 0 when it is not in the table.
int holders(const QDX2_AudioMan* engine);
// Engines in the table.
int count();
} // namespace AM_VST3_SharedEngines
