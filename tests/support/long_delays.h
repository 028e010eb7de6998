#pragma once
// The long delay times both host adapters are checked with: line 1 at its longest millisecond time at every rate a
// host may set, and synced times up to 4 s, with where a click's echo is found.

#include <cmath>
#include <vector>

namespace long_delays {

struct Case {
    double rate;
    int timeBase; // line parameter Tbse: 0 "Sync Fine", 2 "MilliSec F"
    int sync;     // line parameter Sync1 (6: 1/1), for the synced time base
    double tempo;
    double seconds; // the delay heard
};

// MilliSec stays at 2000 for every case; the synced ones take their time from Sync and the tempo.
inline const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {44100.0, 2, 0, 120.0, 2.0},  {48000.0, 2, 0, 120.0, 2.0},  {96000.0, 2, 0, 120.0, 2.0},
        {176400.0, 2, 0, 120.0, 2.0}, {192000.0, 2, 0, 120.0, 2.0}, {96000.0, 0, 6, 60.0, 4.0},
        {192000.0, 0, 6, 100.0, 2.4},
    };
    return all;
}

// Frames of silence before the click, so that the parameter ramps have ended.
constexpr int kSettle = 8192;

// Frames to render for a case: the click, the latency, the delay and 50 ms more.
inline int framesFor(const Case& c, int latency)
{
    return kSettle + latency + static_cast<int>(c.seconds * c.rate + 0.05 * c.rate);
}

// The loudest frame at least 100 frames after the dry click (at kSettle + latency).
inline int echoFrame(const std::vector<float>& heard, int latency)
{
    const int dry = kSettle + latency;
    int echo = dry + 100;
    for (int i = echo; i < static_cast<int>(heard.size()); ++i)
        if (std::fabs(heard[static_cast<size_t>(i)]) > std::fabs(heard[static_cast<size_t>(echo)]))
            echo = i;
    return echo;
}

} // namespace long_delays
