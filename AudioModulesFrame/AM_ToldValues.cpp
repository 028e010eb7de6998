/*
 * Recognises values handed back by the host by searching a small ring of slots per parameter. note
 * overwrites the ring in turn; take clears expired slots on its way, then claims the oldest match
 * by compare-exchange, or empties the ring through forget when nothing matches. Value and time
 * stamp share one 64-bit atomic, so a reader never sees one without the other.
 */
#include "AudioModulesFrame/AM_ToldValues.h"

#include <bit>
#include <chrono>

namespace
{
constinit std::atomic<AM_ToldValues::ClockMs> testClock{nullptr};
}

void AM_ToldValues::setClockForTesting(ClockMs clock) noexcept { testClock.store(clock); }

uint64_t AM_ToldValues::nowMs() noexcept
{
    if (const ClockMs clock = testClock.load(std::memory_order_relaxed))
        return clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// count is declared before lanes, so the array is sized from the clamped value; a negative
// parameterCount gives zero lanes and every index is then refused.
AM_ToldValues::AM_ToldValues(int parameterCount)
    : count(parameterCount > 0 ? parameterCount : 0), lanes(std::make_unique<Lane[]>(static_cast<size_t>(count)))
{
}

uint32_t AM_ToldValues::stampNow() noexcept
{
    const uint32_t stamp = static_cast<uint32_t>(nowMs() / kStampMs);
    // Keeps a used slot distinct from an empty one even for 0.0f, whose bits are all zero.
    return stamp != 0 ? stamp : 1;
}

bool AM_ToldValues::due(uint64_t slot, uint32_t now) noexcept
{
    // Unsigned subtraction stays right across a wrap: a slot stamped 0xFFFFFFFF read at stamp 2
    // has age 3. The limit is 1000 / 8 = 125 steps.
    const uint32_t age = now - static_cast<uint32_t>(slot);
    return slot != 0 && age <= kDueForMs / kStampMs;
}

void AM_ToldValues::note(int index, float normalised) noexcept
{
    if (index < 0 || index >= count)
        return;
    Lane& lane = lanes[static_cast<size_t>(index)];
    // The 17th note replaces the first. As 16 divides 2^32, the order of slots also holds when the
    // counter wraps.
    const uint32_t at = lane.next.fetch_add(1, std::memory_order_relaxed) % kPerParameter;
    lane.slots[at].store(uint64_t{std::bit_cast<uint32_t>(normalised)} << 32 | stampNow(), std::memory_order_release);
}

bool AM_ToldValues::take(int index, float normalised) noexcept
{
    if (index < 0 || index >= count)
        return false;
    Lane& lane = lanes[static_cast<size_t>(index)];
    const uint32_t now = stampNow();
    const uint32_t bits = std::bit_cast<uint32_t>(normalised);
    int oldest = -1;
    uint32_t oldestAge = 0;
    uint64_t oldestSlot = 0;
    for (int i = 0; i < kPerParameter; ++i) {
        uint64_t slot = lane.slots[i].load(std::memory_order_acquire);
        if (slot == 0)
            continue;
        if (!due(slot, now)) {
            // Past its time: cleared, unless it was told anew meanwhile.
            lane.slots[i].compare_exchange_strong(slot, 0, std::memory_order_acq_rel);
            continue;
        }
        const uint32_t age = now - static_cast<uint32_t>(slot);
        // Values match bit for bit, without tolerance. With the same value told at stamps 100 and
        // 110 and now at 120, the ages are 20 and 10, so the first is taken.
        if (static_cast<uint32_t>(slot >> 32) == bits && (oldest < 0 || age > oldestAge)) {
            oldest = i;
            oldestAge = age;
            oldestSlot = slot;
        }
    }
    if (oldest < 0) {
        forget(index);
        return false;
    }
    // Taken once: a slot told anew or taken by another thread meanwhile is left alone.
    return lane.slots[oldest].compare_exchange_strong(oldestSlot, 0, std::memory_order_acq_rel);
}

void AM_ToldValues::forget(int index) noexcept
{
    if (index < 0 || index >= count)
        return;
    for (std::atomic<uint64_t>& slot : lanes[static_cast<size_t>(index)].slots)
        slot.store(0, std::memory_order_release);
}

void AM_ToldValues::forgetAll() noexcept
{
    for (int i = 0; i < count; ++i)
        forget(i);
}

int AM_ToldValues::dueCount(int index) const noexcept
{
    if (index < 0 || index >= count)
        return 0;
    const uint32_t now = stampNow();
    int n = 0;
    for (const std::atomic<uint64_t>& slot : lanes[static_cast<size_t>(index)].slots)
        n += due(slot.load(std::memory_order_acquire), now) ? 1 : 0;
    return n;
}
