#include "product/QDX_LineLanes.h"

#include "product/QDX_Routing.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <type_traits>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

inline __m128 lanes(float a, float b, float c, float d) noexcept
{
    return _mm_setr_ps(a, b, c, d);
}

// Two adjacent floats of each of four records, p[k] pointing at record k's first: the lanes of the first floats and
// of the second ones.
inline void loadPairLanes(const float* const p[4], __m128& first, __m128& second) noexcept
{
    const __m128 low = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[0]))),
                                    reinterpret_cast<const __m64*>(p[1]));
    const __m128 high = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[2]))),
                                     reinterpret_cast<const __m64*>(p[3]));
    first = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}

// The pairs of loadPairLanes back: pair k (record k's two floats) in the low or high half of pairs[k / 2].
struct PairRows {
    __m128 rows[2];
    PairRows(__m128 first, __m128 second) noexcept
        : rows{_mm_unpacklo_ps(first, second), _mm_unpackhi_ps(first, second)}
    {
    }
    void store(int k, float* p) const noexcept
    {
        if (k % 2 == 0)
            _mm_storel_pi(reinterpret_cast<__m64*>(p), rows[k / 2]);
        else
            _mm_storeh_pi(reinterpret_cast<__m64*>(p), rows[k / 2]);
    }
};

inline __m128 select(__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128 laneMask(bool a, bool b, bool c, bool d) noexcept
{
    return _mm_castsi128_ps(_mm_setr_epi32(a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0));
}

constexpr int kMixed = -1;

// Lane j of v in all four lanes (j is a loop index the compiler unrolls).
inline __m128 broadcast(__m128 v, int j) noexcept
{
    switch (j) {
    case 0: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// True when 16 samples from each line's index stay inside its ring without wrapping.
// The four lines at once: unsigned comparisons made as signed ones with the top bits flipped.
inline bool fitsFrame(const uint32_t index[4], const uint32_t mask[4]) noexcept
{
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    const __m128i at = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index)), m);
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i fifteen = _mm_set1_epi32(15);
    const __m128i tooSmall = _mm_cmpgt_epi32(_mm_xor_si128(fifteen, flip), _mm_xor_si128(m, flip)); // mask < 15
    const __m128i tooLate =
        _mm_cmpgt_epi32(_mm_xor_si128(at, flip), _mm_xor_si128(_mm_sub_epi32(m, fifteen), flip)); // at > mask - 15
    return _mm_movemask_epi8(_mm_or_si128(tooSmall, tooLate)) == 0;
}

} // namespace

namespace {

// Whether every line's tap B is its tap A, bit for bit.
bool tapsAlike(QDX_LineVoice* const lines[4]) noexcept
{
    for (int k = 0; k < 4; ++k) {
        const QDX_LineVoice& v = *lines[k];
        if (v.tapBIndex != v.tapAIndex || std::bit_cast<uint32_t>(v.tapBPrevX) != std::bit_cast<uint32_t>(v.tapAPrevX) ||
            std::bit_cast<uint32_t>(v.tapBPrevY) != std::bit_cast<uint32_t>(v.tapAPrevY) ||
            std::bit_cast<uint32_t>(v.tapBCoeff) != std::bit_cast<uint32_t>(v.tapACoeff))
            return false;
    }
    return true;
}

template <bool flushOutput>
void readLines4(QDX_LineVoice* const lines[4], float* out, float step) noexcept
{
    QDX_LineVoice& v0 = *lines[0];
    QDX_LineVoice& v1 = *lines[1];
    QDX_LineVoice& v2 = *lines[2];
    QDX_LineVoice& v3 = *lines[3];
    const float* const ring[4] = {v0.ring, v1.ring, v2.ring, v3.ring};
    const uint32_t mask[4] = {v0.mask, v1.mask, v2.mask, v3.mask};
    uint32_t ia[4] = {v0.tapAIndex, v1.tapAIndex, v2.tapAIndex, v3.tapAIndex};
    uint32_t ib[4] = {v0.tapBIndex, v1.tapBIndex, v2.tapBIndex, v3.tapBIndex};
    static_assert(offsetof(QDX_LineVoice, tapAPrevY) == offsetof(QDX_LineVoice, tapAPrevX) + 4 &&
                  offsetof(QDX_LineVoice, tapBPrevY) == offsetof(QDX_LineVoice, tapBPrevX) + 4);
    const float* const tapAState[4] = {&v0.tapAPrevX, &v1.tapAPrevX, &v2.tapAPrevX, &v3.tapAPrevX};
    const float* const tapBState[4] = {&v0.tapBPrevX, &v1.tapBPrevX, &v2.tapBPrevX, &v3.tapBPrevX};
    __m128 ax, ay, bx, by;
    loadPairLanes(tapAState, ax, ay);
    loadPairLanes(tapBState, bx, by);
    const __m128 ca = lanes(v0.tapACoeff, v1.tapACoeff, v2.tapACoeff, v3.tapACoeff);
    const __m128 cb = lanes(v0.tapBCoeff, v1.tapBCoeff, v2.tapBCoeff, v3.tapBCoeff);
    __m128 weight = lanes(v0.weight, v1.weight, v2.weight, v3.weight);
    const __m128 stepLanes = _mm_set1_ps(step);

    // Where neither tap of any line wraps around its ring within the frame, four samples of each tap are read
    // with one load per line and turned into four samples of the four lines.
    const bool contiguous = fitsFrame(ia, mask) && fitsFrame(ib, mask);
    // Then the frame's samples of each tap start at one place in the ring.
    const float* readA[4];
    const float* readB[4];
    for (int k = 0; k < 4; ++k) {
        readA[k] = ring[k] + (ia[k] & mask[k]);
        readB[k] = ring[k] + (ib[k] & mask[k]);
    }
    // While no line's delay time changed, tap B is tap A: the same ring positions, interpolator state and
    // coefficient, so yb equals ya in every sample and the crossfade ya + (yb - ya) weight gives ya (up to the sign
    // of a zero and an infinity turned NaN, which the flush makes 0 either way) as long as the weights are finite.
    // Tap A alone is then run.
    const bool finiteWeights =
        _mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), weight),
                                     _mm_set1_ps(std::numeric_limits<float>::infinity()))) == 0xF;
    if (flushOutput && contiguous && finiteWeights && tapsAlike(lines)) {
        for (int at = 0; at < 16; at += 4) {
            __m128 tapA[4];
            for (int k = 0; k < 4; ++k)
                tapA[k] = _mm_loadu_ps(readA[k] + at);
            _MM_TRANSPOSE4_PS(tapA[0], tapA[1], tapA[2], tapA[3]);
            __m128 sample[4];
            for (int j = 0; j < 4; ++j) {
                const __m128 xa = tapA[j];
                const __m128 ya = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xa, ay), ca), ax);
                ax = xa;
                ay = ya;
                sample[j] = ya;
                weight = _mm_add_ps(weight, stepLanes);
            }
            _MM_TRANSPOSE4_PS(sample[0], sample[1], sample[2], sample[3]);
            for (int k = 0; k < 4; ++k)
                _mm_storeu_ps(out + 16 * k + at, qdxFlushed4(sample[k]));
        }
        bx = ax;
        by = ay;
    } else {
    for (int at = 0; at < 16; at += 4) {
        __m128 tapA[4];
        __m128 tapB[4];
        if (contiguous) {
            for (int k = 0; k < 4; ++k) {
                tapA[k] = _mm_loadu_ps(readA[k] + at);
                tapB[k] = _mm_loadu_ps(readB[k] + at);
            }
            _MM_TRANSPOSE4_PS(tapA[0], tapA[1], tapA[2], tapA[3]);
            _MM_TRANSPOSE4_PS(tapB[0], tapB[1], tapB[2], tapB[3]);
        } else {
            for (int j = 0; j < 4; ++j) {
                const uint32_t i = static_cast<uint32_t>(at + j);
                tapA[j] = lanes(ring[0][(ia[0] + i) & mask[0]], ring[1][(ia[1] + i) & mask[1]],
                                ring[2][(ia[2] + i) & mask[2]], ring[3][(ia[3] + i) & mask[3]]);
                tapB[j] = lanes(ring[0][(ib[0] + i) & mask[0]], ring[1][(ib[1] + i) & mask[1]],
                                ring[2][(ib[2] + i) & mask[2]], ring[3][(ib[3] + i) & mask[3]]);
            }
        }
        __m128 sample[4];
        for (int j = 0; j < 4; ++j) {
            const __m128 xa = tapA[j];
            const __m128 ya = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xa, ay), ca), ax);
            ax = xa;
            ay = ya;
            const __m128 xb = tapB[j];
            const __m128 yb = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(xb, by), cb), bx);
            bx = xb;
            by = yb;
            sample[j] = _mm_add_ps(ya, _mm_mul_ps(_mm_sub_ps(yb, ya), weight));
            weight = _mm_add_ps(weight, stepLanes);
        }
        // Four samples of four lines -> four samples of each line, stored in the lines' frames.
        _MM_TRANSPOSE4_PS(sample[0], sample[1], sample[2], sample[3]);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(out + 16 * k + at, flushOutput ? qdxFlushed4(sample[k]) : sample[k]);
    }
    }

    for (int k = 0; k < 4; ++k) {
        ia[k] += 16;
        ib[k] += 16;
    }
    alignas(16) float store[4];
    _mm_store_ps(store, weight);
    const PairRows tapA(ax, ay);
    const PairRows tapB(bx, by);
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice& v = *lines[k];
        v.tapAIndex = ia[k];
        v.tapBIndex = ib[k];
        tapA.store(k, &v.tapAPrevX);
        tapB.store(k, &v.tapBPrevX);
        v.weight = store[k];
    }
}

} // namespace

void qdxReadLines4(QDX_LineVoice* const lines[4], float* out, float step, bool flushOutput) noexcept
{
    if (flushOutput)
        readLines4<true>(lines, out, step);
    else
        readLines4<false>(lines, out, step);
}

namespace {

// In: Input and Flow of all four lines when they share them, else kMixed (each lane then picks its own with
// masks). Every lane does what the one-line stage of its Input and Flow does.
// The values' glide over a frame of 16 samples in lanes, each value less its decrement at every sample (as the
// filter steps advance them): track[i][c] is value c at sample i; the values are left where the frame ends.
template <int N>
[[gnu::always_inline]] inline void glideAhead(__m128* value, const __m128* decrement, __m128 (&track)[16][N]) noexcept
{
    for (int c = 0; c < N; ++c) {
        __m128 v = value[c];
        for (int i = 0; i < 16; ++i) {
            v = _mm_sub_ps(v, decrement[c]);
            track[i][c] = v;
        }
        value[c] = v;
    }
}

// Motion: some lane's filter moves (its motion record is not standing); the frame then also runs the moving
// realizations. Without it the sample loop is the plain direct form's.
template <int In, int Flow, bool Motion = false>
void inputStagesLanes(const float* inL, const float* inR, const float* feedback, QDX_LineVoice* const lines[4],
                      const int32_t input[4], const int32_t flow[4], float dcCoefficient) noexcept
{
    constexpr bool mixed = In == kMixed;
    // Whether any lane's filter sits in the input stage (Flow 0 with an input, or Flow 1).
    constexpr bool anyFilter = mixed || (Flow == 0 && In != 3) || Flow == 1;
    // What each lane does: its dry input (left, right, the mono sum or nothing), whether the line filter sits in
    // the input stage (Flow 0 before the feedback is added, Flow 1 after), and Flow 0 without input, which takes
    // the feedback alone.
    // (Shared Input and Flow give every lane the same, known as the stage is built.)
    bool filtered[4];
    bool useLeft[4], useRight[4], useSum[4], filterFirst[4], filterAll[4], feedbackOnly[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t in = mixed ? input[k] : In;
        const int32_t fl = mixed ? flow[k] : Flow;
        useLeft[k] = in == 0;
        useRight[k] = in == 1;
        useSum[k] = in == 2;
        filterFirst[k] = fl == 0 && in != 3;
        filterAll[k] = fl == 1;
        feedbackOnly[k] = fl == 0 && in == 3;
        filtered[k] = filterFirst[k] || filterAll[k];
    }
    const __m128 maskLeft = laneMask(useLeft[0], useLeft[1], useLeft[2], useLeft[3]);
    const __m128 maskRight = laneMask(useRight[0], useRight[1], useRight[2], useRight[3]);
    const __m128 maskSum = laneMask(useSum[0], useSum[1], useSum[2], useSum[3]);
    const __m128 maskFirst = laneMask(filterFirst[0], filterFirst[1], filterFirst[2], filterFirst[3]);
    const __m128 maskAll = laneMask(filterAll[0], filterAll[1], filterAll[2], filterAll[3]);
    const __m128 maskFeedbackOnly = laneMask(feedbackOnly[0], feedbackOnly[1], feedbackOnly[2], feedbackOnly[3]);

    QDX_LineVoice& v0 = *lines[0];
    QDX_LineVoice& v1 = *lines[1];
    QDX_LineVoice& v2 = *lines[2];
    QDX_LineVoice& v3 = *lines[3];
    // With mixed lanes the filter runs in every lane; lanes whose filter is not in the input stage drop its
    // results.
    // The first four coefficients and decrements of each line are loaded as one vector and turned into lanes.
    __m128 coeff[5] = {_mm_loadu_ps(v0.filter.coeff), _mm_loadu_ps(v1.filter.coeff), _mm_loadu_ps(v2.filter.coeff),
                       _mm_loadu_ps(v3.filter.coeff),
                       lanes(v0.filter.coeff[4], v1.filter.coeff[4], v2.filter.coeff[4], v3.filter.coeff[4])};
    _MM_TRANSPOSE4_PS(coeff[0], coeff[1], coeff[2], coeff[3]);
    __m128 decrement[5] = {
        _mm_loadu_ps(v0.filter.decrement), _mm_loadu_ps(v1.filter.decrement), _mm_loadu_ps(v2.filter.decrement),
        _mm_loadu_ps(v3.filter.decrement),
        lanes(v0.filter.decrement[4], v1.filter.decrement[4], v2.filter.decrement[4], v3.filter.decrement[4])};
    _MM_TRANSPOSE4_PS(decrement[0], decrement[1], decrement[2], decrement[3]);
    static_assert(offsetof(QDX_LineVoice, dcPrevY) == offsetof(QDX_LineVoice, dcPrevX) + 4);
    const float* const filterState[4] = {v0.filter.state, v1.filter.state, v2.filter.state, v3.filter.state};
    const float* const dcState[4] = {&v0.dcPrevX, &v1.dcPrevX, &v2.dcPrevX, &v3.dcPrevX};
    __m128 s1, s2, prevX, prevY;
    loadPairLanes(filterState, s1, s2);
    loadPairLanes(dcState, prevX, prevY);
    __m128 sumSquares = lanes(v0.sumSquares, v1.sumSquares, v2.sumSquares, v3.sumSquares);
    float* const ring[4] = {v0.ring, v1.ring, v2.ring, v3.ring};
    const uint32_t mask[4] = {v0.mask, v1.mask, v2.mask, v3.mask};
    uint32_t writeIndex[4] = {v0.writeIndex, v1.writeIndex, v2.writeIndex, v3.writeIndex};
    float gain[4];
    for (int k = 0; k < 4; ++k) {
        const QDX_LineVoice& v = *lines[k];
        gain[k] = v.writeGainPrev + (v.writeGainNow - v.writeGainPrev) * v.weight;
    }
    const __m128 writeGain = _mm_loadu_ps(gain);
    const __m128 r = _mm_set1_ps(dcCoefficient);
    const __m128 poleFactor = lanes(v0.filter.leak, v1.filter.leak, v2.filter.leak, v3.filter.leak);
    // Where no line's writes wrap around its ring within the frame, four samples go to each ring in one store.
    const bool contiguous = fitsFrame(writeIndex, mask);
    // Then the frame's writes to each ring start at one place.
    float* writeAt[4];
    for (int k = 0; k < 4; ++k)
        writeAt[k] = ring[k] + (writeIndex[k] & mask[k]);

    // The coefficients' glide over the frame, sample by sample as qdxFilterStep advances them, computed ahead so the
    // sample loop keeps its state in registers.
    alignas(16) __m128 track[16][5];
    if constexpr (anyFilter) {
        glideAhead(coeff, decrement, track);
    }
    // Lanes whose filter moves (qdxMovingFilterStep: watched or moving) and the glide of their realizations,
    // computed ahead in the same way; the other lanes' entries stay 0 and their results are dropped. The moving
    // realization runs on the state of the lanes it has taken over and on the watching state of the others.
    int moving = 0;
    int takenOver = 0;
    if constexpr (anyFilter && Motion)
        for (int k = 0; k < 4; ++k)
            if (filtered[k]) {
                moving |= (lines[k]->filterMotion.mode != QDX_FilterMotion::standing) << k;
                takenOver |= (lines[k]->filterMotion.mode == QDX_FilterMotion::moving) << k;
            }
    const __m128 takenOverMask = laneMask(takenOver & 1, takenOver & 2, takenOver & 4, takenOver & 8);
    alignas(16) __m128 motionTrack[16][7];
    __m128 motionValue[8];
    __m128 shadow1 = _mm_setzero_ps();
    __m128 shadow2 = _mm_setzero_ps();
    if (moving) [[unlikely]] {
        const float* const shadowState[4] = {v0.filterMotion.shadow, v1.filterMotion.shadow, v2.filterMotion.shadow,
                                             v3.filterMotion.shadow};
        loadPairLanes(shadowState, shadow1, shadow2);
        __m128 motionDecrement[8];
        for (int half = 0; half < 8; half += 4) {
            __m128 row[4];
            __m128 rowDecrement[4];
            for (int k = 0; k < 4; ++k) {
                const bool on = moving & 1 << k;
                row[k] = on ? _mm_loadu_ps(lines[k]->filterMotion.value + half) : _mm_setzero_ps();
                rowDecrement[k] = on ? _mm_loadu_ps(lines[k]->filterMotion.decrement + half) : _mm_setzero_ps();
            }
            _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
            _MM_TRANSPOSE4_PS(rowDecrement[0], rowDecrement[1], rowDecrement[2], rowDecrement[3]);
            for (int c = 0; c < 4; ++c) {
                motionValue[half + c] = row[c];
                motionDecrement[half + c] = rowDecrement[c];
            }
        }
        glideAhead(motionValue, motionDecrement, motionTrack);
    }

    // The sample loop, made once for each way the lanes' filters run: the direct form alone, the direct form
    // watched by the moving realization in every moving lane, or with some lane taken over.
    enum { kDirect, kWatched, kTakenOver };
    const auto frame = [&](auto run) __attribute__((always_inline)) {
        for (int at = 0; at < 16; at += 4) {
            __m128 fb[4] = {_mm_loadu_ps(feedback + at), _mm_loadu_ps(feedback + 16 + at),
                            _mm_loadu_ps(feedback + 32 + at), _mm_loadu_ps(feedback + 48 + at)};
            _MM_TRANSPOSE4_PS(fb[0], fb[1], fb[2], fb[3]); // fb[j]: sample at + j of the four lines
            // The dry inputs of the four samples: left, right and their mono sum (left + right) * 0.707.
            const __m128 left4 = _mm_loadu_ps(inL + at);
            const __m128 right4 = _mm_loadu_ps(inR + at);
            const __m128 sum4 = _mm_mul_ps(_mm_add_ps(left4, right4), _mm_set1_ps(0.707f));
            __m128 written[4];
            for (int j = 0; j < 4; ++j) {
                const int i = at + j;
                __m128 dry;
                if constexpr (mixed) {
                    dry = _mm_or_ps(_mm_and_ps(maskLeft, broadcast(left4, j)),
                                    _mm_or_ps(_mm_and_ps(maskRight, broadcast(right4, j)),
                                              _mm_and_ps(maskSum, broadcast(sum4, j))));
                } else if constexpr (In == 0) {
                    dry = broadcast(left4, j);
                } else if constexpr (In == 1) {
                    dry = broadcast(right4, j);
                } else if constexpr (In == 2) {
                    dry = broadcast(sum4, j);
                } else {
                    dry = _mm_setzero_ps();
                }
                const __m128 dryAndFeedback = _mm_add_ps(dry, fb[j]);
                __m128 filterOut = _mm_setzero_ps();
                if constexpr (anyFilter) {
                    __m128 filterIn;
                    if constexpr (mixed)
                        filterIn = select(maskAll, dryAndFeedback, dry);
                    else if constexpr (Flow == 1)
                        filterIn = dryAndFeedback;
                    else
                        filterIn = dry;
                    // qdxFilterStep
                    const __m128* k = track[i];
                    const __m128 direct = _mm_add_ps(_mm_mul_ps(k[0], filterIn), _mm_mul_ps(poleFactor, s1));
                    const __m128 directS1 =
                        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k[1], filterIn), _mm_mul_ps(k[3], direct)), s2);
                    const __m128 directS2 = _mm_sub_ps(_mm_mul_ps(k[2], filterIn), _mm_mul_ps(k[4], direct));
                    if constexpr (decltype(run)::value == kDirect) {
                        filterOut = direct;
                        s1 = directS1;
                        s2 = directS2;
                    } else if constexpr (decltype(run)::value == kWatched) {
                        // qdxMovingFilterStep, every lane's direct form watched
                        const __m128* m = motionTrack[i];
                        const __m128 z1 = shadow1;
                        shadow1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[0], z1), _mm_mul_ps(m[1], shadow2)),
                                             _mm_mul_ps(m[4], filterIn));
                        shadow2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[2], z1), _mm_mul_ps(m[3], shadow2)),
                                             _mm_mul_ps(m[5], filterIn));
                        filterOut = direct;
                        s1 = directS1;
                        s2 = directS2;
                    } else {
                        // qdxMovingFilterStep
                        const __m128* m = motionTrack[i];
                        const __m128 z1 = select(takenOverMask, s1, shadow1);
                        const __m128 z2 = select(takenOverMask, s2, shadow2);
                        const __m128 out = _mm_add_ps(z1, _mm_mul_ps(m[6], filterIn));
                        shadow1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[0], z1), _mm_mul_ps(m[1], z2)),
                                             _mm_mul_ps(m[4], filterIn));
                        shadow2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[2], z1), _mm_mul_ps(m[3], z2)),
                                             _mm_mul_ps(m[5], filterIn));
                        filterOut = select(takenOverMask, out, direct);
                        s1 = select(takenOverMask, shadow1, directS1);
                        s2 = select(takenOverMask, shadow2, directS2);
                    }
                }

                __m128 x;
                if constexpr (mixed)
                    x = select(maskAll, filterOut,
                               select(maskFirst, _mm_add_ps(filterOut, fb[j]),
                                      select(maskFeedbackOnly, fb[j], dryAndFeedback)));
                else if constexpr (Flow == 1)
                    x = filterOut;
                else if constexpr (Flow == 0 && In == 3)
                    x = fb[j]; // nothing to filter: the feedback goes in unfiltered
                else if constexpr (Flow == 0)
                    x = _mm_add_ps(filterOut, fb[j]);
                else
                    x = dryAndFeedback;
                const __m128 y = _mm_add_ps(_mm_sub_ps(x, prevX), _mm_mul_ps(r, prevY));
                prevX = x;
                prevY = y;
                written[j] = _mm_mul_ps(writeGain, y);
                sumSquares = _mm_add_ps(sumSquares, _mm_mul_ps(y, y));
            }
            if (contiguous) {
                _MM_TRANSPOSE4_PS(written[0], written[1], written[2], written[3]); // written[k]: line k's samples
                for (int k = 0; k < 4; ++k)
                    _mm_storeu_ps(writeAt[k] + at, written[k]);
            } else {
                for (int j = 0; j < 4; ++j) {
                    alignas(16) float sample[4];
                    _mm_store_ps(sample, written[j]);
                    for (int k = 0; k < 4; ++k)
                        ring[k][(writeIndex[k] + static_cast<uint32_t>(at + j)) & mask[k]] = sample[k];
                }
            }
        }
    };
    if (!Motion || !moving)
        frame(std::integral_constant<int, kDirect>{});
    else if (!takenOver)
        frame(std::integral_constant<int, kWatched>{});
    else
        frame(std::integral_constant<int, kTakenOver>{});
    for (uint32_t& index : writeIndex)
        index += 16;
    if (moving) [[unlikely]] {
        // The realizations where the frame left them, and the watching states, back into their records.
        alignas(16) float value[7][4];
        for (int c = 0; c < 7; ++c)
            _mm_store_ps(value[c], motionValue[c]);
        const PairRows shadowRows(shadow1, shadow2);
        for (int k = 0; k < 4; ++k)
            if (moving & 1 << k) {
                QDX_FilterMotion& motion = lines[k]->filterMotion;
                for (int c = 0; c < 7; ++c)
                    motion.value[c] = value[c][k];
                if (!(takenOver & 1 << k))
                    shadowRows.store(k, motion.shadow);
            }
    }

    // Each line's first four coefficients back as one vector.
    _MM_TRANSPOSE4_PS(coeff[0], coeff[1], coeff[2], coeff[3]);
    alignas(16) float store[2][4];
    _mm_store_ps(store[0], coeff[4]);
    _mm_store_ps(store[1], sumSquares);
    const PairRows filterRows(s1, s2);
    const PairRows dcRows(prevX, prevY);
    for (int k = 0; k < 4; ++k) {
        QDX_LineVoice& v = *lines[k];
        if (filtered[k]) {
            _mm_storeu_ps(v.filter.coeff, coeff[k]);
            v.filter.coeff[4] = store[0][k];
            filterRows.store(k, v.filter.state);
        }
        dcRows.store(k, &v.dcPrevX);
        v.sumSquares = store[1][k];
        v.writeIndex = writeIndex[k];
    }
}

using InputStagesLanes = QDX_InputStages4;

template <int In>
constexpr InputStagesLanes uniformRow[QDX_FlowCount] = {
    inputStagesLanes<In, 0>, inputStagesLanes<In, 1>, inputStagesLanes<In, 2>, inputStagesLanes<In, 3>,
    inputStagesLanes<In, 4>, inputStagesLanes<In, 5>, inputStagesLanes<In, 6>,
};

constexpr const InputStagesLanes* kUniformStages[QDX_InputCount] = {uniformRow<0>, uniformRow<1>, uniformRow<2>,
                                                                   uniformRow<3>};

// The same with moving filters, where the input stage has one (Flow 0 with an input, or Flow 1).
template <int In>
constexpr InputStagesLanes movingRow[2] = {inputStagesLanes<In, 0, In != 3>, inputStagesLanes<In, 1, true>};

constexpr const InputStagesLanes* kMovingStages[QDX_InputCount] = {movingRow<0>, movingRow<1>, movingRow<2>,
                                                                  movingRow<3>};

} // namespace

QDX_InputStages4 qdxSelectInputStages4(QDX_LineVoice* const lines[4], const int32_t input[4],
                                       const int32_t flow[4]) noexcept
{
    const bool uniform = input[0] == input[1] && input[0] == input[2] && input[0] == input[3] && flow[0] == flow[1] &&
                         flow[0] == flow[2] && flow[0] == flow[3];
    static_assert(QDX_FilterMotion::standing == 0);
    const bool motion = (lines[0]->filterMotion.mode | lines[1]->filterMotion.mode | lines[2]->filterMotion.mode |
                         lines[3]->filterMotion.mode) != 0;
    if (uniform && motion && flow[0] <= 1)
        return kMovingStages[input[0]][flow[0]];
    if (uniform)
        return kUniformStages[input[0]][flow[0]];
    if (motion)
        return inputStagesLanes<kMixed, kMixed, true>;
    return inputStagesLanes<kMixed, kMixed>;
}

void qdxInputStages4(const float* inL, const float* inR, const float* feedback, QDX_LineVoice* const lines[4],
                     const int32_t input[4], const int32_t flow[4], float dcCoefficient) noexcept
{
    qdxSelectInputStages4(lines, input, flow)(inL, inR, feedback, lines, input, flow, dcCoefficient);
}

void qdxOutputStages4(float* outL, float* outR, const float* lineOut, QDX_LineVoice* const lines[4],
                      bool flushOutput) noexcept
{
    QDX_LineVoice& v0 = *lines[0];
    QDX_LineVoice& v1 = *lines[1];
    QDX_LineVoice& v2 = *lines[2];
    QDX_LineVoice& v3 = *lines[3];
    // gainL, gainR, incL and incR of each line are one vector: turned into lanes.
    static_assert(offsetof(QDX_LineVoice, incR) == offsetof(QDX_LineVoice, gainL) + 12);
    __m128 gainL = _mm_loadu_ps(&v0.gainL);
    __m128 gainR = _mm_loadu_ps(&v1.gainL);
    __m128 incL = _mm_loadu_ps(&v2.gainL);
    __m128 incR = _mm_loadu_ps(&v3.gainL);
    _MM_TRANSPOSE4_PS(gainL, gainR, incL, incR);
    for (int at = 0; at < 16; at += 4) {
        __m128 y[4] = {_mm_loadu_ps(lineOut + at), _mm_loadu_ps(lineOut + 16 + at), _mm_loadu_ps(lineOut + 32 + at),
                       _mm_loadu_ps(lineOut + 48 + at)};
        _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]); // y[j]: sample at + j of the four lines
        __m128 left[4];
        __m128 right[4];
        for (int j = 0; j < 4; ++j) {
            gainL = _mm_add_ps(gainL, incL);
            gainR = _mm_add_ps(gainR, incR);
            left[j] = _mm_mul_ps(gainL, y[j]);
            right[j] = _mm_mul_ps(gainR, y[j]);
        }
        _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]); // left[k]: line k's four contributions
        _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
        __m128 sumL = _mm_loadu_ps(outL + at);
        __m128 sumR = _mm_loadu_ps(outR + at);
        for (int k = 0; k < 4; ++k) {
            sumL = _mm_add_ps(sumL, left[k]);
            sumR = _mm_add_ps(sumR, right[k]);
        }
        if (flushOutput) {
            sumL = qdxFlushed4(sumL);
            sumR = qdxFlushed4(sumR);
        }
        _mm_storeu_ps(outL + at, sumL);
        _mm_storeu_ps(outR + at, sumR);
    }
    const PairRows gains(gainL, gainR);
    for (int k = 0; k < 4; ++k)
        gains.store(k, &lines[k]->gainL);
}
