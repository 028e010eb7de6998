#pragma once
// POSIX file access for the file layer: UTF-8 paths, descriptors opened with O_CLOEXEC, EINTR and short
// transfers handled, and every failure answered with the file layer's error numbering (errno mapped).
// Plain functions with no state (but the test seams of isFolderWritable and of the write path); safe from any
// thread. Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// The file layer's error numbers (0 success). Callers test for these three; other errno values map to further
// numbers of the same scheme (see errorFromErrno).
constexpr int kFileOk = 0;
constexpr int kFileNotFound = 2;     // missing, or a folder where a file is wanted
constexpr int kFileAccessDenied = 5; // permission, read-only file system, or a file that was not created
constexpr int kFileExists = 80;      // already there (create without overwrite, copy or move target)
constexpr int kFilePathNotFound = 3; // a component of the path is not a folder
constexpr int kFileNotSameDevice = 17;
constexpr int kFileNoSpace = 112;
constexpr int kFileFolderNotEmpty = 145;
constexpr int kFileInvalidHandle = 6;
constexpr int kFileInvalidArgument = 87;
constexpr int kFileNameTooLong = 206;
constexpr int kFileGeneralFailure = 31;
constexpr int kFileBadType = 222;  // not a regular file (a FIFO, device or socket) where a file's bytes are wanted
constexpr int kFileTooLarge = 223; // larger than a copy takes
constexpr int kFileReadOnly = 224;   // a file the user protected: no write permission for this user (root too)
constexpr int kFileOtherOwner = 225; // another user's file: replacing it would hand it to this user
constexpr int kFileBrokenLink = 226; // a symbolic link that leads to nothing
constexpr int kFileIsFolder = 227;   // a folder where a file is to be written (EISDIR)
constexpr int kFileTooManyOpen = 4;  // the process or the system has too many files open (EMFILE, ENFILE)
constexpr int kFileDeviceError = 1117; // the disk failed to read or write (EIO)
constexpr int kFileLinkLoop = 1921;    // symbolic links in the path lead round in a loop (ELOOP)

// The most bytes copyFile copies: the largest preset file the readers take.
constexpr int64_t kMaxCopyBytes = int64_t{64} << 20;

// ENOENT -> 2, EISDIR -> 227, EACCES/EPERM/EROFS -> 5, EEXIST -> 80, EFBIG -> 223, ENXIO -> 222, ENOSPC/EDQUOT ->
// 112, others as listed above; unknown -> 31.
int errorFromErrno(int errnoValue);
// What the user reads about a failed write or read: a few words such as "the disk is full", which fit a read as
// well as a write. Every error a save or a read of the user's files meets has words; others read "error N".
std::string describeFileError(int err);

constexpr int kInvalidFile = -1;

enum class FileAccess
{
    Read,
    Write,
    ReadWrite,
};

enum class FileCreation
{
    OpenExisting, // fails with 2 when missing
    CreateNew,    // fails with 80 when something is there
    CreateAlways, // creates or truncates
};

enum class SeekOrigin
{
    Start,
    Current,
    End,
};

// Opens a regular file (symbolic links followed). A folder is refused with 2, anything else that is not a regular
// file (a FIFO, device or socket) with 222 before it is opened, and without waiting for a writer or reader. Opening
// an existing file for writing is refused as replaceTarget refuses it (read-only, another user's, a broken link).
// On success fd is the descriptor, else kInvalidFile. New files get mode 0666 less the umask.
int openFile(const std::string& path, FileAccess access, FileCreation creation, int& fd);
// Closes the descriptor; closing kInvalidFile answers 6.
int closeFile(int fd);
// Reads until count bytes or end of file; done is the number read (also on failure).
int readFile(int fd, void* buffer, size_t count, size_t& done);
// Writes all count bytes unless an error stops it; done is the number written.
int writeFile(int fd, const void* buffer, size_t count, size_t& done);
// Moves the position; position is the new one from the start.
int seekFile(int fd, int64_t offset, SeekOrigin origin, int64_t& position);
int fileSize(int fd, int64_t& size);
// Cuts or extends the file to size bytes.
int truncateFile(int fd, int64_t size);

enum class PathKind
{
    Missing,
    File, // a regular file, or a broken link
    Folder,
    Other, // a FIFO, socket or device: never opened as a file
};

struct PathInfo
{
    PathKind kind = PathKind::Missing; // of the target when the path is a symbolic link
    bool isLink = false;               // the path itself is a symbolic link (possibly broken)
    int64_t size = 0;
    int64_t modifiedSeconds = 0; // last write, seconds since 1970-01-01 UTC
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Answers 0 and fills info when the path or a (broken) link is there; 2 (kind Missing) when nothing is there.
int getPathInfo(const std::string& path, PathInfo& info);
// Kind of the target, links followed; Missing on any error.
PathKind getPathKind(const std::string& path);

struct FolderEntry
{
    std::string name;
    PathKind kind = PathKind::File; // of the target for a link; File for a broken link
    bool isLink = false;
};

// Entries of a folder sorted by name (byte order), never "." or "..".
int listFolder(const std::string& path, std::vector<FolderEntry>& entries);

// True when this process may create and remove entries in the folder (write and search permission for the
// effective user, on a file system mounted for writing); false for a missing folder or a file.
bool isFolderWritable(const std::string& path);
// Replaces the answer of isFolderWritable: an answer of nothing falls back to the real test. Root may write
// anywhere, so tests make a folder "read-only" this way. An empty function restores the real test.
using FolderWritableOverride = std::function<std::optional<bool>(const std::string& path)>;
void setFolderWritableOverride(FolderWritableOverride answer);

// mkdir with mode 0777 less the umask; an existing entry gives 80.
int createFolder(const std::string& path);
// Creates the folder and every missing parent; an existing folder is success, a file in the way gives 80.
int createFolders(const std::string& path);
int removeFile(const std::string& path);
// Removes an empty folder.
int removeFolder(const std::string& path);

// Copies a regular file's bytes and permission bits; never overwrites (80 when the target exists). A partial
// target is removed on failure. Only regular files of at most kMaxCopyBytes are copied: anything else (a FIFO,
// device or socket) is refused with 222 before a byte is read and without waiting for a writer, a larger file
// (or one that grows past the limit while copied) with 223.
int copyFile(const std::string& from, const std::string& to);
// Whether a whole replace of path may go ahead, and what it replaces: target is path itself, or the regular file a
// symbolic link (or a chain of them) leads to, so that the user's link stays and its target gets the bytes. Refused
// (target left empty): a folder (227); not a regular file (222); a broken link (226: nothing is created behind it);
// a file without write permission for this user (224; for root, a file with no write bit at all, so a file the user
// made read-only is refused the same way for root and users); another user's file that this process could not give
// back to its owner (225: only root can). A missing path is not refused: target is path.
int replaceTarget(const std::string& path, std::string& target);
// Renames within one file system, replacing an existing target at once (a reader sees the old file or the new one,
// never a part). Used to put a completely written file in place of the one it updates.
int replaceFile(const std::string& from, const std::string& to);
// Makes data the whole content of path, or leaves path as it was: the bytes go into a new file in the same folder,
// are flushed to the disk, and the new file is renamed over path. A new path gets mode 0666 less the umask, a
// replaced file keeps its permission bits (and its owner, when root writes it). A symbolic link stays: its target is
// replaced; what replaceTarget refuses is refused with its code. Any failure removes the new file and answers the
// error. Before writing, new files of this kind that processes no longer running left behind in that folder (killed
// during a save) and older than kStaleSaveSeconds are removed; a writer keeps its new file locked (flock) until it
// is in place, and a locked one is never removed, whatever its process number says (a writer in another PID
// namespace or on another machine sharing the folder).
int replaceFileContent(const std::string& path, const void* data, size_t size);
// A left-over new file of replaceFileContent is removed only when this old: a process of the same number on another
// machine sharing the folder (or in another PID namespace) is never cut short.
constexpr int64_t kStaleSaveSeconds = 60;
// The name replaceFileContent gives its new files: ".qdx2-save-PID-N.tmp".
std::string saveFileName(long pid, unsigned number);

// A copy in memory of path, for reading and writing, that commitStagedCopy later makes the file's whole content
// with replaceFileContent: the file itself is never written in place. The copy starts with the file's bytes (at
// most kMaxCopyBytes; a larger file gives 223), or empty with startEmpty or when nothing is there yet. Refused as
// replaceTarget and openFile refuse (read-only, another user's, a broken link, a folder or special file).
int openStagedCopy(const std::string& path, bool startEmpty, int& fd);
// Replaces path whole with the bytes of the copy (replaceFileContent); the copy stays open.
int commitStagedCopy(int fd, const std::string& path);
// A stdio stream over a staged copy of path that starts empty ("w+"): fclose replaces path whole with what was
// written, and reports a failed replace as a failed close. Null (errno set) when the copy is refused.
FILE* openReplacingStream(const std::string& path);
// A stdio stream reading path, opened as openFile opens it (regular files only, never waiting). Null when refused.
FILE* openReadStream(const std::string& path);

// Test seam for the failures of a full or read-only disk on the write path. The hook is asked with the path being
// written: a createError makes openFile (creating, or opening for writing) and replaceFileContent fail with it; a
// byteLimit of 0 or more lets replaceFileContent store that many bytes and then fail with kFileNoSpace. An empty
// hook restores the real disk.
struct WriteFault
{
    int createError = kFileOk;
    int64_t byteLimit = -1;
};
using WriteFaultHook = std::function<WriteFault(const std::string& path)>;
void setWriteFaultForTesting(WriteFaultHook hook);

// Renames without replacing (80 when the target exists); across file systems a file is copied and the source
// removed. Moving a folder across file systems is refused with 17.
int moveFile(const std::string& from, const std::string& to);

// The absolute path with every link resolved; 2 when it does not lead anywhere.
int resolvePath(const std::string& path, std::string& resolved);
// The file that writing to path changes: the resolved target when path is a symbolic link to something, else path
// itself. A file replaced whole (replaceFileContent) through this stays behind the user's link.
std::string writeTarget(const std::string& path);
// The target text stored in a symbolic link (not resolved); 87 when the path is not a link.
int readLink(const std::string& path, std::string& target);
// Creates a symbolic link at linkPath pointing at target.
int createLink(const std::string& target, const std::string& linkPath);

} // namespace platform
