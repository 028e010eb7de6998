/*
 * Runs the disk-backed file system against a real folder and compares its answers with what plain
 * file calls see there. The fixture builds a small tree with a file beside the root, and the tests
 * cover lookups, listings, writing by replacement, error files, refused paths and unusual roots.
 * Written content reaches the disk when the virtual file is released, so a test lets go of its
 * pointer before it reads the file back.
 */
#include "AM_Files/AM_PlatformFilesystem.h"

#include "filesystem_scratch.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const std::vector<path>& paths)
{
    std::vector<std::string> result;
    for (const path& p : paths)
        result.push_back(p.c_str('/'));
    return result;
}

// A root "root" inside the scratch folder holding "testfile.txt" and "subfolder/subtestfile.txt",
// with a file beside the root that no path may reach.
class PlatformFilesystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a scratch folder, at() would give paths directly below "/", so nothing may be
        // created in that case. A fatal failure here also keeps the test body from running.
        ASSERT_FALSE(scratch.folder().empty());
        scratch.makeFolder("root");
        scratch.makeFolder("root/subfolder");
        scratch.writeFile("root/testfile.txt", "some test content\nsecond line\n");
        scratch.writeFile("root/subfolder/subtestfile.txt", "some test2 content\nsecond2 line\n");
        scratch.writeFile("outside.txt", "secret");
        fs = boost::make_shared<AM_PlatformFilesystem>(scratch.at("root").c_str());
    }

    // Declared before the file system so that it is destroyed after it: the tree is deleted only
    // once the file system using it is gone.
    ScratchFolder scratch;
    AM_FilesystemPtr fs;
};

TEST_F(PlatformFilesystem, Structure)
{
    // A real folder both exists and is a directory. One leading separator is accepted and means
    // the root, as does the empty path.
    struct Case {
        const char* p;
        bool exists;
        bool isDirectory;
    } cases[] = {
        {"testfile.txt", true, false},
        {"subfolder", true, true},
        {"subfolder/subtestfile.txt", true, false},
        {"/subfolder/subtestfile.txt", true, false},
        {"notexists.txt", false, false},
        {"", true, true},
        {"/", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs->exists(c.p), c.exists) << c.p;
        EXPECT_EQ(fs->isDirectory(c.p), c.isDirectory) << c.p;
    }
}

TEST_F(PlatformFilesystem, ListsRelativeToTheRootInNameOrder)
{
    // These files are made after the others, so a listing in order of creation would put
    // "a_first.txt" in the wrong place.
    scratch.writeFile("root/a_first.txt", "");
    scratch.writeFile("root/z_last.txt", "");
    EXPECT_EQ(texts(fs->list("")),
              (std::vector<std::string>{"a_first.txt", "subfolder", "testfile.txt", "z_last.txt"}));
    // Both spellings give entries without a leading separator, so they can be passed straight back
    // to the file system.
    EXPECT_EQ(fs->list("/"), fs->list(""));
    EXPECT_EQ(texts(fs->list("subfolder")), (std::vector<std::string>{"subfolder/subtestfile.txt"}));

    // A folder that cannot be listed gives nothing, and no exception.
    EXPECT_TRUE(fs->list("missing").empty());
    EXPECT_TRUE(fs->list("testfile.txt").empty());
}

TEST_F(PlatformFilesystem, ReadAndWrite)
{
    AM_VirtualFilePtr read = fs->open("testfile.txt", AM_Filesystem::kRead);
    ASSERT_FALSE(read->hasError());
    EXPECT_STREQ(read->getContentBuffer(), "some test content\nsecond line\n");
    EXPECT_FALSE(read->isWritable());
    // A write through a file opened for reading takes 0 bytes, and the file on disk must be
    // unchanged.
    EXPECT_EQ(read->write("x", 1), 0);
    EXPECT_EQ(scratch.readFile("root/testfile.txt"), "some test content\nsecond line\n");

    // kWrite creates a missing file: it reads back empty, and is there afterwards.
    AM_VirtualFilePtr created = fs->open("newtestfile.txt", AM_Filesystem::kWrite);
    ASSERT_FALSE(created->hasError());
    ASSERT_NE(created->getContentBuffer(), nullptr);
    EXPECT_STREQ(created->getContentBuffer(), "");
    EXPECT_TRUE(created->isWritable());
    created->fprintf(100, "%s=%d\n", "value", 7);
    // Dropping the last pointer is what brings the content to the disk, so the text is compared
    // only after this.
    created.reset();
    EXPECT_TRUE(fs->exists("newtestfile.txt"));
    EXPECT_EQ(scratch.readFile("root/newtestfile.txt"), "value=7\n");

    // kWrite truncates an existing file.
    AM_VirtualFilePtr truncated = fs->open("subfolder/subtestfile.txt", AM_Filesystem::kWrite);
    // The virtual file starts empty whatever the disk holds. Releasing it with nothing written
    // still replaces the old file, which leaves an empty one.
    EXPECT_EQ(truncated->getSize(), 0);
    truncated.reset();
    EXPECT_EQ(scratch.readFile("root/subfolder/subtestfile.txt"), "");
}

// kWrite never writes in place: the file keeps its bytes while the virtual file is open and is replaced whole when
// it is released; a link the user made stays and its target is replaced; a read-only file opens in error and
// keeps its bytes (root included).
TEST_F(PlatformFilesystem, WritingReplacesTheFileWholeWhenReleased)
{
    scratch.makeFolder("elsewhere");
    scratch.writeFile("elsewhere/linked.txt", "linked before");
    ASSERT_EQ(::symlink(scratch.at("elsewhere/linked.txt").c_str(), scratch.at("root/link.txt").c_str()), 0);
    // The same steps for a plain file and for a link. The link's content lives beside the root in
    // "elsewhere/linked.txt", so that is where the old and the new bytes are looked up.
    for (const char* name : {"testfile.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        const std::string onDisk = std::string(name) == "link.txt" ? "elsewhere/linked.txt" : "root/testfile.txt";
        const std::string before = scratch.readFile(onDisk);
        AM_VirtualFilePtr file = fs->open(name, AM_Filesystem::kWrite);
        ASSERT_FALSE(file->hasError());
        EXPECT_EQ(file->getSize(), 0);
        file->fprintf(100, "new=%d\n", 1);
        EXPECT_EQ(scratch.readFile(onDisk), before) << "nothing in place";
        file.reset();
        EXPECT_EQ(scratch.readFile(onDisk), "new=1\n");
    }
    struct stat st = {};
    // lstat() is needed here, as stat() would follow the link and report a regular file even if
    // the link had survived.
    ASSERT_EQ(::lstat(scratch.at("root/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    scratch.writeFile("root/locked.txt", "locked");
    // The mode bits do not stop root from opening a file for writing, so for root the expected
    // error cannot come from a failed open alone.
    ASSERT_EQ(::chmod(scratch.at("root/locked.txt").c_str(), 0444), 0);
    EXPECT_TRUE(fs->open("locked.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_EQ(scratch.readFile("root/locked.txt"), "locked");
}

TEST_F(PlatformFilesystem, MissingFilesOpenAsErrorFiles)
{
    LogCapture log;
    AM_VirtualFilePtr missing = fs->open("notexists.txt", AM_Filesystem::kRead);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->hasError());
    EXPECT_TRUE(log.contains("Failed to open file"));

    // A folder exists but has no content to read, so it opens as an error file like a missing
    // name.
    AM_VirtualFilePtr folder = fs->open("subfolder", AM_Filesystem::kRead);
    EXPECT_TRUE(folder->hasError());
    AM_VirtualFilePtr intoMissingFolder = fs->open("nofolder/new.txt", AM_Filesystem::kWrite);
    EXPECT_TRUE(intoMissingFolder->hasError());
    EXPECT_TRUE(log.contains("Failed to create file"));
    // The failed write must not have made the missing folder on the way.
    EXPECT_FALSE(scratch.isThere("root/nofolder"));
}

TEST_F(PlatformFilesystem, PathsNeverLeaveTheRoot)
{
    // With this folder in place, "a/.." and "a/../../outside.txt" do lead somewhere on disk, so a
    // refusal is not just a missing folder.
    scratch.makeFolder("root/a");
    // Paths are refused for their segments, not for where they end: "a/.." and
    // "../root/testfile.txt" lead back inside the root and are still turned down. The segments in
    // question are "..", "." and empty ones, so "//testfile.txt" fails where "/testfile.txt" would
    // do.
    const char* refused[] = {"../outside.txt", "a/../../outside.txt", "..", "./testfile.txt",
                             "subfolder/./subtestfile.txt", "subfolder//subtestfile.txt", "//testfile.txt",
                             "a/..", "../root/testfile.txt"};
    for (const char* p : refused) {
        EXPECT_FALSE(fs->exists(p)) << p;
        EXPECT_FALSE(fs->isDirectory(p)) << p;
        EXPECT_TRUE(fs->open(p, AM_Filesystem::kRead)->hasError()) << p;
        EXPECT_TRUE(fs->list(p).empty()) << p;
    }
    EXPECT_TRUE(fs->open("../escaped.txt", AM_Filesystem::kWrite)->hasError());
    EXPECT_FALSE(scratch.isThere("escaped.txt"));
    EXPECT_EQ(scratch.readFile("outside.txt"), "secret");
    // Names that only look like dots are ordinary names.
    scratch.writeFile("root/..x", "dots");
    EXPECT_TRUE(fs->exists("..x"));
}

TEST_F(PlatformFilesystem, RootWithTrailingSeparatorOrMissing)
{
    AM_PlatformFilesystem slashed((scratch.at("root") + "/").c_str());
    // The cast holds because SetUp() made this very type; getRoot() is then compared on both
    // objects.
    AM_PlatformFilesystem& plain = static_cast<AM_PlatformFilesystem&>(*fs);
    EXPECT_TRUE(slashed.getRoot() == plain.getRoot());
    EXPECT_TRUE(slashed.exists("subfolder/subtestfile.txt"));

    // A missing root answers false and lists nothing.
    AM_PlatformFilesystem missing(scratch.at("nothing").c_str());
    EXPECT_FALSE(missing.exists(""));
    EXPECT_FALSE(missing.exists("testfile.txt"));
    EXPECT_TRUE(missing.list("").empty());
    // Writing does not create a missing root.
    EXPECT_TRUE(missing.open("new.txt", AM_Filesystem::kWrite)->hasError());

    // An empty root names nothing, not the current folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The current folder now holds a "testfile.txt", so an empty root taken as the current folder
    // would show up at once.
    ASSERT_EQ(chdir(scratch.at("root").c_str()), 0);
    AM_PlatformFilesystem empty("");
    bool exists = empty.exists("testfile.txt");
    std::vector<path> listed = empty.list("");
    AM_VirtualFilePtr created = empty.open("created.txt", AM_Filesystem::kWrite);
    // The current folder belongs to the whole process and this one is deleted with the fixture, so
    // it is put back before the results are checked.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(created->hasError());
    EXPECT_FALSE(scratch.isThere("root/created.txt"));
}

TEST_F(PlatformFilesystem, NamesOutsideAsciiRoundTrip)
{
    // A name with bytes outside ASCII must come out of the listing unchanged, since the same path
    // is then used to find and open the file. It is the first entry because 'P' sorts before the
    // 's' of "subtestfile.txt".
    const std::string name = "Pr\xC3\xA4set \xCE\xA9.tvq";
    scratch.writeFile("root/subfolder/" + name, "x");
    std::vector<path> listed = fs->list("subfolder");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_STREQ(listed[0].c_str('/'), ("subfolder/" + name).c_str());
    EXPECT_TRUE(fs->exists(listed[0]));
    EXPECT_STREQ(fs->open(listed[0], AM_Filesystem::kRead)->getContentBuffer(), "x");
}

} // namespace
