// Presets dragged between the editors of two VST 2.4 instances of one process, and files dropped from another
// program, under Xvfb with X input: the first editor lies above the second on the screen; a press on a preset of
// the first editor's list is dragged (the pointer's implicit grab keeps the events with the pressed window) onto a
// folder of the second editor's folder tree. Controls and rows are found in the opened editors, so the tests hold
// for any layout of the shipped script.

#include "../vst2/vst2_test_host.h"

#include "AM_Files/AM_PresetList.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include "gui/controls/AM_View_Knob.h"
#include "platform/xdnd_source.h"

#include "editor_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vst2_editor_x11_fixture.h"
#include "x11_real_input.h"
#include "x11_test_kit.h"
#include "xdnd_drop_sender.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <X11/keysym.h>

namespace
{
using editor_walk::findFirst;
using x11_test::awaitIn;
using x11_test::dropInPartsThatStop;

// One editor of the pair: its effect, host window and the controls of its preset browser.
struct Side
{
    AEffect* effect = nullptr;
    x11_test::FakeHostWindow* host = nullptr;
    AM_VST_Editor* editor = nullptr;
    Window child = 0;
    AM_AGG_ViewMan* vm = nullptr;
    AM_View_PresetSelector* list = nullptr;
    AM_View_PresetManager* tree = nullptr;
};

class PresetDragX11Test : public Vst2EditorX11Test
{
protected:
    PresetDragX11Test() : Vst2EditorX11Test(800, 480) {}
    void prepareData() override { copyShippedScripts(); }
    void SetUp() override
    {
        Vst2EditorX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        effectB = openEffect();
        ASSERT_NE(effectB, nullptr);
        hostB = std::make_unique<x11_test::FakeHostWindow>(800, 480);
        XMoveWindow(hostB->display, hostB->window, 0, 500);
        XSync(hostB->display, False);

        // The presets: two saved through the first instance's editor, a folder "Bass" beside them.
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)), 1);
        AM_VST_View_Interface* vi = viewInterface(effect);
        ASSERT_TRUE(vi->savePreset("One", nullptr, false));
        ASSERT_TRUE(vi->savePreset("Other", nullptr, false));
        PresetFolder* root = vi->getRootFolder(nullptr);
        ASSERT_NE(root, nullptr);
        presets = root->directory->nativePath();
        if (presets.back() != '/')
            presets += '/';
        std::filesystem::create_directories(presets + "Bass");
        dispatch(effect, effEditClose);
    }
    void TearDown() override
    {
        if (effectB)
            closeEffect(effectB);
        hostB.reset();
        Vst2EditorX11Test::TearDown();
    }

    static AM_VST_View_Interface* viewInterface(AEffect* e)
    {
        auto* base = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(e));
        return static_cast<AM_VST_Editor*>(base->getEditor())->getViewInterface();
    }
    // The effect's open editor; null when none.
    static AM_AGG_ViewMan* viewManOf(AEffect* e)
    {
        auto* base = e ? dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(e)) : nullptr;
        auto* editor = base ? static_cast<AM_VST_Editor*>(base->getEditor()) : nullptr;
        return editor ? editor->getViewMan() : nullptr;
    }
    void idleBoth(int times = 3)
    {
        for (int i = 0; i < times; ++i)
        {
            x11_test::settle(viewManOf(effect), viewManOf(effectB));
            dispatch(effect, effEditIdle);
            dispatch(effectB, effEditIdle);
            if (alsoServe)
                alsoServe();
        }
        x11_test::settle(viewManOf(effect), viewManOf(effectB));
    }
    // Opens both editors on their Presets page, as a user finds it on the page tabs.
    void openBoth()
    {
        a = {effect, hostWindow.get()};
        b = {effectB, hostB.get()};
        for (Side* s : {&a, &b})
            openEditor(*s);
        for (Side* s : {&a, &b})
            showPresetsPage(*s);
    }
    void openEditor(Side& s)
    {
        ASSERT_EQ(dispatch(s.effect, effEditOpen, 0, 0, reinterpret_cast<void*>(s.host->window)), 1);
        auto* base = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(s.effect));
        s.editor = static_cast<AM_VST_Editor*>(base->getEditor());
        s.vm = s.editor->getViewMan();
        s.child = s.host->children().at(0);
        s.editor->getViewInterface()->rescanPresets(nullptr);
        idleBoth(1);
    }
    void showPresetsPage(Side& s)
    {
        s.list = findFirst<AM_View_PresetSelector>(s.vm->getRootPane());
        s.tree = findFirst<AM_View_PresetManager>(s.vm->getRootPane());
        ASSERT_TRUE(s.list && s.tree);
        if (AM_View_LayerSelector* tabs = editor_walk::findPageTabs(s.vm->getRootPane()))
            for (int t = 0; t < tabs->tabCount() && !s.list->isVisible(true); ++t)
            {
                int x = 0, y = 0;
                editor_walk::tabPoint(s.vm, tabs, t, x, y);
                s.host->click(s.child, x, y);
                idleBoth(1);
            }
        ASSERT_TRUE(s.list->isVisible(true) && s.tree->isVisible(true));
    }
    // The screen point at the middle of the list row of the preset, or of the tree row of the folder.
    bool screenPointOf(const Side& s, const char* preset, int& x, int& y)
    {
        PresetListItem* wanted = nullptr;
        for (PresetListItem* i = s.list->firstShown(); i && !wanted; i = AM_View_PresetSelector::nextShown(i))
            if (std::strcmp(i->name, preset) == 0)
                wanted = i;
        return wanted && rowPoint(s, s.list->getBounds(), [&](const AM_Point& p) {
                   return s.list->itemAtPoint(p, 0) == wanted;
               }, x, y);
    }
    bool screenPointOfFolder(const Side& s, const char* folder, int& x, int& y)
    {
        PresetFolder* root = s.editor->getViewInterface()->getRootFolder(nullptr);
        PresetFolder* wanted = root ? root->findByName(folder) : nullptr;
        return wanted && rowPoint(s, s.tree->getBounds(), [&](const AM_Point& p) {
                   return s.tree->folderAtPoint(p) == wanted;
               }, x, y);
    }
    template <typename Hit>
    bool rowPoint(const Side& s, const AM_Rect& b, Hit hit, int& x, int& y)
    {
        const float px = b.x + 30.0f;
        float top = -1.0f, bottom = -1.0f;
        for (float py = b.y; py < b.y + b.height; py += 1.0f)
            if (hit({px, py}))
            {
                if (top < 0.0f)
                    top = py;
                bottom = py;
            }
        if (top < 0.0f)
            return false;
        const float scale = s.vm->getGuiScale();
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(s.host->display, s.child, DefaultRootWindow(s.host->display),
                              static_cast<int>(px * scale), static_cast<int>((top + bottom) * 0.5f * scale), &rootX,
                              &rootY, &unused);
        x = rootX;
        y = rootY;
        return true;
    }
    // A pointer event at a screen point, sent to the window that holds the pointer's grab.
    void pointer(Window to, int type, int rootX, int rootY, unsigned state = 0)
    {
        Display* d = hostWindow->display;
        int x = 0, y = 0;
        Window unused = 0;
        XTranslateCoordinates(d, DefaultRootWindow(d), to, rootX, rootY, &x, &y, &unused);
        hostWindow->send(to, type, x, y, 1, state);
    }
    void key(Window to, KeySym sym)
    {
        Display* d = hostWindow->display;
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.window = to;
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        e.xkey.same_screen = True;
        XSendEvent(d, to, True, KeyPressMask, &e);
        XSync(d, False);
    }
    // A press on the preset in the first editor, dragged a little inside it and then onto the folder of the
    // second; released there with the state given (Escape first when cancelling).
    void dragPresetToFolder(const char* preset, const char* folder, unsigned releaseState, bool escape = false)
    {
        // A new gesture, not the second press of a double click at the row the last drag started from.
        std::this_thread::sleep_for(std::chrono::milliseconds(AM_AGG_ViewMan::kDoubleClickMs + 100));
        showPresetsPage(a);
        int fromX = 0, fromY = 0, toX = 0, toY = 0;
        ASSERT_TRUE(screenPointOf(a, preset, fromX, fromY)) << preset;
        ASSERT_TRUE(screenPointOfFolder(b, folder, toX, toY)) << folder;
        pointer(a.child, ButtonPress, fromX, fromY);
        pointer(a.child, MotionNotify, fromX, fromY + 8, Button1Mask);
        idleBoth(1);
        pointer(a.child, MotionNotify, toX, toY, Button1Mask); // leaves the first editor
        pointer(a.child, MotionNotify, toX, toY + 1, Button1Mask);
        idleBoth(1);
        EXPECT_TRUE(a.vm->isDragging()) << "the drag left its editor";
        EXPECT_NE(b.tree->getHoverFolder(), nullptr) << "the folder under the pointer is marked";
        if (escape)
            key(a.child, XK_Escape);
        pointer(a.child, ButtonRelease, toX, toY + 1, Button1Mask | releaseState);
        idleBoth(4);
        EXPECT_FALSE(a.vm->isDragging());
        EXPECT_EQ(b.tree->getHoverFolder(), nullptr);
    }
    // The same drag made with the server's own pointer: pressed on the preset of the first editor, moved past the
    // drag threshold and on to the screen point, released there (with the key held from the first move out of the
    // list, Control or Shift; Escape first to cancel).
    void realDrag(const char* preset, int toX, int toY, KeySym held = 0, bool escape = false)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(AM_AGG_ViewMan::kDoubleClickMs + 100));
        showPresetsPage(a);
        int fromX = 0, fromY = 0;
        ASSERT_TRUE(screenPointOf(a, preset, fromX, fromY)) << preset;
        ASSERT_EQ(topWindowAt(fromX, fromY), a.child) << "the preset is not covered";
        x11_test::RealInput input(hostWindow->display);
        input.moveTo(fromX, fromY);
        idleBoth(1);
        input.button(true);
        idleBoth(1);
        input.moveTo(fromX, fromY + 8);
        idleBoth(1);
        if (held)
            input.key(held, true);
        input.moveTo((fromX + toX) / 2, (fromY + toY) / 2);
        idleBoth(1);
        input.moveTo(toX, toY);
        idleBoth(1);
        input.moveTo(toX, toY + 1);
        idleBoth(1);
        input.moveTo(toX, toY + 2); // a target slow to answer has a newer position waiting
        idleBoth(1);
        if (escape)
            input.key(XK_Escape, true), input.key(XK_Escape, false);
        input.button(false);
        if (held)
            input.key(held, false);
        idleBoth(4);
        EXPECT_FALSE(a.vm->isDragging());
    }
    // The deepest window the screen shows at the point.
    Window topWindowAt(int rootX, int rootY) { return x11_test::topWindowAt(hostWindow->display, rootX, rootY); }
    // Moves the second editor's host window (raised) so that its editor point (x, y) lies at the screen point; the
    // host window shows the editor's left part only, as wide as given (the first editor's list stays in view).
    void placeB(int editorX, int editorY, int rootX, int rootY, int shownWidth)
    {
        XMoveResizeWindow(hostB->display, hostB->window, rootX - editorX, rootY - editorY,
                          static_cast<unsigned>(shownWidth), 480);
        XRaiseWindow(hostB->display, hostB->window);
        XSync(hostB->display, False);
        idleBoth(2);
    }
    // The second editor's window point of the folder's row.
    void folderInB(const char* folder, int& x, int& y)
    {
        int rootX = 0, rootY = 0;
        ASSERT_TRUE(screenPointOfFolder(b, folder, rootX, rootY)) << folder;
        Window unused = 0;
        XTranslateCoordinates(hostB->display, DefaultRootWindow(hostB->display), b.child, rootX, rootY, &x, &y,
                              &unused);
    }
    // The second process of the test below: another QDX2 instance with its own effect, X connections and host window
    // (below the first editor), its editor on the Presets page. It writes its folder "Bass"'s screen point to `out`
    // and runs its editor until `in` has something to read or closes. The exit status says how far it came.
    int runSecondProcess(int in, int out)
    {
        x11_test::FakeHostWindow host(800, 480);
        if (!host.display)
            return 2;
        XMoveWindow(host.display, host.window, 0, 500);
        XSync(host.display, False);
        AEffect* effect = openEffect();
        if (!effect)
            return 3;
        // The idle calls of this process reach its own editor (the first effect has no editor here).
        alsoServe = [effect] {
            x11_test::settle(viewManOf(effect));
            dispatch(effect, effEditIdle);
        };
        Side side{effect, &host};
        openEditor(side);
        showPresetsPage(side);
        int x = 0, y = 0;
        if (!side.list || !side.list->isVisible(true) || !screenPointOfFolder(side, "Bass", x, y))
            return 4;
        const std::string point = std::to_string(x) + " " + std::to_string(y) + "\n";
        if (::write(out, point.data(), point.size()) != static_cast<ssize_t>(point.size()))
            return 5;
        for (int i = 0; i < 3000; ++i)
        {
            dispatch(effect, effEditIdle);
            pollfd told{in, POLLIN, 0};
            if (::poll(&told, 1, 10) != 0)
                return 0;
        }
        return 6;
    }
    // Runs the body in a process of its own while this process serves its editors.
    std::string runPartner(const std::function<std::string()>& body, int seconds = 40)
    {
        return x11_test::runPartner(body, [this] { idleBoth(1); }, seconds);
    }
    // The screen point at the middle of a visible knob of the second editor (its page shown first when the
    // presets page has none).
    bool screenPointOfKnob(Side& s, int& x, int& y)
    {
        const auto visibleKnob = [&] {
            return findFirst<AM_View_Knob>(s.vm->getRootPane(), [](AM_View_Knob* k) { return k->isVisible(true); });
        };
        AM_View_Knob* knob = visibleKnob();
        if (AM_View_LayerSelector* tabs = editor_walk::findPageTabs(s.vm->getRootPane()))
            for (int t = 0; t < tabs->tabCount() && !knob; ++t)
            {
                int tx = 0, ty = 0;
                editor_walk::tabPoint(s.vm, tabs, t, tx, ty);
                s.host->click(s.child, tx, ty);
                idleBoth(1);
                knob = visibleKnob();
            }
        if (!knob)
            return false;
        int wx = 0, wy = 0;
        editor_walk::windowPoint(s.vm, knob->getBounds(), wx, wy);
        Window unused = 0;
        XTranslateCoordinates(s.host->display, s.child, DefaultRootWindow(s.host->display), wx, wy, &x, &y, &unused);
        return true;
    }
    // True when a window lies at the screen point (another process's window has come up there).
    bool shownAt(int rootX, int rootY) { return topWindowAt(rootX, rootY) != DefaultRootWindow(hostWindow->display); }
    static std::string fileUri(const std::string& path) { return "file://" + path + "\r\n"; }
    bool exists(const std::string& relative) { return std::filesystem::exists(presets + relative); }
    std::vector<std::string> listed(const Side& s)
    {
        std::vector<std::string> names;
        for (PresetListItem* i = s.list->firstShown(); i; i = AM_View_PresetSelector::nextShown(i))
            names.emplace_back(i->name);
        return names;
    }

    AEffect* effectB = nullptr;
    std::unique_ptr<x11_test::FakeHostWindow> hostB;
    std::function<void()> alsoServe; // another program's connection, served with the editors' idle calls
    Side a, b;
    std::string presets;
};

TEST_F(PresetDragX11Test, APresetDraggedOntoAFolderOfAnotherEditorMovesAndWithControlIsCopied)
{
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    dragPresetToFolder("One", "Bass", 0);
    EXPECT_TRUE(exists("Bass/One.tvq"));
    EXPECT_FALSE(exists("One.tvq"));
    // The source list no longer shows what left its folder.
    EXPECT_EQ(listed(a), std::vector<std::string>{"Other"});

    dragPresetToFolder("Other", "Bass", ControlMask);
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_TRUE(exists("Other.tvq")) << "Control copies";

    // Escape cancels: released over the folder, nothing moves.
    std::filesystem::copy_file(presets + "Other.tvq", presets + "Third.tvq");
    viewInterface(effect)->rescanPresets(nullptr);
    idleBoth(1);
    dragPresetToFolder("Third", "Bass", 0, true);
    EXPECT_TRUE(exists("Third.tvq"));
    EXPECT_FALSE(exists("Bass/Third.tvq"));
}

TEST_F(PresetDragX11Test, APresetNamedWithALineBreakAndAnotherDraggedTogetherMoveAndNothingElse)
{
    // Beside it, files named like the two halves of its name.
    std::filesystem::copy_file(presets + "Other.tvq", presets + "Two\nLines.tvq");
    std::ofstream(presets + "Two") << "not a preset";
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(listed(a), (std::vector<std::string>{"One", "Other", "Two\nLines"}));

    // Selected as a user does: a click on "Other", Alt and a click on the other preset.
    int x = 0, y = 0;
    ASSERT_TRUE(screenPointOf(a, "Other", x, y));
    pointer(a.child, ButtonPress, x, y);
    pointer(a.child, ButtonRelease, x, y, Button1Mask);
    idleBoth(1);
    showPresetsPage(a);
    ASSERT_TRUE(screenPointOf(a, "Two\nLines", x, y));
    pointer(a.child, ButtonPress, x, y, Mod1Mask);
    pointer(a.child, ButtonRelease, x, y, Button1Mask | Mod1Mask);
    idleBoth(1);

    dragPresetToFolder("Other", "Bass", 0);
    EXPECT_TRUE(exists("Bass/Two\nLines.tvq"));
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_FALSE(exists("Two\nLines.tvq"));
    EXPECT_FALSE(exists("Other.tvq"));
    EXPECT_TRUE(exists("One.tvq"));
    EXPECT_TRUE(exists("Two"));
    EXPECT_FALSE(exists("Bass/Two"));
    EXPECT_FALSE(exists("Bass/One.tvq"));
}

TEST_F(PresetDragX11Test, FilesFromAnotherProgramThatAreNoRegularFilesAreRefusedAndACarriageReturnIsKept)
{
    // The dropping program's files: a FIFO, a device, and a file whose name holds a carriage return beside files
    // named like its halves.
    const std::string drops = scratch + "/Drops/";
    std::filesystem::create_directories(drops);
    ASSERT_EQ(::mkfifo((drops + "pipe.tvq").c_str(), 0600), 0);
    std::ofstream(drops + "a\rb.tvq") << "cr";
    std::ofstream(drops + "a") << "a";
    std::ofstream(drops + "b.tvq") << "b";
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    int x = 0, y = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", x, y));

    struct Case
    {
        std::string uris;
        const char* label; // the status line's, or null when the file arrives
    };
    const Case cases[] = {
        {"file://" + drops + "pipe.tvq\r\n", "Not dropped: pipe.tvq"},
        {"file:///dev/zero\r\n", "Not dropped: zero"},
        {"file://" + drops + "a%0Db.tvq\r\n", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uris);
        x11_test::XdndSource files(hostB->display, {"text/uri-list"}, c.uris);
        files.enter(b.child);
        files.position(b.child, x, y);
        idleBoth(2);
        files.serve();
        EXPECT_TRUE(files.accepted);
        files.dropOn(b.child);
        x11_test::turnUntil(
            [&] {
                idleBoth(1);
                files.serve();
            },
            [&] { return files.finished; });
        EXPECT_TRUE(files.finished);
        idleBoth(2);
        const AM_ValueDisplayRecord* record = b.vm->getValueDisplayRecord(0);
        ASSERT_NE(record, nullptr);
        if (c.label)
        {
            EXPECT_TRUE(record->shown);
            EXPECT_STREQ(record->label, c.label);
            EXPECT_STREQ(record->text, "not a regular file");
        }
        b.vm->publishValueDisplay(0, false);
    }
    // The editors keep running, and only the dragged file arrived, as itself.
    EXPECT_EQ(std::filesystem::directory_iterator(presets + "Bass")->path().filename().string(), "a\rb.tvq");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(presets + "Bass"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(std::filesystem::exists(drops + "a\rb.tvq")) << "a file from outside is copied";
}

TEST_F(PresetDragX11Test, WithTheRealPointerADropLandsInTheEditorOnTopNeverInOneHiddenBeneathIt)
{
    std::filesystem::create_directories(presets + "Lead");
    std::filesystem::copy_file(presets + "Other.tvq", presets + "Third.tvq");
    std::filesystem::copy_file(presets + "Other.tvq", presets + "Fourth.tvq");
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";

    // Side by side (the second editor below the first): the drop lands in the folder under the pointer, also
    // under an input-only window on top (a window manager's invisible input area, which shows nothing).
    int toX = 0, toY = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", toX, toY));
    Display* d = hostWindow->display;
    const Window inputArea = XCreateWindow(d, DefaultRootWindow(d), toX - 20, toY - 20, 40, 40, 0, 0, InputOnly,
                                           CopyFromParent, 0, nullptr);
    XMapRaised(d, inputArea);
    XSync(d, False);
    realDrag("One", toX, toY);
    XDestroyWindow(d, inputArea);
    XSync(d, False);
    EXPECT_TRUE(exists("Bass/One.tvq"));
    EXPECT_FALSE(exists("One.tvq"));

    // The second editor over the first, its folder "Bass" right over the first editor's folder "Lead", and over
    // its whole height: the preset goes where the user sees it go.
    int leadX = 0, leadY = 0, bassX = 0, bassY = 0;
    ASSERT_TRUE(screenPointOfFolder(a, "Lead", leadX, leadY));
    folderInB("Bass", bassX, bassY);
    placeB(bassX, bassY, leadX, leadY, bassX + 170);
    ASSERT_EQ(topWindowAt(leadX, leadY), b.child);
    realDrag("Other", leadX, leadY);
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_FALSE(exists("Lead/Other.tvq")) << "nothing moves into the folder hidden under the other editor";
    EXPECT_FALSE(exists("Other.tvq"));

    // A release over the other editor that no move over it came before (events as a host may pass them on).
    std::this_thread::sleep_for(std::chrono::milliseconds(AM_AGG_ViewMan::kDoubleClickMs + 100));
    showPresetsPage(a);
    int fromX = 0, fromY = 0;
    ASSERT_TRUE(screenPointOf(a, "Fourth", fromX, fromY));
    pointer(a.child, ButtonPress, fromX, fromY);
    pointer(a.child, MotionNotify, fromX, fromY + 8, Button1Mask);
    idleBoth(1);
    pointer(a.child, ButtonRelease, leadX, leadY, Button1Mask);
    idleBoth(4);
    EXPECT_TRUE(exists("Bass/Fourth.tvq"));
    EXPECT_FALSE(exists("Lead/Fourth.tvq"));

    // Released on the other editor's top edge, where it has no folder: nothing moves anywhere.
    placeB(2, 2, leadX, leadY, 150);
    ASSERT_EQ(topWindowAt(leadX, leadY), b.child);
    realDrag("Third", leadX, leadY);
    EXPECT_TRUE(exists("Third.tvq"));
    EXPECT_FALSE(exists("Lead/Third.tvq"));
    EXPECT_FALSE(exists("Bass/Third.tvq"));
}

TEST_F(PresetDragX11Test, APresetDraggedOntoAnotherProgramIsOfferedAsOurItemAndAsFileUris)
{
    std::filesystem::copy_file(presets + "Other.tvq", presets + "My Pad #1.tvq");
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    // Another program's drop target beside the first editor, on a connection of its own.
    auto target = std::make_unique<x11_test::XdndTarget>(
        850, 50, 300, 300, std::vector<std::string>{"application/x-qdx2-item", "text/uri-list", "STRING"});
    ASSERT_NE(target->display, nullptr);
    alsoServe = [&] { target->serve(); };
    const auto waitForFinish = [&] { x11_test::turnUntil([&] { idleBoth(1); }, [&] { return target->finished; }); };

    realDrag("My Pad #1", 900, 100);
    waitForFinish();
    EXPECT_EQ(target->offered, (std::vector<std::string>{"application/x-qdx2-item", "text/uri-list"}));
    EXPECT_EQ(target->action, "XdndActionCopy") << "other programs are offered a copy";
    EXPECT_EQ(target->dropped, 1);
    ASSERT_TRUE(target->finished);
    ASSERT_EQ(target->data.size(), 3u);
    EXPECT_EQ(target->data[0].second, "VARNEL_PATCH_LIST\n" + presets + "My Pad #1.tvq");
    EXPECT_EQ(AM_AGG_ViewMan::pathsFromUriList(target->data[1].second), presets + "My Pad #1.tvq");
    EXPECT_EQ(target->data[1].second.find(' '), std::string::npos) << "escaped URIs";
    EXPECT_EQ(target->data[2].second, "(refused)") << "a type not offered";
    // The program only read the files: they are where they were.
    EXPECT_TRUE(exists("My Pad #1.tvq"));

    // Shift asks for a move; Escape cancels: the target hears that the drag left and gets no drop.
    target = std::make_unique<x11_test::XdndTarget>(850, 50, 300, 300, std::vector<std::string>{"text/uri-list"});
    realDrag("One", 900, 100, XK_Shift_L);
    waitForFinish();
    EXPECT_EQ(target->action, "XdndActionMove");
    EXPECT_TRUE(target->finished);
    target = std::make_unique<x11_test::XdndTarget>(850, 50, 300, 300, std::vector<std::string>{"text/uri-list"});
    realDrag("One", 900, 100, 0, true);
    idleBoth(3);
    EXPECT_GE(target->positions, 1);
    EXPECT_EQ(target->left, 1);
    EXPECT_EQ(target->dropped, 0);

    // A target that refuses gets no drop: it hears that the drag left.
    target = std::make_unique<x11_test::XdndTarget>(850, 50, 300, 300, std::vector<std::string>{"text/uri-list"},
                                                    false);
    realDrag("One", 900, 100);
    idleBoth(3);
    EXPECT_EQ(target->dropped, 0);
    EXPECT_EQ(target->left, 1);
    EXPECT_TRUE(exists("One.tvq"));
}

TEST_F(PresetDragX11Test, AnotherProgramThatDoesNotAnswerOrGoesAwayEndsTheDropAndTheNextDragWorks)
{
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    const auto served = [&](x11_test::XdndTarget& t) {
        alsoServe = [&t] { t.serve(); };
        realDrag("One", 900, 100);
        x11_test::turnUntil([&] { idleBoth(1); }, [&] { return t.finished; });
        alsoServe = nullptr;
        return t.finished;
    };

    // A program that never answers (its connection is not read): the drop waits for its answer, gives up after
    // a while and tells it the drag left.
    {
        x11_test::XdndTarget silent(850, 50, 300, 300, {"text/uri-list"});
        silent.silent = true;
        realDrag("One", 900, 100);
        x11_test::turnUntil(
            [&] {
                idleBoth(1);
                silent.serve();
            },
            [&] { return silent.left > 0 || silent.dropped > 0; });
        EXPECT_GE(silent.positions, 1);
        EXPECT_EQ(silent.dropped, 0);
        EXPECT_EQ(silent.left, 1);
    }
    x11_test::XdndTarget next(850, 50, 300, 300, {"text/uri-list"});
    EXPECT_TRUE(served(next));

    // A program whose window goes away while the drop waits for it.
    {
        x11_test::XdndTarget leaving(850, 50, 300, 300, {"text/uri-list"});
        realDrag("One", 900, 100);
        leaving.destroy();
        idleBoth(3);
    }
    x11_test::XdndTarget last(850, 50, 300, 300, {"text/uri-list"});
    EXPECT_TRUE(served(last));
    EXPECT_TRUE(exists("One.tvq"));
}

TEST_F(PresetDragX11Test, APresetDraggedIntoTheEditorOfAnotherProcessIsCopiedThereAndWithShiftMoved)
{
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    XUnmapWindow(hostB->display, hostB->window);
    XSync(hostB->display, False);
    // The second process starts before this one opens its editor: it shares no connection and no editor with it.
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::_exit(runSecondProcess(toChild[0], fromChild[1]));
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    const auto stopChild = [&] {
        if (toChild[1] >= 0)
            ::close(toChild[1]);
        toChild[1] = -1;
        int status = -1;
        ::waitpid(pid, &status, 0);
        ::close(fromChild[0]);
        return status;
    };

    a = {effect, hostWindow.get()};
    openEditor(a);
    showPresetsPage(a);
    std::string point;
    for (char c = 0; c != '\n';)
    {
        pollfd ready{fromChild[0], POLLIN, 0};
        if (::poll(&ready, 1, 30000) <= 0 || ::read(fromChild[0], &c, 1) != 1)
            break;
        point += c;
    }
    int toX = -1, toY = -1;
    if (std::sscanf(point.c_str(), "%d %d", &toX, &toY) != 2)
    {
        ADD_FAILURE() << "the second process did not open its editor: status " << stopChild();
        return;
    }
    const auto waitFor = [&](const char* file) {
        x11_test::turnUntil([&] { idleBoth(1); }, [&] { return exists(file); });
        idleBoth(3);
    };

    realDrag("Other", toX, toY);
    waitFor("Bass/Other.tvq");
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_TRUE(exists("Other.tvq")) << "another program is offered a copy";

    realDrag("One", toX, toY, XK_Shift_L);
    waitFor("Bass/One.tvq");
    // The source list hears of the move when the other process has finished with the drop.
    x11_test::turnUntil([&] { idleBoth(1); }, [&] { return listed(a).size() == 1; });
    EXPECT_TRUE(exists("Bass/One.tvq"));
    EXPECT_FALSE(exists("One.tvq")) << "Shift moves";
    EXPECT_EQ(listed(a), std::vector<std::string>{"Other"}) << "the source list shows that it left";
    const int status = stopChild();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- another process's drags and drops, answered as they happened --------------------------------------------

TEST_F(PresetDragX11Test, AnotherProcessesDropIsTakenOnlyWhereAFolderTakesItAndItsFinishSaysWhatHappened)
{
    const std::string drops = scratch + "/Drops/";
    std::filesystem::create_directories(drops);
    std::ofstream(drops + "Outside.tvq") << "outside";
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    int folderX = 0, folderY = 0, knobX = 0, knobY = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", folderX, folderY));
    // The knob's page may hide the folder tree: each is dropped on with its page shown.
    struct Case
    {
        const char* what;
        bool onKnob;
        std::string file;
        const char* action;
        std::string answer; // status taken, finish taken, finish action
    };
    const std::vector<Case> cases = {
        {"a file from outside on a knob, asked to move", true, drops + "Outside.tvq", "XdndActionMove", "0 0 "},
        {"a file from outside on a folder, asked to move", false, drops + "Outside.tvq", "XdndActionMove",
         "1 1 XdndActionCopy"},
        {"a library file on a folder, asked to copy", false, presets + "Other.tvq", "XdndActionCopy",
         "1 1 XdndActionCopy"},
        {"a library file on a folder, asked to move", false, presets + "One.tvq", "XdndActionMove",
         "1 1 XdndActionMove"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.onKnob)
            ASSERT_TRUE(screenPointOfKnob(b, knobX, knobY));
        else
            showPresetsPage(b);
        const int x = c.onKnob ? knobX : folderX;
        const int y = c.onKnob ? knobY : folderY;
        const Window to = b.child;
        const std::string answer = runPartner([&]() -> std::string {
            Display* d = XOpenDisplay(nullptr);
            if (!d)
                return "no display";
            std::string result;
            {
                x11_test::XdndSource files(d, {"text/uri-list"}, fileUri(c.file));
                files.enter(to);
                files.position(to, x, y, c.action);
                awaitIn([&] { files.serve(); }, [&] { return files.statuses > 0; });
                // Dropped whatever the answer, as a careless program does.
                files.dropOn(to);
                awaitIn([&] { files.serve(); }, [&] { return files.finished; });
                result = std::to_string(files.accepted) + " " + std::to_string(files.finishedAccepted) + " " +
                         files.finishedAction;
            }
            XCloseDisplay(d);
            return result;
        });
        EXPECT_EQ(answer, c.answer);
        idleBoth(2);
    }
    // What arrived: the outside file copied once (from the folder drop), the library file copied, the one asked
    // to move moved; nothing from the knob drop anywhere else.
    EXPECT_TRUE(std::filesystem::exists(drops + "Outside.tvq"));
    EXPECT_TRUE(exists("Bass/Outside.tvq"));
    EXPECT_FALSE(exists("Bass/Outside 1.tvq"));
    EXPECT_FALSE(exists("Outside.tvq"));
    EXPECT_TRUE(exists("Other.tvq"));
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_FALSE(exists("One.tvq"));
    EXPECT_TRUE(exists("Bass/One.tvq"));
}

TEST_F(PresetDragX11Test, ASelectionNotifyOfAnotherClientWithNoDropOfOursIsIgnored)
{
    const std::string drops = scratch + "/Drops/";
    std::filesystem::create_directories(drops);
    std::ofstream(drops + "Planted.tvq") << "planted";
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    int x = 0, y = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", x, y));
    const Window to = b.child;
    Display* d = hostB->display;
    const Atom aware = XInternAtom(d, "XdndAware", False);
    const auto isAware = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(d, to, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &rest,
                                              &data) == Success && data && count == 1;
        if (data)
            XFree(data);
        return found;
    };
    ASSERT_TRUE(isAware());

    // Another client, during a drag of its own over the folder that sent no drop: it writes a file list onto the
    // editor's window and tells it that the data is there, once in the property the editor reads drops from and
    // once naming the property that makes the window a drop target.
    for (const char* property : {"QDX2_DROP", "XdndAware"})
    {
        SCOPED_TRACE(property);
        const std::string answer = runPartner([&]() -> std::string {
            Display* own = XOpenDisplay(nullptr);
            if (!own)
                return "no display";
            {
                x11_test::XdndSource files(own, {"text/uri-list"}, fileUri(drops + "Planted.tvq"));
                files.enter(to);
                files.position(to, x, y);
                awaitIn([&] { files.serve(); }, [&] { return files.statuses > 0; });
                const Atom named = XInternAtom(own, property, False);
                const Atom uriList = XInternAtom(own, "text/uri-list", False);
                if (std::strcmp(property, "QDX2_DROP") == 0)
                {
                    const std::string text = fileUri(drops + "Planted.tvq");
                    XChangeProperty(own, to, named, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                }
                XEvent e{};
                e.xselection.type = SelectionNotify;
                e.xselection.requestor = to;
                e.xselection.selection = XInternAtom(own, "XdndSelection", False);
                e.xselection.target = uriList;
                e.xselection.property = named;
                e.xselection.time = CurrentTime;
                XSendEvent(own, to, False, NoEventMask, &e);
                XSync(own, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                files.serve();
                files.leave(to);
                XSync(own, False);
            }
            XCloseDisplay(own);
            return "sent";
        });
        EXPECT_EQ(answer, "sent");
        idleBoth(3);
        EXPECT_FALSE(exists("Bass/Planted.tvq")) << "no drop was made";
        EXPECT_TRUE(isAware()) << "the window still takes drops";
    }

    // A real drop still lands.
    const std::string answer = runPartner([&]() -> std::string {
        Display* own = XOpenDisplay(nullptr);
        if (!own)
            return "no display";
        bool finished = false;
        {
            x11_test::XdndSource files(own, {"text/uri-list"}, fileUri(drops + "Planted.tvq"));
            files.enter(to);
            files.position(to, x, y);
            awaitIn([&] { files.serve(); }, [&] { return files.statuses > 0; });
            files.dropOn(to);
            awaitIn([&] { files.serve(); }, [&] { return files.finished; });
            finished = files.finished && files.finishedAccepted;
        }
        XCloseDisplay(own);
        return finished ? "taken" : "not taken";
    });
    EXPECT_EQ(answer, "taken");
    EXPECT_TRUE(exists("Bass/Planted.tvq"));
}

TEST_F(PresetDragX11Test, ADropOfMoreThanAMegabyteFromAnotherProcessArrivesWholeAndInParts)
{
    // Files outside the library, as many as make a list of 1.1 MB; their paths are long (3,000 characters), so
    // that the list is long with few files to copy.
    std::string folder = scratch + "/Drops/";
    for (int depth = 0; depth < 15; ++depth)
        folder += std::string(199, static_cast<char>('a' + depth)) + "/";
    std::filesystem::create_directories(folder);
    std::vector<std::string> names;
    std::string uris;
    while (uris.size() < 1100000)
    {
        char name[96];
        std::snprintf(name, sizeof name, "Preset with a rather long name to fill the list %04zu.tvq", names.size());
        names.emplace_back(name);
        std::ofstream(folder + name) << name;
        uris += fileUri(folder + name);
    }
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    int x = 0, y = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", x, y));

    for (const size_t largestProperty : {size_t{0}, size_t{64 * 1024}})
    {
        SCOPED_TRACE(largestProperty);
        for (const auto& entry : std::filesystem::directory_iterator(presets + "Bass"))
            std::filesystem::remove(entry.path());
        const std::string answer =
            runPartner([&] { return x11_test::dropWithOurSource(uris, x, y, largestProperty); }, 90);
        EXPECT_EQ(answer, "taken");
        idleBoth(2);
        size_t arrived = 0;
        for (const std::string& name : names)
            arrived += std::filesystem::exists(presets + "Bass/" + name) ? 1 : 0;
        EXPECT_EQ(arrived, names.size());
        EXPECT_TRUE(std::filesystem::exists(folder + names.back())) << "a file from outside is copied";
    }
}

TEST_F(PresetDragX11Test, ADropInPartsTooLargeOrThatStopsOrWhoseEditorClosesIsNotTakenAndTheUserHearsWhy)
{
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    int x = 0, y = 0;
    ASSERT_TRUE(screenPointOfFolder(b, "Bass", x, y));
    const Window to = b.child;
    // The words of the message the editors show about the drop, and the message closed as a user closes it.
    const auto refusal = [&]() -> std::string {
        idleBoth(2);
        for (const Side* s : {&a, &b})
            if (AM_DialogWindow* shown = s->vm->findDialog("Drop refused"))
            {
                std::string words = shown->getLabelText();
                std::replace(words.begin(), words.end(), '\n', ' ');
                key(shown->getWindow(), XK_Escape);
                idleBoth(2);
                return words;
            }
        return "";
    };

    // Announced larger than a drop may carry: refused at once.
    EXPECT_EQ(runPartner([&] { return dropInPartsThatStop(to, x, y, 100L << 20, 0, -1, 4000); }), "not taken");
    EXPECT_NE(refusal().find("larger than the 64 MB a drop may carry"), std::string::npos);

    // Two parts and then nothing: cut off after the time a part may take.
    EXPECT_EQ(runPartner([&] { return dropInPartsThatStop(to, x, y, 2L << 20, 2, -1, 20000); }), "not taken");
    EXPECT_NE(refusal().find("stopped sending it"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(presets + "Bass"));

    // The editor closes while the parts come: answered at once.
    int reading[2] = {-1, -1};
    ASSERT_EQ(::pipe(reading), 0);
    bool closed = false;
    alsoServe = [&] {
        pollfd ready{reading[0], POLLIN, 0};
        if (!closed && ::poll(&ready, 1, 0) > 0)
        {
            dispatch(effectB, effEditClose);
            closed = true;
        }
    };
    EXPECT_EQ(runPartner([&] { return dropInPartsThatStop(to, x, y, 2L << 20, 2, reading[1], 6000); }),
              "not taken");
    alsoServe = nullptr;
    EXPECT_TRUE(closed);
    ::close(reading[0]);
    ::close(reading[1]);
}

// Another process's drop target: what a drag of ours gave it, one record a drop (the action asked, the number of
// parts its data came in, and the data of each type), then its XDND messages in order; records end in 0x1e.
std::string runTarget(std::vector<std::string> types, int drops, std::chrono::milliseconds statusDelay = {},
                      std::chrono::milliseconds fetchDelay = {}, int seconds = 20)
{
    x11_test::XdndTarget target(850, 50, 300, 300, std::move(types));
    if (!target.display)
        return "no display";
    target.statusDelay = statusDelay;
    target.fetchDelay = fetchDelay;
    std::string report;
    size_t reported = 0;
    int finishes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (finishes < drops && std::chrono::steady_clock::now() < until)
    {
        target.serve();
        if (target.finished)
        {
            report += target.action + " parts " + std::to_string(target.parts);
            for (; reported < target.data.size(); ++reported)
                report += " | " + target.data[reported].first + " " + target.data[reported].second;
            report += "\x1e";
            target.finished = false;
            target.parts = 0;
            ++finishes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever comes after the last drop shows too.
    for (int i = 0; i < 20; ++i)
    {
        target.serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const std::string& m : target.log)
        report += m + " ";
    return report;
}

// The records of a report (one a drop), and its last one (the messages).
std::vector<std::string> reportLines(const std::string& report)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = report.find('\x1e', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    lines.push_back(report.substr(start));
    return lines;
}

TEST_F(PresetDragX11Test, ADragToAnotherProcessAsksForACopyAndWithShiftForAMove)
{
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    for (const KeySym held : {KeySym{0}, KeySym{XK_Shift_L}})
    {
        SCOPED_TRACE(held);
        bool dragged = false;
        std::string report;
        alsoServe = [&] {
            if (dragged || !shownAt(900, 100))
                return;
            dragged = true;
            realDrag("One", 900, 100, held);
        };
        report = runPartner([] { return runTarget({"text/uri-list"}, 1); });
        alsoServe = nullptr;
        const std::vector<std::string> lines = reportLines(report);
        ASSERT_GE(lines.size(), 2u) << report;
        EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), held ? "XdndActionMove" : "XdndActionCopy") << report;
        EXPECT_NE(lines[0].find(presets + "One.tvq"), std::string::npos) << report;
        EXPECT_TRUE(exists("One.tvq")) << "the target only read the file";
    }
}

TEST_F(PresetDragX11Test, ADragOfThreeThousandPresetsReachesAnotherProcessWholeAlsoInParts)
{
    // Long names, so that the list is larger than one plain request of the server.
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i)
    {
        char name[96];
        std::snprintf(name, sizeof name, "Preset with a rather long name to fill the list %04d.tvq", i);
        std::filesystem::copy_file(presets + "Other.tvq", presets + name);
    }
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    struct Round
    {
        size_t largestProperty; // 0: the server's
        bool inParts;
    };
    for (const Round round : {Round{0, false}, Round{64 * 1024, true}})
    {
        SCOPED_TRACE(round.largestProperty);
        platform::XdndSource::setLargestProperty(round.largestProperty);
        // Every preset selected, as "select all" leaves them.
        for (PresetListItem* i = a.list->firstShown(); i; i = AM_View_PresetSelector::nextShown(i))
            i->selected = true;
        bool dragged = false;
        alsoServe = [&] {
            if (dragged || !shownAt(900, 100))
                return;
            dragged = true;
            realDrag("One", 900, 100);
        };
        const std::string report =
            runPartner([] { return runTarget({"application/x-qdx2-item", "text/uri-list"}, 1); });
        alsoServe = nullptr;
        platform::XdndSource::setLargestProperty(0);
        const std::vector<std::string> lines = reportLines(report);
        ASSERT_GE(lines.size(), 2u) << report.substr(0, 300);
        const std::string& drop = lines[0];
        const size_t own = drop.find(" | application/x-qdx2-item ");
        const size_t uris = drop.find(" | text/uri-list ");
        ASSERT_NE(own, std::string::npos) << drop.substr(0, 300);
        ASSERT_NE(uris, std::string::npos) << drop.substr(0, 300);
        const std::string ownItem = drop.substr(own + 27, uris - own - 27);
        const std::string uriList = drop.substr(uris + 17);
        EXPECT_EQ(ownItem.rfind("VARNEL_PATCH_LIST\n", 0), 0u) << ownItem.substr(0, 100);
        EXPECT_GT(uriList.size(), 262144u) << "larger than one plain request";
        const std::string paths = AM_AGG_ViewMan::pathsFromUriList(uriList);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), '\n') + 1, kCount + 2);
        EXPECT_NE(paths.find(presets + "Preset with a rather long name to fill the list 2999.tvq"),
                  std::string::npos);
        const int parts = std::atoi(drop.substr(drop.find(" parts ") + 7).c_str());
        if (round.inParts)
            EXPECT_GT(parts, 4);
        else
            EXPECT_EQ(parts, 0);
    }
}

TEST_F(PresetDragX11Test, TwoDragsInARowToASlowTargetInAnotherProcessEachGiveTheirOwnFiles)
{
    openBoth();
    ASSERT_FALSE(HasFatalFailure());
    if (!x11_test::RealInput(hostWindow->display).ok())
        GTEST_SKIP() << "the X server has no XTEST";
    // The target answers positions late, once more right after the drop, and fetches the data 2.5 s after it; a
    // second drag is made in that time, and more after the first drop has ended, until the target took two.
    using Clock = std::chrono::steady_clock;
    int step = 0;
    bool dragging = false;
    Clock::time_point nextDrag;
    std::string heldBack; // what the status line said after the drag made while the target fetched
    alsoServe = [&] {
        if (dragging || !shownAt(900, 100))
            return;
        dragging = true;
        if (step == 0)
        {
            realDrag("One", 900, 100);
            realDrag("Other", 900, 120);
            const AM_ValueDisplayRecord* record = a.vm->getValueDisplayRecord(0);
            if (record && record->shown)
                heldBack = std::string(record->label) + ": " + record->text;
            step = 1;
            nextDrag = Clock::now() + std::chrono::milliseconds(3500);
        }
        else if (Clock::now() >= nextDrag)
        {
            realDrag("Other", 900, 140);
            nextDrag = Clock::now() + std::chrono::milliseconds(8000); // past the next fetch
        }
        dragging = false;
    };
    const std::string report = runPartner(
        [] {
            return runTarget({"text/uri-list"}, 2, std::chrono::milliseconds(400), std::chrono::milliseconds(2500),
                             40);
        },
        60);
    alsoServe = nullptr;
    EXPECT_EQ(heldBack, "Not offered yet: last drop still being read")
        << "a drag made while the target still fetches the last drop says why it is not offered";
    const std::vector<std::string> lines = reportLines(report);
    ASSERT_EQ(lines.size(), 3u) << report;
    EXPECT_NE(lines[0].find(presets + "One.tvq"), std::string::npos) << "the first drop gets the first drag's file\n"
                                                                     << report;
    EXPECT_EQ(lines[0].find("Other"), std::string::npos) << report;
    EXPECT_NE(lines[1].find(presets + "Other.tvq"), std::string::npos) << report;
    // After each drop: nothing but the next drag's enter.
    std::vector<std::string> messages;
    std::istringstream words(lines[2]);
    for (std::string w; words >> w;)
        messages.push_back(w);
    int drops = 0;
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i] == "XdndDrop")
        {
            ++drops;
            if (i + 1 < messages.size())
            {
                EXPECT_EQ(messages[i + 1], "XdndEnter") << "after drop " << drops << ": " << lines[2];
            }
        }
    EXPECT_EQ(drops, 2) << lines[2];
    EXPECT_TRUE(exists("One.tvq"));
    EXPECT_TRUE(exists("Other.tvq"));
}

} // namespace
