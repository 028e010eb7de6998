// Switching what the editor shows while it stays open, in both plug-in formats under Xvfb: a page picked on the
// page tabs, two GUI sizes, a theme folder and the shipped look again, picked from the look menu of the GUI switch,
// each by X input in the editor's window and its menu window. After each switch the editor's window has the new
// size in full and its pixels match the golden picture; both formats share the goldens. Last, the theme folder's
// look is picked again and the editor closed and opened: it opens on that look.
//
// The controls are found in the opened editor's tree (the first tab strip with a pane of several pages, the first
// GUI switch) and menu items by their text, so the scenario does not depend on where a script places them.

#include "../vst2/vst2_test_host.h"
#include "vst3_editor_rig.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/controls/AM_View_GSwitch.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "support/golden_png.h"
#include "vst2/AM_VST_Editor.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "editor_walk.h"

#include "vst2_editor_x11_fixture.h"
#include "vst3_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace
{
using namespace vst3rig;
using namespace editor_walk;

// The data folder beside the library (the scratch home's "QDX2.data") with the shipped editor scripts, and the
// theme folder "Paper": the shipped look with every colour inverted, as a theme maker would repaint it.
void writeDataFolder(const std::string& home)
{
    const std::filesystem::path scripts = home + "/QDX2.data/Data/Scripts";
    std::filesystem::create_directories(scripts);
    std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string shipped = std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts/QDX2Standard.txt";

    std::ifstream in(shipped);
    std::ostringstream paper;
    const std::string head = "COLOUR name='";
    const std::string key = "' rgba='";
    int colours = 0;
    for (std::string line; std::getline(in, line);)
    {
        const size_t at = line.find(key);
        if (line.rfind(head, 0) == 0 && at != std::string::npos && line.size() >= at + key.size() + 8)
        {
            const size_t rgb = at + key.size();
            char inverted[7];
            std::snprintf(inverted, sizeof inverted, "%06lx",
                          0xffffffUL ^ std::stoul(line.substr(rgb, 6), nullptr, 16));
            line.replace(rgb, 6, inverted);
            ++colours;
        }
        paper << line << '\n';
    }
    ASSERT_GT(colours, 0);
    AM_FileErr err = 0;
    AM_Directory support;
    getSpecialFolder(err, support, AM_FolderKind_Support, 2, AM_String("Varnel"), AM_String("QDX2"));
    ASSERT_EQ(err, 0);
    const std::filesystem::path theme = std::filesystem::path(support.nativePath()) / "Themes/Paper/Scripts";
    std::filesystem::create_directories(theme);
    std::ofstream(theme / "QDX2.txt") << paper.str();
}

// One format's editor in the host's window: open, a turn of the host's event loop, the size it asked the host for.
class EditorDriver
{
public:
    virtual ~EditorDriver() = default;
    virtual AM_AGG_ViewMan* viewMan() = 0;
    virtual void turn() = 0;
    virtual std::pair<int, int> requestedSize() = 0;
    void pump(int turns = 3)
    {
        for (int i = 0; i < turns; ++i)
        {
            x11_test::settle(viewMan());
            turn();
        }
        x11_test::settle(viewMan());
    }
};

// Opens the look menu with a click on the GUI switch and picks the item whose text begins with the prefix. Each
// click lands a pixel beside the last one, so that two never make a double click however soon they come.
void pickLook(x11_test::FakeHostWindow& host, EditorDriver& editor, const std::string& prefix)
{
    static int clicks = 0;
    AM_AGG_ViewMan* vm = editor.viewMan();
    auto* look = findFirst<AM_View_GSwitch>(vm->getRootPane());
    ASSERT_NE(look, nullptr);
    int x = 0, y = 0;
    windowPoint(vm, look->getBounds(), x, y);
    x += clicks++ % 3 - 1;
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), look);
    host.click(host.children().at(0), x, y);
    editor.pump(2);
    ASSERT_EQ(host.popups().size(), 1u);
    AM_PopupMenuWindow* menu = vm->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    int row = -1;
    for (size_t r = 0; r < menu->getRows(0).size() && row < 0; ++r)
        if (menu->getRows(0)[r].text.rfind(prefix, 0) == 0)
            row = static_cast<int>(r);
    ASSERT_GE(row, 0) << "the look menu offers " << prefix;
    ASSERT_TRUE(menu->rowCentre(0, row, x, y));
    const Window popup = host.popups()[0];
    host.send(popup, MotionNotify, x, y);
    host.click(popup, x, y);
    editor.pump(4);
    EXPECT_TRUE(host.popups().empty());
}

// The editor's window has the size in full, the host was asked for it, and its pixels match the golden.
void expectWindow(x11_test::FakeHostWindow& host, EditorDriver& editor, int width, int height, const char* golden)
{
    const Window child = host.children().at(0);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(host.geometry(host.window, x, y, w, h));
    // X reads only the pixels of a window that lie inside its parent.
    ASSERT_TRUE(width <= w && height <= h) << golden << ": the host window is smaller than the editor";
    ASSERT_TRUE(host.geometry(child, x, y, w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(width, height)) << golden;
    EXPECT_EQ(editor.requestedSize(), std::make_pair(width, height)) << golden;
    const std::vector<uint8_t> shot = host.screenshot(child, w, h);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(golden::compare(std::string("tests/x11/golden/") + golden, shot.data(), w, h), "") << golden;
}

// The switches a user makes, in order: the second page, a larger and a smaller size, the theme folder and back.
void switchPagesSizesAndTheme(x11_test::FakeHostWindow& host, EditorDriver& editor)
{
    AM_AGG_ViewMan* vm = editor.viewMan();
    ASSERT_FALSE(vm->isMessagePaneShown());
    ASSERT_FLOAT_EQ(vm->getGuiScale(), 1.0f);
    const AM_Rect page = vm->getRootPane()->getBounds();

    // Page: the middle of the second tab.
    AM_View_LayerSelector* tabs = findPageTabs(vm->getRootPane());
    ASSERT_NE(tabs, nullptr);
    AM_ViewControl* book = tabs->getClientPane();
    ASSERT_EQ(book->getCurrentLayer(), 0);
    int x = 0, y = 0;
    tabPoint(vm, tabs, 1, x, y);
    ASSERT_EQ(vm->findControlAt({static_cast<float>(x), static_cast<float>(y)}), tabs);
    host.click(host.children().at(0), x, y);
    editor.pump();
    EXPECT_EQ(book->getCurrentLayer(), 1);
    expectWindow(host, editor, static_cast<int>(page.width), static_cast<int>(page.height), "editor_switch_page.png");

    // Sizes: larger, then smaller than the script's.
    ASSERT_NO_FATAL_FAILURE(pickLook(host, editor, "large"));
    EXPECT_FLOAT_EQ(vm->getGuiScale(), 1.5f);
    expectWindow(host, editor, static_cast<int>(page.width * 1.5f), static_cast<int>(page.height * 1.5f),
                 "editor_switch_large.png");
    ASSERT_NO_FATAL_FAILURE(pickLook(host, editor, "small"));
    EXPECT_FLOAT_EQ(vm->getGuiScale(), 0.75f);
    expectWindow(host, editor, static_cast<int>(page.width * 0.75f), static_cast<int>(page.height * 0.75f),
                 "editor_switch_small.png");

    // Theme: the theme folder's script replaces the editor's tree at the next tick, at the size chosen and on the
    // page chosen (the page is kept with the sound's state).
    ASSERT_NO_FATAL_FAILURE(pickLook(host, editor, "Paper"));
    editor.pump(12); // the new status line's quiet time, after which it shows the version
    EXPECT_GT(vm->getCurrentTheme(), 0);
    EXPECT_FLOAT_EQ(vm->getGuiScale(), 0.75f);
    tabs = findPageTabs(vm->getRootPane());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getClientPane()->getCurrentLayer(), 1);
    expectWindow(host, editor, static_cast<int>(page.width * 0.75f), static_cast<int>(page.height * 0.75f),
                 "editor_switch_theme.png");

    // And back: the shipped script offers itself as the theme "Standard"; its look returns as it was before.
    ASSERT_NO_FATAL_FAILURE(pickLook(host, editor, "Standard"));
    editor.pump(12);
    EXPECT_EQ(vm->getCurrentTheme(), 0);
    expectWindow(host, editor, static_cast<int>(page.width * 0.75f), static_cast<int>(page.height * 0.75f),
                 "editor_switch_small.png");
}

// The look picked last stays: the theme folder's look again, then the host closes the editor and opens a new one
// on the same plug-in, which shows that look at the size and on the page chosen.
template <typename Reopen>
void pickThemeCloseAndReopen(x11_test::FakeHostWindow& host, EditorDriver& editor, Reopen reopen)
{
    const AM_Rect page = editor.viewMan()->getRootPane()->getBounds();
    ASSERT_NO_FATAL_FAILURE(pickLook(host, editor, "Paper"));
    editor.pump(12);
    EditorDriver& reopened = reopen();
    reopened.pump(12);
    AM_AGG_ViewMan* vm = reopened.viewMan();
    ASSERT_NE(vm, nullptr);
    EXPECT_FALSE(vm->isMessagePaneShown());
    EXPECT_GT(vm->getCurrentTheme(), 0);
    EXPECT_FLOAT_EQ(vm->getGuiScale(), 0.75f);
    expectWindow(host, reopened, static_cast<int>(page.width * 0.75f), static_cast<int>(page.height * 0.75f),
                 "editor_switch_theme.png");
}

// ---- VST 2.4 ----------------------------------------------------------------------------------------------------

class Vst2Driver : public EditorDriver
{
public:
    Vst2Driver(AEffect* e, TestHost& h) : effect(e), host(h) {}
    AM_AGG_ViewMan* viewMan() override
    {
        auto* vst = dynamic_cast<AM_VST_base*>(::AudioEffect::fromAeffect(effect));
        return static_cast<AM_VST_Editor*>(vst->getEditor())->getViewMan();
    }
    void turn() override { effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f); }
    std::pair<int, int> requestedSize() override
    {
        return host.sizeRequests.empty() ? std::make_pair(0, 0) : host.sizeRequests.back();
    }

private:
    AEffect* effect;
    TestHost& host;
};

class Vst2SwitchX11Test : public Vst2EditorX11Test
{
protected:
    Vst2SwitchX11Test() : Vst2EditorX11Test(1200, 800) {}
    void prepareData() override { writeDataFolder(scratch); }
};

TEST_F(Vst2SwitchX11Test, PagesSizesAndAThemeSwitchInTheOpenEditor)
{
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)), 1);
    Vst2Driver editor(effect, host);
    editor.pump(4);
    ASSERT_NO_FATAL_FAILURE(switchPagesSizesAndTheme(*hostWindow, editor));
    // The host was asked for every size, the editor never closed: its window is the one opened first.
    EXPECT_EQ(hostWindow->children().size(), 1u);

    ASSERT_NO_FATAL_FAILURE(pickThemeCloseAndReopen(*hostWindow, editor, [&]() -> EditorDriver& {
        dispatch(effect, effEditClose);
        EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)), 1);
        return editor;
    }));
    EXPECT_EQ(hostWindow->children().size(), 1u);
}

// A host that cannot size its window (no "sizeWindow") and makes it from the size the closed editor answers: the
// editor sizes the host's window to each of the seven sizes picked in the look menu, larger and smaller.
class Vst2UnsizedHostX11Test : public Vst2EditorX11Test
{
protected:
    Vst2UnsizedHostX11Test() : Vst2EditorX11Test(300, 200) {}
    void prepareData() override { writeDataFolder(scratch); }
    std::pair<int, int> hostWindowSize()
    {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(hostWindow->geometry(hostWindow->window, x, y, w, h));
        return {w, h};
    }
    std::pair<int, int> editorWindowSize()
    {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(hostWindow->geometry(hostWindow->children().at(0), x, y, w, h));
        return {w, h};
    }
};

TEST_F(Vst2UnsizedHostX11Test, TheHostWindowTakesEachSizePickedInTheLookMenu)
{
    host.hostCanDo.clear();
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const std::pair<int, int> answered(rect->right - rect->left, rect->bottom - rect->top);
    XResizeWindow(hostWindow->display, hostWindow->window, static_cast<unsigned>(answered.first),
                  static_cast<unsigned>(answered.second));
    XSync(hostWindow->display, False);
    ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)), 1);
    Vst2Driver editor(effect, host);
    editor.pump(4);
    const AM_Rect page = editor.viewMan()->getRootPane()->getBounds();
    EXPECT_EQ(editorWindowSize(), answered) << "the editor opens at the size it answered";
    EXPECT_EQ(hostWindowSize(), answered);
    struct Pick
    {
        const char* size;
        float scale;
    };
    for (const Pick& pick : {Pick{"large", 1.5f}, Pick{"huge", 2.0f}, Pick{"cinematic", 2.5f}, Pick{"cute", 0.5f},
                             Pick{"tiny", 0.6666667f}, Pick{"small", 0.75f}, Pick{"normal", 1.0f}})
    {
        ASSERT_NO_FATAL_FAILURE(pickLook(*hostWindow, editor, pick.size)) << pick.size;
        ASSERT_FLOAT_EQ(editor.viewMan()->getGuiScale(), pick.scale) << pick.size;
        const std::pair<int, int> size(static_cast<int>(page.width * pick.scale),
                                       static_cast<int>(page.height * pick.scale));
        EXPECT_EQ(editorWindowSize(), size) << pick.size;
        EXPECT_EQ(hostWindowSize(), size) << pick.size;
    }
    EXPECT_TRUE(host.sizeRequests.empty());
}

// ---- VST3 -------------------------------------------------------------------------------------------------------

class Vst3Driver : public EditorDriver
{
public:
    Vst3Driver(Steinberg::IPlugView* v, PlugFrame& f, ComponentHandler& h, Instance& i)
        : view(v), frame(f), handler(h), instance(i)
    {
    }
    AM_AGG_ViewMan* viewMan() override { return dynamic_cast<AM_VST3_ViewInterface*>(view)->getViewMan(); }
    // The host's loop runs the editor, and its audio blocks take the edits to the processor.
    void turn() override
    {
        frame.runLoop.run();
        handler.deliver(instance);
    }
    std::pair<int, int> requestedSize() override
    {
        if (frame.resizes.empty())
            return {0, 0};
        const Steinberg::ViewRect& r = frame.resizes.back();
        return {r.right - r.left, r.bottom - r.top};
    }

private:
    Steinberg::IPlugView* view;
    PlugFrame& frame;
    ComponentHandler& handler;
    Instance& instance;
};

class Vst3SwitchX11Test : public Vst3EditorX11Test
{
protected:
    Vst3SwitchX11Test() : Vst3EditorX11Test(1200, 800) {}
    void prepareData() override { writeDataFolder(std::getenv("HOME")); }
};

TEST_F(Vst3SwitchX11Test, PagesSizesAndAThemeSwitchInTheAttachedView)
{
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID"), kResultOk);
    Vst3Driver editor(view.get(), frame, handler, *instance);
    editor.pump(4);
    ASSERT_NO_FATAL_FAILURE(switchPagesSizesAndTheme(*hostWindow, editor));
    EXPECT_EQ(hostWindow->children().size(), 1u);
    // The view reports the size it has now.
    Steinberg::ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(std::make_pair(size.right - size.left, size.bottom - size.top), editor.requestedSize());
    // The chosen size went to the engine's "GScale" as an edit the host saw (step -1: "small").
    const AM_ParameterInfo* gscale = instance->engine()->findParameter("PCore", "GScale");
    ASSERT_NE(gscale, nullptr);
    EXPECT_EQ(instance->engine()->getParameterValue(gscale->index, false), -1.0f);

    // The host releases the view and makes a new one.
    std::unique_ptr<Vst3Driver> reopened;
    ASSERT_NO_FATAL_FAILURE(pickThemeCloseAndReopen(*hostWindow, editor, [&]() -> EditorDriver& {
        view->removed();
        view = owned(instance->controller->createView("editor"));
        EXPECT_NE(view, nullptr);
        view->setFrame(&frame);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID"), kResultOk);
        reopened = std::make_unique<Vst3Driver>(view.get(), frame, handler, *instance);
        return *reopened;
    }));
    EXPECT_EQ(hostWindow->children().size(), 1u);
}

// A host that refuses every resizeView and keeps its window at the editor's size (760 x 464 for the shipped look
// at "normal"): each size picked in the look menu by X input leaves the editor at the window's size, drawn whole
// at the scale it had (the pixels of the normal size: nothing cut, nothing stale), its switch inside the window,
// and the scale in the state the one shown.
class Vst3RefusingHostX11Test : public Vst3EditorX11Test
{
protected:
    Vst3RefusingHostX11Test() : Vst3EditorX11Test(760, 464) {}
    void prepareData() override { writeDataFolder(std::getenv("HOME")); }
};

TEST_F(Vst3RefusingHostX11Test, EachSizePickedLeavesTheEditorWholeInTheHostsWindow)
{
    frame.refuse = true;
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID"), kResultOk);
    Vst3Driver editor(view.get(), frame, handler, *instance);
    editor.pump(4);
    AM_AGG_ViewMan* vm = editor.viewMan();
    ASSERT_FALSE(vm->isMessagePaneShown());
    const AM_Rect page = vm->getRootPane()->getBounds();
    ASSERT_EQ(static_cast<int>(page.width), 760);
    ASSERT_EQ(static_cast<int>(page.height), 464);
    AM_View_LayerSelector* tabs = findPageTabs(vm->getRootPane());
    ASSERT_NE(tabs, nullptr);
    int x = 0, y = 0;
    tabPoint(vm, tabs, 1, x, y);
    hostWindow->click(hostWindow->children().at(0), x, y);
    editor.pump();
    const AM_ParameterInfo* gscale = instance->engine()->findParameter("PCore", "GScale");
    ASSERT_NE(gscale, nullptr);

    for (const char* size : {"large", "cute", "huge", "tiny"})
    {
        SCOPED_TRACE(size);
        const size_t asked = frame.resizes.size();
        ASSERT_NO_FATAL_FAILURE(pickLook(*hostWindow, editor, size));
        ASSERT_GT(frame.resizes.size(), asked) << "the host was asked for the size";
        EXPECT_FLOAT_EQ(vm->getGuiScale(), 1.0f);
        const Window child = hostWindow->children().at(0);
        int w = 0, h = 0;
        ASSERT_TRUE(hostWindow->geometry(child, x, y, w, h));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(760, 464));
        const std::vector<uint8_t> shot = hostWindow->screenshot(child, w, h);
        ASSERT_FALSE(shot.empty());
        EXPECT_EQ(golden::compare("tests/x11/golden/editor_switch_page.png", shot.data(), w, h), "");
        EXPECT_EQ(instance->engine()->getParameterValue(gscale->index, false), 0.0f);
    }
    IPtr<MemoryStream> state = owned(new MemoryStream());
    ASSERT_EQ(instance->component->getState(state), kResultOk);
    EXPECT_NE(streamBytes(*state).find("\nGScale=0\n"), std::string::npos);
}

} // namespace
