// Self-checks of the product file system built by the factory, on scratch folders below "./tmp" of the current
// folder: once with the support and patches folders present, once with both missing.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_FilesystemFactory.h"
#include "selfcheck/AM_SelfCheckScratch.h"

#include <boost/make_shared.hpp>

// A factory that points the product at scratch folders; the data folder stays the base factory's.
class AM_TestFilesystemFactory : public AM_FilesystemFactory
{
public:
    AM_TestFilesystemFactory(AM_String supportFolder, AM_String patchesFolder)
        : supportFolder(supportFolder), patchesFolder(patchesFolder)
    {
    }

    void getPatchesFolder(AM_String& folder, const char*) override { folder = patchesFolder; }
    void getSupportFolder(AM_String& folder, const char*) override { folder = supportFolder; }

private:
    AM_String supportFolder;
    AM_String patchesFolder;
};

namespace
{
// Clears the scratch folder; with `createFolders` it builds the support and patches folders in it, otherwise the
// factory points at two folders that are never created.
boost::shared_ptr<AM_TestFilesystemFactory> makeScratchFactory(bool createFolders)
{
    fsys::path root("./tmp/test_filesystem_factory_QDX2.data");
    fsys::path support = root / (createFolders ? "support" : "support_not_exists");
    fsys::path patches = root / (createFolders ? "patches" : "patches_not_exists");

    AM_SelfCheckScratch::removeTree(root);
    AM_SelfCheckScratch::createTopFolder(root);
    AM_SelfCheckScratch::settle();
    if (createFolders)
    {
        fsys::create_directories(support);
        fsys::create_directories(patches);
    }
    return boost::make_shared<AM_TestFilesystemFactory>(AM_String(fsys::absolute(support).string().c_str()),
                                                        AM_String(fsys::absolute(patches).string().c_str()));
}
} // namespace

BOOST_AUTO_TEST_CASE(AM_FilesystemFactory_Structure)
{
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(makeScratchFactory(true), "Test", "Test");
    BOOST_CHECK(fs->exists("/patches"));
    BOOST_CHECK(fs->exists("/patches/MIDI Programs"));
    BOOST_CHECK(fs->exists("/support"));
}

BOOST_AUTO_TEST_CASE(AM_FilesystemFactory_Bad_Structure)
{
    AM_FilesystemPtr fs = AM_FilesystemFactory::createProductFilesystem(makeScratchFactory(false), "Test", "Test");
    BOOST_CHECK(!fs->exists("/patches"));
    BOOST_CHECK(!fs->exists("/patches/MIDI Programs"));
    BOOST_CHECK(!fs->exists("/support"));
}
