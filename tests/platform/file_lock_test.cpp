#include "platform/file_lock.h"
#include "platform/files.h"

#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>

using namespace platform;

namespace
{
struct ShortWait
{
    explicit ShortWait(int ms) { setFileLockWaitForTesting(ms); }
    ~ShortWait() { setFileLockWaitForTesting(0); }
};
} // namespace

// The writers of files of one folder take turns: a second writer waits only as long as it may, then is refused
// with kFileLockBusy; once the first lets go, the lock is free. A folder that is not there cannot be locked.
TEST(PlatformFileLock, WritersTakeTurnsAndAWaitIsBounded)
{
    ScratchFolder scratch;
    ShortWait wait(200);
    FileLock first;
    ASSERT_EQ(first.lock(scratch / "Favourites.db.txt"), kFileOk); // the file need not exist
    EXPECT_TRUE(first.isHeld());

    FileLock second;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(second.lock(scratch / "Junk.db.txt"), kFileLockBusy);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(describeLockError(kFileLockBusy), "another program kept it busy for too long");

    first.unlock();
    EXPECT_EQ(second.lock(scratch / "Junk.db.txt"), kFileOk);
    second.unlock();

    FileLock nowhere;
    EXPECT_EQ(nowhere.lock(scratch / "missing/file.txt"), kFileNotFound);
    EXPECT_FALSE(nowhere.isHeld());
}

// A shared file is read whole for a merge; what is not a regular file is refused at once, without waiting for a
// writer of a FIFO, and so is a file larger than the merge takes.
TEST(PlatformFileLock, SharedFilesAreReadWholeAndOnlyWhenRegular)
{
    ScratchFolder scratch;
    scratch.writeFile("prefs.txt", "line one\nline two\n");
    std::string text = "stale";
    EXPECT_EQ(readSharedFile(scratch / "prefs.txt", text, 1024), kFileOk);
    EXPECT_EQ(text, "line one\nline two\n");
    EXPECT_EQ(readSharedFile(scratch / "prefs.txt", text, 8), kFileTooLarge);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(readSharedFile(scratch / "missing.txt", text, 1024), kFileNotFound);
    ASSERT_EQ(::mkfifo((scratch / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(readSharedFile(scratch / "pipe.txt", text, 1024), kFileBadType);
}
