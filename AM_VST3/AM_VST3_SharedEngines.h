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
// Echoes. A host shows a playing automation lane in the controller (setParamNormalized) after the processor has
// played it, often some blocks late, from its UI thread; the user's edits in the host reach the controller the
// same way. Each parameter keeps the last kHistory different normalised values the processor took, numbered in
// the order played, and how far the controller has been shown them. A value the processor played is due (an echo
// the host still owes the controller) from when the processor took it
//  - until the controller is shown it once: the host shows a lane in the order played, so a value shown also
//    ends every value played before it;
//  - or until the controller's own edit (from the host or the editor) comes after it: what played before an edit
//    is past;
//  - or until a state or preset replaces the engine's values (endDue).
// A value the host gives the controller that is due is an echo and counts once; any other value is an edit (the
// controller tells apart the value it shows already, given again: neither). So an edit made while nothing plays is
// kept, whatever automation played before it, once the host has shown what played; a value due more than
// kHistory changes ago is out of reach and counts as an edit.
//
// The history is written by the processor alone (audio thread: each slot holds a value and its number, written
// as a sequence lock of atomics, so a reader never takes a slot rewritten under it); how far the controller has
// been shown it is read and written on the main thread.
class AM_VST3_TakenValues
{
  public:
    static constexpr int kHistory = 16;

    explicit AM_VST3_TakenValues(int parameterCount);
    void mark(int index) noexcept;
    // The processor took the normalised value of the parameter from the host: marked, and kept in its history
    // (once while it holds over several blocks). Audio thread.
    void take(int index, double normalized) noexcept;
    // Every parameter: a state the processor loaded supersedes what the controller held.
    void markAll() noexcept;
    void clear(int index) noexcept;
    bool isMarked(int index) const noexcept;
    // The host showed the controller this normalised value: true when it is due (an echo of what the processor
    // played), which ends it and every value played before it; false for an edit. Main thread.
    bool takeEcho(int index, double normalized) noexcept;
    // The controller's own edit: nothing played before it is due. Main thread.
    void noteEdit(int index) noexcept;
    // A state or preset replaced the engine's values: nothing played before is due, for any parameter.
    void endDue() noexcept;

  private:
    struct Lane {
        std::atomic<double> values[kHistory] = {};
        std::atomic<uint64_t> numbers[kHistory] = {}; // the number of the value in each slot; 0 while written
        std::atomic<uint64_t> played{0}; // the number of the latest value taken (1 for the first); 0: none
        std::atomic<uint64_t> shownThrough{0}; // values up to this number are not due; main thread
    };
    // The value numbered so, false when the slot holds another by now (or none).
    static bool readPlayed(const Lane& lane, uint64_t number, double& value) noexcept;

    int count;
    int words;
    std::unique_ptr<std::atomic<uint64_t>[]> bits;
    std::unique_ptr<Lane[]> lanes;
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
