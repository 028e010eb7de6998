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
//   random:<n>[+note]      n = 0 .. --cases - 1: every knob random, about one in ten at an end of its range (a
//                          knob's value comes from n and its name); every other one holds a note (C4) from the
//                          start, for the envelopes and key follow
//   special:<what>         every line's Ratio at 0; every line's Resonance at 100; the master feedback at 100;
//                          the user feedback matrix with every entry at +100 or -100; every line's milliseconds at
//                          the minimum and the maximum, in both millisecond time bases
//   dyn-min:, dyn-max:, dyn-random:  the same states of the dynamics variant (--dyn-cases random ones)
//
// Usage: qdx2-render [--rate R] [--block B] [--seconds S] [--cases N] [--dyn-cases N] [--only TEXT]
//                    [--input noise|tone|hot|impulse] [--presets FOLDER] [--list]
// A line: <case> hash=<FNV-1a 64 of the output floats, left then right> peak=<dBFS> rms=<dBFS>
//         half=<RMS dBFS of each half second, comma separated> bad=<NaN or infinite samples>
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
#include <iterator>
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

enum class Input { Noise, Tone, Hot, Impulse };

struct Options {
    double rate = 44100.0;
    int block = 512;
    double seconds = 3.0;
    int cases = 240;
    int dynCases = 40;
    std::string only;
    Input input = Input::Noise;
    std::string presets = QDX2_PRESET_DIR;
    bool list = false;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: qdx2-render [options]\n"
                 "  --rate R          sample rate (default 44100)\n"
                 "  --block B         host block, 1 to %d frames (default 512)\n"
                 "  --seconds S       length of each render (default 3)\n"
                 "  --cases N         random states of the delay engine (default 240)\n"
                 "  --dyn-cases N     random states of the dynamics variant (default 40)\n"
                 "  --only TEXT       only the cases whose name holds TEXT\n"
                 "  --input KIND      noise (0.5, default), tone (440 Hz at 0.25), hot (noise at 100 after\n"
                 "                    0.5 s of silence) or impulse (1.0 at the first frame)\n"
                 "  --presets FOLDER  the shipped presets (default: the source tree's)\n"
                 "  --list            print the knobs the cases set (host: published, editor: not) and stop\n",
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

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--list") {
            o.list = true;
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
        else if (arg == "--dyn-cases")
            ok = parseNumber(value, o.dynCases) && o.dynCases >= 0;
        else if (arg == "--only")
            o.only = value;
        else if (arg == "--presets")
            o.presets = value;
        else if (arg == "--input") {
            const std::string_view kind = value;
            if (kind == "noise")
                o.input = Input::Noise;
            else if (kind == "tone")
                o.input = Input::Tone;
            else if (kind == "hot")
                o.input = Input::Hot;
            else if (kind == "impulse")
                o.input = Input::Impulse;
            else
                ok = false;
        } else
            ok = false;
        if (!ok)
            return false;
    }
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

void makeInput(const Options& o, size_t frames, std::vector<float>& left, std::vector<float>& right)
{
    switch (o.input) {
    case Input::Noise:
        left = makeNoise(frames, 0.5f, 1);
        right = makeNoise(frames, 0.5f, 2);
        break;
    case Input::Hot: {
        left = makeNoise(frames, 100.0f, 1);
        right = makeNoise(frames, 100.0f, 2);
        const size_t silence = std::min(frames, static_cast<size_t>(0.5 * o.rate));
        std::fill_n(left.begin(), silence, 0.0f);
        std::fill_n(right.begin(), silence, 0.0f);
        break;
    }
    case Input::Tone:
        left.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = 0.25f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * static_cast<double>(i) / o.rate));
        right = left;
        break;
    case Input::Impulse:
        left.assign(frames, 0.0f);
        if (frames > 0)
            left[0] = 1.0f;
        right = left;
        break;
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

    // A note on as processEvents passes it on, at the start of the next block.
    void noteOn(int note, int velocity)
    {
        engine->receiveMidiEvent(AM_MidiEvent_Note, 0, static_cast<float>(note), static_cast<float>(velocity), 0);
    }

    // Processes the input in host blocks of `block` frames into the output, as processReplacing does.
    void process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR, int block, double rate)
    {
        const size_t frames = inL.size();
        outL.assign(frames, 0.0f);
        outR.assign(frames, 0.0f);
        // The host's buffers: inputs and outputs are separate, as processReplacing receives them.
        std::vector<float> blockInL(static_cast<size_t>(block)), blockInR(static_cast<size_t>(block));
        std::vector<float> blockOutL(static_cast<size_t>(block)), blockOutR(static_cast<size_t>(block));
        AM_ProcessInfo* info = engine->getProcessInfo();
        for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min(frames - at, static_cast<size_t>(block)));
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
            info->frames = n;

            const unsigned saved = _mm_getcsr();
            _mm_setcsr(saved | kFlushDenormalBits);
            engine->process();
            _mm_setcsr(saved);

            std::copy_n(blockOutL.begin(), n, outL.begin() + static_cast<long>(at));
            std::copy_n(blockOutR.begin(), n, outR.begin() + static_cast<long>(at));
        }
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
    std::vector<char> state;                     // loaded first when not empty
    std::vector<std::pair<int, float>> settings; // knob, normalised value
    bool heldNote = false;                       // a note held from the first block on (envelopes, key follow)
};

std::vector<Knob> knobsOf(AM_ProductCode product, double rate) { return HostedEngine(product, rate).knobs(); }

// The cases of one variant's states, their names after prefix: each knob alone at its minimum and at its maximum,
// then randomCount states with every knob random, about one in ten at an end of its range. A knob's random value
// comes from the state's number and the knob's name: a knob added or removed changes no other knob's value.
void addStateCases(std::vector<Case>& cases, AM_ProductCode product, const std::vector<Knob>& knobs,
                   const std::string& prefix, int randomCount)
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
        // Every other delay state also holds a note, as the envelopes and the key's modulation need one.
        c.heldNote = product == QDX_ProductCode && n % 2 == 1;
        c.name = prefix + "random:" + std::to_string(n) + (c.heldNote ? "+note" : "");
        for (size_t i = 0; i < knobs.size(); ++i) {
            const std::string& name = knobs[i].name;
            Random random(fnv1a(name.data(), name.size(), kFnvOffset) ^ (uint64_t{product} << 32) ^
                          static_cast<uint64_t>(n));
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

Case special(const std::vector<Knob>& knobs, const std::string& name, std::initializer_list<Target> targets)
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
bool makeCases(std::vector<Case>& cases, const Options& o, const std::vector<Knob>& delay,
               const std::vector<Knob>& dynamics)
{
    if (!addPresetCases(cases, o.presets))
        return false;
    cases.push_back(Case{"defaults", QDX_ProductCode, {}, {}});
    cases.push_back(Case{"dyn-defaults", QDXc_ProductCode, {}, {}});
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
    addStateCases(cases, QDXc_ProductCode, dynamics, "dyn-", o.dynCases);
    return true;
}

// ---- one render and its line ----

double toDb(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

std::string describe(const std::string& name, const std::vector<float>& left, const std::vector<float>& right,
                     double rate)
{
    uint64_t hash = kFnvOffset;
    hash = fnv1a(left.data(), left.size() * sizeof(float), hash);
    hash = fnv1a(right.data(), right.size() * sizeof(float), hash);

    const size_t frames = left.size();
    const size_t half = std::max<size_t>(1, static_cast<size_t>(std::llround(rate / 2.0)));
    double peak = 0.0, sum = 0.0, halfSum = 0.0;
    long bad = 0;
    std::string halves;
    char text[64];
    for (size_t i = 0; i < frames; ++i) {
        for (const float x : {left[i], right[i]}) {
            if (!std::isfinite(x)) {
                ++bad;
                continue;
            }
            const double v = x;
            peak = std::max(peak, std::fabs(v));
            sum += v * v;
            halfSum += v * v;
        }
        if ((i + 1) % half == 0 || i + 1 == frames) {
            const size_t span = (i % half) + 1;
            std::snprintf(text, sizeof text, "%s%.1f", halves.empty() ? "" : ",",
                          toDb(std::sqrt(halfSum / (2.0 * static_cast<double>(span)))));
            halves += text;
            halfSum = 0.0;
        }
    }
    const double rms = frames ? std::sqrt(sum / (2.0 * static_cast<double>(frames))) : 0.0;
    char line[256];
    std::snprintf(line, sizeof line, " hash=%016llx peak=%.2f rms=%.2f half=", static_cast<unsigned long long>(hash),
                  toDb(peak), toDb(rms));
    return name + line + halves + " bad=" + std::to_string(bad);
}

std::string renderCase(const Case& c, const std::vector<Knob>& knobs, const Options& o, const std::vector<float>& inL,
                       const std::vector<float>& inR)
{
    // The random LFO waveforms draw from process-wide noise: every case starts it afresh.
    AM_resetNoiseWords();
    HostedEngine engine(c.product, o.rate);
    if (!c.state.empty())
        engine.loadState(c.state);
    for (const auto& [index, value] : c.settings)
        engine.set(knobs[static_cast<size_t>(index)], value);
    engine.resume();
    if (c.heldNote)
        engine.noteOn(60, 100);
    std::vector<float> outL, outR;
    engine.process(inL, inR, outL, outR, o.block, o.rate);
    return describe(c.name, outL, outR, o.rate);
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
    const size_t frames = static_cast<size_t>(std::llround(options.seconds * options.rate));
    std::vector<float> inL, inR;
    makeInput(options, frames, inL, inR);
    std::vector<Case> cases;
    if (!makeCases(cases, options, delay, dynamics))
        return 1;
    for (const Case& c : cases) {
        if (stopRequested)
            return 1;
        if (!options.only.empty() && c.name.find(options.only) == std::string::npos)
            continue;
        const std::string line = renderCase(c, c.product == QDX_ProductCode ? delay : dynamics, options, inL, inR);
        std::printf("%s\n", line.c_str());
        // A reader that went away ends the run (the scratch folder is still removed).
        if (std::fflush(stdout) != 0)
            return 1;
    }
    return 0;
}
