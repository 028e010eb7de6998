#pragma once
// QDXmain ("QDX2: QDX2"): the product's main audio module, a four-line feedback delay. It owns the four delay
// lines (QDXchannel) as child modules, holds the engine-wide parameters (dry and wet level, master feedback,
// routing matrix, two effect slots, two dynamics units) and its process routine runs the whole signal path of a
// sub-block: modulation, per-line set-up (once per 64-sample span, whatever the sub-blocks), then the four lines
// sample-exactly in 16-sample frames through the effect slots, the routing matrix, the line inputs, the dynamics
// units and the output mix.
//
// Owns: nothing outside the engine memory block except the child lines (through the module tree). The state
// (QDXmainState) and the voice record (QDXmainVoice) are handed out by the audio manager at set-up; the lines
// register their own parameter blocks and voice records with the engine when they are reset.
//
// Threads: construction, createDelayLines and set-up on the thread that creates the instance; reset and
// getProcessCallback on the set-up / reset path (they only raise clear requests); processDelayEngine on the audio
// thread only (no allocation, no lock, no log, no throw). Parameter values are written by other threads as whole
// 32-bit words while the audio thread reads them.
//
// Failure: a process call whose lines are not registered yet (no reset since set-up) leaves the audio untouched.

#include "AudioModulesFrame/AM_AudioObject.h"
#include "product/QDXchannel.h"
#include "product/QDX_Dynamics.h"
#include "product/QDX_EffectSlot.h"
#include "product/QDX_Routing.h"

#include <cstddef>
#include <cstdint>

class QDXchannel;
struct QDXmainVoice;

inline constexpr int QDX_NumLines = 4;
inline constexpr int QDX_FrameSamples = 16;

// Parameter indices of the engine, in table order.
enum QDXmainParameter : int {
    QDXm_Dry = 0,
    QDXm_Panic = 1,
    QDXm_MasterFeedback = 2,
    QDXm_Matrix = 3,
    QDXm_Wet = 4,
    QDXm_Slot12 = 5,       // first parameter of effect slot "12" (MXEffect12)
    QDXm_Slot34 = 21,      // first parameter of effect slot "34" (MXEffect34)
    QDXm_FeedbackMode = 37,
    QDXm_Dynamics1 = 38,   // first parameter of dynamics unit 1 (CompMode1)
    QDXm_Dynamics2 = 48,   // first parameter of dynamics unit 2 (CompMode2)
    QDXm_ParameterCount = 58
};

// The engine's 58 parameter values in table order, 32 bits each, starting at their defaults.
struct QDXmainParams {
    float dry = 80.0f;                // 0..100
    int32_t panic = 0;                // 0 or 1
    float masterFeedback = 25.0f;     // 0..100
    int32_t matrix = 0;               // 0..6
    float wet = 25.0f;                // 0..100
    QDX_EffectSlotParams slot[2];     // "12" (lines 1 and 2), "34" (lines 3 and 4)
    int32_t feedbackMode = 0;         // 0 Proportional, 1 Linear
    QDX_DynamicsParams dynamics[2];
};
static_assert(sizeof(QDXmainParams) == QDXm_ParameterCount * 4);
static_assert(offsetof(QDXmainParams, slot) == QDXm_Slot12 * 4);
static_assert(offsetof(QDXmainParams, feedbackMode) == QDXm_FeedbackMode * 4);
static_assert(offsetof(QDXmainParams, dynamics) == QDXm_Dynamics1 * 4);

// The engine's state memory (shared by all voices).
struct alignas(16) QDXmainState {
    QDXmainParams params;
    int32_t flaggedIndex = -1;                          // selects the module's modulation slot lists
    QDX_LineParams* lineParams[QDX_NumLines] = {};      // registered by the lines
};

// What a call derives from the selector words (each line's Input and Flow, Matrix, the slots' MXEffect): kept in
// the voice with the words it came from and derived again only in a call where one of them differs.
struct alignas(16) QDX_EngineCallPlan {
    int32_t lineWords[2 * QDX_NumLines]; // each line's Input and Flow words as read, line by line
    int32_t input[QDX_NumLines];     // clamped to their ranges
    int32_t flow[QDX_NumLines];
    int32_t matrixWord;
    int32_t effectWord[2];
    int32_t valid;                    // 0 in zeroed voice memory: nothing derived yet
    uint32_t flows;                   // the Flow values present, one bit each
    int32_t effectNumber[2];          // clamped to 0..5
    QDX_EffectFunction effect[2];     // the slots' functions for the frames before a call's last one
    QDX_EffectFunction effectLast[2]; // and for its last frame
    QDX_MatrixFunction matrix;
};

// The dynamics units' call slots and where their frames lie, as derived from each unit's CompMode,
// CompPeakSource and CompTarget: kept in the voice with the words they came from and derived again only in a call
// where one of them differs. A frame is given by its base (0 the input pair, 1 the output pair, 2 the line
// frames), an offset from the base's left frame, the distance from its left to its right frame and how far it moves
// on per 16-sample frame.
struct QDX_DynamicsRouting {
    int32_t word[2][3];             // [unit][CompMode, CompPeakSource, CompTarget] as read
    int32_t valid;                  // 0 in zeroed voice memory: nothing derived yet
    bool used[2];                   // the unit works (CompMode above "Bypass")
    bool afterOutput;               // a unit runs after the output stages
    QDX_DynamicsCalls calls[2];
    int32_t base[2][2];             // [unit][source, target]
    int32_t offset[2][2];
    int32_t right[2][2];
    int32_t move[2][2];
};

// Which lines lie on a feedback loop that may grow (qdxGrowingLoops), as found at a span's set-up and again at the
// calls within it where what it was found from changed, which lines are held for it, and what of that the next
// finding may take over unchanged. Zeroed memory holds nothing found.
struct QDX_LoopWatch {
    float filterPeak[QDX_NumLines]; // each line's input stage: its filter in the loop (Flow 1) and the DC blocker
    float filterCoeff[QDX_NumLines][5]; // where each standing filter stood when its peak was found
    float endPeak[QDX_NumLines];        // the filter's peak there
    int32_t filterKept[QDX_NumLines];   // 1: filterCoeff and endPeak hold them
    float dcPeak;                   // the DC blocker's peak the filters' were found with
    float weights[16];              // the "User Matrix" weights the lines were found with (line by line)
    float effectPeak[2];            // and the effect slots' largest gains
    int32_t matrixWord;             // the Matrix they were found with
    int32_t found;                  // bit k: line k's loop may grow, as found
    int32_t heldSpans[QDX_NumLines];   // spans line k stays held after the last finding that its loop may grow
    int32_t growing;                // bit k: line k is held (found, or found within the last heldSpans spans)
    int32_t valid;                  // 0: find everything anew at the next set-up
};

// One voice of the engine. Zeroed voice memory is a valid start.
struct alignas(16) QDXmainVoice {
    int32_t clearRequest;                    // 1: the next call clears the effect slots
    QDX_FeedbackGains feedback;              // the routing matrix's gains, ramped over each span
    QDX_LineVoice* lineVoice[QDX_NumLines];  // registered by the lines
    QDX_LinesSetupKept lineSetup;            // what the lines' last set-up was made of
    int32_t spanFrames;                      // frames of the lines' current 64-sample span already run
    QDX_LoopWatch loops;                     // which lines' loops may grow, and what that was found from
    QDX_EffectSlot slot[2];                  // "12", "34"
    QDX_DynamicsUnit dynamics[2];
    int32_t panicLatch;                      // set while Panic stays on, so one press clears once
    QDX_EngineCallPlan plan;
    QDX_DynamicsRouting dynamicsRouting;
};

class QDXmain : public AM_AudioObject, public QDX_LineOwner {
public:
    // Flags 0x14, 58 parameters, channel need 1, no modulation sources or trigger bits. Counts the live engines.
    QDXmain(AM_AudioMan* audioMan, const char* name);
    ~QDXmain() override;

    int getVoiceDataSize() override;
    int getStateSize() override;
    // Stores the flagged index and clears the clear request of every voice.
    void initState(AM_ProcessInfo* info) override;
    // Row i of the parameter table; null outside 0..57.
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    // Address of value i in the state for i in 0..57 (after memory assignment); null otherwise.
    void* getParameterAddress(int localIndex) override;
    // A gate of 1 sets that voice's clear request; other values are ignored. Returns 0. Audio thread.
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) override;
    // Resets (every refresh of the circuit's callbacks clears the engine), then returns processDelayEngine.
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    // Sets the clear request of every voice.
    void reset() override;

    // Makes the four delay lines "QDXc1: DelayLine1" .. "QDXc4: DelayLine4" and appends them as children.
    // Set-up only; a second call does nothing.
    void createDelayLines();
    // Called by a line's reset: its parameter block and the record of voice `voice` under its line index (0..3).
    // Out-of-range indices are ignored.
    void registerLine(int lineIndex, int voice, QDX_LineParams* params, QDX_LineVoice* record) override;
    QDXchannel* getLine(int lineIndex) const;

    // After memory assignment (null before).
    QDXmainState* getState() const;
    QDXmainVoice* getVoice(int voice = 0) const;

    // Number of QDXmain objects alive in the process.
    static int liveCount();
    static const AM_ParameterInfo* parameterTable();

private:
    QDXchannel* lines[QDX_NumLines] = {};
};

// The engine's process routine (AM_ProcessCallback): numFrames 16-sample frames of the current sub-block from
// firstFrame on, in place on the run record's channel pair. Calls outside the sub-block are ignored.
void processDelayEngine(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                        AM_ProcessInfo* info); // audio thread
