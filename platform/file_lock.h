#pragma once
// A lock that keeps the writers of one shared user file (tags, MIDI assignments, the bank cache, UI preferences)
// apart across processes and threads, so that a re-read, merge and replace of the file runs as one step.
//
// It is an exclusive flock on the folder that holds the file (no file of its own is left anywhere); where the file
// system cannot lock a folder, on a hidden lock file ".<name>.lock" beside the file. Every writer of a file names
// it by the same path, so all of them meet on the same lock. The lock is taken with a bounded wait: a writer that
// keeps it too long (a hung process) makes the others give up with kFileLockBusy, never wait for ever. Not for an
// audio thread (it may wait). Locks do not nest: one thread takes one at a time.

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
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the file at path (which need not exist yet). Answers 0, kFileLockBusy after the wait, or
    // the file layer's error of a folder that cannot be opened.
    int lock(const std::string& path);
    void unlock();
    bool isHeld() const { return fd >= 0; }

private:
    int fd = -1;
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
