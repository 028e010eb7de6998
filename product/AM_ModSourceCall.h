#pragma once

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

// The part of the engine's modulation buffers one call of a modulation source writes. A buffer holds one value per
// 4 samples of a 64-sample sub-block; a call covers `groups` groups of 16 samples from group `first`.
struct AM_ModSourceCall {
    static constexpr int kValuesPerGroup = 4; // one modulation value per 4 samples, 16 samples per group
    static constexpr int kMaxGroups = 4;      // a sub-block is at most 64 samples
    static constexpr int kBufferFloats = 16;  // floats per modulation buffer

    int first = 0;
    int groups = 0;
    int buffer = -1;
    float* out = nullptr; // the call's first value in the source's buffer

    // Checks the call's groups against a sub-block and the buffer index against the engine's buffers; false (and
    // nothing may be written) when either is out of range.
    bool open(const int* firstGroup, const int* groupCount, const AM_ProcessInfo* info, int32_t bufferIndex) noexcept
    {
        first = *firstGroup;
        groups = *groupCount;
        if (first < 0 || groups <= 0 || first + groups > kMaxGroups)
            return false;
        if (bufferIndex < 0 || bufferIndex >= info->modBufferCount)
            return false;
        buffer = bufferIndex;
        out = info->modBuffers + (static_cast<ptrdiff_t>(buffer) * kBufferFloats + first * kValuesPerGroup);
        return true;
    }
};

namespace AM_ModSource {

// 0 for non-finite values and denormals. A denormal is told apart from zero by a float comparison, so the answer is
// the same under any MXCSR (with denormals-are-zero on, a denormal compares equal to zero and stays).
inline float flushed(float x) noexcept
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t exponent = bits & 0x7F800000u;
    if (exponent - 1u < 0x7F800000u - 1u || (bits << 1) == 0) [[likely]] // a normal number or a zero
        return x;
    return exponent == 0 && !(x != 0.0f) ? x : 0.0f;
}

// All ones in the lanes flushed() sets to 0 (the same float comparison with zero).
inline __m128 badLanes(__m128 x) noexcept
{
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7F800000));
    const __m128 special = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000)));
    const __m128 tiny = _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128())),
                                   _mm_cmpneq_ps(x, _mm_setzero_ps()));
    return _mm_or_ps(special, tiny);
}

} // namespace AM_ModSource
