#pragma once
// QDXchannel: one of the delay engine's four delay lines ("QDXc%d: DelayLine%d"). A child module of the engine
// with 31 parameters and a per-voice record, but no process callback: the engine runs every line from its own
// block process through the routines below (tap read, write, end-of-call update, meter).
//
// Ownership: the line owns the delay ring of each of its voices (allocated in reset on the set-up thread, freed
// by the destructor). Its parameter block and voice records lie in the audio manager's engine memory.
//
// Threads: construction, initState, reset and the destructor on the thread that sets the instance up or resets
// it, never during a block (the audio manager keeps blocks out while a reset runs, so a replaced ring is freed
// only once no block can read it); the inline per-sample routines and qdxLine* functions on the audio thread (no
// allocation, lock or throw).
//
// Seam with the engine: the engine implements QDX_LineOwner; every reset of a line registers the line's
// parameter block and each voice's record under the line index (0..3). The engine then runs its four lines
// together, per call of the lines (the engine makes one of every 64-sample span, whatever the host's blocks):
// qdxLinesSetupCall4 (time base, filter set-up, clear request consumed and the output gains,
// as qdxLinesSetupTaps4 and qdxSetOutputGains4 do them, reusing what the last call's set-up kept), per 16-sample
// frame qdxReadLines4 and the input and output stages in lanes
// (QDX_LineLanes.h; qdxReadLine and the one-line stages of QDX_Routing.h where the lanes cannot run), and at the
// end qdxLinesEndCall4. The one-line set-up and end (qdxLineSetupCall, qdxLineEndCall, qdxLineMeter) compute the
// same values for a single line.

#include "AudioModulesFrame/AM_AudioObject.h"
#include "product/QDX_FilterMotion.h"
#include "product/QDX_TimeBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The line's 30 stored parameter values, in parameter order (int32 for integer parameters). No pointers: fixed
// 120-byte layout at the start of the line's state.
struct QDX_LineParams {
    int32_t input = 2;        // 0 "left", 1 "right", 2 "monosum", 3 "none"
    int32_t flow = 1;         // 0..6: where the line filter sits
    int32_t timeBase = 0;     // 0..5
    int32_t sync = 4;         // 0..16, index of the notes-per-beat table
    float ratio = 100.0f;     // percent of the synced time
    int32_t ratioSrc = 0;
    float ratioDepth = 0.0f;
    float milliSec = 500.0f;
    int32_t milliSrc = 0;
    float milliDepth = 0.0f;
    int32_t keySrc = 0;
    float tune = 0.0f;
    int32_t tuneSrc = 0;
    float tuneDepth = 0.0f;
    float feedback[4] = {};   // the line's row of the "User Matrix", percent
    float pan = 0.0f;
    int32_t panSrc = 0;
    float panDepth = 0.0f;
    float output = 100.0f;
    int32_t outSrc = 0;
    float outDepth = 0.0f;
    int32_t filter = 1;       // 0..7
    float cutoff = 150.0f;    // note number
    float resonance = 0.0f;
    int32_t filtSrc = 0;
    float filtDepth = 0.0f;
    float keyFollow = 0.0f;
};
static_assert(sizeof(QDX_LineParams) == 30 * 4);
static_assert(offsetof(QDX_LineParams, feedback) == 14 * 4);
static_assert(offsetof(QDX_LineParams, keyFollow) == 29 * 4);

// One voice of a line: taps, write state, level protection, ring, filter and output gains. Holds the ring
// pointer, so laid out by the compiler (64-bit).
struct QDX_LineVoice {
    int32_t clearRequest;   // 1: the next set-up clears the line
    float tapAPrevX;        // tap A: last ring sample read
    float tapAPrevY;        //        last interpolator output
    float dcPrevX;          // DC blocker of the input stage: last input
    float dcPrevY;          //                                last output (the sample written before its gain)
    float tapACoeff;        // tap A allpass coefficient
    float writeGainPrev;    // write gain of the previous call
    float level;            // smoothed write level
    float workingDelay;     // delay in samples of the last set-up, minus 0.3
    float lastTime;         // last requested delay time, seconds
    float maxDelay;         // ring size - 3
    float minDelay;         // 17
    uint32_t writeIndex;
    uint32_t tapAIndex;
    uint32_t mask;          // ring size - 1
    float* ring;            // ring size floats, owned by the line; null when the line has no ring
    float tapBPrevX;
    float tapBPrevY;
    float tapBCoeff;
    float weight;           // crossfade from tap A to tap B, 0 at the start of a call
    float sumSquares;       // of the samples written in the call
    float rms;              // of the samples written in the last call
    float writeGainNow;     // write gain of the current call
    uint32_t tapBIndex;
    QDX_Biquad filter;
    float gainL;            // output gains and their per-sample increments
    float gainR;
    float incL;
    float incR;
    float meter;            // parameter 30 "RMSMeter"
    QDX_FilterTargetCache filterTargets; // the filter's targets of the last call
    QDX_FilterMotion filterMotion;       // the filter while its coefficients move
};

// The engine side of the line registration.
class QDX_LineOwner {
public:
    // Set-up thread. Line lineIndex (0..3) registers its parameter block and the record of voice `voice`.
    virtual void registerLine(int lineIndex, int voice, QDX_LineParams* params, QDX_LineVoice* record) = 0;

protected:
    QDX_LineOwner() = default;
    QDX_LineOwner(const QDX_LineOwner&) = default;
    QDX_LineOwner& operator=(const QDX_LineOwner&) = default;
    ~QDX_LineOwner() = default;
};

class QDXchannel : public AM_AudioObject {
public:
    inline static constexpr int kNumParameters = 31;
    inline static constexpr int kMeterParameter = 30;
    inline static constexpr uint32_t kBaseRingSize = 1u << 18;
    // Largest ring a line makes (2^23 floats, sample rates up to 65000 * 32 Hz); a broken host rate is capped.
    inline static constexpr uint32_t kMaxRingSize = 1u << 23;

    // Line index 0..3; owner may be null (the line then registers with nobody).
    QDXchannel(AM_AudioMan* audioMan, const char* name, int lineIndex, QDX_LineOwner* owner);
    ~QDXchannel() override;

    // Makes the four lines "QDXc1: DelayLine1" .. "QDXc4: DelayLine4" of an engine, appends them to the engine as
    // children in that order and stores them in lines[0..3]. Set-up thread.
    static void createDelayLines(AM_AudioObject* engine, QDX_LineOwner* owner, QDXchannel* lines[4]);

    int getVoiceDataSize() override;
    int getStateSize() override;
    void initState(AM_ProcessInfo* info) override;
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    void* getParameterAddress(int localIndex) override;
    // A gate of 1 sets the voice's clear request; everything else is ignored. Audio thread.
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) override;
    // Registers with the owner, raises the process-wide largest sample rate to the current one, then sizes the
    // rings to that largest rate: a ring big enough is kept and (unless a clear is already pending) zeroed,
    // otherwise replaced. Every voice gets a clear request. When a ring cannot be allocated (or the call comes on
    // the audio thread, which never allocates) the old one stays (delays limited to it), or the voice stays
    // without a ring and the line is silent. Set-up thread.
    void reset() override;

    int getLineIndex() const { return lineIndex; }
    QDX_LineParams* getLineParams() const { return reinterpret_cast<QDX_LineParams*>(stateMemory); }
    // The record of voice v, or null before memory assignment or outside 0..voices-1.
    QDX_LineVoice* getLineVoice(int v) const;

    // The ring size for a sample rate: 2^18 up to 65000 Hz, doubled per halving needed to come to 65000 Hz or
    // below, at most kMaxRingSize.
    static uint32_t ringSizeForRate(float sampleRate);
    // Process-wide largest sample rate any line was initialised or reset with (44100 at first).
    static float largestSampleRate();

private:
    int lineIndex;
    QDX_LineOwner* owner;
    std::vector<float*> ownedRings; // per voice; mirrors the voice records' ring pointers
};

// The longest delay in samples at a sample rate: what a ring made for that rate holds (its size - 3). The tap
// set-up clamps every delay to it as well as to the line's own ring, which may be larger (the rings follow the
// largest rate the process has seen), so the longest time at a rate never depends on what ran before.
inline float qdxLongestDelayForRate(float sampleRate) noexcept
{
    return static_cast<float>(QDXchannel::ringSizeForRate(sampleRate) - 3u);
}

// ---- per-sample primitives (audio thread) ----

// The write primitive of the input stages: one sample s, after the DC blocker, with the write gain crossfaded
// by the current weight; s^2 goes into the call's sum of squares.
inline void qdxLineWrite(QDX_LineVoice& v, float s) noexcept
{
    v.ring[v.writeIndex & v.mask] = (v.writeGainPrev + (v.writeGainNow - v.writeGainPrev) * v.weight) * s;
    v.sumSquares += s * s;
    ++v.writeIndex;
}

// Reads 16 samples of the line's output (taps A and B through their allpass interpolators, crossfaded) into
// out; the weight advances by step per sample. A line without a ring reads silence.
void qdxReadLine(QDX_LineVoice* v, float* out, float step); // audio thread

// Engine step 5a to 5c for one line: qdxLineSetupTaps, then the output gains (qdxSetOutputGains). wet = Wet / 100
// of the engine.
void qdxLineSetupCall(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step,
                      float wet); // audio thread

// The time-base handler's taps, the filter handler, then the clear request is consumed: qdxLineSetupCall without
// the output gains (the engine computes those of its four lines with qdxSetOutputGains4). Audio thread.
inline void qdxLineSetupTaps(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info,
                             float step)
{
    qdxSelectTaps(params->timeBase)(params, voice, info);
    qdxSelectFilter(params->filter)(params, voice, info, step);
    voice->clearRequest = 0;
}

// qdxLineSetupTaps for four lines (the same values): their taps (qdxSetTaps4), their filters (qdxSetFilters4),
// then their clear requests are consumed. The engine runs it, with the output gains, through qdxLinesSetupCall4.
// Audio thread.
inline void qdxLinesSetupTaps4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                               const AM_ProcessInfo* info, float step) noexcept
{
    qdxSetTaps4(params, lines, info);
    qdxSetFilters4(params, lines, info, step);
    for (int k = 0; k < 4; ++k)
        lines[k]->clearRequest = 0;
}

// What the four lines' last set-up by qdxLinesSetupCall4 was made of. Lives in the engine's voice; zeroed memory
// holds nothing.
struct alignas(16) QDX_LinesSetupKept {
    // Copies of the lines' parameters that set-up read (it reads these, not the live blocks, so a value written
    // meanwhile is never taken as done). Each copy starts 8 bytes into its rows, which puts its words 2..13 and
    // 18..29, all a set-up reads, on whole aligned rows. Words 0, 1 and 14..17 are copied but not compared.
    struct alignas(16) Line {
        uint32_t lead[2];
        QDX_LineParams params;
        uint32_t tail[2];
    } line[4];
    QDX_LineTimes times;              // the delay times of those copies, the tempo and modulation values below
    alignas(16) float gainPairs[8];   // the output gains' targets of those copies, the modulation values and wet,
                                      // line by line: left and right of line 0, of line 1, ...
    QDX_FilterLanes filterLanes;      // the part of the filters' set-up the copies alone give
    QDX_GainLanes gainLanes;          // and of the output gains'
    uint32_t keyValues[4];            // bits of what each line's key source read
    const QDX_LineVoice* records[4];  // the records set up
    uint64_t tempo;                   // bits of the host tempo
    uint64_t rate;                    // bits of the sample rate and its inverse
    uint32_t sourceZero;              // bits of what modulation source 0 read
    uint32_t wet;                     // bits of wet
    uint32_t copied;                  // 1: line[] holds copies and the fields above what their set-up read
    uint32_t timesFollow;             // 1: the copies' delay times read no modulation source but 0 and the key's
    uint32_t restFollows;             // 1: neither do their filters and output gains
    uint32_t keySourcesAlike;         // 1: the copies' key sources are one source
    uint32_t handOver;                // 1: with the copies, tempo and modulation values standing and no clear
                                      // due, a set-up would hand every tap over
    uint32_t steady;                  // 1: with all the above standing, a set-up would only hand the taps over,
                                      // flush the filter states and glide the gains to the same targets
    uint32_t prepared;                // bits of the step of a call the end of the last call already did that
                                      // for (steady only); 0: none. Every set-up takes it back.
};

// qdxLinesSetupTaps4 then qdxSetOutputGains4 (the same values), for records only the engine's calls set up. What
// the parameters, tempo, modulation and wet give as they gave in the last call is taken from kept: the delay times,
// and, where the lines read no modulation source but 0 and their key sources, every tap is handed over and every
// filter glide has arrived, all of it (then the set-up only hands the taps over, flushes the filter states and
// restarts the gains' ramps toward the kept targets). True where the end of the last call (qdxLinesEndCall4 with
// kept) already did all of it for this call, which then stores nothing at all. Audio thread.
bool qdxLinesSetupCall4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                        const AM_ProcessInfo* info, float step, float wet, QDX_LinesSetupKept* kept) noexcept;

// How far above its smoothed level (or above full scale, where the level is lower) a frame's RMS may rise, in a line
// whose loop may grow (qdxGrowingLoops), before the line is held down within the call; the level it is held at is
// the frame's RMS over this. Music through a loop that cannot grow is never held: it has no such limit.
constexpr float QDX_BurstRatio = 8.0f;

// After a frame's input stages, for the lines whose frame passed QDX_BurstRatio times their level (bit k of loud for
// line k; frameSums: what each line wrote in the frame): the line's level rises to a fraction of the frame's RMS,
// the rest of the call is written with the gain that level gives, and the frame just written is scaled to that
// gain before anything reads it. Audio thread.
void qdxLinesHoldBursts(QDX_LineVoice* const lines[4], int loud, const float frameSums[4]) noexcept;

// End-of-call update: flush, tap hand-over, RMS, smoothed level. step = 1/N of the call. A line that ran away (a
// call's RMS or its filter state beyond any music) is cleared: ring and filter state zeroed, a clear request set.
void qdxLineEndCall(QDX_LineVoice* v, float step); // audio thread
// The RMS meter after the update: rises at once to 1.33 RMS + 0.125, falls by 0.9 per call, 0 below 0.05.
void qdxLineMeter(QDX_LineVoice* v); // audio thread
// qdxLineEndCall then qdxLineMeter for four lines, their arithmetic in four lanes (the same values), for lines set
// up this call (qdxLinesSetupCall4, qdxLinesSetupTaps4 or qdxLineSetupTaps): of the fields qdxLineEndCall flushes,
// those the set-up flushed and the frames do not write are taken as they are.
void qdxLinesEndCall4(QDX_LineVoice* const lines[4], float step) noexcept; // audio thread
// qdxLinesEndCall4 for lines set up by qdxLinesSetupCall4 with kept: where kept says the next set-up would be
// steady, also what that set-up stores for a call of the same step (the taps handed over, the filter states
// flushed, the output gains' ramps toward the kept targets), so that set-up, when it finds everything standing,
// stores nothing. Every set-up overwrites or flushes again whatever of it a set-up that is not steady sets up
// differently. True where it prepared the next set-up (not when it cleared a line that ran away): a filter run
// after it (the engine's Flow 5 and 6) must then leave its state flushed. Audio thread.
bool qdxLinesEndCall4(QDX_LineVoice* const lines[4], float step, QDX_LinesSetupKept* kept) noexcept;
