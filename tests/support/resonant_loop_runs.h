#pragma once
// Line 1 at Ratio 0 (the shortest delay) with its low-pass at Resonance 90 to 100, a loop that grows some 40 dB a
// call at 44.1 kHz, as both host adapters are checked with: the two values set by the host before the first block,
// noise in for 4 s. What is heard must never blast far over the input (peak at most 100) and must settle: the RMS of
// every half second after the first 1.5 s at most 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace resonant_loop_runs {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 4.0;

struct Case {
    int block;       // host block in frames
    float resonance; // line 1's Resonance
    float level;     // the noise's amplitude
};

inline std::string nameOf(const Case& r)
{
    return "blocks" + std::to_string(r.block) + "_res" + std::to_string(static_cast<int>(r.resonance)) + "_noise" +
           (r.level >= 0.1f ? "Loud" : "Quiet");
}

inline std::vector<Case> cases()
{
    return {{16, 100.0f, 0.5f}, {64, 100.0f, 0.01f}, {64, 90.0f, 0.5f}, {16, 95.0f, 0.01f}};
}

inline int blocksOf(const Case& r)
{
    return static_cast<int>(std::ceil(kSeconds * kRate / r.block));
}

// The input at a frame: noise (left and right alike).
inline float inputAt(const Case& r, int64_t frame)
{
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + 777u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return r.level * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
}

inline void expectSettles(const std::vector<float>& heard)
{
    double peak = 0.0;
    for (float x : heard)
        peak = std::isfinite(x) ? std::max(peak, static_cast<double>(std::fabs(x))) : INFINITY;
    std::vector<double> rms;
    const size_t half = static_cast<size_t>(kRate / 2);
    for (size_t at = 0; at + half <= heard.size(); at += half) {
        double sum = 0.0;
        for (size_t i = at; i < at + half; ++i)
            sum += static_cast<double>(heard[i]) * heard[i];
        rms.push_back(std::sqrt(sum / static_cast<double>(half)));
    }
    std::string text;
    for (double v : rms)
        text += " " + std::to_string(v);
    ASSERT_EQ(rms.size(), 8u);
    EXPECT_LE(peak, 100.0) << "RMS per half second:" << text;
    for (size_t i = 3; i < rms.size(); ++i)
        EXPECT_LE(rms[i], 1.0) << "RMS per half second:" << text;
}

} // namespace resonant_loop_runs
