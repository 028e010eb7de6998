/*
 * Checks how a file system hands paths to what is mounted in it: which mount is chosen, what is
 * left of the path, how listings are joined again and how filters hide entries. No disk is
 * touched; a storage double answers from fixed names and notes the paths it is asked for. A test
 * makes its calls through the outer file system, then compares the answers and, where routing
 * matters, the noted paths. Those notes pile up over calls, so a test that has already made some
 * clears them first.
 */
#include "AM_Files/AM_Filesystem.h"

#include "filesystem_scratch.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A read-only file over a text the creator keeps alive.
class MemoryFile : public AM_VirtualFile {
public:
    explicit MemoryFile(const char* text) : text_(text) {}
    bool isWritable() override { return false; }
    bool isReadable() override { return true; }
    bool hasError() override { return false; }
    int64_t getSize() override { return static_cast<int64_t>(std::strlen(text_)); }
    int getDate(int) override { return 0; }
    // Origin 1 counts back from the end and origin 2 moves on from the current position, which is
    // not the numbering of SEEK_CUR and SEEK_END. With the 19 bytes of "preset file content",
    // offset 4 from origin 1 gives position 15.
    int seek(int64_t offset, int origin) override
    {
        if (origin == 0)
            position_ = offset;
        else if (origin == 1)
            position_ = getSize() - offset;
        else if (origin == 2)
            position_ += offset;
        return 0;
    }
    int64_t tell() override { return position_; }
    int64_t write(const void*, int64_t) override { return 0; }
    char* getContentBuffer() override { return const_cast<char*>(text_); }

private:
    const char* text_;
    int64_t position_ = 0;
};

// Storage holding "Test.tvq", "folder" and "folder/Test2.tvq"; records the paths its hooks see.
class PresetStorage : public AM_Filesystem {
public:
    std::vector<path> seen;

protected:
    // Answers for the two files only. A folder therefore does not "exist" here although
    // isDirectoryImpl() accepts it, and the tests expect just that.
    bool existsImpl(const path& p) override
    {
        seen.push_back(p);
        return p == path("Test.tvq") || p == path("folder/Test2.tvq");
    }
    // The empty path stands for the mount point itself, so isDirectory("/presets") depends on it
    // being accepted.
    bool isDirectoryImpl(const path& p) override
    {
        seen.push_back(p);
        return p == path("") || p == path("/") || p == path("folder") || p == path("/folder");
    }
    // Goes by the last segment alone, so "elsewhere/Test2.tvq" opens too, and for either mode. For
    // other names the result is left as it came in, which leaves it to the caller to supply an
    // error file.
    void openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode) override
    {
        seen.push_back(p);
        if (p.filename() == path("Test.tvq") || p.filename() == path("Test2.tvq"))
            result = boost::make_shared<MemoryFile>("preset file content");
    }
    // The entries carry a leading separator on purpose: the caller has to join them to the mount
    // point without doubling it, so "/Test.tvq" becomes "/presets/Test.tvq".
    void listImpl(const path& p, std::vector<path>& entries) override
    {
        seen.push_back(p);
        if (p.empty()) {
            entries.push_back(path("/Test.tvq"));
            entries.push_back(path("/folder"));
        } else if (p.filename() == path("folder")) {
            entries.push_back(path("/folder/Test2.tvq"));
        }
    }
};

// Keeps the storage under its own type beside the file system, so that a test can read which paths
// arrived there.
struct Mounted {
    AM_FilesystemPtr fs;
    boost::shared_ptr<PresetStorage> storage;
};

// An empty file system with a storage double mounted at "/presets".
Mounted makeMounted()
{
    Mounted m{boost::make_shared<AM_Filesystem>(), boost::make_shared<PresetStorage>()};
    m.fs->mount("/presets", m.storage);
    return m;
}

// Turns paths into text with '/' between segments, because c_str() without an argument uses
// backslashes.
std::vector<std::string> texts(const std::vector<path>& paths)
{
    std::vector<std::string> result;
    for (const path& p : paths)
        result.push_back(p.c_str('/'));
    return result;
}

bool hidesTest2(const path& p)
{
    return p.filename() == path("Test2.tvq");
}

TEST(Filesystem, ExistsAndIsDirectoryGoThroughTheMount)
{
    Mounted m = makeMounted();
    EXPECT_TRUE(m.fs->exists("/presets/Test.tvq"));
    EXPECT_TRUE(m.fs->exists("/presets/folder/Test2.tvq"));
    EXPECT_FALSE(m.fs->exists("/presets/NoTest.tvq"));
    EXPECT_FALSE(m.fs->exists("/presets/folder"));
    EXPECT_TRUE(m.fs->isDirectory("/presets"));
    EXPECT_TRUE(m.fs->isDirectory("/presets/folder"));
    EXPECT_FALSE(m.fs->isDirectory("/presets/Test.tvq"));
    EXPECT_FALSE(m.fs->isDirectory("/presets/folder/Test2.tvq"));
    // Outside every mount the plain file system has nothing.
    EXPECT_FALSE(m.fs->exists("/other/Test.tvq"));
    EXPECT_FALSE(m.fs->isDirectory("/"));

    // The storage sees paths relative to its mount point; the mount point itself is the empty path.
    m.storage->seen.clear();
    // The doubled separator in the second call is gone by the time the storage sees the path:
    // "/presets//folder/Test2.tvq" arrives as "folder/Test2.tvq".
    m.fs->isDirectory("/presets");
    m.fs->exists("/presets//folder/Test2.tvq");
    EXPECT_EQ(texts(m.storage->seen), (std::vector<std::string>{"", "folder/Test2.tvq"}));
}

TEST(Filesystem, MountPointsMatchWholeSegments)
{
    Mounted m = makeMounted();
    // "/presetsX" starts with the same characters as the mount point, so a plain text prefix test
    // would wrongly send it to the storage.
    EXPECT_FALSE(m.fs->exists("/presetsX/Test.tvq"));
    // Inside one file system "presets" and "/presets" are the same entry.
    EXPECT_TRUE(m.fs->exists("presets/Test.tvq"));

    // The longest matching mount point wins.
    auto fs = boost::make_shared<AM_Filesystem>();
    auto deep = boost::make_shared<PresetStorage>();
    auto shallow = boost::make_shared<PresetStorage>();
    // The shorter mount point is added last, so a rule by which the newest mount wins would fail
    // here. Each storage must have seen exactly one path, which shows that "/a" is not asked about
    // "/a/b/Test.tvq" as well.
    fs->mount("/a/b", deep);
    fs->mount("/a", shallow);
    EXPECT_TRUE(fs->exists("/a/b/Test.tvq"));
    EXPECT_TRUE(fs->exists("/a/Test.tvq"));
    EXPECT_EQ(texts(deep->seen), (std::vector<std::string>{"Test.tvq"}));
    EXPECT_EQ(texts(shallow->seen), (std::vector<std::string>{"Test.tvq"}));
}

TEST(Filesystem, OpenNeverReturnsEmpty)
{
    Mounted m = makeMounted();
    AM_VirtualFilePtr f = m.fs->open("/presets/Test.tvq", AM_Filesystem::kRead);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->getContentBuffer(), "preset file content");
    EXPECT_FALSE(m.fs->open("/presets/elsewhere/Test2.tvq", AM_Filesystem::kWrite)->hasError());

    // Four ways to find nothing: a name the storage lacks, a path outside the mounts, the empty
    // path and the root. Callers may use the result without a null test, and reading a byte from
    // it gives 0.
    for (const char* missing : {"/presets/DOESNOTEXIST", "/nowhere/Test.tvq", "", "/"}) {
        AM_VirtualFilePtr f2 = m.fs->open(missing, AM_Filesystem::kRead);
        ASSERT_TRUE(f2) << missing;
        EXPECT_TRUE(f2->hasError()) << missing;
        EXPECT_EQ(f2->getByte(0), 0);
    }
}

TEST(Filesystem, ListingJoinsTheMountPointAndAddsMountEntries)
{
    Mounted m = makeMounted();
    // The storage's own order is kept, with the file before the folder, and its entries come back
    // as full paths of the outer file system.
    EXPECT_EQ(m.fs->list("/presets"), (std::vector<path>{path("/presets/Test.tvq"), path("/presets/folder")}));
    EXPECT_EQ(m.fs->list("/presets/folder"), (std::vector<path>{path("/presets/folder/Test2.tvq")}));
    EXPECT_EQ(m.fs->list("/"), (std::vector<path>{path("/presets")}));
    EXPECT_EQ(m.fs->list(""), (std::vector<path>{path("/presets")}));

    // A mount inside "/presets" is handed to the storage and adds no entry at the top.
    Mounted second = makeMounted();
    m.fs->mount("/presets/subfs", second.fs);
    EXPECT_EQ(m.fs->list("/"), (std::vector<path>{path("/presets")}));

    // A deep mount shows one level below the listed folder, once.
    auto fs = boost::make_shared<AM_Filesystem>();
    fs->mount("/a/b/c", boost::make_shared<PresetStorage>());
    fs->mount("/a/b/d", boost::make_shared<PresetStorage>());
    fs->mount("/a/e", boost::make_shared<PresetStorage>());
    // "/a/b/c" and "/a/b/d" both shorten to "/a/b", which must appear once, while "/a/e" is
    // already one level below.
    EXPECT_EQ(texts(fs->list("/a")), (std::vector<std::string>{"/a/b", "/a/e"}));
    EXPECT_EQ(texts(fs->list("")), (std::vector<std::string>{"/a"}));
}

TEST(Filesystem, NestedMountsResolveThroughRelativeMountPoints)
{
    Mounted m = makeMounted();
    Mounted second = makeMounted();
    Mounted third = makeMounted();
    m.fs->mount("/presets2", second.fs);
    EXPECT_EQ(m.fs->list("/presets2"), (std::vector<path>{path("/presets2/presets")}));

    // This mount point lies inside "/presets2", so it ends up in the second file system as
    // "presets3". Afterwards "/presets2/presets3/presets/Test.tvq" loses one part at each step:
    // "presets3/presets/Test.tvq" in the second, "presets/Test.tvq" in the third, "Test.tvq" in
    // its storage.
    m.fs->mount("/presets2/presets3", third.fs);
    EXPECT_EQ(m.fs->list("/presets2"), (std::vector<path>{path("/presets2/presets"), path("/presets2/presets3")}));

    // The third file system is reached below its relative mount point inside the second.
    EXPECT_EQ(m.fs->list("/presets2/presets3"), (std::vector<path>{path("/presets2/presets3/presets")}));
    EXPECT_TRUE(m.fs->exists("/presets2/presets3/presets/Test.tvq"));
    // Only the exists() call got this far. The listing before it ended at the root of the third
    // file system, whose mount entry needs no storage.
    EXPECT_EQ(texts(third.storage->seen), (std::vector<std::string>{"Test.tvq"}));
    EXPECT_TRUE(m.fs->isDirectory("/presets2/presets3/presets/folder"));
    EXPECT_FALSE(m.fs->open("/presets2/presets3/presets/Test.tvq", AM_Filesystem::kRead)->hasError());
    EXPECT_EQ(m.fs->list("/presets2/presets3/presets"),
              (std::vector<path>{path("/presets2/presets3/presets/Test.tvq"), path("/presets2/presets3/presets/folder")}));

    // A filter on the second file system hides the entry of its nested mount.
    second.fs->addFilter([](const path& p) { return p.filename() == path("presets3"); });
    EXPECT_EQ(m.fs->list("/presets2"), (std::vector<path>{path("/presets2/presets")}));
    EXPECT_TRUE(m.fs->open("/presets2/presets3/x", AM_Filesystem::kRead)->hasError());
}

TEST(Filesystem, MountingAgainReplacesTheMount)
{
    LogCapture log;
    Mounted m = makeMounted();
    auto replacement = boost::make_shared<PresetStorage>();
    // The trailing separator makes no difference: this is the same mount point as "/presets", so
    // the old storage is dropped and not asked again.
    m.fs->mount("/presets/", replacement);
    EXPECT_TRUE(m.fs->exists("/presets/Test.tvq"));
    EXPECT_EQ(texts(replacement->seen), (std::vector<std::string>{"Test.tvq"}));
    EXPECT_TRUE(m.storage->seen.empty());
    EXPECT_EQ(m.fs->list("/"), (std::vector<path>{path("/presets")}));
    EXPECT_TRUE(log.contains("replacing the mount"));

    // Mount points that could never resolve are refused visibly.
    m.fs->mount("", boost::make_shared<PresetStorage>());
    m.fs->mount("/x", AM_FilesystemPtr());
    m.fs->mount("/self", m.fs);
    EXPECT_EQ(m.fs->list("/"), (std::vector<path>{path("/presets")}));
    EXPECT_TRUE(log.contains("refused mount"));
}

TEST(Filesystem, FiltersHideEntries)
{
    LogCapture log;
    Mounted m = makeMounted();
    // Asked once before the filter is added, so the later false can only come from the filter.
    EXPECT_TRUE(m.fs->exists("/presets/folder/Test2.tvq"));
    m.fs->addFilter(hidesTest2);
    EXPECT_TRUE(m.fs->list("/presets/folder").empty());
    EXPECT_FALSE(m.fs->exists("/presets/folder/Test2.tvq"));
    EXPECT_FALSE(m.fs->isDirectory("/presets/folder/Test2.tvq"));
    EXPECT_TRUE(m.fs->exists("/presets/Test.tvq"));

    // Opening a hidden entry answers with the error file, without throwing.
    AM_VirtualFilePtr f = m.fs->open("/presets/folder/Test2.tvq", AM_Filesystem::kRead);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->hasError());
    EXPECT_TRUE(log.contains("excluded path"));

    // Every filter is asked, also after one said true.
    int asked = 0;
    auto fs = boost::make_shared<AM_Filesystem>();
    // The counter reaches 2 only if the first filter's true does not end the round and the empty
    // filter is not called.
    fs->addFilter([&asked](const path&) { ++asked; return true; });
    fs->addFilter([&asked](const path&) { ++asked; return false; });
    fs->addFilter(AM_FilesystemFilter()); // an empty filter is not kept
    EXPECT_TRUE(fs->isExcluded(path("/x")));
    EXPECT_EQ(asked, 2);
}

TEST(Filesystem, SvnFilter)
{
    // Only the last segment counts, with or without a trailing separator. What lies inside a
    // ".svn" folder is not matched by itself.
    EXPECT_TRUE(excludeSvnFolders(path("/patches/.svn")));
    EXPECT_TRUE(excludeSvnFolders(path(".svn/")));
    EXPECT_FALSE(excludeSvnFolders(path("/patches/.svn/x")));
    EXPECT_FALSE(excludeSvnFolders(path("/patches/svn")));
}

TEST(Filesystem, ResolveAndStrip)
{
    Mounted m = makeMounted();
    path rest;
    // The mount is returned and the remainder is written to rest, relative to the mount point and
    // without a leading separator.
    AM_FilesystemMount found = m.fs->resolveMount(path("/presets/MIDI Programs/a.txt"), rest);
    EXPECT_EQ(found.mountPoint, path("/presets"));
    EXPECT_EQ(found.filesystem, m.storage);
    EXPECT_STREQ(rest.c_str(), "MIDI Programs\\a.txt");

    // With no matching mount the returned file system is empty and rest holds the whole path, its
    // leading separator kept and the doubled one reduced to one.
    found = m.fs->resolveMount(path("/other//x"), rest);
    EXPECT_FALSE(found.filesystem);
    EXPECT_STREQ(rest.c_str(), "\\other\\x");

    // Stripping a mount point from itself leaves the empty path, the form in which a storage is
    // asked about its own top folder.
    EXPECT_STREQ(AM_Filesystem::stripMountPoint(path("/patches"), path("/patches")).c_str(), "");
}

} // namespace
