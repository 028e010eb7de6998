#include "platform/files.h"

#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace platform;

TEST(PlatformFiles, ErrnoMapsToTheFileLayerCodes)
{
    const struct
    {
        int errnoValue;
        int code;
    } cases[] = {
        {0, 0},       {ENOENT, 2}, {EISDIR, 2},   {EACCES, 5},      {EPERM, 5},  {EROFS, 5},
        {EEXIST, 80}, {ENOTDIR, 3}, {EXDEV, 17}, {ENOTEMPTY, 145}, {ENOSPC, 112}, {ELOOP, 31},
        {EFBIG, 223},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
}

TEST(PlatformFiles, OpenModesAndTheirFailures)
{
    ScratchFolder scratch;
    scratch.writeFile("old.txt", "0123456789");
    scratch.makeFolder("dir");
    int fd = kInvalidFile;

    EXPECT_EQ(openFile(scratch / "missing.txt", FileAccess::Read, FileCreation::OpenExisting, fd), kFileNotFound);
    EXPECT_EQ(fd, kInvalidFile);
    EXPECT_EQ(openFile(scratch / "dir", FileAccess::Read, FileCreation::OpenExisting, fd), kFileNotFound);
    EXPECT_EQ(fd, kInvalidFile);
    EXPECT_EQ(openFile(scratch / "old.txt", FileAccess::Write, FileCreation::CreateNew, fd), kFileExists);
    EXPECT_EQ(scratch.readFile("old.txt"), "0123456789");

    ASSERT_EQ(openFile(scratch / "old.txt", FileAccess::Read, FileCreation::OpenExisting, fd), kFileOk);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(closeFile(fd), kFileOk);
    EXPECT_EQ(closeFile(kInvalidFile), kFileInvalidHandle);

    ASSERT_EQ(openFile(scratch / "old.txt", FileAccess::Write, FileCreation::CreateAlways, fd), kFileOk);
    closeFile(fd);
    EXPECT_EQ(scratch.readFile("old.txt"), "");
}

TEST(PlatformFiles, ReadWriteSeekAndSize)
{
    ScratchFolder scratch;
    int fd = kInvalidFile;
    ASSERT_EQ(openFile(scratch / "f.bin", FileAccess::ReadWrite, FileCreation::CreateNew, fd), kFileOk);
    size_t done = 0;
    EXPECT_EQ(writeFile(fd, "hello world", 11, done), kFileOk);
    EXPECT_EQ(done, 11u);

    int64_t position = -1, size = -1;
    EXPECT_EQ(seekFile(fd, -5, SeekOrigin::End, position), kFileOk);
    EXPECT_EQ(position, 6);
    char buffer[32] = {};
    EXPECT_EQ(readFile(fd, buffer, sizeof buffer, done), kFileOk);
    EXPECT_EQ(done, 5u); // stops at the end of the file
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(seekFile(fd, -3, SeekOrigin::Current, position), kFileOk);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(seekFile(fd, -1, SeekOrigin::Start, position), kFileInvalidArgument);
    EXPECT_EQ(position, 8);

    EXPECT_EQ(truncateFile(fd, 5), kFileOk);
    EXPECT_EQ(fileSize(fd, size), kFileOk);
    EXPECT_EQ(size, 5);
    closeFile(fd);
    EXPECT_EQ(scratch.readFile("f.bin"), "hello");
}

TEST(PlatformFiles, ListingIsSortedAndResolvesLinkKinds)
{
    ScratchFolder scratch;
    scratch.makeFolder("b");
    scratch.writeFile("c.txt", "");
    scratch.writeFile("a.txt", "");
    scratch.writeFile("B2", "");
    scratch.makeLink(scratch / "b", "d-link");
    scratch.makeLink(scratch / "gone", "e-broken");

    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(scratch.path(), entries), kFileOk);
    std::string names;
    for (const FolderEntry& e : entries)
        names += e.name + ",";
    EXPECT_EQ(names, "B2,a.txt,b,c.txt,d-link,e-broken,");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[2].kind, PathKind::Folder);
    EXPECT_FALSE(entries[2].isLink);
    EXPECT_EQ(entries[4].kind, PathKind::Folder);
    EXPECT_TRUE(entries[4].isLink);
    EXPECT_EQ(entries[5].kind, PathKind::File);
    EXPECT_TRUE(entries[5].isLink);

    EXPECT_EQ(listFolder(scratch / "a.txt", entries), kFilePathNotFound);
    EXPECT_EQ(listFolder(scratch / "nothing", entries), kFileNotFound);
    EXPECT_TRUE(entries.empty());
}

TEST(PlatformFiles, PathInfoGivesKindLinkAndUtcSeconds)
{
    ScratchFolder scratch;
    scratch.writeFile("f", "abc");
    const timeval times[2] = {{1709164800, 0}, {1709164800, 0}}; // 2024-02-29 00:00:00 UTC
    ASSERT_EQ(::utimes((scratch / "f").c_str(), times), 0);
    scratch.makeLink(scratch / "f", "link");

    PathInfo info;
    ASSERT_EQ(getPathInfo(scratch / "link", info), kFileOk);
    EXPECT_EQ(info.kind, PathKind::File);
    EXPECT_TRUE(info.isLink);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.modifiedSeconds, 1709164800);
    EXPECT_EQ(getPathInfo(scratch / "none", info), kFileNotFound);
    EXPECT_EQ(info.kind, PathKind::Missing);
    EXPECT_EQ(getPathKind(scratch.path()), PathKind::Folder);
    EXPECT_EQ(getPathKind(""), PathKind::Missing);
}

TEST(PlatformFiles, FoldersAreCreatedAndRemoved)
{
    ScratchFolder scratch;
    EXPECT_EQ(createFolder(scratch / "x"), kFileOk);
    EXPECT_EQ(createFolder(scratch / "x"), kFileExists);
    EXPECT_EQ(createFolders(scratch / "p/q/r"), kFileOk);
    EXPECT_EQ(getPathKind(scratch / "p/q/r"), PathKind::Folder);
    EXPECT_EQ(createFolders(scratch / "p/q/r/"), kFileOk);
    scratch.writeFile("file", "");
    EXPECT_EQ(createFolders(scratch / "file/sub"), kFileExists);
    EXPECT_EQ(removeFolder(scratch / "p/q"), kFileFolderNotEmpty);
    EXPECT_EQ(removeFolder(scratch / "p/q/r"), kFileOk);
    EXPECT_EQ(removeFile(scratch / "file"), kFileOk);
    EXPECT_EQ(removeFile(scratch / "file"), kFileNotFound);
}

TEST(PlatformFiles, CopyAndMoveNeverOverwrite)
{
    ScratchFolder scratch;
    scratch.writeFile("src", "source bytes");
    scratch.writeFile("taken", "keep me");

    EXPECT_EQ(copyFile(scratch / "src", scratch / "taken"), kFileExists);
    EXPECT_EQ(moveFile(scratch / "src", scratch / "taken"), kFileExists);
    EXPECT_EQ(scratch.readFile("taken"), "keep me");
    EXPECT_EQ(scratch.readFile("src"), "source bytes");

    EXPECT_EQ(copyFile(scratch / "src", scratch / "copy"), kFileOk);
    EXPECT_EQ(scratch.readFile("copy"), "source bytes");
    EXPECT_EQ(copyFile(scratch / "missing", scratch / "copy2"), kFileNotFound);
    EXPECT_FALSE(scratch.exists("copy2"));

    EXPECT_EQ(moveFile(scratch / "src", scratch / "moved"), kFileOk);
    EXPECT_FALSE(scratch.exists("src"));
    EXPECT_EQ(scratch.readFile("moved"), "source bytes");
}

TEST(PlatformFiles, MoveAcrossFileSystemsCopiesAndRemoves)
{
    ScratchFolder scratch;
    struct stat tmpStat, shmStat;
    if (::stat(scratch.path().c_str(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at hand";
    scratch.writeFile("src", "across");
    const std::string target = "/dev/shm/qdx2-move-test-" + std::to_string(::getpid());
    ::unlink(target.c_str());
    EXPECT_EQ(moveFile(scratch / "src", target), kFileOk);
    EXPECT_FALSE(scratch.exists("src"));
    scratch.writeFile("src", "second");
    EXPECT_EQ(moveFile(scratch / "src", target), kFileExists);
    EXPECT_TRUE(scratch.exists("src"));
    int fd = kInvalidFile;
    ASSERT_EQ(openFile(target, FileAccess::Read, FileCreation::OpenExisting, fd), kFileOk);
    char buffer[16] = {};
    size_t done = 0;
    readFile(fd, buffer, sizeof buffer - 1, done);
    closeFile(fd);
    EXPECT_STREQ(buffer, "across");
    ::unlink(target.c_str());
}

TEST(PlatformFiles, PermissionDeniedGivesFive)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    ScratchFolder scratch;
    scratch.writeFile("locked", "x");
    ASSERT_EQ(::chmod((scratch / "locked").c_str(), 0), 0);
    int fd = kInvalidFile;
    EXPECT_EQ(openFile(scratch / "locked", FileAccess::Read, FileCreation::OpenExisting, fd), kFileAccessDenied);
}

TEST(PlatformFiles, LinksAreReadAndResolved)
{
    ScratchFolder scratch;
    scratch.makeFolder("real");
    scratch.makeLink("real", "rel");
    std::string text;
    EXPECT_EQ(readLink(scratch / "rel", text), kFileOk);
    EXPECT_EQ(text, "real");
    EXPECT_EQ(resolvePath(scratch / "rel", text), kFileOk);
    EXPECT_EQ(text, scratch / "real");
    EXPECT_EQ(readLink(scratch / "real", text), kFileInvalidArgument);
    EXPECT_EQ(createLink("nowhere", scratch / "dangling"), kFileOk);
    EXPECT_EQ(resolvePath(scratch / "dangling", text), kFileNotFound);
}

TEST(PlatformFiles, FolderWritableAnswersForFoldersAndTakesAnInjectedAnswer)
{
    ScratchFolder scratch;
    scratch.writeFile("file", "");
    ASSERT_EQ(createFolder(scratch / "shipped"), kFileOk);
    EXPECT_TRUE(isFolderWritable(scratch / "shipped"));
    EXPECT_FALSE(isFolderWritable(scratch / "file"));
    EXPECT_FALSE(isFolderWritable(scratch / "missing"));
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((scratch / "shipped").c_str(), 0555), 0);
        EXPECT_FALSE(isFolderWritable(scratch / "shipped"));
        ::chmod((scratch / "shipped").c_str(), 0755);
    }

    // The injected answer holds for the folders it names; the others get the real test.
    const std::string shipped = scratch / "shipped";
    setFolderWritableOverride([shipped](const std::string& path) -> std::optional<bool> {
        if (path == shipped)
            return false;
        return std::nullopt;
    });
    EXPECT_FALSE(isFolderWritable(shipped));
    EXPECT_TRUE(isFolderWritable(scratch.path()));
    setFolderWritableOverride(nullptr);
    EXPECT_TRUE(isFolderWritable(shipped));
}

// A whole-content replace puts the new bytes in place at once, keeps the old file's permission bits, and on any
// failure (a full disk after some bytes, a create refused, a missing folder) leaves the old file and no new one.
TEST(PlatformFiles, ReplacingAContentIsAllOrNothing)
{
    ScratchFolder scratch;
    scratch.writeFile("p.tvq", "old content");
    ASSERT_EQ(::chmod((scratch / "p.tvq").c_str(), 0640), 0);
    EXPECT_EQ(replaceFileContent(scratch / "p.tvq", "new", 3), kFileOk);
    EXPECT_EQ(scratch.readFile("p.tvq"), "new");
    struct stat st;
    ASSERT_EQ(::stat((scratch / "p.tvq").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(replaceFileContent(scratch / "fresh.tvq", "", 0), kFileOk);
    EXPECT_EQ(scratch.readFile("fresh.tvq"), "");

    struct Case
    {
        WriteFault fault;
        int expected;
    };
    const std::string big(5000, 'x');
    for (const Case& c : {Case{{kFileOk, 2048}, kFileNoSpace}, Case{{kFileAccessDenied, -1}, kFileAccessDenied}})
    {
        setWriteFaultForTesting([&](const std::string&) { return c.fault; });
        EXPECT_EQ(replaceFileContent(scratch / "p.tvq", big.data(), big.size()), c.expected);
        int fd = kInvalidFile;
        EXPECT_EQ(openFile(scratch / "other", FileAccess::Write, FileCreation::CreateAlways, fd),
                  c.fault.createError);
        if (fd != kInvalidFile)
            closeFile(fd);
        setWriteFaultForTesting(nullptr);
        EXPECT_EQ(scratch.readFile("p.tvq"), "new");
    }
    EXPECT_EQ(replaceFileContent(scratch / "missing/p.tvq", "x", 1), kFileNotFound);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(scratch.path(), entries), kFileOk);
    std::vector<std::string> names;
    for (const FolderEntry& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"fresh.tvq", "other", "p.tvq"}));
}
