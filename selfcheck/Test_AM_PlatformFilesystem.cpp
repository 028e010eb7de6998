// Self-checks of the platform file system over a small folder tree that each case builds anew below "./tmp" of
// the current folder: existence, folder tests, listing the root, and creating a file.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_PlatformFilesystem.h"
#include "selfcheck/AM_SelfCheckScratch.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace
{
// Rebuilds "./tmp/test_platform_filesystem_QDX2.data" with a folder and two small text files, and returns a
// platform file system rooted there.
AM_FilesystemPtr makeScratchFilesystem()
{
    fsys::path root("./tmp/test_platform_filesystem_QDX2.data");
    fsys::path sub = root / "subfolder";
    fsys::path file = root / "testfile.txt";
    fsys::path subfile = sub / "subtestfile.txt";

    AM_SelfCheckScratch::removeTree(root);
    AM_SelfCheckScratch::createTopFolder("./tmp");
    AM_SelfCheckScratch::settle();
    fsys::create_directories(root);
    fsys::create_directories(sub);

    std::ofstream fileStream(file);
    std::ofstream subfileStream(subfile);
    fileStream << "some test content\nsecond line\n";
    subfileStream << "some test2 content\nsecond2 line\n";

    return boost::make_shared<AM_PlatformFilesystem>(fsys::absolute(root).string().c_str());
}
} // namespace

BOOST_AUTO_TEST_CASE(AM_PlatformFilesystem_Structure)
{
    AM_FilesystemPtr fs = makeScratchFilesystem();
    BOOST_CHECK(fs->exists("testfile.txt"));
    BOOST_CHECK(fs->exists("subfolder"));
    BOOST_CHECK(fs->exists("subfolder/subtestfile.txt"));
    BOOST_CHECK(!fs->exists("notexists.txt"));
    BOOST_CHECK(!fs->isDirectory("testfile.txt"));
    BOOST_CHECK(fs->isDirectory("subfolder"));
    BOOST_CHECK(!fs->isDirectory("subfolder/subtestfile.txt"));

    std::vector<path> lst = fs->list("/");
    BOOST_CHECK_EQUAL(lst.size(), 2u);
    if (!lst.empty())
        std::cout << lst[0].c_str() << std::endl;
    BOOST_CHECK(find(lst.begin(), lst.end(), path("testfile.txt")) != lst.end());
    BOOST_CHECK(find(lst.begin(), lst.end(), path("subfolder")) != lst.end());
}

BOOST_AUTO_TEST_CASE(AM_PlatformFilesystem_ReadWrite)
{
    AM_FilesystemPtr fs = makeScratchFilesystem();
    BOOST_CHECK_EQUAL(fs->open("newtestfile.txt", AM_Filesystem::kWrite)->getContentBuffer(), "");
    BOOST_CHECK(fs->exists("newtestfile.txt"));
}
