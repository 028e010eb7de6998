#include "platform/file_lock.h"

#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

std::atomic<int> waitOverride{0};

int openRaw(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether flock failed because the file system cannot lock this kind of file (a network file system and a
// folder), rather than because someone holds the lock.
bool cannotLockHere(int e) { return e == EBADF || e == ENOLCK || e == EINVAL || e == EOPNOTSUPP; }

enum class Outcome
{
    Held,
    Busy,
    Unsupported,
    Failed,
};

// Tries flock on fd until it is held or the deadline passes.
Outcome waitForLock(int fd, std::chrono::steady_clock::time_point deadline, int& err)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Outcome::Held;
        const int e = errno;
        if (e == EINTR)
            continue;
        if (e != EWOULDBLOCK)
        {
            err = errorFromErrno(e);
            return cannotLockHere(e) ? Outcome::Unsupported : Outcome::Failed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Outcome::Busy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

int FileLock::lock(const std::string& path)
{
    unlock();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int waitMs = waitOverride.load() > 0 ? waitOverride.load() : kFileLockWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);

    int err = kFileOk;
    int handle = openRaw(folder, O_RDONLY | O_DIRECTORY);
    if (handle < 0)
        return errorFromErrno(errno);
    Outcome outcome = waitForLock(handle, deadline, err);
    if (outcome == Outcome::Unsupported)
    {
        // This file system locks files only: a hidden lock file beside the shared one stands in for the folder.
        ::close(handle);
        handle = openRaw(folder + "/." + name + ".lock", O_RDWR | O_CREAT, 0666);
        if (handle < 0)
            return errorFromErrno(errno);
        outcome = waitForLock(handle, deadline, err);
    }
    if (outcome == Outcome::Held)
    {
        fd = handle;
        return kFileOk;
    }
    ::close(handle);
    return outcome == Outcome::Busy ? kFileLockBusy : (err != kFileOk ? err : kFileGeneralFailure);
}

void FileLock::unlock()
{
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

int readSharedFile(const std::string& path, std::string& text, size_t maxBytes)
{
    text.clear();
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int handle = openRaw(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (handle < 0)
        return errorFromErrno(errno);
    struct stat st;
    int err = kFileOk;
    if (::fstat(handle, &st) != 0)
        err = errorFromErrno(errno);
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? kFileNotFound : kFileBadType;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        err = kFileTooLarge;
    if (err == kFileOk)
    {
        char buffer[16384];
        for (;;)
        {
            const ssize_t n = ::read(handle, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                err = errorFromErrno(errno);
                break;
            }
            if (n == 0)
                break;
            if (text.size() + static_cast<size_t>(n) > maxBytes)
            {
                err = kFileTooLarge; // grew while it was read
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(handle);
    if (err != kFileOk)
        text.clear();
    return err;
}

std::string describeLockError(int err)
{
    if (err == kFileLockBusy)
        return "another program kept it busy for too long";
    return describeFileError(err);
}

void setFileLockWaitForTesting(int milliseconds) { waitOverride.store(std::max(milliseconds, 0)); }

} // namespace platform
