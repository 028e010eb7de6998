#include "AM_Files/AM_FilesystemFactory.h"

#include "AM_Files/AM_OverlayFilesystem.h"
#include "AM_Files/AM_PlatformFilesystem.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "foundation/AM_Debug.h"
#include "platform/files.h"

#include <boost/make_shared.hpp>

#include <vector>

namespace {

const char* const kMakerName = "Varnel";

// The folder of kind for product; false when the look-up failed.
bool lookUpFolder(int kind, const char* product, AM_String& folder)
{
    AM_FileErr err = 0;
    AM_Directory directory;
    getSpecialFolder(err, directory, kind, 2, AM_String(kMakerName), AM_String(product));
    if (err != 0) {
        AM_STD::debugPrint("AM_FilesystemFactory: folder kind %d for %s not found (error %d)", kind, product, err);
        return false;
    }
    directory.getPath(folder);
    return true;
}

// The user's folder, laid over the shipped read-only one of a system-wide install when there is one.
AM_FilesystemPtr withShipped(AM_FilesystemPtr own, AM_FilesystemFactory& factory, int kind, const char* name)
{
    AM_String shipped;
    factory.getShippedFolder(shipped, kind, name);
    if (shipped.isEmpty())
        return own;
    auto shippedFs = boost::make_shared<AM_PlatformFilesystem>(shipped);
    if (!shippedFs->exists(path()))
        return own;
    return boost::make_shared<AM_OverlayFilesystem>(std::vector<AM_FilesystemPtr>{own, shippedFs});
}

// The mount of "/patches": the presets folder with "MIDI Programs" created in it, or an empty file
// system when the folder is missing. The presets stay readable when that subfolder cannot be made.
AM_FilesystemPtr makePatchesFilesystem(const AM_String& folder)
{
    auto patches = boost::make_shared<AM_PlatformFilesystem>(folder);
    if (!patches->exists(path()))
        return boost::make_shared<AM_Filesystem>();
    const path midiPrograms("MIDI Programs");
    if (!patches->exists(midiPrograms)) {
        int err = platform::createFolder((patches->getRoot() / midiPrograms).c_str('/'));
        if (err != platform::kFileOk)
            AM_STD::debugPrint("AM_FilesystemFactory: cannot create MIDI Programs (error %d)", err);
    }
    return patches;
}

} // namespace

void AM_FilesystemFactory::getPatchesFolder(AM_String& folder, const char* name)
{
    if (!lookUpFolder(AM_FolderKind_Presets, name, folder))
        folder = AM_String();
}

void AM_FilesystemFactory::getSupportFolder(AM_String& folder, const char* name)
{
    // A failed look-up leaves a partial path (at worst "/"): better no support folder than files
    // written into a folder above it.
    if (!lookUpFolder(AM_FolderKind_Support, name, folder))
        folder = AM_String();
}

void AM_FilesystemFactory::getDataFolder(AM_String& folder, const char* name)
{
    if (!lookUpFolder(AM_FolderKind_Data, name, folder))
        folder = AM_String();
}

void AM_FilesystemFactory::getShippedFolder(AM_String& folder, int kind, const char* name)
{
    AM_FileErr err = 0;
    AM_Directory directory;
    ::getShippedFolder(err, directory, kind, AM_String(name ? name : ""));
    if (err != 0)
        folder = AM_String();
    else
        directory.getPath(folder);
}

AM_FilesystemPtr AM_FilesystemFactory::createProductFilesystem(const boost::shared_ptr<AM_FilesystemFactory>& factory,
                                                               const char* productName, const char* variantName)
{
    auto fs = boost::make_shared<AM_Filesystem>();
    fs->addFilter(excludeSvnFolders);
    if (!factory) {
        AM_STD::debugPrint("AM_FilesystemFactory::createProductFilesystem: no factory");
        return fs;
    }
    if (!productName)
        productName = "";
    if (!variantName)
        variantName = "";

    // Runs in the engine's constructor inside the host: whatever goes wrong in one step leaves an
    // empty file system at that mount point instead of an exception.
    auto mountStep = [&fs](const char* mountPoint, auto&& makeFilesystem) {
        AM_FilesystemPtr mounted;
        try {
            mounted = makeFilesystem();
        } catch (...) {
            AM_STD::debugPrint("AM_FilesystemFactory: mounting %s failed", mountPoint);
        }
        if (!mounted)
            mounted = boost::make_shared<AM_Filesystem>();
        fs->mount(mountPoint, mounted);
    };

    mountStep("/module-patches", [&]() -> AM_FilesystemPtr {
        AM_String folder;
        factory->getSupportFolder(folder, productName);
        return withShipped(boost::make_shared<AM_PlatformFilesystem>(folder), *factory, AM_FolderKind_Support,
                           productName);
    });
    mountStep("/patches", [&]() -> AM_FilesystemPtr {
        AM_String folder;
        factory->getPatchesFolder(folder, variantName);
        return withShipped(makePatchesFilesystem(folder), *factory, AM_FolderKind_Presets, variantName);
    });
    mountStep("/support", [&]() -> AM_FilesystemPtr {
        AM_String folder;
        factory->getSupportFolder(folder, variantName);
        return withShipped(boost::make_shared<AM_PlatformFilesystem>(folder), *factory, AM_FolderKind_Support,
                           variantName);
    });
    mountStep("/data", [&]() -> AM_FilesystemPtr {
        AM_String folder;
        factory->getDataFolder(folder, variantName);
        return withShipped(boost::make_shared<AM_PlatformFilesystem>(folder), *factory, AM_FolderKind_Data,
                           variantName);
    });
    return fs;
}
