// The interaction core end to end: a GUI script lays out a button and an iterating value display; presses and
// drags at window points reach them through the view manager's own hit testing, change the product engine's
// parameters between begin and end of edit, undo and redo restore and repeat the engine values, and the right
// click's menu starts MIDI learn in the engine.

#include "editor_test_kit.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Display.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='Button On-Off' name='Switch' bounds='10 10 40 20' parent='root'\n"
                       "CONTROL type='Display' name='Choice' bounds='60 10 64 12' parent='root'\n"
                       "CONTROL type='Display' name='Other' bounds='130 10 64 12' parent='root'\n"
                       "PROPERTY control='Choice' name='iterate' id='1' value='yes'\n"
                       "PROPERTY control='Other' name='iterate' id='1' value='yes'\n";

// The adapters' view interface, with the begin and end of every edit written down.
class GestureInterface : public EngineInterface
{
public:
    using EngineInterface::EngineInterface;
    void setEditGesture(int index, bool begin) override
    {
        const AM_ParameterInfo* record = getParameterInfo(index, false);
        // As the adapters: only published parameters reach the host.
        if (record && (record->flags & AM_ParamFlag_Published))
            gestures.push_back((begin ? "begin " : "end ") + std::to_string(index));
    }
    std::vector<std::string> gestures;
};

class InteractionOnTheEngine : public ::testing::Test
{
protected:
    InteractionOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        engine.setup();
        viewMan = std::make_unique<HeadlessViewMan>(&viewInterface);
        viewMan->setProcessDescription(*engine.getPluginInfo());
        viewMan->setPath(3, home.scripts().c_str());
        AM_Rect editorRect{0.0f, 0.0f, 300.0f, 100.0f};
        viewMan->openEditor(editorRect);
    }
    ~InteractionOnTheEngine() override { viewMan.reset(); }

    template <class T> T* control(const char* name) { return findControl<T>(*viewMan, name); }
    // The first published integer parameter outside the core module whose range fits.
    int findInteger(float minimum, float maximumAtLeast, float maximumAtMost)
    {
        AM_ViewModuleInfo* core = viewInterface.getModuleInfo("PCore");
        for (int i = 0; i < engine.getNumParameters(false); ++i)
        {
            const AM_ParameterInfo* p = engine.getParameterInfo(i, false);
            if (p->baseType() == k_integer && (p->flags & AM_ParamFlag_Published) && p->minValue == minimum &&
                p->maxValue >= maximumAtLeast && p->maxValue <= maximumAtMost &&
                (!core || p->moduleIndex != core->moduleIndex) && engine.getParameterValue(i, false) == minimum)
                return i;
        }
        return -1;
    }
    float engineValue(int i) { return engine.getParameterValue(i, false); }
    // The window point at the middle of a control (GUI scale 1, no view origin).
    static AM_Point centre(const AM_ViewControl* c)
    {
        const AM_Rect& b = c->getBounds();
        return {b.x + b.width / 2.0f, b.y + b.height / 2.0f};
    }

    LogCapture log;
    ScratchHome home;
    QDX2_AudioMan engine{static_cast<AM_ProductCode>(0x51445832)};
    GestureInterface viewInterface{&engine};
    std::unique_ptr<HeadlessViewMan> viewMan;
};

TEST_F(InteractionOnTheEngine, AButtonPressChangesTheEngineBetweenBeginAndEndAndUndoes)
{
    auto* button = control<AM_View_Button>("Switch");
    ASSERT_NE(button, nullptr);
    const int index = findInteger(0.0f, 1.0f, 1.0f);
    ASSERT_GE(index, 0);
    button->connectPort(0, viewInterface.getParameterInfo(index, false));
    const AM_Point at = centre(button);
    ASSERT_EQ(viewMan->findControlAt(at), button);

    viewMan->handleMouseDown(at, 0);
    viewMan->handleMouseUp(at, 0);
    EXPECT_EQ(engineValue(index), 1.0f);
    EXPECT_EQ(viewInterface.gestures,
              (std::vector<std::string>{"begin " + std::to_string(index), "end " + std::to_string(index)}));

    viewMan->undo();
    EXPECT_EQ(engineValue(index), 0.0f);
    viewMan->redo();
    EXPECT_EQ(engineValue(index), 1.0f);
}

TEST_F(InteractionOnTheEngine, PressAndDragOnIteratingDisplaysSetTheirParameters)
{
    auto* choice = control<AM_View_Display>("Choice");
    auto* other = control<AM_View_Display>("Other");
    ASSERT_TRUE(choice && other);
    const int first = findInteger(0.0f, 2.0f, 64.0f);
    ASSERT_GE(first, 0);
    int second = -1;
    for (int i = first + 1; i < engine.getNumParameters(false) && second < 0; ++i)
    {
        const AM_ParameterInfo* p = engine.getParameterInfo(i, false);
        if (p->baseType() == k_integer && p->minValue == 0.0f && p->maxValue >= 2.0f && engineValue(i) == 0.0f)
            second = i;
    }
    ASSERT_GE(second, 0);
    choice->connectPort(AM_View_Display::kPortInteger, viewInterface.getParameterInfo(first, false));
    other->connectPort(AM_View_Display::kPortInteger, viewInterface.getParameterInfo(second, false));

    // The press steps the entry; dragging over the equal display beside it gives it the same entry.
    const AM_Point at = centre(choice);
    const AM_Point beside = centre(other);
    ASSERT_EQ(viewMan->findControlAt(at), choice);
    EXPECT_TRUE(viewMan->handleMouseDown(at, 0));
    viewMan->handleMouseDrag(beside, 0);
    viewMan->handleMouseUp(beside, 0);
    EXPECT_EQ(engineValue(first), 1.0f);
    EXPECT_EQ(engineValue(second), 1.0f);
    ASSERT_FALSE(viewInterface.gestures.empty());
    EXPECT_EQ(viewInterface.gestures.front(), "begin " + std::to_string(first));

    viewMan->undo(); // the step of the pressed display
    EXPECT_EQ(engineValue(first), 0.0f);
    viewMan->redo();
    EXPECT_EQ(engineValue(first), 1.0f);
}

TEST_F(InteractionOnTheEngine, TheRightClickMenuStartsMidiLearnInTheEngine)
{
    auto* button = control<AM_View_Button>("Switch");
    ASSERT_NE(button, nullptr);
    const int index = findInteger(0.0f, 1.0f, 1.0f);
    ASSERT_GE(index, 0);
    button->connectPort(0, viewInterface.getParameterInfo(index, false));

    EXPECT_FALSE(viewMan->handleMouseDown(centre(button), AM_Input_Secondary));
    ASSERT_TRUE(viewMan->isMenuShown());
    EXPECT_EQ(viewMan->getMenuOwner(), button);
    EXPECT_EQ(viewMan->getMenu().getMenuId(), 0);
    const int learn = viewMan->getMenu().findItem("MidiLearn");
    ASSERT_GT(learn, 0);
    EXPECT_GT(viewMan->getMenu().findItem("MidiUnLearn"), 0);
    EXPECT_EQ(viewMan->getMenuItem(learn)->command, static_cast<int32_t>((200u << 16) | 5u));
    EXPECT_EQ(engineValue(index), 0.0f); // the right click changes nothing

    viewMan->pickMenuItem(learn);
    AM_ParameterInfo* learnRecord = viewInterface.findParameter("PCore", "MidiC");
    ASSERT_NE(learnRecord, nullptr);
    const auto* block = reinterpret_cast<const int32_t*>(viewInterface.getParameterValue(learnRecord->index, nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], index);
    EXPECT_EQ(block[1], 1);
}

} // namespace
