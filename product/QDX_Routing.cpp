#include "product/QDX_Routing.h"

#include "product/QDXchannel.h"
#include "product/QDX_ParamWord.h"

#include <bit>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// The Proportional targets of the lines whose bit in `same` is clear, for the times (bit patterns) given; the
// cache then holds them for c.
[[gnu::noinline]] void proportionalTargets(QDX_FeedbackGains* gains, float c, __m128i times, int same)
{
    alignas(16) uint32_t timeBits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(timeBits), times);
    for (int i = 0; i < 4; ++i) {
        if (same & (1 << i))
            continue;
        const float seconds = std::bit_cast<float>(timeBits[i]);
        gains->target[i] = c >= 0.1f ? std::pow(c * c * c, seconds) : std::pow(0.001f, seconds) * 10.0f * c;
        gains->targetTime[i] = timeBits[i];
    }
    gains->targetFeedback = std::bit_cast<uint32_t>(c);
    gains->targetValid = 1;
}

} // namespace

void qdxSetFeedbackGains(QDX_FeedbackGains* gains, float masterFeedback, int32_t feedbackMode,
                         const QDX_LineVoice* const lines[4], float step)
{
    const float c = masterFeedback / 100.0f;
    __m128 target = _mm_set1_ps(c);
    if (qdxClampIndex(feedbackMode, 2) != 1) {
        // Proportional: a repeat loses c^3 per second whatever the line's delay time. The targets are recomputed
        // only where c or the line's time changed (the same expression, so the cache never changes a value);
        // the four times are compared at once.
        const auto time = [&](int i) { return lines[i] ? lines[i]->lastTime : 0.0f; };
        const __m128i times = _mm_castps_si128(_mm_setr_ps(time(0), time(1), time(2), time(3)));
        const uint32_t feedbackBits = std::bit_cast<uint32_t>(c);
        int same = 0;
        if (gains->targetValid && gains->targetFeedback == feedbackBits)
            same = _mm_movemask_ps(_mm_castsi128_ps(
                _mm_cmpeq_epi32(times, _mm_loadu_si128(reinterpret_cast<const __m128i*>(gains->targetTime)))));
        if (same != 0xF) [[unlikely]]
            proportionalTargets(gains, c, times, same);
        target = _mm_loadu_ps(gains->target);
    }
    // The four gains flushed, then their increments toward the targets over the call.
    const __m128 gain = qdxFlushed4(_mm_loadu_ps(gains->gain));
    _mm_storeu_ps(gains->gain, gain);
    _mm_storeu_ps(gains->increment, _mm_mul_ps(_mm_sub_ps(target, gain), _mm_set1_ps(step)));
    gains->feedbackBits = std::bit_cast<uint32_t>(masterFeedback);
    gains->feedbackMode = feedbackMode;
}

// ---- matrices ----

namespace {

// The running gains of a frame laid out per line: each sample advances all four gains by their increments before
// any is used; frames[k][q] holds line k's gains for samples 4q .. 4q + 3.
void runningGainFrames(QDX_FeedbackGains* gains, __m128 frames[4][4])
{
    __m128 g = _mm_loadu_ps(gains->gain);
    const __m128 increment = _mm_loadu_ps(gains->increment);
    for (int q = 0; q < 4; ++q) {
        __m128 s0 = g = _mm_add_ps(g, increment);
        __m128 s1 = g = _mm_add_ps(g, increment);
        __m128 s2 = g = _mm_add_ps(g, increment);
        __m128 s3 = g = _mm_add_ps(g, increment);
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
        frames[0][q] = s0;
        frames[1][q] = s1;
        frames[2][q] = s2;
        frames[3][q] = s3;
    }
    _mm_storeu_ps(gains->gain, g);
}

// Line k's feedback is its source line's output times that line's gain: Four mono (each line to itself), Dual
// Pingpong (1 <-> 2, 3 <-> 4) and Quad Pingpong (the circle 1 -> 2 -> 4 -> 3 -> 1).
template <int S0, int S1, int S2, int S3>
void matrixPermutation(const float* x, float* fb, QDX_FeedbackGains* gains, const QDX_LineParams* const*)
{
    __m128 g[4][4];
    runningGainFrames(gains, g);
    constexpr int source[4] = {S0, S1, S2, S3};
    for (int k = 0; k < 4; ++k)
        for (int q = 0; q < 4; ++q)
            _mm_storeu_ps(fb + 16 * k + 4 * q,
                          _mm_mul_ps(g[source[k]][q], _mm_loadu_ps(x + 16 * source[k] + 4 * q)));
}

constexpr QDX_MatrixFunction matrixFourMono = matrixPermutation<0, 1, 2, 3>;
constexpr QDX_MatrixFunction matrixDualPingpong = matrixPermutation<1, 0, 3, 2>;
constexpr QDX_MatrixFunction matrixQuadPingpong = matrixPermutation<2, 0, 3, 1>;

void matrixQuadPermute(const float* x, float* fb, QDX_FeedbackGains* gains, const QDX_LineParams* const*)
{
    __m128 g[4][4];
    runningGainFrames(gains, g);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    for (int q = 0; q < 4; ++q) {
        const __m128 x1 = _mm_loadu_ps(x + 4 * q);
        const __m128 x2 = _mm_loadu_ps(x + 16 + 4 * q);
        const __m128 x3 = _mm_loadu_ps(x + 32 + 4 * q);
        const __m128 x4 = _mm_loadu_ps(x + 48 + 4 * q);
        _mm_storeu_ps(fb + 4 * q, _mm_mul_ps(g[0][q], _mm_add_ps(x2, x3)));
        _mm_storeu_ps(fb + 16 + 4 * q, _mm_mul_ps(_mm_xor_ps(g[1][q], signBit), _mm_add_ps(x1, x4)));
        _mm_storeu_ps(fb + 32 + 4 * q, _mm_mul_ps(g[2][q], _mm_sub_ps(x1, x4)));
        _mm_storeu_ps(fb + 48 + 4 * q, _mm_mul_ps(g[3][q], _mm_sub_ps(x2, x3)));
    }
}

void matrixQuadNetwork(const float* x, float* fb, QDX_FeedbackGains* gains, const QDX_LineParams* const*)
{
    __m128 g[4][4];
    runningGainFrames(gains, g);
    const __m128 two = _mm_set1_ps(2.0f);
    for (int q = 0; q < 4; ++q) {
        const __m128 x1 = _mm_loadu_ps(x + 4 * q);
        const __m128 x2 = _mm_loadu_ps(x + 16 + 4 * q);
        const __m128 x3 = _mm_loadu_ps(x + 32 + 4 * q);
        const __m128 x4 = _mm_loadu_ps(x + 48 + 4 * q);
        const __m128 u = _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(x1, x2), x3), x4), two);
        _mm_storeu_ps(fb + 4 * q, _mm_mul_ps(g[0][q], _mm_sub_ps(x1, u)));
        _mm_storeu_ps(fb + 16 + 4 * q, _mm_mul_ps(g[1][q], _mm_sub_ps(x2, u)));
        _mm_storeu_ps(fb + 32 + 4 * q, _mm_mul_ps(g[2][q], _mm_sub_ps(x3, u)));
        _mm_storeu_ps(fb + 48 + 4 * q, _mm_mul_ps(g[3][q], _mm_sub_ps(x4, u)));
    }
}

void matrixTwelveIntoThirtyFour(const float* x, float* fb, QDX_FeedbackGains* gains, const QDX_LineParams* const*)
{
    // Lines 1 and 2 do not use their gains; they still advance.
    __m128 g[4][4];
    runningGainFrames(gains, g);
    for (int q = 0; q < 4; ++q) {
        _mm_storeu_ps(fb + 4 * q, _mm_setzero_ps());
        _mm_storeu_ps(fb + 16 + 4 * q, _mm_setzero_ps());
        _mm_storeu_ps(fb + 32 + 4 * q,
                      _mm_add_ps(_mm_mul_ps(g[2][q], _mm_loadu_ps(x + 32 + 4 * q)), _mm_loadu_ps(x + 4 * q)));
        _mm_storeu_ps(fb + 48 + 4 * q,
                      _mm_add_ps(_mm_mul_ps(g[3][q], _mm_loadu_ps(x + 48 + 4 * q)), _mm_loadu_ps(x + 16 + 4 * q)));
    }
}

void matrixUser(const float* x, float* fb, QDX_FeedbackGains* gains, const QDX_LineParams* const lines[4])
{
    // The sixteen weights are read once per frame and not ramped: each line's row of four divided at once.
    __m128 row[4];
    for (int k = 0; k < 4; ++k)
        row[k] = lines[k] ? _mm_div_ps(_mm_loadu_ps(lines[k]->feedback), _mm_set1_ps(100.0f)) : _mm_setzero_ps();
    // Each feedback frame k four samples at a time: the gained line outputs y1..y4 (line j's gains from the running
    // sums) summed as y1 m[k][0] + y2 m[k][1] + y3 m[k][2] + y4 m[k][3] in that order.
    __m128 g[4][4];
    runningGainFrames(gains, g);
    for (int q = 0; q < 4; ++q) {
        __m128 y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = _mm_mul_ps(g[j][q], _mm_loadu_ps(x + 16 * j + 4 * q));
        for (int k = 0; k < 4; ++k) {
            const __m128 m = row[k];
            __m128 sum = _mm_mul_ps(y[0], _mm_shuffle_ps(m, m, _MM_SHUFFLE(0, 0, 0, 0)));
            sum = _mm_add_ps(sum, _mm_mul_ps(y[1], _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1))));
            sum = _mm_add_ps(sum, _mm_mul_ps(y[2], _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2))));
            sum = _mm_add_ps(sum, _mm_mul_ps(y[3], _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 3))));
            _mm_storeu_ps(fb + 16 * k + 4 * q, sum);
        }
    }
}

} // namespace

const QDX_MatrixFunction qdxMatrixFunctions[QDX_MatrixCount] = {
    matrixFourMono,    matrixDualPingpong,         matrixQuadPingpong, matrixQuadPermute,
    matrixQuadNetwork, matrixTwelveIntoThirtyFour, matrixUser,         matrixFourMono,
};


void qdxMatrixGains(int32_t matrix, const QDX_LineParams* const lines[4], const float feedbackGain[4],
                    float gain[4][4]) noexcept
{
    const float* const g = feedbackGain;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            gain[k][j] = 0.0f;
    // The sources of the permutations, as the matrix functions above take them.
    static constexpr int kSources[3][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}};
    switch (qdxClampIndex(matrix, 7)) {
    case 3: // Quad Permute: each row's gain on the sum or difference of two lines
        gain[0][1] = gain[0][2] = g[0];
        gain[1][0] = gain[1][3] = -g[1];
        gain[2][0] = g[2];
        gain[2][3] = -g[2];
        gain[3][1] = g[3];
        gain[3][2] = -g[3];
        break;
    case 4: // Quad Network: each line less half the sum of all, times its gain
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                gain[k][j] = g[k] * ((k == j ? 1.0f : 0.0f) - 0.5f);
        break;
    case 5: // 12 into 34: lines 3 and 4 each their own gained output and line 1's or 2's as it is
        gain[2][2] = g[2];
        gain[2][0] = 1.0f;
        gain[3][3] = g[3];
        gain[3][1] = 1.0f;
        break;
    case 6: // User Matrix
        for (int k = 0; k < 4; ++k)
            if (lines[k])
                for (int j = 0; j < 4; ++j)
                    gain[k][j] = qdxLoadParam(lines[k]->feedback[j]) / 100.0f * g[j];
        break;
    default: {
        const int m = qdxClampIndex(matrix, 7);
        const int* const source = kSources[m < 3 ? m : 0];
        for (int k = 0; k < 4; ++k)
            gain[k][source[k]] = g[source[k]];
        break;
    }
    }
}

// ---- input and output stages ----

namespace {

template <int input>
inline float dryInput(const float* inL, const float* inR, int i)
{
    if constexpr (input == 0)
        return inL[i];
    else if constexpr (input == 1)
        return inR[i];
    else if constexpr (input == 2)
        return (inL[i] + inR[i]) * 0.707f;
    else
        return 0.0f;
}

template <int input, int flow, bool moving>
void inputStageRun(const float* inL, const float* inR, const float* fb, QDX_LineVoice* voice, float dcCoefficient)
{
    // The loop works on local copies: a store into the ring may alias any field of the record, which would force
    // the compiler to reload and store the filter and write state on every sample.
    constexpr bool filtered = (flow == 0 && input != 3) || flow == 1;
    QDX_LineVoice& v = *voice;
    QDX_Biquad filter;
    QDX_FilterMotion motion;
    if constexpr (filtered)
        filter = v.filter;
    if constexpr (moving)
        motion = v.filterMotion;
    const auto step = [&](float x) {
        if constexpr (moving)
            return qdxMovingFilterStep(filter, motion, x);
        else
            return qdxFilterStep(filter, x);
    };
    float prevX = v.dcPrevX;
    float prevY = v.dcPrevY;
    float* const ring = v.ring;
    const uint32_t mask = v.mask;
    uint32_t writeIndex = v.writeIndex;
    const float writeGain = v.writeGainPrev + (v.writeGainNow - v.writeGainPrev) * v.weight;
    float sumSquares = v.sumSquares;
    for (int i = 0; i < 16; ++i) {
        float x;
        if constexpr (flow == 0) {
            if constexpr (input == 3)
                x = fb[i]; // nothing to filter: the feedback goes in unfiltered
            else
                x = step(dryInput<input>(inL, inR, i)) + fb[i];
        } else if constexpr (flow == 1) {
            x = step(dryInput<input>(inL, inR, i) + fb[i]);
        } else {
            x = dryInput<input>(inL, inR, i) + fb[i];
        }
        const float y = x - prevX + dcCoefficient * prevY;
        prevX = x;
        prevY = y;
        // The write of qdxLineWrite, with its gain taken once for the frame.
        ring[writeIndex & mask] = writeGain * y;
        sumSquares += y * y;
        ++writeIndex;
    }
    if constexpr (filtered)
        v.filter = filter;
    if constexpr (moving)
        v.filterMotion = motion;
    v.dcPrevX = prevX;
    v.dcPrevY = prevY;
    v.writeIndex = writeIndex;
    v.sumSquares = sumSquares;
}

template <int input, int flow>
void inputStage(const float* inL, const float* inR, const float* fb, QDX_LineVoice* voice, float dcCoefficient)
{
    constexpr bool filtered = (flow == 0 && input != 3) || flow == 1;
    if constexpr (filtered)
        if (voice->filterMotion.mode != QDX_FilterMotion::standing) [[unlikely]] {
            inputStageRun<input, flow, true>(inL, inR, fb, voice, dcCoefficient);
            return;
        }
    inputStageRun<input, flow, false>(inL, inR, fb, voice, dcCoefficient);
}

void inputStageSilent(const float*, const float*, const float*, QDX_LineVoice*, float) {}

template <bool filtered, bool moving>
void outputStageRun(float* outL, float* outR, const float* lineOut, QDX_LineVoice* voice)
{
    QDX_LineVoice& v = *voice;
    float gL = v.gainL;
    float gR = v.gainR;
    const float iL = v.incL;
    const float iR = v.incR;
    for (int i = 0; i < 16; ++i) {
        gL += iL;
        gR += iR;
        float y;
        if constexpr (moving)
            y = qdxMovingFilterStep(v.filter, v.filterMotion, lineOut[i]);
        else if constexpr (filtered)
            y = qdxFilterStep(v.filter, lineOut[i]);
        else
            y = lineOut[i];
        outL[i] += gL * y;
        outR[i] += gR * y;
    }
    v.gainL = gL;
    v.gainR = gR;
}

template <bool filtered>
void outputStage(float* outL, float* outR, const float* lineOut, QDX_LineVoice* voice)
{
    if constexpr (filtered)
        if (voice->filterMotion.mode != QDX_FilterMotion::standing) [[unlikely]] {
            outputStageRun<true, true>(outL, outR, lineOut, voice);
            return;
        }
    outputStageRun<filtered, false>(outL, outR, lineOut, voice);
}

} // namespace

const QDX_InputStage qdxInputStages[QDX_InputCount * QDX_FlowCount] = {
    inputStage<0, 0>, inputStage<1, 0>, inputStage<2, 0>, inputStage<3, 0>,
    inputStage<0, 1>, inputStage<1, 1>, inputStage<2, 1>, inputStage<3, 1>,
    inputStage<0, 2>, inputStage<1, 2>, inputStage<2, 2>, inputStage<3, 2>,
    inputStage<0, 3>, inputStage<1, 3>, inputStage<2, 3>, inputStage<3, 3>,
    inputStage<0, 4>, inputStage<1, 4>, inputStage<2, 4>, inputStage<3, 4>,
    inputStage<0, 5>, inputStage<1, 5>, inputStage<2, 5>, inputStage<3, 5>,
    inputStage<0, 6>, inputStage<1, 6>, inputStage<2, 6>, inputStage<3, 6>,
};

QDX_InputStage qdxSelectInputStage(int32_t input, int32_t flow, const QDX_LineVoice* voice) noexcept
{
    if (!voice || !voice->ring)
        return inputStageSilent;
    return qdxInputStages[qdxClampIndex(input, QDX_InputCount) + QDX_InputCount * qdxClampIndex(flow, QDX_FlowCount)];
}

const QDX_OutputStage qdxOutputStages[QDX_FlowCount] = {
    outputStage<false>, outputStage<false>, outputStage<true>, outputStage<false>,
    outputStage<false>, outputStage<false>, outputStage<false>,
};

QDX_OutputStage qdxSelectOutputStage(int32_t flow) noexcept
{
    return qdxOutputStages[qdxClampIndex(flow, QDX_FlowCount)];
}
