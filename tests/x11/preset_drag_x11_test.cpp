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
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include "editor_walk.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vst2_editor_x11_fixture.h"
#include "x11_real_input.h"
#include "x11_test_kit.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <X11/keysym.h>

namespace
{
using editor_walk::findFirst;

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
    void idleBoth(int times = 3)
    {
        for (int i = 0; i < times; ++i)
        {
            x11_test::settle();
            dispatch(effect, effEditIdle);
            dispatch(effectB, effEditIdle);
            if (alsoServe)
                alsoServe();
        }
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
    // drag threshold and on to the screen point, released there (Control held for a copy; Escape first to cancel).
    void realDrag(const char* preset, int toX, int toY, bool copy = false, bool escape = false)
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
        if (copy)
            input.key(XK_Control_L, true);
        input.moveTo((fromX + toX) / 2, (fromY + toY) / 2);
        idleBoth(1);
        input.moveTo(toX, toY);
        idleBoth(1);
        input.moveTo(toX, toY + 1);
        idleBoth(2);
        if (escape)
            input.key(XK_Escape, true), input.key(XK_Escape, false);
        input.button(false);
        if (copy)
            input.key(XK_Control_L, false);
        idleBoth(4);
        EXPECT_FALSE(a.vm->isDragging());
    }
    // The deepest window the screen shows at the point.
    Window topWindowAt(int rootX, int rootY)
    {
        Display* d = hostWindow->display;
        Window current = DefaultRootWindow(d), child = 0;
        int x = 0, y = 0;
        while (XTranslateCoordinates(d, DefaultRootWindow(d), current, rootX, rootY, &x, &y, &child) && child)
            current = child;
        return current;
    }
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
        alsoServe = [effect] { dispatch(effect, effEditIdle); };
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
        for (int i = 0; i < 4 && !files.finished; ++i)
        {
            idleBoth(1);
            files.serve();
        }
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
    const auto waitForFinish = [&] {
        for (int i = 0; i < 40 && !target->finished; ++i)
            idleBoth(1);
    };

    realDrag("My Pad #1", 900, 100);
    waitForFinish();
    EXPECT_EQ(target->offered, (std::vector<std::string>{"application/x-qdx2-item", "text/uri-list"}));
    EXPECT_EQ(target->action, "XdndActionMove");
    EXPECT_EQ(target->dropped, 1);
    ASSERT_TRUE(target->finished);
    ASSERT_EQ(target->data.size(), 3u);
    EXPECT_EQ(target->data[0].second, "VARNEL_PATCH_LIST\n" + presets + "My Pad #1.tvq");
    EXPECT_EQ(AM_AGG_ViewMan::pathsFromUriList(target->data[1].second), presets + "My Pad #1.tvq");
    EXPECT_EQ(target->data[1].second.find(' '), std::string::npos) << "escaped URIs";
    EXPECT_EQ(target->data[2].second, "(refused)") << "a type not offered";
    // The program only read the files: they are where they were.
    EXPECT_TRUE(exists("My Pad #1.tvq"));

    // Control asks for a copy; Escape cancels: the target hears that the drag left and gets no drop.
    target = std::make_unique<x11_test::XdndTarget>(850, 50, 300, 300, std::vector<std::string>{"text/uri-list"});
    realDrag("One", 900, 100, true);
    waitForFinish();
    EXPECT_EQ(target->action, "XdndActionCopy");
    EXPECT_TRUE(target->finished);
    target = std::make_unique<x11_test::XdndTarget>(850, 50, 300, 300, std::vector<std::string>{"text/uri-list"});
    realDrag("One", 900, 100, false, true);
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
        for (int i = 0; i < 40 && !t.finished; ++i)
            idleBoth(1);
        alsoServe = nullptr;
        return t.finished;
    };

    // A program that never answers (its connection is not read): the drop waits for its answer, gives up after
    // a while and tells it the drag left.
    {
        x11_test::XdndTarget silent(850, 50, 300, 300, {"text/uri-list"});
        realDrag("One", 900, 100);
        for (int i = 0; i < 100; ++i)
            idleBoth(1);
        silent.serve();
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

TEST_F(PresetDragX11Test, APresetDraggedIntoTheEditorOfAnotherProcessMovesThereAndWithControlIsCopied)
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
        for (int i = 0; i < 100 && !exists(file); ++i)
            idleBoth(1);
        idleBoth(3);
    };

    realDrag("One", toX, toY);
    waitFor("Bass/One.tvq");
    EXPECT_TRUE(exists("Bass/One.tvq"));
    EXPECT_FALSE(exists("One.tvq"));
    EXPECT_EQ(listed(a), std::vector<std::string>{"Other"}) << "the source list shows that it left";

    realDrag("Other", toX, toY, true);
    waitFor("Bass/Other.tvq");
    EXPECT_TRUE(exists("Bass/Other.tvq"));
    EXPECT_TRUE(exists("Other.tvq")) << "Control copies";
    const int status = stopChild();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
