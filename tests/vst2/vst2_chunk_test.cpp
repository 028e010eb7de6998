// State chunks, program names, capability texts, pins and speaker arrangements of the VST 2.4 effect.

#include "vst2/AM_VST_Edit.h"
#include "vst2_spy_engine.h"
#include "vst2_test_host.h"

#include "support/saved_settings.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "platform/time.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

AM_VST_base* effectOf(AEffect* e) { return static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e)); }

AEffect* makeSpyEffect() { return (new AM_VST_Edit(TestHost::callback, makeSpyEngine))->getAeffect(); }

SpyEngine* spyOf(AEffect* e) { return static_cast<SpyEngine*>(effectOf(e)->getAudioMan()); }

std::string chunkOf(AEffect* e, bool isPreset)
{
    void* data = nullptr;
    const VstIntPtr length = e->dispatcher(e, effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f);
    if (length <= 0 || !data)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(length));
}

VstIntPtr setChunkOf(AEffect* e, std::string bytes, bool isPreset)
{
    // The host's buffer holds exactly the bytes: ASan sees any read past them.
    std::vector<char> exact(bytes.begin(), bytes.end());
    return e->dispatcher(e, effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(exact.size()),
                         exact.empty() ? nullptr : exact.data(), 0.0f);
}

// Moves a few published parameters away from their defaults.
void changeSomeParameters(AEffect* e)
{
    for (VstInt32 index = 0; index < e->numParams; index += 7)
        e->setParameter(e, index, std::fmod(0.137f * static_cast<float>(index + 1), 1.0f));
}

uint32_t fakeNowMs = 0;
uint32_t fakeTicks() { return fakeNowMs; }

class Vst2Chunks : public Vst2Test {
protected:
    void TearDown() override
    {
        platform::setTickSource(nullptr);
        Vst2Test::TearDown();
    }
};

// ---- Chunks ----

TEST_F(Vst2Chunks, BankChunkIsTheStateBehindAProgramNameHeader)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    const std::string bank = chunkOf(e, false);
    const std::string program = chunkOf(e, true);
    ASSERT_EQ(bank.rfind("#pgm=initialize\n", 0), 0u) << bank.substr(0, 40);
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.rfind("#pgm=", 0), 0u);
    // Both carry the same state text (up to the padding each adds).
    const std::string stateOfBank = bank.substr(std::strlen("#pgm=initialize\n"));
    EXPECT_EQ(std::string(stateOfBank.c_str()), std::string(program.c_str()));
    EXPECT_TRUE(log.contains("initialize - outSize "));
    closeEffect(e);
}

TEST_F(Vst2Chunks, StatesRoundTripBitForBit)
{
    AEffect* a = openEffect();
    AEffect* b = openEffect();
    ASSERT_TRUE(a && b);
    changeSomeParameters(a);
    char name[] = "Tape Echo";
    dispatch(a, effSetProgramName, 0, 0, name);
    for (bool isPreset : {false, true}) {
        const std::string saved = chunkOf(a, isPreset);
        ASSERT_EQ(setChunkOf(b, saved, isPreset), 1);
        EXPECT_EQ(chunkOf(b, isPreset), saved) << (isPreset ? "program" : "bank");
        // Loading a state does not change it: the engine's change reports only reach the editor.
        ASSERT_EQ(setChunkOf(a, saved, isPreset), 1);
        EXPECT_EQ(chunkOf(a, isPreset), saved);
    }
    EXPECT_STREQ(effectOf(b)->getStoredProgramName(), "Tape Echo");
    for (VstInt32 index = 0; index < a->numParams; ++index)
        ASSERT_EQ(a->getParameter(a, index), b->getParameter(b, index)) << index;

    // The loaded values are exactly what an engine without the effect reads from the same text: the engine's
    // change reports during the load are not written back through the host's 0..1 form.
    const std::string saved = chunkOf(a, false);
    ASSERT_EQ(setChunkOf(b, saved, false), 1);
    QDX2_AudioMan bare(QDX_ProductCode);
    bare.setup();
    std::vector<char> text(saved.begin(), saved.end());
    text.push_back(0);
    bare.setState(text.data(), static_cast<int>(saved.size()), 1);
    AM_AudioMan* loaded = effectOf(b)->getAudioMan();
    for (int i = 0; i < bare.getNumParameters(false); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(loaded->getParameterValue(i, false)),
                  std::bit_cast<uint32_t>(bare.getParameterValue(i, false)))
            << i << " " << bare.getParameterInfo(i, false)->shortName;
    closeEffect(a);
    closeEffect(b);
}

// A host that sets every parameter it is offered (a generic editor, a randomiser) at 0, 0.5 and 1, after the user's
// edits of two of them: a fresh effect loaded from the bank chunk holds the user's edits and every other setting.
// The editor's own parameters (the module a module preset is made of among them) are not offered, and a value a
// host sends for one under its internal index is ignored.
TEST_F(Vst2Chunks, AHostSettingEveryParameterItIsOfferedKeepsTheUsersEditsInTheChunk)
{
    for (const float value : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(value);
        AEffect* e = openEffect();
        ASSERT_NE(e, nullptr);
        AM_AudioMan& engine = *effectOf(e)->getAudioMan();
        const AM_ParameterInfo& wet = *engine.findParameter("QDX2", "Wet");
        const AM_ParameterInfo& filter = *engine.findParameter("QDXc1", "FTyp");
        const AM_ParameterInfo& selector = *engine.findParameter("PCore", "SelMod");
        e->setParameter(e, wet.publishedIndex, 0.37f);
        e->setParameter(e, filter.publishedIndex, 5.0f / 7.0f);
        for (VstInt32 i = 0; i < e->numParams; ++i) {
            EXPECT_FALSE(engine.getParameterInfo(i, true)->isEditorOwn()) << i;
            if (i != wet.publishedIndex && i != filter.publishedIndex)
                e->setParameter(e, i, value);
        }
        e->setParameter(e, AM_VST2_InternalBase + selector.index, value);
        EXPECT_EQ(engine.getParameterValue(selector.index, false), 0.0f);

        AEffect* loaded = openEffect();
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(setChunkOf(loaded, chunkOf(e, false), false), 1);
        AM_AudioMan& reloaded = *effectOf(loaded)->getAudioMan();
        EXPECT_NEAR(reloaded.getParameterValue(wet.index, false), 37.0f, 0.0051f);
        EXPECT_EQ(reloaded.getParameterValue(filter.index, false), 5.0f);
        EXPECT_EQ(saved::differentSettings(reloaded, engine), std::vector<std::string>{});
        closeEffect(loaded);
        closeEffect(e);
    }
}

// A host that reads the parameters again when told to (updateDisplay) reads the chunk's values, of a bank chunk and
// of a program chunk alike: the effect tells it once the state is in the engine.
TEST_F(Vst2Chunks, TheHostIsToldToReadTheValuesOnceTheChunkIsLoaded)
{
    AEffect* e = openEffect();
    AEffect* other = openEffect();
    ASSERT_TRUE(e && other);
    const AM_ParameterInfo& dry = *effectOf(e)->getAudioMan()->findParameter("QDX2", "Dry");
    e->setParameter(e, dry.publishedIndex, 0.2286f);
    host.readOnDisplay = dry.publishedIndex;
    for (bool isPreset : {false, true}) {
        SCOPED_TRACE(isPreset ? "program chunk" : "bank chunk");
        const std::string saved = chunkOf(e, isPreset);
        other->setParameter(other, dry.publishedIndex, 0.8f);
        host.readAtDisplay.clear();
        ASSERT_EQ(setChunkOf(other, saved, isPreset), 1);
        ASSERT_FALSE(host.readAtDisplay.empty());
        EXPECT_NEAR(host.readAtDisplay.back(), 0.2286f, 1e-6f);
        EXPECT_EQ(host.readAtDisplay.back(), other->getParameter(other, dry.publishedIndex));
    }
    closeEffect(e);
    closeEffect(other);
}

TEST_F(Vst2Chunks, LoadModeAndTheStateMessage)
{
    platform::setTickSource(fakeTicks);
    fakeNowMs = 50000;
    AEffect* early = makeSpyEffect();
    AEffect* late = makeSpyEffect();
    const std::string saved = chunkOf(early, false);
    for (AEffect* e : {early, late}) { // only what the host hands over from here on
        spyOf(e)->stateLoads.clear();
        spyOf(e)->messages.clear();
    }

    // Within a second of construction: in song; the flag then holds for every instance in the process.
    fakeNowMs = 50400;
    ASSERT_EQ(setChunkOf(early, saved, false), 1);
    fakeNowMs = 57900;
    ASSERT_EQ(setChunkOf(late, saved, true), 1);
    ASSERT_EQ(spyOf(early)->stateLoads.size(), 1u);
    ASSERT_EQ(spyOf(late)->stateLoads.size(), 1u);
    EXPECT_EQ(spyOf(early)->stateLoads[0].mode, 1);
    EXPECT_EQ(spyOf(late)->stateLoads[0].mode, 1);
    // The whole chunk goes to the engine, header included.
    EXPECT_EQ(spyOf(early)->stateLoads[0].text, saved);

    AM_VST_base::resetInSongFlagForTesting();
    ASSERT_EQ(setChunkOf(late, saved, false), 1);
    EXPECT_EQ(spyOf(late)->stateLoads[1].mode, 0);

    // Message 59 with the whole seconds since construction.
    auto message59 = [](SpyEngine* spy) {
        std::vector<int> values;
        for (const auto& m : spy->messages)
            if (m.message == 59)
                values.push_back(m.value);
        return values;
    };
    EXPECT_EQ(message59(spyOf(early)), std::vector<int>{0});
    EXPECT_EQ(message59(spyOf(late)), (std::vector<int>{7, 7}));
    dispatch(early, effClose);
    dispatch(late, effClose);
}

TEST_F(Vst2Chunks, ProgramNameComesFromTheHeader)
{
    struct Case {
        std::string chunk;
        const char* name;
    };
    const Case cases[] = {
        {"#pgm=Slapback\n#AM=QDX2\n", "Slapback"},
        {"#pgm=An extremely long program name that goes on\nrest", "An extremely long program na"}, // 28 bytes
        {"#pgm=No line feed at all in this header text", "No line feed at all in this "},
        {"#pgm=Caf\xC3\xA9 au lait\n", "Caf\xC3\xA9 au lait"},
        {"#pgm=123456789012345678901234567\xC3\xA9\n", "123456789012345678901234567"}, // no half character
    };
    AEffect* e = makeSpyEffect();
    for (const Case& c : cases) {
        const int displays = host.updateDisplayCalls;
        ASSERT_EQ(setChunkOf(e, c.chunk, false), 1);
        EXPECT_STREQ(effectOf(e)->getStoredProgramName(), c.name) << c.chunk;
        EXPECT_GE(host.updateDisplayCalls, displays + 1);
    }
    dispatch(e, effClose);
}

// Program names may hold any bytes (file and preset names on Linux do): a name that fits keeps every byte through
// any number of chunk round trips; only a name longer than the header takes is cut, on a character boundary.
TEST_F(Vst2Chunks, ProgramNamesKeepTheirBytesThroughRoundTrips)
{
    std::string accents = "a";
    for (int i = 0; i < 15; ++i)
        accents += "\xc3\xa9";
    const struct {
        std::string name;
        std::string kept;
    } cases[] = {
        {"Caf\xe9", "Caf\xe9"},
        {std::string(5, '\xe9'), std::string(5, '\xe9')},   // lone lead bytes
        {std::string(28, '\xe9'), std::string(28, '\xe9')},
        {std::string(30, '\xe9'), std::string(28, '\xe9')},  // cut: each lone byte is a character
        {"x\xf0\x9f\x98", "x\xf0\x9f\x98"},                  // a sequence cut off before it was given to us
        {accents, accents.substr(0, 27)},                    // cut, never inside a character
    };
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    const std::string state = chunkOf(e, true);
    for (const auto& c : cases) {
        ASSERT_EQ(setChunkOf(e, "#pgm=" + c.name + "\n" + state, false), 1);
        EXPECT_EQ(effectOf(e)->getStoredProgramName(), c.kept);
        const std::string bank = chunkOf(e, false);
        EXPECT_EQ(bank.rfind("#pgm=" + c.kept + "\n", 0), 0u);
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(setChunkOf(e, bank, false), 1);
            EXPECT_EQ(chunkOf(e, false), bank) << round;
        }
        // The same name set and read by the host.
        std::string name = c.kept;
        dispatch(e, effSetProgramName, 0, 0, name.data());
        EXPECT_EQ(effectOf(e)->getStoredProgramName(), c.kept);
        if (c.kept.size() <= 23) {
            char shown[kVstMaxProgNameLen + 8] = {};
            dispatch(e, effGetProgramName, 0, 0, shown);
            EXPECT_EQ(std::string(shown), c.kept);
        }
    }
    closeEffect(e);
}

// A state read after another one writes back what it read, whatever the one before held: here a meta text with a
// comment's end and quotes, and a bank whose program name holds a script section's opening (the inputs of the
// chunk fuzz target's corpus: a first byte that says program or bank, then the chunk).
TEST_F(Vst2Chunks, AStateSetAfterAnotherWritesBackWhatItRead)
{
    const char* source = std::getenv("QDX2_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto corpusChunk = [&](const char* name) {
        std::ifstream in(std::string(source) + "/tests/fuzz/corpus/vst2_chunk/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.empty() ? bytes : bytes.substr(1);
    };
    const std::string withAuthor = corpusChunk("state-sequence-1-author-with-comment-end");
    const std::string scriptInName = corpusChunk("state-sequence-2-pgm-name-with-script-open");
    ASSERT_EQ(withAuthor.rfind("/*@meta", 0), 0u);
    ASSERT_EQ(scriptInName.rfind("#pgm=", 0), 0u);
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    for (const auto& order : {std::vector<std::string>{withAuthor, scriptInName},
                              std::vector<std::string>{scriptInName, withAuthor}})
        for (bool isPreset : {false, true})
        {
            for (const std::string& chunk : order)
                setChunkOf(e, chunk, chunk.rfind("#pgm=", 0) != 0);
            const std::string written = chunkOf(e, isPreset);
            EXPECT_NE(written.find("Author:\n'*/ it\\'s me'"), std::string::npos);
            ASSERT_EQ(setChunkOf(e, written, isPreset), 1);
            EXPECT_EQ(chunkOf(e, isPreset), written) << (isPreset ? "program" : "bank");
        }
    closeEffect(e);
}

TEST_F(Vst2Chunks, TruncatedOrGarbledChunksNeverCrash)
{
    AEffect* good = openEffect();
    ASSERT_NE(good, nullptr);
    changeSomeParameters(good);
    const std::string saved = chunkOf(good, false);
    closeEffect(good);

    AEffect* e = makeSpyEffect();
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    spyOf(e)->stateLoads.clear();
    // Eight bytes or fewer, or no data: nothing to load, still answered 1.
    for (const std::string& tiny : {std::string(), std::string("#pgm="), std::string("#pgm=ab\n")})
        EXPECT_EQ(setChunkOf(e, tiny, false), 1);
    EXPECT_EQ(dispatch(e, effSetChunk, 0, 100, nullptr), 1);
    EXPECT_TRUE(spyOf(e)->stateLoads.empty());

    std::vector<std::string> inputs;
    for (size_t cut : {9ul, 17ul, saved.size() / 3, saved.size() / 2, saved.size() - 1})
        inputs.push_back(saved.substr(0, cut));
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        std::string garbled = saved;
        for (int flips = 0; flips < 30; ++flips)
            garbled[random() % garbled.size()] = static_cast<char>(random() & 0xFF);
        inputs.push_back(garbled);
    }
    inputs.push_back(std::string(4096, '\0'));
    inputs.push_back("#pgm=" + std::string(5000, 'x'));
    inputs.push_back(std::string(3000, '\xFF'));
    for (const std::string& input : inputs) {
        EXPECT_EQ(setChunkOf(e, input, false), 1);
        EXPECT_EQ(setChunkOf(e, input, true), 1);
    }
    // The instance still plays cleanly and still saves.
    const std::vector<float> heard = runStereo(e, 8, 256, [](int i) { return i % 64 == 0 ? 0.5f : 0.0f; });
    for (float v : heard)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_FALSE(chunkOf(e, false).empty());
    dispatch(e, effClose);
}

// ---- Program names ----

TEST_F(Vst2Chunks, ProgramNamesAsTheHostSeesThem)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    struct Case {
        std::string name;
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"Short", "Short", "Short"},
        {"Exactly twenty-three ch", "Exactly twenty-three ch", "Exactly twenty-three ch"},
        {"A program name of thirty chars", "A program name of thirty chars", "A program name of t..."},
        {std::string(100, 'n'), std::string(63, 'n'), std::string(19, 'n') + "..."},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        dispatch(e, effSetProgramName, 0, 0, name.data());
        EXPECT_EQ(effectOf(e)->getStoredProgramName(), c.stored);
        char shown[kVstMaxProgNameLen] = {};
        dispatch(e, effGetProgramName, 0, 0, shown);
        EXPECT_EQ(shown, c.shown);
        char indexed[kVstMaxProgNameLen] = {};
        EXPECT_EQ(dispatch(e, effGetProgramNameIndexed, 0, 3, indexed), 1);
        EXPECT_STREQ(indexed, shown);
    }
    // The name given by a MIDI program change or the editor is cut to what the host shows.
    effectOf(e)->setCurrentProgramName("A preset with a very long name indeed");
    EXPECT_STREQ(effectOf(e)->getStoredProgramName(), "A preset with a very lo");
    closeEffect(e);
}

// ---- Host queries ----

TEST_F(Vst2Chunks, IdentityAndCapabilities)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    char text[kVstMaxVendorStrLen] = {};
    EXPECT_EQ(dispatch(e, effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "QDX2");
    EXPECT_EQ(dispatch(e, effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Varnel");
    EXPECT_EQ(dispatch(e, effGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "QDX 2.2");
    EXPECT_EQ(dispatch(e, effGetVendorVersion), 0x20200);

    for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "2in2out",
                            "plugAsChannelInsert", "plugAsSend"})
        EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>(yes)), 1) << yes;
    for (const char* no : {"sendVstEvents", "", "receiveVstEvents ", "bypass", "offline"})
        EXPECT_EQ(dispatch(e, effCanDo, 0, 0, const_cast<char*>(no)), -1) << no;
    closeEffect(e);
}

TEST_F(Vst2Chunks, PinProperties)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    VstPinProperties pin{};
    pin.arrangementType = 77;
    ASSERT_EQ(dispatch(e, effGetInputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "In0");
    EXPECT_STREQ(pin.shortLabel, "QDX2");
    EXPECT_EQ(pin.shortLabel[6], '0'); // the digit stands behind the name's terminator
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(pin.arrangementType, 77); // left as the host gave it

    ASSERT_EQ(dispatch(e, effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "OutQDX22");
    EXPECT_STREQ(pin.shortLabel, "QDX2");
    EXPECT_EQ(pin.shortLabel[6], '2');

    for (VstInt32 index : {2, -1, 1000}) {
        EXPECT_EQ(dispatch(e, effGetInputProperties, index, 0, &pin), 0) << index;
        EXPECT_EQ(dispatch(e, effGetOutputProperties, index, 0, &pin), 0) << index;
    }
    EXPECT_EQ(dispatch(e, effGetInputProperties, 1, 0, nullptr), 1);
    closeEffect(e);
}

TEST_F(Vst2Chunks, SpeakerArrangementNegotiation)
{
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    auto arrangement = [](VstInt32 type, VstInt32 channels) {
        VstSpeakerArrangement a{};
        a.type = type;
        a.numChannels = channels;
        return a;
    };
    auto own = [&](VstSpeakerArrangement*& in, VstSpeakerArrangement*& out) {
        dispatch(e, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    };

    VstSpeakerArrangement in = arrangement(kSpeakerArrStereo, 2);
    VstSpeakerArrangement out = arrangement(kSpeakerArr51, 6);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 0);
    EXPECT_TRUE(effectOf(e)->isArrangementNegotiated());
    VstSpeakerArrangement* ownIn = nullptr;
    VstSpeakerArrangement* ownOut = nullptr;
    own(ownIn, ownOut);
    EXPECT_EQ(ownIn->numChannels, 2);
    EXPECT_EQ(ownOut->numChannels, 2);
    EXPECT_EQ(ownOut->type, kSpeakerArrStereo);
    EXPECT_TRUE(log.contains("resulting in SpeakerArrangement 2 - 2"));

    // Mono in, mono out fits; the one input feeds both engine channels and the one output hears their mix at
    // the stereo level (once the engine's gain change to the mono mix has settled).
    in = arrangement(kSpeakerArrMono, 1);
    out = arrangement(kSpeakerArrMono, 1);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    own(ownIn, ownOut);
    EXPECT_EQ(ownIn->type, kSpeakerArrMono);
    EXPECT_EQ(ownOut->numChannels, 1);
    const std::vector<float> heard = runStereo(e, 8, 512, [](int i) { return i == 2048 ? 1.0f : 0.0f; });
    EXPECT_FLOAT_EQ(heard[static_cast<size_t>(2048 + e->initialDelay)], 0.8f);

    // A negative count does not fit; a missing arrangement is refused.
    in = arrangement(kSpeakerArrStereo, -3);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 0);
    own(ownIn, ownOut);
    EXPECT_EQ(ownIn->numChannels, 2);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, 0, &out), 0);
    EXPECT_EQ(dispatch(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), nullptr), 0);
    closeEffect(e);
}

} // namespace
