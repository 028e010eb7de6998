#pragma once

// The framework's math layer: bit-level float helpers, fast single-precision log2 / exp2 and the level,
// decibel and note conversions built on them, plus the 4-lane constant set and lane helpers.
//
// Everything here is inline, allocation-free, lock-free and table-free, so any thread may call it, the audio
// thread included. The fast routines do no error handling: callers keep arguments inside the stated ranges.
// Every constant of the approximations is stored by its IEEE bit pattern, so the results do not depend on how
// a compiler reads a decimal literal; the build must keep -ffp-contract=off (no fused multiply-add).

#include <bit>
#include <cstdint>

#include <emmintrin.h>
#include <xmmintrin.h>

// 4 single-precision lanes in one SSE register; lane k is the k-th float when stored to memory.
using AM_Vec4 = __m128;
// The same vector under the name the vector-lane checks use.
using VFloat4 = AM_Vec4;

namespace AM_math {

// Single-precision constants by bit pattern.
inline constexpr float kRoundingConstant = std::bit_cast<float>(0x4B400000u);  // 12582912 = 1.5 * 2^23
inline constexpr std::int32_t kRoundingBits = 0x4B400000;
inline constexpr float kExp2C1 = std::bit_cast<float>(0x3F32315Cu);  // 0.69606566
inline constexpr float kExp2C2 = std::bit_cast<float>(0x3E65E1D8u);  // 0.22449434
inline constexpr float kExp2C3 = std::bit_cast<float>(0x3DA2B190u);  // 0.079440236
inline constexpr float kLog2Third = std::bit_cast<float>(0x3EAAAAABu);      // 0.33333334
inline constexpr float kLog2TwoThirds = std::bit_cast<float>(0x3F2AAAABu);  // 0.6666667
inline constexpr float kDbToLog2 = std::bit_cast<float>(0x3E299999u);  // 0.16562499 (not log2(10)/20)
inline constexpr float kLog2ToDb = std::bit_cast<float>(0x40C13523u);  // 6.0377364, the inverse factor
inline constexpr float kSemitone = std::bit_cast<float>(0x3DAAAAABu);  // 0.083333336, single-precision 1/12
inline constexpr float kMinDb = -120.0f;  // dBToGain gives 0 below this

// ---- bit-level helpers (x normal) ----

// Unbiased binary exponent; the sign is ignored (-7 and 7 both give 2).
inline std::int32_t getFloatExponent(float x) noexcept {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    return static_cast<std::int32_t>((b >> 23) & 0xFFu) - 127;
}

// Significand in [1, 2) with x's sign: 0.6 gives 1.2, -7 gives -1.75.
inline float getFloatMantissa(float x) noexcept {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    return std::bit_cast<float>((b & 0x807FFFFFu) + 0x3F800000u);
}

// m * 2^e by adding e to the exponent field (32-bit wrapping arithmetic; exact while the result stays normal).
inline float getFloat(std::int32_t e, float m) noexcept {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(m);
    return std::bit_cast<float>(b + (static_cast<std::uint32_t>(e) << 23));
}

// ---- fast approximations (single precision, in this exact order of operations) ----

// log2 for x > 0 and normal, error at most about 0.0097. The exponent is taken one low (bias 128) so the
// quadratic on the significand, exact at m = 1 and m = 2, makes powers of two come out exact up to rounding.
inline float fastLog2(float x) noexcept {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    const float m = getFloatMantissa(x);
    const float k = static_cast<float>(static_cast<std::int32_t>((b >> 23) & 0xFFu) - 128);
    return k + ((2.0f - m * kLog2Third) * m - kLog2TwoThirds);
}

// 2^y for y in [-126, 127] (callers stay within +-21), relative error at most about 1.5e-4.
// Adding 1.5 * 2^23 to y - 0.5 leaves the rounded integer in the low significand bits; the cubic covers
// the fraction and the integer goes straight into the exponent field. fastExp2(0) is exactly 1.
inline float fastExp2(float y) noexcept {
    const float t = (y - 0.5f) + kRoundingConstant;
    const std::int32_t n = std::bit_cast<std::int32_t>(t) - kRoundingBits;
    const float f = y - static_cast<float>(n);
    const float p = ((kExp2C3 * f + kExp2C2) * f + kExp2C1) * f + 1.0f;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(p) + (static_cast<std::uint32_t>(n) << 23));
}

// Level to decibels on the scale of dBToGain (factor 6.0377364, not 20 * log10(2)). For level > 0 and normal;
// callers substitute -120 dB for levels below 1e-5.
inline float gainToDb(float level) noexcept {
    return kLog2ToDb * fastLog2(level);
}

// Decibels to gain: 0 below -120 dB or for NaN, so a silent or broken level never becomes a gain.
inline float dBToGain(float dB) noexcept {
    if (!(dB >= kMinDb))
        return 0.0f;
    return fastExp2(dB * kDbToLog2);
}

// Note number to frequency in Hz; note 69 is exactly 110 Hz.
inline float NoteToFrequency(float note) noexcept {
    return 110.0f * fastExp2((note - 69.0f) * kSemitone);
}

// ---- the same approximations in four lanes (each lane bit for bit equal to the scalar form) ----

inline __m128 fastLog2x4(__m128 x) noexcept {
    const __m128i b = _mm_castps_si128(x);
    const __m128 m = _mm_castsi128_ps(_mm_add_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))),
                                                    _mm_set1_epi32(0x3F800000)));
    const __m128 k = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(128)));
    return _mm_add_ps(k, _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(m, _mm_set1_ps(kLog2Third))), m),
                                    _mm_set1_ps(kLog2TwoThirds)));
}

inline __m128 fastExp2x4(__m128 y) noexcept {
    const __m128 t = _mm_add_ps(_mm_sub_ps(y, _mm_set1_ps(0.5f)), _mm_set1_ps(kRoundingConstant));
    const __m128i n = _mm_sub_epi32(_mm_castps_si128(t), _mm_set1_epi32(kRoundingBits));
    const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
    const __m128 p = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kExp2C3), f), _mm_set1_ps(kExp2C2)), f),
                              _mm_set1_ps(kExp2C1)),
                   f),
        _mm_set1_ps(1.0f));
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), _mm_slli_epi32(n, 23)));
}

inline __m128 gainToDbx4(__m128 level) noexcept {
    return _mm_mul_ps(_mm_set1_ps(kLog2ToDb), fastLog2x4(level));
}

// 0 in lanes below -120 dB or NaN, as dBToGain.
inline __m128 dBToGainx4(__m128 dB) noexcept {
    const __m128 inRange = _mm_cmpge_ps(dB, _mm_set1_ps(kMinDb));
    return _mm_and_ps(inRange, fastExp2x4(_mm_mul_ps(dB, _mm_set1_ps(kDbToLog2))));
}

}  // namespace AM_math

// ---- 4-lane helpers ----

// One constant in all four lanes.
inline AM_Vec4 AM_splat4(float c) noexcept {
    return _mm_set1_ps(c);
}

// Four lanes in memory order (lane 0 first).
inline AM_Vec4 AM_set4(float l0, float l1, float l2, float l3) noexcept {
    return _mm_setr_ps(l0, l1, l2, l3);
}

// Load from / store to four floats; the pointer needs no particular alignment.
inline AM_Vec4 AM_load4(const float* src) noexcept {
    return _mm_loadu_ps(src);
}
inline void AM_store4(float* dst, AM_Vec4 v) noexcept {
    _mm_storeu_ps(dst, v);
}

// True when all four lanes compare equal (ordered: a NaN lane never equals).
inline bool allEqual(AM_Vec4 a, AM_Vec4 b) noexcept {
    return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF;
}

// Output lane i takes input lane si: shuffle<0, 0, 1, 2>({1, 2, 3, 4}) is {1, 1, 2, 3}. One SSE shuffle.
template <int s0, int s1, int s2, int s3>
inline AM_Vec4 shuffle(AM_Vec4 v) noexcept {
    static_assert(s0 >= 0 && s0 < 4 && s1 >= 0 && s1 < 4 && s2 >= 0 && s2 < 4 && s3 >= 0 && s3 < 4,
                  "lane selectors are 0 to 3");
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(s3, s2, s1, s0));
}

// The same with selectors known only at run time (taken modulo 4); goes through memory, for non-hot code.
inline AM_Vec4 shuffle(AM_Vec4 v, int s0, int s1, int s2, int s3) noexcept {
    alignas(16) float in[4];
    _mm_store_ps(in, v);
    return _mm_setr_ps(in[s0 & 3], in[s1 & 3], in[s2 & 3], in[s3 & 3]);
}

// Lanes in reverse order: {1, 2, 3, 4} becomes {4, 3, 2, 1}.
inline AM_Vec4 reverse(AM_Vec4 v) noexcept {
    return shuffle<3, 2, 1, 0>(v);
}

// Splits one vector of four packed constants into four vectors: ck holds lane k in all four lanes.
inline void VF_LOAD_CONSTANTS(VFloat4 packed, VFloat4& c0, VFloat4& c1, VFloat4& c2, VFloat4& c3) noexcept {
    c0 = shuffle<0, 0, 0, 0>(packed);
    c1 = shuffle<1, 1, 1, 1>(packed);
    c2 = shuffle<2, 2, 2, 2>(packed);
    c3 = shuffle<3, 3, 3, 3>(packed);
}

// ---- the constant set ----

// Built once at library start-up (entries 10 to 12 use the library's natural logarithm of 2) and never
// changed afterwards; safe to read from any thread.
struct alignas(16) AM_VectorMathConstants {
    AM_Vec4 zero;          // 0, 0, 0, 0
    AM_Vec4 half;          // 0.5
    AM_Vec4 one;           // 1
    AM_Vec4 two;           // 2
    AM_Vec4 four;          // 4
    AM_Vec4 rounding;      // 12582912 (1.5 * 2^23)
    AM_Vec4 tanhTerms;     // 3.2825, -3.2825, 27, 9: clamp bounds and coefficients of x(27 + x^2)/(27 + 9x^2)
    AM_Vec4 exp2Terms;     // 12582912, 0.6960657, 0.2244943, 0.0794402
    __m128i roundingBits;  // 0x4B400000 in each 32-bit lane
    AM_Vec4 logTerms;      // 2/ln 2, 2/ln 2, 1, 2
    float fastLogLn2;      // 1 / fastLog2(2.7182817) = 0.69644666
    float invLn2;          // 1 / ln 2 = 1.442695
};

// The process-wide constant set. Initialised during static initialisation of the library (and on first use
// should another initialiser ask earlier).
const AM_VectorMathConstants& AM_vectorMathConstants() noexcept;
