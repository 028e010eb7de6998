// The user files a VST 2.4 host process shares with other processes (the tag files, the UI preferences, the MIDI
// assignment file), written when an instance closes while another process keeps their folders locked, as a hung
// host does: the close waits once, for a bounded time, and nothing the user did is lost.

#include "vst2_test_host.h"

#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_PresetTagger.h"
#include "AudioModulesFrame/AM_AudioMan.h"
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
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class Vst2SharedFiles : public Vst2Test
{
protected:
    void SetUp() override
    {
        Vst2Test::SetUp();
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
    }
    void TearDown() override
    {
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        Vst2Test::TearDown();
    }

    static AM_VST_Editor* editorOf(AEffect* e)
    {
        return static_cast<AM_VST_Editor*>(static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getEditor());
    }
    static AM_AudioMan* engineOf(AEffect* e)
    {
        return static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e))->getAudioMan();
    }
    bool openEditor(AEffect* e) { return dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(kParent)) == 1; }

    // Learns a controller for QDXc1:MS as the editor arms the learn and the host then sends the controller.
    static bool learn(AEffect* e, int controller)
    {
        if (!armLearnOfLineOneDelay(engineOf(e)))
            return false;
        sendControllerToEffect(e, controller);
        return true;
    }

    // This host's first session, in a process of its own: a preset "Mine" saved and CC 20 learnt, so that the files
    // and folders are there. Notes the tag file and the preferences file.
    bool firstSession(std::string& tagFile, std::string& prefsFile)
    {
        const std::string notes = scratch + "/paths.txt";
        const bool ran = forked::inOwnProcess([this, &notes] {
            AEffect* e = openEffect();
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(openEditor(e));
            AM_VST_View_Interface* vi = editorOf(e)->getViewInterface();
            ASSERT_TRUE(vi->savePreset("Mine", nullptr, false));
            ModulePresetList* list = vi->getPresetList("Presets");
            ASSERT_TRUE(list && list->presetFolders && list->presetFolders->directory);
            std::string tags = list->presetFolders->directory->nativePath();
            if (tags.back() != '/')
                tags += '/';
            std::ofstream(notes) << tags << "Favourites.db.txt\n" << editorOf(e)->getViewMan()->getUIPrefsPath();
            ASSERT_TRUE(learn(e, 20));
            AM_MidiSupportFiles::waitUntilWritten();
            dispatch(e, effEditClose);
            closeEffect(e);
        });
        std::ifstream noted(notes);
        std::getline(noted, tagFile);
        std::getline(noted, prefsFile);
        return ran && !prefsFile.empty();
    }

    static constexpr uintptr_t kParent = 0x400001;
};

// Another process keeps the folders of the tag files and of the support files locked for 10 s (a hung host). An
// instance makes a preset a favourite, learns CC 21, sets a preference and closes: the close returns within one
// wait for a lock, and once the other process lets go, the favourite, the learn and the preference are on disk.
// Children the host forks while its retry thread keeps the saves end at once; in an AddressSanitizer build, with
// the sanitizer's allocator held still across the fork (tests/support/sanitizer_fork.cpp), as glibc's malloc is
// in a release build: a child that waits, waits for the plug-in.
TEST_F(Vst2SharedFiles, ALockHeldByAHungHostDelaysTheCloseOnceAndLosesNothing)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    const std::string assignFile = forked::fileUnder(scratch, ".midiassign.txt");
    ASSERT_FALSE(assignFile.empty());

    auto effect = std::make_shared<AEffect*>(nullptr);
    forked::Child host({[this, effect] {
                            *effect = openEffect();
                            if (!*effect || !openEditor(*effect))
                                return false;
                            AM_VST_View_Interface* vi = editorOf(*effect)->getViewInterface();
                            vi->rescanPresets(nullptr);
                            PresetListItem* mine = vi->doesPresetExist("Mine", "tvq", "Presets");
                            if (!mine)
                                return false;
                            vi->getPresetList("Presets")->setTag(mine, "Favourites", true);
                            editorOf(*effect)->getViewMan()->setPreference("AllViews", "KeyControl", "YES", 0, 1);
                            return learn(*effect, 21);
                        },
                        [effect] {
                            dispatch(*effect, effEditClose);
                            closeEffect(*effect);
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
    forked::expectNothingLost("VST 2.4", closeSeconds, tagFile, prefsFile, assignFile);
}

// A MIDI assignment file the plug-in cannot read (one this user may write but not read, a link to itself) is left as
// it is when a learn is saved and the plug-in closes; the user is told why when it opens and when it closes.
TEST_F(Vst2SharedFiles, AnAssignmentFileThePluginCannotReadIsLeftAsItIsAndTheUserIsToldWhy)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    const std::string assignFile = forked::fileUnder(scratch, ".midiassign.txt");
    ASSERT_FALSE(assignFile.empty());
    userfiles::expectUnreadableAssignmentFilesLeftAsTheyAre(scratch, assignFile, [this] {
        AEffect* e = openEffect();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(learn(e, 21));
        AM_MidiSupportFiles::waitUntilWritten();
        closeEffect(e);
    });
}

// The data folder is made read-only during a session: the preference set before the close cannot go into the
// preferences file it was read from, and the user is told, at that close and at the close of an editor opened later
// in the process; nothing goes into the user's own folders in its place.
TEST_F(Vst2SharedFiles, APreferenceADataFolderMadeReadOnlyCannotTakeIsTold)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    AEffect* e = nullptr;
    userfiles::expectAPreferenceADataFolderMadeReadOnlyCannotTakeTold(
        scratch, prefsFile,
        [this, &e] {
            e = openEffect();
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(openEditor(e));
            editorOf(e)->getViewMan()->setPreference("AllViews", "KeyControl", "YES", 0, 1);
        },
        [&e] {
            dispatch(e, effEditClose);
            closeEffect(e);
        });
}

// A tag list that a text editor saved with a byte order mark in front: its favourites show as favourites, and the
// mark stays in front when the favourites are saved.
TEST_F(Vst2SharedFiles, ATagFileThatStartsWithAByteOrderMarkShowsItsFavourites)
{
    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    userfiles::writeMarkedTagList(tagFile);
    const bool ran = forked::inOwnProcess([this] {
        AEffect* e = openEffect();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(openEditor(e));
        userfiles::favouriteBesideTheMarkedList(*editorOf(e)->getViewInterface());
        dispatch(e, effEditClose);
        closeEffect(e);
    });
    EXPECT_TRUE(ran);
    userfiles::expectMarkedTagListSaved(tagFile);
}

// One host process on a slow disk (every fsync 2 s longer, an LD_PRELOAD shim): it learns a controller, sets a
// preference and closes, after a program-bank folder it saw at open was removed (so the learn's save writes the
// bank cache too, and the learn's saves take seconds on the writer thread). Its own writers never make it wait for
// itself, so the preference, the learn and the bank cache all reach the disk.
TEST_F(Vst2SharedFiles, OneProcessOnASlowDiskLosesNothing)
{
    if (const char* shared = std::getenv("QDX2_SLOW_DISK_SCRATCH"))
    {
        // The host process on the slow disk, in the scratch folder the test below prepared.
        forked::makeHomeIn(shared);
        AEffect* e = openEffect();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(openEditor(e));
        std::filesystem::remove_all(std::getenv("QDX2_SLOW_DISK_BANK"));
        ASSERT_TRUE(learn(e, 21));
        editorOf(e)->getViewMan()->setPreference("AllViews", "KeyControl", "YES", 0, 1);
        dispatch(e, effEditClose);
        closeEffect(e);
        AM_MidiSupportFiles::waitUntilWritten();
        EXPECT_TRUE(platform::waitForPendingWrites(120000));
        return;
    }

    // Two sessions without the shim: the folders and files made, then a program bank seen by a scan and noted in
    // the bank cache.
    std::string prefsFile, assignFile, bankCache;
    const std::string notes = scratch + "/paths.txt";
    ASSERT_TRUE(forked::inOwnProcess([this, &notes] {
        for (int session = 0; session < 2; ++session)
        {
            AEffect* e = openEffect();
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(openEditor(e));
            std::ofstream(notes) << editorOf(e)->getViewMan()->getUIPrefsPath();
            ASSERT_TRUE(learn(e, 20 + session * 2));
            AM_MidiSupportFiles::waitUntilWritten();
            dispatch(e, effEditClose);
            closeEffect(e);
            std::error_code failed;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch, failed))
                if (entry.path().filename() == "Midi.Bank.Cache.txt")
                {
                    std::filesystem::create_directories(entry.path().parent_path() / "Bank A");
                    std::ofstream(entry.path().parent_path() / "Bank A/1.tvq") << "x";
                    break;
                }
        }
    }));
    prefsFile = readText(notes);
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch, failed))
    {
        const std::string name = entry.path().filename().string();
        if (name.find(".midiassign.txt") != std::string::npos)
            assignFile = entry.path().string();
        if (name == "Midi.Bank.Cache.txt")
            bankCache = entry.path().string();
    }
    ASSERT_FALSE(bankCache.empty());
    ASSERT_NE(readText(bankCache).find("Bank A"), std::string::npos);

    const std::string bank = folderOf(bankCache) + "/Bank A";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0";
    EXPECT_EQ(forked::runTestAsHost("Vst2SharedFiles.OneProcessOnASlowDiskLosesNothing",
                                    {{"ASAN_OPTIONS", asanOptions},
                                     {"LD_PRELOAD", QDX2_SLOW_FSYNC_SHIM},
                                     {"QDX2_SLOW_DISK_SCRATCH", scratch},
                                     {"QDX2_SLOW_DISK_BANK", bank}}),
              0)
        << "the host process failed";
    EXPECT_NE(readText(prefsFile).find("value='AllViews:KeyControl:YES'"), std::string::npos) << readText(prefsFile);
    EXPECT_NE(readText(assignFile).find("1:21=QDXc1:MS"), std::string::npos) << readText(assignFile);
    EXPECT_EQ(readText(bankCache).find("Bank A"), std::string::npos) << readText(bankCache);
}

// A host with four instances closes them and exits (the plug-in's unload) while another process keeps the folder of
// the MIDI program banks locked, the bank cache missing (a bank folder added, a fresh install). The cache is a best
// try: no wait for its lock, and no word of it to the user. With the tag folder held too and a favourite made, the
// close waits once, for the favourite, and the unload after it does not wait again.
TEST_F(Vst2SharedFiles, AClosingHostWaitsForBusyLocksOnceAtMostAndNeverForTheBankCache)
{
    if (std::getenv("QDX2_HOST_REPORT"))
    {
        // The host process: four instances, one with its editor open.
        const bool favourite = forked::beginClosingHost();
        std::vector<AEffect*> effects;
        for (int i = 0; i < 4; ++i)
        {
            effects.push_back(openEffect());
            ASSERT_NE(effects.back(), nullptr);
        }
        ASSERT_TRUE(openEditor(effects[0]));
        if (favourite)
        {
            AM_VST_View_Interface* vi = editorOf(effects[0])->getViewInterface();
            vi->rescanPresets(nullptr);
            PresetListItem* mine = vi->doesPresetExist("Mine", "tvq", "Presets");
            ASSERT_NE(mine, nullptr);
            vi->getPresetList("Presets")->setTag(mine, "Favourites", true);
        }
        const double closing = forked::secondsNow();
        dispatch(effects[0], effEditClose);
        for (AEffect* e : effects)
            closeEffect(e);
        forked::reportHostClosed(closing);
        return;
    }

    std::string tagFile, prefsFile;
    ASSERT_TRUE(firstSession(tagFile, prefsFile));
    forked::expectBusyLockWaitsOfAClosingHost(
        "VST 2.4", "Vst2SharedFiles.AClosingHostWaitsForBusyLocksOnceAtMostAndNeverForTheBankCache", scratch, tagFile);
}

} // namespace
