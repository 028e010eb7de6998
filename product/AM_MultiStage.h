#pragma once
// AM_MultiStage: the multi-stage envelope, a modulation source that plays a drawn curve of up to 32 segments once
// per note. Each segment is a cubic shaped by its start point's curvature; a loop (or a sustain point) runs while
// the key is held and the release continues from the loop end once it is let go. Time runs in sixteenths,
// quarter notes, whole notes or four-second units, scaled by separate attack, loop and release rates. The output,
// one value per 4 samples in the module's modulation buffer, is 0..1 times a velocity gain.
//
// Owns nothing outside the engine memory block: its state and per-voice data lie where the audio manager puts
// them. The curve (the Envelope data block) arrives from presets and states and is checked before use: indices
// are clamped to the 33 points and times, values and curvatures kept finite and in range.
//
// Threads: set-up, parameter changes and the script commands run on the thread that sets the instance up or
// loads a state; voice events, messages 62/63 and the process routine on the audio thread.

#include "AudioModulesFrame/AMM_ObjectAccessor.h"
#include "AudioModulesFrame/AM_AudioObject.h"

#include <cstddef>
#include <cstdint>

// One point of the curve: position from the envelope start in time units, value 0..1, two curvatures -1..1.
struct AM_MSEGPoint {
    float time;
    float value;
    float curveA;
    float curveB;
};
static_assert(sizeof(AM_MSEGPoint) == 16);

inline constexpr int AM_MSEGMaxSegments = 32;
inline constexpr int AM_MSEGPointCount = AM_MSEGMaxSegments + 1;

// The value of the Envelope parameter, stored as it stands in the preset's binary section.
struct AM_MSEGData {
    int32_t reserved;
    int32_t lastPoint;      // L: the curve has L segments (0..32)
    int32_t loopStart;      // point index
    int32_t loopEnd;        // point index; equal to the loop start: a sustain point
    int32_t editorSettings; // written by the editor; the envelope does not read it
    uint8_t reserved2[12];
    AM_MSEGPoint points[AM_MSEGPointCount];
};
static_assert(sizeof(AM_MSEGData) == 560);
static_assert(offsetof(AM_MSEGData, points) == 32);

// One segment as a cubic Bezier curve in power form, with the state of its incremental evaluation.
struct AM_MSEGCubic {
    float ax, bx, cx, x0, x1;
    float ay, by, cy, y0;
    float lastX, lastY, lastT;
    float prevX, prevY;
};
static_assert(sizeof(AM_MSEGCubic) == 14 * sizeof(float));

// Shared by all voices; the parameters' values live here.
struct AM_MultiStageState {
    int32_t timeUnit;       // AM_MultiStage::TimeUnit
    AM_MSEGData envelope;
    float velocityAmount;   // -100..100
    int32_t bufferIndex;    // the module's modulation buffer
    float phaseMeter;       // current position, for the editor's play head
    float attackRate;       // -4..4, octaves of speed
    float loopRate;
    float releaseRate;
    int32_t trigger;        // AM_MultiStage::Trigger
    float* triggerWord;     // the trigger word holding the module's trigger bit (null: none)
    uint32_t triggerMask;
    int32_t groupsDoneCopy; // groups-done counter at the last evaluation
    int32_t gateMessage;    // 1 after message 62, 2 after message 63, 0 after a retrigger
};

// The position step per group of the last evaluation with everything it is made of (compared bit for bit): made
// again only when one of these differs. groups 0 marks it empty.
struct AM_MultiStageStep {
    uint32_t rate;          // the attack, loop or release rate in force
    uint32_t sampleRate;
    int32_t timeUnit;       // as set, before it is brought into range
    int32_t groups;
    uint64_t clockTempo;
    double step;            // before the check for a negative step
};

struct AM_MultiStageVoice {
    int32_t restart;
    double position;    // time units
    int32_t segment;    // index of the current segment's start point
    float lastOutput;   // before the velocity gain; always stored flushed (no denormal, finite)
    float velocity;     // 0..1
    int32_t stage;      // 1 held, 0 released (release not yet started), -1 releasing
    int32_t released;
    AM_MSEGCubic cubic;
    AM_MultiStageStep stepCache;
};

class AM_MultiStage : public AM_AudioObject {
public:
    enum TimeUnit : int32_t { Sixteenth = 0, Quarters = 1, Notes = 2, Seconds = 3 };
    enum Trigger : int32_t { Poly = 0, Single = 1, Mono = 2 };
    enum Parameter : int {
        kTimeUnit = 0,
        kEnvelope,
        kPhaseMeter,
        kVelocity,
        kAttack,
        kLoop,
        kRelease,
        kTrigger,
        kParameterCount
    };

    // name: "MSEG1: MSEG1" and the like. Flags 0x40020, 8 parameters, no audio channels, one source.
    AM_MultiStage(AM_AudioMan* audioMan, const char* name);

    // Turns one segment into a cubic (shared with the envelope editor): the start point's curvatures and the
    // end point's time and value shape it. Only computes.
    static void segmentToCubic(const AM_MSEGPoint& start, const AM_MSEGPoint& end, AM_MSEGCubic* out);

    int getVoiceDataSize() override;
    int getStateSize() override;
    // Buffer index and trigger bit, the default envelope, phase meter 0, velocity amount 0.
    void initState(AM_ProcessInfo* info) override;
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    // Envelope only: checks the new curve and moves voices that lie beyond its last point.
    void parameterChanged(int* localIndex, float* value, float* extra) override;
    // Messages 62 and 63 record the gate state; the rest go to the base. Audio thread for 62/63.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // gate 1 retriggers, gate 0 releases (see the trigger modes). value: velocity 0..1. Audio thread.
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) override;
    void reset() override;
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    void getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out) override;
    // "setSegment" and "setMarks" (the first name part): a new script method the keyword table owns; else null.
    AM_AudioObjectMethod* createScriptMethod(const char** names, int count) override;

    // Script commands. point 1..33 (else 0 is returned); the value is clamped to 0..1, the time (the length of
    // the segment that starts at the point) to 0..64, the curve to -1..1; select != 0 sets curvature A.
    int setSegment(int point, float value, float time, float curve, int select);
    // loopStart 0 keeps the start (else start = loopStart - 1); loopLength -1 keeps the end; last < 1 keeps L.
    // Returns 0 for last > 32 or a start below -1, else 1.
    int setMarks(int loopStart, int loopLength, int last);

    AM_MultiStageState* getState() const { return reinterpret_cast<AM_MultiStageState*>(stateMemory); }
    // Voice v's data (v < voices), or null.
    AM_MultiStageVoice* getVoice(int voice) const;

    // audio thread
    static void processMultiStage(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                  AM_ProcessInfo* info);

    // Makes a curve from outside (a preset, a state, the editor) safe to draw and play: marks within the points
    // in use, times finite and non-decreasing, values 0..1, curvatures -1..1. A sound curve stays as it is.
    static void sanitize(AM_MSEGData* envelope);

    // Writes the default curve: attack to 1.0 in 2 units, decay to 0.75 at 7, sustain there, release to 0 at 12.
    static void writeDefaultEnvelope(AM_MSEGData* envelope);

private:
    // The voice a call evaluates: the record's in poly mode, else the first (the record's when there is none).
    static AM_MultiStageVoice* voiceOf(const AM_ModuleRunRecord* record);
    // A second call within one sub-block: the first voice's last value (else the call's voice's) as the call's last.
    static void repeatLastValue(float* out, int count, const AM_ModuleRunRecord* record);
    // Cleans the first `count` values at out, then repeats the last value if asked (kept apart: it is rare).
    static void cleanAndRepeat(float* out, int count, const AM_ModuleRunRecord* record, bool repeat);
    // The evaluation of one call for voice v once the source is found in use: n (> 0) groups into out, every value
    // written. Audio thread.
    static void evaluateCall(AM_MultiStageState* s, AM_MultiStageVoice* v, int n, float* out,
                             const AM_ProcessInfo* info);
};

// Script method "setSegment" ("IIFFFI": int result; int point, float value, float time, float curve, int select):
// calls setSegment on the envelope the call's index selects and returns 1. State-load thread.
class MultiStageSetSegment : public AM_AudioObjectMethod {
public:
    MultiStageSetSegment() : AM_AudioObjectMethod("IIFFFI") {}
    int callInt() override;
    // Not a float method: logs and returns 0.
    float callFloat() override;
};

// Script method "setMarks" ("IIII": int result; int loop start, int loop length, int last point): calls setMarks on
// the selected envelope and returns 1. State-load thread.
class MultiStageSetMarks : public AM_AudioObjectMethod {
public:
    MultiStageSetMarks() : AM_AudioObjectMethod("IIII") {}
    int callInt() override;
    float callFloat() override;
};
