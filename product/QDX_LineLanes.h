#pragma once
// The four delay lines side by side: the per-sample work of reading the lines and of their input stages runs in
// the four lanes of an SSE register (lane k is line k). Each lane does the same operations in the same order as
// the one-line routines (qdxReadLine, the input stages of QDX_Routing.h), so the results are identical; only
// the work per sample is shared.
//
// Threads: audio thread (no allocation, lock or throw).

#include "product/QDXchannel.h"

#include <cstdint>

// True when all four lines have a ring (the lanes need every line's ring; a line left without one by a failed
// allocation makes the engine use the one-line routines).
inline bool qdxLanesUsable(QDX_LineVoice* const lines[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        if (!lines[k] || !lines[k]->ring)
            return false;
    return true;
}

// Reads 16 samples of each line into out (line k at out + 16 k), advancing each line's crossfade weight by step
// per sample: qdxReadLine for the four lines. With flushOutput every sample is stored as qdxFlush leaves it (zero,
// denormal, infinite and NaN samples as 0), which spares the engine a pass over the frame.
void qdxReadLines4(QDX_LineVoice* const lines[4], float* out, float step, bool flushOutput = false) noexcept;

// The input stages of the four lines for one 16-sample frame: for each line k, the stage that
// qdxSelectInputStage(input[k], flow[k], lines[k]) chooses, with feedback frame k at feedback + 16 k. input and
// flow must already be clamped to their ranges.
void qdxInputStages4(const float* inL, const float* inR, const float* feedback, QDX_LineVoice* const lines[4],
                     const int32_t input[4], const int32_t flow[4], float dcCoefficient) noexcept;

// qdxInputStages4 as it runs for the lines as they are now: chosen once for the frames up to the lines' next set-up,
// which alone changes their filters' motions (input and flow as for qdxInputStages4).
using QDX_InputStages4 = void (*)(const float* inL, const float* inR, const float* feedback,
                                  QDX_LineVoice* const lines[4], const int32_t input[4], const int32_t flow[4],
                                  float dcCoefficient) noexcept;
QDX_InputStages4 qdxSelectInputStages4(QDX_LineVoice* const lines[4], const int32_t input[4],
                                       const int32_t flow[4]) noexcept;

// The output stages of the four lines for one 16-sample frame when no line filters its output (no Flow 2): for
// each line in turn, its output frame (lineOut + 16 k) added to the output pair with its ramped left and right
// gains, as the one-line output stage does; the per-sample sums keep the order line 1 to line 4. With flushOutput
// the sums are stored as qdxFlush leaves them.
void qdxOutputStages4(float* outL, float* outR, const float* lineOut, QDX_LineVoice* const lines[4],
                      bool flushOutput = false) noexcept;
