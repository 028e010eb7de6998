#include "platform/file_lock.h"

#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/pending_writes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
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

// Tries flock on fd until it is held or the deadline passes; a wait it begins is told to pending_writes.
Outcome waitForLock(int fd, std::chrono::steady_clock::time_point deadline, int& err)
{
    bool waiting = false;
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
        if (!waiting)
            noteLockWaitBegins();
        waiting = true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// The process's locks: each folder's flock is taken once and shared by the writers of its files; each file is
// written by one writer at a time.
struct LockTable
{
    struct Folder
    {
        int fd = -1;
        int holders = 0;
        bool acquiring = false; // a writer waits for it: others of the process wait for that writer
    };
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Folder> folders;
    std::set<std::string> files;
    unsigned generation = 1;

    // Made once and never destroyed: a writer may still wait on it when the process exits (its thread is joined
    // later, or never), and destroying a condition variable with a waiter waits for ever.
    static LockTable& table()
    {
        // In static storage rather than on the heap, so an unloaded library leaves no block behind.
        alignas(LockTable) static unsigned char storage[sizeof(LockTable)];
        static LockTable* const instance = ::new (static_cast<void*>(storage)) LockTable;
        return *instance;
    }
    // The parent's locks are the parent's: the child closes its copies of them (which keeps them held for the
    // parent) and starts a table of its own, with a lock and a condition variable of its own (platform/
    // fork_safety.h: a writer of the parent may have waited on it).
    static void forkChild()
    {
        LockTable& t = table();
        renewInChild(t.lock);
        renewInChild(t.changed);
        for (auto& [key, folder] : t.folders)
            if (folder.fd >= 0)
                ::close(folder.fd);
        t.folders.clear();
        t.files.clear();
        ++t.generation;
    }
};

// Made while the library loads (platform/made_at_load.h); its fork handlers registered once it is made
// (platform/fork_safety.h).
[[gnu::constructor(kMadeAtLoadPlatform)]] void makeAtLoad()
{
    LockTable::table();
    ::pthread_atfork([] { LockTable::table().lock.lock(); }, [] { LockTable::table().lock.unlock(); },
                     LockTable::forkChild);
}

std::string splitFolder(const std::string& path, std::string& name)
{
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// How long a writer may wait for another process's lock, in milliseconds; -1 when it may not wait at all: a best
// try, a process whose saves already wait for a lock (this one joins them rather than wait again), the thread that
// retries them. After a wait that ended busy, what is left of the process's one wait (platform/pending_writes.h).
int allowedWaitMs(bool bestTry)
{
    if (bestTry || hasPendingWrites() || onPendingWriteThread())
        return -1;
    using namespace std::chrono;
    long long ms = waitOverride.load() > 0 ? waitOverride.load() : kFileLockWaitMs;
    if (const std::optional<steady_clock::time_point> end = endOfLockWaits())
        ms = std::clamp<long long>(duration_cast<milliseconds>(*end - steady_clock::now()).count(), 0, ms);
    return static_cast<int>(ms);
}

} // namespace

int FileLock::lock(const std::string& path)
{
    unlock();
    // Where a link leads, there the file is written: its folder is the one locked.
    std::string name;
    const std::string folder = splitFolder(writeTarget(path), name);
    const int allowedMs = allowedWaitMs(bestTry);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(allowedMs, 0));
    // A writer that may wait tells how its wait went: held, or busy to the end.
    auto tell = [&](bool busy) {
        if (allowedMs >= 0)
            noteLockWaitEnds(deadline, busy);
    };

    int handle = openRaw(folder, O_RDONLY | O_DIRECTORY);
    if (handle < 0)
        return errorFromErrno(errno);
    struct stat st;
    if (::fstat(handle, &st) != 0)
    {
        const int err = errorFromErrno(errno);
        ::close(handle);
        return err;
    }
    const std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string file = key + "/" + name;

    LockTable& t = LockTable::table();
    std::unique_lock<std::mutex> guard(t.lock);
    if (t.files.count(file) != 0)
    {
        // Another writer of this process writes the same file now: this one keeps its changes for later.
        ::close(handle);
        return kFileLockBusy;
    }
    t.files.insert(file);
    for (;;)
    {
        LockTable::Folder& entry = t.folders[key];
        if (entry.holders > 0)
        {
            ++entry.holders;
            ::close(handle);
            break;
        }
        if (entry.acquiring)
        {
            // Another writer of this process waits for the folder's lock: this one waits for that writer.
            if (std::chrono::steady_clock::now() < deadline)
                noteLockWaitBegins();
            if (t.changed.wait_until(guard, deadline) == std::cv_status::timeout && t.folders[key].acquiring)
            {
                t.files.erase(file);
                ::close(handle);
                tell(true);
                return kFileLockBusy;
            }
            continue;
        }
        entry.acquiring = true;
        guard.unlock();
        int err = kFileOk;
        Outcome outcome = waitForLock(handle, deadline, err);
        guard.lock();
        LockTable::Folder& after = t.folders[key];
        after.acquiring = false;
        t.changed.notify_all();
        if (outcome == Outcome::Held)
        {
            after.fd = handle;
            after.holders = 1;
            break;
        }
        if (after.holders == 0)
            t.folders.erase(key);
        ::close(handle);
        if (outcome != Outcome::Unsupported)
        {
            t.files.erase(file);
            if (outcome == Outcome::Busy)
                tell(true);
            return outcome == Outcome::Busy ? kFileLockBusy : (err != kFileOk ? err : kFileGeneralFailure);
        }

        // This file system locks files only: a hidden lock file beside the written one stands in for the folder.
        guard.unlock();
        handle = openRaw(folder + "/." + name + ".lock", O_RDWR | O_CREAT, 0666);
        outcome = handle < 0 ? Outcome::Failed : waitForLock(handle, deadline, err);
        if (handle < 0)
            err = errorFromErrno(errno);
        guard.lock();
        if (outcome != Outcome::Held)
        {
            t.files.erase(file);
            if (handle >= 0)
                ::close(handle);
            if (outcome == Outcome::Busy)
                tell(true);
            return outcome == Outcome::Busy ? kFileLockBusy : (err != kFileOk ? err : kFileGeneralFailure);
        }
        ownFd = handle;
        fileKey = file;
        generation = t.generation;
        held = true;
        tell(false);
        return kFileOk;
    }
    fileKey = file;
    folderKey = key;
    generation = t.generation;
    held = true;
    tell(false);
    return kFileOk;
}

void FileLock::unlock()
{
    if (!held)
        return;
    held = false;
    LockTable& t = LockTable::table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (generation != t.generation)
    {
        // Taken before this process was forked from its parent: the lock is the parent's.
        if (ownFd >= 0)
            ::close(ownFd);
    }
    else
    {
        t.files.erase(fileKey);
        if (ownFd >= 0)
        {
            ::flock(ownFd, LOCK_UN);
            ::close(ownFd);
        }
        else
        {
            auto found = t.folders.find(folderKey);
            if (found != t.folders.end() && --found->second.holders <= 0)
            {
                ::flock(found->second.fd, LOCK_UN);
                ::close(found->second.fd);
                t.folders.erase(found);
            }
        }
    }
    ownFd = -1;
    fileKey.clear();
    folderKey.clear();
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
