// Loops that sing by themselves, rendered through the product engine by qdx2-render (the engine driven as the
// VST 2.4 adapter drives it, host blocks of 512 unless a row says otherwise):
// - once the music stops, a short resonant loop is held at a quiet level and never bursts;
// - loops that grow through the routing matrix (Quad Permute, the user matrix) burst no higher than the quick
//   burst hold let them;
// - loops through a frequency shifter, or a filter or Phaser swept by a fast LFO, and a line behind an input filter
//   swept past bounding, burst no higher than the quick burst hold let them, also where host blocks under 64 change
//   things inside the lines' spans;
// - after a reset (a host's stop and start) or a Panic, a ringing short loop is held as in a fresh engine;
// - a line whose Flow is switched while it plays, however often, lets no loop grow past what the level protection
//   holds it to.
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

// ---- through a stage that shifts or moves ----

// A state of the tool's own: the defaults with the knobs given (--set), rendered with one input.
render_run::Line renderState(const std::string& knobs, const std::string& input, std::vector<std::string> options)
{
    options.insert(options.end(), {"--only", "defaults", "--input", input, "--set", knobs});
    return render_run::find(render_run::lines(render_run::render(options)), "defaults|" + input);
}

constexpr const char* kEveryLineRatio0 = "DelayLine1:Rto=0,DelayLine2:Rto=0,DelayLine3:Rto=0,DelayLine4:Rto=0";
// LFO 1 at its top rate; modulation source 11 is LFO 1.
constexpr const char* kFastLfo = "Lfo1:Sync=-3,Lfo1:Rate=200";

struct StageCase {
    const char* what;
    std::string knobs;
    double rate;
    int block;
    const char* at; // "--panic-at" or "--reset-at" 1.01 s (within a span), or ""
    double boundDb;
};

std::ostream& operator<<(std::ostream& out, const StageCase& c)
{
    return out << c.what << " at " << c.rate << " Hz, blocks of " << c.block << (*c.at ? " " : "") << c.at;
}

class LoopThroughAMovingStage : public testing::TestWithParam<StageCase> {};

TEST_P(LoopThroughAMovingStage, BurstsNoHigherThanTheQuickHoldLetIt)
{
    const StageCase& c = GetParam();
    std::vector<std::string> options = {"--rate", std::to_string(static_cast<int>(c.rate)), "--block",
                                        std::to_string(c.block)};
    if (*c.at)
        options.insert(options.end(), {c.at, "1.01"});
    const render_run::Line line = renderState(c.knobs, "drums+0", options);
    EXPECT_EQ(line.bad, 0) << line.text;
    EXPECT_LE(line.peak, c.boundDb) << line.text;
}

// The drum pattern at 0 dBFS. Each bound 3 dB over what the quick burst hold rendered (2ff44f7); the engine whose
// bound took the shifter as gain 1 and the filters frozen (0fbbc8a) in brackets:
// - both slots SideBand at FreqShift -1, "Quad Network", every line at Ratio 0, the default master feedback: 17.89
//   and 17.84 dBFS (+31.50, +32.11);
// - line 1 Allpass, Resonance 30, Cutoff 75, Ratio 0, its cutoff on the fast LFO at depth 150: 6.82, 6.88 (+20.23,
//   +20.08);
// - slot 1 Phaser at feedback 0, its centre on the fast LFO at depth 100, lines 1 and 2 at Ratio 0, master feedback
//   100: 12.46, 12.06 (+18.31, +20.16);
// - host blocks under 64, where effect set-ups act per call inside a span and a Panic or a reset lands within one:
//   the Phaser 11.12 and 12.05 (+19.74, +20.15), the SideBand 17.97 and 18.25 (+31.50, +32.11), the Allpass 6.91
//   (+20.70);
// - no loop, but a resonant filter on a line's input alone (Flow 0) swept by LFO 4 at its top rate, no feedback:
//   7.62 and 8.22 dBFS, 8.16 at blocks of 104 (+19.40, +19.23, +20.42); the same filter where Flow puts it in the
//   loop, while no loop runs through it (a chain of such lines through "12 into 34" lifts a burst at each): 7.62 and
//   8.22 (+19.40, +19.23). The filter in motion now keeps these near 1 dBFS by itself, with no hold.
const std::string kSideBand =
    std::string("QDX2:Mfx1=4,QDX2:Mfx2=4,QDX2:FS1=-1,QDX2:FS2=-1,QDX2:Mtrx=4,") + kEveryLineRatio0;
const std::string kAllpass = std::string("DelayLine1:FTyp=5,DelayLine1:Res=30,DelayLine1:Cut=75,DelayLine1:Rto=0,"
                                         "DelayLine1:FS1=11,DelayLine1:FM1=150,") +
                             kFastLfo;
const std::string kPhaser = std::string("QDX2:Mfx1=3,QDX2:PSF1=0,QDX2:PSS1=11,QDX2:PSD1=100,QDX2:FBM=100,"
                                        "DelayLine1:Rto=0,DelayLine2:Rto=0,") +
                            kFastLfo;
const std::string kSweptFilter = "DelayLine1:Tbse=3,DelayLine1:MS=7.58,DelayLine1:FTyp=5,DelayLine1:Res=100,"
                                 "DelayLine1:Cut=49.3,DelayLine1:FS1=14,DelayLine1:FM1=-89.9,"
                                 "Lfo4:Sync=-3,Lfo4:Rate=200,Lfo4:Wave=5,Lfo4:Amp=60,QDX2:FBM=0";
const std::string kSweptInput = "DelayLine1:Flow=0," + kSweptFilter;
const std::string kSweptInLoop = "DelayLine1:Flow=1," + kSweptFilter;
INSTANTIATE_TEST_SUITE_P(Renders, LoopThroughAMovingStage,
                         testing::Values(StageCase{"sideband", kSideBand, 44100, 512, "", 20.9},
                                         StageCase{"sideband", kSideBand, 48000, 64, "", 20.8},
                                         StageCase{"allpass on the LFO", kAllpass, 44100, 64, "", 9.8},
                                         StageCase{"allpass on the LFO", kAllpass, 48000, 512, "", 9.9},
                                         StageCase{"phaser on the LFO", kPhaser, 44100, 512, "", 15.5},
                                         StageCase{"phaser on the LFO", kPhaser, 48000, 64, "", 15.1},
                                         StageCase{"phaser on the LFO", kPhaser, 44100, 16, "", 14.1},
                                         StageCase{"phaser on the LFO", kPhaser, 48000, 48, "", 15.1},
                                         StageCase{"sideband", kSideBand, 44100, 16, "--panic-at", 21.0},
                                         StageCase{"sideband", kSideBand, 48000, 48, "--reset-at", 21.3},
                                         StageCase{"allpass on the LFO", kAllpass, 44100, 16, "", 9.9},
                                         StageCase{"swept input filter", kSweptInput, 44100, 512, "", 10.6},
                                         StageCase{"swept input filter", kSweptInput, 48000, 64, "", 11.2},
                                         StageCase{"swept input filter", kSweptInput, 44100, 104, "", 11.1},
                                         StageCase{"swept filter, no loop", kSweptInLoop, 44100, 512, "", 10.6},
                                         StageCase{"swept filter, no loop", kSweptInLoop, 48000, 64, "", 11.2}));

// ---- a filter that moves by itself, on any Flow ----

// A line filter whose cutoff an LFO steps or sweeps fast, with no loop or ahead of one that sings by itself, on the
// line's output (Flow 2), an input channel (Flow 3) or the dry path (Flow 5): at every host block its peak is at
// most 6 dB over the loudest of the same render with the filter standing at nine points spread evenly over its path
// (the source off, the cutoff from Cut - depth to Cut + depth, within the notes 24 to 150 the filter reaches). Noise
// through a moving resonant filter peaks a few dB over every standing point even where nothing runs away. A standing
// filter renders the same at every host block, so the nine are rendered once per rate. Where the input stops, the
// silence after it is judged the same way.
struct MovingFilterCase {
    const char* what;
    std::string knobs; // line 1's cutoff on a source (FS1), with Cut=<cutoff>
    double cutoff;
    double span; // the cutoff's reach either side: FM1 times the source's amplitude
    const char* input;
    int seconds;
    size_t silentFrom; // the first half second of silence after the input, 0: none
    std::vector<int> rates = {44100, 48000};
};

std::ostream& operator<<(std::ostream& out, const MovingFilterCase& c)
{
    return out << c.what;
}

class MovingFilter : public testing::TestWithParam<MovingFilterCase> {};

// A knob list with knob's value replaced (the knob is in the list).
std::string withKnob(const std::string& knobs, const std::string& knob, const std::string& value)
{
    const size_t at = knobs.find(knob + "=");
    const size_t end = knobs.find(',', at);
    return knobs.substr(0, at) + knob + "=" + value + (end == std::string::npos ? "" : knobs.substr(end));
}

TEST_P(MovingFilter, NoLouderThanStandingAtTheLoudestPointOfItsPath)
{
    const MovingFilterCase& c = GetParam();
    for (const int rate : c.rates) {
        const std::vector<std::string> seconds = {"--seconds", std::to_string(c.seconds), "--rate",
                                                  std::to_string(rate)};
        double standingPeak = -INFINITY;
        double standingSilence = -INFINITY;
        for (int point = 0; point < 9; ++point) {
            const double low = std::max(24.0, c.cutoff - c.span), high = std::min(150.0, c.cutoff + c.span);
            const double cutoff = low + (high - low) * point / 8.0;
            const std::string knobs =
                withKnob(withKnob(c.knobs, "DelayLine1:FS1", "0"), "DelayLine1:Cut", std::to_string(cutoff));
            const render_run::Line line = renderState(knobs, c.input, seconds);
            ASSERT_EQ(line.bad, 0) << line.text;
            standingPeak = std::max(standingPeak, line.peak);
            if (c.silentFrom)
                standingSilence = std::max(standingSilence, largest(line.halfPeak, c.silentFrom));
        }
        for (const int block : {16, 64, 512}) {
            std::vector<std::string> options = seconds;
            options.insert(options.end(), {"--block", std::to_string(block)});
            const render_run::Line line = renderState(c.knobs, c.input, options);
            EXPECT_EQ(line.bad, 0) << line.text;
            EXPECT_LE(line.peak, standingPeak + 6.0) << rate << " Hz, blocks of " << block << "; standing "
                                                     << standingPeak << ": " << line.text;
            if (c.silentFrom) {
                EXPECT_LE(largest(line.halfPeak, c.silentFrom), standingSilence + 6.0)
                    << rate << " Hz, blocks of " << block << ", after the input; standing " << standingSilence
                    << ":" << listed(line.halfPeak);
            }
        }
    }
}

// Lowpass at Resonance 100 with its cutoff on LFO 4 stepping at 68.6 Hz ("sqr lo-hi", Amp 60, depth 30), no
// feedback, drums: +88.5 dBFS on Flow 2, +101.3 on Flow 3 and +104.0 on Flow 5 at 44.1 kHz with the direct form
// alone. Lowpass at Resonance 100 on LFO 1's sine at its top rate (80 Hz, depth -88): behind a 1 ms line with no
// feedback, noise at -6 dBFS (+29.4 dBFS); after a line at Ratio 0 that sings by itself at the default master
// feedback, drums and the silence after them (+41.7, and +38.0 in the silence). A Highpass at Resonance 100 on a
// 1 Hz sine (Cut 75, depth 60: notes 24 to 135) on an input channel ahead of three lines at Ratio 0: 23.8 to 24.0
// dBFS, as loud as it always was, against 21.1 (44.1 kHz) and 21.8 (48 kHz) standing: the singing loops' own level.
const std::string kSteppedLowpass = "DelayLine1:FTyp=1,DelayLine1:Res=100,DelayLine1:Cut=49.3,DelayLine1:FS1=14,"
                                    "DelayLine1:FM1=30,Lfo4:Sync=-3,Lfo4:Rate=190,Lfo4:Wave=5,Lfo4:Amp=60,QDX2:FBM=0";
const std::string kTopRateSine = "DelayLine1:Flow=2,DelayLine1:FTyp=1,DelayLine1:Res=100,DelayLine1:Cut=69.5,"
                                 "DelayLine1:FS1=11,DelayLine1:FM1=-88,Lfo1:Sync=-3,Lfo1:Rate=200,Lfo1:Wave=0";
// A Bandreject or Allpass at Resonance 100 on the dry path (Flow 5), its cutoff stepped between notes 24 and 100 by
// LFO 4's square, bass at 0 dBFS, at 384 and 192 kHz: there the set-up takes its targets at once after each glide,
// and the moving filter stood at the end of the glide instead, a low notch or allpass turned into a resonance: 15.9
// and 15.6 dBFS at every host block, where the loudest standing point gives 6.0 and 5.2.
const std::string kSteppedLow = "DelayLine1:Res=100,DelayLine1:Cut=40,DelayLine1:FS1=14,DelayLine1:FM1=60,"
                                "Lfo4:Sync=-3,Lfo4:Rate=60,Lfo4:Wave=5,Lfo4:Amp=100,QDX2:FBM=0";
// A sub-bass resonant filter wobbled by 1.8 notes at 76 Hz (LFO 4's triangle), line 1 alone on Flow 2 behind no
// feedback: a sine tuned to the wobble (the wobble less the cutoff) and the drums. Above 48 kHz the direct form's
// coefficients there step round the design by whole float steps, which overstate so small and fast a wobble many
// times over; the moving form took over on those steps and pumped (the Lowpass on a 58 Hz sine at 384 kHz: +20.3
// dBFS, where the loudest standing point gives -4.4; the Bandpass on the drums at 192 kHz: -14.6 against -33.5).
const std::string kWobble = "DelayLine1:Flow=2,DelayLine1:FS1=14,DelayLine1:FM1=-3,Lfo4:Sync=-3,Lfo4:Rate=196.9,"
                            "Lfo4:Wave=1,Lfo4:Amp=60,QDX2:FBM=0,QDX2:Dry=0,QDX2:Wet=100,DelayLine2:Out=0,"
                            "DelayLine3:Out=0,DelayLine4:Out=0,DelayLine1:Res=100";
INSTANTIATE_TEST_SUITE_P(
    Renders, MovingFilter,
    testing::Values(
        MovingFilterCase{"stepped lowpass on Flow 2", "DelayLine1:Flow=2," + kSteppedLowpass, 49.3, 18, "drums+0", 3,
                         0},
        MovingFilterCase{"stepped lowpass on Flow 3", "DelayLine1:Flow=3," + kSteppedLowpass, 49.3, 18, "drums+0", 3,
                         0},
        MovingFilterCase{"stepped lowpass on Flow 5", "DelayLine1:Flow=5," + kSteppedLowpass, 49.3, 18, "drums+0", 3,
                         0},
        MovingFilterCase{"top-rate sine, no loop", kTopRateSine + ",DelayLine1:Tbse=2,DelayLine1:MS=1,QDX2:FBM=0", 69.5,
                         88, "noise", 2, 0},
        MovingFilterCase{"top-rate sine after a singing line", kTopRateSine + ",DelayLine1:Rto=0", 69.5, 88,
                         "drums-stop+0", 4, 6},
        MovingFilterCase{"1 Hz highpass on an input channel", "DelayLine1:Flow=3,DelayLine1:FTyp=3,DelayLine1:Res=100,"
                         "DelayLine1:Cut=75,DelayLine1:FS1=11,DelayLine1:FM1=60,Lfo1:Sync=-3,Lfo1:Rate=46.4,"
                         "DelayLine2:Rto=0,DelayLine3:Rto=0,DelayLine4:Rto=0", 75, 60, "drums+0", 4, 0},
        MovingFilterCase{"stepped notch on the dry path at 384 kHz",
                         "DelayLine1:Flow=5,DelayLine1:FTyp=4," + kSteppedLow, 40, 60, "bass+0", 2, 0, {384000}},
        MovingFilterCase{"stepped allpass on the dry path at 192 kHz",
                         "DelayLine1:Flow=5,DelayLine1:FTyp=5," + kSteppedLow, 40, 60, "bass+0", 2, 0, {192000}},
        MovingFilterCase{"sub-bass lowpass wobbled on a tuned sine above 48 kHz",
                         kWobble + ",DelayLine1:FTyp=1,DelayLine1:Cut=39.92", 39.92, 1.8, "sine@58", 2, 0,
                         {96000, 192000, 384000}},
        MovingFilterCase{"sub-bass bandpass wobbled on the drums above 48 kHz",
                         kWobble + ",DelayLine1:FTyp=2,DelayLine1:Cut=39.92", 39.92, 1.8, "drums+0", 2, 0,
                         {192000, 384000}},
        MovingFilterCase{"lowest lowpass wobbled on a tuned sine at 192 kHz",
                         kWobble + ",DelayLine1:FTyp=1,DelayLine1:Cut=27", 27, 1.8, "sine@66.58", 2, 0, {192000}}));

// ---- a slow sweep into the sub-bass at the top rates ----

// A resonant filter swept slowly down to the lowest notes, on a Flow whose line's level protection holds it (0, the
// line's input, or 1, the feedback), in a long loop at 352.8 or 384 kHz. There the filter's usual form lifts itself
// from a quiet ring to over full scale within a few hundredths of a second; the watch of a held Flow let it go on to
// about 54 dB, and the loop carried what it had lifted round again: bursts to +12 to +14 dBFS. Each bound is 1 dB
// over the same render with the moving form that stood in for the usual one at these rates before it followed the
// filter's design (host blocks of 512).
struct TopRateSweepCase {
    const char* what;
    std::string knobs;
    const char* input;
    int rate;
    int seconds;
    double boundDb;
};

std::ostream& operator<<(std::ostream& out, const TopRateSweepCase& c)
{
    return out << c.what;
}

class SlowSweepAtTheTopRates : public testing::TestWithParam<TopRateSweepCase> {};

TEST_P(SlowSweepAtTheTopRates, BurstsNoHigherThanTheMovingFormDid)
{
    const TopRateSweepCase& c = GetParam();
    const render_run::Line line = renderState(
        c.knobs, c.input, {"--rate", std::to_string(c.rate), "--seconds", std::to_string(c.seconds), "--block", "512"});
    EXPECT_EQ(line.bad, 0) << line.text;
    EXPECT_LE(line.peak, c.boundDb) << line.text;
}

// The knobs of every line.
std::string everyLine(const std::string& knobs)
{
    std::string all;
    for (int line = 1; line <= 4; ++line) {
        std::istringstream items(knobs);
        for (std::string item; std::getline(items, item, ',');)
            all += (all.empty() ? "DelayLine" : ",DelayLine") + std::to_string(line) + ":" + item;
    }
    return all;
}

// Every line's Bandpass at Resonance 30 swept at 0.05 Hz (LFO 1's sine) from note 85 down to 35 (15 Hz) and back,
// lines of 250 ms, Master Feedback 100, drums, 12 s: +12.9 (Flow 1) and +12.3 dBFS (Flow 0) at 384 kHz, against +0.08
// and +3.40 before. Every line's Bandpass at Resonance 50 swept at 0.039 Hz from note 40.8 down to 26 (9 Hz), lines of
// 304 ms, Master Feedback 91, the bass line, Flow 1: +14.0 dBFS at 352.8 kHz, against -0.60.
const std::string kDubSweep = "QDX2:FBM=100,Lfo1:Sync=-1,Lfo1:Rate=79.37," +
                              everyLine("FTyp=2,Res=30,Cut=85,FS1=11,FM1=-50,Tbse=2,MS=250");
INSTANTIATE_TEST_SUITE_P(
    Renders, SlowSweepAtTheTopRates,
    testing::Values(TopRateSweepCase{"bandpass into 15 Hz on Flow 1 at 384 kHz", kDubSweep + "," + everyLine("Flow=1"),
                                     "drums+0", 384000, 12, 1.08},
                    TopRateSweepCase{"bandpass into 15 Hz on Flow 0 at 384 kHz", kDubSweep + "," + everyLine("Flow=0"),
                                     "drums+0", 384000, 12, 4.40},
                    TopRateSweepCase{"bandpass into 9 Hz on Flow 1 at 352.8 kHz",
                                     "QDX2:FBM=90.68,Lfo1:Sync=-1,Lfo1:Rate=73.219," +
                                         everyLine("FTyp=2,Res=50,Cut=40.769,FS1=11,FM1=-14.81,Tbse=2,MS=303.7,Flow=1"),
                                     "bass+0", 352800, 2, 0.40}));

// ---- a line whose Flow is switched while it plays ----

// Loops the level protection holds, with one line's Flow switched as the render plays (noise at 0.5, 4 s): at random
// at every host block (automation from a host or a generic editor) and between 1 and 2 every 50 ms. A switch moves
// the line's filter to another place, where it starts as a filter newly placed; the ringing it held stays behind.
// Each peaks at most 6 dB over the loudest of the seven renders with that Flow fixed. They used to carry the filter's
// ringing from the engine's output into its input or into a loop at each switch: a line at Ratio 0 through a Lowpass
// at Resonance 100, at random, +20.8 dBFS against +5.4 fixed; the user matrix through a Lowpass at 192 kHz, switched
// every 50 ms, +7.0 dB over its fixed ones.
struct FlowCase {
    const char* state; // a special case of the tool
    std::string knobs; // set on it
    int line;          // whose Flow moves
    double rate;
    double roomDb; // over the loudest fixed render
};

std::ostream& operator<<(std::ostream& out, const FlowCase& c)
{
    return out << c.state << ", line " << c.line << "'s Flow, at " << c.rate << " Hz";
}

class LoopWithItsFlowSwitched : public testing::TestWithParam<FlowCase> {};

TEST_P(LoopWithItsFlowSwitched, PeaksNoHigherThanWithTheFlowFixed)
{
    const FlowCase& c = GetParam();
    const std::string flow = "DelayLine" + std::to_string(c.line) + ":Flow";
    const std::vector<std::string> options = {"--rate", std::to_string(static_cast<int>(c.rate)), "--block", "64",
                                              "--seconds", "4"};
    const auto render = [&](const std::string& knobs, const std::string& automate) {
        std::vector<std::string> args = options;
        if (!automate.empty())
            args.insert(args.end(), {"--automate", automate});
        if (c.state == std::string("defaults"))
            return renderState(knobs, "noise", args);
        args.insert(args.end(), {"--set", knobs});
        return renderSpecial(c.state, "noise", args);
    };
    double fixed = -INFINITY;
    for (int f = 0; f <= 6; ++f) {
        const render_run::Line line = render(c.knobs + "," + flow + "=" + std::to_string(f), "");
        ASSERT_EQ(line.bad, 0) << line.text;
        fixed = std::max(fixed, line.peak);
    }
    for (const std::string& automate : {flow + "=random/0/6", flow + "=switch/1/2/0.05"}) {
        const render_run::Line line = render(c.knobs + "," + flow + "=1", automate);
        EXPECT_EQ(line.bad, 0) << line.text;
        EXPECT_LE(line.peak, fixed + c.roomDb) << automate << "; fixed at most " << fixed << ": " << line.text;
    }
}

// The state of a report (Quad Permute at Master Feedback 100; line 4 a Lowpass at Resonance 100 swept over the whole
// range by LFO 1 and key follow; Highpass and Lowpass at Resonance 100 on the dry path, both near 11.8 kHz, where
// line 4's filter passes too) ran away with its Flow at random at every block: +119.2 dBFS at 44.1 kHz and +136.3 at
// 192 kHz, where the loudest fixed Flow gives +38.9 and +34.4. It no longer grows: what is left is each switch's
// own, the echoes already in the line passing the resonance of the filter in its new place (up to its peak gain of
// 34 dB), which is what the room here allows. A single switch from Flow 1 to 2 still peaks at +58.6 dBFS, as before.
const std::string kReportedState =
    "QDX2:FBM=100,QDX2:Mtrx=3,DelayLine4:FTyp=1,DelayLine4:Res=100,DelayLine4:Cut=31.93,DelayLine4:FS1=11,"
    "DelayLine4:FM1=75.5,DelayLine4:KeyFol=85.4,DelayLine4:FB1=66,DelayLine4:FB3=37.5,DelayLine1:Flow=6,"
    "DelayLine1:FTyp=3,DelayLine1:Res=100,DelayLine3:Flow=5,DelayLine3:FTyp=1,DelayLine3:Res=100";
INSTANTIATE_TEST_SUITE_P(
    Renders, LoopWithItsFlowSwitched,
    testing::Values(FlowCase{"line1-ratio0-res100", "DelayLine1:Cut=60", 1, 44100, 6.0},
                    FlowCase{"line1-ratio0-res100", "DelayLine1:Cut=60", 1, 192000, 6.0},
                    FlowCase{"permute-ratio0",
                             "DelayLine2:FTyp=2,DelayLine2:Res=90,DelayLine2:Cut=70,DelayLine2:FS1=11,DelayLine2:FM1=20",
                             2, 44100, 6.0},
                    FlowCase{"user+100-ratio0-fbm10", "DelayLine3:FTyp=1,DelayLine3:Res=100,DelayLine3:Cut=50", 3,
                             192000, 6.0},
                    FlowCase{"defaults", kReportedState, 4, 44100, 34.0},
                    FlowCase{"defaults", kReportedState, 4, 192000, 34.0}));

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
