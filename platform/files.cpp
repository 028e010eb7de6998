/*
 * Wraps the Linux file calls so that they report the program's own error codes, and builds
 * whole-file saving on top of them. A save goes through replaceFileContent: replaceTarget follows
 * links and refuses protected files, the bytes go to a new file beside the target, and a rename
 * puts it in place. Staged copies and replacing streams collect their edits in a memory file and
 * end in that same save. Two hooks, each behind its own mutex, let callers fake write faults and
 * folder permissions.
 */
#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

// Several causes share one code, such as EACCES, EPERM, EROFS and ETXTBSY, so callers that must
// tell them apart look at errno itself, as moveFile does. A value without a case becomes
// kFileGeneralFailure.
int errorFromErrno(int e)
{
    switch (e)
    {
    case 0:
        return kFileOk;
    case ENOENT:
        return kFileNotFound;
    case EISDIR:
        return kFileIsFolder;
    case ENXIO:
        return kFileBadType;
    case ENOTDIR:
        return kFilePathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return kFileAccessDenied;
    case EEXIST:
        return kFileExists;
    case EXDEV:
        return kFileNotSameDevice;
    case ENOSPC:
    case EDQUOT:
        return kFileNoSpace;
    case ENOTEMPTY:
        return kFileFolderNotEmpty;
    case EBADF:
        return kFileInvalidHandle;
    case EINVAL:
        return kFileInvalidArgument;
    case ENAMETOOLONG:
        return kFileNameTooLong;
    case EFBIG:
        return kFileTooLarge;
    case EMFILE:
    case ENFILE:
        return kFileTooManyOpen;
    case EIO:
        return kFileDeviceError;
    case ELOOP:
        return kFileLinkLoop;
    default:
        return kFileGeneralFailure;
    }
}

// Worded for a failed save: a missing file is no error there, since the save creates it, so "not
// found" can only mean the folder.
std::string describeFileError(int err)
{
    switch (err)
    {
    case kFileNoSpace:
        return "the disk is full (or the disk quota is used up)";
    case kFileTooLarge:
        return "the file would be too large";
    case kFileAccessDenied:
        return "access is not permitted there";
    case kFileNameTooLong:
        return "the name is too long";
    case kFileNotFound:
    case kFilePathNotFound:
        return "the folder is missing";
    case kFileReadOnly:
        return "the file is read-only";
    case kFileOtherOwner:
        return "the file belongs to another user";
    case kFileBrokenLink:
        return "it is a link to a file that is not there";
    case kFileIsFolder:
        return "a folder has that name";
    case kFileBadType:
        return "it is not a regular file";
    case kFileTooManyOpen:
        return "too many files are open";
    case kFileDeviceError:
        return "the disk reported a read or write error";
    case kFileLinkLoop:
        return "its symbolic links lead round in a loop";
    default:
        return "error " + std::to_string(err);
    }
}

namespace
{

// Reads errno, so it has to run right after the call that failed. Where a descriptor must be
// closed first, callers keep this result in a variable, because close may change errno.
int lastError()
{
    return errorFromErrno(errno);
}

PathKind kindOf(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? PathKind::Folder : S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

// O_CLOEXEC keeps the descriptor from leaking into programs this process starts. An open
// interrupted by a signal is tried again, so callers do not see EINTR.
int openRaw(const char* path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

struct WriteFaultSeam
{
    std::mutex mutex;
    WriteFaultHook hook;
};

WriteFaultSeam& writeFaultSeam()
{
    static WriteFaultSeam instance;
    return instance;
}

// A named function, because renewAcrossFork takes its address as a template argument.
std::mutex& writeFaultMutex() { return writeFaultSeam().mutex; }

WriteFault writeFaultFor(const std::string& path)
{
    WriteFaultSeam& seam = writeFaultSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    // The hook runs with the mutex held: a hook that called setWriteFaultForTesting would wait for
    // itself. Without a hook the default WriteFault applies.
    return seam.hook ? seam.hook(path) : WriteFault{};
}

} // namespace

void setWriteFaultForTesting(WriteFaultHook hook)
{
    WriteFaultSeam& seam = writeFaultSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.hook = std::move(hook);
}

// Opens a regular file and nothing else. The path is checked before the open, to avoid touching
// devices and FIFOs, and the descriptor again after it. fd is kInvalidFile unless the answer is
// kFileOk; on success the caller owns it and closes it.
int openFile(const std::string& path, FileAccess access, FileCreation creation, int& fd)
{
    fd = kInvalidFile;
    int flags = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
    switch (creation)
    {
    case FileCreation::OpenExisting:
        break;
    case FileCreation::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileCreation::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    }
    // Creating needs write access to the new descriptor on Linux: truncation with O_RDONLY is undefined.
    if (creation != FileCreation::OpenExisting && access == FileAccess::Read)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    // Creating counts as writing even with read access, so the fault hook and the checks on
    // protected files apply to it as well.
    const bool writes = creation != FileCreation::OpenExisting || access != FileAccess::Read;
    if (writes)
        if (const int fault = writeFaultFor(path).createError; fault != kFileOk)
            return fault;
    // Refused before opening: opening a device may act on it, and opening a FIFO waits for the other end.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return kFileNotFound;
        if (!S_ISREG(st.st_mode))
            return kFileBadType;
        if (writes && creation != FileCreation::CreateNew)
        {
            // Written in place: never a file the whole replace would refuse.
            std::string target;
            // Only the verdict is used; the open below still takes path and follows the link
            // itself.
            if (const int refused = replaceTarget(path, target); refused != kFileOk)
                return refused;
        }
    }
    else if (errno == ENOENT && writes && creation != FileCreation::CreateNew)
    {
        // Nothing there, or a broken link: a link never gets a file created behind it.
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return kFileBrokenLink;
    }
    // O_NONBLOCK matters if a FIFO took the place of the file since the check: the open returns
    // instead of hanging. The flag is cleared again below once a regular file is confirmed.
    // O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int opened = openRaw(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (opened < 0)
        return lastError();
    // The entry may have been replaced in between: what was opened is what counts.
    const int statErr = ::fstat(opened, &st) != 0  ? lastError()
                        : S_ISDIR(st.st_mode)      ? kFileNotFound
                        : !S_ISREG(st.st_mode)     ? kFileBadType
                        : ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0 ? lastError()
                                                   : kFileOk;
    if (statErr != kFileOk)
    {
        ::close(opened);
        return statErr;
    }
    fd = opened;
    return kFileOk;
}

int closeFile(int fd)
{
    if (fd < 0)
        return kFileInvalidHandle;
    // Linux frees the descriptor even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR)
        return lastError();
    return kFileOk;
}

// Loops over short reads until count bytes are there or the file ends. kFileOk with done below
// count therefore means end of file, and after an error done still tells how many bytes arrived.
int readFile(int fd, void* buffer, size_t count, size_t& done)
{
    done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count)
    {
        const ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return kFileOk;
}

int writeFile(int fd, const void* buffer, size_t count, size_t& done)
{
    done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count)
    {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        // No progress and no error: going on would loop for ever, so it is reported as a full
        // disk.
        if (n == 0)
            return kFileNoSpace;
        done += static_cast<size_t>(n);
    }
    return kFileOk;
}

int seekFile(int fd, int64_t offset, SeekOrigin origin, int64_t& position)
{
    const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (result < 0)
        return lastError();
    // Set on success only; a failed seek leaves the caller's position as it was.
    position = static_cast<int64_t>(result);
    return kFileOk;
}

int fileSize(int fd, int64_t& size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return lastError();
    size = static_cast<int64_t>(st.st_size);
    return kFileOk;
}

int truncateFile(int fd, int64_t size)
{
    int rc;
    do
        rc = ::ftruncate(fd, static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? kFileOk : lastError();
}

// For a link the details are those of the file it leads to, with isLink set. A broken link still
// succeeds: it is described by its own time, device and inode, and its size stays at the default.
int getPathInfo(const std::string& path, PathInfo& info)
{
    info = PathInfo{};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return lastError();
    if (S_ISLNK(st.st_mode))
    {
        info.isLink = true;
        struct stat target;
        if (::stat(path.c_str(), &target) == 0)
            st = target;
        else
        {
            // A broken link is there, but leads to nothing.
            info.kind = PathKind::File;
            info.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
            info.device = static_cast<uint64_t>(st.st_dev);
            info.inode = static_cast<uint64_t>(st.st_ino);
            return kFileOk;
        }
    }
    info.kind = kindOf(st);
    info.size = static_cast<int64_t>(st.st_size);
    info.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return kFileOk;
}

// Follows links, so a broken link is Missing here although getPathInfo calls it a File. Any other
// failure of stat, such as a folder that may not be searched, gives Missing as well.
PathKind getPathKind(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return kindOf(st);
}

int listFolder(const std::string& path, std::vector<FolderEntry>& entries)
{
    entries.clear();
    const int dirFd = openRaw(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirFd < 0)
        return lastError();
    // On success the stream takes over dirFd, and closedir closes it; closing it separately would
    // be a double close. Only the failure path below closes it by hand. Until then dirFd still
    // serves the fstatat calls.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir)
    {
        const int err = lastError();
        ::close(dirFd);
        return err;
    }
    for (;;)
    {
        errno = 0;
        const dirent* ent = ::readdir(dir);
        if (!ent)
            break;
        const char* name = ent->d_name;
        if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
            continue;
        FolderEntry entry;
        entry.name = name;
        struct stat st;
        // Looks at the entry itself first, to notice links. An entry that vanished since readdir
        // is still listed, with the kind a new FolderEntry starts with.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        {
            if (S_ISLNK(st.st_mode))
            {
                entry.isLink = true;
                struct stat target;
                entry.kind = ::fstatat(dirFd, name, &target, 0) == 0 ? kindOf(target) : PathKind::File;
            }
            else
            {
                entry.kind = kindOf(st);
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // readdir gives no useful order. This one compares bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return kFileOk;
}

namespace
{

struct WritableOverride
{
    std::mutex mutex;
    FolderWritableOverride answer;
};

WritableOverride& writableOverride()
{
    static WritableOverride instance;
    return instance;
}

std::mutex& writableOverrideMutex() { return writableOverride().mutex; }

// Made while the library loads (platform/made_at_load.h); their locks are made anew in a forked child, registered
// once they are made (platform/fork_safety.h).
[[gnu::constructor(kMadeAtLoadPlatform)]] void makeAtLoad()
{
    writeFaultSeam();
    renewAcrossFork<&writeFaultMutex>();
    writableOverride();
    renewAcrossFork<&writableOverrideMutex>();
}

} // namespace

bool isFolderWritable(const std::string& path)
{
    {
        WritableOverride& o = writableOverride();
        std::lock_guard<std::mutex> lock(o.mutex);
        // Three outcomes: true or false from the override is final, while an empty optional falls
        // through to the real check below. The override runs with the mutex held, so it must not
        // call setFolderWritableOverride.
        if (o.answer)
            if (const std::optional<bool> answer = o.answer(path))
                return *answer;
    }
    if (getPathKind(path) != PathKind::Folder)
        return false;
    // Adding an entry to a folder needs both write and search permission. AT_EACCESS asks for the
    // effective user, the one that file operations are judged by, instead of the real one.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void setFolderWritableOverride(FolderWritableOverride answer)
{
    WritableOverride& o = writableOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.answer = std::move(answer);
}

int createFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0)
        return lastError();
    return kFileOk;
}

int createFolders(const std::string& path)
{
    if (path.empty())
        return kFileInvalidArgument;
    // Every prefix ending before a '/' is made in turn; the root and existing folders are passed over.
    size_t pos = 0;
    for (;;)
    {
        // Starting at pos + 1 skips a leading '/': "/a/b" gives the prefixes "/a" and then "/a/b".
        // In the last round pos is npos and substr returns the whole path.
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty())
        {
            const PathKind kind = getPathKind(prefix);
            if (kind == PathKind::File)
                return kFileExists;
            // EEXIST is let through because another thread or process may have made the folder
            // since the check.
            if (kind == PathKind::Missing && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
                return lastError();
        }
        if (pos == std::string::npos)
            break;
    }
    // The loop lets some non-folders pass: a device, or a broken link, which looks Missing but
    // makes mkdir answer EEXIST. This last look catches them at the end of the path.
    return getPathKind(path) == PathKind::Folder ? kFileOk : kFileExists;
}

int removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? kFileOk : lastError();
}

int removeFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? kFileOk : lastError();
}

namespace
{

// Copies what is left to read of `in` into `out`, at most kMaxCopyBytes (a larger content gives 223).
int copyContent(int in, int out)
{
    int64_t copied = 0;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;)
    {
        size_t got = 0;
        int err = readFile(in, buffer.get(), 1 << 16, got);
        if (err != kFileOk || got == 0)
            return err;
        // Counts the bytes really read, since a file can grow after copyFile checked its size. The
        // limit is tested before the write, so out never receives more than kMaxCopyBytes.
        copied += static_cast<int64_t>(got);
        if (copied > kMaxCopyBytes)
            return kFileTooLarge;
        size_t put = 0;
        err = writeFile(out, buffer.get(), got, put);
        if (err != kFileOk)
            return err;
    }
}

} // namespace

// Copies to a name that must not exist yet. The source is checked like in openFile, before and
// after opening, and a copy that fails midway is deleted, so the destination is either complete or
// absent.
int copyFile(const std::string& from, const std::string& to)
{
    // Refused before opening: opening a device may act on it, and opening a FIFO for reading waits for a writer.
    struct stat st;
    if (::stat(from.c_str(), &st) != 0)
        return lastError();
    if (S_ISDIR(st.st_mode))
        return kFileNotFound;
    if (!S_ISREG(st.st_mode))
        return kFileBadType;
    const int in = openRaw(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (in < 0)
        return errno == ENXIO ? kFileBadType : lastError();
    // The entry may have been replaced in between: what was opened is what counts.
    const int statErr = ::fstat(in, &st) != 0          ? lastError()
                        : S_ISDIR(st.st_mode)          ? kFileNotFound
                        : !S_ISREG(st.st_mode)         ? kFileBadType
                        : st.st_size > kMaxCopyBytes   ? kFileTooLarge
                                                       : kFileOk;
    if (statErr != kFileOk)
    {
        ::close(in);
        return statErr;
    }
    // O_EXCL makes an existing destination an error, and it is also what entitles the unlink below
    // to delete the file: it can only be the one made here. The mask drops the set-user, set-group
    // and sticky bits, and the umask applies on top.
    const int out = openRaw(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (out < 0)
    {
        const int err = lastError();
        ::close(in);
        return err;
    }
    int err = copyContent(in, out);
    ::close(in);
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // the cause.
    if (::close(out) != 0 && errno != EINTR && err == kFileOk)
        err = lastError();
    if (err != kFileOk)
        ::unlink(to.c_str());
    return err;
}

// An existing file at the destination is replaced in one step. Both paths must be on one file
// system, otherwise the answer is kFileNotSameDevice; moveFile is the one that copies across.
int replaceFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? kFileOk : lastError();
}

// saverOf parses this format back to find left-overs, so the two must change together. Process
// 4321 with number 7 gives a name ending in "4321-7.tmp".
std::string saveFileName(long pid, unsigned number)
{
    return ".qdx2-save-" + std::to_string(pid) + "-" + std::to_string(number) + ".tmp";
}

// Finds the file a save would really replace and decides whether it may. Links are followed to
// their end, and target is filled only with kFileOk. The rename in replaceFileContent needs rights
// on the folder alone, so a file's own protection has to be tested here or it would be ignored.
int replaceTarget(const std::string& path, std::string& target)
{
    target.clear();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
    {
        // Nothing there (or not reachable): creating it reports what is wrong.
        target = path;
        return kFileOk;
    }
    std::string resolved = path;
    if (S_ISLNK(st.st_mode))
    {
        const int err = resolvePath(path, resolved);
        if (err == kFileNotFound)
            return kFileBrokenLink;
        if (err != kFileOk)
            return err;
        // From here on st describes the file behind the link, so the checks below judge that file
        // and not the link.
        if (::stat(resolved.c_str(), &st) != 0)
            return errno == ENOENT ? kFileBrokenLink : lastError();
    }
    if (S_ISDIR(st.st_mode))
        return kFileIsFolder;
    if (!S_ISREG(st.st_mode))
        return kFileBadType;
    const uid_t self = ::geteuid();
    // Root may write anything: a file without any write bit is one the user protected, for root as for users.
    if ((st.st_mode & 0222) == 0)
        return kFileReadOnly;
    // The new file is this process's: only root can give it back to the old file's owner.
    if (st.st_uid != self && self != 0)
        return kFileOtherOwner;
    if (self != 0 && ::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM ? kFileReadOnly : lastError();
    target = std::move(resolved);
    return kFileOk;
}

namespace
{

// The process number in a name saveFileName made; 0 for any other name.
long saverOf(const char* name)
{
    static const char prefix[] = ".qdx2-save-";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char* p = name + sizeof prefix - 1;
    long pid = 0;
    const char* digits = p;
    // The bound stops after nine significant digits, so the number fits pid_t and cannot overflow.
    // A longer one leaves a digit where the '-' is expected, and the name is rejected.
    while (*p >= '0' && *p <= '9' && pid < 100000000)
        pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p++ != '-')
        return 0;
    const char* number = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    return p != number && std::strcmp(p, ".tmp") == 0 ? pid : 0;
}

// Removes the new files that saving processes no longer running left in the folder.
void removeStaleSaves(const std::string& folder)
{
    const int dirFd = openRaw(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir)
    {
        ::close(dirFd);
        return;
    }
    const long self = static_cast<long>(::getpid());
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Names are collected first and removed later, so the folder does not change while readdir
    // walks it.
    std::vector<std::string> stale;
    while (const dirent* ent = ::readdir(dir))
    {
        const long pid = saverOf(ent->d_name);
        // Zero must not reach kill, where it means the whole process group. Files of this process
        // are passed over because other threads may be saving right now.
        if (pid <= 0 || pid == self)
            continue;
        // EPERM: the process is there, another user's.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        // The age limit protects a file that was just created and not yet locked by its writer.
        // The entry itself is examined, so a link with such a name is left alone.
        if (::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            now.tv_sec - st.st_mtim.tv_sec >= kStaleSaveSeconds)
            stale.emplace_back(ent->d_name);
    }
    for (const std::string& name : stale)
    {
        // A writer whose number means nothing here (another PID namespace, another machine) may still be saving:
        // it keeps its new file locked, and a locked file is never removed.
        const int probe = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            continue;
        int rc;
        // A shared lock is refused with EWOULDBLOCK while a writer holds its exclusive one. Other
        // failures, such as a file system without flock, leave the decision to the process number
        // and the age tested above.
        do
            rc = ::flock(probe, LOCK_SH | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc == 0 || errno != EWOULDBLOCK)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(probe);
    }
    ::closedir(dir);
}

} // namespace

// Readers see either the old content or the whole new one, because the target's name switches by
// rename only after the bytes are written and synced. Any error before that removes the new file
// and leaves the old one as it was.
int replaceFileContent(const std::string& path, const void* data, size_t size)
{
    const WriteFault fault = writeFaultFor(path);
    if (fault.createError != kFileOk)
        return fault.createError;
    // A link the user made stays: the file it leads to is the one replaced, in its own folder.
    std::string target;
    if (const int refused = replaceTarget(path, target); refused != kFileOk)
        return refused;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    removeStaleSaves(folder);
    // The new file: a hidden name of our own beside the target (short, so any name that fits fits with it).
    static std::atomic<unsigned> counter{0};
    std::string fresh;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt)
    {
        // The process number separates processes and the atomic counter separates threads and
        // successive saves. O_EXCL settles what remains, such as a left-over with the same number:
        // the name is skipped and the next one tried, up to 100 times.
        fresh = folder + saveFileName(static_cast<long>(::getpid()), counter++);
        out = openRaw(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (out < 0 && errno != EEXIST)
            return lastError();
    }
    if (out < 0)
        return kFileExists;
    // Held until the new file has its place: the removal of left-overs above never takes a live writer's file.
    ::flock(out, LOCK_EX | LOCK_NB);
    int err = kFileOk;
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    {
        struct stat made = old;
        if (::fstat(out, &made) != 0)
            made = old;
        // Compared first so that chown is called only when the owner differs, which happens when
        // root saves for a user. If the ownership cannot be restored, the save fails instead of
        // changing the owner.
        if (made.st_uid != old.st_uid)
        {
            // Root writes a user's file: it stays the user's. Anyone else was refused above.
            if (::fchown(out, old.st_uid, old.st_gid) != 0)
                err = kFileOtherOwner;
        }
        else if (made.st_gid != old.st_gid && ::fchown(out, static_cast<uid_t>(-1), old.st_gid) != 0)
        {
            // Not a member of the old file's group: the new file keeps the folder's group.
        }
        // After chown, which clears the set-user and set-group bits.
        ::fchmod(out, old.st_mode & 07777);
    }
    size_t allowed = size;
    // A negative byteLimit means no limit. With a limit of 400 and a size of 1000, 400 bytes are
    // written, the answer is kFileNoSpace and the old file stays.
    if (fault.byteLimit >= 0 && static_cast<uint64_t>(fault.byteLimit) < size)
        allowed = static_cast<size_t>(fault.byteLimit);
    size_t done = 0;
    if (err == kFileOk)
        err = writeFile(out, data, allowed, done);
    if (err == kFileOk && allowed < size)
        err = kFileNoSpace;
    if (err == kFileOk)
    {
        // Has to come before the rename: otherwise a power cut could leave the target's name on a
        // file whose bytes never reached the disk.
        int rc;
        do
            rc = ::fsync(out);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            err = lastError();
    }
    // Closed (and so unlocked) only once it is in place; its bytes reached the disk with the fsync above.
    if (err == kFileOk && ::rename(fresh.c_str(), target.c_str()) != 0)
        err = lastError();
    ::close(out);
    if (err != kFileOk)
    {
        ::unlink(fresh.c_str());
        return err;
    }
    // The rename itself reaches the disk with the folder's entries.
    const int dirFd = openRaw(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    // The result is not reported: the new content already has its place, and an error now would
    // suggest that the old one is still there.
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return kFileOk;
}

// Gives the caller a private memory copy to edit; the file at path does not change until
// commitStagedCopy. replaceTarget runs now, so a protected file is refused before any editing, and
// again at the commit, when things may have changed.
int openStagedCopy(const std::string& path, bool startEmpty, int& fd)
{
    fd = kInvalidFile;
    std::string target;
    if (const int refused = replaceTarget(path, target); refused != kFileOk)
        return refused;
    int source = kInvalidFile;
    if (!startEmpty)
    {
        const int err = openFile(path, FileAccess::Read, FileCreation::OpenExisting, source);
        // A missing file is no error: the copy simply starts empty.
        if (err != kFileOk && err != kFileNotFound)
            return err;
    }
    const int copy = ::memfd_create("qdx2-staged", MFD_CLOEXEC);
    if (copy < 0)
    {
        const int err = lastError();
        if (source != kInvalidFile)
            ::close(source);
        return err;
    }
    int err = kFileOk;
    if (source != kInvalidFile)
    {
        err = copyContent(source, copy);
        ::close(source);
    }
    // Copying left the offset at the end; the caller expects to start at the beginning.
    if (err == kFileOk && ::lseek(copy, 0, SEEK_SET) != 0)
        err = lastError();
    if (err != kFileOk)
    {
        ::close(copy);
        return err;
    }
    fd = copy;
    return kFileOk;
}

// Writes the full content of the copy to path, wherever the caller's offset stands. The descriptor
// stays open and remains the caller's to close, on success and on failure.
int commitStagedCopy(int fd, const std::string& path)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return kFileInvalidHandle;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size())
    {
        // pread takes an explicit position, so the descriptor's own offset neither matters nor
        // moves.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes before the expected size means the copy shrank after fstat; stopping avoids
        // an endless loop and a file padded with zeros.
        if (n <= 0)
            return n < 0 ? lastError() : kFileGeneralFailure;
        done += static_cast<size_t>(n);
    }
    return replaceFileContent(path, bytes.data(), bytes.size());
}

namespace
{

// The cookie behind a replacing stream. It owns fd, and streamClose ends the life of both.
struct ReplacingStream
{
    int fd;
    std::string path;
};

ssize_t streamRead(void* cookie, char* buffer, size_t size)
{
    ssize_t n;
    do
        n = ::read(static_cast<ReplacingStream*>(cookie)->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t streamWrite(void* cookie, const char* buffer, size_t size)
{
    size_t done = 0;
    const int err = writeFile(static_cast<ReplacingStream*>(cookie)->fd, buffer, size, done);
    if (err != kFileOk && done == 0)
        return -1;
    return static_cast<ssize_t>(done);
}

// The stream library expects the new absolute position back through offset, whichever whence was
// used.
int streamSeek(void* cookie, off64_t* offset, int whence)
{
    const off_t at = ::lseek(static_cast<ReplacingStream*>(cookie)->fd, static_cast<off_t>(*offset), whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

// Runs from fclose, after the buffered bytes went through streamWrite, and only here does the real
// file change. Callers must check what fclose returns, since that is where a failed save shows.
// The unique_ptr frees the cookie on both paths.
int streamClose(void* cookie)
{
    std::unique_ptr<ReplacingStream> stream(static_cast<ReplacingStream*>(cookie));
    const int err = commitStagedCopy(stream->fd, stream->path);
    ::close(stream->fd);
    if (err != kFileOk)
    {
        // Set after the close above, which could overwrite errno. The detailed code is not passed
        // on.
        errno = EIO;
        return -1;
    }
    return 0;
}

} // namespace

// A stream for rewriting a file from scratch: it starts empty, and the old file stays until
// fclose. Each refusal gives null with errno set to EACCES, whatever the cause was.
FILE* openReplacingStream(const std::string& path)
{
    int fd = kInvalidFile;
    if (openStagedCopy(path, true, fd) != kFileOk)
    {
        errno = EACCES;
        return nullptr;
    }
    auto* stream = new ReplacingStream{fd, path};
    FILE* file = ::fopencookie(stream, "w+", cookie_io_functions_t{streamRead, streamWrite, streamSeek, streamClose});
    if (file == nullptr)
    {
        ::close(fd);
        // Without a stream nobody will call streamClose, so its clean-up is done here.
        delete stream;
    }
    return file;
}

FILE* openReadStream(const std::string& path)
{
    int fd = kInvalidFile;
    if (openFile(path, FileAccess::Read, FileCreation::OpenExisting, fd) != kFileOk)
        return nullptr;
    // On success the stream owns fd and fclose closes it.
    FILE* file = ::fdopen(fd, "r");
    if (file == nullptr)
        ::close(fd);
    return file;
}

// Moves without ever replacing what is at the destination. It tries the kernel's no-replace
// rename, then a hard link or a checked rename where that is not supported, and copies regular
// files when the destination is on another file system.
int moveFile(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return kFileOk;
    int e = errno;
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP)
    {
        // The file system cannot rename without replacing: a hard link never replaces either.
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0)
            return lastError();
        if (!S_ISDIR(st.st_mode))
        {
            // link fails if the destination exists, which gives the no-replace rule. For a moment
            // the file has both names; if the unlink fails, it keeps them and the error is
            // returned.
            if (::link(from.c_str(), to.c_str()) == 0)
                return ::unlink(from.c_str()) == 0 ? kFileOk : lastError();
            e = errno;
        }
        else
        {
            // Folders cannot be hard-linked, and a plain rename would replace an empty folder, so
            // the destination is tested first. Any answer other than a clear ENOENT counts as
            // existing.
            if (::access(to.c_str(), F_OK) == 0 || errno != ENOENT)
                return kFileExists;
            return ::rename(from.c_str(), to.c_str()) == 0 ? kFileOk : lastError();
        }
    }
    if (e != EXDEV)
        return errorFromErrno(e);
    // Only single files are copied across file systems; a folder is left where it is.
    if (getPathKind(from) == PathKind::Folder)
        return kFileNotSameDevice;
    const int err = copyFile(from, to);
    if (err != kFileOk)
        return err;
    if (::unlink(from.c_str()) != 0)
    {
        // Keep one copy only: the source could not go, so the new copy goes.
        const int unlinkErr = lastError();
        ::unlink(to.c_str());
        return unlinkErr;
    }
    return kFileOk;
}

int resolvePath(const std::string& path, std::string& resolved)
{
    // With a null buffer realpath allocates the result itself, so it is freed below. Every part of
    // the path must exist, which is how replaceTarget detects broken links.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return lastError();
    resolved = real;
    ::free(real);
    return kFileOk;
}

// FileLock::lock uses this to pick the folder to lock. A path that is no link, does not exist or
// cannot be resolved comes back unchanged, so a file still to be created gets its lock too.
std::string writeTarget(const std::string& path)
{
    struct stat st;
    std::string resolved;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && resolvePath(path, resolved) == kFileOk)
        return resolved;
    return path;
}

int readLink(const std::string& path, std::string& target)
{
    std::string buffer(256, '\0');
    for (;;)
    {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return lastError();
        // readlink cuts long targets without saying so, so a completely filled buffer may hold
        // only a part. A target of 300 bytes fills the first 256, the buffer doubles to 512, and
        // the second try fits.
        if (static_cast<size_t>(n) < buffer.size())
        {
            buffer.resize(static_cast<size_t>(n));
            target = std::move(buffer);
            return kFileOk;
        }
        if (buffer.size() >= (1u << 20))
            return kFileNameTooLong;
        buffer.resize(buffer.size() * 2);
    }
}

// The target is stored as plain text and need not exist; a relative one is read from the link's
// folder, not from the current one.
int createLink(const std::string& target, const std::string& linkPath)
{
    return ::symlink(target.c_str(), linkPath.c_str()) == 0 ? kFileOk : lastError();
}

} // namespace platform
