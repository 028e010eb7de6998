#include "AM_Files/AM_FilesystemFactory.h"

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
    void getPatchesFolder(AM_String&, const char*) override { throw "look-up failed"; }
};

std::vector<std::string> texts(const std::vector<path>& paths)
{
    std::vector<std::string> result;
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
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("support"), scratch.at("patches") + "/",
                                                      scratch.at("data"));
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDXc");
    EXPECT_EQ(factory->asked,
              (std::vector<std::string>{"support:QDX2", "patches:QDXc", "support:QDXc", "data:QDXc"}));
    factory.reset(); // the file system does not need the factory any more

    EXPECT_TRUE(fs->exists("/patches"));
    EXPECT_TRUE(fs->exists("/patches/MIDI Programs"));
    EXPECT_TRUE(fs->isDirectory("/patches/MIDI Programs"));
    EXPECT_TRUE(scratch.isThere("patches/MIDI Programs"));
    EXPECT_TRUE(fs->exists("/support"));
    EXPECT_STREQ(fs->open("/module-patches/com.Varnel.QDX2.midiassign.txt", AM_Filesystem::kRead)->getContentBuffer(),
                 "assign");
    EXPECT_STREQ(fs->open("/data/gui.txt", AM_Filesystem::kRead)->getContentBuffer(), "gui");
    EXPECT_EQ(texts(fs->list("/")), (std::vector<std::string>{"/module-patches", "/patches", "/support", "/data"}));
    EXPECT_EQ(texts(fs->list("/patches")), (std::vector<std::string>{"/patches/MIDI Programs"}));

    // Written through "/support", read back from disk.
    AM_VirtualFilePtr bank = fs->open("/patches/MIDI Programs/Midi.Bank.Cache.txt", AM_Filesystem::kWrite);
    ASSERT_FALSE(bank->hasError());
    bank->fprintf(100, "bank");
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
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("patches"), scratch.at("patches"), scratch.at("patches"));
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDX2");

    EXPECT_EQ(texts(fs->list("/patches")), (std::vector<std::string>{"/patches/Bank", "/patches/MIDI Programs"}));
    EXPECT_TRUE(fs->list("/patches/Bank").empty());
    EXPECT_FALSE(fs->exists("/patches/.svn"));
    EXPECT_FALSE(fs->exists("/support/Bank/.svn"));
    EXPECT_TRUE(fs->open("/data/.svn", AM_Filesystem::kRead)->hasError());
}

TEST(ProductFilesystem, MissingFoldersAnswerFalseAndCreateNothing)
{
    ScratchFolder scratch;
    LogCapture log;
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("support_not_exists"),
                                                      scratch.at("patches_not_exists"), scratch.at("data_not_exists"));
    AM_FilesystemPtr fs;
    ASSERT_NO_THROW(fs = AM_FilesystemFactory::createProductFilesystem(factory, "Test", "Test"));
    ASSERT_TRUE(fs);
    for (const char* p : {"/patches", "/patches/MIDI Programs", "/support", "/module-patches", "/data"}) {
        EXPECT_FALSE(fs->exists(p)) << p;
        EXPECT_FALSE(fs->isDirectory(p)) << p;
        EXPECT_TRUE(fs->list(p).empty()) << p;
        EXPECT_TRUE(fs->open(std::string(p).append("/x.txt").c_str(), AM_Filesystem::kRead)->hasError()) << p;
    }
    EXPECT_TRUE(fs->open("/patches/default.tvq", AM_Filesystem::kWrite)->hasError());
    EXPECT_TRUE(fs->open("/support/new.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_FALSE(scratch.isThere("patches_not_exists"));
    EXPECT_FALSE(scratch.isThere("support_not_exists"));

    // A factory that answers nothing (empty folder texts) does not reach the current folder.
    auto empty = boost::make_shared<ScratchFactory>("", "", "");
    AM_FilesystemPtr emptyFs = AM_FilesystemFactory::createProductFilesystem(empty, "Test", "Test");
    EXPECT_FALSE(emptyFs->exists("/support"));
    EXPECT_TRUE(emptyFs->list("/data").empty());

    // A look-up that throws leaves an empty file system at its mount point.
    auto throwing = boost::make_shared<ThrowingFactory>(scratch.folder(), scratch.folder(), scratch.folder());
    AM_FilesystemPtr partial;
    ASSERT_NO_THROW(partial = AM_FilesystemFactory::createProductFilesystem(throwing, "Test", "Test"));
    EXPECT_FALSE(partial->exists("/patches"));
    EXPECT_TRUE(partial->exists("/support"));
    EXPECT_TRUE(log.contains("mounting /patches failed"));

    AM_FilesystemPtr none = AM_FilesystemFactory::createProductFilesystem(nullptr, "Test", "Test");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->exists("/patches"));
}

TEST(ProductFilesystem, PatchesFolderThatCannotTakeMidiProgramsIsEmpty)
{
    ScratchFolder scratch;
    scratch.makeFolder("patches");
    scratch.writeFile("patches/a.tvq", "a");
    ::chmod(scratch.at("patches").c_str(), 0555);
    auto factory = boost::make_shared<ScratchFactory>(scratch.at("patches"), scratch.at("patches"), scratch.at("patches"));
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(factory, "QDX2", "QDX2");
    bool madeIt = scratch.isThere("patches/MIDI Programs"); // true when running with root rights
    ::chmod(scratch.at("patches").c_str(), 0755);
    EXPECT_EQ(fs->exists("/patches/a.tvq"), madeIt);
    EXPECT_TRUE(fs->exists("/support/a.tvq"));
}

} // namespace
