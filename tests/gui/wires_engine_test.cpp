// Modulation wires on the product engine: a GUI script puts source sockets for two LFOs and target sockets on the
// first two modulation-matrix source selectors; cables dragged, pulled, probed and double-clicked change exactly
// those selectors in the engine (and so the matrix slots the engine runs), and the wire style reaches every cable
// and the UI preferences. Golden pictures show two cables in each style.

#include "editor_test_kit.h"
#include "gui/AM_Menu.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Wire.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "AudioModulesFrame/AM_EngineRecords.h"

#include <gtest/gtest.h>

#include <string>

using namespace editor_test;

namespace
{
const char kScript[] = "CONTROL type='Wire Out' name='Wire@Lfo1' bounds='20 20 24 24' parent='root'\n"
                       "CONTROL type='Wire Out' name='Wire@Lfo2' bounds='20 100 24 24' parent='root'\n"
                       "CONTROL type='Wire In' name='Feedback' bounds='200 60 24 24' parent='root'\n"
                       "PARAMETER control='Feedback' port='Wire Param' module='PCore' parameter='MMS1'\n"
                       "CONTROL type='Wire In' name='Second' bounds='320 120 24 24' parent='root'\n"
                       "PARAMETER control='Second' port='Wire Param' module='PCore' parameter='MMS2'\n"
                       // A source without targets in the far corner: the editor spans 400 x 200.
                       "CONTROL type='Wire Out' name='Wire@Lfo3' bounds='396 196 24 24' parent='root'\n";

constexpr int kLfo1 = 11; // the selector value named "Lfo1"

class WiresOnTheEngine : public ::testing::Test
{
protected:
    WiresOnTheEngine()
    {
        writeFile(home.scripts() + "QDX2.txt", kScript);
        editor.open(AM_Rect{0.0f, 0.0f, 400.0f, 200.0f});
        // Matrix slot 1 modulates the first delay line's feedback.
        const float feedback = static_cast<float>(index("QDXc1", "FB1"));
        editor.viewInterface->setParameter(index("PCore", "MMT1"), &feedback);
    }
    template <class T> T* control(const char* name) { return findControl<T>(*editor.viewMan, name); }
    int index(const char* module, const char* name) { return parameterIndex(*editor.viewInterface, module, name); }
    float selector(int slot)
    {
        return editor.engine->getParameterValue(index("PCore", slot == 0 ? "MMS1" : "MMS2"), false);
    }
    const AM_MatrixSlot& matrixSlot(int slot) { return editor.engine->getProcessInfo()->matrixSlots[slot]; }
    static void gesture(AM_ViewControl* c, AM_Point from, AM_Point to, uint32_t flags = 0)
    {
        if (c->dispatchMouseDown(from, flags))
        {
            c->dispatchMouseDrag(to, flags);
            c->dispatchMouseUp(to, flags);
        }
    }
    static AM_Point at(AM_ViewControl* c)
    {
        const AM_Rect& b = c->getBounds();
        return {b.x + 12.0f, b.y + 12.0f};
    }
    bool inOverlay(AM_ViewControl* c)
    {
        for (int i = 0; i < editor.viewMan->getOverlayCount(); ++i)
            if (editor.viewMan->getOverlay(i) == c)
                return true;
        return false;
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
};

TEST_F(WiresOnTheEngine, ACableFromAnLfoSetsTheMatrixSlotAndPullingItClearsIt)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* target = control<AM_View_WireIn>("Feedback");
    AM_View_WireIn* first = target;
    ASSERT_TRUE(lfo1 && target);
    ASSERT_STREQ(target->valueName(kLfo1), "Lfo1");
    EXPECT_EQ(matrixSlot(0).target, index("QDXc1", "FB1"));
    EXPECT_EQ(matrixSlot(0).source, 0);

    // Released over empty space: nothing is connected and the rubber band is gone.
    gesture(lfo1, at(lfo1), {120, 180});
    EXPECT_EQ(selector(0), 0.0f);
    EXPECT_FALSE(inOverlay(lfo1));

    // Released over the target: its selector names Lfo1 and the matrix slot reads the LFO's buffer.
    gesture(lfo1, at(lfo1), at(first));
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));
    EXPECT_NE(matrixSlot(0).source, 0);
    EXPECT_EQ(target->getSource(), lfo1);
    EXPECT_EQ(target->getColour(3), lfo1->getWireColour());
    EXPECT_TRUE(inOverlay(target));
    EXPECT_EQ(selector(1), 0.0f) << "the other selector is untouched";

    // Pressing on the target and releasing on the target keeps the cable.
    gesture(target, at(first), AM_Point{at(first).x + 2.0f, at(first).y + 2.0f});
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));

    // Pulling the loose end away disconnects: selector and matrix slot back to none.
    gesture(target, at(first), {120, 10});
    EXPECT_EQ(selector(0), 0.0f);
    EXPECT_EQ(matrixSlot(0).source, 0);
    EXPECT_EQ(target->getSource(), nullptr);
    EXPECT_FALSE(inOverlay(target));

    // Connected through the menu, then a double click disconnects.
    ASSERT_FALSE(target->dispatchMouseDown(at(first), AM_Input_Secondary));
    target->handleMenuCommand({}, 0, kLfo1 + 1, AM_ValueControlKit::command(kLfo1, 23));
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));
    target->mouseDoubleClick(at(first), 0);
    EXPECT_EQ(selector(0), 0.0f);
}

TEST_F(WiresOnTheEngine, AProbeMovesOrUnplugsEveryCableOfASource)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* lfo2 = control<AM_View_WireOut>("Wire@Lfo2");
    auto* first = control<AM_View_WireIn>("Feedback");
    auto* second = control<AM_View_WireIn>("Second");
    ASSERT_TRUE(lfo1 && lfo2 && first && second);
    gesture(lfo1, at(lfo1), at(first));
    gesture(lfo1, at(lfo1), at(second));
    ASSERT_EQ(selector(0), static_cast<float>(kLfo1));
    ASSERT_EQ(selector(1), static_cast<float>(kLfo1));

    // A right-button drag from Lfo1 onto Lfo2 moves both cables.
    gesture(lfo1, at(lfo1), at(lfo2), AM_Input_Secondary);
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1 + 1));
    EXPECT_EQ(selector(1), static_cast<float>(kLfo1 + 1));
    EXPECT_EQ(first->getSource(), lfo2);
    EXPECT_FALSE(inOverlay(lfo2));

    // Released elsewhere it unplugs them all.
    gesture(lfo2, at(lfo2), {150, 100}, AM_Input_Secondary);
    EXPECT_EQ(selector(0), 0.0f);
    EXPECT_EQ(selector(1), 0.0f);

    // A cable drawn out of an unconnected target onto a connected one follows that target's source (a chain).
    gesture(lfo1, at(lfo1), at(first));
    gesture(second, at(second), at(first));
    EXPECT_EQ(selector(1), static_cast<float>(kLfo1));
    EXPECT_EQ(second->getProxy(), first);
    // A loose end dropped on a target fed by the same source is pulled ("circular").
    gesture(second, at(second), at(first));
    EXPECT_EQ(selector(1), 0.0f);
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));
}

TEST_F(WiresOnTheEngine, TheStyleReachesEveryWireAndThePreferences)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* first = control<AM_View_WireIn>("Feedback");
    auto* second = control<AM_View_WireIn>("Second");
    ASSERT_TRUE(lfo1 && first && second);
    for (int style = 0; style < AM_WireCable::kStyleCount; ++style)
    {
        SCOPED_TRACE(style);
        ASSERT_FALSE(first->dispatchMouseDown(at(first), AM_Input_Secondary));
        first->handleMenuCommand({}, 0, 20, AM_ValueControlKit::command(static_cast<uint32_t>(style)));
        EXPECT_EQ(first->getStyle(), style);
        EXPECT_EQ(second->getStyle(), style);
        EXPECT_EQ(lfo1->getStyle(), style);
        EXPECT_EQ(AM_Wires::defaultStyle(), style);
        EXPECT_STREQ(editor.viewMan->findPreference("Wire In", "Wire Style", 0), AM_WireCable::styleName(style));
    }
    AM_Wires::setDefaultStyle(AM_WireCable::kDefaultStyle);
}

TEST_F(WiresOnTheEngine, TwoCablesInEachStyle)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* lfo2 = control<AM_View_WireOut>("Wire@Lfo2");
    auto* first = control<AM_View_WireIn>("Feedback");
    auto* second = control<AM_View_WireIn>("Second");
    ASSERT_TRUE(lfo1 && lfo2 && first && second);
    AM_Colour ring(nullptr, nullptr, 0x404040FFu);
    AM_Colour inner(nullptr, nullptr, 0xE0E0E0FFu);
    AM_Colour orange(nullptr, nullptr, 0xFF8800FFu);
    AM_Colour blue(nullptr, nullptr, 0x4080FFFFu);
    for (AM_ViewControl* socket : {static_cast<AM_ViewControl*>(lfo1), static_cast<AM_ViewControl*>(lfo2),
                                   static_cast<AM_ViewControl*>(first), static_cast<AM_ViewControl*>(second)})
    {
        socket->setColour(&ring, 0);
        socket->setColour(&inner, 1);
    }
    gesture(lfo1, at(lfo1), at(first));
    gesture(lfo2, at(lfo2), at(second));
    first->setWireColour(&orange);
    second->setWireColour(&blue);
    const AM_Rect rect{0.0f, 0.0f, 400.0f, 200.0f};
    const char* names[] = {"thick_solid", "thick_see_thru", "slim_solid", "slim_see_thru", "line"};
    for (int style = 0; style < AM_WireCable::kStyleCount; ++style)
    {
        SCOPED_TRACE(style);
        first->receiveMessage(nullptr, AM_Wires::kMessageWireStyle, style, nullptr);
        second->receiveMessage(nullptr, AM_Wires::kMessageWireStyle, style, nullptr);
        editor.viewMan->context->clear();
        editor.viewMan->render(rect);
        AM_AGG_Context& picture = *editor.viewMan->context;
        EXPECT_EQ(golden::compare(std::string("tests/gui/golden/wires_") + names[style] + ".png", picture.getPixels(),
                                  picture.getWidth(), picture.getHeight()),
                  "");
    }
    for (AM_ViewControl* socket : {static_cast<AM_ViewControl*>(lfo1), static_cast<AM_ViewControl*>(lfo2),
                                   static_cast<AM_ViewControl*>(first), static_cast<AM_ViewControl*>(second)})
    {
        socket->setColour(nullptr, 0);
        socket->setColour(nullptr, 1);
    }
    first->setWireColour(nullptr);
    second->setWireColour(nullptr);
}

} // namespace

namespace
{
// Through the editor's own input: a pulled cable comes back with undo, and redo pulls it again.
TEST_F(WiresOnTheEngine, UndoRestoresAPulledCable)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* first = control<AM_View_WireIn>("Feedback");
    ASSERT_TRUE(lfo1 && first);
    auto input = [this](AM_Point from, AM_Point to) {
        editor.viewMan->handleMouseDown(from, 0);
        editor.viewMan->handleMouseDrag(to, 0);
        editor.viewMan->handleMouseUp(to, 0);
    };
    input(at(lfo1), at(first));
    ASSERT_EQ(selector(0), static_cast<float>(kLfo1));
    input(at(first), {150, 190});
    ASSERT_EQ(selector(0), 0.0f);
    ASSERT_EQ(matrixSlot(0).source, 0);

    editor.viewMan->undo();
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));
    EXPECT_NE(matrixSlot(0).source, 0);
    EXPECT_EQ(first->getSource(), lfo1) << "the cable is drawn again";
    editor.viewMan->redo();
    EXPECT_EQ(selector(0), 0.0f);
    EXPECT_EQ(first->getSource(), nullptr);
}
} // namespace

namespace
{
// A right-button probe that changes nothing leaves no trace: moving one cable's loose end afterwards (and dropping
// it back on its own socket) moves that cable only, and every other cable of the source stays.
TEST_F(WiresOnTheEngine, AProbeEndsWithItsGesture)
{
    auto* lfo1 = control<AM_View_WireOut>("Wire@Lfo1");
    auto* first = control<AM_View_WireIn>("Feedback");
    auto* second = control<AM_View_WireIn>("Second");
    ASSERT_TRUE(lfo1 && first && second);
    auto input = [this](AM_Point from, AM_Point to, uint32_t flags) {
        editor.viewMan->handleMouseDown(from, flags);
        editor.viewMan->handleMouseDrag(to, flags);
        editor.viewMan->handleMouseUp(to, flags);
    };
    input(at(lfo1), at(first), 0);
    input(at(lfo1), at(second), 0);
    ASSERT_EQ(selector(0), static_cast<float>(kLfo1));
    ASSERT_EQ(selector(1), static_cast<float>(kLfo1));

    input(at(lfo1), at(lfo1), AM_Input_Secondary); // probed back onto itself: the cables stay
    ASSERT_EQ(selector(0), static_cast<float>(kLfo1));
    ASSERT_EQ(selector(1), static_cast<float>(kLfo1));

    input(at(first), {at(first).x + 2.0f, at(first).y + 2.0f}, 0);
    EXPECT_EQ(selector(0), static_cast<float>(kLfo1));
    EXPECT_EQ(selector(1), static_cast<float>(kLfo1));
    EXPECT_EQ(second->getSource(), lfo1);
}

// The sockets' design menus, opened with the right button in design mode, carry the control base's items (the
// colour and graphic slots among them) and then their own.
TEST(WireSocketsInDesignMode, DesignMenusKeepTheBaseItems)
{
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt", kScript);
    writeFile(home.scripts() + "EditorSetup.txt",
              readFile(golden::sourcePath("data/QDX2.data/Data/Scripts/EditorSetup.txt")));
    Editor editor(home);
    openInDesignMode(editor, AM_Rect{0.0f, 0.0f, 400.0f, 200.0f});
    AM_ViewMan& vm = *editor.viewMan;
    ASSERT_TRUE(vm.isEditMode());
    // Connected first, so that the target's menu offers its clones.
    auto* target = findControl<AM_View_WireIn>(vm, "Feedback");
    ASSERT_NE(target, nullptr);
    const float lfo1 = static_cast<float>(kLfo1);
    editor.viewInterface->setParameter(parameterIndex(*editor.viewInterface, "PCore", "MMS1"), &lfo1);
    ASSERT_NE(target->getSource(), nullptr);

    struct Case
    {
        const char* socket;
        const char* own; // an item of the socket's own
    };
    for (const Case& c : {Case{"Wire@Lfo2", nullptr}, Case{"Feedback", "Create WireSource clones"}})
    {
        SCOPED_TRACE(c.socket);
        AM_ViewControl* socket = findControl<AM_ViewControl>(vm, c.socket);
        ASSERT_NE(socket, nullptr);
        const AM_Rect& b = socket->getBounds();
        vm.handleMouseDown({b.x + 12.0f, b.y + 12.0f}, AM_Input_Secondary);
        vm.handleMouseUp({b.x + 12.0f, b.y + 12.0f}, AM_Input_Secondary);
        ASSERT_TRUE(vm.isMenuShown());
        const AM_Menu& menu = vm.getMenu();
        EXPECT_STREQ(menu.getItem(1)->text, c.socket);
        for (const char* item : {"Colours", "Graphics", "LayerMask"})
            EXPECT_GT(menu.findItem(item), 0) << item;
        if (c.own)
        {
            EXPECT_GT(menu.findItem(c.own), 0) << c.own;
        }
        vm.pickMenuItem(0);
    }
}
} // namespace
