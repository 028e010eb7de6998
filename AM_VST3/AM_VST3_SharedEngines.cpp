// The table of engines created by the VST3 processors, with their holder counts.

#include "AM_VST3/AM_VST3_SharedEngines.h"

#include "foundation/AM_Debug.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "product/QDX2_AudioMan.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

#include <time.h>

using AM_VST3_SharedEngines::HandQueuedEdits;

namespace
{
std::atomic<AM_VST3_TakenValues::ClockMs> testClock{nullptr};
} // namespace

void AM_VST3_TakenValues::setClockForTesting(ClockMs clock) noexcept
{
    testClock.store(clock, std::memory_order_release);
}

uint64_t AM_VST3_TakenValues::nowMs() noexcept
{
    if (const ClockMs clock = testClock.load(std::memory_order_acquire))
        return clock();
    // The coarse clock is read in user space alone (no system call, no lock): a few milliseconds fine is plenty.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

AM_VST3_TakenValues::AM_VST3_TakenValues(int parameterCount)
    : count(parameterCount > 0 ? parameterCount : 0), words((count + 63) / 64),
      bits(std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(words > 0 ? words : 1))),
      lanes(std::make_unique<Lane[]>(static_cast<size_t>(count > 0 ? count : 1))), told(count)
{
    static_assert(std::atomic<double>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
                  "the audio thread writes the history without a lock");
}

void AM_VST3_TakenValues::take(int index, double normalized) noexcept
{
    if (index < 0 || index >= count)
        return;
    Lane& lane = lanes[static_cast<size_t>(index)];
    const uint64_t last = lane.played.load(std::memory_order_relaxed);
    // A value held over several blocks is one entry: the history spans that many changes of the value.
    if (last == 0 || lane.values[last % kHistory].load(std::memory_order_relaxed) != normalized) {
        const uint64_t next = last + 1;
        const size_t slot = next % kHistory;
        lane.numbers[slot].store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        lane.values[slot].store(normalized, std::memory_order_relaxed);
        lane.firstBlocks[slot].store(blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
        lane.firstTimes[slot].store(nowMs(), std::memory_order_relaxed);
        lane.numbers[slot].store(next, std::memory_order_release);
        lane.played.store(next, std::memory_order_release);
    }
    mark(index);
}

void AM_VST3_TakenValues::endBlock() noexcept
{
    // One writer: a plain increment, published for the main thread.
    blocks.store(blocks.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool AM_VST3_TakenValues::readPlayed(const Lane& lane, uint64_t number, Played& played) noexcept
{
    const size_t slot = number % kHistory;
    if (lane.numbers[slot].load(std::memory_order_acquire) != number)
        return false;
    played.value = lane.values[slot].load(std::memory_order_relaxed);
    played.firstBlock = lane.firstBlocks[slot].load(std::memory_order_relaxed);
    played.firstTime = lane.firstTimes[slot].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return lane.numbers[slot].load(std::memory_order_relaxed) == number;
}

uint64_t AM_VST3_TakenValues::findPlayed(const Lane& lane, double normalized, uint64_t after, uint64_t through,
                                         bool newest) noexcept
{
    for (uint64_t i = 0; after + i < through; ++i) {
        const uint64_t number = newest ? through - i : after + 1 + i;
        Played played{};
        if (readPlayed(lane, number, played) && played.value == normalized)
            return number;
    }
    return 0;
}

bool AM_VST3_TakenValues::takeEcho(int index, double normalized, double shownBefore) noexcept
{
    if (index < 0 || index >= count)
        return false;
    Lane& lane = lanes[static_cast<size_t>(index)];
    const uint64_t now = blocks.load(std::memory_order_acquire);
    const uint64_t played = lane.played.load(std::memory_order_acquire);
    // Values played more than kHistory changes ago are out of reach.
    const uint64_t reach = played > static_cast<uint64_t>(kHistory) ? played - kHistory : 0;
    uint64_t newest = std::max(lane.shownThrough.load(std::memory_order_relaxed), reach);
    uint64_t inTurn = std::max(lane.shownInTurnThrough.load(std::memory_order_relaxed), reach);
    // Values played kOwedForMs ago or more are owed no more, whether blocks ran since or not (numbered in the
    // order played, so they come first).
    const uint64_t clock = nowMs();
    uint64_t expired = std::min(newest, inTurn);
    for (Played p{}; expired < played && readPlayed(lane, expired + 1, p) && clock >= p.firstTime &&
                     clock - p.firstTime >= kOwedForMs;)
        ++expired;
    newest = std::max(newest, expired);
    inTurn = std::max(inTurn, expired);
    // A host that shows every value in turn, and has not shown the ones after this in twice as long as it was
    // late (in blocks, or on the clock when no block runs), skipped them: it shows the newest value it has.
    if (inTurn < newest && (now > lane.inTurnUntil.load(std::memory_order_relaxed) ||
                            clock > lane.inTurnUntilMs.load(std::memory_order_relaxed)))
        inTurn = newest;
    const bool lastWasShown = lane.lastWasShown.load(std::memory_order_relaxed);
    const double lastShown = lane.lastShown.load(std::memory_order_relaxed);
    const bool shownAgain = lastWasShown && normalized == shownBefore && normalized == lastShown;
    uint64_t late = lane.lateBlocks.load(std::memory_order_relaxed);
    uint64_t lateMs = lane.lateMs.load(std::memory_order_relaxed);
    // Twice as long as the host was late, on the clock: at least a few frames of its display.
    auto windowMs = [](uint64_t ms) { return std::max<uint64_t>(2 * ms, kInTurnMinMs); };
    // A lane come back to the value shown last: a host that shows only changes of its display shows nothing of
    // it, one that shows every value in turn has shown those between after twice as long as it was late.
    if (Played last{}; lastWasShown && newest < played && readPlayed(lane, played, last) && last.value == lastShown &&
                       (now > last.firstBlock + 2 * late || clock > last.firstTime + windowMs(lateMs)))
        newest = inTurn = played;
    // How late a host showing every value in turn showed this one: blocks since it was first played, and time.
    auto lateWith = [&](uint64_t number) {
        Played p{};
        return readPlayed(lane, number, p) && now > p.firstBlock ? now - p.firstBlock : uint64_t{1};
    };
    auto lateMsWith = [&](uint64_t number) {
        Played p{};
        return readPlayed(lane, number, p) && clock > p.firstTime ? clock - p.firstTime : uint64_t{0};
    };

    uint64_t until = lane.inTurnUntil.load(std::memory_order_relaxed);
    uint64_t untilMs = lane.inTurnUntilMs.load(std::memory_order_relaxed);
    if (const uint64_t found = findPlayed(lane, normalized, newest, played, true)) {
        // Shown in turn, it is the oldest due value equal to it, or the one shown last, given again: then the
        // host is no later than it was with that one.
        if (!shownAgain) {
            inTurn = findPlayed(lane, normalized, inTurn, found, false);
            late = lateWith(inTurn);
            lateMs = lateMsWith(inTurn);
        }
        if (!shownAgain || inTurn == newest) {
            until = now + 2 * late;
            untilMs = clock + windowMs(lateMs);
        }
        newest = found;
    } else if (!shownAgain) {
        const uint64_t inTurnFound = inTurn < newest ? findPlayed(lane, normalized, inTurn, newest, false) : 0;
        if (inTurnFound == 0)
            return false;
        // Only a host showing every value in turn shows this: the values after it are due again.
        inTurn = newest = inTurnFound;
        late = lateWith(inTurn);
        lateMs = lateMsWith(inTurn);
    }
    lane.shownThrough.store(newest, std::memory_order_relaxed);
    lane.shownInTurnThrough.store(inTurn, std::memory_order_relaxed);
    lane.lateBlocks.store(late, std::memory_order_relaxed);
    lane.lateMs.store(lateMs, std::memory_order_relaxed);
    lane.inTurnUntil.store(until, std::memory_order_relaxed);
    lane.inTurnUntilMs.store(untilMs, std::memory_order_relaxed);
    lane.lastShown.store(normalized, std::memory_order_relaxed);
    lane.lastWasShown.store(true, std::memory_order_relaxed);
    return true;
}

void AM_VST3_TakenValues::noteEdit(int index) noexcept
{
    if (index >= 0 && index < count) {
        Lane& lane = lanes[static_cast<size_t>(index)];
        const uint64_t played = lane.played.load(std::memory_order_acquire);
        lane.shownThrough.store(played, std::memory_order_relaxed);
        lane.shownInTurnThrough.store(played, std::memory_order_relaxed);
        lane.lastWasShown.store(false, std::memory_order_relaxed);
    }
}

void AM_VST3_TakenValues::endDue() noexcept
{
    for (int i = 0; i < count; ++i)
        noteEdit(i);
}

void AM_VST3_TakenValues::mark(int index) noexcept
{
    if (index >= 0 && index / 64 < words)
        bits[static_cast<size_t>(index / 64)].fetch_or(uint64_t{1} << (index % 64), std::memory_order_release);
}

void AM_VST3_TakenValues::noteTold(int index, double normalized) noexcept
{
    told.note(index, static_cast<float>(normalized));
}

bool AM_VST3_TakenValues::takeTold(int index, double normalized) noexcept
{
    return told.take(index, static_cast<float>(normalized));
}

void AM_VST3_TakenValues::forgetTold(int index) noexcept { told.forget(index); }

void AM_VST3_TakenValues::clearTold() noexcept { told.forgetAll(); }

void AM_VST3_TakenValues::markAll() noexcept
{
    for (int w = 0; w < words; ++w)
        bits[static_cast<size_t>(w)].store(~uint64_t{0}, std::memory_order_release);
}

void AM_VST3_TakenValues::clear(int index) noexcept
{
    if (index >= 0 && index / 64 < words)
        bits[static_cast<size_t>(index / 64)].fetch_and(~(uint64_t{1} << (index % 64)), std::memory_order_release);
}

bool AM_VST3_TakenValues::isMarked(int index) const noexcept
{
    return index >= 0 && index / 64 < words &&
           ((bits[static_cast<size_t>(index / 64)].load(std::memory_order_acquire) >> (index % 64)) & 1u);
}

namespace
{

struct EngineEntry {
    QDX2_AudioMan* engine;
    int holders;
    HandQueuedEdits hand = nullptr;
    void* keeper = nullptr;
    std::unique_ptr<AM_VST3_TakenValues> taken;
    uint64_t hostState = 0; // stamp of the latest state the host set on the processor
};

// A forked child finds the table whole and its lock free (platform/fork_safety.h): it is held for a few steps only.
struct EngineTable {
    std::mutex lock;
    std::vector<EngineEntry> entries;
};

EngineTable& table()
{
    static EngineTable instance;
    return instance;
}

std::mutex& tableLock() { return table().lock; }

// Made while the library loads (platform/made_at_load.h); its fork handlers registered once it is made.
[[gnu::constructor(platform::kMadeAtLoadHostFormats)]] void makeAtLoad()
{
    table();
    platform::guardAcrossFork<&tableLock>();
}

std::vector<EngineEntry>::iterator findEntry(std::vector<EngineEntry>& entries, const QDX2_AudioMan* engine)
{
    return std::find_if(entries.begin(), entries.end(), [engine](const EngineEntry& e) { return e.engine == engine; });
}

} // namespace

namespace AM_VST3_SharedEngines
{

void add(QDX2_AudioMan* engine)
{
    if (!engine)
        return;
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    if (it == t.entries.end())
        t.entries.push_back(EngineEntry{engine, 1, nullptr, nullptr,
                                        std::make_unique<AM_VST3_TakenValues>(engine->getNumParameters(false)), 0});
}

QDX2_AudioMan* acquire(uint64_t address)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Compared as numbers: the address is only turned into a pointer once it is known to be one of ours.
    auto it = std::find_if(t.entries.begin(), t.entries.end(),
                           [address](const EngineEntry& e) { return reinterpret_cast<uintptr_t>(e.engine) == address; });
    if (it == t.entries.end())
        return nullptr;
    ++it->holders;
    return it->engine;
}

bool release(QDX2_AudioMan* engine)
{
    QDX2_AudioMan* doomed = nullptr;
    {
        EngineTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = findEntry(t.entries, engine);
        if (it == t.entries.end())
            return false;
        if (--it->holders > 0)
            return false;
        doomed = it->engine;
        t.entries.erase(it);
    }
    // Deleted outside the lock: the engine's destructor logs and touches the file layer. The last instance of
    // the product saves what it changed in the MIDI support files first (an unlearn, a learn whose save is still
    // waiting), as the VST 2.4 effect does when it closes; unchanged, it writes nothing.
    try {
        if (doomed->getInstanceRefCount() == 1)
            doomed->saveSupportFiles();
    } catch (...) {
        AM_STD::debugPrint("AM_VST3_SharedEngines: the MIDI support files could not be written");
    }
    delete doomed;
    return true;
}

void setEditKeeper(QDX2_AudioMan* engine, HandQueuedEdits hand, void* user)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    if (it == t.entries.end())
        return;
    it->hand = hand;
    it->keeper = hand ? user : nullptr;
}

void clearEditKeeper(QDX2_AudioMan* engine, void* user)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    if (it != t.entries.end() && it->keeper == user) {
        it->hand = nullptr;
        it->keeper = nullptr;
    }
}

void handQueuedEdits(QDX2_AudioMan* engine)
{
    HandQueuedEdits hand = nullptr;
    void* keeper = nullptr;
    {
        EngineTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = findEntry(t.entries, engine);
        if (it == t.entries.end())
            return;
        hand = it->hand;
        keeper = it->keeper;
    }
    // Outside the lock: the keeper reads and sets engine values (and may log).
    if (hand)
        hand(keeper);
}

AM_VST3_TakenValues* takenValues(const QDX2_AudioMan* engine)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    return it == t.entries.end() ? nullptr : it->taken.get();
}

uint64_t nextStateStamp()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void noteHostState(const QDX2_AudioMan* engine)
{
    const uint64_t stamp = nextStateStamp();
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    if (it != t.entries.end())
        it->hostState = stamp;
}

uint64_t hostStateStamp(const QDX2_AudioMan* engine)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    return it == t.entries.end() ? 0 : it->hostState;
}

int holders(const QDX2_AudioMan* engine)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    return it == t.entries.end() ? 0 : it->holders;
}

int count()
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<int>(t.entries.size());
}

} // namespace AM_VST3_SharedEngines
