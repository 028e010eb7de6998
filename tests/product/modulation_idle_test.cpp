// The modulation sources nothing uses (envelopes and LFOs without an assignment) are left out of the MIDI
// manager's kept run plan. The engine must sound exactly as one that calls every child in every sub-block: an
// assignment made or removed, a note, a parameter change or a reset between two calls is picked up on the next.

#include "product/engine_scenes.h"

#include "AudioModulesFrame/AM_AudioObject.h"
#include "AudioModulesFrame/AM_EngineRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using engine_scenes::Scene;
using engine_scenes::SceneEngine;

struct Step {
    int block; // host block before which the change is made
    std::function<void(SceneEngine&)> change;
};

// Renders the default scene in host blocks of 16 and 64 frames (64-frame blocks with a note split their sub-block
// at the note), making each step's change before its block; per block it keeps the output and every modulation
// buffer as the block left them. walkEveryCall: before every block the MIDI manager's circuit is told its
// children's callbacks may have changed, so it walks its run list (calling every child) instead of running its plan.
std::vector<std::vector<float>> render(const std::vector<Step>& steps, bool walkEveryCall)
{
    SceneEngine engine(Scene::Default);
    AM_AudioObject* midi = engine.get().getModuleByName("MidiManager");
    EXPECT_NE(midi, nullptr);
    const AM_ProcessInfo* info = engine.get().getProcessInfo();
    const int blocks = 400;
    std::vector<float> inL, inR;
    engine_scenes::fillSceneInput(inL, inR, blocks * 64);
    std::vector<std::vector<float>> result;
    std::vector<float> outL(64), outR(64);
    size_t at = 0;
    for (int b = 0; b < blocks; ++b) {
        for (const Step& step : steps)
            if (step.block == b)
                step.change(engine);
        if (walkEveryCall && midi)
            midi->receiveMessage(nullptr, AM_Message_RefreshProcessCallbacks, 0, nullptr);
        const int frames = (b / 7) % 2 ? 64 : 16;
        engine.process(inL.data() + at, inR.data() + at, outL.data(), outR.data(), frames);
        at += static_cast<size_t>(frames);
        std::vector<float>& kept = result.emplace_back(outL.begin(), outL.begin() + frames);
        kept.insert(kept.end(), outR.begin(), outR.begin() + frames);
        kept.insert(kept.end(), info->modBuffers, info->modBuffers + static_cast<ptrdiff_t>(info->modBufferCount) * 16);
    }
    return result;
}

bool same(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(IdleModulationSources, ChangesArePickedUpAsByACallOfEveryChild)
{
    const auto note = [](float velocity, uint32_t offset) {
        return [=](SceneEngine& e) { e.get().receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, velocity, offset); };
    };
    const std::vector<Step> steps = {
        // An LFO assigned to a line's time, then one of its parameters changed.
        {20,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.setSource("QDXc1", "MSSrc", "Lfo1"));
             EXPECT_TRUE(e.set("QDXc1", "MSMod", 40.0f));
         }},
        {45, [](SceneEngine& e) { EXPECT_TRUE(e.set("LFO1", "Sync", 7.0f)); }},
        // An envelope assigned to a line's filter, then a note (inside a 64-frame block) that starts it.
        {60,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.set("QDXc2", "FTyp", 2.0f));
             EXPECT_TRUE(e.set("QDXc2", "Cut", 90.0f));
             EXPECT_TRUE(e.setSource("QDXc2", "FS1", "MSEG1"));
             EXPECT_TRUE(e.set("QDXc2", "FM1", 30.0f));
         }},
        {72, note(100.0f, 40)},
        // A note while the second envelope is unused; the assignment comes while it still sounds.
        {100, note(0.0f, 8)},
        {104, note(90.0f, 24)},
        {110,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.setSource("QDXc3", "OutSc", "MSEG2"));
             EXPECT_TRUE(e.set("QDXc3", "OutDt", 50.0f));
         }},
        // Assignments removed, the sources idle again, then assigned anew after a reset.
        {150,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.set("QDXc1", "MSSrc", 0.0f));
             EXPECT_TRUE(e.set("QDXc2", "FS1", 0.0f));
         }},
        {180, [](SceneEngine& e) { e.get().reset(); }},
        {200,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.setSource("QDXc4", "PanSc", "Lfo3"));
             EXPECT_TRUE(e.set("QDXc4", "PanDt", 60.0f));
         }},
        {201, [](SceneEngine& e) { EXPECT_TRUE(e.setSource("QDXc1", "MSSrc", "Lfo1")); }},
        {260, note(0.0f, 0)},
        // The modulation wheel glides the controller sources; a matrix slot from one LFO to another's rate is
        // applied and taken back by the MIDI manager's circuit.
        {262, [](SceneEngine& e) { e.get().receiveMidiEvent(AM_MidiEvent_ModWheel, 0, 0.7f, 0.0f, 0); }},
        {265,
         [](SceneEngine& e) {
             const AM_ParameterInfo* rate = e.get().findParameter("LFO1", "Rate");
             ASSERT_NE(rate, nullptr);
             EXPECT_TRUE(e.set("PCore", "MMT1", static_cast<float>(rate->index)));
             EXPECT_TRUE(e.setSource("PCore", "MMS1", "Lfo3"));
             EXPECT_TRUE(e.set("PCore", "MMD1", 50.0f));
         }},
        {280, [](SceneEngine& e) { e.get().receiveMidiEvent(AM_MidiEvent_ModWheel, 0, 0.2f, 0.0f, 0); }},
        {295, [](SceneEngine& e) { EXPECT_TRUE(e.set("PCore", "MMT1", -1.0f)); }},
        {300,
         [](SceneEngine& e) {
             EXPECT_TRUE(e.set("QDXc3", "OutSc", 0.0f));
             EXPECT_TRUE(e.set("QDXc4", "PanSc", 0.0f));
         }},
        {330, [](SceneEngine& e) { EXPECT_TRUE(e.setSource("QDXc2", "FS1", "MSEG2")); }},
    };
    const auto planned = render(steps, false);
    const auto walked = render(steps, true);
    ASSERT_EQ(planned.size(), walked.size());
    for (size_t b = 0; b < planned.size(); ++b)
        ASSERT_TRUE(same(planned[b], walked[b])) << "block " << b;

    // The LFO assignments show in the very block after them.
    const auto plain = render({}, false);
    for (int b = 0; b < 20; ++b)
        ASSERT_TRUE(same(planned[b], plain[b])) << b;
    EXPECT_FALSE(same(planned[20], plain[20]));
    EXPECT_FALSE(same(planned[200], plain[200]));
}

} // namespace
