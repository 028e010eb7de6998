#pragma once
// Disk file objects with wide-character paths: AM_FileObject is one entry of the disk (file or folder, by full
// path), AM_File a file that can be opened, read, written and sought, AM_Directory a folder that creates
// folders and files and descends into subfolders, AM_DirectoryIterator walks a folder's entries.
//
// Paths are full paths with '/' as separator; a folder's path ends in '/'. Every operation reports an AM_FileErr
// through its first out parameter (0 success, 2 not found or a folder where a file is wanted, 5 a file was not
// created, 80 a file where a folder is wanted, other codes for other failures) and otherwise leaves the object
// as it was. Symbolic links stand for shortcuts: the iterator hands out a link to a folder as a directory on
// the link's target.
//
// Threads: an object is used by one thread at a time; the once-per-run permission notices are process-wide and
// never block (logged, and queued for the editor through platform/notices.h).

#include "AM_Files/AM_String.h"
#include "foundation/AM_Object.h"

#include <cstddef>
#include <cstdint>
#include <string>

using AM_FileErr = int;

enum AM_FileObjectType : int
{
    AM_FileObjectType_Undetermined = 0, // not asked yet, or nothing there
    AM_FileObjectType_File = 1,
    AM_FileObjectType_Folder = 2,
};

enum AM_FileAccessMode : int
{
    AM_FileAccess_Read = 0,
    AM_FileAccess_Write = 1,
    AM_FileAccess_ReadWrite = 2,
};

class AM_FileObject : public AM_Object
{
public:
    // A folder path that does not end in '/' gets one (the empty folder path becomes "/"). Date not read.
    AM_FileObject(const AM_String& path, AM_FileObjectType type);
    explicit AM_FileObject(AM_FileObjectType type);
    // Copies path, type and date; the copy starts with no object host (see AM_Object).
    AM_FileObject(const AM_FileObject& other) = default;
    AM_FileObject& operator=(const AM_FileObject& other) = default;
    ~AM_FileObject() override = default;

    // "Directory" for a folder, "File" otherwise.
    const char* getName() const override;

    void getPath(AM_String& out) const;
    const AM_String& getPathRef() const { return path; }
    // The last component, without a folder's trailing '/'.
    void getFileName(AM_String& out) const;
    // The text up to and including the last '/' before the final character; out is unchanged when there is
    // none. err is always 0.
    void getParentPath(AM_FileErr& err, AM_String& out) const;
    // The same, written into another object's path.
    void getParentPath(AM_FileErr& err, AM_FileObject& out) const;

    // Cached type, else asked of the disk (links followed): missing gives undetermined (asked again next time).
    AM_FileObjectType getType();
    // Last-write date as (year << 16) | (month << 8) | day in UTC, read once; 1 with the date-error flag set
    // when it cannot be read.
    int getDate();
    bool hasDateError();
    // Removes a file (or a symbolic link) or an empty folder.
    void remove(AM_FileErr& err);

    // The path as the operating system takes it (UTF-8).
    std::string nativePath() const;

protected:
    void setPath(const AM_String& newPath) { path = newPath; }
    // Appends '/' unless the path already ends in '/'.
    void ensureTrailingSeparator();

    AM_String path;
    AM_FileObjectType type = AM_FileObjectType_Undetermined;
    int dateError = 0;
    int date = 0;

    friend class AM_Directory;
};

class AM_File : public AM_FileObject
{
public:
    AM_File();
    explicit AM_File(const AM_String& path);
    // The handle is not closed here: whoever opens a file closes it. A copy shares the handle value.
    ~AM_File() override = default;

    // Opens an existing file with the access of the mode. On failure err is the error and, once per run,
    // the permission notice "Varnel Error 3" is logged and queued.
    void open(AM_FileErr& err, AM_FileAccessMode mode);
    // Opens a copy of the file in memory for reading and writing, with the file's bytes or empty (startEmpty): the
    // file itself stays as it is until commitStaged replaces it whole with the copy. A file that may not be
    // replaced (read-only, another user's, a broken link, not a regular file) is refused with its error.
    void openStaged(AM_FileErr& err, bool startEmpty);
    // Replaces the file whole with the bytes of the copy openStaged opened; the copy stays open.
    void commitStaged(AM_FileErr& err);
    // The handle is closed whatever the outcome.
    void close(AM_FileErr& err);
    void readBytes(AM_FileErr& err, void* buffer, size_t count, size_t& bytesRead);
    void writeBytes(AM_FileErr& err, const void* buffer, size_t count, size_t& bytesWritten);
    // origin 1 end, 2 current, anything else the start.
    void seek(AM_FileErr& err, int64_t offset, int origin);
    void getPosition(AM_FileErr& err, int64_t& position);
    void size(AM_FileErr& err, int64_t& fileSize);

    bool isOpen() const { return handle >= 0; }
    int getHandle() const { return handle; }

private:
    int handle = -1; // -1 when closed
};

class AM_Directory : public AM_FileObject
{
public:
    // The root folder "/".
    AM_Directory();
    explicit AM_Directory(const AM_String& path);

    // True when path + name is there (a broken symbolic link counts, as a file). isFolder, when given, tells
    // whether it is a folder (links followed).
    bool exists(const AM_String& name, bool* isFolder = nullptr);
    void createFolder(AM_FileErr& err, const AM_String& name);
    // Creates path + name (replacing an existing file only with overwrite) and closes it again; on success the
    // file's path becomes path + name. On failure err is 5 and, once per run, the permission notice
    // "Varnel Error 1" is logged and queued.
    void createFile(AM_FileErr& err, const AM_String& name, AM_File& file, bool overwrite);
    // A folder: enters it. A file: 80. Missing: created and entered with create, else 2.
    void enterFolder(AM_FileErr& err, const AM_String& name, bool create);
    void createAndEnterFolder(AM_FileErr& err, const AM_String& name);
    // A folder: 2. A file: the file's path becomes path + name (nothing is opened). Missing: created empty
    // with create, else 2.
    void openFile(AM_FileErr& err, const AM_String& name, AM_File& file, bool create);
    void moveToParent(AM_FileErr& err);

private:
    std::string nativeChild(const AM_String& name);
};

// Tests only: lets each permission notice fire once more.
void resetPermissionNoticesForTesting();

// Decides whether an entry is wanted (true) or dropped.
using AM_DirectoryFilter = bool (*)(AM_FileObject* entry);

class AM_DirectoryIterator
{
public:
    // The directory is not owned and must outlive the iterator; filter may be NULL.
    AM_DirectoryIterator(AM_Directory* directory, AM_DirectoryFilter filter);
    ~AM_DirectoryIterator();
    AM_DirectoryIterator(const AM_DirectoryIterator&) = delete;
    AM_DirectoryIterator& operator=(const AM_DirectoryIterator&) = delete;

    // The next accepted entry in name order, as a new object owned by the caller: a folder or a link to a
    // folder becomes an AM_Directory (on the link's target), anything else an AM_File. NULL at the end, or when
    // the folder cannot be read (a later call tries again).
    AM_FileObject* next();

private:
    struct Listing;

    AM_Directory* directory;
    AM_DirectoryFilter filter;
    Listing* listing = nullptr;
};
