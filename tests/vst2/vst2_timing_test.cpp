// Times a listener hears through the VST 2.4 entry point: long delays at every host rate, and glides and
// parameter ramps that take the same time whatever blocks the host sends.

#include "vst2/AM_VSTPluginMain.h"
#include "vst2_test_host.h"

#include "support/long_delays.h"

#include "AudioModulesFrame/AM_AudioMan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

AM_AudioMan* engineOf(AEffect* e)
{
    return static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getAudioMan();
}

// Sets a parameter, named by module and short name, to a plain value through the host's internal index space,
// and checks the engine took exactly that value.
void setPlain(AEffect* e, const char* module, const char* name, float value)
{
    AM_ParameterInfo* p = engineOf(e)->findParameter(module, name);
    ASSERT_NE(p, nullptr) << module << " " << name;
    ASSERT_GT(p->maxValue, p->minValue) << module << " " << name;
    e->setParameter(e, AM_VST2_InternalBase + p->index, (value - p->minValue) / (p->maxValue - p->minValue));
    ASSERT_EQ(engineOf(e)->getParameterValue(p->index, false), value) << module << " " << name;
}

// Line 1 alone, heard at full wet level without its filter: the other lines take no input.
void lineOneAlone(AEffect* e)
{
    for (const char* line : {"QDXc2", "QDXc3", "QDXc4"})
        setPlain(e, line, "Inp", 3.0f);
    setPlain(e, "QDXc1", "FTyp", 0.0f);
    setPlain(e, "QDX2", "Wet", 100.0f);
}

// A host playing the effect block by block: the frames it has played, and notes sent before the next block.
struct Playback {
    Playback(AEffect* effect, int frames) : e(effect), block(frames) {}

    AEffect* e;
    int block;
    int at = 0; // frames played
    std::vector<float> left;

    template <typename Input>
    void play(int frames, Input input)
    {
        std::vector<float> inL(static_cast<size_t>(block)), inR(inL.size()), outL(inL.size()), outR(inL.size());
        for (int end = at + frames; at < end;) {
            for (int i = 0; i < block; ++i)
                inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = input(at + i);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            e->processReplacing(e, ins, outs, block);
            left.insert(left.end(), outL.begin(), outL.end());
            at += block;
        }
    }
    // A note at the first frame of the next block.
    void note(int key, int velocity)
    {
        VstMidiEvent m{};
        m.type = kVstMidiType;
        m.byteSize = sizeof m;
        m.midiData[0] = static_cast<char>(0x90);
        m.midiData[1] = static_cast<char>(key);
        m.midiData[2] = static_cast<char>(velocity);
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&m);
        e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.0f);
    }
    // The first frame from `from` on whose level reaches `share` of the level the output settles at (the mean
    // level of its last 1000 frames).
    int reaches(int from, float share) const
    {
        double settled = 0.0;
        for (size_t i = left.size() - 1000; i < left.size(); ++i)
            settled += std::fabs(left[i]);
        settled /= 1000.0;
        EXPECT_GT(settled, 0.1);
        for (size_t i = static_cast<size_t>(from); i < left.size(); ++i)
            if (std::fabs(left[i]) >= share * settled)
                return static_cast<int>(i);
        return -1;
    }
};

}

// Line 1 at its longest millisecond time, and synced times up to 4 s, echo at their time at every rate a host
// may set, the 176.4 and 192 kHz ones included: the rings grow to the host's rate before its first block.
TEST_F(Vst2Test, LongDelaysEchoAtTheirTimeAtEveryRate)
{
    for (const long_delays::Case& c : long_delays::cases()) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.seconds << " s");
        const float rate = static_cast<float>(c.rate);
        host.time.sampleRate = c.rate;
        host.time.tempo = c.tempo;
        AEffect* e = VSTPluginMain(TestHost::callback);
        ASSERT_NE(e, nullptr);
        // A host's order at open: the rate, then the block size, then resume.
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
        e->dispatcher(e, effSetBlockSize, 0, 512, nullptr, 0.0f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        lineOneAlone(e);
        setPlain(e, "QDXc1", "Tbse", static_cast<float>(c.timeBase));
        setPlain(e, "QDXc1", "MS", 2000.0f);
        setPlain(e, "QDXc1", "Sync1", static_cast<float>(c.sync));

        Playback p(e, 512);
        p.play(long_delays::framesFor(c, e->initialDelay),
               [](int i) { return i == long_delays::kSettle ? 1.0f : 0.0f; });
        const int echo = long_delays::echoFrame(p.left, e->initialDelay);
        EXPECT_GT(std::fabs(p.left[static_cast<size_t>(echo)]), 0.3f);
        EXPECT_NEAR((echo - long_delays::kSettle - e->initialDelay) / c.rate, c.seconds, 0.001);
        e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
}

// Glides and ramps take the same time at every host block size (at blocks of 64 and more, as they always have):
// the portamento from key 64 to 96 heard as line 1's output level, which follows the glide (KeyFol moves the
// output from 0 at key 64 to 50 at key 96), and Dry moving from 0 to 100.
TEST_F(Vst2Test, GlidesAndRampsTakeTheSameTimeAtEveryBlockSize)
{
    const int blocks[] = {64, 1, 17, 512};
    int glide64 = 0;
    int ramp64 = 0;
    for (int block : blocks) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        int glide = 0;
        int ramp = 0;
        {
            AEffect* e = openEffect(block);
            ASSERT_NE(e, nullptr);
            lineOneAlone(e);
            setPlain(e, "QDX2", "Dry", 0.0f);
            setPlain(e, "QDXc1", "Tbse", 2.0f);
            setPlain(e, "QDXc1", "MS", 1.0f);
            setPlain(e, "QDXc1", "Out", 0.0f);
            setPlain(e, "QDXc1", "OutSc", static_cast<float>(engineOf(e)->getModSourceIndex("KeyFol")));
            setPlain(e, "QDXc1", "OutDt", 100.0f);
            setPlain(e, "Midi", "Porta", 50.0f);
            Playback p(e, block);
            const auto alternating = [](int i) { return i % 2 ? -1.0f : 1.0f; };
            p.note(64, 100);
            p.play(44100, alternating);
            const int from = p.at;
            p.note(96, 100);
            p.play(66150, alternating);
            glide = p.reaches(from, 0.99f) - from;
            closeEffect(e);
        }
        {
            AEffect* e = openEffect(block);
            ASSERT_NE(e, nullptr);
            for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"})
                setPlain(e, line, "Inp", 3.0f);
            setPlain(e, "QDX2", "Dry", 0.0f);
            Playback p(e, block);
            const auto steady = [](int) { return 1.0f; };
            p.play(8192, steady);
            const int from = p.at;
            setPlain(e, "QDX2", "Dry", 100.0f);
            p.play(8192, steady);
            ramp = p.reaches(from, 0.99f) - from;
            closeEffect(e);
        }
        std::printf("blocks of %d: glide %d samples, Dry ramp %d samples\n", block, glide, ramp);
        if (block == 64) {
            glide64 = glide;
            ramp64 = ramp;
            // As at every block size before: about 4 * 0.5^3 s and 49 steps of 64 samples.
            EXPECT_NEAR(glide, 0.49 * 44100.0, 0.02 * 44100.0);
            EXPECT_NEAR(ramp, 3136, 64);
            continue;
        }
        EXPECT_NEAR(glide, glide64, 0.05 * glide64);
        EXPECT_NEAR(ramp, ramp64, 0.1 * ramp64);
    }
}
