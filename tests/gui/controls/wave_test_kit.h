#pragma once
// The wave editor's parameters for tests: the rig's view interface with a point block, a value block, Select and
// Mode, plus a value block declared larger and a point block declared shorter than the editor's copies; and a few
// point blocks.

#include "gui/controls/AM_View_Multipoint.h"

#include "gui/control_test_rig.h"

#include <cstring>
#include <vector>

namespace wave_test
{
inline constexpr int kCurveIndex = 9, kTableIndex = 10, kSelectIndex = 11, kModeIndex = 12, kBigTableIndex = 13,
              kShortCurveIndex = 14;

// The rig's interface with the editor's parameters: a point block, a value block, Select (1..17, so the wave is
// the value minus 1) and Mode; a value block declared larger than the editor's and a point block declared shorter.
struct WaveInterface : rig::BlockViewInterface
{
    WaveInterface()
    {
        params.push_back(rig::parameter(kCurveIndex, "Crv", "Wave Curve", 0x204, 0.0f, 8196.0f, 0));
        params.push_back(rig::parameter(kTableIndex, "Wav", "Wave Values", 0x404, 0.0f, 8192.0f, 0));
        params.push_back(rig::parameter(kSelectIndex, "Sel", "Wave Select", k_continuous, 1.0f, 17.0f, 0));
        params.push_back(rig::parameter(kModeIndex, "Mod", "Wave Mode", k_integer, 0.0f, 3.0f, 0));
        params.push_back(rig::parameter(kBigTableIndex, "Big", "Big Values", 0x404, 0.0f, 9000.0f, 0));
        params.push_back(rig::parameter(kShortCurveIndex, "Sho", "Short Curve", 0x204, 0.0f, 100.0f, 0));
        values.assign(params.size(), 0.0f);
        for (int i : {kCurveIndex, kTableIndex, kBigTableIndex, kShortCurveIndex})
            addBlock(i, static_cast<size_t>(params[static_cast<size_t>(i)].maxValue));
    }
    AM_WaveCurveBlock& curve() { return *reinterpret_cast<AM_WaveCurveBlock*>(block(kCurveIndex)->data()); }
    AM_WaveTableBlock& table() { return *reinterpret_cast<AM_WaveTableBlock*>(block(kTableIndex)->data()); }
};

// n points per wave, evenly spaced from 0, all at level 0, weights 0.
inline AM_WaveCurveBlock evenPoints(int n)
{
    AM_WaveCurveBlock b{};
    b.count = n;
    for (int w = 0; w < 16; ++w)
        for (int j = 0; j < n; ++j)
            b.position[w * 32 + j] = static_cast<float>(j) / static_cast<float>(n);
    return b;
}

// The editor's default points in every wave: (0, 0), (0.1, 0.5), (0.5, 0), (0.9, -0.5).
inline AM_WaveCurveBlock defaultPoints()
{
    AM_WaveCurveBlock b{};
    b.count = 4;
    const float x[4] = {0.0f, 0.1f, 0.5f, 0.9f}, y[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    for (int w = 0; w < 16; ++w)
        for (int j = 0; j < 4; ++j)
        {
            b.position[w * 32 + j] = x[j];
            b.level[w * 32 + j] = y[j];
        }
    return b;
}

inline const float kTableMode = 2.0f;
} // namespace wave_test
