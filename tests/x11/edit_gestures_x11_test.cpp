// The host hears the end of every edit the editor began, in both plug-in formats under Xvfb with X input on the
// shipped look: a wheel turned on a knob and the editor closed 100 ms later (before the wheel's quiet time ends
// the edit), the same wheel followed by a look switch, and a knob held while the editor closes. Also the preset
// name a new instance's editor shows at open, the same in both formats.

#include "gui/controls/AM_View_Label.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "editor_formats_x11.h"

namespace
{
using namespace editor_formats;

template <typename Format>
class EditGesturesX11Test : public Format
{
protected:
    void SetUp() override
    {
        Format::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        ASSERT_TRUE(this->openEditor());
        this->pump(4);
        ASSERT_FALSE(this->viewMan()->isMessagePaneShown());
    }
    // The window point of a line's pan knob on the first page.
    void knobPoint(int& x, int& y)
    {
        AM_AGG_ViewMan* vm = this->viewMan();
        auto* knob = dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName("Pan2"));
        ASSERT_NE(knob, nullptr);
        const AM_Rect b = knob->getBounds();
        const float scale = vm->getGuiScale();
        x = static_cast<int>((b.x + b.width * 0.5f) * scale);
        y = static_cast<int>((b.y + b.height * 0.5f) * scale);
        ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    }
    // One wheel step up on the knob, as X delivers it (button 4), taken in by the editor.
    void wheelOnKnob()
    {
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(knobPoint(x, y));
        this->window().send(this->editorWindow(), ButtonPress, x, y, 4);
        this->pump(1);
        const std::vector<std::string> heard = this->gestures();
        ASSERT_EQ(heard.size(), 1u) << "the wheel began one edit";
        ASSERT_EQ(heard[0].rfind("begin ", 0), 0u);
    }
};

TYPED_TEST_SUITE(EditGesturesX11Test, EditorFormats, FormatName);

TYPED_TEST(EditGesturesX11Test, AWheelEditEndsWhenTheEditorClosesSoonAfter)
{
    ASSERT_NO_FATAL_FAILURE(this->wheelOnKnob());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    this->closeEditor();
    EXPECT_EQ(this->gestures().size(), 2u);
    EXPECT_EQ(unpairedGestures(this->gestures()), "");
}

TYPED_TEST(EditGesturesX11Test, AWheelEditEndsWhenTheLookSwitches)
{
    AM_AGG_ViewMan* vm = this->viewMan();
    int standard = -1;
    for (int i = 0; vm->getTheme(i) && standard < 0; ++i)
        if (const char* name = vm->getThemeName(i); name && std::strcmp(name, "Standard") == 0)
            standard = i;
    ASSERT_GE(standard, 0) << "the shipped script offers its look as \"Standard\"";
    ASSERT_NO_FATAL_FAILURE(this->wheelOnKnob());
    // As the look menu's answer does it: the switch at the next tick rebuilds the editor's tree.
    vm->scheduleThemeSwitch(standard);
    this->pump(2);
    EXPECT_EQ(unpairedGestures(this->gestures()), "") << "before the editor closes";
    EXPECT_EQ(this->gestures().size(), 2u);
    this->closeEditor();
    EXPECT_EQ(this->gestures().size(), 2u);
}

TYPED_TEST(EditGesturesX11Test, AKnobHeldWhileTheEditorClosesEndsItsEdit)
{
    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(this->knobPoint(x, y));
    const Window child = this->editorWindow();
    this->window().send(child, ButtonPress, x, y);
    this->window().send(child, MotionNotify, x, y - 10, 1, Button1Mask);
    this->pump(1);
    ASSERT_EQ(this->gestures().size(), 1u) << "the press began one edit";
    this->closeEditor();
    EXPECT_EQ(this->gestures().size(), 2u);
    EXPECT_EQ(unpairedGestures(this->gestures()), "");
}

TYPED_TEST(EditGesturesX11Test, ANewInstanceShowsThePresetNameInitialize)
{
    auto* name = dynamic_cast<AM_View_Label*>(this->viewMan()->getRootPane()->findByName("PresetName"));
    ASSERT_NE(name, nullptr);
    // The label shows its long text: the preset file parameter holds more than a short label keeps.
    EXPECT_STREQ(name->getLongText(), "initialize");
}

} // namespace
