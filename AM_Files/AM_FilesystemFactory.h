#pragma once
// AM_FilesystemFactory: the source of the product's real folders, and the builder of the product
// file system that the engine reads and writes its support files through.
//
// The base class answers with the product's folders in the data folder (maker "Varnel"), creating
// missing folders on the way; tests derive from it to point at scratch folders.
// Nothing here throws: a missing folder leaves a file system that answers false and lists nothing.
// Called on the thread that creates the engine, before any support file is read or written; the
// folder look-ups create missing folders and share the process-wide discovery state.

#include "AM_Files/AM_Filesystem.h"

class AM_FilesystemFactory {
public:
    virtual ~AM_FilesystemFactory() = default;

    // The maker's presets folder for the product `name`; the empty text when it cannot be found.
    virtual void getPatchesFolder(AM_String& folder, const char* name);
    // The maker's support folder (the name does not change it); after a failure, the path reached.
    virtual void getSupportFolder(AM_String& folder, const char* name);
    // The product's data folder; the empty text when it cannot be found.
    virtual void getDataFolder(AM_String& folder, const char* name);
    // The read-only counterpart of a folder of kind AM_FolderKind_Presets, _Support or _Data for the
    // product `name` in a system-wide install (a data folder the user cannot write), whose shipped
    // files stay readable under the user's own; the empty text when there is none.
    virtual void getShippedFolder(AM_String& folder, int kind, const char* name);

    // Mounts, in this order: "/module-patches" (support folder of product), "/patches" (presets
    // folder of variant, with "MIDI Programs" created in it when possible; an empty file system when
    // the folder is missing), "/support" (support folder of variant) and "/data" (data folder of
    // variant), and hides ".svn" entries. Where a shipped folder exists, the mount is the user's
    // folder laid over it (AM_OverlayFilesystem): read first, and the only one written.
    static AM_FilesystemPtr createProductFilesystem(const boost::shared_ptr<AM_FilesystemFactory>& factory,
                                                    const char* productName, const char* variantName);
};
