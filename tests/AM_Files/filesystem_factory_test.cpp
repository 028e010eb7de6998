/*
 * Builds the product file system over scratch folders and checks what is mounted where, what stays
 * hidden and what is left when folders are missing. The test factories answer each folder look-up
 * with a fixed path and record the question, so the order of look-ups can be checked along with
 * the tree. The mounts are then used through virtual paths and compared with the files on disk.
 * With shipped folders in play, each mount has two layers: reads fall through to the shipped one,
 * while writes go to the user's.
 */
#include "AM_Files/AM_FilesystemFactory.h"

#include "AM_Files/AM_SpecialFolders.h"

#include "filesystem_scratch.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points the product's folders at scratch folders; records the names asked for.
class ScratchFactory : public AM_FilesystemFactory {
public:
    ScratchFactory(std::string support, std::string patches, std::string data)
        : support_(std::move(support)), patches_(std::move(patches)), data_(std::move(data))
    {
    }
    void getPatchesFolder(AM_String& folder, const char* name) override
    {
        // The name is recorded but does not affect the answer, so look-ups of one kind under
        // different product names end in the same folder.
        asked.push_back(std::string("patches:") + name);
        folder = AM_String(patches_.c_str());
    }
    void getSupportFolder(AM_String& folder, const char* name) override
    {
        asked.push_back(std::string("support:") + name);
        folder = AM_String(support_.c_str());
    }
    void getDataFolder(AM_String& folder, const char* name) override
    {
        asked.push_back(std::string("data:") + name);
        folder = AM_String(data_.c_str());
    }

    std::vector<std::string> asked;

private:
    std::string support_, patches_, data_;
};

// Throws where a folder look-up would: the product file system must still come out whole.
class ThrowingFactory : public ScratchFactory {
public:
    using ScratchFactory::ScratchFactory;
    // The thrown value is a plain text and no std::exception, so a handler for that class alone
    // would miss it. The other look-ups still work, which limits the damage to one mount.
    void getPatchesFolder(AM_String&, const char*) override { throw "look-up failed"; }
};

std::vector<std::string> texts(const std::vector<path>& paths)
{
    std::vector<std::string> result;
    // The text is copied into a string at once, because the pointer from c_str is only good until
    // the next call on that path.
    for (const path& p : paths)
        result.push_back(p.c_str('/'));
    return result;
}

TEST(ProductFilesystem, MountsTheFactoryFolders)
{
    ScratchFolder scratch;
    scratch.makeFolder("support");
    scratch.makeFolder("patches");
    scratch.makeFolder("data");
    scratch.writeFile("support/com.Varnel.QDX2.midiassign.txt", "assign");
    scratch.writeFile("data/gui.txt", "gui");
    // Only the presets folder is given with a trailing slash, so both spellings of a folder have
    // to mount correctly.
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("support"), scratch.at("patches") + "/",
                                                      scratch.at("data"));
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDXc");
    // The first name is used for one support look-up only, the second for the other three. The
    // questions come in the same order in which the mounts are listed under "/" below.
    EXPECT_EQ(factory->asked,
              (std::vector<std::string>{"support:QDX2", "patches:QDXc", "support:QDXc", "data:QDXc"}));
    factory.reset(); // the file system does not need the factory any more

    EXPECT_TRUE(fs->exists("/patches"));
    EXPECT_TRUE(fs->exists("/patches/MIDI Programs"));
    EXPECT_TRUE(fs->isDirectory("/patches/MIDI Programs"));
    // The test never made this folder, so building the file system must have created it on disk.
    EXPECT_TRUE(scratch.isThere("patches/MIDI Programs"));
    EXPECT_TRUE(fs->exists("/support"));
    // The file lies in the support folder, which shows that "/module-patches" reads from there.
    EXPECT_STREQ(fs->open("/module-patches/com.Varnel.QDX2.midiassign.txt", AM_Filesystem::kRead)->getContentBuffer(),
                 "assign");
    EXPECT_STREQ(fs->open("/data/gui.txt", AM_Filesystem::kRead)->getContentBuffer(), "gui");
    EXPECT_EQ(texts(fs->list("/")), (std::vector<std::string>{"/module-patches", "/patches", "/support", "/data"}));
    EXPECT_EQ(texts(fs->list("/patches")), (std::vector<std::string>{"/patches/MIDI Programs"}));

    // Written through "/support", read back from disk.
    AM_VirtualFilePtr bank = fs->open("/patches/MIDI Programs/Midi.Bank.Cache.txt", AM_Filesystem::kWrite);
    ASSERT_FALSE(bank->hasError());
    bank->fprintf(100, "bank");
    // The handle is let go before the disk is read, so that no text can still be waiting in it.
    bank.reset();
    EXPECT_EQ(scratch.readFile("patches/MIDI Programs/Midi.Bank.Cache.txt"), "bank");
}

TEST(ProductFilesystem, HidesSvnEntries)
{
    ScratchFolder scratch;
    scratch.makeFolder("patches");
    scratch.makeFolder("patches/MIDI Programs");
    scratch.makeFolder("patches/.svn");
    scratch.makeFolder("patches/Bank/");
    scratch.makeFolder("patches/Bank/.svn");
    scratch.writeFile("patches/Bank/.svn/entries", "x");
    // All three kinds of folder are the same one here, so the hidden entry can be tried through
    // several mounts.
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("patches"), scratch.at("patches"), scratch.at("patches"));
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDX2");

    EXPECT_EQ(texts(fs->list("/patches")), (std::vector<std::string>{"/patches/Bank", "/patches/MIDI Programs"}));
    // The folder holds nothing but ".svn", so it lists as empty although it is not empty on disk.
    EXPECT_TRUE(fs->list("/patches/Bank").empty());
    // Leaving the entries out of listings is not enough: asking for one by name, at any depth or
    // mount, must fail as well.
    EXPECT_FALSE(fs->exists("/patches/.svn"));
    EXPECT_FALSE(fs->exists("/support/Bank/.svn"));
    EXPECT_TRUE(fs->open("/data/.svn", AM_Filesystem::kRead)->hasError());
}

TEST(ProductFilesystem, MissingFoldersAnswerFalseAndCreateNothing)
{
    ScratchFolder scratch;
    LogCapture log;
    // None of these three folders is ever made, and the checks at the end rely on that.
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("support_not_exists"),
                                                      scratch.at("patches_not_exists"), scratch.at("data_not_exists"));
    AM_FilesystemPtr fs;
    ASSERT_NO_THROW(fs = AM_FilesystemFactory::createProductFilesystem(factory, "Test", "Test"));
    ASSERT_TRUE(fs);
    for (const char* p : {"/patches", "/patches/MIDI Programs", "/support", "/module-patches", "/data"}) {
        EXPECT_FALSE(fs->exists(p)) << p;
        EXPECT_FALSE(fs->isDirectory(p)) << p;
        EXPECT_TRUE(fs->list(p).empty()) << p;
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid throughout the call.
        EXPECT_TRUE(fs->open(std::string(p).append("/x.txt").c_str(), AM_Filesystem::kRead)->hasError()) << p;
    }
    // Even opening for writing must not bring a missing folder into being.
    EXPECT_TRUE(fs->open("/patches/default.tvq", AM_Filesystem::kWrite)->hasError());
    EXPECT_TRUE(fs->open("/support/new.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_FALSE(scratch.isThere("patches_not_exists"));
    EXPECT_FALSE(scratch.isThere("support_not_exists"));

    // A factory that answers nothing (empty folder texts) does not reach the current folder.
    auto empty = boost::make_shared<ScratchFactory>("", "", "");
    AM_FilesystemPtr emptyFs = AM_FilesystemFactory::createProductFilesystem(empty, "Test", "Test");
    // An empty text could be taken as a relative path and then list whatever folder the test runs
    // in.
    EXPECT_FALSE(emptyFs->exists("/support"));
    EXPECT_TRUE(emptyFs->list("/data").empty());

    // A look-up that throws leaves an empty file system at its mount point.
    auto throwing = boost::make_shared<ThrowingFactory>(scratch.folder(), scratch.folder(), scratch.folder());
    AM_FilesystemPtr partial;
    ASSERT_NO_THROW(partial = AM_FilesystemFactory::createProductFilesystem(throwing, "Test", "Test"));
    // Only the failed mount is lost. "/support" is there although its look-up comes after the one
    // that threw, so the building went on.
    EXPECT_FALSE(partial->exists("/patches"));
    EXPECT_TRUE(partial->exists("/support"));
    EXPECT_TRUE(log.contains("mounting /patches failed"));

    // Without a factory the result is still an object that can be asked, so callers need no null
    // check for this case.
    AM_FilesystemPtr none = AM_FilesystemFactory::createProductFilesystem(nullptr, "Test", "Test");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->exists("/patches"));
}

TEST(ProductFilesystem, PresetsStayReadableWhenMidiProgramsCannotBeMade)
{
    // The kernel refuses new folders in /proc even to root: a presets folder where "MIDI Programs" cannot be made.
    LogCapture log;
    auto factory = boost::make_shared<ScratchFactory>("/proc/self", "/proc/self", "/proc/self");
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDX2");
    // The failure is logged and affects the subfolder only; the presets mount around it has to
    // stay.
    EXPECT_TRUE(log.contains("cannot create MIDI Programs"));
    EXPECT_FALSE(fs->exists("/patches/MIDI Programs"));
    // Linux shows a "status" entry in each process folder, so finding it proves that the mount
    // really reads from there.
    EXPECT_TRUE(fs->exists("/patches/status"));
    EXPECT_FALSE(fs->list("/patches").empty());
}

// A system-wide install: the shipped folders lie under the user's own, which are read first and take every write.
class ShippedScratchFactory : public ScratchFactory {
public:
    // Only a reference to the scratch folder is kept, so that folder has to outlive the factory.
    // The test declares it first, which makes it the last to be destroyed.
    ShippedScratchFactory(const ScratchFolder& scratch)
        : ScratchFactory(scratch.at("user/Support"), scratch.at("user/Presets/QDX2"), scratch.at("user/Data")),
          scratch_(scratch)
    {
    }
    void getShippedFolder(AM_String& folder, int kind, const char* name) override
    {
        asked.push_back("shipped " + std::to_string(kind) + ":" + name);
        // The product name is part of the presets path only. Any kind other than presets and
        // support is answered with the data folder.
        const char* relative = kind == AM_FolderKind_Presets   ? "shipped/Presets/QDX2"
                               : kind == AM_FolderKind_Support ? "shipped/Support"
                                                               : "shipped/Data";
        folder = AM_String(scratch_.at(relative).c_str());
    }

private:
    const ScratchFolder& scratch_;
};

TEST(ProductFilesystem, ShippedFoldersAreReadUnderTheUsersOwn)
{
    ScratchFolder scratch;
    // Each parent stands before its children, so the folders can be made one at a time.
    for (const char* folder : {"user", "user/Support", "user/Presets", "user/Presets/QDX2", "user/Data", "shipped",
                               "shipped/Support", "shipped/Presets", "shipped/Presets/QDX2", "shipped/Data"})
        scratch.makeFolder(folder);
    scratch.writeFile("shipped/Presets/QDX2/default.tvq", "factory default");
    scratch.writeFile("shipped/Support/com.Varnel.QDX2.midiassign.txt", "shipped map");
    scratch.writeFile("shipped/Data/gui.txt", "gui");
    auto factory = boost::make_shared<ShippedScratchFactory>(scratch);
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDX2");
    // For each mount the user's folder is asked for first and the shipped one of the same kind
    // right after it. Support comes up twice because two mounts use it.
    EXPECT_EQ(factory->asked, (std::vector<std::string>{"support:QDX2", "shipped 8:QDX2", "patches:QDX2",
                                                        "shipped 2:QDX2", "support:QDX2", "shipped 8:QDX2",
                                                        "data:QDX2", "shipped 1:QDX2"}));

    // The user's folder has no such file, so the read falls through to the shipped one.
    EXPECT_STREQ(fs->open("/patches/default.tvq", AM_Filesystem::kRead)->getContentBuffer(), "factory default");
    EXPECT_STREQ(fs->open("/data/gui.txt", AM_Filesystem::kRead)->getContentBuffer(), "gui");
    EXPECT_TRUE(scratch.isThere("user/Presets/QDX2/MIDI Programs"));
    // New folders belong to the user's side; the shipped tree must stay as it was installed.
    EXPECT_FALSE(scratch.isThere("shipped/Presets/QDX2/MIDI Programs"));
    // The listing merges both layers: the folder exists only on the user's side and the preset
    // only on the shipped one.
    EXPECT_EQ(texts(fs->list("/patches")),
              (std::vector<std::string>{"/patches/MIDI Programs", "/patches/default.tvq"}));

    // The support file is read from the shipped folder until the user's own is written, then from that.
    const char* map = "/support/com.Varnel.QDX2.midiassign.txt";
    EXPECT_STREQ(fs->open(map, AM_Filesystem::kRead)->getContentBuffer(), "shipped map");
    AM_VirtualFilePtr written = fs->open(map, AM_Filesystem::kWrite);
    ASSERT_FALSE(written->hasError());
    written->fprintf(100, "user map");
    // Releasing the handle ends the write, so the next read finds the finished file in the user's
    // folder.
    written.reset();
    EXPECT_STREQ(fs->open(map, AM_Filesystem::kRead)->getContentBuffer(), "user map");
    // Written through "/support" and read here through the other mount, which has to prefer the
    // user's copy too.
    EXPECT_STREQ(fs->open("/module-patches/com.Varnel.QDX2.midiassign.txt", AM_Filesystem::kRead)->getContentBuffer(),
                 "user map");
    EXPECT_EQ(scratch.readFile("shipped/Support/com.Varnel.QDX2.midiassign.txt"), "shipped map");
    // The handle is dropped at the end of the statement. Opening for writing is enough to create
    // the file, as the next check shows.
    EXPECT_FALSE(fs->open("/patches/MIDI Programs/Midi.Bank.Cache.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_TRUE(scratch.isThere("user/Presets/QDX2/MIDI Programs/Midi.Bank.Cache.txt"));
}

} // namespace
