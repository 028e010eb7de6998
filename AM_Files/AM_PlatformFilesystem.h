#pragma once
// AM_PlatformFilesystem: an AM_Filesystem stored in a real folder, its root.
//
// Every path it is asked about is taken relative to the root. A path that would leave the root
// ("..", "." or empty segments) is refused: it does not exist and cannot be opened or listed. The
// empty path and "/" name the root itself. An empty root names nothing. Errors of the operating
// system never escape as exceptions: missing entries answer false, open leaves its result empty
// (AM_Filesystem::open then gives the error file), a folder that cannot be read lists nothing.
// Listings come sorted by name.

#include "AM_Files/AM_Filesystem.h"

class AM_PlatformFilesystem : public AM_Filesystem {
public:
    // The root folder; a trailing separator makes no difference.
    explicit AM_PlatformFilesystem(const char16_t* root);
    explicit AM_PlatformFilesystem(const char* root);   // UTF-8
    explicit AM_PlatformFilesystem(const AM_String& root);

    const path& getRoot() const { return root_; }

protected:
    bool existsImpl(const path& p) override;
    bool isDirectoryImpl(const path& p) override;
    // kWrite creates or truncates the file and opens it for reading and writing; kRead opens an
    // existing file for reading.
    void openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode mode) override;
    // Appends the entries of the folder p, relative to the root ("subfolder" lists as
    // "subfolder\x.txt"), without "." and "..", sorted by name.
    void listImpl(const path& p, std::vector<path>& entries) override;
    // platform::replaceFileContent on root / p (on its target when it is a symbolic link); a path refused as above
    // answers kFilePathNotFound.
    int replaceContentImpl(const path& p, const void* data, size_t size) override;
    // The lock of root / p (platform::FileLock); a path refused as above answers kFilePathNotFound.
    int lockForUpdateImpl(const path& p, platform::FileLock& lock) override;
    // platform::readSharedFile of root / p; a path refused as above answers kFileNotFound.
    int readForUpdateImpl(const path& p, std::string& text, size_t maxBytes) override;
    // root / p; empty for a path refused as above.
    std::string nativePathImpl(const path& p) override;

private:
    // root / p, or false when p is refused or the root is empty.
    bool fullPath(const path& p, path& full) const;

    path root_;
};
