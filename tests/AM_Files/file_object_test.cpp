/*
 * Runs file and folder objects against a real scratch folder and pins down their stored path form,
 * error numbers, notices and iteration order. The fixture makes the scratch folder the home
 * folder, so look-ups through HOME stay inside it. Calls report through an error out-parameter: on
 * success a directory object moves to the new folder or points a file object at a path, and the
 * refused calls tested here leave that object as it was. Notices and their once-per-run state
 * outlive a single test, so tests that provoke them reset or drain them around their checks.
 */
#include "AM_Files/AM_FileObject.h"

#include "foundation/AM_Utf8.h"
#include "platform/folders.h"
#include "platform/notices.h"
#include "platform/test_scratch_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/time.h>

namespace
{

std::string utf8(const AM_String& s)
{
    // A text without characters becomes a visible marker, so a comparison fails with a readable
    // message and no null pointer reaches the length count.
    return s.chars() ? AM_Utf8::toUtf8(std::u16string_view(s.chars(), AM_Utf8::length16(s.chars()))) : "<invalid>";
}

AM_String wide(const std::string& s)
{
    return AM_String(s.c_str());
}

std::string pathOf(const AM_FileObject& object)
{
    AM_String p;
    object.getPath(p);
    return utf8(p);
}

class FileObjects : public testing::Test
{
protected:
    // rfind with position 0 matches at the very start only, so this is a prefix test. A failed
    // ASSERT in SetUp keeps the test body from running, which matters because the bodies create
    // and delete files.
    void SetUp() override
    {
        ASSERT_EQ(scratch.path().rfind("/tmp/", 0), 0u);
        // The log's desktop look-up and everything else stay inside the scratch folder.
        const std::string home = scratch.path();
        // The look-up is called long after SetUp has returned, so it captures the folder text by
        // value; a reference to the local would dangle. Any name other than HOME is answered as
        // unset, which keeps the machine's own variables out of the tests.
        platform::setEnvironmentLookup([home](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME")
                return home;
            return std::nullopt;
        });
        ASSERT_EQ(platform::homeFolder(), home);
    }
    // The look-up is set outside the fixture object, so it has to be cleared here or the next test
    // would still get this fixture's folder as its home.
    void TearDown() override { platform::setEnvironmentLookup(nullptr); }
    AM_Directory scratchDir() const { return AM_Directory(wide(scratch.path())); }
    ScratchFolder scratch;
};

} // namespace

TEST(FileObjectNames, FileNameAndParentPath)
{
    // A folder is stored with a trailing slash whether or not one was given, and an empty folder
    // text becomes the root. The file name ignores that slash: "/a/b" as a folder is stored as
    // "/a/b/", is named "b" and has the parent "/a/". The root and a bare name have no parent.
    const struct
    {
        const char* path;
        AM_FileObjectType type;
        const char* stored;
        const char* fileName;
        const char* parent; // "-" when there is none (the out text stays unchanged)
    } cases[] = {
        {"/a/b.txt", AM_FileObjectType_File, "/a/b.txt", "b.txt", "/a/"},
        {"/a/b/", AM_FileObjectType_Folder, "/a/b/", "b", "/a/"},
        {"/a/b", AM_FileObjectType_Folder, "/a/b/", "b", "/a/"},
        {"/a/", AM_FileObjectType_Folder, "/a/", "a", "/"},
        {"/", AM_FileObjectType_Folder, "/", "", "-"},
        {"", AM_FileObjectType_Folder, "/", "", "-"},
        {"b.txt", AM_FileObjectType_File, "b.txt", "b.txt", "-"},
        {"/\xC3\xA4/\xE2\x82\xAC.tvq", AM_FileObjectType_File, "/\xC3\xA4/\xE2\x82\xAC.tvq", "\xE2\x82\xAC.tvq",
         "/\xC3\xA4/"},
    };
    for (const auto& c : cases)
    {
        AM_FileObject object(wide(c.path), c.type);
        EXPECT_EQ(pathOf(object), c.stored) << c.path;
        AM_String name;
        object.getFileName(name);
        EXPECT_EQ(utf8(name), c.fileName) << c.path;
        AM_String parent(u"-");
        // Starting at -1 shows that the call itself writes 0, also where there is no parent and
        // the out text stays "-".
        AM_FileErr err = -1;
        object.getParentPath(err, parent);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(utf8(parent), c.parent) << c.path;
    }
    AM_File file;
    AM_Directory folder;
    EXPECT_STREQ(file.getName(), "File");
    EXPECT_STREQ(folder.getName(), "Directory");
    EXPECT_EQ(pathOf(folder), "/");
}

TEST_F(FileObjects, TypeIsCachedOnlyOnceKnown)
{
    // Nothing exists at this path yet. The undetermined answer must not be kept, or the folder
    // made two lines later would go unnoticed.
    AM_FileObject entry(wide(scratch / "later"), AM_FileObjectType_Undetermined);
    EXPECT_EQ(entry.getType(), AM_FileObjectType_Undetermined);
    scratch.makeFolder("later");
    EXPECT_EQ(entry.getType(), AM_FileObjectType_Folder);
    // The object is made before its file, so the answer below can only come from a look at the
    // disk made afterwards.
    AM_FileObject file(wide(scratch / "f"), AM_FileObjectType_Undetermined);
    scratch.writeFile("f", "");
    EXPECT_EQ(file.getType(), AM_FileObjectType_File);
}

TEST_F(FileObjects, DateIsPackedUtcOrOneWithTheErrorFlag)
{
    scratch.writeFile("dated", "x");
    // utimes takes the access time first and the modification time second; both are set alike. One
    // second before midnight UTC makes a local-time conversion show up: in a zone east of UTC the
    // day would already be 1 March.
    const timeval leapDayLate[2] = {{1709251199, 0}, {1709251199, 0}}; // 2024-02-29 23:59:59 UTC
    ASSERT_EQ(::utimes((scratch / "dated").c_str(), leapDayLate), 0);
    AM_File dated(wide(scratch / "dated"));
    // The year sits above bit 16, the month in bits 8 to 15 and the day in the low byte, so packed
    // dates compare in calendar order. Here that gives 132644864 + 512 + 29 = 132645405.
    EXPECT_EQ(dated.getDate(), (2024 << 16) | (2 << 8) | 29);
    EXPECT_FALSE(dated.hasDateError());

    AM_File missing(wide(scratch / "missing"));
    EXPECT_TRUE(missing.hasDateError());
    // As a packed date 1 would mean year 0, month 0, day 1, so it cannot be mistaken for a real
    // date.
    EXPECT_EQ(missing.getDate(), 1);
}

TEST_F(FileObjects, EnterFolderAndOpenFile)
{
    scratch.writeFile("file.txt", "content");
    scratch.makeFolder("sub");
    AM_Directory dir = scratchDir();
    const std::string root = scratch.path() + "/";
    AM_FileErr err = -1;

    // The last argument allows creating a missing folder. It does not help when a file already has
    // the name: the answer is 80 and the directory object stays where it was.
    dir.enterFolder(err, u"file.txt", true);
    EXPECT_EQ(err, 80);
    EXPECT_EQ(pathOf(dir), root);
    dir.enterFolder(err, u"nothing", false);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(pathOf(dir), root);

    AM_File file;
    // A folder in the place of a file counts as not found, even though creating is allowed here.
    dir.openFile(err, u"sub", file, true);
    EXPECT_EQ(err, 2);
    dir.openFile(err, u"absent.txt", file, false);
    EXPECT_EQ(err, 2);
    EXPECT_FALSE(scratch.exists("absent.txt"));
    dir.openFile(err, u"file.txt", file, false);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pathOf(file), root + "file.txt");
    // openFile only points the object at the path. Reading or writing still needs a call to open.
    EXPECT_FALSE(file.isOpen());
    dir.openFile(err, u"new.txt", file, true);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pathOf(file), root + "new.txt");
    EXPECT_EQ(scratch.readFile("new.txt"), "");

    dir.enterFolder(err, u"made", true);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pathOf(dir), root + "made/");
    EXPECT_TRUE(scratch.exists("made"));
    dir.moveToParent(err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pathOf(dir), root);

    bool isFolder = false;
    EXPECT_TRUE(dir.exists(u"sub", &isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(dir.exists(u"file.txt", &isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_FALSE(dir.exists(u"nothing", &isFolder));
    EXPECT_FALSE(isFolder);
}

TEST_F(FileObjects, LinksStandForShortcuts)
{
    scratch.makeFolder("target");
    // The first link leads to a real folder, the second to a path that does not exist.
    scratch.makeLink(scratch / "target", "name");
    scratch.makeLink(scratch / "gone", "broken");
    AM_Directory dir = scratchDir();
    AM_FileErr err = -1;
    bool isFolder = false;
    EXPECT_TRUE(dir.exists(u"name", &isFolder));
    EXPECT_TRUE(isFolder);
    // A broken link is there, as a file: entering it is refused like entering a file.
    EXPECT_TRUE(dir.exists(u"broken", &isFolder));
    EXPECT_FALSE(isFolder);
    dir.enterFolder(err, u"broken", true);
    EXPECT_EQ(err, 80);
    dir.enterFolder(err, u"name", false);
    EXPECT_EQ(err, 0);
    // Entering through a link keeps the link's own name in the path; the target's path does not
    // replace it.
    EXPECT_EQ(pathOf(dir), scratch / "name/");

    // Removing a link removes the link only.
    AM_Directory link(wide(scratch / "name"));
    // The folder's stored path ends in a slash, and POSIX path look-up follows a link written that
    // way to its target. The checks below make sure that the link goes and the target stays.
    link.remove(err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(scratch.exists("name"));
    EXPECT_TRUE(scratch.exists("target"));
}

TEST_F(FileObjects, CreateFileNeverReplacesWithoutOverwriteAndNotifiesOnce)
{
    // Both steps are needed before counting: the reset lets the notice appear again in this run,
    // and the drain removes notices left by earlier tests.
    resetPermissionNoticesForTesting();
    platform::takeNotices();
    scratch.writeFile("exists.txt", "old");
    AM_Directory dir = scratchDir();
    AM_File file;
    AM_FileErr err = -1;

    dir.createFile(err, u"exists.txt", file, false);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(scratch.readFile("exists.txt"), "old");
    EXPECT_EQ(pathOf(file), "");
    // The second refusal is there for the count below: two failures, but a single notice.
    dir.createFile(err, u"exists.txt", file, false);
    EXPECT_EQ(err, 5);

    std::vector<platform::Notice> notices = platform::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Varnel Error 1");
    EXPECT_EQ(notices[0].text, "file couldn't be created to " + scratch.path() +
                                   "/exists.txt - this is most likely a problem with file permissions.The "
                                   "installation manual shows how to move the data directory into your Documents "
                                   "location.");

    dir.createFile(err, u"exists.txt", file, true);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(scratch.readFile("exists.txt"), "");
    EXPECT_EQ(pathOf(file), scratch / "exists.txt");

    // Opening has a once-per-run notice of its own.
    AM_File missing(wide(scratch / "missing.txt"));
    missing.open(err, AM_FileAccess_Read);
    EXPECT_EQ(err, 2);
    EXPECT_FALSE(missing.isOpen());
    // Fails again with another access mode, which must not bring a second notice either.
    missing.open(err, AM_FileAccess_Write);
    notices = platform::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Varnel Error 3");
    EXPECT_EQ(notices[0].text.rfind("file couldn't be opened " + scratch.path() + "/missing.txt - this", 0), 0u);
}

TEST_F(FileObjects, ReadWriteSeekThroughAFile)
{
    AM_Directory dir = scratchDir();
    AM_File file;
    AM_FileErr err = -1;
    dir.createFile(err, u"data.bin", file, false);
    ASSERT_EQ(err, 0);
    file.open(err, AM_FileAccess_ReadWrite);
    ASSERT_EQ(err, 0);
    size_t done = 0;
    file.writeBytes(err, "abcdefgh", 8, done);
    EXPECT_EQ(done, 8u);
    int64_t position = -1, size = -1;
    // After eight written bytes the position and the end are both 8, so 8 - 3 = 5 fits either as
    // the origin.
    file.seek(err, -3, 1);
    file.getPosition(err, position);
    EXPECT_EQ(position, 5);
    // Origin 2 counts from the current position: 5 - 1 = 4. Counted from the end it would be 7.
    file.seek(err, -1, 2);
    file.getPosition(err, position);
    EXPECT_EQ(position, 4);
    file.seek(err, 2, 7); // any other origin: from the start
    char buffer[8] = {};
    file.readBytes(err, buffer, 3, done);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(buffer, done), "cde");
    file.size(err, size);
    EXPECT_EQ(size, 8);
    file.close(err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(file.isOpen());

    // The count still holds 3 from the last read, so the check for 0 shows that a failed read
    // resets it.
    file.readBytes(err, buffer, 3, done);
    EXPECT_NE(err, 0);
    EXPECT_EQ(done, 0u);
    file.close(err);
    EXPECT_NE(err, 0);

    AM_File folderAsFile(wide(scratch.path()));
    // Opening the folder fails and may raise the once-per-run notice. Resetting first and draining
    // afterwards keeps this test independent of the others.
    resetPermissionNoticesForTesting();
    folderAsFile.open(err, AM_FileAccess_Read);
    EXPECT_EQ(err, 2);
    platform::takeNotices();
}

TEST_F(FileObjects, RemoveFilesAndFolders)
{
    scratch.writeFile("f", "");
    scratch.makeFolder("d");
    scratch.writeFile("d/inner", "");
    AM_FileErr err = -1;
    // With the type left undetermined, remove has to find out for itself that this is a file.
    AM_FileObject file(wide(scratch / "f"), AM_FileObjectType_Undetermined);
    file.remove(err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(scratch.exists("f"));
    AM_Directory folder(wide(scratch / "d"));
    folder.remove(err);
    // A folder that still has entries is refused with 145 and nothing in it is deleted; it can go
    // once the inner file is gone.
    EXPECT_EQ(err, 145);
    AM_File inner(wide(scratch / "d/inner"));
    inner.remove(err);
    folder.remove(err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(scratch.exists("d"));
}

TEST_F(FileObjects, IteratorYieldsFilesFoldersAndLinkTargetsInNameOrder)
{
    // The target lies outside the listed folder, so a path resolved through the link differs
    // visibly from the link's own path.
    ScratchFolder elsewhere;
    elsewhere.makeFolder("T");
    scratch.writeFile("a.txt", "");
    scratch.makeFolder("b");
    scratch.makeLink(elsewhere / "T", "c");
    scratch.makeLink(scratch / "nowhere", "d");
    scratch.makeLink(scratch / "a.txt", "e");

    AM_Directory dir = scratchDir();
    AM_DirectoryIterator it(&dir, nullptr);
    std::vector<std::pair<std::string, std::string>> seen;
    while (AM_FileObject* entry = it.next())
    {
        // next hands over ownership of each entry, so the caller has to delete it.
        std::unique_ptr<AM_FileObject> owned(entry);
        seen.emplace_back(entry->getName(), pathOf(*entry));
    }
    // A link to a folder is yielded under its target's path, while the broken link and the link to
    // a file keep their own. The order follows the names in the listed folder: "T/" stands third
    // because its link is called "c".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"File", scratch / "a.txt"},  {"Directory", scratch / "b/"}, {"Directory", elsewhere / "T/"},
        {"File", scratch / "d"},      {"File", scratch / "e"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(it.next(), nullptr); // stays at the end

    AM_DirectoryIterator foldersOnly(&dir, [](AM_FileObject* e) { return e->getType() == AM_FileObjectType_Folder; });
    int folders = 0;
    while (AM_FileObject* entry = foldersOnly.next())
    {
        delete entry;
        ++folders;
    }
    // The two are "b" and the link "c", which the filter sees as a folder.
    EXPECT_EQ(folders, 2);
}

TEST_F(FileObjects, IteratorOverAMissingFolderTriesAgainLater)
{
    AM_Directory dir(wide(scratch / "later"));
    AM_DirectoryIterator it(&dir, nullptr);
    // Failing to open the folder is not the same as reaching the end: the iterator stays usable
    // and starts properly once the folder exists.
    EXPECT_EQ(it.next(), nullptr);
    scratch.makeFolder("later");
    scratch.writeFile("later/x", "");
    std::unique_ptr<AM_FileObject> entry(it.next());
    ASSERT_TRUE(entry);
    EXPECT_EQ(pathOf(*entry), scratch / "later/x");
}
