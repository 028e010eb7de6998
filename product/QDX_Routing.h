#pragma once
// Feedback routing of the delay engine and the delay lines' input and output stages. Inside each 16-sample frame
// the matrix function routes the four line outputs back to the four feedback frames with the feedback gains,
// each line's input stage mixes its dry input with its feedback, DC-blocks the result and writes it into the
// line's ring, and each line's output stage adds the line's output to the engine's output pair.
//
// Threads: audio thread; every function is chosen once per call and runs once per frame with plain loops.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "product/QDX_LineFilter.h"

#include <bit>
#include <cstdint>

struct QDX_LineParams;
struct QDX_LineVoice;

// The four feedback gains of the routing matrix and their per-sample increments (in the engine's voice record).
struct QDX_FeedbackGains {
    float gain[4] = {};
    float increment[4] = {};
    // The Proportional targets of the last call and the values they came from (bit patterns of MasterFeedback / 100
    // and of each line's time); zeroed memory holds none.
    float target[4] = {};
    uint32_t targetTime[4] = {};
    uint32_t targetFeedback = 0;
    int32_t targetValid = 0;
    // The MasterFeedback (bits) and FeedbackMode qdxSetFeedbackGains last set the gains up for.
    uint32_t feedbackBits = 0;
    int32_t feedbackMode = 0;
};
static_assert(sizeof(QDX_FeedbackGains) == 80);

// DC-blocker coefficient of the input stages: R = 1 - 126 / sampleRate (from the inverse rate). Inline: the engine
// takes it every call.
inline float qdxDcBlockerCoefficient(const AM_ProcessInfo* info) noexcept
{
    return 1.0f - 126.0f * info->invSampleRate;
}

// Engine step 9: targets from MasterFeedback (percent) and FeedbackMode (0 "Proportional": the gain of line i is
// (c^3)^Ti with Ti its last requested time, or 10 c 0.001^Ti below c = 0.1; 1 "Linear": c), glided over a call of
// the lines (one 64-sample span of the engine, step = 1/64).
void qdxSetFeedbackGains(QDX_FeedbackGains* gains, float masterFeedback, int32_t feedbackMode,
                         const QDX_LineVoice* const lines[4], float step); // audio thread

// At the end of a call of the lines (the engine's span), after its frames, for a next one of the same step in which
// the lines' times stand: what qdxSetFeedbackGains of that call does with the MasterFeedback and FeedbackMode it
// last set the gains up for (the gains flushed, their increments toward the targets it left). Where the next call
// finds both as they were, it need not set the gains. Audio thread.
inline void qdxPrepareFeedbackGains(QDX_FeedbackGains* gains, float step) noexcept
{
    // The targets as qdxSetFeedbackGains took them: c in Linear, else the kept Proportional targets, which it left
    // keyed on this c and the lines' times.
    const __m128 target = qdxClampIndex(gains->feedbackMode, 2) != 1
                              ? _mm_loadu_ps(gains->target)
                              : _mm_set1_ps(std::bit_cast<float>(gains->feedbackBits) / 100.0f);
    const __m128 gain = qdxFlushed4(_mm_loadu_ps(gains->gain));
    _mm_storeu_ps(gains->gain, gain);
    _mm_storeu_ps(gains->increment, _mm_mul_ps(_mm_sub_ps(target, gain), _mm_set1_ps(step)));
}

// Matrix function: lineOut holds the four 16-sample line-output frames one after another (line 1 first),
// feedback receives the four feedback frames in the same layout; lines gives the four lines' parameters (the
// "User Matrix" reads their Feedback1..4 once per frame).
using QDX_MatrixFunction = void (*)(const float* lineOut, float* feedback, QDX_FeedbackGains* gains,
                                    const QDX_LineParams* const lines[4]);
inline constexpr int QDX_MatrixCount = 8; // the eighth repeats "Four mono"
extern const QDX_MatrixFunction qdxMatrixFunctions[QDX_MatrixCount];
// Clamped to 0..6.
inline QDX_MatrixFunction qdxSelectMatrix(int32_t matrix) noexcept
{
    return qdxMatrixFunctions[qdxClampIndex(matrix, 7)];
}

// The matrix of one pass as gains: gain[k][j] is what of line j's output the matrix puts into line k's feedback,
// with each line's feedback gain (feedbackGain, the matrix's gains as the span's set-up has them) where the matrix
// applies it. matrix is clamped as qdxSelectMatrix clamps it; the "User Matrix" weights are read from lines (a
// missing line's row reads 0). Audio thread.
void qdxMatrixGains(int32_t matrix, const QDX_LineParams* const lines[4], const float feedbackGain[4],
                    float gain[4][4]) noexcept;

// Input stage: (16 left and 16 right input samples of the frame, the line's 16-sample feedback frame, the line's
// voice record, the DC-blocker coefficient R). Writes 16 samples into the line's ring.
using QDX_InputStage = void (*)(const float* inL, const float* inR, const float* feedback, QDX_LineVoice* voice,
                                float dcCoefficient);
inline constexpr int QDX_InputCount = 4;
inline constexpr int QDX_FlowCount = 7;
extern const QDX_InputStage qdxInputStages[QDX_InputCount * QDX_FlowCount]; // index Input + 4 * Flow
// Input and Flow clamped to their ranges; a voice without a ring gets a stage that writes nothing.
QDX_InputStage qdxSelectInputStage(int32_t input, int32_t flow, const QDX_LineVoice* voice) noexcept;

// Output stage: (output pair at the frame, the line's 16-sample output frame, the line's voice record). Adds the
// line's output with its ramped left and right gains; Flow 2 filters it first (the frame itself stays unchanged).
using QDX_OutputStage = void (*)(float* outL, float* outR, const float* lineOut, QDX_LineVoice* voice);
extern const QDX_OutputStage qdxOutputStages[QDX_FlowCount]; // index Flow
QDX_OutputStage qdxSelectOutputStage(int32_t flow) noexcept;  // clamped to 0..6
