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

#include "AudioModulesFrame/AM_HostStateScope.h"
#include "AudioModulesFrame/AM_ToldValues.h"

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
// played it, from its UI thread; the user's edits in the host reach the controller the same way. Each parameter
// keeps the last kHistory different normalised values the processor took, numbered in the order played, each with
// the block it was first taken in (the processor counts its blocks). A value the processor played is due (an echo
// the host still owes the controller) from when the processor took it
//  - until the controller is shown it, or a value played after it: a host shows a lane in the order played;
//  - or until the controller's own edit (from the host or the editor) comes after it: what played before an edit
//    is past;
//  - or until a state or preset replaces the engine's values (endDue).
// Which of the values played is the one shown, when several equal it, depends on the host. One that shows the
// lane at its UI rate shows the newest value it has and skips those between; one that passes on every value shows
// them in turn, some blocks late. Both readings are kept: a value shown ends, for the first, every value played
// before the newest equal one; for the second, only those before the oldest equal one still due. The second holds
// only as long as such a host would take to show the values in between: twice as many blocks as it was late with
// that value (from the first block the value played in to the show), or twice as long on the host's clock (at
// least kInTurnMinMs, a few frames of its display), whichever ends first, so it ends whether blocks run or not.
// A value due in either reading is an echo; one found only in the second means the host shows every value in
// turn, so the first reading goes back to it.
// The value last shown given again (no edit since) is an echo too: a host shows a value twice, or shows at its UI
// rate the value it showed before while the lane went away and came back in between.
// A host that shows only changes of its display says nothing when a lane comes back to what it shows: once the
// value played last equals the value shown last, the values between are due only as long as a host showing every
// value in turn would take to show them (twice as long as it was late, in blocks or on the clock).
// Whatever the host shows, and whether it runs blocks or not, a value is due for kOwedForMs of the host's clock
// at most from the block it was first taken in: longer than any host takes to show what played, shorter than a
// user takes to reach a control once the transport is stopped.
// A value the host gives the controller that is an echo counts once; any other value is an edit. So an edit made
// while nothing plays is kept, whatever automation played before it, once the host has shown what played (or has
// had twice as long as it is late to show what it skipped), and in any case kOwedForMs after it played; a value
// due more than kHistory changes ago is out of reach and counts as an edit.
//
// The history and the block count are written by the processor alone (audio thread: each slot holds a value, its
// first block, the clock then and its number, written as a sequence lock of atomics, so a reader never takes a
// slot rewritten under it); how far the controller has been shown it is read and written on the main thread.
class AM_VST3_TakenValues
{
  public:
    static constexpr int kHistory = 16;
    static constexpr uint64_t kOwedForMs = 1000;
    static constexpr uint64_t kInTurnMinMs = 250;
    // The clock of the rule, in milliseconds: the system's monotonic clock, or the one a test gives (nullptr: the
    // system's again). Lock-free and allocation-free; any thread.
    using ClockMs = uint64_t (*)() noexcept;
    static void setClockForTesting(ClockMs clock) noexcept;
    static uint64_t nowMs() noexcept;

    explicit AM_VST3_TakenValues(int parameterCount);
    void mark(int index) noexcept;
    // The processor took the normalised value of the parameter from the host: marked, and kept in its history
    // (once while it holds over several blocks). Audio thread.
    void take(int index, double normalized) noexcept;
    // The processor ran a block. Audio thread.
    void endBlock() noexcept;
    // Every parameter: a state the processor loaded supersedes what the controller held.
    void markAll() noexcept;
    void clear(int index) noexcept;
    bool isMarked(int index) const noexcept;
    // The host showed the controller this normalised value where the controller showed shownBefore: true when it
    // is an echo of what the processor played (due, or the value last shown given again), which ends what it
    // shows to have been shown; false for an edit. Main thread.
    bool takeEcho(int index, double normalized, double shownBefore) noexcept;
    // The controller's own edit: nothing played before it is due. Main thread.
    void noteEdit(int index) noexcept;
    // A state or preset replaced the engine's values: nothing played before is due, for any parameter.
    void endDue() noexcept;
    // The controller told the host this normalised value of the parameter as an edit (a setting the plug-in
    // changed itself), which the host then gives back with a later block, some hosts blocks late and after later
    // values were told. takeTold answers true when a value the processor gets equals one told within
    // AM_ToldValues::kDueForMs (as the single float some hosts keep), and takes it: the host's echo, whatever moved
    // the engine's value since (a learned controller's next step). Any thread; lock-free.
    void noteTold(int index, double normalized) noexcept;
    bool takeTold(int index, double normalized) noexcept;
    // The plug-in changed the parameter where no editor tells the host of it: a value equal to one told before is
    // the host's own from now on.
    void forgetTold(int index) noexcept;
    // A state the host set replaced the engine's values: no told value is due any more.
    void clearTold() noexcept;

  private:
    struct Lane {
        std::atomic<double> values[kHistory] = {};
        std::atomic<uint64_t> firstBlocks[kHistory] = {}; // the block each value was first taken in
        std::atomic<uint64_t> firstTimes[kHistory] = {}; // the clock (nowMs) then
        std::atomic<uint64_t> numbers[kHistory] = {}; // the number of the value in each slot; 0 while written
        std::atomic<uint64_t> played{0}; // the number of the latest value taken (1 for the first); 0: none
        // Main thread: values up to these numbers are not due, for a host that shows the newest value it has
        // and for one that shows every value in turn (never beyond the first).
        std::atomic<uint64_t> shownThrough{0};
        std::atomic<uint64_t> shownInTurnThrough{0};
        std::atomic<uint64_t> inTurnUntil{0}; // the block count after which the second reading no longer holds
        std::atomic<uint64_t> inTurnUntilMs{0}; // the clock after which it no longer holds either
        std::atomic<uint64_t> lateBlocks{1}; // how late the host showed the value it showed last, in turn
        std::atomic<uint64_t> lateMs{0}; // the same on the clock
        std::atomic<bool> lastWasShown{false}; // the last value the controller was given was an echo
        std::atomic<double> lastShown{0.0}; // that value
    };
    struct Played {
        double value;
        uint64_t firstBlock;
        uint64_t firstTime;
    };
    // The value numbered so, false when the slot holds another by now (or none).
    static bool readPlayed(const Lane& lane, uint64_t number, Played& played) noexcept;
    // The newest (or oldest) value numbered after `after` and up to `through` that equals normalized; 0: none.
    static uint64_t findPlayed(const Lane& lane, double normalized, uint64_t after, uint64_t through,
                               bool newest) noexcept;

    int count;
    int words;
    std::unique_ptr<std::atomic<uint64_t>[]> bits;
    std::unique_ptr<Lane[]> lanes;
    AM_ToldValues told;
    std::atomic<uint64_t> blocks{0}; // blocks the processor ran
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
