#pragma once
// QDX_Midi: the product's MIDI manager "Midi: MidiManager", a circuit that holds the envelopes and LFOs. It takes
// the note, pressure, sustain and all-notes-off events of the module graph, queues notes in its note_scheduler,
// and per process call plays the due notes monophonically (pitch from transpose, fine tune and an optional tuning
// table; portamento; gate on/off with the messages 62 and 63 and a voice event down the voice listener chain). It
// writes four modulation sources (Gate, KeyFol, Velocity, ATouch), then runs its child modules as a circuit. It
// also shows the last note and velocity as meters, publishes the held keys as a 128-bit map for the editor's
// keyboard, and lets the editor play notes through RemoteNote / RemoteVel.
//
// Owns its note_scheduler. Its state (after the circuit's) and voice data (after the circuit's) lie in the
// engine memory block: QDX_MidiState and QDX_MidiVoice below.
//
// Threads: receiveMidiEvent, the process callback and voiceEvent on the audio thread; parameterChanged on the
// thread that sets the parameter. That thread never touches the scheduler: a scheduler reset is requested and
// done by the audio thread at its next entry, and a remote note goes through the audio manager's MIDI queue.
//
// Failures: out-of-range keys, indices and non-finite values of events are ignored; keys and tuning-table indices
// are clamped wherever a table is read; a non-finite tuning entry plays the key in equal steps.

#include "AudioModulesFrame/AM_CircuitObject.h"
#include "product/note_scheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Shared values, after the circuit's state.
struct QDX_MidiState {
    int32_t mode;              // "Mode": 0 retrigger, 1 legato
    float portamento;          // "Porta" 0..100
    float portaRange;          // "PortRg" 0..100 percent
    int32_t bendUp;            // "PB" semitones
    int32_t bendDown;          // "PBD" semitones
    int32_t firstModBuffer;    // the module's first modulation-source buffer
    note_scheduler* scheduler;
    int32_t tuningMode;        // "MTunS": 0 equal steps, 1 tuning table
    char tuningName[64];       // "MTunN"
    float tuningTable[128];    // "MTunT": target pitch of each key as a fractional note number
    int32_t transpose;         // "Trsp" semitones
    float fineTune;            // "FTun"
    int32_t remoteNote;        // "RNote"
    int32_t remoteVel;         // "RVel"
    int32_t pitchWheelBuffer;  // the enclosing circuit's "PitchW" modulation buffer
};

// The sounding note, after the circuit's voice data.
struct QDX_MidiVoice {
    float pressure[128];       // per key, 0..1
    int32_t soundingKey;       // note + transpose
    float velocityMeter;       // "Vel": velocity of the last note event 0..127
    float noteMeter;           // "Note": key of the last note event 0..127
    float targetPitch;         // note number
    float velocity;            // velocity / 127
    float glidePhase;          // 0..1
    float glideStart;          // note number
    float gate;                // 0 or 1
    float aftertouch;          // output value, slewed
    int32_t lastKey;
    int32_t lastVelocity;
    uint8_t heldKeys[16];      // "KeyP": bit (key % 8) of byte (key / 8)
};

class QDX_Midi : public AM_CircuitObject {
public:
    enum Parameter {
        kMode = 0, kPorta, kBendUp, kBendDown, kTuningMode, kTuningName, kTuningTable, kTranspose, kFineTune,
        kPortaRange, kNoteMeter, kVelocityMeter, kRemoteNote, kRemoteVel, kKeyPressed, kNumParameters
    };
    enum Source { kGate = 0, kKeyFollow, kVelocity, kAftertouch, kNumSources };

    // unusedA and unusedB play no part; channels: channels available to the children; channelOffset: the
    // circuit's first channel. Removes the circuit's standard parameters; flags 0x60004, 15 parameters.
    QDX_Midi(AM_AudioMan* audioMan, const char* name, int unusedA, int unusedB, int channels, int channelOffset);
    ~QDX_Midi() override;

    int getVoiceDataSize() override;
    int getStateSize() override;
    // Circuit records first; then the defaults, the identity tuning table, the scheduler at 8 voices without note
    // memory.
    void initState(AM_ProcessInfo* info) override;
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    // Mode / PitchBendUp: requests a scheduler reset (one voice with note memory); RemoteVel: queues a note.
    void parameterChanged(int* localIndex, float* value, float* extra) override;
    void getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out) override;
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    // Refuses a child needing more channels than available; the module keeps exactly its own parameters.
    bool addModule(AM_AudioObject* module) override;
    // Audio thread: notes, pressure, all notes off, sustain.
    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override;
    // Audio thread: counts held voices; 62 when the count becomes 1, 63 when it reaches 0.
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) override;

    // The process callback: plays the due note, writes the sources, runs the children. Audio thread.
    static void processMidi(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);

    note_scheduler* getScheduler() const { return scheduler.get(); }
    // After set-up; null before.
    QDX_MidiState* getMidiState() const;
    QDX_MidiVoice* getMidiVoice() const;
    int getHeldVoiceCount() const { return heldVoices; }

private:
    // Audio thread: a reset requested by parameterChanged, done before anything else touches the scheduler.
    void applyRequestedReset();
    // Audio thread: ends a sounding note that the scheduler forgot.
    void releaseForgottenNote(AM_ProcessInfo* info);
    void applyNoteEvent(QDX_MidiState& state, QDX_MidiVoice& voice, float heardPitch, AM_ProcessInfo* info);
    template <bool Steady>
    void writeSources(QDX_MidiState& state, QDX_MidiVoice& voice, int firstFrame, int frames, AM_ProcessInfo* info);
    void processFrames(QDX_MidiState& state, QDX_MidiVoice& voice, int firstFrame, int frames,
                       AM_ModuleRunRecord* record, AM_ProcessInfo* info);
    // processMidi for all but the idle manager.
    void processFull(int first, int frames, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
    // Whether the next call may take the idle path (see `steady`).
    bool idleAfterCall(const QDX_MidiVoice& voice) const;
    void passVoiceEventDown(int gate, float velocity, float pitch, AM_ProcessInfo* info);
    // A call with a note due: plays the last one at its frame, the frames before it as they were.
    void playDueNotes(QDX_MidiState& state, QDX_MidiVoice& voice, int first, int frames, AM_ModuleRunRecord* record,
                      AM_ProcessInfo* info);

    std::unique_ptr<note_scheduler> scheduler;
    int stateOffset = 0; // bytes from the state memory to QDX_MidiState
    int voiceOffset = 0; // bytes from the voice data to QDX_MidiVoice
    int heldVoices = 0;  // audio thread
    bool releasePending = false; // audio thread
    // Audio thread. Set at the end of a call that leaves nothing to do but write the same sources again: no
    // reset or release pending, no note due, no glide running, the aftertouch at its key's pressure, the voice
    // finite. Everything that could change one of these (every MIDI event, set-up, a reset) clears it, and a reset
    // requested meanwhile keeps the next call off the idle path. The pitch wheel and the bend range, which change
    // without the manager hearing of it, are read in every call.
    bool steady = false;
    std::atomic<bool> resetRequested{false};
};
