/*
 * Turns a stream of time-stamped key events into voice-assigned note starts and stops, block by
 * block. putEvent parks events in the pool with a time counted from the start of the current
 * block, and getNextEvent picks the earliest due one, matches it against the note memory and fills
 * the output node. The memory list is kept in order: emptied nodes go to the front, where the next
 * note takes its node, and started notes are appended at the back, so age is read from position.
 * Pool and memory are linked to each other by key alone. The getNextEvent call that finds nothing
 * due also moves time on by one block.
 */
#include "product/note_scheduler.h"

#include "foundation/AM_Debug.h"

#include <algorithm>
#include <cstdint>

namespace {

// Time stamps are kept far from the int32 limits so adding the offset or a note length never overflows.
constexpr int64_t kLatestTime = INT32_MAX / 4;

// The comparison is unsigned, so a negative time counts as later than every time from 0 up: -1
// compares as 4294967295.
bool earlierOrSame(int32_t a, int32_t b) { return static_cast<uint32_t>(a) <= static_cast<uint32_t>(b); }

} // namespace

// The links must stand before reset runs, because reset finds the last nodes by walking them.
note_scheduler::note_scheduler()
{
    for (int i = 0; i < kMemoryNodes; ++i) {
        note_event& node = memoryNodes[i];
        node.clear();
        node.prev = i > 0 ? &memoryNodes[i - 1] : nullptr;
        node.next = i + 1 < kMemoryNodes ? &memoryNodes[i + 1] : nullptr;
        memoryTable[i] = &node;
    }
    memoryFirst = &memoryNodes[0];
    memoryLast = &memoryNodes[kMemoryNodes - 1];
    for (int i = 0; i < kPoolNodes; ++i) {
        note_event& node = poolNodes[i];
        node.clear();
        node.prev = i > 0 ? &poolNodes[i - 1] : nullptr;
        node.next = i + 1 < kPoolNodes ? &poolNodes[i + 1] : nullptr;
        poolTable[i] = &node;
    }
    poolFirst = &poolNodes[0];
    poolLast = &poolNodes[kPoolNodes - 1];
    output.clear();
    reset();
}

void note_scheduler::setVoiceCount(int count) { voiceCount = std::clamp(count, 1, static_cast<int>(kMaxVoices)); }

// With all stamps and the counter at 0 the voices tie, so the first note after a reset goes to the
// highest voice: 23 when the voice count is 24.
void note_scheduler::reset() // audio thread
{
    releaseCounter = 0;
    timeOffset = 0;
    sustainState = 0;
    poolIdle = false;
    for (int v = 0; v < kMaxVoices; ++v) {
        releaseStamp[v] = 0;
        voiceBusy[v] = 0;
        heldNoteOff[v] = -1;
    }
    // Clearing goes through the tables, which reach each node whatever order the links are in.
    for (note_event* node : memoryTable)
        node->clear();
    for (note_event* node : poolTable)
        node->clear();

    // The lists keep their order; their last nodes are found again by walking from the first.
    int steps = 0;
    note_event* node = poolFirst;
    while (node && node->next) {
        if (++steps > kPoolNodes) {
            AM_STD::debugPrint("circular queue - tweak for thread safety");
            break;
        }
        node = node->next;
    }
    poolLast = node;
    steps = 0;
    node = memoryFirst;
    while (node && node->next) {
        if (++steps > kMemoryNodes) {
            AM_STD::debugPrint("circular, again! -");
            break;
        }
        node = node->next;
    }
    memoryLast = node;
}

// Pedal up gives state 2, not 0: getNextEvent first hands out the held note-offs and sets 0 itself
// once none is left.
void note_scheduler::setSustain(int value) { sustainState = value != 0 ? 1 : 2; } // audio thread

int note_scheduler::countSoundingNotes() const
{
    int count = 0;
    for (const note_event* node : memoryTable)
        if (node->key >= 0 && node->voice >= 0)
            ++count;
    return count;
}

int note_scheduler::countPendingEvents() const
{
    int count = 0;
    for (const note_event* node : poolTable)
        if (node->key >= 0 && node->voice != 0)
            ++count;
    return count;
}

// Used for nodes just emptied. At the front they are reused first and stay out of the way of the
// walks that start at the newest note.
void note_scheduler::moveToMemoryFront(note_event* node)
{
    if (!node || node == memoryFirst)
        return;
    if (!memoryFirst || memoryFirst->prev == node) {
        // The node would be linked next to itself: leave the list as it is.
        AM_STD::debugPrint("self referencing insert_before...\n");
        return;
    }
    // Unlink.
    if (node->prev)
        node->prev->next = node->next;
    if (node->next)
        node->next->prev = node->prev;
    // node->prev still holds the old neighbour here, so this must come before the links are
    // overwritten.
    if (node == memoryLast)
        memoryLast = node->prev;
    // Insert before the first.
    node->prev = nullptr;
    node->next = memoryFirst;
    memoryFirst->prev = node;
    memoryFirst = node;
}

// The contents are not cleared, so the caller has to fill every field. When no node is empty, the
// one taken is the oldest note's.
note_event* note_scheduler::recycleFirstMemoryNode()
{
    note_event* node = memoryFirst;
    if (node == memoryLast) {
        AM_STD::debugPrint("self referencing insert_after...\n");
        return node;
    }
    if (!node->next) {
        AM_STD::debugPrint("Queue Fault, firstMemory == NULL\n");
        return node;
    }
    memoryFirst = node->next;
    memoryFirst->prev = nullptr;
    node->prev = memoryLast;
    node->next = nullptr;
    memoryLast->next = node;
    memoryLast = node;
    return node;
}

// Takes voiceCount - 1 steps from the back: with 1 voice it is the newest note itself, with 4
// voices the note three places before it. While fewer notes than that are stored it lands on an
// empty node, which tells the caller there is nothing to steal.
note_event* note_scheduler::nthNewestMemoryNode()
{
    note_event* node = memoryLast;
    for (int i = 1; i < voiceCount && node; ++i) {
        if (!node->prev) {
            AM_STD::debugPrint("myNoteEvent->prev was NULL!\n");
            break;
        }
        node = node->prev;
    }
    return node;
}

// Walks from the front, so of several notes with the same key the oldest is found, and a note-off
// ends that one.
note_event* note_scheduler::findMemoryNode(int key)
{
    int steps = 0;
    for (note_event* node = memoryFirst; node && steps < kMemoryNodes; node = node->next, ++steps)
        if (node->key == key)
            return node;
    return nullptr;
}

// The counter rises before it is stored, so a smaller stamp means a voice free for longer:
// released as 1 and 2, the voice with 1 is reused first.
void note_scheduler::releaseVoice(int voice)
{
    if (voice < 0 || voice >= kMaxVoices)
        return;
    ++releaseCounter;
    voiceBusy[voice] = 0;
    releaseStamp[voice] = releaseCounter;
}

void note_scheduler::putEvent(int key, int velocity, int timeStamp) // audio thread
{
    if (key < 0 || key > kMaxKey)
        return;
    poolIdle = false;
    if (velocity < 0)
        velocity = 0;
    // A stamp that runs backwards is only logged; the event is still queued with its own time.
    if (static_cast<uint32_t>(lastTimeStamp) > static_cast<uint32_t>(timeStamp))
        AM_STD::debugPrint("note_scheduler::putEvent lastTimeSlice %d > inTimeStamp %d", lastTimeStamp, timeStamp);
    lastTimeStamp = timeStamp;
    // The sum is made in 64 bits and then limited to 0..536870911, so a stamp before the block
    // start becomes 0 and is due at once.
    const int32_t t =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{timeStamp} + timeOffset, 0, kLatestTime));

    // Delivered nodes are free again; the last empty node in table order takes the event.
    note_event* freeNode = nullptr;
    // In an empty pool events take nodes 63, 62 and so on. getNextEvent walks from the same end,
    // so events with equal times come out in the order they arrived.
    for (note_event* node : poolTable) {
        if (node->voice == 0)
            node->clear();
        if (node->key < 0)
            freeNode = node;
    }

    if (velocity != 0) {
        if (freeNode) {
            freeNode->key = key;
            freeNode->velocity = velocity;
            freeNode->time = t;
            freeNode->voice = -1;
        }
        return;
    }

    // Note off.
    int inMemory = 0;
    note_event* waiting = nullptr;
    int steps = 0;
    for (note_event* node = memoryFirst; node && steps < kMemoryNodes; node = node->next, ++steps) {
        if (node->key != key)
            continue;
        ++inMemory;
        if (!waiting && node->voice == -1)
            waiting = node;
    }

    // Counts this note-off too. Only pending events at or before its time matter, since a later
    // note-on cannot be the one it ends.
    int offs = 1;
    int ons = 0;
    bool pending = false;
    note_event* latestOn = nullptr;
    steps = 0;
    for (note_event* node = poolFirst; node && steps < kPoolNodes; node = node->next, ++steps) {
        if (node->key != key || node->voice == 0)
            continue;
        pending = true;
        if (!earlierOrSame(node->time, t))
            continue;
        if (node->velocity == 0) {
            ++offs;
        } else {
            ++ons;
            if (!latestOn || static_cast<uint32_t>(node->time) > static_cast<uint32_t>(latestOn->time))
                latestOn = node;
        }
    }

    // Example: note-on pending at 100, note-off at 150. The gap of 50 is below 128, so the
    // note-off moves to 228.
    int32_t offTime = t;
    if (latestOn && t - latestOn->time < kMinNoteLength)
        offTime = latestOn->time + kMinNoteLength; // no note sounds shorter than the minimum

    // The note holds no voice, so there is nothing to stop: it is forgotten at once and no event
    // is queued.
    if (waiting) {
        // A note waiting for its voice just ends.
        waiting->clear();
        moveToMemoryFront(waiting);
        return;
    }
    // Each note-off needs a note to end. With one sounding note and nothing pending, the first
    // gives 1 > 0 + 1, false, and is queued; a second gives 2 > 1 and is dropped.
    if (offs > ons + inMemory || (inMemory == 0 && !pending))
        return;

    if (freeNode) {
        freeNode->key = key;
        freeNode->velocity = 0;
        freeNode->time = offTime;
        freeNode->voice = -1;
        return;
    }
    // The pool is full: cancelling the pending note-on removes the need for its note-off.
    if (latestOn) {
        latestOn->clear(); // the note never starts
        return;
    }
    // Last resort: a pending note-on gives up its node, because a lost start is silent while a
    // lost note-off would leave a note sounding.
    steps = 0;
    for (note_event* node = poolFirst; node && steps < kPoolNodes; node = node->next, ++steps) {
        if (node->key >= 0 && node->voice != 0 && node->velocity != 0) {
            node->key = key;
            node->velocity = 0;
            node->time = offTime;
            node->voice = -1;
            return;
        }
    }
    AM_STD::debugPrint("You have to play slower for me!");
}

// Runs only when nothing is due, so a waiting time from 0 up is at least blockLength and cannot
// fall below 0. With blocks of 64 an event at 300 goes to 236, 172, 108 and 44, and is delivered
// in the fifth block at 44.
void note_scheduler::advanceBlock(int blockLength)
{
    for (note_event* node : poolTable)
        if (node->time >= 0)
            node->time -= blockLength;
    timeOffset = std::max(timeOffset - blockLength, 0);
}

// The caller must go on until it gets key -1, and stop there: that call ages the waiting events,
// so stopping earlier leaves their times a block behind and one call more skips a block.
const note_event& note_scheduler::getNextEvent(int blockLength) // audio thread
{
    if (blockLength < 0)
        blockLength = 0;
    // Every pass consumes a held note-off or a pool node, so the loop ends after at most that many passes.
    for (int pass = 0; pass <= kPoolNodes + kMaxVoices + 1; ++pass) {
        output.clear();

        if (sustainState == 2) {
            for (int v = 0; v < kMaxVoices; ++v) {
                if (heldNoteOff[v] < 0)
                    continue;
                // The voice was already marked free when the pedal caught the note-off, so only
                // the event is left to deliver.
                output.key = heldNoteOff[v];
                output.velocity = 0;
                output.time = -1;
                output.voice = v;
                heldNoteOff[v] = -1;
                return output;
            }
            sustainState = 0;
        }

        // No event waits, so only the offset has to age.
        if (poolIdle) {
            timeOffset = std::max(timeOffset - blockLength, 0);
            output.clear();
            return output;
        }

        // The due node with the smallest time; on equal times the one nearer the end of the pool.
        note_event* due = nullptr;
        bool waiting = false;
        int steps = 0;
        for (note_event* node = poolLast; node; node = node->prev) {
            if (++steps > kPoolNodes) {
                AM_STD::debugPrint("circular, this is circular!\n");
                reset();
                output.clear();
                return output;
            }
            if (node->key < 0 || node->voice == 0)
                continue;
            waiting = true;
            // Unsigned again: a negative time is never due, and with a block length of 0 nothing
            // is.
            if (static_cast<uint32_t>(node->time) >= static_cast<uint32_t>(blockLength))
                continue;
            if (!due || static_cast<uint32_t>(node->time) < static_cast<uint32_t>(due->time))
                due = node;
        }
        if (!due) {
            poolIdle = !waiting;
            advanceBlock(blockLength);
            output.clear();
            return output;
        }
        // Marks the node delivered before any of the paths below can continue, so the next pass
        // cannot pick it again. putEvent empties it later.
        due->voice = 0;
        const int key = due->key;
        const int velocity = due->velocity;
        const int32_t eventTime = due->time;

        if (velocity == 0) {
            note_event* node = findMemoryNode(key);
            if (!node)
                continue;
            // The note lost its voice to a newer one after this note-off was queued, so it ends
            // without output.
            if (node->voice < 0) {
                node->clear();
                moveToMemoryFront(node);
                continue;
            }
            const int voice = node->voice;
            output.key = key;
            output.velocity = 0;
            output.voice = voice;
            node->clear();
            // Must come before the search below: an empty node left near the back would stop that
            // walk before it reached a waiting note.
            moveToMemoryFront(node);

            if (noteMemory) {
                // The newest waiting note takes the voice back.
                note_event* candidate = memoryLast;
                for (int i = 0; candidate && i < kMemoryNodes && candidate->voice >= 0; ++i)
                    candidate = candidate->prev;
                // Example with one voice: 60 is held, 64 steals its voice, then 64 is released.
                // The output becomes a note-on for 60 with its old velocity on the same voice,
                // which therefore stays busy.
                if (candidate && candidate->voice < 0 && candidate->key >= 0) {
                    output.key = candidate->key;
                    output.velocity = candidate->velocity;
                    candidate->voice = voice;
                }
            }
            if (output.velocity == 0) {
                releaseVoice(voice);
                // The voice counts as free from here on although it still sounds under the pedal,
                // so a new note may take it.
                if (sustainState == 1) {
                    // The pedal holds the note-off until it goes up.
                    if (voice >= 0 && voice < kMaxVoices)
                        heldNoteOff[voice] = output.key;
                    continue;
                }
            }
            output.time = eventTime;
            return output;
        }

        // Note on: steal the voice of the voiceCount-th newest note, else take the free voice released longest
        // ago (ties to the higher index).
        int voice = 0;
        note_event* oldest = nthNewestMemoryNode();
        if (oldest && oldest->key >= 0 && oldest->voice >= 0 && oldest->voice < kMaxVoices) {
            voice = oldest->voice;
            // With note memory the stolen note keeps its key and velocity and waits. Otherwise its
            // node is emptied in place, and the new note appended at the back pushes it out of the
            // range nthNewestMemoryNode looks at.
            if (noteMemory)
                oldest->voice = -1;
            else
                oldest->clear();
            releaseCounter = 0;
        } else {
            // "<=" lets the higher index win a tie. If no voice is free, voice 0 is used.
            int32_t best = releaseCounter;
            for (int v = 0; v < voiceCount; ++v) {
                if (!voiceBusy[v] && releaseStamp[v] <= best) {
                    voice = v;
                    best = releaseStamp[v];
                }
            }
        }
        releaseStamp[voice] = 0;
        voiceBusy[voice] = 1;
        note_event* node = recycleFirstMemoryNode();
        node->key = key;
        node->velocity = velocity;
        node->time = -1;
        node->voice = voice;
        // The new note replaces the held one on this voice; without this, pedal up would send the
        // old note-off and stop the new note.
        heldNoteOff[voice] = -1;

        output.key = key;
        output.velocity = velocity;
        output.time = eventTime;
        output.voice = voice;
        return output;
    }
    output.clear();
    return output;
}
