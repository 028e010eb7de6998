#pragma once
// AM_OverlayFilesystem: several file systems seen as one, for a user's folder laid over the read-only folder of a
// system-wide install.
//
// The first layer is read first and takes every write; the later layers only add what the layers before them lack.
// exists and isDirectory answer true when any layer does; a file opened for reading comes from the first layer that
// holds it; listings are the union of the layers' listings, each entry once, sorted by name. Nothing is ever
// written into a later layer. The layers are fixed at construction; afterwards the overlay is only read (it may be
// used from several threads as its layers may).

#include "AM_Files/AM_Filesystem.h"

#include <vector>

class AM_OverlayFilesystem : public AM_Filesystem {
public:
    // Empty pointers among the layers are left out.
    explicit AM_OverlayFilesystem(std::vector<AM_FilesystemPtr> layers);

protected:
    bool existsImpl(const path& p) override;
    bool isDirectoryImpl(const path& p) override;
    void openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode mode) override;
    void listImpl(const path& p, std::vector<path>& entries) override;
    int replaceContentImpl(const path& p, const void* data, size_t size) override;
    // The first layer's lock: it takes every write.
    int lockForUpdateImpl(const path& p, platform::FileLock& lock) override;
    // The file of the first layer that holds it. Only the first layer's file is ever replaced: a later layer's
    // file that cannot be read counts as none.
    int readForUpdateImpl(const path& p, std::string& text, size_t maxBytes) override;
    // The first layer's: it takes every write.
    std::string nativePathImpl(const path& p) override;

private:
    std::vector<AM_FilesystemPtr> layers_;
};
