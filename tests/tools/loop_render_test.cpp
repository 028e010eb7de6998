// Loops that sing by themselves, rendered through the product engine by qdx2-render (the engine driven as the
// VST 2.4 adapter drives it, host blocks of 512 unless a row says otherwise):
// - once the music stops, a short resonant loop is held at a quiet level and never bursts;
// - loops that grow through the routing matrix (Quad Permute, the user matrix) burst no higher than the quick
//   burst hold let them;
// - after a reset (a host's stop and start) or a Panic, a ringing short loop is held as in a fresh engine.
// Levels come from the tool's lines in dBFS to a tenth of a dB.

#include "tools/render_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kHalfRmsDb = -6.0; // RMS 0.5, as the tool prints it
constexpr double kSilentPeakDb = 12.0;

std::string listed(const std::vector<double>& values)
{
    std::ostringstream text;
    for (double v : values)
        text << ' ' << v;
    return text.str();
}

double largest(const std::vector<double>& values, size_t from)
{
    double most = -INFINITY;
    for (size_t i = from; i < values.size(); ++i)
        most = std::max(most, values[i]);
    return most;
}

// One special case of the tool rendered with one input and the options given.
render_run::Line renderSpecial(const std::string& state, const std::string& input, std::vector<std::string> options)
{
    options.insert(options.end(), {"--only", "special:" + state, "--input", input});
    return render_run::find(render_run::lines(render_run::render(options)), "special:" + state + "|" + input);
}

// ---- once the music stops ----

struct SilenceCase {
    const char* state;  // a qdx2-render case
    const char* input;  // drums-stop: drums from 0.5 to 2.5 s; noise-stop: noise at 0.5 for 2 s
    double seconds;
    double rate;
    size_t silentFrom; // the first half second of silence
};

std::ostream& operator<<(std::ostream& out, const SilenceCase& c)
{
    return out << c.state << " " << c.input << " " << c.seconds << " s at " << c.rate << " Hz";
}

class LoopAfterTheMusic : public testing::TestWithParam<SilenceCase> {};

// Every half second of the silence: RMS at most 0.5, no peak over +12 dBFS, to the end of the render.
TEST_P(LoopAfterTheMusic, StaysQuietInTheSilence)
{
    const SilenceCase& c = GetParam();
    const render_run::Line line = renderSpecial(
        c.state, c.input, {"--rate", std::to_string(static_cast<int>(c.rate)), "--seconds", std::to_string(c.seconds)});
    ASSERT_EQ(line.halfRms.size(), static_cast<size_t>(std::lround(2.0 * c.seconds))) << line.text;
    EXPECT_EQ(line.bad, 0) << line.text;
    EXPECT_LE(largest(line.halfRms, c.silentFrom), kHalfRmsDb)
        << "RMS of each half second, the silence from " << c.silentFrom / 2.0 << " s:" << listed(line.halfRms);
    EXPECT_LE(largest(line.halfPeak, c.silentFrom), kSilentPeakDb)
        << "peak of each half second, the silence from " << c.silentFrom / 2.0 << " s:" << listed(line.halfPeak);
}

// Line 1 at Ratio 0 with Resonance 30, 70, 100 and line 3 at Ratio 0 and Resonance 50 after the drum pattern, at
// 44.1 and 96 kHz; line 3 at Ratio 0 and Resonance 100 after noise, 20 s.
INSTANTIATE_TEST_SUITE_P(Renders, LoopAfterTheMusic,
                         testing::Values(SilenceCase{"line1-ratio0-res30", "drums-stop+0", 12, 44100, 5},
                                         SilenceCase{"line1-ratio0-res70", "drums-stop+0", 12, 44100, 5},
                                         SilenceCase{"line1-ratio0-res100", "drums-stop+0", 12, 44100, 5},
                                         SilenceCase{"line3-ratio0-res50", "drums-stop+0", 12, 44100, 5},
                                         SilenceCase{"line1-ratio0-res30", "drums-stop+0", 12, 96000, 5},
                                         SilenceCase{"line1-ratio0-res70", "drums-stop+0", 12, 96000, 5},
                                         SilenceCase{"line1-ratio0-res100", "drums-stop+0", 12, 96000, 5},
                                         SilenceCase{"line3-ratio0-res50", "drums-stop+0", 12, 96000, 5},
                                         SilenceCase{"line3-ratio0-res100", "noise-stop", 20, 44100, 4}));

// ---- through the routing matrix ----

struct MatrixCase {
    const char* state;
    const char* input;
    double rate;
    int block;
    double boundDb; // the output's peak at most
};

std::ostream& operator<<(std::ostream& out, const MatrixCase& c)
{
    return out << c.state << " " << c.input << " at " << c.rate << " Hz, blocks of " << c.block;
}

class LoopThroughTheMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(LoopThroughTheMatrix, BurstsNoHigherThanTheQuickHoldLetIt)
{
    const MatrixCase& c = GetParam();
    const render_run::Line line = renderSpecial(
        c.state, c.input, {"--rate", std::to_string(static_cast<int>(c.rate)), "--block", std::to_string(c.block)});
    EXPECT_EQ(line.bad, 0) << line.text;
    EXPECT_LE(line.peak, c.boundDb) << line.text;
}

// Each bound 3 dB over what the quick burst hold rendered (2ff44f7: +13.83, +13.37, +21.78 and +20.23 dBFS; the
// engine without a quick hold: +41.39, +31.00, +81.57 and +95.66 dBFS).
INSTANTIATE_TEST_SUITE_P(Renders, LoopThroughTheMatrix,
                         testing::Values(MatrixCase{"permute-ratio0", "drums+0", 44100, 512, 16.8},
                                         MatrixCase{"permute-ms1", "drums+0", 48000, 64, 16.4},
                                         MatrixCase{"user+100-ratio0-fbm10", "noise", 44100, 512, 24.8},
                                         MatrixCase{"user+100-ratio0-fbm10", "drums+0", 48000, 64, 23.2}));

// ---- after a reset or a Panic ----

// Every line (or line 2 alone) at Ratio 0 and Resonance 100, after 1 or 2 s of silence or of the drum pattern
// (which sets the loops ringing); then the engine is reset (as a host's stop and start resets it) or Panic is
// pressed, and noise at 0.5 comes in for 2 s. From then on the output peaks at most 1.5 dB over a fresh engine's
// on the same noise.
TEST(LoopAfterAReset, PeaksAsInAFreshEngine)
{
    for (const char* state : {"ratio0-res100", "line2-ratio0-res100"}) {
        const render_run::Line fresh = renderSpecial(state, "noise", {"--seconds", "2"});
        for (const char* how : {"--reset-at", "--panic-at"}) {
            for (const int at : {1, 2}) {
                const std::string switchAt = "@" + std::to_string(at);
                for (const char* before : {"silence-noise", "drums-noise"}) {
                    const render_run::Line line = renderSpecial(
                        state, before + switchAt, {"--seconds", std::to_string(at + 2), how, std::to_string(at)});
                    ASSERT_EQ(line.halfPeak.size(), static_cast<size_t>(2 * (at + 2))) << line.text;
                    EXPECT_EQ(line.bad, 0) << line.text;
                    EXPECT_LE(largest(line.halfPeak, static_cast<size_t>(2 * at)), fresh.peak + 1.5)
                        << state << ", " << how << " " << at << " after " << before << ":" << listed(line.halfPeak)
                        << "; fresh: " << fresh.peak;
                }
            }
        }
    }
}

} // namespace
