#pragma once
// AM_Filesystem: a tree of virtual file systems.
//
// A file system answers exists, isDirectory, open and list for paths, and may hold other file
// systems mounted at paths inside it. A plain AM_Filesystem has no storage of its own and only holds
// mounts; subclasses (AM_PlatformFilesystem) supply storage through the four *Impl hooks, which get
// the path relative to the file system (the mount point already stripped).
//
// The mount whose mount point has the most leading segments in common with a path wins. Inside one
// file system "/x" and "x" name the same entry: a mounted file system gets paths relative to its
// mount point, and a mount point inside a mount is handed down as a relative one; both still resolve.
// Filters hide entries (for example ".svn" folders).
//
// File systems live in shared pointers. Nothing here throws on missing files: exists answers false,
// open returns an error file (never an empty pointer), list returns what could be listed.
// mount and addFilter must not run while another thread uses the same file system; afterwards the
// lists are only read.

#include "AM_Files/AM_FilePath.h"
#include "AM_Files/AM_FileService.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>
#include <vector>

namespace platform {
class FileLock;
}

class AM_Filesystem;
using AM_FilesystemPtr = boost::shared_ptr<AM_Filesystem>;

// True hides the path.
using AM_FilesystemFilter = std::function<bool(const path&)>;

struct AM_FilesystemMount {
    path mountPoint;
    AM_FilesystemPtr filesystem;   // empty when no mount matched
};

class AM_Filesystem {
public:
    enum OpenMode {
        kRead = 0,    // open an existing file for reading
        kWrite = 1,   // create or truncate, then read and write
    };

    AM_Filesystem() = default;
    virtual ~AM_Filesystem() = default;
    AM_Filesystem(const AM_Filesystem&) = delete;
    AM_Filesystem& operator=(const AM_Filesystem&) = delete;

    bool exists(const path& p);
    bool isDirectory(const path& p);
    // Never empty; an excluded or missing file gives an AM_VirtualErrorFile.
    AM_VirtualFilePtr open(const path& p, OpenMode mode);
    AM_VirtualFilePtr open(const char* p, OpenMode mode) { return open(path(p), mode); }
    // Makes data the whole content of the file p (created when missing), or leaves the file as it was: the bytes
    // go into a new file beside it that replaces it only when complete. Answers 0 or the file layer's error
    // (platform/files.h); an excluded path or one without storage answers kFilePathNotFound.
    int replaceContent(const path& p, const void* data, size_t size);
    // Takes the lock that the writers of the file p take in every process (platform/file_lock.h) before they
    // re-read it and replace it with what they merged in; held until lock is unlocked or destroyed. Answers 0, the
    // lock's error, or kFilePathNotFound for an excluded path or one without storage.
    int lockForUpdate(const path& p, platform::FileLock& lock);
    // Reads the whole file p (links followed) for a merge under its lock, at most maxBytes. Answers 0, kFileNotFound
    // when no file is there (a folder of that name is none), or the file layer's error of a file that is there but
    // could not be read whole (platform::readSharedFile); text is empty unless it answers 0. An excluded path or one
    // without storage answers kFileNotFound.
    int readForUpdate(const path& p, std::string& text, size_t maxBytes);
    // The operating system's path (UTF-8) of the file p, where a write of p goes: for naming it to the user. Empty
    // for an excluded path or one without storage.
    std::string nativePath(const path& p);
    // The entries below p as paths of this file system (mount point included), filtered.
    std::vector<path> list(const path& p);
    std::vector<path> list(const char* p) { return list(path(p)); }
    // A mount point inside an existing mount is handed on to the mounted file system; mounting again
    // at an existing mount point replaces that mount. A mount point without names ("" or "/"), an
    // empty file system and the file system itself are refused (logged).
    void mount(const path& mountPoint, const AM_FilesystemPtr& fs);
    void mount(const char* mountPoint, const AM_FilesystemPtr& fs) { mount(path(mountPoint), fs); }
    void addFilter(AM_FilesystemFilter filter);
    // Every filter is asked (in order); true when any of them hides the path.
    bool isExcluded(const path& p) const;

    // The own mount with the most matching leading segments; `rest` is the path below it (relative).
    // Without a match the mount is empty and `rest` the whole path rebuilt from its segments.
    AM_FilesystemMount resolveMount(const path& p, path& rest) const;
    // The path less the mount point's named segments, joined as a relative path; with the empty mount
    // point the whole path rebuilt from its segments.
    static path stripMountPoint(const path& mountPoint, const path& p);
    // Adds, for every own mount below p, the entry one level below p (unless already listed).
    void addMountPointEntries(const path& p, std::vector<path>& entries) const;

protected:
    // Storage hooks; the base has no storage.
    virtual bool existsImpl(const path& p);
    virtual bool isDirectoryImpl(const path& p);
    // Leaves result empty when nothing could be opened.
    virtual void openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode mode);
    virtual void listImpl(const path& p, std::vector<path>& entries);
    virtual int replaceContentImpl(const path& p, const void* data, size_t size);
    virtual int lockForUpdateImpl(const path& p, platform::FileLock& lock);
    virtual int readForUpdateImpl(const path& p, std::string& text, size_t maxBytes);
    virtual std::string nativePathImpl(const path& p);

private:
    std::vector<AM_FilesystemMount> mounts_;
    std::vector<AM_FilesystemFilter> filters_;
};

// The product file system's filter: true when the path's file name is ".svn".
bool excludeSvnFolders(const path& p);
