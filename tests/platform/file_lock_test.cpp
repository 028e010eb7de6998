#include "platform/file_lock.h"
#include "platform/files.h"

#include "platform/test_scratch_folder.h"
#include "support/hung_lock_holder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace platform;

namespace
{
struct ShortWait
{
    explicit ShortWait(int ms) { setFileLockWaitForTesting(ms); }
    ~ShortWait() { setFileLockWaitForTesting(0); }
};
} // namespace

// Between processes, the writers of the files of one folder take turns: a writer waits only as long as it may,
// then is refused with kFileLockBusy; once the other process lets go, the lock is free. Within one process the
// writers of a folder's files share its lock (no wait), and a second writer of the same file is refused at once.
// A folder that is not there cannot be locked.
TEST(PlatformFileLock, ProcessesTakeTurnsAndAProcessNeverWaitsForItself)
{
    ScratchFolder scratch;
    ShortWait wait(200);
    {
        forked::HungLockHolder other(scratch / "Favourites.db.txt"); // the file need not exist
        ASSERT_TRUE(other.locked());
        FileLock mine;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(mine.lock(scratch / "Junk.db.txt"), kFileLockBusy);
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(190));
        EXPECT_FALSE(mine.isHeld());
        EXPECT_EQ(describeLockError(kFileLockBusy), "another program kept it busy for too long");
        EXPECT_TRUE(other.release());
        EXPECT_EQ(mine.lock(scratch / "Junk.db.txt"), kFileOk);
    }

    FileLock first;
    ASSERT_EQ(first.lock(scratch / "Favourites.db.txt"), kFileOk);
    EXPECT_TRUE(first.isHeld());
    FileLock second;
    FileLock sameFile;
    // A wait that would outlast the test run: were the process to wait for itself, these calls would not return.
    setFileLockWaitForTesting(std::numeric_limits<int>::max());
    EXPECT_EQ(second.lock(scratch / "Junk.db.txt"), kFileOk);
    EXPECT_EQ(sameFile.lock(scratch / "Favourites.db.txt"), kFileLockBusy);
    setFileLockWaitForTesting(200);
    // The folder stays locked for other processes until its last writer here lets go.
    first.unlock();
    forked::Child probe({[path = scratch / "Other.txt"] {
        FileLock lock;
        return lock.lock(path) == kFileLockBusy;
    }});
    EXPECT_TRUE(probe.step());
    second.unlock();
    EXPECT_EQ(sameFile.lock(scratch / "Favourites.db.txt"), kFileOk);
    sameFile.unlock();

    FileLock nowhere;
    EXPECT_EQ(nowhere.lock(scratch / "missing/file.txt"), kFileNotFound);
    EXPECT_FALSE(nowhere.isHeld());
}

// A file reached through links (a chain of them, or a linked folder) is locked where it is written: the folder of
// the file the links lead to. Writers naming it by any of its paths meet on one lock; the folders of the links
// are not locked for it.
TEST(PlatformFileLock, ALinkedFileIsLockedInTheFolderItIsWrittenIn)
{
    ScratchFolder scratch;
    ShortWait wait(100);
    for (const char* folder : {"shared", "install1", "install2", "linked"})
        ASSERT_EQ(createFolder(scratch / folder), kFileOk);
    scratch.writeFile("shared/Favourites.db.txt", "\\\nA.tvq\n");
    ASSERT_EQ(createLink(scratch / "shared/Favourites.db.txt", scratch / "install1/Favourites.db.txt"), kFileOk);
    ASSERT_EQ(createLink(scratch / "install1/Favourites.db.txt", scratch / "install2/step.txt"), kFileOk);
    ASSERT_EQ(createLink(scratch / "install2/step.txt", scratch / "install2/Favourites.db.txt"), kFileOk);
    ASSERT_EQ(::rmdir((scratch / "linked").c_str()), 0);
    ASSERT_EQ(createLink(scratch / "shared", scratch / "linked"), kFileOk);

    forked::HungLockHolder other(scratch / "install1/Favourites.db.txt");
    ASSERT_TRUE(other.locked());
    for (const char* path : {"shared/Favourites.db.txt", "install2/Favourites.db.txt", "linked/Favourites.db.txt",
                             "shared/Junk.db.txt"})
    {
        FileLock mine;
        EXPECT_EQ(mine.lock(scratch / path), kFileLockBusy) << path;
    }
    for (const char* path : {"install1/Junk.db.txt", "install2/Junk.db.txt"})
    {
        FileLock mine;
        EXPECT_EQ(mine.lock(scratch / path), kFileOk) << path;
    }
    EXPECT_TRUE(other.release());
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

// A shared file whose symbolic links lead round in a loop (the file's own link, two links naming each other, a
// folder of its path that links to itself) is neither read nor replaced, and every save says why in words.
TEST(PlatformFileLock, ASharedFileInALoopOfLinksIsToldAsALoop)
{
    ScratchFolder scratch;
    ASSERT_EQ(createLink(scratch / "self.txt", scratch / "self.txt"), kFileOk);
    ASSERT_EQ(createLink(scratch / "two.txt", scratch / "one.txt"), kFileOk);
    ASSERT_EQ(createLink(scratch / "one.txt", scratch / "two.txt"), kFileOk);
    ASSERT_EQ(createLink(scratch / "looped", scratch / "looped"), kFileOk);
    const struct
    {
        const char* name;
        int lockErr; // the folder of a looped link is there to lock; a looped folder is not
    } cases[] = {{"self.txt", kFileOk}, {"one.txt", kFileOk}, {"looped/prefs.txt", kFileLinkLoop}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / c.name;
        FileLock lock;
        EXPECT_EQ(lock.lock(path), c.lockErr);
        std::string text = "stale";
        EXPECT_EQ(readSharedFile(path, text, 1024), kFileLinkLoop);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(replaceFileContent(path, "new", 3), kFileLinkLoop);
        EXPECT_EQ(describeLockError(kFileLinkLoop), "its symbolic links lead round in a loop");
    }
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(scratch.path(), entries), kFileOk);
    EXPECT_EQ(entries.size(), 4u) << "no new file left behind";
    std::string target;
    EXPECT_EQ(readLink(scratch / "self.txt", target), kFileOk);
    EXPECT_EQ(target, scratch / "self.txt");
}
