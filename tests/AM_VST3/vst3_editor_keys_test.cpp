// The shipped editor in a VST3 host on the headless window system: keys the host delivers to the view (typed
// values, arrows, Alt+u and Alt+r), the web button's link menu and the place of the "Enter Text" dialog.

#include "vst3_editor_rig.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/desktop.h"
#include "platform/ui_window.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace vst3rig;

// Non-owning pointer to the connection made last, through which the tests post events and ask for
// window positions. As a member of this namespace it hides the rig's variable of the same name,
// which the using-directive makes visible only as if at global scope.
platform::UiHeadless* lastConnection = nullptr;
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    lastConnection = made.get();
    return made;
}

// The link opener is a plain function without a context argument, so the recorded links live in a
// static list. It outlasts each test, which is why SetUp empties it.
std::vector<std::string>& openedLinks()
{
    static std::vector<std::string> links;
    return links;
}
bool recordLink(const std::string& link)
{
    openedLinks().push_back(link);
    return true;
}

constexpr uintptr_t kParent = 0x500001;
// The host's virtual keys and modifier bits.
constexpr Steinberg::int16 kKeyReturn = 4;
constexpr Steinberg::int16 kKeyRight = 13;
constexpr Steinberg::int16 kAlternate = 2;

class Vst3ShippedEditorTest : public ::testing::Test
{
protected:
    // The connection factory has to be in place before the view is attached, so that the editor
    // gets a headless connection. A failed ASSERT here makes GoogleTest skip the test body, but
    // TearDown still runs and copes with a null view.
    void SetUp() override
    {
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        platform::setLinkOpener(recordLink);
        openedLinks().clear();
        view = openEditorView(instance, handler, frame);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID"), Steinberg::kResultOk);
        frame.runLoop.run();
        ASSERT_FALSE(vm()->isMessagePaneShown());
    }
    // The view is removed and released while its instance still exists. The factory and the link
    // opener are global, so both are reset to keep them from leaking into later tests.
    void TearDown() override
    {
        closeEditorView(view);
        instance.close();
        platform::setLinkOpener(nullptr);
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }
    AM_AGG_ViewMan* vm() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get())->getViewMan(); }
    // Gives null when the look has no control of that name or when it is of another type; callers
    // check before use.
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm()->getRootPane()->findByName(name));
    }
    // Only hands the event to the connection. Callers turn the run loop after posting a whole
    // gesture.
    void post(platform::UiEventType type, platform::UiWindow window, int x, int y, int button = 1)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = window;
        e.x = x;
        e.y = y;
        e.button = button;
        lastConnection->post(e);
    }
    // A click (button 1 left, 3 right) near the middle of the control, through the editor's window; each one a
    // pixel away from the last, so that two never make a double click.
    void click(AM_ViewControl* c, int button = 1)
    {
        const AM_Rect b = c->getBounds();
        const float s = vm()->getGuiScale();
        // Bounds are in unscaled units and events in window pixels, hence the scale. With bounds
        // {4, 4, 26, 12} at scale 1 the first click lands at x 17, y 10, the second at x 18 and
        // the third at 17 again.
        const int x = static_cast<int>((b.x + b.width * 0.5f) * s) + (clicks++ % 2);
        const int y = static_cast<int>((b.y + b.height * 0.5f) * s);
        // Fails if another control lies over this one at that point, since the press would then go
        // to the wrong control. The ASSERT leaves click() only, and the calling test goes on.
        ASSERT_EQ(vm()->findControlAt({static_cast<float>(x), static_cast<float>(y)}), c);
        post(platform::UiEventType::ButtonDown, vm()->getChildWindow(), x, y, button);
        post(platform::UiEventType::ButtonUp, vm()->getChildWindow(), x, y, button);
        frame.runLoop.run();
        handler.deliver(instance); // what the press sent reaches the engine before anything later
    }
    // Chooses the row of the open menu with that text, as a click on it does.
    void choose(const std::string& text)
    {
        AM_PopupMenuWindow* menu = vm()->getOpenMenu();
        ASSERT_NE(menu, nullptr);
        // Stays -1 when no row matches, which the check below reports with the text sought. If
        // several rows had the same text, the last would be taken.
        int row = -1;
        for (size_t r = 0; r < menu->getRows(0).size(); ++r)
            if (menu->getRows(0)[r].text == text)
                row = static_cast<int>(r);
        ASSERT_GE(row, 0) << text;
        int x = 0, y = 0;
        ASSERT_TRUE(menu->rowCentre(0, row, x, y));
        // These events go to the menu's own window, not to the editor's child window.
        post(platform::UiEventType::Motion, menu->getOpenWindow(0), x, y);
        post(platform::UiEventType::ButtonDown, menu->getOpenWindow(0), x, y);
        post(platform::UiEventType::ButtonUp, menu->getOpenWindow(0), x, y);
        frame.runLoop.run();
    }
    float engineValue(const char* module, const char* name)
    {
        // Edits wait in the handler until a block runs, so one is processed first; without it the
        // engine would still hold the old value.
        handler.deliver(instance);
        const AM_ParameterInfo* p = instance.engine()->findParameter(module, name);
        // An unknown parameter gives a value far outside the expected ones, so a comparison with
        // an expected value fails instead of dereferencing null.
        return p ? instance.engine()->getParameterValue(p->index, false) : -1.0e9f;
    }
    // Keys without a character are passed as character 0 with a virtual key code. The result is
    // the view's answer to the press: kResultOk when the editor used the key, kResultFalse when
    // the host may have it.
    Steinberg::tresult key(char16_t character, Steinberg::int16 keyCode = 0, Steinberg::int16 modifiers = 0)
    {
        const Steinberg::tresult down = view->onKeyDown(character, keyCode, modifiers);
        EXPECT_EQ(view->onKeyUp(character, keyCode, modifiers), down) << "the release is answered as the press";
        frame.runLoop.run();
        return down;
    }

    // Members are built in this order and destroyed in reverse, so the data folder exists before
    // the instance is made and until after it is gone.
    ScratchDataFolder data{ScratchDataFolder::kShipped};
    Instance instance;
    ComponentHandler handler;
    PlugFrame frame;
    IPtr<Steinberg::IPlugView> view;
    int clicks = 0;
};

TEST_F(Vst3ShippedEditorTest, HostKeysTypeValuesMoveTheFocusAndUndoAndRedo)
{
    AM_ViewControl* knob = control("Time1");
    ASSERT_NE(knob, nullptr);
    // The click makes the knob the control that the following keys act on.
    click(knob);
    for (char16_t c : {u'2', u'5', u'0'})
        EXPECT_EQ(key(c), Steinberg::kResultOk);
    EXPECT_EQ(key(0, kKeyReturn), Steinberg::kResultOk);
    EXPECT_NEAR(engineValue("QDXc1", "MS"), 250.0f, 0.001f);

    EXPECT_EQ(key(0, kKeyRight), Steinberg::kResultOk);
    // The arrow must have moved the tracking to another control.
    ASSERT_NE(vm()->getTrackedControl(), knob);
    EXPECT_EQ(key('k'), Steinberg::kResultFalse) << "a key the editor does not use is left to the host";

    // A drag, then Alt+u and Alt+r.
    const AM_Rect b = knob->getBounds();
    const int x = static_cast<int>((b.x + b.width * 0.5f) * vm()->getGuiScale());
    const int y = static_cast<int>((b.y + b.height * 0.5f) * vm()->getGuiScale());
    // A drag from another point than the click's (the same point soon after would be a double click).
    post(platform::UiEventType::ButtonDown, vm()->getChildWindow(), x, y + 2);
    // The pointer travels 22 pixels up, from y + 2 to y - 20.
    post(platform::UiEventType::Motion, vm()->getChildWindow(), x, y - 20);
    post(platform::UiEventType::ButtonUp, vm()->getChildWindow(), x, y - 20);
    frame.runLoop.run();
    const float dragged = engineValue("QDXc1", "MS");
    // If the drag had left 250 in place, the undo check below could not tell a working undo from
    // none.
    ASSERT_NE(dragged, 250.0f);
    EXPECT_EQ(key('u', 0, kAlternate), Steinberg::kResultOk);
    // One undo takes back the whole drag and nothing more: the value typed before it stands again.
    EXPECT_FLOAT_EQ(engineValue("QDXc1", "MS"), 250.0f);
    EXPECT_EQ(key('r', 0, kAlternate), Steinberg::kResultOk);
    EXPECT_FLOAT_EQ(engineValue("QDXc1", "MS"), dragged);
}

TEST_F(Vst3ShippedEditorTest, WebButtonOpensItsSixLinksWithTheProductsAddress)
{
    AM_ViewControl* made = vm()->createControl("Button On-Off", nullptr);
    auto* button = dynamic_cast<AM_View_Button*>(made);
    ASSERT_NE(button, nullptr);
    button->setActionCode(AM_View_Button::kActionWeb);
    button->setEditMode(false); // as the script reader leaves the look's controls
    vm()->getRootPane()->addChild(button, 0xffffffffu, false);
    button->setVisible(true, 0xffffffffu, false);
    // Click() needs the button to be the topmost control at the middle of this rectangle.
    button->setBounds({4.0f, 4.0f, 26.0f, 12.0f});

    click(button);
    AM_PopupMenuWindow* menu = vm()->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (const AM_PopupMenuWindow::Row& row : menu->getRows(0))
        texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"QDX2 Web Site", "User Guide", "Support Forum", "Varnel News",
                                               "Varnel Videos", "Varnel Community"}));
    choose("QDX2 Web Site");
    EXPECT_EQ(openedLinks(), std::vector<std::string>{"https://qdx2.example.org/"});

    click(button);
    choose("Support Forum");
    ASSERT_EQ(openedLinks().size(), 2u);
    EXPECT_EQ(openedLinks()[1], "https://forum.varnel-audio.example/qdx2/");

    // A button named by a web address opens its own address.
    button->setName("https://qdx2.example.org/tour/");
    click(button);
    choose("QDX2 Web Site");
    ASSERT_EQ(openedLinks().size(), 3u);
    EXPECT_EQ(openedLinks()[2], "https://qdx2.example.org/tour/");
}

TEST_F(Vst3ShippedEditorTest, TextEntryOpensAtTheControlThatAskedForIt)
{
    AM_ViewControl* knob = control("Time1");
    ASSERT_NE(knob, nullptr);
    platform::UiRect editor;
    ASSERT_TRUE(lastConnection->getScreenRect(vm()->getChildWindow(), editor));
    char text[32] = "name";
    // The first dialog is not closed before the second request, so the second pass also checks
    // that the dialog is placed by its latest requester.
    for (AM_ViewControl* requester : {knob, control("Pan2")})
    {
        ASSERT_NE(requester, nullptr);
        vm()->openTextEntry(requester, sizeof text, text, nullptr, false);
        AM_DialogWindow* dialog = vm()->findDialog("Enter Text");
        ASSERT_NE(dialog, nullptr);
        platform::UiRect placed;
        ASSERT_TRUE(lastConnection->getScreenRect(dialog->getWindow(), placed));
        const AM_Rect b = requester->getBounds();
        const float s = vm()->getGuiScale();
        // The offset is rounded, not cut off: a control at 10.5 with scale 1.5 gives 15.75, so 16
        // pixels from the editor's left edge.
        EXPECT_EQ(placed.x, editor.x + static_cast<int>(std::lround(b.x * s))) << requester->getName();
        EXPECT_EQ(placed.y, editor.y + static_cast<int>(std::lround(b.y * s))) << requester->getName();
    }
}

} // namespace
