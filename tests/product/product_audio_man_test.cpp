// The product's audio manager: identity of the variants, the module trees it builds, and the delay heard
// through the whole engine (block latency, parameter manager, MIDI manager, delay engine).

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_CircuitObject.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "product/QDXmain.h"
#include "support/process_rate.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every instance builds its product file system: point the data folder and the home folders into a scratch
// folder that is removed afterwards.
class ProductAudioMan : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qdx2_product_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        scratch = made;
        ASSERT_EQ(::mkdir((scratch + "/QDX2.data").c_str(), 0777), 0);
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch + "/share").c_str(), 1);
        platform::setModulePathOverride(scratch + "/QDX2.so");
        resetFolderDiscoveryForTesting();
    }
    void TearDown() override
    {
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment) {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (!scratch.empty())
            nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    static std::unique_ptr<QDX2_AudioMan> makeEngine(AM_ProductCode code, float rate = 44100.0f)
    {
        auto engine = std::make_unique<QDX2_AudioMan>(code);
        engine->setup();
        AM_ProcessInfo* info = engine->getProcessInfo();
        setProcessRate(*info, rate);
        engine->reset();
        return engine;
    }

    std::string scratch;
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};

private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }
};

TEST_F(ProductAudioMan, VariantsNameThemselves)
{
    const struct {
        AM_ProductCode code;
        const char* nameAndVersion;
        const char* pluginId;
        int32_t version;
        int editorFlag;
        int matrixSlots;
    } cases[] = {
        {QDX_ProductCode, "QDX 2.2", "QDX2", 0x20200, 0, 4},
        {QDXc_ProductCode, "QDXc0.1", "QDXc", 0x20200, 0, 0},
        {AM_productCode("ABCD"), "AM_Plugin", "AM_Plugin", 0, 1, 0}, // unknown: the base's identity
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(c.code);
        const AM_PluginInfo* info = engine->getPluginInfo();
        EXPECT_STREQ(info->nameAndVersion, c.nameAndVersion);
        EXPECT_STREQ(info->vendorName, "Varnel");
        EXPECT_STREQ(info->productName, "QDX2");
        EXPECT_STREQ(info->pluginId, c.pluginId);
        EXPECT_EQ(info->versionNumber, c.version);
        EXPECT_EQ(info->editorFlag, c.editorFlag);
        EXPECT_EQ(engine->getProcessInfo()->versionNumber, c.version);
        EXPECT_EQ(engine->getProcessInfo()->matrixSlotCount, c.matrixSlots);
        EXPECT_EQ(engine->getInstanceId(), c.code);
    }
}

TEST_F(ProductAudioMan, DelayVariantBuildsItsTreeInOrder)
{
    auto engine = makeEngine(QDX_ProductCode);
    const char* expected[] = {"Midi: MidiManager", "MSEG1: MSEG1",      "MSEG2: MSEG2",      "LFO1: Lfo1",
                              "LFO2: Lfo2",        "LFO3: Lfo3",        "LFO4: Lfo4",        "QDX2: QDX2",
                              "QDXc1: DelayLine1", "QDXc2: DelayLine2", "QDXc3: DelayLine3", "QDXc4: DelayLine4"};
    // 0 the main circuit, 1 the parameter manager, then the product's modules in the order they were attached.
    ASSERT_EQ(engine->getNumModules(), 14);
    EXPECT_EQ(engine->getProcessInfo()->moduleCount, 14);
    EXPECT_STREQ(engine->getModuleName(0), "main: Main Loop Circuit");
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(engine->getModuleName(i + 2), expected[i]) << i;

    // The envelopes, the LFOs and the engine sit under the MIDI manager; the lines under the engine.
    AM_AudioObject* midi = engine->getModuleByName("MidiManager");
    ASSERT_NE(midi, nullptr);
    std::vector<std::string> children;
    for (AM_AudioObject* m = midi->getFirstChildModule(); m; m = m->getNextModule())
        children.push_back(m->getName());
    EXPECT_EQ(children, std::vector<std::string>(expected + 1, expected + 8));
    auto* delay = dynamic_cast<QDXmain*>(engine->getModuleByName("QDX2"));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->getNumChannels(), 2);
    int line = 0;
    for (AM_AudioObject* m = delay->getFirstChildModule(); m; m = m->getNextModule(), ++line) {
        EXPECT_STREQ(m->getName(), expected[8 + line]);
        EXPECT_EQ(m, reinterpret_cast<AM_AudioObject*>(delay->getLine(line)));
    }
    EXPECT_EQ(line, 4);
}

TEST_F(ProductAudioMan, DynamicsVariantIsOneModule)
{
    auto engine = makeEngine(QDXc_ProductCode);
    ASSERT_EQ(engine->getNumModules(), 3); // main circuit, parameter manager, the dynamics module
    EXPECT_STREQ(engine->getModuleName(2), "QDXc: QDXc1");
    EXPECT_EQ(engine->getModuleByName("QDX2"), nullptr);
    int length = 0;
    const char* state = engine->getState(&length);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(std::string(state, static_cast<size_t>(length)).find("#AM=QDXc"), std::string::npos);
}

TEST_F(ProductAudioMan, UnknownCodeBuildsNoProductModules)
{
    auto engine = makeEngine(AM_productCode("ABCD"));
    EXPECT_EQ(engine->getNumModules(), 2);
}

// The dynamics variant in 16-frame host blocks, where the main circuit runs what it called before until something
// changes: a new Type and the Active switch, set by the host between two blocks, are heard from the next block on.
TEST_F(ProductAudioMan, DynamicsVariantHearsTypeAndActiveChangesAtTheNextBlock)
{
    constexpr int kBlock = 16;
    constexpr int kFadeBlocks = 520; // the Active crossfade lasts 511 groups of 16 samples
    struct Run {
        std::unique_ptr<QDX2_AudioMan> engine;
        int t = 0;
        // `blocks` blocks of a loud two-tone input; the output, left and right interleaved.
        std::vector<float> play(int blocks)
        {
            std::vector<float> heard;
            float in[2][kBlock], out[2][kBlock];
            AM_ProcessInfo* info = engine->getProcessInfo();
            for (int b = 0; b < blocks; ++b, t += kBlock) {
                for (int i = 0; i < kBlock; ++i) {
                    in[0][i] = 0.9f * std::sin(0.031f * static_cast<float>(t + i));
                    in[1][i] = 0.7f * std::sin(0.017f * static_cast<float>(t + i));
                }
                info->frames = kBlock;
                info->inputs[0] = in[0];
                info->inputs[1] = in[1];
                info->outputs[0] = out[0];
                info->outputs[1] = out[1];
                engine->process();
                for (int i = 0; i < kBlock; ++i) {
                    heard.push_back(out[0][i]);
                    heard.push_back(out[1][i]);
                }
            }
            return heard;
        }
        void set(const char* module, const char* parameter, float value)
        {
            AM_ParameterInfo* p = engine->findParameter(module, parameter);
            ASSERT_NE(p, nullptr) << module << " " << parameter;
            engine->setParameterValue(p->index, value, false);
        }
    };
    Run used{makeEngine(QDXc_ProductCode)};
    Run other{makeEngine(QDXc_ProductCode)};
    other.set("QDXc", "Type", 1.0f);
    ASSERT_NE(used.play(200), other.play(200)); // the two Types sound different with this input

    // Type: both engines change to Type 2, which starts the unit afresh in both.
    used.set("QDXc", "Type", 2.0f);
    other.set("QDXc", "Type", 2.0f);
    EXPECT_EQ(used.play(200), other.play(200));

    // Off: once the fade is over, the input comes through as it is, 16 samples later.
    used.set("main", "#QDXc", 0.0f);
    const int start = used.t;
    const std::vector<float> dry = used.play(kFadeBlocks + 4);
    for (int k = kFadeBlocks * kBlock; k < (kFadeBlocks + 4) * kBlock; ++k) {
        const float t = static_cast<float>(start + k - 16);
        ASSERT_EQ(dry[2 * static_cast<size_t>(k)], 0.9f * std::sin(0.031f * t)) << k;
        ASSERT_EQ(dry[2 * static_cast<size_t>(k) + 1], 0.7f * std::sin(0.017f * t)) << k;
    }

    // On again: the unit starts afresh (as a change of Type there and back starts the other engine's) and is heard
    // at full once the fade is over.
    other.play(kFadeBlocks + 4);
    used.set("main", "#QDXc", 1.0f);
    other.set("QDXc", "Type", 3.0f);
    other.set("QDXc", "Type", 2.0f);
    const std::vector<float> a = used.play(kFadeBlocks + 4);
    const std::vector<float> b = other.play(kFadeBlocks + 4);
    const auto afterFade = static_cast<std::ptrdiff_t>(2 * kFadeBlocks * kBlock);
    EXPECT_TRUE(std::equal(a.begin() + afterFade, a.end(), b.begin() + afterFade));
}

std::string stateOf(QDX2_AudioMan& engine)
{
    int length = 0;
    const char* text = engine.getState(&length);
    return text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

void load(QDX2_AudioMan& engine, const std::string& text)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    engine.setState(copy.data(), static_cast<int>(copy.size()), 0);
}

// The version in "#Vers=" and in a packed program starts as the plug-in's; a loaded state that names another
// version (and resets what it does not mention) brings its own, which the next state carries on.
TEST_F(ProductAudioMan, StatesAndProgramsCarryThePluginVersion)
{
    for (AM_ProductCode code : {QDX_ProductCode, QDXc_ProductCode}) {
        auto engine = makeEngine(code);
        EXPECT_NE(stateOf(*engine).find("\n#Vers=20200\n"), std::string::npos) << code;
        int length = 0;
        const uint8_t* program = engine->getParaMan()->packBinaryChunks(&length);
        ASSERT_NE(program, nullptr);
        uint16_t header[2];
        uint32_t version = 0;
        std::memcpy(header, program, sizeof header);
        std::memcpy(&version, program + 4, sizeof version);
        EXPECT_EQ(header[0], 4);
        EXPECT_EQ(header[1], 0xFFFF);
        EXPECT_EQ(version, 0x20200u) << code;
    }

    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"#AM=QDX2\n#Vers=10100\n#cm=QDX2\nDry=12\n", "\n#Vers=10100\n"},        // a full state: its version
        {"#AM=QDX2\n#Vers=10100\n#defaults=no\n#cm=QDX2\nDry=12\n", "\n#Vers=20200\n"}, // a partial one: kept
        {"#AM=QDX2\n#Vers=0\n#cm=QDX2\nDry=12\n", "\n#Vers=20200\n"},             // no version named
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(QDX_ProductCode);
        load(*engine, c.text);
        const std::string state = stateOf(*engine);
        EXPECT_NE(state.find(c.written), std::string::npos) << c.text;
        EXPECT_NE(state.find("\nDry=12.00\n"), std::string::npos) << c.text;
        // Read again, written again: the same text.
        load(*engine, state);
        EXPECT_EQ(stateOf(*engine), state) << c.text;
    }
}

// The shipped default preset is exactly what the engine writes after loading it at set-up: it is current
// (version included), and loading it changes nothing that a later save would show.
TEST_F(ProductAudioMan, ShippedDefaultPresetIsCurrent)
{
    const char* source = std::getenv("QDX2_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "QDX2_SOURCE_DIR is not set";
    const std::string shipped = std::string(source) + "/data/QDX2.data/Presets/QDX2/default.tvq";
    FILE* in = std::fopen(shipped.c_str(), "rb");
    ASSERT_NE(in, nullptr) << shipped;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, n);
    std::fclose(in);
    EXPECT_NE(text.find("\n#Vers=20200\n"), std::string::npos);

    ASSERT_EQ(::mkdir((scratch + "/QDX2.data/Presets").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((scratch + "/QDX2.data/Presets/QDX2").c_str(), 0777), 0);
    FILE* out = std::fopen((scratch + "/QDX2.data/Presets/QDX2/default.tvq").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);

    auto engine = makeEngine(QDX_ProductCode);
    EXPECT_EQ(stateOf(*engine), text) << "out of date: regenerate it with tools/make-default-preset.sh";
}

// A look's author opens the editor in design mode with the line "!EDITOR=YES" added below the first line of the
// default preset (as docs/editor.md tells): the instances made after that ask for design mode; the shipped preset as it
// stands does not.
TEST_F(ProductAudioMan, EditorLineOfTheDefaultPresetAsksForDesignMode)
{
    const char* source = std::getenv("QDX2_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "QDX2_SOURCE_DIR is not set";
    std::ifstream shipped(std::string(source) + "/data/QDX2.data/Presets/QDX2/default.tvq", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(::mkdir((scratch + "/QDX2.data/Presets").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((scratch + "/QDX2.data/Presets/QDX2").c_str(), 0777), 0);
    const std::string preset = scratch + "/QDX2.data/Presets/QDX2/default.tvq";
    for (const bool editorLine : {false, true})
    {
        std::string edited = text; // the line goes below the first: the text part ends where the binary data begins
        if (editorLine)
            edited.insert(edited.find('\n') + 1, "!EDITOR=YES\n");
        std::ofstream(preset, std::ios::binary | std::ios::trunc) << edited;
        auto engine = makeEngine(QDX_ProductCode);
        EXPECT_EQ(engine->getPluginInfo()->editorFlag, editorLine ? 1 : 0) << editorLine;
    }
}

// The listener's view: a click through the host interface comes back after the 16 samples of block latency
// plus the delay time.
TEST_F(ProductAudioMan, ClickComesBackThroughTheWholeEngine)
{
    auto engine = makeEngine(QDX_ProductCode);
    for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
        AM_ParameterInfo* filter = engine->findParameter(line, "FTyp");
        ASSERT_NE(filter, nullptr) << line;
        engine->setParameterValue(filter->index, 0.0f, false); // Bypass: the echo stays one sample wide
    }

    constexpr int kBlock = 512;
    constexpr int kLatency = 16;
    constexpr int kDelay = 22049; // Sync 1/4 at 120 bpm, 44100 Hz
    const int blocks = (kLatency + 2 * kDelay) / kBlock + 2;
    std::vector<float> inL(static_cast<size_t>(kBlock)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    std::vector<float> heardL, heardR;
    AM_ProcessInfo* info = engine->getProcessInfo();
    for (int b = 0; b < blocks; ++b) {
        std::fill(inL.begin(), inL.end(), 0.0f);
        std::fill(inR.begin(), inR.end(), 0.0f);
        if (b == 0)
            inL[0] = inR[0] = 1.0f;
        info->frames = kBlock;
        info->tempo = 120.0;
        info->beatsPerBar = 4.0f;
        info->inputs[0] = inL.data();
        info->inputs[1] = inR.data();
        info->outputs[0] = outL.data();
        info->outputs[1] = outR.data();
        engine->process();
        heardL.insert(heardL.end(), outL.begin(), outL.end());
        heardR.insert(heardR.end(), outR.begin(), outR.end());
    }

    auto peak = [](const std::vector<float>& x, int from, int to) {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(x[static_cast<size_t>(best)]))
                best = i;
        return best;
    };
    for (const auto* side : {&heardL, &heardR}) {
        EXPECT_FLOAT_EQ((*side)[kLatency], 0.8f); // Dry 80 %
        const int echo = peak(*side, kLatency + 1, kLatency + kDelay + 200);
        EXPECT_EQ(echo, kLatency + kDelay);
        EXPECT_NEAR(20.0f * std::log10((*side)[static_cast<size_t>(echo)]), 0.0f, 0.1f); // four lines at -12 dB
        const int second = peak(*side, echo + 200, static_cast<int>(side->size()));
        EXPECT_EQ(second, kLatency + 2 * kDelay);
        EXPECT_NEAR(20.0f * std::log10((*side)[static_cast<size_t>(second)]), -18.06f, 0.1f);
        for (float x : *side)
            ASSERT_TRUE(std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL);
    }
}

} // namespace
