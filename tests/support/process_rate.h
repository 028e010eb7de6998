#pragma once
// Sets an engine's sample rate as the adapters do before a reset: every form of the rate in the process info.

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <cstdint>

inline void setProcessRate(AM_ProcessInfo& info, float rate)
{
    info.sampleRate = rate;
    info.invSampleRate = 1.0f / rate;
    info.sampleRateD = rate;
    info.invSampleRateD = 1.0 / rate;
    info.intSampleRate = static_cast<int32_t>(rate);
}
