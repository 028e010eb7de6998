// qdx2-render: renders a fixed input through the product engine for a list of cases and prints one line per case
// (a hash of the output and its levels), so the sound of two builds can be compared line by line (tools/ab.sh).
//
// The engine runs as the VST 2.4 adapter runs it: built on a scratch data folder, rate set (and reset), a state
// loaded or parameters set, resumed (reset), then the input processed in host blocks with flush-to-zero set around
// each block and a transport playing at 120 bpm in 4/4 from 0. Published parameters are set as a host's automation
// sets them (a normalised value mapped onto the range); the unpublished ones that shape the sound (modes, menus,
// modulation sources, LFO and envelope settings) as the editor sets them. Each case gets a fresh engine, so a case
// renders the same alone (--only) as in the whole list.
//
// Cases, in order (the knobs: the published parameters in the host's order, then the unpublished ones; --list):
//   preset:<file>          each shipped preset (*.tvq), loaded as the editor loads a preset file
//   defaults, dyn-defaults the delay engine and the dynamics variant as set up
//   min:<knob>, max:<knob> one knob at its minimum or maximum, the rest at their defaults (every knob)
//   random:<n>[+note<k>][+bend]  n = 0 .. --cases - 1: every knob random, about one in ten at an end of its range
//                          (a knob's value comes from n and its name); a third hold note 60 from the start, a third
//                          a note from 100 to 127 (for the envelopes, key follow and the note time bases), and one
//                          in six has the pitch bent fully up as well
//   special:<what>         every line's Ratio at 0; every line's Resonance at 100; the master feedback at 100;
//                          the user feedback matrix with every entry at +100 or -100; every line's milliseconds at
//                          the minimum and the maximum, in both millisecond time bases; both note time bases with
//                          Tune +48 at notes 108 and 127; every filter type at Resonance 100; line 1 in Note Coarse
//                          at note 106 behind the effect slot and both dynamics units; then loops that sing by
//                          themselves: one line at Ratio 0 with a resonant filter (line1-ratio0-res30/70/100,
//                          line2-ratio0-res100, line3-ratio0-res50/100) and every line so (ratio0-res100); "Quad
//                          Permute" with every line at Ratio 0 or at 1, 5 or 20 ms (permute-ratio0, permute-ms1 ...);
//                          the user matrix at +100 with every line at Ratio 0 and the master feedback at 10
//                          (user+100-ratio0-fbm10); a user matrix through a modulated 6.75 ms line and the Phaser
//                          at full feedback, transposed up an octave, note 60 held (user-phaser-note60);
//                          stages whose gain moves: both SideBand slots at FreqShift -1 through "Quad Network"
//                          with every line at Ratio 0, 2 or 5 ms (sideband-network-ratio0, -ms2, -ms5), slot 12's
//                          SideBand at +-1 with lines 1 and 2 at Ratio 0 and the master feedback at 100
//                          (sideband12-ratio0-fbm100-shift-1, +1), LFO 1 at its top rate on line 1's Allpass or
//                          Lowpass at Ratio 0 or 20 ms (allpass-lfo-top, allpass-res0-ms20-lfo-top,
//                          lowpass-res0-lfo-top) or on the Phaser's centre (phaser-lfo-top-fbm100)
//   random-loop:<n>[+note<k>][+bend]  n = 0 .. --loop-cases - 1: as random:, other values, with the matrix "Quad
//                          Permute" (odd n) or the user matrix (even n) and every line short: half of them (a line's
//                          own draw) at Ratio 0 to 0.5 in a sync time base, the others at 1 to 20 ms
//   dyn-min:, dyn-max:, dyn-random:  the same states of the dynamics variant (--dyn-cases random ones)
//   search:<n>@<rate>/<block>  only with --search: n = 0 .. N - 1, a loop whose stages move (SideBand, Phaser,
//                          filters on LFOs at their top rates, envelopes, key follow, notes played inside blocks,
//                          automation every host block) at its own rate (44.1 to 384 kHz) and host block (16 to 512)
//   grid:<...>             only with --grid: one line at Ratio 0 to 5 (steps of 0.5), Resonance 0 to 100 (steps of
//                          10, and 95), every filter type, Cutoff 150, 100 and 60, the rest at the defaults
//
// Inputs (--input, a comma-separated list; each case is rendered with each; default: music):
//   drums[+DB]   a 120 bpm kick, snare and hat pattern, each half of the render starting with 0.5 s of silence
//   sweep[+DB]   an exponential sine sweep from 20 Hz to 20 kHz over the render
//   chord[+DB]   a 110 Hz square wave, then a plucked four-string chord driven 18 dB and clipped at +-1
//                (each of these peaks at 0 dBFS, or DB dB over it: 6 and 12 are what hot mixes reach)
//   noise        noise at 0.5;  hot: noise at 100 after 0.5 s of silence;  tone: 440 Hz at 0.25;
//   impulse      1.0 at the first frame;  music: drums, sweep and chord at +0, +6 and +12 dB, and noise
//   drums-stop[+DB]  the drum pattern from 0.5 to 2.5 s (peaking at 0 dBFS, or DB over it), then silence
//   noise-stop   noise at 0.5 for the first 2 s, then silence (render 12 or 20 s to hear what a loop does alone)
//   silence-noise[@S], drums-noise[@S]  S seconds (default 1) of silence or of the drum pattern (its first S
//                seconds, at 0 dBFS), then noise at 0.5: from S on the same samples as noise from the start
//                (with --reset-at S or --panic-at S: what a loop does after a reset against a fresh engine)
//   bass[+DB]    a bass line of eighth notes (36.7 to 65.4 Hz) from 0.5 s on;  vocal[+DB]: a voice-like line of
//                sung syllables (vowels, vibrato) around 140 Hz from 0.5 s on (both peaking at 0 dBFS, or DB over)
//   burst        noise at 1.0 from 0.5 s for 50 ms, then silence
//   sine@HZ      a sine of HZ Hz at 0 dBFS from the start
//
// Usage: qdx2-render [--rate R] [--block B] [--seconds S] [--cases N] [--loop-cases N] [--dyn-cases N]
//                    [--only TEXT] [--input LIST] [--reset-at S] [--panic-at S] [--set LIST] [--note N]
//                    [--presets FOLDER] [--grid] [--list] [--exact LIST] [--search N [--part K/J]]
//                    [--windows S] [--automate LIST]
// --reset-at S  the engine is reset at S seconds (a block ends there), as a host's stop and start or suspend and
//               resume resets it (the VST 2.4 adapter's resume)
// --panic-at S  Panic is pressed at S seconds and let go 0.1 s later (blocks end at both), as a user clicks it
// --set LIST    knobs set (plain values, Module:Knob=value as --list names them) after each delay case's own, and
// --note N      a note held from the start: a state of one's own, e.g. --only defaults --set QDX2:Mtrx=3
//               A knob --set names stays where it is set: a search state's automation and edits leave it there.
// --exact LIST  only the cases of these whole names (comma-separated), e.g. one search state
// --search N    only the N search states; --part K/J only those whose n % J is K (parallel runs)
// --automate LIST  knobs moved before every host block of each delay case, as a host's automation or a user's
//               click moves them (Module:Knob=pattern, comma-separated; plain values; integer knobs take whole
//               values): ramp/A/B/S (from A to B and back to A every S seconds), random/A/B (a new value from A to
//               B at every block), switch/A/B/S (A, then B, each for S seconds, in turn), at/S/V (V from the first
//               block that starts at S seconds or later). The knob holds its case's value until the pattern first
//               sets it.
// --settings    instead of rendering, one line per case: its knobs (plain values), rate, block, notes, automation
//               (held=: automated or edited knobs --set holds)
// --windows S   the line ends with win=<RMS dBFS of every S seconds, comma separated>
// A line: <case>|<input> hash=<FNV-1a 64 of the output floats, left then right> peak=<dBFS> rms=<dBFS>
//         half=<RMS dBFS of each half second, comma separated> bad=<NaN or infinite samples>
//         in=<the input's peak, dBFS> lines=<the highest RMS any delay line wrote in a call, dBFS, from the lines'
//         meters; 100 or more: a line ran away and was cleared> hpeak=<the peak of each half second, dBFS>
// Levels leave NaN and infinite samples out; "-inf" is silence. The same build and options print the same bytes.
//
// Exit codes: 0 done (whatever the engine produced); 1 the run failed; 2 bad command line.

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <xmmintrin.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifndef QDX2_PRESET_DIR
#define QDX2_PRESET_DIR ""
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTempo = 120.0;
constexpr double kBeatsPerBar = 4.0;
constexpr unsigned kFlushDenormalBits = 0x8040; // MXCSR flush-to-zero | denormals-are-zero
constexpr int kMaxBlock = 8192;

enum class Input {
    Noise,
    Tone,
    Hot,
    Impulse,
    Drums,
    Sweep,
    Chord,
    DrumsStop,
    NoiseStop,
    SilenceNoise,
    DrumsNoise,
    Bass,
    Vocal,
    Burst,
    Sine
};

// One input the cases are rendered with: its kind, the dB its musical forms are raised by, its name in the lines.
struct Signal {
    Input kind;
    double gainDb;
    std::string name;
    double switchAt = 1.0; // silence-noise, drums-noise: when the noise starts, seconds
};

struct Options {
    double rate = 44100.0;
    int block = 512;
    double seconds = 4.0;
    int cases = 240;
    int loopCases = 120;
    int dynCases = 40;
    double resetAt = -1.0; // seconds; negative: none
    double panicAt = -1.0;
    std::vector<std::pair<std::string, float>> extra; // --set: knob name, plain value
    struct Automation {
        enum Kind { Ramp, Random, Switch, At } kind;
        std::string knob;
        double a = 0.0, b = 0.0, seconds = 0.0; // at: seconds, then the value in a
    };
    std::vector<Automation> automate; // --automate
    int note = -1;                                    // --note
    std::string only;
    std::vector<std::string> exact; // --exact: whole case names
    int search = 0;                 // --search: that many states of the moving-loop family, nothing else
    int part = 0, parts = 1;        // --part K/J: only the search states n with n % J == K
    double windows = 0.0;           // --windows S: the RMS of every S seconds too (win=)
    std::vector<Signal> inputs;
    std::string presets = QDX2_PRESET_DIR;
    bool grid = false;
    bool list = false;
    bool settings = false; // --settings
};

// Whether --set names this knob: a knob the command line sets stays where it is set, in every case of the delay
// engine, whatever a search state's automation or edits would do to it.
bool heldBySet(const Options& o, const std::string& name)
{
    return std::any_of(o.extra.begin(), o.extra.end(), [&](const auto& setting) { return setting.first == name; });
}

int usage()
{
    std::fprintf(stderr,
                 "usage: qdx2-render [options]\n"
                 "  --rate R          sample rate (default 44100)\n"
                 "  --block B         host block, 1 to %d frames (default 512)\n"
                 "  --seconds S       length of each render (default 4)\n"
                 "  --cases N         random states of the delay engine (default 240)\n"
                 "  --loop-cases N    random states with short lines through Quad Permute or the user matrix\n"
                 "                    (default 120)\n"
                 "  --dyn-cases N     random states of the dynamics variant (default 40)\n"
                 "  --only TEXT       only the cases whose name holds TEXT\n"
                 "  --exact LIST      only the cases of these names (comma-separated, whole names)\n"
                 "  --search N        only N random states of moving loops (SideBand, moving filters, Phaser,\n"
                 "                    top-rate modulation, automation every block), each at its own rate and host\n"
                 "                    block (named search:<n>@<rate>/<block>)\n"
                 "  --part K/J        with --search: only the states n with n %% J == K\n"
                 "  --windows S       also the RMS of every S seconds (win=, after hpeak=)\n"
                 "  --input LIST      comma-separated: drums, sweep, chord (each at 0 dBFS, or +6, +12 ... as\n"
                 "                    drums+6), noise (0.5), hot (noise at 100 after 0.5 s of silence), tone\n"
                 "                    (440 Hz at 0.25), impulse (1.0 at the first frame); music (default): drums,\n"
                 "                    sweep and chord at +0, +6 and +12, and noise; drums-stop[+DB] (drums from 0.5\n"
                 "                    to 2.5 s, then silence), noise-stop (noise 0.5 for 2 s, then silence);\n"
                 "                    silence-noise[@S], drums-noise[@S] (S seconds, default 1, of silence or\n"
                 "                    drums, then noise 0.5); bass[+DB], vocal[+DB] (a bass line, a voice-like\n"
                 "                    line, from 0.5 s on); burst (noise at 1.0 from 0.5 s for 50 ms, then silence);\n"
                 "                    sine@HZ (a sine of HZ Hz at 0 dBFS)\n"
                 "  --reset-at S      reset the engine at S seconds (a host's stop/start, suspend/resume)\n"
                 "  --panic-at S      press Panic at S seconds, let it go 0.1 s later\n"
                 "  --set LIST        also set knobs (Module:Knob=value as --list names them, comma-separated) in\n"
                 "                    every case of the delay engine, after the case's own; a search state's\n"
                 "                    automation and edits leave them there (held= in --settings)\n"
                 "  --note N          also hold note N from the start in every case of the delay engine\n"
                 "  --presets FOLDER  the shipped presets (default: the source tree's)\n"
                 "  --grid            only the short-loop grid (one line: Ratio, Resonance, filter, Cutoff)\n"
                 "  --list            print the knobs the cases set (host: published, editor: not) and stop\n"
                 "  --automate LIST   move knobs before every host block of each delay case (Module:Knob=\n"
                 "                    ramp/A/B/S, random/A/B, switch/A/B/S or at/S/V, plain values, comma-\n"
                 "                    separated)\n"
                 "  --settings        print what each case sets (knobs at plain values, notes, automation), render\n"
                 "                    nothing\n",
                 kMaxBlock);
    return 2;
}

template <typename T>
bool parseNumber(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

// The next item of a comma-separated list, taken off its front.
std::string_view nextItem(std::string_view& list)
{
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    return item;
}

// Adds the inputs a --input list names; false for a name it does not know.
bool parseInputs(std::string_view list, std::vector<Signal>& inputs)
{
    while (!list.empty()) {
        const std::string_view item = nextItem(list);
        if (item == "music") {
            for (const Input kind : {Input::Drums, Input::Sweep, Input::Chord})
                for (const int db : {0, 6, 12})
                    inputs.push_back(Signal{kind, static_cast<double>(db),
                                            std::string(kind == Input::Drums   ? "drums"
                                                        : kind == Input::Sweep ? "sweep"
                                                                               : "chord") +
                                                "+" + std::to_string(db)});
            inputs.push_back(Signal{Input::Noise, 0.0, "noise"});
            continue;
        }
        // name[+DB] for the musical ones, name[@S] for the ones that switch to noise.
        const size_t mark = item.find_first_of("+@");
        const std::string_view kindName = item.substr(0, mark);
        const char markChar = mark == std::string_view::npos ? '\0' : item[mark];
        double number = 0.0;
        if (mark != std::string_view::npos) {
            const std::string_view digits = item.substr(mark + 1);
            auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            const double most = markChar == '+' ? 40.0 : kindName == "sine" ? 20000.0 : 600.0;
            if (error != std::errc() || stop != digits.data() + digits.size() ||
                !(markChar == '+' ? number >= 0.0 && number <= most : number > 0.0 && number <= most))
                return false;
        }
        static constexpr std::pair<std::string_view, Input> kKinds[] = {
            {"drums", Input::Drums},         {"sweep", Input::Sweep},
            {"chord", Input::Chord},         {"noise", Input::Noise},
            {"hot", Input::Hot},             {"tone", Input::Tone},
            {"impulse", Input::Impulse},     {"drums-stop", Input::DrumsStop},
            {"noise-stop", Input::NoiseStop}, {"silence-noise", Input::SilenceNoise},
            {"drums-noise", Input::DrumsNoise}, {"bass", Input::Bass},
            {"vocal", Input::Vocal},         {"burst", Input::Burst},
            {"sine", Input::Sine}};
        const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [&](const auto& k) { return k.first == kindName; });
        if (kind == std::end(kKinds))
            return false;
        const Input k = kind->second;
        const bool musical = k == Input::Drums || k == Input::Sweep || k == Input::Chord || k == Input::DrumsStop ||
                             k == Input::Bass || k == Input::Vocal;
        const bool switching = k == Input::SilenceNoise || k == Input::DrumsNoise;
        if ((markChar == '+' && !musical) || (markChar == '@' && !switching && k != Input::Sine) ||
            (k == Input::Sine && markChar != '@'))
            return false;
        Signal signal{k, markChar == '+' ? number : 0.0, std::string(item)};
        if (musical)
            signal.name = std::string(kindName) + "+" + std::to_string(std::lround(number));
        if (markChar == '@')
            signal.switchAt = number;
        inputs.push_back(std::move(signal));
    }
    return true;
}

// Adds the settings of a --set list (Module:Knob=value, comma-separated); false when one has no value.
bool parseSettings(std::string_view list, std::vector<std::pair<std::string, float>>& settings)
{
    while (!list.empty()) {
        const std::string_view item = nextItem(list);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return false;
        const std::string number(item.substr(equals + 1));
        float value = 0.0f;
        if (!parseNumber(number.c_str(), value))
            return false;
        settings.emplace_back(std::string(item.substr(0, equals)), value);
    }
    return true;
}

// Adds the patterns of an --automate list (Module:Knob=kind/numbers..., comma-separated); false for one it cannot
// read.
bool parseAutomation(std::string_view list, std::vector<Options::Automation>& automate)
{
    while (!list.empty()) {
        const std::string_view item = nextItem(list);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return false;
        Options::Automation a{Options::Automation::Ramp, std::string(item.substr(0, equals))};
        std::string_view pattern = item.substr(equals + 1);
        std::vector<double> numbers;
        const size_t slash = pattern.find('/');
        const std::string_view kind = pattern.substr(0, slash);
        pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
        while (!pattern.empty()) {
            const size_t next = pattern.find('/');
            const std::string number(pattern.substr(0, next));
            double value = 0.0;
            if (!parseNumber(number.c_str(), value) || !std::isfinite(value))
                return false;
            numbers.push_back(value);
            pattern = next == std::string_view::npos ? std::string_view() : pattern.substr(next + 1);
        }
        if (kind == "ramp" && numbers.size() == 3 && numbers[2] > 0.0)
            a = {Options::Automation::Ramp, a.knob, numbers[0], numbers[1], numbers[2]};
        else if (kind == "random" && numbers.size() == 2)
            a = {Options::Automation::Random, a.knob, numbers[0], numbers[1]};
        else if (kind == "switch" && numbers.size() == 3 && numbers[2] > 0.0)
            a = {Options::Automation::Switch, a.knob, numbers[0], numbers[1], numbers[2]};
        else if (kind == "at" && numbers.size() == 2 && numbers[0] >= 0.0)
            a = {Options::Automation::At, a.knob, numbers[1], 0.0, numbers[0]};
        else
            return false;
        automate.push_back(a);
    }
    return true;
}

// Adds the items of a comma-separated list; false when one is empty.
bool parseList(std::string_view list, std::vector<std::string>& items)
{
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        if (item.empty())
            return false;
        items.emplace_back(item);
        if (comma == std::string_view::npos)
            return true;
        list = list.substr(comma + 1);
    }
}

// K/J with 0 <= K < J.
bool parsePart(const char* text, int& part, int& parts)
{
    const char* slash = std::strchr(text, '/');
    if (!slash)
        return false;
    auto [stop, error] = std::from_chars(text, slash, part);
    if (error != std::errc() || stop != slash || !parseNumber(slash + 1, parts))
        return false;
    return parts >= 1 && part >= 0 && part < parts;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list" || arg == "--grid" || arg == "--settings") {
            (arg == "--list" ? o.list : arg == "--grid" ? o.grid : o.settings) = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--rate")
            ok = parseNumber(value, o.rate) && o.rate >= 1000.0 && o.rate <= 1e7;
        else if (arg == "--block")
            ok = parseNumber(value, o.block) && o.block >= 1 && o.block <= kMaxBlock;
        else if (arg == "--seconds")
            ok = parseNumber(value, o.seconds) && o.seconds > 0.0 && o.seconds <= 600.0;
        else if (arg == "--cases")
            ok = parseNumber(value, o.cases) && o.cases >= 0;
        else if (arg == "--loop-cases")
            ok = parseNumber(value, o.loopCases) && o.loopCases >= 0;
        else if (arg == "--reset-at")
            ok = parseNumber(value, o.resetAt) && o.resetAt >= 0.0;
        else if (arg == "--panic-at")
            ok = parseNumber(value, o.panicAt) && o.panicAt >= 0.0;
        else if (arg == "--set")
            ok = parseSettings(value, o.extra);
        else if (arg == "--automate")
            ok = parseAutomation(value, o.automate);
        else if (arg == "--note")
            ok = parseNumber(value, o.note) && o.note >= 0 && o.note <= 127;
        else if (arg == "--dyn-cases")
            ok = parseNumber(value, o.dynCases) && o.dynCases >= 0;
        else if (arg == "--only")
            o.only = value;
        else if (arg == "--exact")
            ok = parseList(value, o.exact);
        else if (arg == "--search")
            ok = parseNumber(value, o.search) && o.search > 0;
        else if (arg == "--part")
            ok = parsePart(value, o.part, o.parts);
        else if (arg == "--windows")
            ok = parseNumber(value, o.windows) && o.windows > 0.0 && o.windows <= 600.0;
        else if (arg == "--presets")
            o.presets = value;
        else if (arg == "--input")
            ok = parseInputs(value, o.inputs);
        else
            ok = false;
        if (!ok)
            return false;
    }
    if (o.inputs.empty())
        parseInputs("music", o.inputs);
    return true;
}

// ---- deterministic numbers ----

// splitmix64: the same sequence on every build and library (std's distributions are not).
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 24 bits.
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

private:
    uint64_t state;
};

constexpr uint64_t kFnvOffset = 14695981039346656037ull;

// FNV-1a, 64 bits, continued from hash.
uint64_t fnv1a(const void* data, size_t bytes, uint64_t hash)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<float> makeNoise(size_t frames, float amplitude, uint64_t seed)
{
    Random random(seed);
    std::vector<float> v(frames);
    for (float& x : v)
        x = amplitude * (2.0f * random.unit() - 1.0f);
    return v;
}

// ---- what musicians play ----

// A 120 bpm kick, snare and hat pattern: each half of the render starts with 0.5 s of silence, then a kick on the
// first and third beat, a snare on the second and fourth, a hat on every eighth; hats a little to the left.
void makeDrums(double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    std::vector<double> l(frames, 0.0), r(frames, 0.0);
    const double beat = 60.0 / kTempo;
    const size_t half = std::max<size_t>(1, frames / 2);
    Random random(3);
    // Adds one hit starting at `at`; voice(t, noise) gives its sample t seconds after the hit.
    const auto hit = [&](size_t at, double seconds, double toLeft, double toRight, auto voice) {
        const size_t end = std::min(frames, at + static_cast<size_t>(seconds * rate));
        double phase = 0.0;
        for (size_t i = at; i < end; ++i) {
            const double t = static_cast<double>(i - at) / rate;
            const double x = voice(t, 2.0 * random.unit() - 1.0, phase);
            l[i] += toLeft * x;
            r[i] += toRight * x;
        }
    };
    for (size_t start = 0; start < frames; start += half) {
        for (int eighth = 0;; ++eighth) {
            const double offset = 0.5 + eighth * beat / 2.0;
            const size_t at = start + static_cast<size_t>(offset * rate);
            if (offset * rate >= static_cast<double>(half) || at >= frames)
                break;
            if (eighth % 4 == 0) // the kick: a sine falling from 150 to 50 Hz
                hit(at, 0.6, 1.0, 1.0, [&](double t, double, double& phase) {
                    phase += 2.0 * kPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
                    return (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.25) * std::sin(phase);
                });
            if (eighth % 4 == 2) // the snare: noise over a 190 Hz tone
                hit(at, 0.4, 1.0, 1.0, [&](double t, double noise, double&) {
                    return (1.0 - std::exp(-t / 0.0005)) *
                           (0.6 * noise * std::exp(-t / 0.08) + 0.4 * std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.1));
                });
            double previous = 0.0; // the hat: differenced noise
            hit(at, 0.15, 0.7, 0.4, [&](double t, double noise, double&) {
                const double x = 0.5 * (noise - previous) * std::exp(-t / 0.02);
                previous = noise;
                return x;
            });
        }
    }
    left.assign(l.begin(), l.end());
    right.assign(r.begin(), r.end());
}

// An exponential sine sweep from 20 Hz to 20 kHz (or 0.45 of the rate, where that is lower) over the render.
void makeSweep(double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    const double seconds = static_cast<double>(frames) / rate;
    const double ratio = std::min(20000.0, 0.45 * rate) / 20.0;
    left.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        left[i] = static_cast<float>(
            std::sin(2.0 * kPi * 20.0 * seconds / std::log(ratio) * (std::exp(t / seconds * std::log(ratio)) - 1.0)));
    }
    right = left;
}

// The first half a 110 Hz square wave; the second a four-string chord (A2 E3 A3 C4) strummed 20 ms apart, each
// string a plucked tone of ten decaying partials, driven 18 dB and clipped at +-1.
void makeChord(double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    left.resize(frames);
    const size_t half = frames / 2;
    for (size_t i = 0; i < half; ++i)
        left[i] = std::fmod(static_cast<double>(i) * 110.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
    const double strings[] = {110.0, 164.81, 220.0, 261.63};
    const double drive = std::pow(10.0, 18.0 / 20.0);
    for (size_t i = half; i < frames; ++i) {
        double x = 0.0;
        for (int s = 0; s < 4; ++s) {
            const double t = static_cast<double>(i - half) / rate - 0.02 * s;
            if (t < 0.0)
                continue;
            for (int k = 1; k <= 10; ++k)
                x += (1.0 - std::exp(-t / 0.001)) * std::sin(2.0 * kPi * k * strings[s] * t) *
                     std::exp(-t * (1.5 + 0.8 * k)) / k;
        }
        left[i] = static_cast<float>(std::clamp(drive * 0.25 * x, -1.0, 1.0));
    }
    right = left;
}

// A bass line at 120 bpm: eighth notes of A1, E1, G1, D1 and C2 (36.7 to 65.4 Hz), each a plucked tone of eight
// harmonics (a soft saw) falling over 0.3 s, from 0.5 s on.
void makeBass(double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    const double notes[] = {55.0, 55.0, 41.2, 49.0, 55.0, 65.41, 36.71, 41.2};
    const double eighth = 60.0 / kTempo / 2.0;
    left.assign(frames, 0.0f);
    for (size_t i = static_cast<size_t>(0.5 * rate); i < frames; ++i) {
        const double t = static_cast<double>(i) / rate - 0.5;
        const auto step = static_cast<size_t>(t / eighth);
        const double since = t - static_cast<double>(step) * eighth;
        const double f = notes[step % std::size(notes)];
        double x = 0.0;
        for (int k = 1; k <= 8; ++k)
            x += std::sin(2.0 * kPi * k * f * since) / k;
        left[i] = static_cast<float>((1.0 - std::exp(-since / 0.004)) * std::exp(-since / 0.3) * x);
    }
    right = left;
}

// A voice-like line: phrases of syllables (0.35 s sung, 0.1 s apart) on a five-note melody around 140 Hz with a
// 5.5 Hz vibrato; each syllable a vowel (a, e, i, o) shaped by three formants over the harmonics up to 5 kHz, with a
// little breath noise; from 0.5 s on.
void makeVocal(double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    const double melody[] = {0.0, 2.0, 4.0, 7.0, 4.0, 2.0, -3.0, 0.0};
    const double formants[4][3] = {{800, 1150, 2900}, {400, 1600, 2700}, {300, 2300, 3000}, {450, 800, 2830}};
    const double widths[3] = {80.0, 90.0, 120.0};
    const double syllable = 0.35, gap = 0.1;
    left.assign(frames, 0.0f);
    Random random(5);
    double phase = 0.0;
    for (size_t i = static_cast<size_t>(0.5 * rate); i < frames; ++i) {
        const double t = static_cast<double>(i) / rate - 0.5;
        const auto step = static_cast<size_t>(t / (syllable + gap));
        const double since = t - static_cast<double>(step) * (syllable + gap);
        const double breath = 2.0 * random.unit() - 1.0;
        if (since >= syllable)
            continue;
        const double f0 = 140.0 * std::pow(2.0, (melody[step % std::size(melody)] +
                                                 0.3 * std::sin(2.0 * kPi * 5.5 * t)) / 12.0);
        phase = std::fmod(phase + f0 / rate, 1.0);
        const double* vowel = formants[step % 4];
        double x = 0.0;
        for (int k = 1; k * f0 < std::min(5000.0, 0.45 * rate); ++k) {
            double weight = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double d = (k * f0 - vowel[j]) / widths[j];
                weight += (j == 0 ? 1.0 : 0.5) / (1.0 + d * d);
            }
            x += weight * std::sin(2.0 * kPi * k * phase) / std::sqrt(static_cast<double>(k));
        }
        const double envelope = std::min(1.0, since / 0.03) * std::min(1.0, (syllable - since) / 0.05);
        left[i] = static_cast<float>(envelope * (x + 0.05 * breath));
    }
    right = left;
}

void makeInput(const Signal& signal, double rate, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    switch (signal.kind) {
    case Input::Noise:
        left = makeNoise(frames, 0.5f, 1);
        right = makeNoise(frames, 0.5f, 2);
        break;
    case Input::Hot: {
        left = makeNoise(frames, 100.0f, 1);
        right = makeNoise(frames, 100.0f, 2);
        const size_t silence = std::min(frames, static_cast<size_t>(0.5 * rate));
        std::fill_n(left.begin(), silence, 0.0f);
        std::fill_n(right.begin(), silence, 0.0f);
        break;
    }
    case Input::Tone:
        left.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = 0.25f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * static_cast<double>(i) / rate));
        right = left;
        break;
    case Input::Sine:
        left.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = static_cast<float>(std::sin(2.0 * kPi * signal.switchAt * static_cast<double>(i) / rate));
        right = left;
        break;
    case Input::Impulse:
        left.assign(frames, 0.0f);
        if (frames > 0)
            left[0] = 1.0f;
        right = left;
        break;
    case Input::NoiseStop: {
        left = makeNoise(frames, 0.5f, 1);
        right = makeNoise(frames, 0.5f, 2);
        const size_t stop = std::min(frames, static_cast<size_t>(std::llround(2.0 * rate)));
        std::fill(left.begin() + static_cast<long>(stop), left.end(), 0.0f);
        std::fill(right.begin() + static_cast<long>(stop), right.end(), 0.0f);
        break;
    }
    case Input::SilenceNoise:
    case Input::DrumsNoise: {
        // The noise from the switch on is the noise input's own first samples.
        const size_t at = std::min(frames, static_cast<size_t>(std::llround(signal.switchAt * rate)));
        if (signal.kind == Input::DrumsNoise) {
            makeInput(Signal{Input::Drums, 0.0, "drums"}, rate, std::max(frames, 2 * at), left, right);
            left.resize(at);
            right.resize(at);
        } else {
            left.assign(at, 0.0f);
            right.assign(at, 0.0f);
        }
        const std::vector<float> noiseL = makeNoise(frames - at, 0.5f, 1);
        const std::vector<float> noiseR = makeNoise(frames - at, 0.5f, 2);
        left.insert(left.end(), noiseL.begin(), noiseL.end());
        right.insert(right.end(), noiseR.begin(), noiseR.end());
        break;
    }
    case Input::Burst: {
        // Noise at full scale (peak 0 dBFS) from 0.5 s for 50 ms, silence before and after.
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        const size_t from = std::min(frames, static_cast<size_t>(std::llround(0.5 * rate)));
        const size_t to = std::min(frames, from + static_cast<size_t>(std::llround(0.05 * rate)));
        const std::vector<float> noiseL = makeNoise(to - from, 1.0f, 1);
        const std::vector<float> noiseR = makeNoise(to - from, 1.0f, 2);
        std::copy(noiseL.begin(), noiseL.end(), left.begin() + static_cast<long>(from));
        std::copy(noiseR.begin(), noiseR.end(), right.begin() + static_cast<long>(from));
        break;
    }
    case Input::Drums:
    case Input::DrumsStop:
    case Input::Sweep:
    case Input::Chord:
    case Input::Bass:
    case Input::Vocal: {
        if (signal.kind == Input::DrumsStop) {
            // The first half of a 5 s pattern (0.5 s of silence, 2 s of hits, whose tails end by 2.5 s), then
            // silence.
            const size_t stop = static_cast<size_t>(std::llround(2.5 * rate));
            makeDrums(rate, 2 * stop, left, right);
            left.resize(frames, 0.0f);
            right.resize(frames, 0.0f);
            std::fill(left.begin() + static_cast<long>(std::min(stop, frames)), left.end(), 0.0f);
            std::fill(right.begin() + static_cast<long>(std::min(stop, frames)), right.end(), 0.0f);
        } else if (signal.kind == Input::Drums) {
            makeDrums(rate, frames, left, right);
        } else if (signal.kind == Input::Sweep) {
            makeSweep(rate, frames, left, right);
        } else if (signal.kind == Input::Bass) {
            makeBass(rate, frames, left, right);
        } else if (signal.kind == Input::Vocal) {
            makeVocal(rate, frames, left, right);
        } else {
            makeChord(rate, frames, left, right);
        }
        // Peaking at 0 dBFS, then raised by the signal's dB.
        float peak = 0.0f;
        for (size_t i = 0; i < frames; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        const float gain = peak > 0.0f ? static_cast<float>(std::pow(10.0, signal.gainDb / 20.0)) / peak : 0.0f;
        for (size_t i = 0; i < frames; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
        break;
    }
    }
}

// ---- the scratch folder the engines live in ----

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// A scratch data folder beside a pretend library, and the home folders pointed into it, so no installed data
// folder or user file is read or changed; removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/qdx2_render_XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            root = made;
        if (root.empty())
            return;
        if (::mkdir((root + "/QDX2.data").c_str(), 0700) != 0 || ::mkdir((root + "/home").c_str(), 0700) != 0) {
            ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
            root.clear();
            return;
        }
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/home/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/home/cache").c_str(), 1);
        platform::setModulePathOverride(root + "/QDX2.so");
        resetFolderDiscoveryForTesting();
    }
    ~ScratchFolder()
    {
        platform::setModulePathOverride(std::nullopt);
        if (!root.empty())
            ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    bool ok() const { return !root.empty(); }

private:
    std::string root;
};

// ---- one engine, driven as the VST 2.4 adapter drives it ----

// A parameter the cases set: a copy of its record (the same in every engine of the variant) and its name.
struct Knob {
    AM_ParameterInfo record;
    std::string name; // Module:Param
    bool published;
};

// The unpublished parameters the editor sets that shape the sound (modes, menus, modulation sources, LFO and
// envelope settings): values, not meters, data blocks or references; not the ones a state leaves out or only a
// project or a module preset carries (randomising, panic, pages, MIDI learn, patch and GUI settings).
bool isInternalKnob(const AM_ParameterInfo& p)
{
    const AM_ParameterType type = p.baseType();
    return p.publishedIndex < 0 && (type == k_integer || type == k_continuous || type == k_xyCoordinate) &&
           p.maxValue > p.minValue &&
           !p.hasFlags(AM_ParamFlag_NoState | AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_SongOnly);
}

class HostedEngine {
public:
    HostedEngine(AM_ProductCode product, double rate) : engine(std::make_unique<QDX2_AudioMan>(product))
    {
        engine->setup();
        engine->setRenderMode(0); // a host processing in real time
        setRate(*engine, rate);
    }

    // What the cases set, published parameters first (in the host's order), then the internal ones.
    std::vector<Knob> knobs()
    {
        std::vector<Knob> list;
        const int published = engine->getNumParameters(true);
        for (int i = 0; i < published; ++i)
            if (const AM_ParameterInfo* p = engine->getParameterInfo(i, true))
                list.push_back(Knob{*p, nameOf(*p), true});
        for (int i = 0; i < engine->getNumParameters(false); ++i)
            if (const AM_ParameterInfo* p = engine->getParameterInfo(i, false); p && isInternalKnob(*p))
                list.push_back(Knob{*p, nameOf(*p), false});
        return list;
    }

    // A normalised value as the host's automation sets a published parameter (the adapter's setParameter: clamped,
    // mapped onto the range) and as the editor sets an internal one (its plain value).
    void set(const Knob& knob, float normalised)
    {
        const AM_ParameterInfo& p = knob.record;
        normalised = std::clamp(normalised, 0.0f, 1.0f);
        engine->setParameterValue(p.index, p.minValue + normalised * (p.maxValue - p.minValue), false);
    }

    // Loads a state text as the editor loads a preset file.
    void loadState(std::vector<char> text)
    {
        const int length = static_cast<int>(text.size());
        text.push_back(0);
        engine->setState(text.data(), length, 0);
    }

    // The host resumes the effect before its first block.
    void resume() { engine->reset(); }

    // A note on (velocity 0: off) as processEvents passes it on, at the given frame of the next block.
    void noteOn(int note, int velocity, uint32_t offset = 0)
    {
        engine->receiveMidiEvent(AM_MidiEvent_Note, 0, static_cast<float>(note), static_cast<float>(velocity), offset);
    }

    // The pitch bent fully up (14-bit 16383), as processEvents passes it on.
    void bendUp() { engine->receiveMidiEvent(AM_MidiEvent_PitchBend, 0, 8191.0f / 8192.0f, 0.0f, 0); }

    // The highest call RMS any delay line wrote since the last call of this, from the lines' meters (which rise at
    // once to 1.33 RMS + 0.125 and fall by 0.9 a call); 0 for the dynamics variant.
    double linePeak()
    {
        double most = 0.0;
        for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"})
            if (const AM_ParameterInfo* meter = engine->findParameter(line, "RMS"))
                most = std::max(most, (static_cast<double>(engine->getParameterValue(meter->index, false)) - 0.125) / 1.33);
        return most;
    }

    // Panic as the editor's button sets it: pressed (1) or let go (0).
    void panic(bool pressed)
    {
        if (const AM_ParameterInfo* p = engine->findParameter("QDX2", "Pnc"))
            engine->setParameterValue(p->index, pressed ? 1.0f : 0.0f, false);
    }

    // What happens between two blocks at a frame: the engine reset as the adapter's resume resets it, Panic pressed
    // or let go. A block ends at each such frame.
    enum class Event { Reset, PanicPressed, PanicReleased };
    struct Timed {
        size_t frame;
        Event event;
    };

    // Processes the input in host blocks of `block` frames into the output, as processReplacing does, with the
    // events (sorted by frame) between the blocks and beforeBlock (first frame, frames) called before each block,
    // as a host sets automation and passes MIDI on. Returns the highest RMS a delay line wrote in a call
    // (linePeak, read after each block).
    double process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                   std::vector<float>& outR, int block, double rate, const std::vector<Timed>& events = {},
                   const std::function<void(size_t, size_t)>& beforeBlock = {})
    {
        double lines = 0.0;
        const size_t frames = inL.size();
        outL.assign(frames, 0.0f);
        outR.assign(frames, 0.0f);
        // The host's buffers: inputs and outputs are separate, as processReplacing receives them.
        std::vector<float> blockInL(static_cast<size_t>(block)), blockInR(static_cast<size_t>(block));
        std::vector<float> blockOutL(static_cast<size_t>(block)), blockOutR(static_cast<size_t>(block));
        AM_ProcessInfo* info = engine->getProcessInfo();
        size_t next = 0; // the first event still to come
        for (size_t at = 0, n = 0; at < frames; at += n) {
            for (; next < events.size() && events[next].frame <= at; ++next) {
                if (events[next].event == Event::Reset)
                    engine->reset();
                else
                    panic(events[next].event == Event::PanicPressed);
            }
            n = std::min(frames - at, static_cast<size_t>(block));
            if (next < events.size())
                n = std::min(n, events[next].frame - at);
            std::copy_n(inL.begin() + static_cast<long>(at), n, blockInL.begin());
            std::copy_n(inR.begin() + static_cast<long>(at), n, blockInR.begin());
            for (int i = 0; i < 16; ++i)
                info->inputs[i] = info->outputs[i] = nullptr;
            info->inputs[0] = blockInL.data();
            info->inputs[1] = blockInR.data();
            info->outputs[0] = blockOutL.data();
            info->outputs[1] = blockOutR.data();

            // A transport playing from 0: the position moves every block, so each block is a jump to it.
            const double ppq = static_cast<double>(at) / rate * kTempo / 60.0;
            info->beatsPerBar = static_cast<float>(kBeatsPerBar);
            if (ppq != info->lastHostPosition) {
                info->lastHostPosition = ppq;
                info->songPosition = ppq;
                info->positionJump = 1;
                info->barStart = std::floor(ppq / kBeatsPerBar) * kBeatsPerBar;
            } else {
                info->positionJump = 0;
                info->barStart = std::floor(info->songPosition / kBeatsPerBar) * kBeatsPerBar;
            }
            info->tempo = kTempo;
            info->frames = static_cast<int>(n);
            if (beforeBlock)
                beforeBlock(at, n);

            const unsigned saved = _mm_getcsr();
            _mm_setcsr(saved | kFlushDenormalBits);
            engine->process();
            _mm_setcsr(saved);

            std::copy_n(blockOutL.begin(), n, outL.begin() + static_cast<long>(at));
            std::copy_n(blockOutR.begin(), n, outR.begin() + static_cast<long>(at));
            lines = std::max(lines, linePeak());
        }
        return lines;
    }

private:
    // "Module:Param" from the engine's module name ("QDX2: QDX2") and the parameter's short name, one word.
    std::string nameOf(const AM_ParameterInfo& p)
    {
        const char* module = engine->getModuleName(p.moduleIndex);
        std::string name = module ? module : "?";
        if (const size_t colon = name.rfind(": "); colon != std::string::npos)
            name.erase(0, colon + 2);
        std::replace(name.begin(), name.end(), ' ', '_');
        name += ':';
        name.append(p.shortName, strnlen(p.shortName, sizeof p.shortName));
        return name;
    }

    // The adapter's setSampleRate: the engine's own when it has one (a template, so an engine from before it
    // still builds), else every form of the rate in the process info, then a reset.
    template <class Engine>
    static void setRate(Engine& e, double rate)
    {
        if constexpr (requires { e.setSampleRate(rate); }) {
            e.setSampleRate(rate);
        } else {
            AM_ProcessInfo* info = e.getProcessInfo();
            info->sampleRateD = rate;
            info->sampleRate = static_cast<float>(rate);
            info->invSampleRateD = 1.0 / rate;
            info->invSampleRate = static_cast<float>(1.0 / rate);
            info->intSampleRate = static_cast<int32_t>(rate);
            e.reset();
        }
    }

    std::unique_ptr<QDX2_AudioMan> engine;
};

// ---- cases ----

// What a case does to a fresh engine before it is resumed.
struct Case {
    std::string name;
    AM_ProductCode product = QDX_ProductCode;
    std::vector<char> state{};                   // loaded first when not empty
    std::vector<std::pair<int, float>> settings{}; // knob, normalised value
    int note = -1;                               // a note held from the first block on (envelopes, key follow)
    bool bend = false;                           // the pitch bent fully up from the first block on
    // Search states (--search) only:
    double rate = 0.0; // its own rate and host block (0: the options')
    int block = 0;
    struct Played {
        double seconds;
        int note, velocity; // velocity 0: the note ends
    };
    std::vector<Played> notes{}; // notes played at their frames, in order
    std::vector<int> automated{}; // the knobs a host's automation moves, before each block
    float automateChance = 0.0f; // per block and knob
    bool automateJumps = false;  // a new value anywhere in the range, else a step of up to 5 % of it
    std::vector<int> edited{};   // knobs the editor changes as the render runs (effects, matrix, filter, flow)
    float editChance = 0.0f;     // per block and knob: a new value anywhere in the range
    double resetAt = -1.0;       // the engine reset at that second (negative: never), as --reset-at
    double panicAt = -1.0;       // Panic pressed at that second and let go 0.1 s later, as --panic-at
    uint64_t seed = 0;           // the automation's draws
};

std::vector<Knob> knobsOf(AM_ProductCode product, double rate) { return HostedEngine(product, rate).knobs(); }

// The cases of one variant's states, their names after prefix: each knob alone at its minimum and at its maximum,
// then randomCount states with every knob random, about one in ten at an end of its range. A knob's random value
// comes from the state's number and the knob's name: a knob added or removed changes no other knob's value.
void addStateCases(std::vector<Case>& cases, AM_ProductCode product, const std::vector<Knob>& knobs,
                   const std::string& prefix, int randomCount, uint64_t seedOffset = 0)
{
    for (size_t i = 0; i < knobs.size(); ++i) {
        for (const float end : {0.0f, 1.0f}) {
            Case c;
            c.name = prefix + (end == 0.0f ? "min:" : "max:") + knobs[i].name;
            c.product = product;
            c.settings.emplace_back(static_cast<int>(i), end);
            cases.push_back(std::move(c));
        }
    }
    for (int n = 0; n < randomCount; ++n) {
        Case c;
        c.product = product;
        // A third of the delay states hold C4, as the envelopes and the key's modulation need a note; a third a
        // high note (the note time bases at their shortest), and half of those the pitch bent fully up as well.
        std::string held;
        if (product == QDX_ProductCode && n % 3 != 0) {
            c.note = n % 3 == 1 ? 60 : 100 + (n * 7) % 28;
            c.bend = n % 6 == 5;
            held = "+note" + std::to_string(c.note) + (c.bend ? "+bend" : "");
        }
        c.name = prefix + "random:" + std::to_string(n) + held;
        for (size_t i = 0; i < knobs.size(); ++i) {
            const std::string& name = knobs[i].name;
            Random random(fnv1a(name.data(), name.size(), kFnvOffset) ^ (uint64_t{product} << 32) ^
                          (static_cast<uint64_t>(n) + seedOffset));
            const float pick = random.unit();
            const float value = random.unit();
            c.settings.emplace_back(static_cast<int>(i), pick < 0.05f ? 0.0f : pick < 0.1f ? 1.0f : value);
        }
        cases.push_back(std::move(c));
    }
}

// A value a special case gives every knob whose module name starts with modulePrefix and whose short name is
// parameter.
struct Target {
    std::string_view modulePrefix;
    std::string_view parameter;
    float value;
};

Case special(const std::vector<Knob>& knobs, const std::string& name, const std::vector<Target>& targets)
{
    Case c;
    c.name = "special:" + name;
    for (size_t i = 0; i < knobs.size(); ++i) {
        const std::string_view full = knobs[i].name;
        const size_t colon = full.rfind(':');
        const AM_ParameterInfo& p = knobs[i].record;
        for (const Target& t : targets)
            if (full.substr(0, colon).starts_with(t.modulePrefix) && full.substr(colon + 1) == t.parameter)
                c.settings.emplace_back(static_cast<int>(i), (t.value - p.minValue) / (p.maxValue - p.minValue));
    }
    return c;
}

// Loops that keep themselves going once the input stops, each of them a few knobs away from the defaults.
void addLoopCases(std::vector<Case>& cases, const std::vector<Knob>& delay)
{
    // One line (or every line) at Ratio 0, its 17 samples through a resonant low-pass.
    const std::pair<const char*, float> resonant[] = {{"1", 30.0f}, {"1", 70.0f}, {"1", 100.0f},
                                                      {"2", 100.0f}, {"3", 50.0f}, {"3", 100.0f}};
    for (const auto& [line, resonance] : resonant) {
        const std::string module = std::string("DelayLine") + line;
        cases.push_back(special(delay, "line" + std::string(line) + "-ratio0-res" + std::to_string(std::lround(resonance)),
                                {{module, "Rto", 0.0f}, {module, "Res", resonance}}));
    }
    cases.push_back(special(delay, "ratio0-res100", {{"DelayLine", "Rto", 0.0f}, {"DelayLine", "Res", 100.0f}}));
    // "Quad Permute" (√2 times an orthogonal matrix) with every line short, at the default master feedback.
    cases.push_back(special(delay, "permute-ratio0", {{"QDX2", "Mtrx", 3.0f}, {"DelayLine", "Rto", 0.0f}}));
    for (const float ms : {1.0f, 5.0f, 20.0f})
        cases.push_back(special(delay, "permute-ms" + std::to_string(std::lround(ms)),
                                {{"QDX2", "Mtrx", 3.0f}, {"DelayLine", "Tbse", 2.0f}, {"DelayLine", "MS", ms}}));
    // The user matrix with every entry at +100, every line at Ratio 0, the master feedback at 10.
    cases.push_back(special(delay, "user+100-ratio0-fbm10",
                            {{"QDX2", "Mtrx", 6.0f},
                             {"QDX2", "FBM", 10.0f},
                             {"DelayLine", "Rto", 0.0f},
                             {"DelayLine", "FB1", 100.0f},
                             {"DelayLine", "FB2", 100.0f},
                             {"DelayLine", "FB3", 100.0f},
                             {"DelayLine", "FB4", 100.0f}}));
    // A user matrix through line 3 at a modulated 6.75 ms (MilliSec coarse) filtering the engine's left input
    // (Flow 3) and feeding itself and line 1 inverted, line 2 feeding line 4 inverted, the Phaser of slot 2 at
    // full feedback, the MIDI transpose at +12, note 60 held.
    Case phaser = special(delay, "user-phaser-note60",
                          {{"QDX2", "Mtrx", 6.0f},
                           {"DelayLine3", "Tbse", 3.0f},
                           {"DelayLine3", "MS", 6.75f},
                           {"DelayLine3", "MSSrc", 10.0f},
                           {"DelayLine3", "MSMod", -458.0f},
                           {"DelayLine3", "Flow", 3.0f},
                           {"DelayLine3", "FB1", -95.6f},
                           {"DelayLine3", "FB3", -100.0f},
                           {"DelayLine2", "FB4", -100.0f},
                           {"QDX2", "Mfx2", 3.0f},
                           {"QDX2", "PSF2", 100.0f},
                           {"QDX2", "PSD2", -62.2f},
                           {"MidiManager", "Trsp", 12.0f}});
    phaser.note = 60;
    cases.push_back(std::move(phaser));
}

// --loop-cases states: drawn as the random ones (other numbers), then the matrix set to "Quad Permute" or the user
// matrix and every line made short, each by its own draw: Ratio 0 to 0.5 in a sync time base, or 1 to 20 ms.
void addLoopStateCases(std::vector<Case>& cases, const std::vector<Knob>& delay, int count)
{
    std::vector<Case> drawn;
    addStateCases(drawn, QDX_ProductCode, delay, "", count, uint64_t{1} << 40);
    drawn.erase(drawn.begin(), drawn.end() - count); // the single-knob extremes are there already
    for (int n = 0; n < count; ++n) {
        Case& c = drawn[static_cast<size_t>(n)];
        c.name.replace(0, c.name.find(':'), "random-loop");
        std::vector<Target> targets = {{"QDX2", "Mtrx", n % 2 ? 3.0f : 6.0f}};
        std::string lineNames[4];
        for (int line = 0; line < 4; ++line) {
            lineNames[line] = "DelayLine" + std::to_string(line + 1);
            Random random((uint64_t{0x6c6f6f70} << 32) ^ (static_cast<uint64_t>(n) << 8) ^ static_cast<uint64_t>(line));
            const bool ratio = random.unit() < 0.5f;
            const float pick = random.unit();
            const float value = random.unit();
            if (ratio) {
                targets.push_back({lineNames[line], "Tbse", pick < 0.5f ? 0.0f : 1.0f});
                targets.push_back({lineNames[line], "Rto", 0.5f * value});
            } else {
                targets.push_back({lineNames[line], "Tbse", pick < 0.5f ? 2.0f : 3.0f});
                targets.push_back({lineNames[line], "MS", 1.0f + 19.0f * value});
            }
        }
        const Case forced = special(delay, "", targets);
        c.settings.insert(c.settings.end(), forced.settings.begin(), forced.settings.end());
        cases.push_back(std::move(c));
    }
}

// The shipped presets, sorted by name; false when the folder or a preset cannot be read.
bool addPresetCases(std::vector<Case>& cases, const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 4 && name.ends_with(".tvq"))
                files.emplace_back(name);
        }
        ::closedir(dir);
    } else {
        std::fprintf(stderr, "qdx2-render: no preset folder %s\n", folder.c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        std::ifstream in(folder + "/" + file, std::ios::binary);
        Case c;
        c.name = "preset:" + file;
        c.state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "qdx2-render: cannot read %s/%s\n", folder.c_str(), file.c_str());
            return false;
        }
        cases.push_back(std::move(c));
    }
    return true;
}

// Every case in order; false when the presets cannot be read.
// The short-loop grid: line 1 alone at each Ratio from 0 to 5, Resonance, filter type and Cutoff 150, 100 or 60.
void addGridCases(std::vector<Case>& cases, const std::vector<Knob>& delay)
{
    char name[96];
    for (int halfRatio = 0; halfRatio <= 10; ++halfRatio)
        for (const float resonance : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 95.0f, 100.0f})
            for (int filter = 0; filter < 8; ++filter)
                for (const float cutoff : {150.0f, 100.0f, 60.0f}) {
                    std::snprintf(name, sizeof name, "rto%g-res%g-f%d-cut%g", halfRatio / 2.0, static_cast<double>(resonance),
                                  filter, static_cast<double>(cutoff));
                    Case c = special(delay, name,
                                     {{"DelayLine1", "Rto", halfRatio / 2.0f},
                                      {"DelayLine1", "Res", resonance},
                                      {"DelayLine1", "FTyp", static_cast<float>(filter)},
                                      {"DelayLine1", "Cut", cutoff}});
                    c.name.replace(0, c.name.find(':'), "grid");
                    cases.push_back(std::move(c));
                }
}

// Loops through stages whose gain moves or is more than it seems, each a few knobs away from the defaults: the
// SideBand slots in short loops (both slots at FreqShift -1 through "Quad Network" with every line at Ratio 0 or
// at 2 or 5 ms; slot 12 alone with lines 1 and 2 at Ratio 0, master feedback 100, FreqShift -1 and +1), and filters
// moved by LFO 1 at its top rate (Sync -3, Rate 200): line 1 at Ratio 0 through an Allpass at Resonance 30 and
// Cutoff 75 with the LFO on its cutoff at depth 150, the same at Resonance 0 on a 20 ms line and as a Lowpass at
// Resonance 0, and the Phaser of slot 12 at feedback 0 with its centre on the LFO, lines 1 and 2 at Ratio 0,
// master feedback 100.
void addMovingLoopCases(std::vector<Case>& cases, const std::vector<Knob>& delay)
{
    const std::vector<Target> bothSideBands = {
        {"QDX2", "Mtrx", 4.0f}, {"QDX2", "Mfx1", 4.0f}, {"QDX2", "Mfx2", 4.0f}, {"QDX2", "FS1", -1.0f}, {"QDX2", "FS2", -1.0f}};
    std::vector<Target> targets = bothSideBands;
    targets.push_back({"DelayLine", "Rto", 0.0f});
    cases.push_back(special(delay, "sideband-network-ratio0", targets));
    for (const float ms : {2.0f, 5.0f}) {
        targets = bothSideBands;
        targets.push_back({"DelayLine", "Tbse", 2.0f});
        targets.push_back({"DelayLine", "MS", ms});
        cases.push_back(special(delay, "sideband-network-ms" + std::to_string(std::lround(ms)), targets));
    }
    for (const float shift : {-1.0f, 1.0f})
        cases.push_back(special(delay, std::string("sideband12-ratio0-fbm100-shift") + (shift < 0.0f ? "-1" : "+1"),
                                {{"QDX2", "Mfx1", 4.0f},
                                 {"QDX2", "FS1", shift},
                                 {"QDX2", "FBM", 100.0f},
                                 {"DelayLine1", "Rto", 0.0f},
                                 {"DelayLine2", "Rto", 0.0f}}));
    const std::vector<Target> fastLfo = {{"Lfo1", "Sync", -3.0f}, {"Lfo1", "Rate", 200.0f}};
    struct Moved {
        const char* name;
        float filter, resonance;
        bool ms20;
    };
    for (const Moved& m : {Moved{"allpass-lfo-top", 5.0f, 30.0f, false}, Moved{"allpass-res0-ms20-lfo-top", 5.0f, 0.0f, true},
                           Moved{"lowpass-res0-lfo-top", 1.0f, 0.0f, false}}) {
        targets = fastLfo;
        targets.insert(targets.end(), {{"DelayLine1", "FTyp", m.filter},
                                       {"DelayLine1", "Res", m.resonance},
                                       {"DelayLine1", "Cut", 75.0f},
                                       {"DelayLine1", "FS1", 11.0f}, // LFO 1
                                       {"DelayLine1", "FM1", 150.0f}});
        if (m.ms20)
            targets.insert(targets.end(), {{"DelayLine1", "Tbse", 2.0f}, {"DelayLine1", "MS", 20.0f}});
        else
            targets.push_back({"DelayLine1", "Rto", 0.0f});
        cases.push_back(special(delay, m.name, targets));
    }
    targets = fastLfo;
    targets.insert(targets.end(), {{"QDX2", "Mfx1", 3.0f},
                                   {"QDX2", "PSF1", 0.0f},
                                   {"QDX2", "PSS1", 11.0f},
                                   {"QDX2", "PSD1", 100.0f},
                                   {"QDX2", "FBM", 100.0f},
                                   {"DelayLine1", "Rto", 0.0f},
                                   {"DelayLine2", "Rto", 0.0f}});
    cases.push_back(special(delay, "phaser-lfo-top-fbm100", targets));
}

// Sets a knob by name to a plain value (clamped into its range); a name no knob has is left out.
void setPlain(Case& c, const std::vector<Knob>& knobs, std::string_view name, float value)
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].name == name) {
            const AM_ParameterInfo& p = knobs[i].record;
            c.settings.emplace_back(static_cast<int>(i), std::clamp((value - p.minValue) / (p.maxValue - p.minValue), 0.0f, 1.0f));
            return;
        }
}

// --search states: loops whose stages move, drawn from n alone (the same state at every --part). Each state has its
// own rate (44.1 to 384 kHz) and host block (16 to 512 frames, as many under 90 as over); slots mostly SideBand
// (low shifts half the time) or Phaser (feedback 0 in four of ten); the matrix mostly Quad Network, Quad Permute or
// the user matrix; every line short (Ratio 0 to 1 in a sync time base, 1 to 50 ms, or a note time base) but one in
// six; filters mostly Allpass, Lowpass or Highpass, their cutoff, shifts and phaser centres on the LFOs (mostly at
// 10 Hz times the top rate factor), the envelopes, key follow or velocity; portamento; a note held or a new note
// every 0.05 to 0.5 s (notes off and on inside blocks); three in ten with an effect, the matrix, a filter type or a
// flow switched as the render runs, one in ten reset and one in ten with Panic pressed at some moment; six in ten
// with 2 to 10 published knobs automated every block (a jump anywhere or a step of up to 5 %), two in ten with each
// moved in three blocks of ten.
void addSearchCases(std::vector<Case>& cases, const std::vector<Knob>& delay, const Options& o)
{
    static constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
    for (int n = o.part; n < o.search; n += o.parts) {
        Random r((uint64_t{0x6d6f7665} << 32) ^ static_cast<uint64_t>(n));
        Case c;
        c.rate = kRates[r.next() % std::size(kRates)];
        c.block = static_cast<int>(std::lround(16.0 * std::pow(32.0, static_cast<double>(r.unit()))));
        c.seed = r.next();
        c.name = "search:" + std::to_string(n) + "@" + std::to_string(std::lround(c.rate)) + "/" + std::to_string(c.block);
        const auto set = [&](const std::string& name, float value) { setPlain(c, delay, name, value); };
        const auto chance = [&](float p) { return r.unit() < p; };
        const auto uniform = [&](float low, float high) { return low + (high - low) * r.unit(); };
        const auto whole = [&](int low, int high) {
            return static_cast<float>(low + static_cast<int>(r.next() % static_cast<uint64_t>(high - low + 1)));
        };
        const auto oneOf = [&](std::initializer_list<float> values) { return values.begin()[r.next() % values.size()]; };
        // A modulation source: an LFO most often, an envelope, key follow, velocity or none.
        const auto source = [&] {
            const float u = r.unit();
            return u < 0.55f ? whole(11, 14) : u < 0.7f ? whole(9, 10) : u < 0.8f ? 6.0f : u < 0.85f ? 7.0f : 0.0f;
        };
        set("QDX2:Mtrx", oneOf({0, 1, 2, 3, 3, 4, 4, 4, 5, 6, 6}));
        set("QDX2:FBM", chance(0.3f) ? 100.0f : chance(0.3f) ? 25.0f : uniform(0, 100));
        set("QDX2:FBMd", whole(0, 1));
        for (const std::string slot : {"1", "2"}) {
            set("QDX2:Mfx" + slot, oneOf({4, 4, 4, 4, 3, 3, 3, 5, 1, 0}));
            set("QDX2:FS" + slot, chance(0.5f) ? whole(-3, 3) : uniform(-100, 100));
            set("QDX2:FSS" + slot, source());
            set("QDX2:FSD" + slot, chance(0.5f) ? uniform(-5, 5) : uniform(-100, 100));
            set("QDX2:PS" + slot, uniform(0, 100));
            set("QDX2:PSS" + slot, source());
            set("QDX2:PSD" + slot, uniform(-100, 100));
            set("QDX2:PSF" + slot, chance(0.4f) ? 0.0f : uniform(0, 100));
            set("QDX2:HiD" + slot, uniform(0, 100));
            set("QDX2:LoD" + slot, uniform(0, 100));
        }
        for (int line = 1; line <= 4; ++line) {
            const std::string l = "DelayLine" + std::to_string(line) + ":";
            const float time = r.unit();
            if (time < 0.35f) {
                set(l + "Tbse", whole(0, 1));
                set(l + "Rto", chance(0.5f) ? 0.0f : uniform(0, 1));
            } else if (time < 0.75f) {
                set(l + "Tbse", whole(2, 3));
                set(l + "MS", std::pow(50.0f, r.unit()));
            } else if (time < 0.85f) {
                set(l + "Tbse", whole(4, 5));
                set(l + "Tune", uniform(-48, 48));
            }
            if (chance(0.2f)) {
                set(l + "MSSrc", source());
                set(l + "MSMod", uniform(-50, 50));
            }
            set(l + "FTyp", oneOf({5, 5, 5, 1, 1, 1, 3, 3, 2, 4, 6, 7, 0}));
            set(l + "Cut", uniform(0, 150));
            set(l + "Res", chance(0.3f) ? 0.0f : chance(0.3f) ? 100.0f : uniform(0, 100));
            set(l + "FS1", source());
            set(l + "FM1", uniform(-150, 150));
            set(l + "KeyFol", chance(0.3f) ? uniform(0, 100) : 0.0f);
            for (const char* weight : {"FB1", "FB2", "FB3", "FB4"})
                set(l + weight, uniform(-100, 100));
            set(l + "Flow", chance(0.7f) ? 1.0f : whole(0, 6));
        }
        for (int lfo = 1; lfo <= 4; ++lfo) {
            const std::string l = "Lfo" + std::to_string(lfo) + ":";
            set(l + "Sync", chance(0.6f) ? -3.0f : chance(0.5f) ? whole(-3, -1) : whole(0, 23));
            set(l + "Rate", chance(0.5f) ? 200.0f : uniform(100, 200));
            set(l + "Wave", whole(0, 8));
            set(l + "Amp", chance(0.7f) ? 100.0f : uniform(0, 100));
            set(l + "Slew", whole(0, 2));
            set(l + "Phse", uniform(0, 100));
        }
        for (const std::string envelope : {"MSEG1:", "MSEG2:"}) {
            set(envelope + "Atk", uniform(-4, 4));
            set(envelope + "Rel", uniform(-4, 4));
            set(envelope + "Vel", uniform(-100, 100));
        }
        set("MidiManager:Porta", chance(0.4f) ? uniform(0, 100) : 0.0f);
        const float notes = r.unit();
        if (notes < 0.3f) {
            c.note = static_cast<int>(whole(0, 127));
        } else if (notes < 0.7f) {
            const double every = 0.05 + 0.45 * static_cast<double>(r.unit());
            int playing = -1;
            for (double t = 0.1 + every * static_cast<double>(r.unit()); t < o.seconds; t += every) {
                if (playing >= 0)
                    c.notes.push_back({t, playing, 0});
                playing = static_cast<int>(whole(24, 127));
                c.notes.push_back({t, playing, static_cast<int>(whole(1, 127))});
            }
        }
        c.bend = chance(0.1f);
        // The knobs a host's automation may move: the filters, weights, shifts, phasers, feedback and the LFOs'
        // tempo settings, now and then a delay time.
        std::vector<std::string> pool = {"QDX2:FBM"};
        for (const std::string slot : {"1", "2"})
            for (const char* knob : {"FS", "FSD", "PS", "PSD", "PSF", "HiD", "LoD"})
                pool.push_back("QDX2:" + std::string(knob) + slot);
        for (int line = 1; line <= 4; ++line)
            for (const char* knob : {"Cut", "Res", "FM1", "KeyFol", "FB1", "FB2", "FB3", "FB4"})
                pool.push_back("DelayLine" + std::to_string(line) + ":" + knob);
        for (int lfo = 1; lfo <= 4; ++lfo)
            pool.push_back("Lfo" + std::to_string(lfo) + ":Sync");
        const float automate = r.unit();
        c.automateChance = automate < 0.6f ? 1.0f : automate < 0.8f ? 0.3f : 0.0f;
        c.automateJumps = chance(0.5f);
        if (c.automateChance > 0.0f) {
            const int count = static_cast<int>(whole(2, 10));
            for (int k = 0; k < count; ++k) {
                std::string name = pool[r.next() % pool.size()];
                if (chance(0.1f))
                    name = "DelayLine" + std::to_string(whole(1, 4)) + (chance(0.5f) ? ":Rto" : ":MS");
                for (size_t i = 0; i < delay.size(); ++i)
                    if (delay[i].name == name && delay[i].published)
                        c.automated.push_back(static_cast<int>(i));
            }
        }
        // Three in ten: one to three of the editor's knobs that switch a stage (an effect, the matrix, a line's
        // filter type or flow) change now and then (one block in 20, or in 3); one in ten reset as a host's stop
        // and start resets, one in ten with Panic pressed, at a moment of the render.
        if (chance(0.3f)) {
            c.editChance = chance(0.5f) ? 0.05f : 0.3f;
            const int count = static_cast<int>(whole(1, 3));
            for (int k = 0; k < count; ++k) {
                const std::string line = "DelayLine" + std::to_string(whole(1, 4));
                const float which = r.unit();
                const std::string name = which < 0.25f  ? "QDX2:Mfx1"
                                         : which < 0.5f ? "QDX2:Mfx2"
                                         : which < 0.6f ? "QDX2:Mtrx"
                                         : which < 0.8f ? line + ":FTyp"
                                                        : line + ":Flow";
                for (size_t i = 0; i < delay.size(); ++i)
                    if (delay[i].name == name)
                        c.edited.push_back(static_cast<int>(i));
            }
        }
        if (chance(0.1f))
            c.resetAt = o.seconds * static_cast<double>(r.unit());
        if (chance(0.1f))
            c.panicAt = o.seconds * static_cast<double>(r.unit());
        cases.push_back(std::move(c));
    }
}

bool makeCases(std::vector<Case>& cases, const Options& o, const std::vector<Knob>& delay,
               const std::vector<Knob>& dynamics)
{
    if (o.grid) {
        addGridCases(cases, delay);
        return true;
    }
    if (o.search > 0) {
        addSearchCases(cases, delay, o);
        return true;
    }
    if (!addPresetCases(cases, o.presets))
        return false;
    cases.push_back(Case{.name = "defaults", .product = QDX_ProductCode});
    cases.push_back(Case{.name = "dyn-defaults", .product = QDXc_ProductCode});
    addStateCases(cases, QDX_ProductCode, delay, "", o.cases);
    cases.push_back(special(delay, "ratio0", {{"DelayLine", "Rto", 0.0f}}));
    cases.push_back(special(delay, "res100", {{"DelayLine", "Res", 100.0f}}));
    cases.push_back(special(delay, "fbm100", {{"QDX2", "FBM", 100.0f}}));
    // The user matrix with every entry at one end, and the master feedback at 100.
    for (const float entry : {100.0f, -100.0f}) {
        cases.push_back(special(delay, entry > 0.0f ? "matrix+100" : "matrix-100",
                                {{"QDX2", "Mtrx", 6.0f},
                                 {"QDX2", "FBM", 100.0f},
                                 {"DelayLine", "FB1", entry},
                                 {"DelayLine", "FB2", entry},
                                 {"DelayLine", "FB3", entry},
                                 {"DelayLine", "FB4", entry}}));
    }
    // Milliseconds at both ends, in both of the time bases that use them (MilliSec fine and coarse).
    for (const float timeBase : {2.0f, 3.0f}) {
        for (const float ms : {1.0f, 2000.0f}) {
            cases.push_back(special(delay,
                                    std::string(ms < 2.0f ? "ms-min" : "ms-max") + (timeBase == 2.0f ? "-fine" : "-coarse"),
                                    {{"DelayLine", "Tbse", timeBase}, {"DelayLine", "MS", ms}}));
        }
    }
    // The note time bases (fine and coarse) tuned up 48 semitones at two high notes: the shortest note delays.
    for (const float timeBase : {4.0f, 5.0f})
        for (const int note : {108, 127}) {
            Case c = special(delay, std::string(timeBase == 4.0f ? "note-fine-" : "note-coarse-") + std::to_string(note),
                             {{"DelayLine", "Tbse", timeBase}, {"DelayLine", "Tune", 48.0f}});
            c.note = note;
            cases.push_back(std::move(c));
        }
    // Every filter type at Resonance 100.
    for (int filter = 0; filter < 8; ++filter)
        cases.push_back(special(delay, "filter" + std::to_string(filter) + "-res100",
                                {{"DelayLine", "FTyp", static_cast<float>(filter)}, {"DelayLine", "Res", 100.0f}}));
    // Line 1 in Note Coarse at note 106 (a 17-sample loop) behind the first effect slot's Phaser and both dynamics
    // units.
    Case behind = special(delay, "note-coarse-106-dynamics",
                          {{"QDX2", "Mfx1", 3.0f},
                           {"QDX2", "DyMo1", 1.0f},
                           {"QDX2", "DyCT1", 3.0f},
                           {"QDX2", "DyMo2", 2.0f},
                           {"QDX2", "DyCT2", 1.0f},
                           {"DelayLine1", "Tbse", 5.0f}});
    behind.note = 106;
    cases.push_back(std::move(behind));
    addLoopCases(cases, delay);
    addMovingLoopCases(cases, delay);
    addLoopStateCases(cases, delay, o.loopCases);
    addStateCases(cases, QDXc_ProductCode, dynamics, "dyn-", o.dynCases);
    return true;
}

// ---- one render and its line ----

double toDb(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

// The line's fields up to bad=; the peak of each half second goes into halfPeaks.
std::string describe(const std::string& name, const std::vector<float>& left, const std::vector<float>& right,
                     double rate, std::string& halfPeaks)
{
    uint64_t hash = kFnvOffset;
    hash = fnv1a(left.data(), left.size() * sizeof(float), hash);
    hash = fnv1a(right.data(), right.size() * sizeof(float), hash);

    const size_t frames = left.size();
    const size_t half = std::max<size_t>(1, static_cast<size_t>(std::llround(rate / 2.0)));
    double peak = 0.0, sum = 0.0, halfSum = 0.0, halfPeak = 0.0;
    long bad = 0;
    std::string halves;
    halfPeaks.clear();
    char text[64];
    for (size_t i = 0; i < frames; ++i) {
        for (const float x : {left[i], right[i]}) {
            if (!std::isfinite(x)) {
                ++bad;
                continue;
            }
            const double v = x;
            peak = std::max(peak, std::fabs(v));
            halfPeak = std::max(halfPeak, std::fabs(v));
            sum += v * v;
            halfSum += v * v;
        }
        if ((i + 1) % half == 0 || i + 1 == frames) {
            const size_t span = (i % half) + 1;
            std::snprintf(text, sizeof text, "%s%.1f", halves.empty() ? "" : ",",
                          toDb(std::sqrt(halfSum / (2.0 * static_cast<double>(span)))));
            halves += text;
            std::snprintf(text, sizeof text, "%s%.1f", halfPeaks.empty() ? "" : ",", toDb(halfPeak));
            halfPeaks += text;
            halfSum = 0.0;
            halfPeak = 0.0;
        }
    }
    const double rms = frames ? std::sqrt(sum / (2.0 * static_cast<double>(frames))) : 0.0;
    char line[256];
    std::snprintf(line, sizeof line, " hash=%016llx peak=%.2f rms=%.2f half=", static_cast<unsigned long long>(hash),
                  toDb(peak), toDb(rms));
    return name + line + halves + " bad=" + std::to_string(bad);
}

// The RMS of every window of the given seconds (the last one as long as is left), dBFS, comma separated.
std::string windowRms(const std::vector<float>& left, const std::vector<float>& right, double rate, double seconds)
{
    const size_t window = std::max<size_t>(1, static_cast<size_t>(std::llround(rate * seconds)));
    std::string text;
    char item[32];
    for (size_t from = 0; from < left.size(); from += window) {
        const size_t to = std::min(left.size(), from + window);
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            for (const float x : {left[i], right[i]})
                if (std::isfinite(x))
                    sum += static_cast<double>(x) * x;
        std::snprintf(item, sizeof item, "%s%.1f", text.empty() ? "" : ",",
                      toDb(std::sqrt(sum / (2.0 * static_cast<double>(to - from)))));
        text += item;
    }
    return text;
}

std::string renderCase(const Case& c, const std::vector<Knob>& knobs, const Options& o, const Signal& signal,
                       const std::vector<float>& inL, const std::vector<float>& inR)
{
    // The random LFO waveforms draw from process-wide noise: every case starts it afresh.
    AM_resetNoiseWords();
    const double rate = c.rate > 0.0 ? c.rate : o.rate;
    const int block = c.block > 0 ? c.block : o.block;
    HostedEngine engine(c.product, rate);
    if (!c.state.empty())
        engine.loadState(c.state);
    for (const auto& [index, value] : c.settings)
        engine.set(knobs[static_cast<size_t>(index)], value);
    const bool delay = c.product == QDX_ProductCode;
    if (delay)
        for (const auto& [name, value] : o.extra)
            for (const Knob& knob : knobs)
                if (knob.name == name)
                    engine.set(knob, (value - knob.record.minValue) / (knob.record.maxValue - knob.record.minValue));
    engine.resume();
    if (c.note >= 0)
        engine.noteOn(c.note, 100);
    if (delay && o.note >= 0 && o.note != c.note)
        engine.noteOn(o.note, 100);
    if (c.bend)
        engine.bendUp();
    std::vector<HostedEngine::Timed> events;
    const auto frameAt = [&](double seconds) { return static_cast<size_t>(std::llround(seconds * rate)); };
    if (o.resetAt >= 0.0)
        events.push_back({frameAt(o.resetAt), HostedEngine::Event::Reset});
    if (o.panicAt >= 0.0) {
        events.push_back({frameAt(o.panicAt), HostedEngine::Event::PanicPressed});
        events.push_back({frameAt(o.panicAt + 0.1), HostedEngine::Event::PanicReleased});
    }
    if (c.resetAt >= 0.0)
        events.push_back({frameAt(c.resetAt), HostedEngine::Event::Reset});
    if (c.panicAt >= 0.0) {
        events.push_back({frameAt(c.panicAt), HostedEngine::Event::PanicPressed});
        events.push_back({frameAt(c.panicAt + 0.1), HostedEngine::Event::PanicReleased});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    // A search state's notes and automation, before each block: the notes that start in it (at their frames), and
    // each automated knob with its chance a new value. A knob --set holds still draws its values, so the other knobs
    // move as they do without the hold.
    Random automation(c.seed);
    std::vector<float> automatedValues;
    std::vector<bool> automatedHeld, editedHeld;
    for (const int index : c.automated)
        automatedHeld.push_back(delay && heldBySet(o, knobs[static_cast<size_t>(index)].name));
    for (const int index : c.edited)
        editedHeld.push_back(delay && heldBySet(o, knobs[static_cast<size_t>(index)].name));
    for (const int index : c.automated) {
        const AM_ParameterInfo& p = knobs[static_cast<size_t>(index)].record;
        float value = (p.defaultValue - p.minValue) / (p.maxValue - p.minValue);
        for (const auto& [knob, set] : c.settings)
            if (knob == index)
                value = set;
        automatedValues.push_back(value);
    }
    // --automate: each pattern's knob, its draws and the value it set last (NaN: none yet).
    struct Moved {
        const Options::Automation* pattern;
        const Knob* knob;
        Random draws;
        double last;
    };
    std::vector<Moved> moved;
    if (delay)
        for (const Options::Automation& a : o.automate)
            for (const Knob& knob : knobs)
                if (knob.name == a.knob)
                    moved.push_back({&a, &knob, Random(fnv1a(a.knob.data(), a.knob.size(), kFnvOffset)), NAN});
    size_t nextNote = 0;
    const auto beforeBlock = [&](size_t at, size_t n) {
        const double now = static_cast<double>(at) / rate;
        for (Moved& m : moved) {
            const Options::Automation& a = *m.pattern;
            double value = 0.0;
            switch (a.kind) {
            case Options::Automation::Ramp: {
                const double phase = std::fmod(now / a.seconds, 1.0);
                value = a.a + (a.b - a.a) * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
                break;
            }
            case Options::Automation::Random:
                value = a.a + (a.b - a.a) * static_cast<double>(m.draws.unit());
                break;
            case Options::Automation::Switch:
                value = static_cast<int64_t>(std::floor(now / a.seconds)) % 2 == 0 ? a.a : a.b;
                break;
            case Options::Automation::At:
                if (now < a.seconds)
                    continue;
                value = a.a;
                break;
            }
            const AM_ParameterInfo& p = m.knob->record;
            if (p.baseType() == k_integer)
                value = std::round(value);
            // A knob set to the value it holds is left alone, as a click on the value shown sends nothing.
            if (a.kind != Options::Automation::Ramp && value == m.last)
                continue;
            m.last = value;
            engine.set(*m.knob, static_cast<float>((value - p.minValue) / (p.maxValue - p.minValue)));
        }
        for (; nextNote < c.notes.size() && frameAt(c.notes[nextNote].seconds) < at + n; ++nextNote) {
            const size_t frame = std::max(at, frameAt(c.notes[nextNote].seconds));
            engine.noteOn(c.notes[nextNote].note, c.notes[nextNote].velocity, static_cast<uint32_t>(frame - at));
        }
        for (size_t k = 0; k < c.automated.size(); ++k) {
            if (automation.unit() >= c.automateChance)
                continue;
            const float draw = automation.unit();
            float& value = automatedValues[k];
            value = c.automateJumps ? draw : std::clamp(value + 0.05f * (2.0f * draw - 1.0f), 0.0f, 1.0f);
            if (!automatedHeld[k])
                engine.set(knobs[static_cast<size_t>(c.automated[k])], value);
        }
        for (size_t k = 0; k < c.edited.size(); ++k) {
            if (automation.unit() >= c.editChance)
                continue;
            const float value = automation.unit();
            if (!editedHeld[k])
                engine.set(knobs[static_cast<size_t>(c.edited[k])], value);
        }
    };
    std::vector<float> outL, outR;
    const double lines = engine.process(inL, inR, outL, outR, block, rate, events,
                                        c.notes.empty() && c.automated.empty() && c.edited.empty() && moved.empty()
                                            ? std::function<void(size_t, size_t)>()
                                            : beforeBlock);
    float inPeak = 0.0f;
    for (size_t i = 0; i < inL.size(); ++i)
        inPeak = std::max({inPeak, std::fabs(inL[i]), std::fabs(inR[i])});
    // The half-second peaks go last, after the fields the line always had.
    std::string halfPeaks;
    const std::string line = describe(c.name + "|" + signal.name, outL, outR, rate, halfPeaks);
    char extra[64];
    std::snprintf(extra, sizeof extra, " in=%.2f lines=%.1f", toDb(inPeak), toDb(lines));
    return line + extra + " hpeak=" + halfPeaks + (o.windows > 0.0 ? " win=" + windowRms(outL, outR, rate, o.windows) : "");
}

// What a case sets, one line: rate, block, every knob it sets at its plain value (the last setting of a knob wins),
// the notes it holds or plays and the knobs a host automates.
std::string settingsOf(const Case& c, const std::vector<Knob>& knobs, const Options& o)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s rate=%g block=%d", c.name.c_str(), c.rate > 0.0 ? c.rate : o.rate,
                  c.block > 0 ? c.block : o.block);
    std::string line = text;
    if (!c.state.empty())
        line += " state=" + std::to_string(c.state.size()) + "-bytes";
    std::map<int, float> last;
    for (const auto& [index, value] : c.settings)
        last[index] = value;
    for (const auto& [index, value] : c.settings) {
        if (last.count(index) == 0)
            continue;
        const AM_ParameterInfo& p = knobs[static_cast<size_t>(index)].record;
        std::snprintf(text, sizeof text, " %s=%.4g", knobs[static_cast<size_t>(index)].name.c_str(),
                      static_cast<double>(p.minValue + last[index] * (p.maxValue - p.minValue)));
        line += text;
        last.erase(index);
    }
    if (c.note >= 0)
        line += " note=" + std::to_string(c.note);
    if (c.bend)
        line += " bend";
    if (!c.notes.empty()) {
        std::snprintf(text, sizeof text, " played=%zu-notes-from-%.3fs-every-%.3fs", (c.notes.size() + 1) / 2,
                      c.notes.front().seconds, c.notes.size() > 2 ? c.notes[2].seconds - c.notes[0].seconds : 0.0);
        line += text;
    }
    // The knobs automation or edits move, less those --set holds (listed as held=).
    const bool delay = c.product == QDX_ProductCode;
    std::string held;
    const auto moving = [&](const std::vector<int>& indices) {
        std::string names;
        for (const int index : indices) {
            const std::string& name = knobs[static_cast<size_t>(index)].name;
            std::string& list = delay && heldBySet(o, name) ? held : names;
            list += (list.empty() ? "" : ",") + name;
        }
        return names;
    };
    if (const std::string names = moving(c.automated); !names.empty()) {
        std::snprintf(text, sizeof text, " automated(chance=%g,%s)=", static_cast<double>(c.automateChance),
                      c.automateJumps ? "jumps" : "steps");
        line += text + names;
    }
    if (const std::string names = moving(c.edited); !names.empty()) {
        std::snprintf(text, sizeof text, " edited(chance=%g)=", static_cast<double>(c.editChance));
        line += text + names;
    }
    if (!held.empty())
        line += " held=" + held;
    if (c.resetAt >= 0.0) {
        std::snprintf(text, sizeof text, " reset-at=%.3f", c.resetAt);
        line += text;
    }
    if (c.panicAt >= 0.0) {
        std::snprintf(text, sizeof text, " panic-at=%.3f", c.panicAt);
        line += text;
    }
    return line;
}

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return usage();
    // Interrupted or cut off, the run ends between two cases, so the scratch folder is removed.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    ScratchFolder scratch;
    if (!scratch.ok()) {
        std::perror("qdx2-render: scratch folder");
        return 1;
    }
    if (options.list) {
        for (const AM_ProductCode product : {QDX_ProductCode, QDXc_ProductCode}) {
            for (const Knob& knob : knobsOf(product, options.rate)) {
                const AM_ParameterInfo& p = knob.record;
                std::printf("%s %s %s min=%g max=%g default=%g\n", product == QDX_ProductCode ? "delay" : "dynamics",
                            knob.published ? "host" : "editor", knob.name.c_str(), static_cast<double>(p.minValue),
                            static_cast<double>(p.maxValue), static_cast<double>(p.defaultValue));
            }
        }
        return 0;
    }

    const std::vector<Knob> delay = knobsOf(QDX_ProductCode, options.rate);
    const std::vector<Knob> dynamics = knobsOf(QDXc_ProductCode, options.rate);
    for (const auto& setting : options.extra) {
        if (std::none_of(delay.begin(), delay.end(), [&](const Knob& k) { return k.name == setting.first; })) {
            std::fprintf(stderr, "qdx2-render: no knob %s (see --list)\n", setting.first.c_str());
            return usage();
        }
    }
    for (const auto& a : options.automate) {
        if (std::none_of(delay.begin(), delay.end(), [&](const Knob& k) { return k.name == a.knob; })) {
            std::fprintf(stderr, "qdx2-render: no knob %s (see --list)\n", a.knob.c_str());
            return usage();
        }
    }
    // The inputs at each rate a case renders at (the options', or a search state's own).
    std::map<double, std::vector<std::pair<std::vector<float>, std::vector<float>>>> inputsAt;
    const auto inputsFor = [&](double rate) -> const auto& {
        auto& inputs = inputsAt[rate];
        if (inputs.empty()) {
            const size_t frames = static_cast<size_t>(std::llround(options.seconds * rate));
            inputs.resize(options.inputs.size());
            for (size_t k = 0; k < inputs.size(); ++k)
                makeInput(options.inputs[k], rate, frames, inputs[k].first, inputs[k].second);
        }
        return inputs;
    };
    std::vector<Case> cases;
    if (!makeCases(cases, options, delay, dynamics))
        return 1;
    for (const Case& c : cases) {
        if (!options.only.empty() && c.name.find(options.only) == std::string::npos)
            continue;
        if (!options.exact.empty() && std::find(options.exact.begin(), options.exact.end(), c.name) == options.exact.end())
            continue;
        if (options.settings) {
            std::printf("%s\n", settingsOf(c, c.product == QDX_ProductCode ? delay : dynamics, options).c_str());
            continue;
        }
        const auto& inputs = inputsFor(c.rate > 0.0 ? c.rate : options.rate);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (stopRequested)
                return 1;
            const std::string line = renderCase(c, c.product == QDX_ProductCode ? delay : dynamics, options,
                                                options.inputs[k], inputs[k].first, inputs[k].second);
            std::printf("%s\n", line.c_str());
            // A reader that went away ends the run (the scratch folder is still removed).
            if (std::fflush(stdout) != 0)
                return 1;
        }
    }
    return 0;
}
