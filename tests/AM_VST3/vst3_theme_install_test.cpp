// A system-wide install: the data folder beside the library, with the editor's scripts, is one the user cannot
// write. "make default" in the editor still decides the look a new instance opens on: the record goes to the
// user's own scripts folder, which is read in place of the shipped one, and the data folder is left alone.

#include "vst3_editor_rig.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_Colour.h"
#include "platform/files.h"
#include "platform/ui_window.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
using namespace vst3rig;

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below a folder with its content.
std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = readText(entry.path());
    return files;
}

// One instance with its editor open in the host's window; the editor's view manager, or null.
struct OpenEditor
{
    OpenEditor()
    {
        view = openEditorView(instance, handler, frame);
        if (view && view->attached(reinterpret_cast<void*>(0x500001), "X11EmbedWindowID") == kResultOk)
            frame.runLoop.run();
    }
    ~OpenEditor()
    {
        closeEditorView(view);
        instance.close();
    }
    AM_AGG_ViewMan* viewMan() const
    {
        auto* editor = dynamic_cast<AM_VST3_ViewInterface*>(view.get());
        return editor ? editor->getViewMan() : nullptr;
    }

    ComponentHandler handler;
    PlugFrame frame;
    Instance instance;
    IPtr<Steinberg::IPlugView> view;
};

// The headless window system and the writable-folder test, put back however the test ends.
struct HeadlessAndReadOnly
{
    HeadlessAndReadOnly() { AM_AGG_ViewMan::setConnectionFactory(makeHeadless); }
    ~HeadlessAndReadOnly()
    {
        platform::setFolderWritableOverride(nullptr);
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }
};

TEST(Vst3ReadOnlyInstall, MakeDefaultGoesToTheUsersScriptsAndANewInstanceOpensOnIt)
{
    HeadlessAndReadOnly restore;
    ScratchDataFolder data(ScratchDataFolder::kShipped);
    const std::string install = std::string(std::getenv("HOME")) + "/QDX2.data";
    platform::setFolderWritableOverride([install](const std::string& p) -> std::optional<bool> {
        if (p.rfind(install, 0) == 0)
            return false;
        return std::nullopt;
    });
    resetFolderDiscoveryForTesting();

    // A theme folder "Paper" of the user's: the shipped look with another page background.
    std::string paper = readText(install + "/Data/Scripts/QDX2Standard.txt");
    const std::string back = "COLOUR name='PageBack' rgba='20242aff'";
    ASSERT_NE(paper.find(back), std::string::npos);
    paper.replace(paper.find(back), back.size(), "COLOUR name='PageBack' rgba='e8dcc0ff'");
    AM_FileErr err = 0;
    AM_Directory support;
    getSpecialFolder(err, support, AM_FolderKind_Support, 2, AM_String("Varnel"), AM_String("QDX2"));
    ASSERT_EQ(err, 0);
    const std::filesystem::path theme = std::filesystem::path(support.nativePath()) / "Themes/Paper/Scripts";
    std::filesystem::create_directories(theme);
    std::ofstream(theme / "QDX2.txt") << paper;
    ASSERT_EQ(std::string(support.nativePath()).rfind(install, 0), std::string::npos);
    const auto shipped = contents(install);

    {
        OpenEditor editor;
        AM_AGG_ViewMan* vm = editor.viewMan();
        ASSERT_NE(vm, nullptr);
        ASSERT_FALSE(vm->isMessagePaneShown());
        EXPECT_EQ(vm->getCurrentTheme(), 0);
        ASSERT_NE(vm->getTheme(0), nullptr);
        ASSERT_STREQ(vm->getTheme(0)->name, "Paper");
        vm->switchTheme(0);
        vm->makeDefault();
    }
    EXPECT_TRUE(contents(install) == shipped) << "the install's data folder changed";
    AM_Directory user;
    getSpecialFolder(err, user, AM_FolderKind_Data, 2, AM_String("Varnel"), AM_String("QDX2"));
    ASSERT_EQ(err, 0);
    EXPECT_EQ(readText(std::filesystem::path(user.nativePath()) / "Scripts/QDX2default.txt"), "THEME name='Paper'\n");

    // A new instance: its engine never picked a look.
    OpenEditor fresh;
    AM_AGG_ViewMan* vm = fresh.viewMan();
    ASSERT_NE(vm, nullptr);
    EXPECT_GT(vm->getCurrentTheme(), 0);
    ASSERT_NE(vm->findColour("PageBack"), nullptr);
    EXPECT_EQ(vm->findColour("PageBack")->getPacked(), 0xe8dcc0ffu);
}
} // namespace
