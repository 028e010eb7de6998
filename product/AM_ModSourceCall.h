#pragma once

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <cstdint>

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
        out = info->modBuffers + buffer * kBufferFloats + first * kValuesPerGroup;
        return true;
    }
};
