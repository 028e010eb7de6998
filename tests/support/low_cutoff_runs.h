#pragma once
// Line 2's filter turned down to its lowest cutoffs at high rates, as both host adapters are checked with: its
// Cutoff (host parameter 110) swept from 150 to 15 over 2 s, one value per host block, or stepped down at once,
// with noise at 0.5 in for 2 s and then 4 s of silence; from the engine's defaults or the shipped preset. What is
// heard must stay finite, below 4 and die away: below 0.01 in the fourth second of silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace low_cutoff_runs {

// The host parameter of line 2's Cutoff (0 to 150), in both formats.
constexpr int kCutoffParameter = 110;

struct Case {
    double rate;
    int block;     // host block in frames
    bool shipped;  // the shipped data folder and its default preset, else the engine's defaults
    bool highpass; // line 2's Filter set to Highpass first
    float cutoff;  // a step to this Cutoff; negative: the sweep
};

inline std::string nameOf(const Case& r)
{
    std::string name = std::to_string(static_cast<int>(r.rate)) + "Hz_blocks" + std::to_string(r.block) +
                       (r.shipped ? "_shipped" : "_defaults") + (r.highpass ? "_highpass" : "_lowpass");
    return name + (r.cutoff < 0.0f ? "_sweep" : "_step" + std::to_string(static_cast<int>(r.cutoff)));
}

inline std::vector<Case> cases()
{
    std::vector<Case> all;
    for (bool shipped : {false, true}) {
        for (double rate : {176400.0, 192000.0, 200000.0})
            all.push_back({rate, 512, shipped, false, -1.0f});
        for (int block : {64, 4096})
            all.push_back({192000.0, block, shipped, false, -1.0f});
        all.push_back({192000.0, 512, shipped, true, -1.0f});
        for (float cutoff : {0.0f, 30.0f, 45.0f})
            all.push_back({192000.0, 512, shipped, false, cutoff});
        for (double rate : {176400.0, 200000.0})
            all.push_back({rate, 512, shipped, false, 30.0f});
        all.push_back({192000.0, 512, shipped, true, 30.0f});
    }
    return all;
}

constexpr double kNoisySeconds = 2.0;
constexpr double kTotalSeconds = 6.0;

// Host blocks of the run (whole blocks covering kTotalSeconds).
inline int blocksOf(const Case& r)
{
    return static_cast<int>(std::ceil(kTotalSeconds * r.rate / r.block));
}

// Line 2's Cutoff in the host block starting at frame `at`: a step comes half a second in (the first block's
// values take hold at once, without a glide).
inline float cutoffAt(const Case& r, int64_t at)
{
    if (r.cutoff >= 0.0f)
        return static_cast<double>(at) < 0.5 * r.rate ? 150.0f : r.cutoff;
    const double t = std::min(1.0, static_cast<double>(at) / (kNoisySeconds * r.rate));
    return static_cast<float>(150.0 - 135.0 * t);
}

// The input at a frame: noise at 0.5 (left and right alike), then silence.
inline float inputAt(const Case& r, int64_t frame)
{
    if (static_cast<double>(frame) >= kNoisySeconds * r.rate)
        return 0.0f;
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.5f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
}

// Finite, below 4, and below 0.01 in the fourth second of silence: the peaks of each second of what was heard.
inline void expectDiesAway(const Case& r, const std::vector<float>& heard)
{
    std::vector<double> peaks;
    const size_t second = static_cast<size_t>(r.rate);
    for (size_t at = 0; at + second <= heard.size(); at += second) {
        double peak = 0.0;
        for (size_t i = at; i < at + second; ++i)
            peak = std::isfinite(heard[i]) ? std::max(peak, static_cast<double>(std::fabs(heard[i]))) : INFINITY;
        peaks.push_back(peak);
    }
    std::string text;
    for (double p : peaks)
        text += " " + std::to_string(p);
    std::printf("%s: peaks per second%s\n", nameOf(r).c_str(), text.c_str());
    ASSERT_EQ(peaks.size(), 6u);
    EXPECT_LT(*std::max_element(peaks.begin(), peaks.end()), 4.0) << "peaks per second:" << text;
    EXPECT_LT(peaks[5], 0.01) << "peaks per second:" << text;
}

} // namespace low_cutoff_runs
