// The on-screen keyboard on the product engine, bound by a GUI script to the MIDI manager's remote note, remote
// velocity, note and velocity meters and held-key map. A click on a key plays the note: rendered blocks carry the
// first envelope's attack up to its sustain level and the gate is open; the keyboard then shows the key held and
// the note played. A second click on the held key releases it and the envelope falls to 0; a click on another key
// releases the sounding one before it plays.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "product/AM_MultiStage.h"
#include "product/QDX_Midi.h"
#include "support/log_capture.h"

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='Keyboard' name='Keys' bounds='0 0 720 108' parent='root'\n"
                       "PARAMETER control='Keys' port='KeyMeter' module='Midi' parameter='Note'\n"
                       "PARAMETER control='Keys' port='VelMeter' module='Midi' parameter='Vel'\n"
                       "PARAMETER control='Keys' port='RemoteKey' module='Midi' parameter='RNote'\n"
                       "PARAMETER control='Keys' port='RemoteVel' module='Midi' parameter='RVel'\n"
                       "PARAMETER control='Keys' port='KeyPressed' module='Midi' parameter='KeyP'\n";

class KeyboardOnTheEngine : public ::testing::Test
{
protected:
    KeyboardOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        editor.open(AM_Rect{0.0f, 0.0f, 720.0f, 108.0f});
        runFirstEnvelope(editor);
    }
    AM_View_Keyboard* keys() { return findControl<AM_View_Keyboard>(*editor.viewMan, "Keys"); }
    QDX_Midi* midi() { return dynamic_cast<QDX_Midi*>(editor.engine->getModuleByName("Midi")); }
    AM_MultiStage* envelope() { return dynamic_cast<AM_MultiStage*>(editor.engine->getModuleByName("MSEG1")); }

    // A press and release at a window point, through the editor's hit testing.
    void click(float x, float y)
    {
        editor.viewMan->handleMouseDown({x, y}, 0);
        editor.viewMan->handleMouseUp({x, y}, 0);
    }
    // Renders 64-sample blocks; the envelope's output after each.
    std::vector<float> render(int blocks)
    {
        AM_ProcessInfo* info = editor.engine->getProcessInfo();
        SilentBlocks silence;
        std::vector<float> trace;
        AM_MultiStageState* state = envelope()->getState();
        for (int b = 0; b < blocks; ++b)
        {
            silence.render(*editor.engine);
            trace.push_back(info->modBuffers[state->bufferIndex * 16 + 15]);
        }
        return trace;
    }
    bool engineHolds(int note) { return (midi()->getMidiVoice()->heldKeys[note / 8] >> (note % 8)) & 1; }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(KeyboardOnTheEngine, AClickPlaysTheNoteAndAClickOnTheHeldKeyEndsIt)
{
    AM_View_Keyboard* k = keys();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(midi(), nullptr);
    ASSERT_NE(envelope(), nullptr);
    for (int port = 0; port < 5; ++port)
        ASSERT_TRUE(k->getPort(port)->isBound()) << port;

    // C# of the first octave, half way down its black key: note 37 at velocity 65.
    click(14.0f, 35.0f);
    std::vector<float> held = render(1000); // 1.3 s: attack to 1 at 0.25 s, decay to 0.75 at 0.875 s
    ASSERT_TRUE(engineHolds(37));
    EXPECT_EQ(midi()->getMidiVoice()->gate, 1.0f);
    EXPECT_EQ(midi()->getMidiVoice()->noteMeter, 37.0f);
    EXPECT_EQ(midi()->getMidiVoice()->velocityMeter, 65.0f);
    EXPECT_GT(*std::max_element(held.begin(), held.end()), 0.95f) << "the attack reaches 1";
    EXPECT_NEAR(held.back(), 0.75f, 0.02f) << "the note sustains";

    // The editor's idle tick polls the engine: the key shows held, the note played.
    editor.viewMan->idle();
    EXPECT_TRUE(k->isHeld(37));
    EXPECT_EQ(k->getPlayedNote(), 37.0f);

    // A second click on it releases it: the gate closes and the envelope's release ends at 0.
    click(14.0f, 60.0f);
    const std::vector<float> released = render(800);
    EXPECT_FALSE(engineHolds(37));
    EXPECT_EQ(midi()->getMidiVoice()->gate, 0.0f);
    EXPECT_LT(released[50], 0.75f);
    EXPECT_NEAR(released.back(), 0.0f, 1e-3f);
    editor.viewMan->idle();
    EXPECT_FALSE(k->isHeld(37));
}

TEST_F(KeyboardOnTheEngine, AnotherKeyReleasesTheSoundingOneFirst)
{
    ASSERT_NE(keys(), nullptr);
    click(10.0f, 100.0f); // C, note 36
    render(4);
    ASSERT_TRUE(engineHolds(36));
    editor.viewMan->idle();

    click(150.0f, 100.0f); // C of the next octave, note 48
    render(4);
    EXPECT_FALSE(engineHolds(36));
    EXPECT_TRUE(engineHolds(48));
    EXPECT_EQ(midi()->getMidiVoice()->noteMeter, 48.0f);
    EXPECT_EQ(midi()->getMidiVoice()->gate, 1.0f);
}
} // namespace
