// Self-checks of the mountable file system against two in-memory doubles: a file system holding a fixed tree of
// two preset files, mounted at "/presets", and a read-only virtual file over a text in memory.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_Filesystem.h"

#include <boost/make_shared.hpp>

#include <cstring>

// A read-only virtual file over a zero-terminated text that its creator keeps alive.
class AM_VirtualMemoryFile : public AM_VirtualFile
{
public:
    explicit AM_VirtualMemoryFile(const char* text) : text(text), position(0) {}

    bool isWritable() override { return false; }
    bool isReadable() override { return true; }
    bool hasError() override { return false; }
    int64_t getSize() override { return static_cast<int64_t>(std::strlen(text)); }
    int getDate(int) override { return 0; }
    // Origin 1 counts the offset back from the end.
    int seek(int64_t offset, int origin) override
    {
        switch (origin)
        {
        case 0: position = offset; break;
        case 1: position = getSize() - offset; break;
        case 2: position += offset; break;
        default: break;
        }
        return 0;
    }
    int64_t tell() override { return position; }
    int64_t write(const void*, int64_t) override { return 0; }
    // The interface hands out a mutable buffer; callers of this read-only file only read it.
    char* getContentBuffer() override { return const_cast<char*>(text); }

private:
    const char* text;
    int64_t position;
};

// A file system holding "Test.tvq", the folder "folder" and "folder/Test2.tvq", answering from that fixed tree.
// Its hooks see paths relative to its mount point, the mount point itself as the empty path.
class AM_TestPresetFileSystem : public AM_Filesystem
{
protected:
    bool existsImpl(const path& p) override
    {
        return p == path("Test.tvq") || p == path("folder/Test2.tvq");
    }
    bool isDirectoryImpl(const path& p) override
    {
        return p == path("") || p == path("/") || p == path("folder") || p == path("/folder");
    }
    void openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode) override
    {
        path name = p.filename();
        if (name == path("Test.tvq") || name == path("Test2.tvq"))
            result = boost::make_shared<AM_VirtualMemoryFile>("preset file content");
    }
    void listImpl(const path& p, std::vector<path>& entries) override
    {
        if (p == path(""))
        {
            entries.push_back(path("/Test.tvq"));
            entries.push_back(path("/folder"));
        }
        else if (p.filename() == path("folder"))
        {
            entries.push_back(path("/folder/Test2.tvq"));
        }
    }
};

namespace
{
// A fresh, empty file system with its own preset double mounted at "/presets".
AM_FilesystemPtr makePresetFilesystem()
{
    AM_FilesystemPtr fs = boost::make_shared<AM_Filesystem>();
    boost::shared_ptr<AM_TestPresetFileSystem> presets = boost::make_shared<AM_TestPresetFileSystem>();
    fs->mount("/presets", presets);
    return fs;
}

bool hideTest2(const path& p)
{
    return p.filename() == path("Test2.tvq");
}
} // namespace

BOOST_AUTO_TEST_CASE(AM_Filesystem_Structure)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    BOOST_CHECK(fs->exists("/presets/Test.tvq"));
    BOOST_CHECK(fs->exists("/presets/folder/Test2.tvq"));
    BOOST_CHECK(!fs->exists("/presets/NoTest.tvq"));
    BOOST_CHECK(fs->isDirectory("/presets"));
    BOOST_CHECK(fs->isDirectory("/presets/folder"));
    BOOST_CHECK(!fs->isDirectory("/presets/Test.tvq"));
    BOOST_CHECK(!fs->isDirectory("/presets/folder/Test2.tvq"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Open)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    AM_VirtualFilePtr f = fs->open("/presets/Test.tvq", AM_Filesystem::kRead);
    BOOST_CHECK(f.get() != 0);
    BOOST_CHECK_EQUAL(f->getContentBuffer(), "preset file content");
    AM_VirtualFilePtr f2 = fs->open("/presets/DOESNOTEXIST", AM_Filesystem::kRead);
    BOOST_CHECK(f2.get() != 0);
    BOOST_CHECK(f2->hasError());
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_List_Mounted_Filesystem)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    std::vector<path> l = fs->list("/");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets"));

    // Lies inside the mount "/presets", so it is handed on to the double and the outer list stays as it was.
    fs->mount("/presets/subfs", makePresetFilesystem());
    l = fs->list("/");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_List)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    std::vector<path> l = fs->list("/presets");
    BOOST_CHECK_EQUAL(l.size(), 2u);
    BOOST_CHECK_EQUAL(l[0], path("/presets/Test.tvq"));
    BOOST_CHECK_EQUAL(l[1], path("/presets/folder"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Mount)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    AM_FilesystemPtr fs2 = makePresetFilesystem();
    AM_FilesystemPtr fs3 = makePresetFilesystem();
    fs->mount("/presets2", fs2);
    std::vector<path> l = fs->list("/presets2");
    BOOST_CHECK_EQUAL(l.size(), 1u);
    BOOST_CHECK_EQUAL(l[0], path("/presets2/presets"));

    fs->mount("/presets2/presets3", fs3);
    l = fs->list("/presets2");
    BOOST_CHECK_EQUAL(l.size(), 2u);
    BOOST_CHECK_EQUAL(l[0], path("/presets2/presets"));
    BOOST_CHECK_EQUAL(l[1], path("/presets2/presets3"));
}

BOOST_AUTO_TEST_CASE(AM_Filesystem_Filter)
{
    AM_FilesystemPtr fs = makePresetFilesystem();
    BOOST_CHECK(fs->exists("/presets/folder/Test2.tvq"));
    fs->addFilter(hideTest2);
    std::vector<path> l = fs->list("/presets/folder");
    BOOST_CHECK_EQUAL(l.size(), 0u);
    BOOST_CHECK(!fs->exists("/presets/folder/Test2.tvq"));
}
