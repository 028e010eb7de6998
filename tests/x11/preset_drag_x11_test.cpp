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
#include "x11_test_kit.h"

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
        }
    }
    // Opens both editors on their Presets page, as a user finds it on the page tabs.
    void openBoth()
    {
        a = {effect, hostWindow.get()};
        b = {effectB, hostB.get()};
        for (Side* s : {&a, &b})
        {
            ASSERT_EQ(dispatch(s->effect, effEditOpen, 0, 0, reinterpret_cast<void*>(s->host->window)), 1);
            auto* base = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(s->effect));
            s->editor = static_cast<AM_VST_Editor*>(base->getEditor());
            s->vm = s->editor->getViewMan();
            s->child = s->host->children().at(0);
            s->editor->getViewInterface()->rescanPresets(nullptr);
            idleBoth(1);
        }
        for (Side* s : {&a, &b})
            showPresetsPage(*s);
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

} // namespace
