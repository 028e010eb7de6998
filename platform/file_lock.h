#pragma once
// A lock that keeps the writers of one shared user file (tags, MIDI assignments, the bank cache, UI preferences)
// apart across processes and threads, so that a re-read, merge and replace of the file runs as one step.
//
// It is an exclusive flock on the folder the file is written in: the folder of the file a symbolic link (or a chain
// of them) leads to, so that two installs whose files are links to one shared file meet on one lock. No file of its
// own is left anywhere; where the file system cannot lock a folder, a hidden lock file ".<name>.lock" beside the
// written file stands in. Within the process the folder's lock is taken once and shared by its writers (the files
// of one folder are written by different threads at once), and one file is written by one writer at a time: a
// second writer of the same file is answered kFileLockBusy at once, so the process never waits for itself.
// The wait for another process is bounded: a writer that keeps the lock too long (a hung process) makes the others
// give up with kFileLockBusy; they then keep their changes for later (platform/pending_writes.h). While any such
// save is kept, and on the thread that retries them, the lock is tried without waiting; after a wait that ended
// busy, the next waits share what is left of it (platform/pending_writes.h). A best try (a file that is rebuilt
// when missing, such as a cache) never waits. Not for an audio thread. Locks do not nest: one thread takes one at
// a time.

#include <string>

namespace platform
{

// Another writer kept the lock for longer than the wait allows.
constexpr int kFileLockBusy = 33;

// The longest wait for a lock, in milliseconds.
constexpr int kFileLockWaitMs = 3000;

class FileLock
{
public:
    enum Wait
    {
        kWaitForOthers, // waits for another process's lock, as the rules above allow
        kBestTry,       // takes the lock only if it is free now
    };
    explicit FileLock(Wait wait = kWaitForOthers) : bestTry(wait == kBestTry) {}
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the file at path (which need not exist yet). Answers 0, kFileLockBusy after the wait, or
    // the file layer's error of a folder that cannot be opened.
    int lock(const std::string& path);
    void unlock();
    bool isHeld() const { return held; }

private:
    bool bestTry = false;
    bool held = false;
    std::string fileKey;     // the written file, as the process knows it while it writes it
    std::string folderKey;   // the shared folder lock; empty with a lock file of its own
    int ownFd = -1;          // the lock file, where the folder cannot be locked
    unsigned generation = 0; // of the process's lock table (a forked child starts a new one)
};

// Reads the whole of a shared file (links followed) into text, for a merge under its lock. Answers 0,
// kFileNotFound when nothing is there (text empty), kFileBadType for anything but a regular file (a FIFO is
// never waited on), kFileTooLarge above maxBytes, or the error of the read.
int readSharedFile(const std::string& path, std::string& text, size_t maxBytes);

// What the user reads about a failed lock: kFileLockBusy in words, anything else as describeFileError.
std::string describeLockError(int err);

// Replaces the longest wait (milliseconds); 0 or less restores kFileLockWaitMs. For tests.
void setFileLockWaitForTesting(int milliseconds);

} // namespace platform
