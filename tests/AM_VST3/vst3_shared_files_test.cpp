// The user files a VST3 host process shares with other processes (the tag files, the UI preferences, the MIDI
// assignment file), written when the plug-in closes while another process keeps their folders locked, as a hung
// host does: the close waits once, for a bounded time, and nothing the user did is lost.

#include "vst3_editor_rig.h"

#include "AM_Files/AM_PresetList.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/file_lock.h"
#include "platform/pending_writes.h"
#include "platform/ui_window.h"
#include "support/forked_processes.h"
#include "support/host_process.h"
#include "support/hung_host_close.h"
#include "support/learn_controller.h"
#include "support/user_file_cases.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace vst3rig;

constexpr uintptr_t kParent = 0x500001;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A host's plug-in with its editor open: the instance, the host's side of the editor and the view.
struct Plugin
{
    Plugin()
    {
        view = openEditorView(instance, handler, frame);
        attached = view && view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID") == kResultOk;
    }
    AM_VST3_ViewInterface* editor() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get()); }
    // Learns a controller for QDXc1:MS: the editor arms the learn, the host sends the controller as its parameter.
    bool learn(int controller)
    {
        if (!armLearnOfLineOneDelay(instance.engine()))
            return false;
        ParamChanges changes;
        changes.add(AM_VST3Param_MidiControllerBase + controller, 64.0 / 127.0);
        StereoBlock block(64);
        block.data.inputParameterChanges = &changes;
        return instance.processor->process(block.data) == kResultOk;
    }
    // The host closes the editor, then the plug-in.
    void close()
    {
        closeEditorView(view);
        instance.close();
    }

    Instance instance;
    ComponentHandler handler;
    PlugFrame frame;
    IPtr<Steinberg::IPlugView> view;
    bool attached = false;
};

class Vst3SharedFiles : public ::testing::Test
{
protected:
    void SetUp() override { AM_AGG_ViewMan::setConnectionFactory(makeHeadless); }
    void TearDown() override { AM_AGG_ViewMan::setConnectionFactory(nullptr); }

    // This host's first session, in a process of its own: a preset "Mine" saved and CC 20 learnt, so that the files
    // and folders are there. Notes the tag file and the preferences file.
    static bool firstSession(std::string& tagFile, std::string& prefsFile)
    {
        const std::string notes = std::string(std::getenv("HOME")) + "/paths.txt";
        const bool ran = forked::inOwnProcess([&notes] {
            Plugin first;
            ASSERT_TRUE(first.attached);
            ASSERT_TRUE(first.editor()->savePreset("Mine", nullptr, false));
            ModulePresetList* list = first.editor()->getPresetList("Presets");
            ASSERT_TRUE(list && list->presetFolders && list->presetFolders->directory);
            std::string tags = list->presetFolders->directory->nativePath();
            if (tags.back() != '/')
                tags += '/';
            std::ofstream(notes) << tags << "Favourites.db.txt\n" << first.editor()->getViewMan()->getUIPrefsPath();
            ASSERT_TRUE(first.learn(20));
            AM_MidiSupportFiles::waitUntilWritten();
            first.close();
        });
        std::ifstream noted(notes);
        std::getline(noted, tagFile);
        std::getline(noted, prefsFile);
        return ran && !prefsFile.empty();
    }

    ScratchDataFolder data;
};

// Another process keeps the folders of the tag files and of the support files locked for 10 s (a hung host). A
// plug-in makes a preset a favourite, learns CC 21, sets a preference and closes: the close returns within one
// wait for a lock, and once the other process lets go, the favourite, the learn and the preference are on disk.
TEST_F(Vst3SharedFiles, ALockHeldByAHungHostDelaysTheCloseOnceAndLosesNothing)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    const std::string assignFile = forked::fileUnder(std::getenv("HOME"), ".midiassign.txt");
    ASSERT_FALSE(assignFile.empty());

    auto plugin = std::make_shared<std::unique_ptr<Plugin>>();
    forked::Child host({[plugin] {
                            *plugin = std::make_unique<Plugin>();
                            Plugin& p = **plugin;
                            if (!p.attached)
                                return false;
                            p.editor()->rescanPresets(nullptr);
                            PresetListItem* mine = p.editor()->doesPresetExist("Mine", "tvq", "Presets");
                            if (!mine)
                                return false;
                            p.editor()->getPresetList("Presets")->setTag(mine, "Favourites", true);
                            p.editor()->getViewMan()->setPreference("AllViews", "KeyControl", "YES", 0, 1);
                            return p.learn(21);
                        },
                        [plugin] {
                            (*plugin)->close();
                            return true;
                        },
                        forked::childrenEndAtOnce,
                        [] { return platform::waitForPendingWrites(30000); }});
    ASSERT_TRUE(host.started());

    const double closeSeconds = forked::closeWhileFoldersAreHeld(
        host, {tagFile, prefsFile, assignFile}, std::chrono::seconds(10), [&tagFile, &host] {
            EXPECT_EQ(readText(tagFile).find("Mine.tvq"), std::string::npos);
            EXPECT_TRUE(host.step()) << "a child of the host, its saves kept, did not end";
        });
    EXPECT_TRUE(host.join());
    forked::expectNothingLost("VST3", closeSeconds, tagFile, prefsFile, assignFile);
}

// A MIDI assignment file the plug-in cannot read (one this user may write but not read, a link to itself) is left as
// it is when a learn is saved and the plug-in closes; the user is told why when it opens and when it closes.
TEST_F(Vst3SharedFiles, AnAssignmentFileThePluginCannotReadIsLeftAsItIsAndTheUserIsToldWhy)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    const std::string home = std::getenv("HOME");
    const std::string assignFile = forked::fileUnder(home, ".midiassign.txt");
    ASSERT_FALSE(assignFile.empty());
    userfiles::expectUnreadableAssignmentFilesLeftAsTheyAre(home, assignFile, [] {
        Plugin plugin;
        ASSERT_TRUE(plugin.learn(21));
        AM_MidiSupportFiles::waitUntilWritten();
        plugin.close();
    });
}

// The data folder is made read-only during a session: the preference set before the close cannot go into the
// preferences file it was read from, and the user is told, at that close and at the close of an editor opened later
// in the process; nothing goes into the user's own folders in its place.
TEST_F(Vst3SharedFiles, APreferenceADataFolderMadeReadOnlyCannotTakeIsTold)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    std::unique_ptr<Plugin> plugin;
    userfiles::expectAPreferenceADataFolderMadeReadOnlyCannotTakeTold(
        std::getenv("HOME"), prefsFile,
        [&plugin] {
            plugin = std::make_unique<Plugin>();
            ASSERT_TRUE(plugin->attached);
            plugin->editor()->getViewMan()->setPreference("AllViews", "KeyControl", "YES", 0, 1);
        },
        [&plugin] { plugin->close(); });
}

// A tag list that a text editor saved with a byte order mark in front: its favourites show as favourites, and the
// mark stays in front when the favourites are saved.
TEST_F(Vst3SharedFiles, ATagFileThatStartsWithAByteOrderMarkShowsItsFavourites)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    userfiles::writeMarkedTagList(tagFile);
    const bool ran = forked::inOwnProcess([] {
        Plugin plugin;
        ASSERT_TRUE(plugin.attached);
        userfiles::favouriteBesideTheMarkedList(*plugin.editor());
        plugin.close();
    });
    EXPECT_TRUE(ran);
    userfiles::expectMarkedTagListSaved(tagFile);
}

// A host with four instances closes them and exits (the plug-in's unload) while another process keeps the folder of
// the MIDI program banks locked, the bank cache missing (a bank folder added, a fresh install). The cache is a best
// try: no wait for its lock, and no word of it to the user. With the tag folder held too and a favourite made, the
// close waits once, for the favourite, and the unload after it does not wait again.
TEST_F(Vst3SharedFiles, AClosingHostWaitsForBusyLocksOnceAtMostAndNeverForTheBankCache)
{
    if (std::getenv("QDX2_HOST_REPORT"))
    {
        // The host process: four instances, one with its editor open.
        const bool favourite = forked::beginClosingHost();
        Plugin first;
        ASSERT_TRUE(first.attached);
        std::vector<std::unique_ptr<Instance>> others;
        for (int i = 0; i < 3; ++i)
            others.push_back(std::make_unique<Instance>());
        if (favourite)
        {
            first.editor()->rescanPresets(nullptr);
            PresetListItem* mine = first.editor()->doesPresetExist("Mine", "tvq", "Presets");
            ASSERT_NE(mine, nullptr);
            first.editor()->getPresetList("Presets")->setTag(mine, "Favourites", true);
        }
        const double closing = forked::secondsNow();
        first.close();
        for (auto& instance : others)
            instance->close();
        forked::reportHostClosed(closing);
        return;
    }

    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    forked::expectBusyLockWaitsOfAClosingHost(
        "VST3", "Vst3SharedFiles.AClosingHostWaitsForBusyLocksOnceAtMostAndNeverForTheBankCache", std::getenv("HOME"),
        tagFile);
}

} // namespace
