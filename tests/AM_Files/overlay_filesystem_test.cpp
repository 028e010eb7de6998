#include "AM_Files/AM_OverlayFilesystem.h"

#include "AM_Files/AM_PlatformFilesystem.h"
#include "filesystem_scratch.h"
#include "platform/files.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> texts(const std::vector<path>& paths)
{
    std::vector<std::string> result;
    for (const path& p : paths)
        result.push_back(p.c_str('/'));
    return result;
}

// A user's folder laid over a shipped one: the user's files are read first and take every write.
class OverlayFilesystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.makeFolder("user");
        scratch.makeFolder("user/Bank");
        scratch.writeFile("user/default.tvq", "mine");
        scratch.writeFile("user/Bank/b.tvq", "user b");
        scratch.makeFolder("shipped");
        scratch.makeFolder("shipped/Bank");
        scratch.makeFolder("shipped/MIDI Programs");
        scratch.writeFile("shipped/default.tvq", "factory");
        scratch.writeFile("shipped/Soft.tvq", "soft");
        scratch.writeFile("shipped/Bank/a.tvq", "shipped a");
        scratch.writeFile("shipped/Bank/b.tvq", "shipped b");
        overlay = boost::make_shared<AM_OverlayFilesystem>(std::vector<AM_FilesystemPtr>{
            boost::make_shared<AM_PlatformFilesystem>(scratch.at("user").c_str()), nullptr,
            boost::make_shared<AM_PlatformFilesystem>(scratch.at("shipped").c_str())});
    }

    std::string read(const char* p) { return overlay->open(p, AM_Filesystem::kRead)->getContentBuffer(); }

    ScratchFolder scratch;
    AM_FilesystemPtr overlay;
};

TEST_F(OverlayFilesystem, FirstLayerIsReadFirstAndTheOthersAddWhatItLacks)
{
    EXPECT_EQ(read("default.tvq"), "mine");
    EXPECT_EQ(read("Soft.tvq"), "soft");
    EXPECT_EQ(read("Bank/a.tvq"), "shipped a");
    EXPECT_EQ(read("Bank/b.tvq"), "user b");
    EXPECT_TRUE(overlay->open("Missing.tvq", AM_Filesystem::kRead)->hasError());
    EXPECT_TRUE(overlay->open("Bank", AM_Filesystem::kRead)->hasError());

    EXPECT_TRUE(overlay->exists("Soft.tvq"));
    EXPECT_TRUE(overlay->isDirectory("MIDI Programs"));
    EXPECT_FALSE(overlay->isDirectory("Soft.tvq"));
    EXPECT_FALSE(overlay->exists("Missing.tvq"));

    // The union, each entry once, sorted by name.
    EXPECT_EQ(texts(overlay->list("")),
              (std::vector<std::string>{"Bank", "MIDI Programs", "Soft.tvq", "default.tvq"}));
    EXPECT_EQ(texts(overlay->list("Bank")), (std::vector<std::string>{"Bank/a.tvq", "Bank/b.tvq"}));
}

TEST_F(OverlayFilesystem, WritesGoToTheFirstLayerOnly)
{
    AM_VirtualFilePtr soft = overlay->open("Soft.tvq", AM_Filesystem::kWrite);
    ASSERT_FALSE(soft->hasError());
    soft->fprintf(100, "edited");
    soft.reset();
    EXPECT_EQ(scratch.readFile("user/Soft.tvq"), "edited");
    EXPECT_EQ(scratch.readFile("shipped/Soft.tvq"), "soft");
    EXPECT_EQ(read("Soft.tvq"), "edited");

    // A folder only the shipped layer has is not made in the user's layer: the write fails, nothing else moves.
    EXPECT_TRUE(overlay->open("MIDI Programs/cache.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_FALSE(scratch.isThere("shipped/MIDI Programs/cache.txt"));

    // A whole replacement takes the same way: into the user's layer, or nowhere.
    EXPECT_EQ(overlay->replaceContent("Soft.tvq", "whole", 5), 0);
    EXPECT_EQ(scratch.readFile("user/Soft.tvq"), "whole");
    EXPECT_EQ(scratch.readFile("shipped/Soft.tvq"), "soft");
    EXPECT_EQ(overlay->replaceContent("MIDI Programs/cache.txt", "c", 1), platform::kFileNotFound);
    EXPECT_FALSE(scratch.isThere("shipped/MIDI Programs/cache.txt"));
    EXPECT_EQ(overlay->replaceContent("../Soft.tvq", "x", 1), platform::kFilePathNotFound);
}

TEST(OverlayFilesystemMounted, MountedLikeAnyFileSystem)
{
    ScratchFolder scratch;
    scratch.makeFolder("a");
    scratch.makeFolder("b");
    scratch.writeFile("b/x.txt", "x");
    auto root = boost::make_shared<AM_Filesystem>();
    root->mount("/patches", boost::make_shared<AM_OverlayFilesystem>(std::vector<AM_FilesystemPtr>{
                                boost::make_shared<AM_PlatformFilesystem>(scratch.at("a").c_str()),
                                boost::make_shared<AM_PlatformFilesystem>(scratch.at("b").c_str())}));
    EXPECT_STREQ(root->open("/patches/x.txt", AM_Filesystem::kRead)->getContentBuffer(), "x");
    EXPECT_EQ(texts(root->list("/patches")), (std::vector<std::string>{"/patches/x.txt"}));

    // No layers at all: nothing there, nothing opens.
    auto none = boost::make_shared<AM_OverlayFilesystem>(std::vector<AM_FilesystemPtr>{});
    EXPECT_FALSE(none->exists("x.txt"));
    EXPECT_TRUE(none->open("x.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_EQ(none->replaceContent("x.txt", "x", 1), platform::kFilePathNotFound);
    EXPECT_EQ(root->replaceContent("/patches/y.txt", "y", 1), 0);
    EXPECT_EQ(scratch.readFile("a/y.txt"), "y");
    // Named to the user by the path of the file a write goes to: in the first layer, whichever layer holds it.
    EXPECT_EQ(root->nativePath("/patches/y.txt"), scratch.at("a/y.txt"));
    EXPECT_EQ(root->nativePath("/patches/x.txt"), scratch.at("a/x.txt"));
    EXPECT_EQ(root->nativePath("/patches/../x.txt"), "");
    EXPECT_EQ(root->nativePath("/elsewhere/x.txt"), "");
    EXPECT_EQ(none->nativePath("x.txt"), "");
    // A file linked in stays linked: its target gets the content.
    ASSERT_EQ(::symlink(scratch.at("b/x.txt").c_str(), scratch.at("a/linked.txt").c_str()), 0);
    EXPECT_EQ(root->replaceContent("/patches/linked.txt", "new", 3), 0);
    EXPECT_EQ(scratch.readFile("b/x.txt"), "new");
}

} // namespace
