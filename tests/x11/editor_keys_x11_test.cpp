// Keys typed on the X keyboard in the shipped editor of both formats: a clicked knob takes a typed value ("250",
// Return) into the engine and shows it on the status line; "+" and "-" step it alike, from the X keyboard and from
// the host's key calls, and by the fine step with Shift held; the arrow keys move the focus frame to the next
// control; Alt+u and Alt+r take a knob drag back and repeat it; in "Save Preset" Control and Alt chords type
// nothing, AltGr's characters do.

#include "../vst2/vst2_test_host.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "support/golden_png.h"
#include "vst2/AM_VST_Editor.h"
#include "vst3_editor_rig.h"

#include "editor_walk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "vst2_editor_x11_fixture.h"
#include "vst3_editor_x11_fixture.h"
#include "x11_test_kit.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace
{

// What the tests need of an open editor, whichever format hosts it.
class EditorDriver
{
public:
    virtual ~EditorDriver() = default;
    virtual AM_AGG_ViewMan* viewMan() = 0;
    virtual AM_AudioMan* engine() = 0;
    // Lets the X server settle and gives the editor its host's idle calls, that many times.
    virtual void pump(int times = 3) = 0;
    // The engine's value as the host delivers the editor's edits to it.
    virtual float engineValue(const char* module, const char* name) = 0;
    // A key the host delivers to the editor (a character or a virtual key, and the host's modifier bits); whether
    // the editor took it.
    virtual bool hostKey(int character, int virtualKey, int hostModifiers) = 0;
    x11_test::FakeHostWindow* host = nullptr;

    Window child() { return host->children().at(0); }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(viewMan()->getRootPane()->findByName(name));
    }
    // The window point at the middle of the control.
    void centre(AM_ViewControl* c, int& x, int& y) { editor_walk::windowPoint(viewMan(), c->getBounds(), x, y); }
    void click(AM_ViewControl* c)
    {
        int x = 0, y = 0;
        centre(c, x, y);
        ASSERT_EQ(viewMan()->findControlAt({static_cast<float>(x), static_cast<float>(y)}), c);
        host->click(child(), x, y);
        pump();
    }
    // A key typed on the keyboard: press and release of the keysym's key, with the modifier state, to the editor's
    // window or to another window of it (a dialog).
    void type(KeySym sym, unsigned state = 0, Window to = 0)
    {
        Display* d = host->display;
        XKeyEvent e{};
        e.display = d;
        e.window = to ? to : child();
        e.root = DefaultRootWindow(d);
        e.time = CurrentTime;
        e.same_screen = True;
        e.state = state;
        e.keycode = XKeysymToKeycode(d, sym);
        ASSERT_NE(e.keycode, 0u) << "no key for keysym " << sym;
        e.type = KeyPress;
        XSendEvent(d, e.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
        e.type = KeyRelease;
        XSendEvent(d, e.window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        XSync(d, False);
        pump(1);
    }
};

// The delay time of line 1 (1 to 2000 ms) on its knob.
constexpr const char* kKnob = "Time1";
constexpr const char* kModule = "QDXc1";
constexpr const char* kParameter = "MS";

// Types a value into the clicked knob.
void setByTyping(EditorDriver& editor, float value)
{
    for (char c : std::to_string(static_cast<int>(value)))
        editor.type(XK_0 + (c - '0'));
    editor.type(XK_Return);
    ASSERT_FLOAT_EQ(editor.engineValue(kModule, kParameter), value);
}

// "+" and "-" step by the same amount, and by the fine step with Shift held on its own. On the X keyboard "+" is
// typed as the layout types it (Shift and "=" on the US keyboard of the test server), the keypad's keys with or
// without Shift; the host's calls bring "+" as a character with the Shift that typed it, or the keypad's keys.
void stepKeysStepAlike(EditorDriver& editor)
{
    AM_ViewControl* knob = editor.control(kKnob);
    ASSERT_NE(knob, nullptr);
    editor.click(knob);
    Display* d = editor.host->display;
    const KeyCode plusKey = XKeysymToKeycode(d, XK_plus);
    ASSERT_TRUE(plusKey != 0 && XkbKeycodeToKeysym(d, plusKey, 0, 0) != XK_plus &&
                XkbKeycodeToKeysym(d, plusKey, 0, 1) == XK_plus)
        << "the test server's keyboard types + with Shift";

    struct XCase
    {
        const char* what;
        KeySym sym;
        unsigned state;
        float expected;
    };
    const XCase xCases[] = {
        {"+ (Shift and =)", XK_plus, ShiftMask, 501.0f},
        {"-", XK_minus, 0, 499.0f},
        {"keypad +", XK_KP_Add, 0, 501.0f},
        {"keypad -", XK_KP_Subtract, 0, 499.0f},
        {"Shift and keypad +", XK_KP_Add, ShiftMask, 500.01f},
        {"Shift and keypad -", XK_KP_Subtract, ShiftMask, 499.99f},
    };
    for (const XCase& c : xCases)
    {
        setByTyping(editor, 500.0f);
        editor.type(c.sym, c.state);
        EXPECT_NEAR(editor.engineValue(kModule, kParameter), c.expected, 0.001f) << "X key " << c.what;
    }

    // The host's keys: character, virtual key (35 and 37 the keypad's + and -), modifier bits (1 Shift).
    struct HostCase
    {
        const char* what;
        int character;
        int virtualKey;
        int modifiers;
        float expected;
    };
    const HostCase hostCases[] = {
        {"+ with the Shift that typed it", '+', 0, 1, 501.0f},
        {"+", '+', 0, 0, 501.0f},
        {"-", '-', 0, 0, 499.0f},
        {"Shift and -", '-', 0, 1, 499.99f},
        {"Shift and keypad +", 0, 35, 1, 500.01f},
        {"Shift and keypad -", 0, 37, 1, 499.99f},
    };
    for (const HostCase& c : hostCases)
    {
        setByTyping(editor, 500.0f);
        EXPECT_TRUE(editor.hostKey(c.character, c.virtualKey, c.modifiers)) << "host key " << c.what;
        EXPECT_NEAR(editor.engineValue(kModule, kParameter), c.expected, 0.001f) << "host key " << c.what;
    }
}

void typedValueReachesTheEngineAndTheStatusLine(EditorDriver& editor)
{
    AM_ViewControl* knob = editor.control(kKnob);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(editor.engineValue(kModule, kParameter), 250.0f);
    editor.click(knob);
    for (KeySym digit : {XK_2, XK_5, XK_0})
        editor.type(digit);
    // While typing, the status line shows the number and the engine keeps its value.
    const AM_ValueDisplayRecord* record = editor.viewMan()->getValueDisplayRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->label, "Number");
    EXPECT_STREQ(record->text, "250");
    EXPECT_NE(editor.engineValue(kModule, kParameter), 250.0f);

    editor.type(XK_Return);
    EXPECT_NEAR(editor.engineValue(kModule, kParameter), 250.0f, 0.001f);
    const AM_ParameterInfo* time = editor.engine()->findParameter(kModule, kParameter);
    EXPECT_STREQ(record->label, time->longName);
    EXPECT_NE(std::strstr(record->text, "250"), nullptr) << record->text;
    auto* status = editor_walk::findFirst<AM_View_InfoDisplay>(editor.viewMan()->getRootPane());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->getRecordIndex(), 0);
    EXPECT_GT(status->getShowCountdown(), 0) << "the status line shows the value";

    // Escape drops a number being typed: the status line shows the value again and Return sets nothing.
    editor.type(XK_7);
    EXPECT_STREQ(record->text, "7");
    editor.type(XK_Escape);
    EXPECT_NE(std::strstr(record->text, "250"), nullptr) << record->text;
    editor.type(XK_Return);
    EXPECT_NEAR(editor.engineValue(kModule, kParameter), 250.0f, 0.001f);
}

void arrowKeysMoveTheFocusFrame(EditorDriver& editor, const char* golden)
{
    AM_AGG_ViewMan* vm = editor.viewMan();
    AM_ViewControl* knob = editor.control(kKnob);
    ASSERT_NE(knob, nullptr);
    editor.click(knob);
    ASSERT_EQ(vm->getTrackedControl(), knob);

    editor.type(XK_Right);
    AM_ViewControl* next = vm->getTrackedControl();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, knob);
    EXPECT_TRUE(next->canMidiLearn());
    const AM_Rect a = knob->getBounds();
    const AM_Rect b = next->getBounds();
    EXPECT_GE(b.x + b.width * 0.5f, a.x + a.width) << next->getName() << " lies to the right";
    editor.pump();

    // The picture of both controls: the frame is on the one to the right, not on the knob any more.
    const float scale = vm->getGuiScale();
    const int left = static_cast<int>(std::min(a.x, b.x) * scale) - 4;
    const int top = static_cast<int>(std::min(a.y, b.y) * scale) - 4;
    const int right = static_cast<int>(std::max(a.x + a.width, b.x + b.width) * scale) + 4;
    const int bottom = static_cast<int>(std::max(a.y + a.height, b.y + b.height) * scale) + 4;
    int width = 0, height = 0;
    const std::vector<uint8_t> shot = editor.host->screenshot(editor.child(), width, height);
    ASSERT_FALSE(shot.empty());
    ASSERT_TRUE(left >= 0 && top >= 0 && right <= width && bottom <= height);
    std::vector<uint8_t> crop;
    for (int y = top; y < bottom; ++y)
        crop.insert(crop.end(), shot.begin() + (static_cast<size_t>(y) * width + left) * 4,
                    shot.begin() + (static_cast<size_t>(y) * width + right) * 4);
    EXPECT_EQ(golden::compare(golden, crop.data(), right - left, bottom - top), "");

    // Left goes back to the knob.
    editor.type(XK_Left);
    EXPECT_EQ(vm->getTrackedControl(), knob);
}

void undoAndRedoKeysTakeADragBackAndRepeatIt(EditorDriver& editor)
{
    AM_ViewControl* knob = editor.control(kKnob);
    ASSERT_NE(knob, nullptr);
    const float before = editor.engineValue(kModule, kParameter);
    int x = 0, y = 0;
    editor.centre(knob, x, y);
    editor.host->send(editor.child(), ButtonPress, x, y);
    editor.host->send(editor.child(), MotionNotify, x, y - 20, 1, Button1Mask);
    editor.host->send(editor.child(), ButtonRelease, x, y - 20, 1, Button1Mask);
    editor.pump();
    const float dragged = editor.engineValue(kModule, kParameter);
    ASSERT_NE(dragged, before);

    editor.type(XK_u); // without Alt: a step key of the knob's typed entry, not undo
    const float stepped = editor.engineValue(kModule, kParameter);
    editor.type(XK_u, Mod1Mask);
    EXPECT_FLOAT_EQ(editor.engineValue(kModule, kParameter), before);
    EXPECT_FLOAT_EQ(knob->getValue(0), before);
    editor.type(XK_r, Mod1Mask);
    EXPECT_FLOAT_EQ(editor.engineValue(kModule, kParameter), dragged);
    EXPECT_FLOAT_EQ(knob->getValue(0), dragged);
    EXPECT_FLOAT_EQ(stepped, dragged) << "u alone changes nothing";
}

// "Save Preset" opened with the look's "Save": Control+A, End, Control+C and Alt+x leave the name as it was;
// Control+A selects it, and a key typed with AltGr (the third-level shift, Mod5 on X; Alt is Mod1) replaces it.
void chordsTypeNothingIntoTheSaveDialog(EditorDriver& editor)
{
    Display* d = editor.host->display;
    ASSERT_EQ(XkbKeysymToModifiers(d, XK_ISO_Level3_Shift), static_cast<unsigned>(Mod5Mask))
        << "the test server's AltGr is Mod5";
    ASSERT_EQ(XkbKeysymToModifiers(d, XK_Alt_L), static_cast<unsigned>(Mod1Mask)) << "its Alt is Mod1";
    AM_ViewControl* save = editor.control("SavePreset");
    ASSERT_NE(save, nullptr);
    int x = 0, y = 0;
    editor.centre(save, x, y); // on the button's caption
    editor.host->click(editor.child(), x, y);
    editor.pump();
    AM_DialogWindow* dialog = editor.viewMan()->findDialog("Save Preset");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->getFocusField(), 1003);
    const Window w = static_cast<Window>(dialog->getWindow());
    const std::string name = dialog->getFieldText(1003);
    ASSERT_FALSE(name.empty());
    editor.type(XK_a, ControlMask, w);
    editor.type(XK_End, 0, w);
    editor.type(XK_c, ControlMask, w);
    editor.type(XK_x, Mod1Mask, w);
    EXPECT_EQ(dialog->getFieldText(1003), name);
    editor.type(XK_a, ControlMask, w);
    editor.type(XK_q, Mod5Mask, w);
    EXPECT_EQ(dialog->getFieldText(1003), "q");
    editor.type(XK_Escape, 0, w);
    EXPECT_EQ(editor.viewMan()->findDialog("Save Preset"), nullptr);
}

class Vst2KeysX11Test : public Vst2ShippedEditorX11Test, public EditorDriver
{
protected:
    void SetUp() override
    {
        Vst2ShippedEditorX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EditorDriver::host = hostWindow.get();
        ASSERT_FALSE(viewMan()->isMessagePaneShown());
    }
    AM_AGG_ViewMan* viewMan() override { return editor()->getViewMan(); }
    AM_AudioMan* engine() override { return vst->getAudioMan(); }
    void pump(int times) override { idle(times); }
    float engineValue(const char* module, const char* name) override
    {
        const AM_ParameterInfo* p = engine()->findParameter(module, name);
        return p ? engine()->getParameterValue(p->index, false) : -1.0e9f;
    }
    bool hostKey(int character, int virtualKey, int hostModifiers) override
    {
        const bool used = dispatch(effect, effEditKeyDown, character, virtualKey, nullptr,
                                   static_cast<float>(hostModifiers)) == 1;
        dispatch(effect, effEditKeyUp, character, virtualKey, nullptr, static_cast<float>(hostModifiers));
        return used;
    }
};

TEST_F(Vst2KeysX11Test, TypedValueReachesTheEngineAndTheStatusLine)
{
    typedValueReachesTheEngineAndTheStatusLine(*this);
}

TEST_F(Vst2KeysX11Test, PlusAndMinusStepAlikeAndShiftHeldOnItsOwnStepsFinely)
{
    stepKeysStepAlike(*this);
}

TEST_F(Vst2KeysX11Test, ArrowKeysMoveTheFocusFrameToTheNextControl)
{
    arrowKeysMoveTheFocusFrame(*this, "tests/x11/golden/key_focus_frame.png");
}

TEST_F(Vst2KeysX11Test, AltUAndAltRTakeAKnobDragBackAndRepeatIt)
{
    undoAndRedoKeysTakeADragBackAndRepeatIt(*this);
}

TEST_F(Vst2KeysX11Test, ControlAndAltChordsTypeNothingIntoTheSaveDialog)
{
    chordsTypeNothingIntoTheSaveDialog(*this);
}

class Vst3KeysX11Test : public Vst3EditorX11Test, public EditorDriver
{
protected:
    void SetUp() override
    {
        Vst3EditorX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EditorDriver::host = hostWindow.get();
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID"),
                  Steinberg::kResultOk);
        pump(4);
        ASSERT_FALSE(viewMan()->isMessagePaneShown());
    }
    AM_AGG_ViewMan* viewMan() override
    {
        return dynamic_cast<AM_VST3_ViewInterface*>(view.get())->getViewMan();
    }
    AM_AudioMan* engine() override { return instance->engine(); }
    void pump(int times) override
    {
        for (int i = 0; i < times; ++i)
        {
            x11_test::settle(viewMan());
            frame.runLoop.run();
        }
        x11_test::settle(viewMan());
    }
    float engineValue(const char* module, const char* name) override
    {
        handler.deliver(*instance);
        const AM_ParameterInfo* p = engine()->findParameter(module, name);
        return p ? engine()->getParameterValue(p->index, false) : -1.0e9f;
    }
    bool hostKey(int character, int virtualKey, int hostModifiers) override
    {
        const auto c = static_cast<Steinberg::char16>(character);
        const auto k = static_cast<Steinberg::int16>(virtualKey);
        const auto m = static_cast<Steinberg::int16>(hostModifiers);
        const bool used = view->onKeyDown(c, k, m) == Steinberg::kResultOk;
        view->onKeyUp(c, k, m);
        return used;
    }

    vst3rig::ScratchDataFolder shipped{vst3rig::ScratchDataFolder::kShipped};
};

TEST_F(Vst3KeysX11Test, TypedValueReachesTheEngineAndTheStatusLine)
{
    typedValueReachesTheEngineAndTheStatusLine(*this);
}

TEST_F(Vst3KeysX11Test, PlusAndMinusStepAlikeAndShiftHeldOnItsOwnStepsFinely)
{
    stepKeysStepAlike(*this);
}

TEST_F(Vst3KeysX11Test, ArrowKeysMoveTheFocusFrameToTheNextControl)
{
    arrowKeysMoveTheFocusFrame(*this, "tests/x11/golden/key_focus_frame.png");
}

TEST_F(Vst3KeysX11Test, AltUAndAltRTakeAKnobDragBackAndRepeatIt)
{
    undoAndRedoKeysTakeADragBackAndRepeatIt(*this);
}

} // namespace
