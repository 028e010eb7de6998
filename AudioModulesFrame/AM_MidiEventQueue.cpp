/*
 * Passes MIDI events from writing threads to a single reader through two fixed buffers. Writers
 * append to one buffer under a spin lock; swapWritten hands it to the reader and turns writers to
 * the other. The reader can then sort its range by offset without the lock, walk it, and requeue
 * what lies beyond the part it consumed. Requeueing must come before the next swap, which replaces
 * the read range.
 */
#include "AudioModulesFrame/AM_MidiEventQueue.h"

#include "foundation/AM_Debug.h"

#include <climits>
#include <cstring>

#include <immintrin.h>

namespace {

// Far beyond any real overflow; keeps the claimed position from wrapping while writers keep dropping.
constexpr uint32_t kPositionCeiling = 1u << 30;

// Insertion sort: stable, used for short ranges and as the first pass of the merge sort.
void insertionSort(AM_MidiEvent* first, int count) noexcept
{
    for (int i = 1; i < count; ++i) {
        const AM_MidiEvent event = first[i];
        int j = i;
        while (j > 0 && first[j - 1].offset > event.offset) {
            first[j] = first[j - 1];
            --j;
        }
        first[j] = event;
    }
}

} // namespace

AM_MidiEventQueue::AM_MidiEventQueue()
{
    std::memset(buffers, 0, sizeof buffers);
}

void AM_MidiEventQueue::lock() noexcept
{
    uint64_t expected = 0;
    while (!lockWord.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A failed exchange puts the current lock value into expected; without the reset the next
        // try could succeed on a lock that is held.
        expected = 0;
        _mm_pause();
    }
}

void AM_MidiEventQueue::unlock() noexcept { lockWord.store(0, std::memory_order_release); }

// Call with the lock held, since writeBuffer and writeEnd change in swapWritten. A dropped event
// still advances the position, so distanceBytes shows how far past the end it fell: zero for the
// first, then one event size lower each time.
bool AM_MidiEventQueue::append(const AM_MidiEvent& event, int64_t& distanceBytes) noexcept
{
    const uint32_t slot = writePosition.fetch_add(1, std::memory_order_relaxed);
    if (slot < writeEnd) {
        buffers[writeBuffer][slot] = event;
        return true;
    }
    if (slot >= kPositionCeiling)
        writePosition.store(kPositionCeiling, std::memory_order_relaxed);
    distanceBytes = (static_cast<int64_t>(writeEnd) - static_cast<int64_t>(slot)) *
                    static_cast<int64_t>(sizeof(AM_MidiEvent));
    return false;
}

void AM_MidiEventQueue::logDropped(int64_t distanceBytes) noexcept
{
    // The distance can exceed the int range long before the position reaches its ceiling, so it is
    // clamped before narrowing.
    const int shown = distanceBytes < INT_MIN ? INT_MIN : static_cast<int>(distanceBytes);
    try {
        AM_STD::debugPrint("BAD! difference between write and after-write pointer %d", shown);
    } catch (...) {
    }
}

bool AM_MidiEventQueue::write(int32_t type, int32_t index, float value, float data, uint32_t offset) noexcept
{
    const AM_MidiEvent event{type, index, value, data, offset};
    int64_t distance = 0;
    lock();
    const bool stored = append(event, distance);
    unlock();
    // Logged outside the lock, so the audio thread never waits on a writer's log output.
    if (!stored)
        logDropped(distance);
    return stored;
}

void AM_MidiEventQueue::swapWritten() noexcept
{
    lock();
    uint32_t written = writePosition.load(std::memory_order_relaxed);
    // Dropped events advanced the position too, so it can exceed the number of events stored.
    if (written > static_cast<uint32_t>(kCapacity))
        written = kCapacity;
    readBuffer = writeBuffer;
    readFirst = 0;
    readLast = static_cast<int>(written);
    writeBuffer = 1 - readBuffer;
    writePosition.store(0, std::memory_order_relaxed);
    writeEnd = kCapacity;
    unlock();
}

void AM_MidiEventQueue::sortReadRange() noexcept
{
    AM_MidiEvent* first = buffers[readBuffer] + readFirst;
    const int count = readLast - readFirst;
    bool sorted = true;
    for (int i = 1; i < count && sorted; ++i)
        sorted = first[i - 1].offset <= first[i].offset;
    if (sorted)
        return;

    // Bottom-up merge sort on runs of 32, merging between the range and the scratch buffer; stable because
    // the left run wins ties.
    constexpr int kRun = 32;
    for (int start = 0; start < count; start += kRun)
        insertionSort(first + start, count - start < kRun ? count - start : kRun);
    // With 70 events, the pass at width 32 merges into the scratch buffer and the pass at 64
    // merges back, so nothing is left to copy. With 40 there is one pass, and the result must be
    // copied from the scratch buffer.
    AM_MidiEvent* from = first;
    AM_MidiEvent* to = sortScratch;
    for (int width = kRun; width < count; width *= 2) {
        for (int left = 0; left < count; left += 2 * width) {
            const int mid = left + width < count ? left + width : count;
            const int right = left + 2 * width < count ? left + 2 * width : count;
            int i = left;
            int j = mid;
            int k = left;
            while (i < mid && j < right)
                to[k++] = from[j].offset < from[i].offset ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < right)
                to[k++] = from[j++];
        }
        AM_MidiEvent* swapped = from;
        from = to;
        to = swapped;
    }
    if (from != first)
        std::memcpy(first, from, sizeof(AM_MidiEvent) * static_cast<size_t>(count));
}

// Call without holding the lock, as write takes it. With consumed 64, an event at offset 10 is
// skipped and one at 70 returns at 6; the check also keeps the unsigned subtraction from wrapping.
// Requeued events land behind those already written, so the next range may need sorting.
void AM_MidiEventQueue::requeue(uint32_t consumed) noexcept
{
    if (readFirst == readLast)
        return;
    const AM_MidiEvent* event = readBegin();
    const AM_MidiEvent* end = readEnd();
    for (; event != end; ++event) {
        if (event->offset < consumed)
            continue;
        write(event->type, event->index, event->value, event->data, event->offset - consumed);
    }
}

int AM_MidiEventQueue::writtenCount() const
{
    const uint32_t written = writePosition.load(std::memory_order_relaxed);
    return written > static_cast<uint32_t>(kCapacity) ? kCapacity : static_cast<int>(written);
}
