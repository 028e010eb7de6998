#pragma once
// note_scheduler: the note queue between the MIDI manager (QDX_Midi) and its note handling. Note events arrive
// with putEvent as they are received (key, velocity with 0 = note off, a time stamp in samples); once per process
// call the MIDI manager drains the due ones with getNextEvent, each carrying the voice it was assigned to.
//
// It does voice allocation (the free voice released longest ago, else the oldest sounding note is stolen),
// optional note memory for monophonic last-note priority (a stolen note waits and takes the voice back when the
// newer note is released), the sustain pedal (note-offs held until the pedal goes up) and a minimum note length
// of 128 samples.
//
// Owns: a fixed pool of 64 pending events, a note memory of 128 started notes and one output node, all built by
// the constructor; no operation allocates. Every walk is bounded by its pool size, so a corrupted link is logged
// and cut short instead of looping.
//
// Threads: no lock. putEvent, getNextEvent, setSustain, reset and the setters belong to one thread, the audio
// thread (where MIDI delivery and the MIDI manager's process callback both run).
//
// Failures: keys outside 0..127 are ignored; a note-on without a free pool node is dropped; a redundant note-off
// is dropped; a note-off that finds no room is dropped with a log line.

#include <cstdint>

// One node, used both for pending events and for the note memory.
struct note_event {
    int32_t key = -1;      // -1: empty
    int32_t velocity = 0;  // 0: note off
    int32_t time = -1;     // samples relative to the current block; -1: none
    // Memory nodes: the voice, or -1 = no voice (waiting). Pending events: -1 = waiting to be delivered,
    // 0 = delivered (free for reuse).
    int32_t voice = -1;
    note_event* next = nullptr;
    note_event* prev = nullptr;

    void clear()
    {
        key = -1;
        velocity = 0;
        time = -1;
        voice = -1;
    }
};

class note_scheduler {
public:
    static constexpr int kMemoryNodes = 128;
    static constexpr int kPoolNodes = 64;
    static constexpr int kMaxVoices = 24;
    static constexpr int kMinNoteLength = 128; // samples
    static constexpr int kMaxKey = 127;

    // Voice count 24, note memory off, counters 0; every node cleared and linked in creation order; then reset.
    note_scheduler();
    ~note_scheduler() = default;
    note_scheduler(const note_scheduler&) = delete; // the lists point into this object
    note_scheduler& operator=(const note_scheduler&) = delete;

    // Forgets every note and event, the held note-offs and the sustain state, and sets the time offset to 0.
    // Voice count and note-memory flag stay. Audio thread.
    void reset();
    // Queues one event; velocity 0 is a note off. Audio thread.
    void putEvent(int key, int velocity, int timeStamp);
    // The next due event of a block of blockLength samples with its voice, or a node whose key is -1 when nothing
    // more is due; call until key -1. The node stays valid until the next call. Audio thread.
    const note_event& getNextEvent(int blockLength);
    // True when getNextEvent would find nothing: no event waits in the pool and no held note-off is being let go.
    // passBlock then does what such a getNextEvent does. Audio thread.
    bool nothingDue() const { return poolIdle && sustainState != 2; }
    void passBlock(int blockLength)
    {
        output.clear();
        timeOffset = timeOffset - blockLength > 0 ? timeOffset - blockLength : 0;
    }
    // Not 0: pedal down; 0: release the held note-offs (one per getNextEvent). Audio thread.
    void setSustain(int value);

    // Set directly by the MIDI manager. The voice count is kept within 1..24 (the per-voice tables).
    void setVoiceCount(int count);
    void setNoteMemory(int flag) { noteMemory = flag != 0 ? 1 : 0; }
    void setTimeOffset(int samples) { timeOffset = samples < 0 ? 0 : samples; }

    int getVoiceCount() const { return voiceCount; }
    int getNoteMemory() const { return noteMemory; }
    int getTimeOffset() const { return timeOffset; }
    int getSustainState() const { return sustainState; }
    // Notes of the memory that hold a voice (sounding, not waiting).
    int countSoundingNotes() const;
    // Pool nodes holding an event not yet delivered.
    int countPendingEvents() const;

private:
    // The memory node voiceCount places from the back (the voiceCount-th newest note).
    note_event* nthNewestMemoryNode();
    void moveToMemoryFront(note_event* node);
    // Takes the first memory node and appends it at the back; returns it.
    note_event* recycleFirstMemoryNode();
    note_event* findMemoryNode(int key);
    void releaseVoice(int voice);
    void advanceBlock(int blockLength);

    int32_t voiceCount = kMaxVoices;
    int32_t noteMemory = 0;

    note_event memoryNodes[kMemoryNodes];
    note_event* memoryTable[kMemoryNodes];
    note_event* memoryFirst = nullptr;
    note_event* memoryLast = nullptr;

    note_event poolNodes[kPoolNodes];
    note_event* poolTable[kPoolNodes];
    note_event* poolFirst = nullptr;
    note_event* poolLast = nullptr;

    note_event output;

    int32_t releaseCounter = 0;
    int32_t releaseStamp[kMaxVoices] = {};
    int32_t voiceBusy[kMaxVoices] = {};
    int32_t heldNoteOff[kMaxVoices] = {}; // per voice: the key whose note-off the pedal holds, -1 none
    int32_t sustainState = 0;             // 0 off, 1 pedal down, 2 releasing held note-offs
    int32_t timeOffset = 0;
    int32_t lastTimeStamp = 0;
    // Set when a walk of the pool found no event waiting, cleared by putEvent and reset: while it is set, a
    // block passes without walking the pool (the delivered nodes' times are never read again).
    bool poolIdle = false;
};
