/*
 * Supplies byte access and formatted printing for virtual files, the neutral answers of the error
 * file, the file kept on disk, and the look-up that opens data files by kind. getByte and the
 * print calls rest on the virtual getSize, getContentBuffer and write, so they work with whatever
 * storage a subclass brings. The disk file's operations share one file position, one cached copy
 * of the content and one error flag. Its constructor opens, write drops the cache that
 * getContentBuffer fills, and the destructor commits a staged copy before it closes. openDataFile
 * combines folder and name and passes a failed look-up on as a file in error.
 */
#include "AM_Files/AM_FileService.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "foundation/AM_Debug.h"
#include "platform/folders.h"

#include <boost/make_shared.hpp>

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

// ---- Shared operations of every virtual file ----

char AM_VirtualFile::getByte(int64_t position)
{
    if (hasError())
        return 0;
    int64_t size = getSize();
    // Adding the size turns a negative position into an offset from the start: with 10 bytes, -1
    // becomes 9 and -10 becomes 0, while -11 becomes -1 and is turned away below.
    if (position < 0)
        position += size;
    // Outside -size .. size nothing is read: the buffer holds size bytes and the terminator.
    if (position < 0 || position > size)
        return 0;
    char* content = getContentBuffer();
    // Loading can fail even though hasError() was false above, so the pointer needs its own test.
    if (!content)
        return 0;
    return content[position];
}

void AM_VirtualFile::fprintv(int maxLen, const char* format, AM_ArgList args)
{
    if (hasError())
        return;
    std::string text;
    int length = AM_STD::sprintv(text, format, args);
    write(text.data(), length);
    // maxLen counts like a buffer size with room for a terminator: with 100, a text of 99
    // characters passes quietly and one of 100 is logged.
    if (length >= maxLen)
        AM_STD::debugPrint("fprintv: length exceeded maxLen!: %d >= %d", length, maxLen);
}

void AM_VirtualFile::fprintf(int maxLen, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // args is built while ap is live, and ap is ended before the formatting starts. This order
    // depends on AM_ArgList taking the arguments over in its constructor.
    AM_ArgList args(format, ap);
    va_end(ap);
    // The call is virtual, so the error file's empty fprintv silences fprintf as well.
    fprintv(maxLen, format, args);
}

// ---- The error file ----
// Its data operations are programming errors; they are logged and answered neutrally so that a
// forgotten hasError() test never takes the host down.

namespace {

void reportErrorFileCall(const char* operation)
{
    AM_STD::debugPrint("AM_VirtualErrorFile::%s called: !hasError() failed", operation);
}

} // namespace

int64_t AM_VirtualErrorFile::getSize()
{
    reportErrorFileCall("getSize");
    return 0;
}

int AM_VirtualErrorFile::getDate(int)
{
    reportErrorFileCall("getDate");
    return 0;
}

int AM_VirtualErrorFile::seek(int64_t, int)
{
    reportErrorFileCall("seek");
    // Seek reports success as 0, so the failing answer here has to be non-zero, unlike in the
    // other operations.
    return 1;
}

int64_t AM_VirtualErrorFile::tell()
{
    reportErrorFileCall("tell");
    return 0;
}

int64_t AM_VirtualErrorFile::write(const void*, int64_t)
{
    reportErrorFileCall("write");
    return 0;
}

char* AM_VirtualErrorFile::getContentBuffer()
{
    reportErrorFileCall("getContentBuffer");
    return nullptr;
}

// ---- A virtual file over a disk file ----

AM_VirtualFile_AMFile::AM_VirtualFile_AMFile(const AM_File& file, AM_FileAccessMode access, bool failed,
                                             Writing writing)
    : file_(file), access_(access), error_(failed)
{
    if (!error_) {
        AM_FileErr err = 0;
        // Staging needs both a replacing mode and an access that writes. A file opened for reading
        // with kReplaceKeeping, as openDataFile does when write is not set, is opened plainly and
        // has nothing to commit.
        staged_ = writing != kInPlace && access_ != AM_FileAccess_Read;
        if (staged_)
            file_.openStaged(err, writing == kReplaceFromEmpty);
        else
            file_.open(err, access_);
        if (err != 0) {
            AM_STD::debugPrint("AM_VirtualFile_AMFile: %s can't be opened (error %d)", file_.nativePath().c_str(),
                               err);
            error_ = true;
        }
    }
    // Work starts at the first byte whatever position the opening left; a failing seek sets the
    // error flag.
    if (!error_)
        seek(0, 0);
}

AM_VirtualFile_AMFile::~AM_VirtualFile_AMFile()
{
    // The test asks the file and not error_, so a file that opened and went wrong later is still
    // closed.
    if (file_.isOpen()) {
        AM_FileErr err = 0;
        // A copy that went wrong never replaces the file.
        if (staged_ && !error_) {
            // The commit has to come before the close. Its failure can only be logged, because no
            // caller is left to ask hasError().
            file_.commitStaged(err);
            if (err != 0)
                AM_STD::debugPrint("AM_VirtualFile_AMFile: %s was not replaced (error %d)",
                                   file_.nativePath().c_str(), err);
        }
        file_.close(err);
    }
}

bool AM_VirtualFile_AMFile::isWritable()
{
    if (error_ || access_ == AM_FileAccess_Read)
        return false;
    // Write the content back in place: proves the file takes writes without changing it.
    int64_t position = tell();
    // Loading the content moves the file position, which is why the position was saved first and
    // is restored after the write.
    char* content = getContentBuffer();
    int64_t size = getSize();
    seek(0, 0);
    // write drops the cache that content points into, so content may be compared with null
    // afterwards but not read.
    int64_t written = content ? write(content, size) : 0;
    seek(position, 0);
    // An empty file passes: its content is a buffer holding just the terminator, nothing is
    // written, and 0 equals the size.
    bool ok = !error_ && content != nullptr && written == size && getSize() == size;
    // A failed test puts the file in error for good, which also keeps a staged copy from being
    // committed.
    if (!ok)
        error_ = true;
    return ok;
}

bool AM_VirtualFile_AMFile::isReadable()
{
    if (error_ || access_ == AM_FileAccess_Write)
        return false;
    // Loading the whole content is the test; the loaded buffer stays cached for later
    // getContentBuffer and getByte calls.
    getContentBuffer();
    return !error_;
}

int64_t AM_VirtualFile_AMFile::getSize()
{
    if (error_)
        return 0;
    AM_FileErr err = 0;
    int64_t size = 0;
    file_.size(err, size);
    if (err != 0) {
        error_ = true;
        return 0;
    }
    return size;
}

int AM_VirtualFile_AMFile::getDate(int which)
{
    if (error_ || which != 0)
        return 0;
    return file_.getDate();
}

int AM_VirtualFile_AMFile::seek(int64_t offset, int origin)
{
    if (error_)
        return 1;
    AM_FileErr err = 0;
    file_.seek(err, offset, origin);
    if (err != 0) {
        error_ = true;
        return err;
    }
    return 0;
}

int64_t AM_VirtualFile_AMFile::tell()
{
    if (error_)
        return 0;
    AM_FileErr err = 0;
    int64_t position = 0;
    file_.getPosition(err, position);
    if (err != 0) {
        error_ = true;
        return 0;
    }
    return position;
}

int64_t AM_VirtualFile_AMFile::write(const void* data, int64_t count)
{
    if (error_)
        return 0;
    AM_FileErr err = 0;
    size_t written = 0;
    // Null data or a count of zero or less writes nothing and is no error, but the cached content
    // is still dropped below.
    if (data && count > 0)
        file_.writeBytes(err, data, static_cast<size_t>(count), written);
    // Dropped only now: data may point into the cached content.
    content_.reset();
    if (err != 0)
        error_ = true;
    // The count reported by writeBytes is returned even after an error, so a caller should compare
    // it with what it asked for or test hasError().
    return static_cast<int64_t>(written);
}

char* AM_VirtualFile_AMFile::getContentBuffer()
{
    if (content_)
        return content_.get();
    if (error_)
        return nullptr;
    int64_t size = getSize();
    if (error_)
        return nullptr;
    // A file too large for memory is an error of this file, not an exception for the host.
    char* buffer = new (std::nothrow) char[static_cast<size_t>(size) + 1];
    if (!buffer) {
        error_ = true;
        return nullptr;
    }
    // The extra byte becomes the terminator, and a read that delivers less than size leaves zeros
    // behind it.
    std::memset(buffer, 0, static_cast<size_t>(size) + 1);
    content_.reset(buffer);
    if (seek(0, 0) != 0)
        return content_.get();
    AM_FileErr err = 0;
    size_t done = 0;
    file_.readBytes(err, buffer, static_cast<size_t>(size), done);
    if (err != 0)
        error_ = true;
    return content_.get();
}

// ---- Named data files ----

boost::shared_ptr<AM_String> getDataFileFolder(const AM_ProductNames& names, int kind)
{
    auto folder = boost::make_shared<AM_String>();
    AM_String maker(names.makerName);
    AM_String product(names.productName);
    AM_FileErr err = 0;
    AM_Directory directory;
    // Failures of the look-up are ignored: the folder is whatever path was reached.
    switch (kind) {
    case AM_DataFile_MidiBankCache:
        getSpecialFolder(err, directory, AM_FolderKind_Presets, 0, maker, product);
        directory.enterFolder(err, AM_String("MIDI Programs"), true);
        directory.getPath(*folder);
        break;
    case AM_DataFile_MidiAssignments:
        getSpecialFolder(err, directory, AM_FolderKind_Support, 0, maker, product);
        directory.getPath(*folder);
        break;
    case AM_DataFile_StateDump: {
        // This kind uses none of the product names. The text does not come from a directory
        // object, so the closing separator is written out here.
        std::string text = platform::dataHomeFolder() + "/Varnel/";
        *folder = AM_String(text.c_str());
        break;
    }
    case AM_DataFile_Desktop:
        getSpecialFolder(err, directory, AM_FolderKind_Desktop, 0, maker, product);
        directory.getPath(*folder);
        break;
    // The string stays empty for an unknown kind, which openDataFile takes as a failure.
    default:
        break;
    }
    return folder;
}

boost::shared_ptr<AM_String> getDataFileName(const AM_ProductNames& names, int kind)
{
    auto name = boost::make_shared<AM_String>();
    switch (kind) {
    case AM_DataFile_MidiBankCache:
        *name = AM_String("Midi.Bank.Cache.txt");
        break;
    case AM_DataFile_MidiAssignments: {
        char buffer[512] = {};
        // Each name holds at most 31 characters, so the longest result is 4 + 31 + 1 + 31 + 15 =
        // 82 characters and fits the buffer. The folder look-up is given productName but the file
        // name carries variantName, which keeps the files of different variants apart.
        AM_STD::sprintv(buffer, sizeof buffer, "com.%s.%s.midiassign.txt", names.makerName, names.variantName);
        *name = AM_String(buffer);
        break;
    }
    case AM_DataFile_StateDump:
        *name = AM_String("State.out.txt");
        break;
    case AM_DataFile_Desktop: {
        // The data-folder name without its extensions ("QDX2.data" -> "QDX2").
        std::string text(AM_DataFolderName);
        // The search starts at index 1 so that a leading dot does not cut the name to nothing:
        // ".x.data" gives ".x". Everything from the first dot found is dropped.
        size_t dot = text.find('.', 1);
        if (dot != std::string::npos)
            text.resize(dot);
        *name = AM_String(text.c_str());
        break;
    }
    default:
        break;
    }
    return name;
}

AM_VirtualFilePtr openDataFile(const AM_ProductNames& names, int kind, bool write, bool create)
{
    boost::shared_ptr<AM_String> folder = getDataFileFolder(names, kind);
    boost::shared_ptr<AM_String> name = getDataFileName(names, kind);
    // Here %S takes a pointer to an AM_String, not wide text as in the standard printf.
    AM_STD::debugPrint("now opening %S, %S", folder.get(), name.get());
    AM_FileErr err = 0;
    AM_File file;
    if (folder->isEmpty() || name->isEmpty()) {
        // Only being non-zero matters: the value ends up as the failed flag below and is not
        // reported further.
        err = 2; // an unknown kind names no file
    } else {
        AM_Directory directory(*folder);
        directory.openFile(err, *name, file, create);
    }
    // Written into a copy that replaces the file whole when the virtual file is released.
    return boost::make_shared<AM_VirtualFile_AMFile>(file, write ? AM_FileAccess_ReadWrite : AM_FileAccess_Read,
                                                     err != 0, AM_VirtualFile_AMFile::kReplaceKeeping);
}
