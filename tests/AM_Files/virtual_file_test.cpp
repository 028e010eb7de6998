/*
 * Checks the virtual file classes against real files in a scratch folder, first by opening a file
 * directly through openOn and then by number through openDataFile. Content is written through the
 * object and compared with the bytes on disk, which in several tests are read only after the last
 * reference has been released. A file that cannot be opened comes back as an object in the error
 * state, not as a null pointer, and its calls then give neutral answers. The DataFiles tests add
 * the names and folders chosen for each file number and the replacement of a file on release.
 */
#include "AM_Files/AM_FileService.h"

#include "filesystem_scratch.h"
#include "support/home_environment.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <string>

namespace {

// Passes a limit one below the buffer size, so the last byte stays outside it. The returned string
// is a copy up to the first zero byte, so the local buffer may go.
std::string narrow(const AM_String& s)
{
    char buffer[512];
    s.copyToBuffer(buffer, sizeof buffer - 1);
    return buffer;
}

// With failed set, the object is built in the error state even though the file itself may exist.
AM_VirtualFilePtr openOn(const ScratchFolder& scratch, const std::string& name, AM_FileAccessMode access,
                         bool failed = false)
{
    AM_File file(AM_String(scratch.at(name).c_str()));
    return boost::make_shared<AM_VirtualFile_AMFile>(file, access, failed);
}

TEST(VirtualFile, ByteAccess)
{
    ScratchFolder scratch;
    scratch.writeFile("abc.txt", "abc");
    scratch.writeFile("empty.txt", "");
    AM_VirtualFilePtr f = openOn(scratch, "abc.txt", AM_FileAccess_Read);
    ASSERT_FALSE(f->hasError());
    EXPECT_EQ(f->getSize(), 3);
    // Negative positions count from the end: with 3 bytes, -1 means 3 - 1 = 2, the 'c', and -3 the
    // 'a', while -4 falls before the start. Positions outside give 0, and INT64_MAX checks that
    // the range test doesn't overflow.
    struct Case {
        int64_t position;
        char expected;
    } cases[] = {{0, 'a'}, {2, 'c'}, {3, 0}, {-1, 'c'}, {-3, 'a'}, {-4, 0}, {4, 0}, {-100, 0}, {INT64_MAX, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(f->getByte(c.position), c.expected) << c.position;

    AM_VirtualFilePtr empty = openOn(scratch, "empty.txt", AM_FileAccess_Read);
    EXPECT_EQ(empty->getByte(-1), 0);
    EXPECT_EQ(empty->getByte(0), 0);
    // An out-of-range position is an ordinary answer of 0 and doesn't put the file in error.
    EXPECT_FALSE(empty->hasError());
}

TEST(VirtualFile, WriteDropsTheCachedContent)
{
    ScratchFolder scratch;
    scratch.writeFile("f.txt", "hello");
    AM_VirtualFilePtr f = openOn(scratch, "f.txt", AM_FileAccess_ReadWrite);
    EXPECT_STREQ(f->getContentBuffer(), "hello");
    EXPECT_EQ(f->tell(), 5); // reading leaves the position after the bytes read
    // Without going back to the start, the write would land at position 5 and append instead of
    // replacing the 'h'.
    EXPECT_EQ(f->seek(0, 0), 0);
    EXPECT_EQ(f->write("J", 1), 1);
    EXPECT_STREQ(f->getContentBuffer(), "Jello");
    // Reading the content has left the position at the end again, so the next write appends:
    // "Jello" becomes "Jello!".
    EXPECT_EQ(f->seek(0, 1), 0);
    EXPECT_EQ(f->write("!", 1), 1);
    EXPECT_STREQ(f->getContentBuffer(), "Jello!");
    EXPECT_EQ(f->getDate(1), 0);
    EXPECT_GT(f->getDate(0), 2000 << 16);
    EXPECT_FALSE(f->hasError());

    // Writing the cached content back (the buffer is dropped only after the write).
    char* content = f->getContentBuffer();
    // content points into the buffer held by the file, so it must not be used once the write below
    // has returned.
    EXPECT_EQ(f->seek(0, 0), 0);
    EXPECT_EQ(f->write(content, 6), 6);
    EXPECT_EQ(scratch.readFile("f.txt"), "Jello!");
}

TEST(VirtualFile, WritableAndReadableChecks)
{
    ScratchFolder scratch;
    scratch.writeFile("f.txt", "content");

    AM_VirtualFilePtr rw = openOn(scratch, "f.txt", AM_FileAccess_ReadWrite);
    // A position in the middle shows that isWritable puts it back: tell must still answer 3
    // afterwards.
    EXPECT_EQ(rw->seek(3, 0), 0);
    EXPECT_TRUE(rw->isWritable());
    EXPECT_EQ(rw->tell(), 3);
    EXPECT_TRUE(rw->isReadable());
    // Drops the only reference, so the file is closed before its bytes are compared on disk; the
    // writable test must not have changed them.
    rw.reset();
    EXPECT_EQ(scratch.readFile("f.txt"), "content");

    AM_VirtualFilePtr readOnly = openOn(scratch, "f.txt", AM_FileAccess_Read);
    EXPECT_FALSE(readOnly->isWritable());
    EXPECT_TRUE(readOnly->isReadable());
    EXPECT_FALSE(readOnly->hasError());

    // Write-only: not readable; the writable test cannot read the content and fails for good.
    AM_VirtualFilePtr writeOnly = openOn(scratch, "f.txt", AM_FileAccess_Write);
    EXPECT_FALSE(writeOnly->isReadable());
    EXPECT_FALSE(writeOnly->hasError());
    EXPECT_FALSE(writeOnly->isWritable());
    EXPECT_TRUE(writeOnly->hasError());
    EXPECT_EQ(scratch.readFile("f.txt"), "content");
}

TEST(VirtualFile, ErrorsAreStickyAndNeutral)
{
    ScratchFolder scratch;
    scratch.writeFile("f.txt", "content");
    // Has to exist before the failing calls, since the log is searched after the loop.
    LogCapture log;
    AM_VirtualFilePtr failed = openOn(scratch, "f.txt", AM_FileAccess_Read, true);
    AM_VirtualFilePtr missing = openOn(scratch, "missing.txt", AM_FileAccess_Read);
    auto errorFile = boost::make_shared<AM_VirtualErrorFile>();
    // The casts give the braced list a single element type. The raw pointers own nothing; the
    // three shared pointers above keep the objects alive through the loop.
    for (AM_VirtualFile* f : {static_cast<AM_VirtualFile*>(failed.get()), static_cast<AM_VirtualFile*>(missing.get()),
                              static_cast<AM_VirtualFile*>(errorFile.get())}) {
        EXPECT_TRUE(f->hasError());
        EXPECT_FALSE(f->isReadable());
        EXPECT_FALSE(f->isWritable());
        EXPECT_EQ(f->getSize(), 0);
        EXPECT_NE(f->seek(0, 0), 0);
        EXPECT_EQ(f->tell(), 0);
        EXPECT_EQ(f->write("x", 1), 0);
        EXPECT_EQ(f->getContentBuffer(), nullptr);
        EXPECT_EQ(f->getByte(0), 0);
        EXPECT_EQ(f->getDate(0), 0);
        // Returns nothing to check; that it wrote nothing shows in the unchanged file below.
        f->fprintf(10, "%d", 5);
    }
    EXPECT_EQ(scratch.readFile("f.txt"), "content");
    EXPECT_TRUE(log.contains("!hasError()"));

    // A failing call sets the flag for good: seeking before the start fails.
    AM_VirtualFilePtr f = openOn(scratch, "f.txt", AM_FileAccess_Read);
    EXPECT_NE(f->seek(-10, 0), 0);
    EXPECT_TRUE(f->hasError());
    // The same call succeeds with 0 on a healthy file; here it answers 1 because of the earlier
    // failure.
    EXPECT_EQ(f->seek(0, 0), 1);
    EXPECT_EQ(f->getContentBuffer(), nullptr);
}

TEST(VirtualFile, FormattedPrint)
{
    ScratchFolder scratch;
    scratch.writeFile("out.txt", "");
    LogCapture log;
    AM_VirtualFilePtr f = openOn(scratch, "out.txt", AM_FileAccess_ReadWrite);
    AM_String name(u"n\u00e4me");
    f->fprintf(100, "%S %.3f %x|", &name, 1.5, 255);
    EXPECT_FALSE(log.contains("length exceeded"));
    // Exactly maxLen characters: written whole, and logged.
    f->fprintf(5, "%s", "12345");
    EXPECT_TRUE(log.contains("fprintv: length exceeded maxLen!: 5 >= 5"));
    // Released first so that everything printed has reached the disk before it is read.
    f.reset();
    EXPECT_EQ(scratch.readFile("out.txt"), "n\xC3\xA4me 1.500 ff|12345");
}

// Gives each test a scratch folder of its own as the home environment. The member order matters:
// environment is built from scratch, so scratch must be declared first, and it is then destroyed
// last.
class DataFiles : public ::testing::Test {
protected:
    ScratchFolder scratch;
    HomeEnvironment environment{scratch.folder()};
    AM_ProductNames names{"QDX2", "QDXc", "Varnel"};
};

// Numbers 1 and 5 give fixed names, 2 is put together from the third and second product names, and
// 6 is the first one alone. Number 3 has no name and number 0 no folder; both give an empty
// string, not a null pointer.
TEST_F(DataFiles, Names)
{
    EXPECT_EQ(narrow(*getDataFileName(names, 1)), "Midi.Bank.Cache.txt");
    EXPECT_EQ(narrow(*getDataFileName(names, 2)), "com.Varnel.QDXc.midiassign.txt");
    EXPECT_EQ(narrow(*getDataFileName(names, 5)), "State.out.txt");
    EXPECT_EQ(narrow(*getDataFileName(names, 6)), "QDX2");
    EXPECT_TRUE(getDataFileName(names, 3)->isEmpty());
    EXPECT_TRUE(getDataFileFolder(names, 0)->isEmpty());
}

TEST_F(DataFiles, StateDumpLivesInTheUserDataFolder)
{
    // The folder ends in a slash, so the file name can be appended directly.
    EXPECT_EQ(narrow(*getDataFileFolder(names, 5)), scratch.folder() + "/data/Varnel/");

    // The folder is not created for it: without it the file cannot be made.
    AM_VirtualFilePtr absent = openDataFile(names, 5, true, true);
    ASSERT_TRUE(absent);
    EXPECT_TRUE(absent->hasError());

    // The parent comes first; the file can be made only when both levels exist.
    scratch.makeFolder("data");
    scratch.makeFolder("data/Varnel");
    EXPECT_TRUE(openDataFile(names, 5, false, false)->hasError()); // missing, not created
    AM_VirtualFilePtr created = openDataFile(names, 5, true, true);
    ASSERT_FALSE(created->hasError());
    EXPECT_TRUE(created->isWritable());
    created->fprintf(100, "state");
    // The bytes reach the disk on release, so this must come before the file is read back.
    created.reset();
    EXPECT_EQ(scratch.readFile("data/Varnel/State.out.txt"), "state");
    // The temporary file object lives until the end of the full expression, so its buffer is still
    // valid while the strings are compared.
    EXPECT_STREQ(openDataFile(names, 5, false, false)->getContentBuffer(), "state");

    AM_VirtualFilePtr unknown = openDataFile(names, 4, true, true);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->hasError());
}

// A data file opened for writing keeps its bytes on disk until it is released, then is replaced whole with what it
// holds (its old bytes changed by the writes); one the user made read-only opens in error and keeps its bytes.
TEST_F(DataFiles, WritingReplacesTheFileWholeWhenReleased)
{
    scratch.makeFolder("data");
    scratch.makeFolder("data/Varnel");
    scratch.writeFile("data/Varnel/State.out.txt", "hello");
    // The last argument is false here, and the old content is kept: "hello" is what the file holds
    // after opening.
    AM_VirtualFilePtr file = openDataFile(names, 5, true, false);
    ASSERT_FALSE(file->hasError());
    EXPECT_STREQ(file->getContentBuffer(), "hello");
    EXPECT_EQ(file->seek(0, 0), 0);
    EXPECT_EQ(file->write("J", 1), 1);
    // The write has changed only what the object holds; the disk still shows the old bytes until
    // the reset below.
    EXPECT_EQ(scratch.readFile("data/Varnel/State.out.txt"), "hello");
    file.reset();
    EXPECT_EQ(scratch.readFile("data/Varnel/State.out.txt"), "Jello");

    // 0444 leaves read permission only, which opening for writing must respect.
    ASSERT_EQ(::chmod(scratch.at("data/Varnel/State.out.txt").c_str(), 0444), 0);
    EXPECT_TRUE(openDataFile(names, 5, true, false)->hasError());
    EXPECT_EQ(scratch.readFile("data/Varnel/State.out.txt"), "Jello");
}

} // namespace
