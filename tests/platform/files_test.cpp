#include "platform/files.h"

#include "platform/test_scratch_folder.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

// Every error a user can meet on a save or a read of the user's files is told in words, never as a number.
TEST(PlatformFiles, ErrnoMapsToTheFileLayerCodesAndEveryErrorAUserMeetsHasWords)
{
    const struct
    {
        int errnoValue;
        int code;
        const char* words; // null: a code no save tells the user
    } cases[] = {
        {0, 0, nullptr},
        {ENOENT, 2, "the folder is missing"},
        {ENOTDIR, 3, "the folder is missing"},
        {EISDIR, 227, "a folder has that name"},
        {EACCES, 5, "access is not permitted there"},
        {EPERM, 5, "access is not permitted there"},
        {EROFS, 5, "access is not permitted there"},
        {ENOSPC, 112, "the disk is full (or the disk quota is used up)"},
        {EDQUOT, 112, "the disk is full (or the disk quota is used up)"},
        {ENAMETOOLONG, 206, "the name is too long"},
        {EFBIG, 223, "the file would be too large"},
        {ENXIO, 222, "it is not a regular file"},
        {EMFILE, 4, "too many files are open"},
        {ENFILE, 4, "too many files are open"},
        {EIO, 1117, "the disk reported a read or write error"},
        {ELOOP, 1921, "its symbolic links lead round in a loop"},
        {EEXIST, 80, nullptr},
        {EXDEV, 17, nullptr},
        {ENOTEMPTY, 145, nullptr},
        {ENOMSG, 31, nullptr},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(errorFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
        if (c.words)
        {
            EXPECT_EQ(describeFileError(c.code), c.words) << "errno " << c.errnoValue;
        }
    }
    EXPECT_EQ(describeFileError(kFileGeneralFailure), "error 31");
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

// As a user (nobody when the tests run as root, whom permissions do not stop).
TEST(PlatformFiles, PermissionDeniedGivesFive)
{
    ScratchFolder scratch;
    scratch.writeFile("locked", "x");
    ASSERT_EQ(::chmod((scratch / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    unprivileged::giveToUser({scratch / "locked"});
    unprivileged::run([&] {
        int fd = kInvalidFile;
        EXPECT_EQ(openFile(scratch / "locked", FileAccess::Read, FileCreation::OpenExisting, fd), kFileAccessDenied);
    });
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

namespace
{
// Fails the test instead of hanging it when a call waits for the other end of a FIFO.
struct Watchdog
{
    explicit Watchdog(unsigned seconds)
    {
        std::signal(SIGALRM, [](int) {
            static const char text[] = "waited on a special file\n";
            (void)!::write(2, text, sizeof text - 1);
            ::_exit(4);
        });
        ::alarm(seconds);
    }
    ~Watchdog()
    {
        ::alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
};

struct stat statOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}
std::string bytesOf(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    if (f)
        std::fclose(f);
    return text;
}
} // namespace

// A symbolic link the user made stays, for every file replaced whole: the file it leads to (through a chain of
// links, in another folder) gets the bytes. What can't be replaced is refused with its own reason, and nothing
// changes: a file the user made read-only (refused for root as for users), a broken link (nothing is created behind
// it), a FIFO, a folder. Writing in place refuses the same files.
TEST(PlatformFiles, ReplacingFollowsLinksAndRefusesWhatTheUserProtected)
{
    ScratchFolder scratch;
    scratch.makeFolder("presets");
    scratch.makeFolder("elsewhere");
    scratch.writeFile("elsewhere/Real.tvq", "old");
    ASSERT_EQ(::chmod((scratch / "elsewhere/Real.tvq").c_str(), 0640), 0);
    scratch.makeLink("../elsewhere/Real.tvq", "presets/Link.tvq");
    scratch.makeLink("Link.tvq", "presets/Chain.tvq");
    for (const char* name : {"Link.tvq", "Chain.tvq"})
    {
        SCOPED_TRACE(name);
        const std::string content = std::string("new through ") + name;
        const std::string link = scratch / (std::string("presets/") + name);
        std::string target;
        EXPECT_EQ(replaceTarget(link, target), kFileOk);
        EXPECT_EQ(target, scratch / "elsewhere/Real.tvq");
        ASSERT_EQ(replaceFileContent(link, content.data(), content.size()), kFileOk);
        EXPECT_TRUE(S_ISLNK(statOf(link).st_mode)) << "the link stays";
        EXPECT_EQ(scratch.readFile("elsewhere/Real.tvq"), content);
        EXPECT_EQ(statOf(scratch / "elsewhere/Real.tvq").st_mode & 0777, 0640u);
    }

    scratch.writeFile("presets/RO.tvq", "kept");
    ASSERT_EQ(::chmod((scratch / "presets/RO.tvq").c_str(), 0444), 0);
    scratch.makeLink("RO.tvq", "presets/LinkToRO.tvq");
    scratch.makeLink("Gone.tvq", "presets/Dangling.tvq");
    ASSERT_EQ(::mkfifo((scratch / "presets/Pipe.tvq").c_str(), 0644), 0);
    scratch.makeFolder("presets/Folder.tvq");
    struct Case
    {
        const char* name;
        int refused;
    };
    const Case cases[] = {{"RO.tvq", kFileReadOnly},
                          {"LinkToRO.tvq", kFileReadOnly},
                          {"Dangling.tvq", kFileBrokenLink},
                          {"Pipe.tvq", kFileBadType},
                          {"Folder.tvq", kFileIsFolder}};
    Watchdog watchdog(20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / (std::string("presets/") + c.name);
        const struct stat before = statOf(path);
        std::string target = "x";
        EXPECT_EQ(replaceTarget(path, target), c.refused);
        EXPECT_EQ(target, "");
        EXPECT_EQ(replaceFileContent(path, "new", 3), c.refused);
        int fd = kInvalidFile;
        EXPECT_EQ(openFile(path, FileAccess::Write, FileCreation::CreateAlways, fd),
                  c.refused == kFileIsFolder ? kFileNotFound : c.refused);
        EXPECT_EQ(fd, kInvalidFile);
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_NE(describeFileError(c.refused), describeFileError(kFileNotFound)) << "the real reason is told";
    }
    EXPECT_EQ(scratch.readFile("presets/RO.tvq"), "kept");
    EXPECT_FALSE(scratch.exists("presets/Gone.tvq"));
    EXPECT_EQ(describeFileError(kFileReadOnly), "the file is read-only");
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(scratch / "presets", entries), kFileOk);
    for (const FolderEntry& e : entries)
        EXPECT_EQ(e.name.rfind(".qdx2-save-", 0), std::string::npos) << "no new file left behind: " << e.name;
}

// As a user (nobody, when the tests run as root): a file the user made read-only and another user's file reached
// through a link in the user's own folder keep their bytes and owner. Root replacing a user's file through a link
// leaves it the user's.
TEST(PlatformFiles, AnotherUsersFileIsNeverHandedToTheUser)
{
    ScratchFolder scratch;
    scratch.makeFolder("mine");
    scratch.writeFile("mine/RO.tvq", "mine, read-only");
    ASSERT_EQ(::chmod((scratch / "mine/RO.tvq").c_str(), 0444), 0);
    // Another user's file: root's under root (the body runs as nobody), else a system file.
    const bool root = ::geteuid() == 0;
    const std::string others = root ? scratch / "Others.tvq" : std::string("/etc/passwd");
    if (root)
        scratch.writeFile("Others.tvq", "another user's");
    scratch.makeLink(others, "mine/Link.tvq");
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    unprivileged::giveToUser({scratch / "mine", scratch / "mine/RO.tvq", scratch / "mine/Link.tvq"});
    const struct stat othersBefore = statOf(others);
    const std::string othersBytes = bytesOf(others);

    unprivileged::run([&] {
        EXPECT_EQ(replaceFileContent(scratch / "mine/RO.tvq", "new", 3), kFileReadOnly);
        const int refused = replaceFileContent(scratch / "mine/Link.tvq", "new", 3);
        EXPECT_TRUE(refused == kFileReadOnly || refused == kFileOtherOwner) << refused;
        EXPECT_TRUE(S_ISLNK(statOf(scratch / "mine/Link.tvq").st_mode));
        // A file of its own the user may write is replaced as before.
        EXPECT_EQ(replaceFileContent(scratch / "mine/Own.tvq", "own", 3), kFileOk);
        EXPECT_EQ(statOf(scratch / "mine/Own.tvq").st_uid, unprivileged::user());
    });
    EXPECT_EQ(scratch.readFile("mine/RO.tvq"), "mine, read-only");
    const struct stat othersAfter = statOf(others);
    EXPECT_EQ(othersAfter.st_ino, othersBefore.st_ino);
    EXPECT_EQ(othersAfter.st_uid, othersBefore.st_uid);
    EXPECT_EQ(bytesOf(others), othersBytes);

    if (root)
    {
        // Root saving through a link to the user's file: replaced, and still the user's with its permission bits.
        ASSERT_EQ(::lchown((scratch / "Others.tvq").c_str(), unprivileged::kNobody, unprivileged::kNobody), 0);
        ASSERT_EQ(::chmod((scratch / "Others.tvq").c_str(), 0604), 0);
        ASSERT_EQ(replaceFileContent(scratch / "mine/Link.tvq", "by root", 7), kFileOk);
        EXPECT_EQ(scratch.readFile("Others.tvq"), "by root");
        const struct stat st = statOf(scratch / "Others.tvq");
        EXPECT_EQ(st.st_uid, unprivileged::kNobody);
        EXPECT_EQ(st.st_gid, unprivileged::kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
}

// Only regular files are opened: a FIFO (or a link to one) is refused at once, for reading and for writing, and is
// told apart from a file by the folder listing and the path information. Nothing waits for the other end.
TEST(PlatformFiles, SpecialFilesAreNeverOpened)
{
    ScratchFolder scratch;
    ASSERT_EQ(::mkfifo((scratch / "Pipe.tvq").c_str(), 0644), 0);
    scratch.makeLink("Pipe.tvq", "ToPipe.tvq");
    Watchdog watchdog(20);
    for (const char* name : {"Pipe.tvq", "ToPipe.tvq"})
    {
        SCOPED_TRACE(name);
        for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite})
        {
            int fd = kInvalidFile;
            EXPECT_EQ(openFile(scratch / name, access, FileCreation::OpenExisting, fd), kFileBadType);
            EXPECT_EQ(fd, kInvalidFile);
        }
        PathInfo info;
        ASSERT_EQ(getPathInfo(scratch / name, info), kFileOk);
        EXPECT_EQ(info.kind, PathKind::Other);
        EXPECT_EQ(getPathKind(scratch / name), PathKind::Other);
    }
    int fd = kInvalidFile;
    EXPECT_EQ(openFile("/dev/null", FileAccess::Read, FileCreation::OpenExisting, fd), kFileBadType);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(scratch.path(), entries), kFileOk);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, PathKind::Other);
    EXPECT_EQ(entries[1].kind, PathKind::Other);
}

// A process killed while saving leaves its new file behind: the next write into that folder removes it once its
// process is gone and it is older than a save takes. A running process's file, a fresh one, a file a live writer
// holds locked and other hidden files stay.
TEST(PlatformFiles, NewFilesOfProcessesKilledWhileSavingAreRemovedAtTheNextWrite)
{
    ScratchFolder scratch;
    scratch.makeFolder("presets");
    // A process that is gone: a child that saved half a preset and was killed.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        ::pause();
        ::_exit(0);
    }
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    const std::string stale = saveFileName(killed, 0);
    const std::string fresh = saveFileName(killed, 1);
    const std::string running = saveFileName(::getppid(), 7);
    const std::string own = saveFileName(::getpid(), 1000000);
    for (const std::string& name : {stale, fresh, running, own, std::string(".qdx2-save-x-1.tmp")})
        scratch.writeFile("presets/" + name, "half a preset");
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - kStaleSaveSeconds - 5, 0}};
    for (const std::string& name : {stale, running, own, std::string(".qdx2-save-x-1.tmp")})
        ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / (std::string("presets/") + name)).c_str(), old, 0), 0);

    // A writer whose process number means nothing here (another PID namespace, another machine) and whose save
    // stalled: its file looks like a dead process's, but the writer holds it locked.
    const std::string stalled = saveFileName(killed, 2);
    scratch.writeFile("presets/" + stalled, "half a preset");
    ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / ("presets/" + stalled)).c_str(), old, 0), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        const int fd = ::open((scratch / ("presets/" + stalled)).c_str(), O_WRONLY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(ok, 'y');

    ASSERT_EQ(replaceFileContent(scratch / "presets/A.tvq", "a", 1), kFileOk);
    EXPECT_FALSE(scratch.exists("presets/" + stale));
    for (const std::string& name : {fresh, running, own, std::string(".qdx2-save-x-1.tmp"), stalled})
        EXPECT_TRUE(scratch.exists("presets/" + name)) << name;

    // Once that writer is gone, its file is a left-over like any other.
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(replaceFileContent(scratch / "presets/A.tvq", "b", 1), kFileOk);
    EXPECT_FALSE(scratch.exists("presets/" + stalled));
}
