// The VST 2.4 effect as a host meets it: the entry point, the effect record and channel configuration, audio
// blocks with transport, parameters in both index spaces, MIDI events, the editor hand-over and closing.

#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VSTPluginMain.h"
#include "vst2_spy_engine.h"
#include "vst2_test_host.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "support/forked_processes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The cast is unchecked: it holds only for records whose effect derives from AM_VST_base, as those
// from openEffect and makeEffect do. The record keeps a pointer to its effect object, so the
// result is valid until effClose.
AM_VST_base* effectOf(AEffect* e) { return static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e)); }

// Builds the effect directly instead of through VSTPluginMain, so that a test can choose the
// engine factory. It does nothing beyond construction: a test that plays audio sets the sample
// rate itself, and each test that uses it ends with effClose, which deletes the object in the VST
// 2 SDK.
AEffect* makeEffect(AM_VST_base::EngineFactory factory)
{
    return (new AM_VST_Edit(TestHost::callback, factory))->getAeffect();
}

// Compares magnitudes over the half-open range from..to, so a negative peak counts too. The strict
// comparison keeps the first of several equal peaks, and an empty range returns from. Both limits
// have to lie within x.
int peakIndex(const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(x[static_cast<size_t>(best)]))
            best = i;
    return best;
}

// Stops at the first bad sample and prints it. A zero passes, since it is classified apart from
// subnormal numbers. ASSERT_TRUE leaves only this helper, so the calling test carries on and is
// marked as failed.
void expectClean(const std::vector<float>& x)
{
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL) << v;
}

// ---- Entry point and the record ----

TEST_F(Vst2Test, EntryPointNeedsAHostThatAnswersItsVersion)
{
    // The null callback comes first: there is nothing to ask for a version, so the entry point has
    // to refuse it before making any call.
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
    host.version = 0;
    EXPECT_EQ(VSTPluginMain(TestHost::callback), nullptr);
}

TEST_F(Vst2Test, RecordOfTheProductEffect)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, 0x51445832); // 'QDX2'
    EXPECT_EQ(e->numPrograms, 1);
    // The record counts published parameters only. Internal ones are reached above
    // AM_VST2_InternalBase and stay out of what a host enumerates.
    EXPECT_EQ(e->numParams, engine->getNumParameters(true));
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->initialDelay, engine->getPluginInfo()->latency);
    // The flags are compared as a whole, so an extra flag fails the test just as a missing one
    // does.
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsHasEditor); // has a tail
    // No parent window is passed, so the editor has to refuse to open and answer 0.
    EXPECT_EQ(dispatch(e, effEditOpen), 0);
    EXPECT_EQ(dispatch(e, effGetVstVersion), kVstVersion);
    EXPECT_STREQ(engine->getHostName(), "Test Host");
    EXPECT_STREQ(effectOf(e)->getStoredProgramName(), "initialize");
    EXPECT_EQ(std::string(effectOf(e)->getPluginFolder()), scratch + "/");
    EXPECT_STREQ(effectOf(e)->getPluginFileName(), "QDX2.so");

    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    // The check has to come before the query below: asking for the arrangement is itself what
    // turns the negotiated state to true.
    EXPECT_FALSE(effectOf(e)->isArrangementNegotiated());
    // The address of the input pointer travels as an integer in the value argument, that of the
    // output pointer in the data argument. The effect fills in both pointers, hence the null check
    // before they are read.
    EXPECT_EQ(dispatch(e, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->type, kSpeakerArrStereo);
    EXPECT_EQ(in->numChannels, 2);
    EXPECT_EQ(out->type, kSpeakerArrStereo);
    EXPECT_EQ(out->numChannels, 2);
    EXPECT_TRUE(effectOf(e)->isArrangementNegotiated());
    closeEffect(e);
}

TEST_F(Vst2Test, HostNameFallsBackToTheProgramName)
{
    // Cleared before the effect opens, because the engine is given its host name on the way up.
    // The expected text is the name of the running test program, so renaming the executable
    // changes it.
    host.productName.clear();
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(effectOf(e)->getAudioMan()->getHostName(), "test_vst2");
    closeEffect(e);
}

// Returns null without throwing, the quiet counterpart of failToMakeEngine. The path tests use it
// because the folder and file name do not depend on an engine.
AM_AudioMan* noEngine() { return nullptr; }

TEST_F(Vst2Test, PluginFolderAndFileName)
{
    struct Case {
        std::string library; // below the scratch folder
        std::string folder;  // expected, below the scratch folder
        std::string file;
    };
    // 300 characters push the path past the 255 that are kept. The last slash that survives is the
    // one after the scratch folder, so everything behind it counts as the file name: a scratch
    // path of 20 characters leaves 255 - 20 - 1 = 234 letters. The scratch path itself must be
    // shorter than 255 characters, or the unsigned subtraction wraps.
    const std::string deep(300, 'd');
    const Case cases[] = {
        {"QDX2.so", "/", "QDX2.so"},
        {"sub/QDX2_2io.so", "/sub/", "QDX2_2io.so"},
        // Longer than the buffer: cut, the folder found within what fits.
        {deep + "/QDX2.so", "/", deep.substr(0, 255 - scratch.size() - 1)},
    };
    for (const Case& c : cases) {
        // Set before the effect is built, so that the name is in place when the effect looks up
        // its own path.
        setLibraryName(c.library);
        AEffect* e = makeEffect(noEngine);
        EXPECT_EQ(effectOf(e)->getPluginFolder(), scratch + c.folder);
        EXPECT_EQ(std::string(effectOf(e)->getPluginFileName()), c.file);
        dispatch(e, effClose);
    }
    // A path without a slash leaves the folder empty and makes the whole string the file name. The
    // effect logs the failed search but is still built.
    platform::setModulePathOverride("QDX2.so"); // no folder at all
    AEffect* e = makeEffect(noEngine);
    EXPECT_STREQ(effectOf(e)->getPluginFolder(), "");
    EXPECT_STREQ(effectOf(e)->getPluginFileName(), "QDX2.so");
    EXPECT_TRUE(log.contains("scanning path for .so did not succeed!"));
    dispatch(e, effClose);
}

// A real product engine with only its channel count altered. The change is made before the pointer
// is returned, so the effect already sees six channels when it first reads the plug-in info.
AM_AudioMan* makeSixChannelEngine()
{
    auto* engine = new QDX2_AudioMan(QDX_ProductCode);
    engine->getPluginInfo()->channelsPerBus = 6;
    return engine;
}

// Three channels is the count for which the effect is expected to find no matching arrangement:
// the type stays 0 and a warning is logged, yet the record still reports three inputs and outputs.
AM_AudioMan* makeThreeChannelEngine()
{
    auto* engine = new QDX2_AudioMan(QDX_ProductCode);
    engine->getPluginInfo()->channelsPerBus = 3;
    return engine;
}

TEST_F(Vst2Test, ChannelConfigurationFollowsTheEngine)
{
    struct Case {
        const char* library;
        AM_VST_base::EngineFactory factory;
        int channels;       // numInputs and numOutputs
        VstInt32 type;      // of both arrangements
        int arrangement;    // channel count of both arrangements
        bool wrongCount;
    };
    // Rows one and two use the same six-channel engine and differ only in the library name: "_2io"
    // in the file name cuts the effect down to stereo. Row three keeps the engine's count although
    // the effect complains about it.
    const Case cases[] = {
        {"QDX2.so", makeSixChannelEngine, 6, kSpeakerArr51, 6, false},
        {"QDX2_2io.so", makeSixChannelEngine, 2, kSpeakerArrStereo, 2, false}, // forced stereo
        {"QDX2.so", makeThreeChannelEngine, 3, 0, 3, true},
    };
    for (const Case& c : cases) {
        setLibraryName(c.library);
        // The log keeps growing over the cases. Remembering its length here and taking the text
        // from there on isolates what this one construction wrote; otherwise a message from an
        // earlier case would satisfy a later one.
        const size_t logStart = log.collected().size();
        AEffect* e = makeEffect(c.factory);
        const std::string logged = log.collected().substr(logStart);
        EXPECT_EQ(e->numInputs, c.channels) << c.library;
        EXPECT_EQ(e->numOutputs, c.channels) << c.library;
        VstSpeakerArrangement* in = nullptr;
        VstSpeakerArrangement* out = nullptr;
        dispatch(e, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
        ASSERT_TRUE(in && out);
        EXPECT_EQ(in->type, c.type);
        EXPECT_EQ(out->type, c.type);
        EXPECT_EQ(in->numChannels, c.arrangement);
        EXPECT_EQ(out->numChannels, c.arrangement);
        // Comparing two truth values checks both directions: the message has to appear where it is
        // expected and be absent in the other cases.
        EXPECT_EQ(logged.find("WRONG NUMBER OF CHANNELS - FLEASE FIX!") != std::string::npos, c.wrongCount);
        EXPECT_EQ(logged.find("Force Stereo") != std::string::npos, std::string(c.library) == "QDX2_2io.so");
        dispatch(e, effClose);
    }
}

// ---- Audio ----

// The listener's view: a click played through the host interface comes back after the engine's latency plus the
// default delay (a quarter note at 120 bpm), with the filters bypassed so the echo stays one sample wide.
TEST_F(Vst2Test, ClickReturnsAfterLatencyAndTheDefaultDelay)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();
    for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
        AM_ParameterInfo* filter = engine->findParameter(line, "FTyp");
        ASSERT_NE(filter, nullptr) << line;
        // The index in the parameter record is an internal one, so the base is added. Without it
        // the number would be taken as a published index and reach another parameter or none.
        e->setParameter(e, AM_VST2_InternalBase + filter->index, 0.0f);
    }
    const int latency = e->initialDelay;
    constexpr int kBlock = 512;
    // At 44100 Hz a quarter note at 120 bpm lasts 0.5 s, or 22050 samples. The echo is expected
    // one sample earlier than that, counted from the dry click.
    constexpr int kDelay = 22049;
    // Enough blocks for the latency and two delay times. The division rounds down and the added
    // two blocks make up for it: with no latency, 44098 / 512 gives 86, so 88 blocks or 45056
    // samples are played.
    const int blocks = (latency + 2 * kDelay) / kBlock + 2;
    std::vector<float> right;
    std::vector<float> left = runStereo(e, blocks, kBlock, [](int i) { return i == 0 ? 1.0f : 0.0f; }, &right);
    for (const auto* side : {&left, &right}) {
        EXPECT_FLOAT_EQ((*side)[static_cast<size_t>(latency)], 0.8f); // the dry signal, 80 %
        // The search starts one sample after the dry click, which could otherwise be taken for the
        // peak. It runs 200 samples past the expected place, so an echo that comes a little late
        // is reported with its real position.
        const int echo = peakIndex(*side, latency + 1, latency + kDelay + 200);
        EXPECT_EQ(echo, latency + kDelay);
        // 0.1 dB around full level allows roughly 0.989 to 1.012. The sample goes into the
        // logarithm with its sign, so an inverted echo yields NaN and fails as well.
        EXPECT_NEAR(20.0f * std::log10((*side)[static_cast<size_t>(echo)]), 0.0f, 0.1f);
        expectClean(*side);
    }
    EXPECT_EQ(host.lastTimeFilter, 0x2E00);
    closeEffect(e);
}

TEST_F(Vst2Test, BlocksWithoutFramesOrBuffersTouchNothing)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    float left[8], right[8];
    std::fill(std::begin(left), std::end(left), 7.0f);
    std::fill(std::begin(right), std::end(right), 7.0f);
    // The same arrays serve as input and output, so the calls below work in place and a stray
    // write shows up as a value other than 7.
    float* outs[2] = {left, right};
    e->processReplacing(e, outs, outs, 0);
    // A negative frame count has to be turned away like zero, before it can become a loop limit or
    // a buffer size.
    e->processReplacing(e, outs, outs, -8);
    EXPECT_TRUE(std::all_of(std::begin(left), std::end(left), [](float v) { return v == 7.0f; }));
    // Null pointer arrays: the engine runs without host channels.
    e->processReplacing(e, nullptr, nullptr, 8);
    closeEffect(e);
}

TEST_F(Vst2Test, RenderModeFollowsTheHostProcessLevel)
{
    struct Case {
        VstInt32 level;
        int mode;
    };
    // Offline gives 1; realtime, user and prefetch give 0. Unknown gives -1, and so does 7, which
    // stands for a number outside the defined levels.
    const Case cases[] = {{kVstProcessLevelOffline, 1}, {kVstProcessLevelRealtime, 0}, {kVstProcessLevelUser, 0},
                          {kVstProcessLevelUnknown, -1}, {7, -1}, {kVstProcessLevelPrefetch, 0}};
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();
    for (const Case& c : cases) {
        host.processLevel = c.level;
        dispatch(e, effStartProcess); // a state change makes the next block ask the host again
        // The mode is refreshed inside audio processing, so one block has to run before it can be
        // read. The same block clears the state-change flag checked below.
        runStereo(e, 1, 64, [](int) { return 0.0f; });
        EXPECT_EQ(engine->getRenderMode(), c.mode) << c.level;
        EXPECT_FALSE(effectOf(e)->isProcessStateChanged());
    }
    closeEffect(e);

    // Here the level is unknown before the effect exists, so the message and the mode of -1 come
    // from opening alone, with no block played.
    host.processLevel = kVstProcessLevelUnknown;
    e = openEffect();
    EXPECT_TRUE(log.contains("AM_VST_base getCurrentProcessLevel() < 1"));
    EXPECT_EQ(effectOf(e)->getAudioMan()->getRenderMode(), -1);
    closeEffect(e);
}

TEST_F(Vst2Test, TransportWithoutTimeInformationIs120BpmIn44)
{
    // Switched off before opening, so the effect never receives a time record. The values below
    // are therefore its own defaults and not leftovers from an earlier answer of the host.
    host.giveTime = false;
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    runStereo(e, 1, 256, [](int) { return 0.0f; });
    const AM_ProcessInfo* info = effectOf(e)->getAudioMan()->getProcessInfo();
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->beatsPerBar, 4.0f);
    EXPECT_EQ(info->barStart, 0.0);
    EXPECT_EQ(info->frames, 256);
    closeEffect(e);
}

TEST_F(Vst2Test, RepeatedHostPositionKeepsTheEnginesSongPosition)
{
    // The host time stays as set here for the whole test. To the effect, the second block
    // therefore looks like a host that reports the same position twice.
    host.time.ppqPos = 9.5;
    host.time.barStartPos = 6.0; // deliberately not the bar of 9.5 in 3/4: shows whose bar start is used
    host.time.timeSigNumerator = 3;
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    const AM_ProcessInfo* info = effectOf(e)->getAudioMan()->getProcessInfo();

    runStereo(e, 1, 512, [](int) { return 0.0f; });
    // The first block has no earlier position to compare with, so it counts as a jump and takes
    // over the host's numbers, including the bar start of 6 where 9.5 in 3/4 would give 9.
    EXPECT_EQ(info->positionJump, 1);
    EXPECT_EQ(info->barStart, 6.0);
    EXPECT_EQ(info->beatsPerBar, 3.0f);
    // Copied by value, because info points to the engine's live record and the next block
    // overwrites it. The position has already moved past 9.5 by the length of one block: at 44100
    // Hz and 120 bpm, 512 frames are about 0.023 quarter notes.
    const double advanced = info->songPosition;
    EXPECT_GT(advanced, 9.5);

    runStereo(e, 1, 512, [](int) { return 0.0f; });
    EXPECT_EQ(info->positionJump, 0);
    EXPECT_GT(info->songPosition, advanced); // kept advancing, not reset to the host's 9.5
    // The position is still between 9 and 12 after two blocks, so the bar start now comes out as
    // 9, computed from the engine's own position instead of the host's 6.
    EXPECT_EQ(info->barStart, 9.0);          // floor(song position / 3) * 3
    closeEffect(e);
}

TEST_F(Vst2Test, TransportNumbersTheEngineCannotCountWithAreReplaced)
{
    // Each of the three would spoil later arithmetic: a NaN tempo and an infinite position spread
    // through every sum they enter, and a denominator of 0 would be divided by when the beats per
    // bar are worked out.
    host.time.tempo = std::nan("");
    host.time.ppqPos = INFINITY;
    host.time.timeSigDenominator = 0;
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    // 20 blocks with a click every 100 samples keep signal running through the engine, so a delay
    // time or position that is not finite has a chance to show up in the audio, which is checked
    // below along with the transport record.
    const std::vector<float> heard = runStereo(e, 20, 512, [](int i) { return i % 100 == 0 ? 0.5f : 0.0f; });
    const AM_ProcessInfo* info = effectOf(e)->getAudioMan()->getProcessInfo();
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->beatsPerBar, 4.0f);
    EXPECT_TRUE(std::isfinite(info->songPosition));
    expectClean(heard);
    closeEffect(e);
}

TEST_F(Vst2Test, SampleRateReachesTheEngine)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    const AM_ProcessInfo* info = effectOf(e)->getAudioMan()->getProcessInfo();
    // The rate travels in the floating-point argument of the dispatcher. The engine keeps it in
    // several forms, so the checks below make sure that they all change together.
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(info->sampleRate, 96000.0f);
    EXPECT_EQ(info->sampleRateD, 96000.0);
    EXPECT_EQ(info->invSampleRateD, 1.0 / 96000.0);
    EXPECT_EQ(info->intSampleRate, 96000);
    // Zero and negative rates, NaN and infinity cannot be calculated with. 3e9 is finite but above
    // INT_MAX (2147483647), so it would not fit the integer copy of the rate. Each one has to
    // leave the previous 96000 in place.
    for (float bad : {0.0f, -44100.0f, NAN, INFINITY, 3e9f}) {
        dispatch(e, effSetSampleRate, 0, 0, nullptr, bad);
        EXPECT_EQ(info->sampleRateD, 96000.0) << bad;
    }
    closeEffect(e);
}

// ---- Parameters ----

TEST_F(Vst2Test, ParametersInBothIndexSpaces)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();

    // A continuous published parameter ranging -24..24: 0.5 is its middle.
    AM_ParameterInfo* out = nullptr;
    for (int i = 0; i < engine->getNumParameters(true) && !out; ++i) {
        AM_ParameterInfo* r = engine->getParameterInfo(i, true);
        if (r->baseType() == k_continuous && r->minValue == -24.0f && r->maxValue == 24.0f)
            out = r;
    }
    ASSERT_NE(out, nullptr);
    ASSERT_GE(out->publishedIndex, 0);
    // The host value maps linearly onto the range: -24 + 0.5 * 48 = 0, and 0.75 gives 12. These
    // numbers are exact in a float, which is why the test compares without a tolerance.
    e->setParameter(e, out->publishedIndex, 0.5f);
    EXPECT_EQ(engine->getParameterValue(out->index, false), 0.0f);
    e->setParameter(e, out->publishedIndex, 0.75f);
    EXPECT_EQ(engine->getParameterValue(out->index, false), 12.0f);
    EXPECT_EQ(e->getParameter(e, out->publishedIndex), 0.75f);
    // The same parameter read through the internal index space has to give the same normalised
    // value: (12 + 24) / 48 = 0.75.
    EXPECT_EQ(e->getParameter(e, AM_VST2_InternalBase + out->index), 0.75f);
    // Host values outside 0..1 are held to the range; NaN changes nothing.
    e->setParameter(e, out->publishedIndex, 3.0f);
    EXPECT_EQ(engine->getParameterValue(out->index, false), 24.0f);
    e->setParameter(e, out->publishedIndex, NAN);
    EXPECT_EQ(engine->getParameterValue(out->index, false), 24.0f);

    // Every internal parameter: the normalised value from its own record, 0 when its range is empty.
    for (int i = 0; i < engine->getNumParameters(false); ++i) {
        AM_ParameterInfo* r = engine->getParameterInfo(i, false);
        const float plain = engine->getParameterValue(i, false);
        // The test for equal limits avoids 0 / 0, which would give NaN. The comparison below is
        // exact, so the effect has to normalise with the same float operations; a rearranged
        // formula may differ in the last bit.
        const float expected = r->minValue == r->maxValue ? 0.0f : (plain - r->minValue) / (r->maxValue - r->minValue);
        ASSERT_EQ(e->getParameter(e, AM_VST2_InternalBase + i), expected) << i;
    }
    closeEffect(e);
}

TEST_F(Vst2Test, OutOfRangeParameterIndicesAreRefused)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();
    // The state is copied into a string at once, since the engine hands out a pointer to its own
    // text and is asked again at the end. Equal texts before and after show that no refused index
    // changed a parameter.
    const std::string before = [&] {
        int length = 0;
        const char* text = engine->getState(&length);
        return std::string(text, static_cast<size_t>(length));
    }();
    // The edges of both index spaces: below zero, one past the last published parameter, one below
    // the internal base and one past the last internal parameter. The integer extremes would
    // expose index arithmetic that overflows.
    const VstInt32 bad[] = {-1, INT_MIN, e->numParams, AM_VST2_InternalBase - 1,
                            AM_VST2_InternalBase + engine->getNumParameters(false), INT_MAX};
    for (VstInt32 index : bad) {
        e->setParameter(e, index, 1.0f);
        EXPECT_EQ(e->getParameter(e, index), 0.0f) << index;
        // Starts as "x" so that a call which leaves the buffer alone cannot pass for one that
        // wrote an empty name.
        char text[64] = "x";
        dispatch(e, effGetParamName, index, 0, text);
        EXPECT_STREQ(text, "") << index;
        dispatch(e, effGetParamDisplay, index, 0, text);
        EXPECT_STREQ(text, "") << index;
    }
    int length = 0;
    const char* text = engine->getState(&length);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), before);
    closeEffect(e);
}

TEST_F(Vst2Test, ParameterTexts)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_AudioMan* engine = effectOf(e)->getAudioMan();
    AM_ParameterInfo* first = engine->getParameterInfo(0, true);
    ASSERT_NE(first, nullptr);
    char text[64] = {};
    dispatch(e, effGetParamName, 0, 0, text);
    // The name handed to the host is cut to 8 characters, so a 10-letter short name loses its last
    // two. strnlen also stops at 8 and never looks further into the record.
    EXPECT_EQ(std::string(text), std::string(first->shortName, strnlen(first->shortName, 8)));
    // The last byte is left at 0, so the buffer is still a terminated string if the call writes
    // nothing.
    std::memset(text, 'x', sizeof text - 1); // the label must be written, and empty
    dispatch(e, effGetParamLabel, 0, 0, text);
    EXPECT_STREQ(text, "");
    // The record was fetched by published index 0, but its index field is internal, hence false as
    // the last argument.
    engine->setParameterValue(first->index, 100.0f, false);
    dispatch(e, effGetParamDisplay, 0, 0, text);
    EXPECT_STREQ(text, "100.00");
    EXPECT_TRUE(log.contains("Param 0"));
    closeEffect(e);
}

// ---- MIDI ----

VstMidiEvent midi(unsigned char status, unsigned char data1, unsigned char data2, VstInt32 delta = 0)
{
    // Zeroes the fields that are not set below. The data bytes are stored as char, which is signed
    // on common platforms: status 0x90 then reads back as -112, so the receiver has to convert or
    // mask before comparing.
    VstMidiEvent m{};
    m.type = kVstMidiType;
    m.byteSize = sizeof m;
    m.deltaFrames = delta;
    m.midiData[0] = static_cast<char>(status);
    m.midiData[1] = static_cast<char>(data1);
    m.midiData[2] = static_cast<char>(data2);
    return m;
}

// Builds the variable-length event list a host passes. The block lies in storage and its slots
// point into midis, so the object must outlive the dispatch call, midis must not be resized, and a
// copy would still point into the object it was copied from.
struct EventBlock {
    explicit EventBlock(std::vector<VstMidiEvent> list) : midis(std::move(list))
    {
        // The SDK declares the slot array with a fixed length of two, so a longer list needs raw
        // memory behind the header. Those two slots are already part of sizeof(VstEvents), which
        // makes this slightly more than required.
        storage.resize(sizeof(VstEvents) + midis.size() * sizeof(VstEvent*));
        block = reinterpret_cast<VstEvents*>(storage.data());
        block->numEvents = static_cast<VstInt32>(midis.size());
        for (size_t i = 0; i < midis.size(); ++i)
            block->events[i] = reinterpret_cast<VstEvent*>(&midis[i]);
    }
    std::vector<VstMidiEvent> midis;
    std::vector<unsigned char> storage;
    VstEvents* block;
};

TEST_F(Vst2Test, MidiEventsReachTheEngineDecoded)
{
    AEffect* e = makeEffect(makeSpyEngine);
    // Valid only because the effect was built with makeSpyEngine; with another factory the cast
    // would compile but point at the wrong type.
    auto* spy = static_cast<SpyEngine*>(effectOf(e)->getAudioMan());
    struct Case {
        VstMidiEvent event;
        SpyEvent expected;
    };
    // Expected fields are type, index, value, data and offset. Pitch bend joins both data bytes to
    // 14 bits around 8192: 0 and 64 give 64 * 128 = 8192, so 0; 127 and 127 give 16383, so 8191 /
    // 8192; two zeros give -1. Pressure is divided by 127, with the key as index for poly pressure
    // and -1 for the whole channel. Data bytes of 0xFF are masked to 127.
    const Case cases[] = {
        {midi(0x90, 60, 100, 5), {0, 0, 60.0f, 100.0f, 5}},        // note on
        {midi(0x93, 61, 0, 7), {0, 0, 61.0f, 0.0f, 7}},            // velocity 0: a note off
        {midi(0x80, 62, 64), {0, 0, 62.0f, 0.0f, 0}},              // note off ignores its velocity
        {midi(0xA0, 40, 127), {4, 40, 1.0f, 0.0f, 0}},             // poly pressure
        {midi(0xD0, 127, 0), {4, -1, 1.0f, 0.0f, 0}},              // channel pressure
        {midi(0xE0, 0, 64), {2, 0, 0.0f, 0.0f, 0}},                // pitch bend centre
        {midi(0xE0, 127, 127), {2, 0, 8191.0f / 8192.0f, 0.0f, 0}},
        {midi(0xE0, 0, 0), {2, 0, -1.0f, 0.0f, 0}},
        {midi(0x90, 0xFF, 0xFF, -20), {0, 0, 127.0f, 127.0f, 0}},  // stray high bits, negative offset
    };
    for (const Case& c : cases) {
        spy->events.clear();
        EventBlock block({c.event});
        EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, block.block), 1);
        ASSERT_EQ(spy->events.size(), 1u);
        const SpyEvent& got = spy->events[0];
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.index, c.expected.index);
        EXPECT_EQ(got.value, c.expected.value);
        EXPECT_EQ(got.data, c.expected.data);
        EXPECT_EQ(got.offset, c.expected.offset);
    }

    // Controllers go to the controller input with their channel and offset 0; system messages, running-status
    // bytes and other event types are ignored.
    spy->events.clear();
    auto notes = [&] {
        return std::count_if(spy->events.begin(), spy->events.end(), [](const SpyEvent& x) { return x.type == 0; });
    };
    // The controller carries an offset of 300 to show that it is dropped on the controller path.
    // 0x45 lacks the high bit that marks a status byte, so it cannot start a message.
    EventBlock mixed({midi(0xB3, 7, 99, 300), midi(0xF8, 0, 0), midi(0x45, 1, 2), midi(0x90, 60, 1)});
    // The bytes still spell a note on, so only the event type can keep it out. Changing it here
    // works because the block points at the elements of midis and does not hold copies.
    mixed.midis[3].type = kVstSysExType;
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, mixed.block), 1);
    ASSERT_EQ(spy->controllers.size(), 1u);
    EXPECT_EQ(spy->controllers[0].channel, 3);
    EXPECT_EQ(spy->controllers[0].controller, 7);
    EXPECT_EQ(spy->controllers[0].value, 99);
    EXPECT_EQ(spy->controllers[0].sampleOffset, 0);
    EXPECT_EQ(notes(), 0);

    // Malformed blocks: no list, a negative count, empty slots.
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, nullptr), 1);
    EventBlock holes({midi(0x90, 60, 1)});
    holes.block->events[0] = nullptr;
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, holes.block), 1);
    holes.block->numEvents = -4;
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, holes.block), 1);
    EXPECT_EQ(notes(), 0);

    // The events take effect in the next block without disturbing the audio.
    EventBlock played({midi(0x90, 60, 100), midi(0xE0, 0, 80)});
    dispatch(e, effProcessEvents, 0, 0, played.block);
    // makeEffect only constructs the effect, so the sample rate has to be set before the first
    // block is played.
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    expectClean(runStereo(e, 4, 256, [](int i) { return i < 4 ? 1.0f : 0.0f; }));
    dispatch(e, effClose);
}

TEST_F(Vst2Test, ProgramChangeNamesTheProgram)
{
    AEffect* e = makeEffect(makeSpyEngine);
    auto* spy = static_cast<SpyEngine*>(effectOf(e)->getAudioMan());
    spy->programName = "A rather long program name from the bank";
    // Taken as a baseline, because building the effect may already have asked the host for a
    // redraw; only the difference matters below.
    const int displays = host.updateDisplayCalls;
    EventBlock change({midi(0xC0, 5, 0)});
    dispatch(e, effProcessEvents, 0, 0, change.block);
    ASSERT_EQ(spy->programs, std::vector<int>{5});
    EXPECT_STREQ(effectOf(e)->getStoredProgramName(), "A rather long program n"); // 23 bytes
    // The host redraws when told, from its UI thread: the editor's next idle tick tells it.
    EXPECT_EQ(host.updateDisplayCalls, displays);
    // Called directly in place of the idle tick. The program change above only left a note that
    // the host has to be told, and this call turns it into exactly one redraw.
    effectOf(e)->tellHostOwnChanges();
    EXPECT_EQ(host.updateDisplayCalls, displays + 1);
    dispatch(e, effClose);
}

// ---- Editor hand-over ----

struct RecordingLink : AM_VST_ViewLink {
    // Internal index and plain value of each change, in order of arrival. The list is not cleared
    // during a test, so later checks count on from the earlier entries.
    std::vector<std::pair<int, float>> changes;
    int presetChanged = 0;
    std::vector<std::string> names;
    void parameterChanged(int index, float value) override { changes.emplace_back(index, value); }
    void presentPresetChanged() override { ++presetChanged; }
    void externSetPresetName(const char* name) override { names.emplace_back(name); }
};

TEST_F(Vst2Test, ChangesReachTheEditorOnlyThroughItsIdleTick)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    AM_VST_base* fx = effectOf(e);
    AM_AudioMan* engine = fx->getAudioMan();
    AM_ParameterInfo* out = engine->getParameterInfo(0, true);
    ASSERT_NE(out, nullptr);

    e->setParameter(e, 0, 0.25f); // no editor open: nothing is kept for it
    RecordingLink link;
    fx->setViewLink(&link);
    fx->deliverEditorChanges();
    EXPECT_TRUE(link.changes.empty());

    e->setParameter(e, 0, 0.5f);
    e->setParameter(e, 0, 0.75f); // two changes between ticks arrive as the latest
    char name[] = "Warm Room";
    dispatch(e, effSetProgramName, 0, 0, name);
    EXPECT_TRUE(link.changes.empty() && link.names.empty()); // nothing before the tick

    fx->deliverEditorChanges();
    ASSERT_EQ(link.changes.size(), 1u);
    // The host changed published index 0, but the editor is told the internal index and the plain
    // value: for a range of 0..100 the 0.75 would arrive as 75.
    EXPECT_EQ(link.changes[0].first, out->index);
    EXPECT_EQ(link.changes[0].second, out->minValue + 0.75f * (out->maxValue - out->minValue));
    EXPECT_EQ(link.names, std::vector<std::string>{"Warm Room"});

    // A change the engine makes itself (a module, MIDI learn, a state load) reaches the editor as well, without
    // an automation call to the host on the thread that made it (the editor's idle tick tells the host).
    const int automations = host.automateCalls;
    // The value is stored before the notification goes out, so the new value is in place by the
    // time the change is passed on to the editor.
    engine->setParameterValue(out->index, out->minValue, false);
    engine->callHostCallback(AM_HostNotify_ParameterChanged, out->index);
    fx->deliverEditorChanges();
    ASSERT_EQ(link.changes.size(), 2u);
    EXPECT_EQ(link.changes[1].second, out->minValue);
    EXPECT_EQ(host.automateCalls, automations);

    // The link lives on the stack of this test. It is taken off while both sides still exist, so
    // the effect does not keep a pointer to it while closing.
    fx->setViewLink(nullptr);
    closeEffect(e);
}

// ---- Closing ----

TEST_F(Vst2Test, OnlyTheLastInstanceWritesTheSupportFiles)
{
    // The counter is shared by all spy engines of the process, so effects closed in earlier tests
    // may have raised it.
    SpyEngine::supportFileWrites() = 0;
    // Both effects have to exist at the same time. Closing one while the other is open writes
    // nothing; the second close leaves no instance and writes once.
    AEffect* first = makeEffect(makeSpyEngine);
    AEffect* second = makeEffect(makeSpyEngine);
    dispatch(first, effClose);
    EXPECT_EQ(SpyEngine::supportFileWrites(), 0);
    dispatch(second, effClose);
    EXPECT_EQ(SpyEngine::supportFileWrites(), 1);
}

// The MIDI assignment file of the scratch data folder ("" when there is none).
std::string assignmentFileIn(const std::string& folder)
{
    // With an error code a missing folder gives an empty iteration instead of an exception, so the
    // function returns "" before anything has been saved.
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed))
        if (entry.path().filename().string().find(".midiassign.txt") != std::string::npos) {
            std::ifstream in(entry.path(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return "";
}

// Two host processes with an effect of the product each: one learns CC 20 and closes; the other, which changed
// nothing, closes before or after it. The learn stays in the assignment file. Two that each learn one and close
// at the same moment keep both.
TEST_F(Vst2Test, AMidiLearnOfOneProcessSurvivesTheCloseOfAnother)
{
    // The start of the entry is the MIDI channel counted from 1 and the controller number: status
    // 0xB0 is channel 0 and is written as 1. The words normal and Continuous7bit come from the
    // mode and type values set in the learn step.
    const std::string learned = "1:20=QDXc1:MS, normal, 0, Continuous7bit, No";
    // A host process with one effect of the product, as a forked child: opens it, learns a controller for a
    // parameter (when asked for one) the way the editor arms MIDI learn and the host then sends the controller,
    // and closes it; each step when the test says.
    auto effectProcess = [this](int controller, const char* module, const char* parameter,
                                forked::Barrier* closing = nullptr) {
        // The three steps are separate closures that run one after another in the child. They
        // share this slot: the first fills it and the later ones read it. It is on the heap
        // because the lambda that creates it has returned by then.
        auto effect = std::make_shared<AEffect*>(nullptr);
        std::vector<forked::Child::Step> steps;
        steps.push_back([this, effect] {
            *effect = openEffect();
            return *effect != nullptr;
        });
        steps.push_back([effect, controller, module, parameter] {
            // The idle process still has this step and reports success, so the test can drive both
            // processes through the same sequence.
            if (!parameter)
                return true;
            AM_AudioMan* engine = effectOf(*effect)->getAudioMan();
            AM_ParameterInfo* target = engine->findParameter(module, parameter);
            AM_ParameterInfo* mode = engine->findParameter("PCore", "MidiL");
            AM_ParameterInfo* type = engine->findParameter("PCore", "MidiT");
            if (!target || !mode || !type)
                return false;
            engine->setParameterValue(mode->index, 1.0f, false); // normal
            engine->setParameterValue(type->index, 2.0f, false); // continuous, 7 bits
            // Mode and type are set first, then learning is armed for the target. The controller
            // sent next is taken as the one to assign to it.
            engine->startMIDILearn(target->index);
            EventBlock block({midi(0xB0, controller, 64)});
            dispatch(*effect, effProcessEvents, 0, 0, block.block);
            // The file is written in the background. Waiting here means that a finished step
            // implies a finished file, which the test reads straight afterwards.
            AM_MidiSupportFiles::waitUntilWritten();
            return true;
        });
        steps.push_back([effect, closing] {
            if (closing)
                closing->wait();
            closeEffect(*effect);
            return true;
        });
        std::vector<forked::Barrier*> barriers;
        if (closing)
            barriers.push_back(closing);
        return std::make_unique<forked::Child>(std::move(steps), barriers);
    };
    for (bool learnerClosesFirst : {true, false}) {
        SCOPED_TRACE(learnerClosesFirst ? "the learning process closes first" : "the other process closes first");
        auto unchanged = effectProcess(0, nullptr, nullptr);
        auto learner = effectProcess(20, "QDXc1", "MS");
        // Both processes read the assignment file before anything is learned in this round. The
        // idle one therefore holds an older view, and the test is about its close not putting that
        // view back on disk.
        ASSERT_TRUE(unchanged->step() && learner->step()); // both open: the file read
        ASSERT_TRUE(unchanged->step() && learner->step()); // the learn, saved at once
        EXPECT_NE(assignmentFileIn(scratch).find(learned), std::string::npos);
        forked::Child& first = learnerClosesFirst ? *learner : *unchanged;
        forked::Child& second = learnerClosesFirst ? *unchanged : *learner;
        EXPECT_TRUE(first.step());
        EXPECT_TRUE(second.step());
        EXPECT_TRUE(unchanged->join() && learner->join());
        EXPECT_NE(assignmentFileIn(scratch).find(learned), std::string::npos) << assignmentFileIn(scratch);
    }

    forked::Barrier closing;
    auto one = effectProcess(21, "QDXc2", "MS", &closing);
    auto other = effectProcess(22, "QDXc3", "MS", &closing);
    ASSERT_TRUE(one->step() && other->step());
    ASSERT_TRUE(one->step() && other->step());
    // start only sets the closing step going, whereas step would also wait for its answer. Both
    // children wait at the barrier inside that step, so waiting for one before the release would
    // never end.
    ASSERT_TRUE(one->start() && other->start());
    closing.release();
    EXPECT_TRUE(one->answer() && other->answer());
    EXPECT_TRUE(one->join() && other->join());
    const std::string saved = assignmentFileIn(scratch);
    // Controller 20 was learned by processes that have already gone, in the same scratch folder.
    // It has to survive next to the two entries whose processes closed together.
    for (const char* entry : {"1:20=QDXc1:MS", "1:21=QDXc2:MS", "1:22=QDXc3:MS"})
        EXPECT_NE(saved.find(entry), std::string::npos) << entry << "\n" << saved;
}

// ---- Without an engine ----

AM_AudioMan* failToMakeEngine() { throw std::bad_alloc(); }

TEST_F(Vst2Test, WithoutEngineEveryOperationIsNeutral)
{
    AEffect* e = makeEffect(failToMakeEngine);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(effectOf(e)->getAudioMan(), nullptr);
    EXPECT_EQ(e->numParams, 0);

    float left[4] = {1, 2, 3, 4}, right[4] = {1, 2, 3, 4};
    float* outs[2] = {left, right};
    e->processReplacing(e, outs, outs, 4);
    EXPECT_EQ(left[3], 4.0f);
    e->setParameter(e, 0, 1.0f);
    // With no parameters at all, index 0 is already out of range: the set is ignored and the get
    // answers 0.
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);

    struct TextCase {
        VstInt32 opcode;
        const char* expected;
    };
    // Without an engine the texts are fixed strings, so a host that lists the plug-in still gets
    // something to show. Only the label stays empty.
    const TextCase texts[] = {{effGetParamName, "empty"},       {effGetParamDisplay, "empty"},
                              {effGetParamLabel, ""},           {effGetEffectName, "empty fx"},
                              {effGetVendorString, "Varnel fx"}, {effGetProductString, "empty fx"}};
    for (const TextCase& t : texts) {
        char text[64] = {};
        dispatch(e, t.opcode, 0, 0, text);
        EXPECT_STREQ(text, t.expected) << t.opcode;
    }
    EXPECT_EQ(dispatch(e, effGetVendorVersion), 0);
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(dispatch(e, effGetChunk, 0, 0, &data), 0);
    char chunk[32] = "#pgm=x\nsomething";
    // The data is refused as a whole, since no engine is there to take the state, and the answer 0
    // tells the host that nothing was loaded.
    EXPECT_EQ(dispatch(e, effSetChunk, 0, sizeof chunk, chunk), 0);
    VstPinProperties pin{};
    // The call answers 1 although the pin record keeps its zeros, so the return value alone does
    // not mean that a label was supplied.
    EXPECT_EQ(dispatch(e, effGetInputProperties, 0, 0, &pin), 1);
    EXPECT_EQ(pin.label[0], 0); // untouched
    VstSpeakerArrangement arrangement{};
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&arrangement), &arrangement), 1);
    VstMidiEvent note = midi(0x90, 60, 100);
    EventBlock block({note});
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, block.block), 1);
    // Closing has to work without an engine too, because the host still owns a valid record and
    // will close it.
    dispatch(e, effClose);
}

} // namespace
