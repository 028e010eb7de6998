#pragma once
// AM_MidiEventQueue: the audio manager's double-buffered queue of MIDI events (3072 per buffer).
//
// Writers (any thread: host MIDI delivery, MIDI learn on the UI thread, the controller input) append to the
// write buffer under a spin lock held for the few instructions of one write. At the start of every block the
// audio thread swaps the buffers under the same lock: what was written becomes the read range, and writers start
// again on the other buffer. After the block the events not yet due are written back (re-queued).
//
// A write that finds the buffer full drops the event and logs "BAD! difference between write and after-write
// pointer %d" (the byte distance from the write end to the slot it would have used). Nothing here allocates or
// throws; the log line of a full buffer is written after the lock is released.

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <atomic>
#include <cstdint>

class AM_MidiEventQueue {
public:
    static constexpr int kCapacity = 3072;

    // Writers start on the second buffer; the read range is empty; the lock is free.
    AM_MidiEventQueue();
    AM_MidiEventQueue(const AM_MidiEventQueue&) = delete;
    AM_MidiEventQueue& operator=(const AM_MidiEventQueue&) = delete;

    // Any thread. False when the buffer was full and the event was dropped.
    bool write(int32_t type, int32_t index, float value, float data, uint32_t offset) noexcept;

    // Audio thread, first step of a block: the events written so far (at most kCapacity) become the read range.
    // Inline: most blocks have nothing written, which empties the read range without the lock.
    void swap() noexcept
    {
        // No slot claimed since the last swap: the read range empties and writers stay on their buffer. A writer
        // that claims a slot after this load writes for the next block, just as it would after a swap.
        if (writePosition.load(std::memory_order_acquire) == 0) {
            readFirst = 0;
            readLast = 0;
            return;
        }
        swapWritten();
    }
    // Audio thread: stable sort of the read range by offset (unsigned, ascending). Allocates nothing.
    void sortReadRange() noexcept;
    // Audio thread: every event of the read range whose offset is at least consumed is written again with
    // offset - consumed, under the writers' rules; the others are gone.
    void requeue(uint32_t consumed) noexcept;

    // Audio thread: the read range.
    const AM_MidiEvent* readBegin() const { return buffers[readBuffer] + readFirst; }
    const AM_MidiEvent* readEnd() const { return buffers[readBuffer] + readLast; }
    int readCount() const { return readLast - readFirst; }

    // Events written since the last swap (at most kCapacity).
    int writtenCount() const;

private:
    // swap when something was written: under the lock.
    void swapWritten() noexcept;
    void lock() noexcept;
    void unlock() noexcept;
    // Under the lock: claims the next slot with a fetch-and-add; false when it lies beyond the write end.
    bool append(const AM_MidiEvent& event, int64_t& distanceBytes) noexcept;
    static void logDropped(int64_t distanceBytes) noexcept;

    AM_MidiEvent buffers[2][kCapacity];
    AM_MidiEvent sortScratch[kCapacity]; // merge space of the sort
    int readBuffer = 0;
    int writeBuffer = 1;
    int readFirst = 0;
    int readLast = 0;
    std::atomic<uint32_t> writePosition{0}; // slot index in the write buffer
    uint32_t writeEnd = kCapacity;
    std::atomic<uint64_t> lockWord{0};      // 0 free, 1 taken
};
