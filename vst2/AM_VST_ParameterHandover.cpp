/*
 * Lock-free hand-over of the latest value per index between threads. post stores the value, then
 * the slot's mark, then the shared flag; drain takes them in the opposite order. Values that meet
 * between two drains overwrite each other.
 */
#include "vst2/AM_VST_ParameterHandover.h"

#include <bit>

AM_VST_ParameterHandover::AM_VST_ParameterHandover(int parameterCount)
    : count(parameterCount > 0 ? parameterCount : 0), slots(std::make_unique<Slot[]>(static_cast<size_t>(count)))
{
}

void AM_VST_ParameterHandover::post(int index, float value) noexcept
{
    if (index < 0 || index >= count)
        return;
    Slot& slot = slots[static_cast<size_t>(index)];
    slot.valueBits.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
    // Release: a reader that sees the mark sees the value stored before it.
    slot.pending.store(true, std::memory_order_release);
    anyPending.store(true, std::memory_order_release);
}

int AM_VST_ParameterHandover::drain(Delivery deliver, void* context)
{
    // The flag is cleared before the scan, not after: a post into a slot already passed sets it
    // again, so the next drain finds that value.
    if (!anyPending.exchange(false, std::memory_order_acquire))
        return 0;
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        Slot& slot = slots[static_cast<size_t>(i)];
        if (!slot.pending.exchange(false, std::memory_order_acquire))
            continue;
        const float value = std::bit_cast<float>(slot.valueBits.load(std::memory_order_relaxed));
        // A null deliver still clears the marks and counts the values.
        if (deliver)
            deliver(i, value, context);
        ++delivered;
    }
    return delivered;
}
