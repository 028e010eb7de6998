/*
 * Wraps the platform layer's path and descriptor calls in objects that hold a UTF-16 path and
 * convert it to UTF-8 for each call. The base class caches type and date; a date of 0 means not
 * read yet, so methods here that move an object to another path also clear date and dateError. A
 * directory finds or creates a child by name, then writes the joined path into itself or into a
 * file object, which is opened by a separate call. Reading, writing and seeking need open or
 * openStaged first and close afterwards. The iterator lists its folder once and builds a new
 * object for each entry it offers.
 */
#include "AM_Files/AM_FileObject.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/time.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr char16_t kSeparator = u'/';

std::string toNative(const AM_String& text)
{
    const char16_t* chars = text.chars();
    if (!chars)
        return {};
    return AM_Utf8::toUtf8(std::u16string_view(chars, AM_Utf8::length16(chars)));
}

int lengthOf(const AM_String& text)
{
    return text.chars() ? static_cast<int>(AM_Utf8::length16(text.chars())) : 0;
}

// The size check keeps the root "/" from being stripped to an empty path.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The permission notices stand in for message boxes: shown at most once each per run, never blocking.
std::atomic<bool> openNoticeShown{false};
std::atomic<bool> createNoticeShown{false};

void postPermissionNotice(std::atomic<bool>& shown, const char* title, const char* format, const AM_String& path)
{
    // exchange sets the flag and returns its old value in one step, so when two threads fail
    // together only one of them goes on to post.
    if (shown.exchange(true))
        return;
    char text[512];
    AM_STD::sprintv(text, sizeof(text), format, &path);
    AM_STD::debugPrint("%s: %s\n", title, text);
    platform::postNotice(title, text);
}

} // namespace

void resetPermissionNoticesForTesting()
{
    openNoticeShown.store(false);
    createNoticeShown.store(false);
}

// ---------------------------------------------------------------------------------------------------------------
// AM_FileObject

AM_FileObject::AM_FileObject(const AM_String& newPath, AM_FileObjectType newType)
    : path(newPath)
    , type(newType)
{
    if (type == AM_FileObjectType_Folder)
        ensureTrailingSeparator();
}

AM_FileObject::AM_FileObject(AM_FileObjectType newType)
    : AM_FileObject(AM_String(), newType)
{
}

const char* AM_FileObject::getName() const
{
    return type == AM_FileObjectType_Folder ? "Directory" : "File";
}

void AM_FileObject::ensureTrailingSeparator()
{
    const int length = lengthOf(path);
    if (length == 0 || path.chars()[length - 1] != kSeparator)
        path.appendChar(kSeparator);
}

void AM_FileObject::getPath(AM_String& out) const
{
    out = path;
}

std::string AM_FileObject::nativePath() const
{
    return toNative(path);
}

void AM_FileObject::getFileName(AM_String& out) const
{
    const int length = lengthOf(path);
    // The search starts at length - 2 to skip a folder's own trailing separator. "/Bass/Pads/" has
    // length 11, so it starts at index 9 and finds index 5; start is then 6 and end 10, which
    // gives "Pads".
    const int separator = path.findLastFrom(kSeparator, length - 2);
    int end = length;
    if (end > 0 && path.chars()[end - 1] == kSeparator)
        --end; // a folder's trailing separator
    const int start = separator >= 0 ? separator + 1 : 0;
    out = AM_String();
    if (end > start)
        out.appendPart(path, start, end - start);
}

void AM_FileObject::getParentPath(AM_FileErr& err, AM_String& out) const
{
    err = 0;
    const int separator = path.findLastFrom(kSeparator, lengthOf(path) - 2);
    if (separator < 0)
        return;
    // Built in a local string because out may be this object's own path, as in moveToParent;
    // writing to out directly would change the source while it is being copied. For "/Bass/Pads/"
    // the separator is at index 5, and the first 6 characters give "/Bass/".
    AM_String parentPath;
    parentPath.appendPart(path, 0, separator + 1);
    out = parentPath;
}

void AM_FileObject::getParentPath(AM_FileErr& err, AM_FileObject& out) const
{
    // Seeded with out's present path, since the other overload leaves its argument alone when
    // there is no parent. The date is cleared in either case, while out's type stays as it was.
    AM_String parentPath = out.path;
    getParentPath(err, parentPath);
    out.path = parentPath;
    out.date = 0;
    out.dateError = 0;
}

AM_FileObjectType AM_FileObject::getType()
{
    if (type != AM_FileObjectType_Undetermined)
        return type;
    // Only a definite File or Folder answer is stored in type. The cached answer is not checked
    // against the disk again, even if the entry is later replaced by one of another kind.
    switch (platform::getPathKind(nativePath()))
    {
    case platform::PathKind::Missing:
    case platform::PathKind::Other: // a FIFO, socket or device is neither: never opened
        return AM_FileObjectType_Undetermined; // asked again next time
    case platform::PathKind::Folder:
        type = AM_FileObjectType_Folder;
        break;
    case platform::PathKind::File:
        type = AM_FileObjectType_File;
        break;
    }
    return type;
}

int AM_FileObject::getDate()
{
    if (date != 0)
        return date;
    platform::PathInfo info;
    platform::UtcTime utc;
    // The lookup can succeed with kind Missing, as for a broken link, so the kind is tested as
    // well as the return code.
    if (platform::getPathInfo(nativePath(), info) != platform::kFileOk || info.kind == platform::PathKind::Missing ||
        !platform::utcFromSeconds(info.modifiedSeconds, utc))
    {
        // A failure is cached too: 1 is not 0, so later calls return it without asking the disk
        // again until a path change resets the date. No real date gives 1, because its month bits
        // are never zero.
        date = 1;
        dateError = 1;
        return date;
    }
    // Packing year, month and day from high bits to low makes plain integer comparison follow
    // calendar order. 5 March 2024 becomes 132644864 + 768 + 5 = 132645637.
    date = (utc.year << 16) | (utc.month << 8) | utc.day;
    return date;
}

bool AM_FileObject::hasDateError()
{
    if (date == 0)
        getDate();
    return dateError != 0;
}

void AM_FileObject::remove(AM_FileErr& err)
{
    // A symbolic link is the shortcut itself: removing it never touches what it points at.
    const std::string native = withoutTrailingSlash(nativePath());
    platform::PathInfo info;
    // The link test has to come before getType, which follows links: a link to a folder would
    // otherwise be passed to removeFolder. The trailing '/' is stripped beforehand because a path
    // ending in '/' makes the system resolve the link instead of naming it.
    if (platform::getPathInfo(native, info) == platform::kFileOk && info.isLink)
        err = platform::removeFile(native);
    else if (getType() == AM_FileObjectType_File)
        err = platform::removeFile(native);
    else
        err = platform::removeFolder(native);
}

// ---------------------------------------------------------------------------------------------------------------
// AM_File

AM_File::AM_File()
    : AM_FileObject(AM_FileObjectType_File)
{
}

AM_File::AM_File(const AM_String& newPath)
    : AM_FileObject(newPath, AM_FileObjectType_File)
{
}

void AM_File::open(AM_FileErr& err, AM_FileAccessMode mode)
{
    // A mode other than Write or ReadWrite opens for reading.
    const platform::FileAccess access = mode == AM_FileAccess_Write       ? platform::FileAccess::Write
                                        : mode == AM_FileAccess_ReadWrite ? platform::FileAccess::ReadWrite
                                                                          : platform::FileAccess::Read;
    int fd = platform::kInvalidFile;
    err = platform::openFile(nativePath(), access, platform::FileCreation::OpenExisting, fd);
    if (err == platform::kFileOk)
    {
        // Stored over whatever handle the object held, so an earlier one must be closed before
        // open is called again. On failure the old value stays.
        handle = fd;
        return;
    }
    if (err == platform::kFileLinkLoop)
    {
        // No permission problem: the links are named as what they are.
        const std::string format = std::string(access == platform::FileAccess::Read ? "file couldn't be opened %S"
                                                                                     : "file couldn't be written to %S") +
                                   " - " + platform::describeFileError(err) + ".";
        // Shares its flag with the two permission texts below, so only the first failed open of a
        // run posts a notice, whichever text it has.
        postPermissionNotice(openNoticeShown, "Varnel Error 3", format.c_str(), path);
    }
    else if (access == platform::FileAccess::Read)
        postPermissionNotice(openNoticeShown, "Varnel Error 3",
                             "file couldn't be opened %S - this is most likely a problem with file permissions. "
                             "The installation manual shows how to move the data directory into your Documents "
                             "location.",
                             path);
    else
        postPermissionNotice(openNoticeShown, "Varnel Error 3",
                             "file couldn't be written to %S - this is most likely a problem with file "
                             "permissions. The installation manual shows how to move the data directory into your "
                             "Documents location.",
                             path);
}

void AM_File::openStaged(AM_FileErr& err, bool startEmpty)
{
    int fd = platform::kInvalidFile;
    // Unlike open, a failure here posts no notice; the caller learns of it through err alone.
    err = platform::openStagedCopy(nativePath(), startEmpty, fd);
    if (err == platform::kFileOk)
        handle = fd;
}

void AM_File::commitStaged(AM_FileErr& err)
{
    // The target is the path the object holds now, not the one it had at openStaged, so the path
    // must not change between the two calls. The handle stays open, and close is still needed
    // after a successful commit.
    err = handle < 0 ? platform::kFileInvalidHandle : platform::commitStagedCopy(handle, nativePath());
}

void AM_File::close(AM_FileErr& err)
{
    err = platform::closeFile(handle);
    // Reset even when closeFile reports an error, so the descriptor number, which the system may
    // hand out again, is not used or closed a second time through this object.
    handle = platform::kInvalidFile;
}

void AM_File::readBytes(AM_FileErr& err, void* buffer, size_t count, size_t& bytesRead)
{
    // Cleared first so that a closed file reports 0 bytes rather than the caller's old value.
    bytesRead = 0;
    err = handle < 0 ? platform::kFileInvalidHandle : platform::readFile(handle, buffer, count, bytesRead);
}

void AM_File::writeBytes(AM_FileErr& err, const void* buffer, size_t count, size_t& bytesWritten)
{
    bytesWritten = 0;
    err = handle < 0 ? platform::kFileInvalidHandle : platform::writeFile(handle, buffer, count, bytesWritten);
}

void AM_File::seek(AM_FileErr& err, int64_t offset, int origin)
{
    const platform::SeekOrigin from = origin == 1   ? platform::SeekOrigin::End
                                      : origin == 2 ? platform::SeekOrigin::Current
                                                    : platform::SeekOrigin::Start;
    // Required by seekFile but not passed on; getPosition is the way to learn the new offset.
    int64_t position = 0;
    err = handle < 0 ? platform::kFileInvalidHandle : platform::seekFile(handle, offset, from, position);
}

void AM_File::getPosition(AM_FileErr& err, int64_t& position)
{
    int64_t now = 0;
    // Moving by 0 from the current position changes nothing and returns the offset.
    err = handle < 0 ? platform::kFileInvalidHandle
                     : platform::seekFile(handle, 0, platform::SeekOrigin::Current, now);
    // On failure the caller's variable keeps its value, so err must be checked before position is
    // used.
    if (err == platform::kFileOk)
        position = now;
}

void AM_File::size(AM_FileErr& err, int64_t& fileSize)
{
    int64_t bytes = 0;
    err = handle < 0 ? platform::kFileInvalidHandle : platform::fileSize(handle, bytes);
    if (err == platform::kFileOk)
        fileSize = bytes;
}

// ---------------------------------------------------------------------------------------------------------------
// AM_Directory

AM_Directory::AM_Directory()
    : AM_FileObject(AM_FileObjectType_Folder)
{
}

AM_Directory::AM_Directory(const AM_String& newPath)
    : AM_FileObject(newPath, AM_FileObjectType_Folder)
{
}

std::string AM_Directory::nativeChild(const AM_String& name)
{
    // May append '/' to this directory's own path, which is why the methods that use it are not
    // const. Those that later append a name to path rely on this having happened.
    ensureTrailingSeparator();
    return nativePath() + toNative(name);
}

bool AM_Directory::exists(const AM_String& name, bool* isFolder)
{
    platform::PathInfo info;
    // A broken link counts as found here although its kind is not Folder, so enterFolder reports
    // it as a file and openFile accepts it by name.
    const bool found = platform::getPathInfo(nativeChild(name), info) == platform::kFileOk;
    if (isFolder)
        *isFolder = found && info.kind == platform::PathKind::Folder;
    return found;
}

void AM_Directory::createFolder(AM_FileErr& err, const AM_String& name)
{
    err = platform::createFolder(nativeChild(name));
}

void AM_Directory::createFile(AM_FileErr& err, const AM_String& name, AM_File& file, bool overwrite)
{
    int fd = platform::kInvalidFile;
    // Without overwrite, CreateNew makes the call fail if the name already exists, so existing
    // contents are kept.
    const int result =
        platform::openFile(nativeChild(name), platform::FileAccess::Write,
                           overwrite ? platform::FileCreation::CreateAlways : platform::FileCreation::CreateNew, fd);
    // nativeChild has already run above, so path ends in '/' and the name can be appended
    // directly.
    AM_String fullPath = path;
    fullPath.appendString(name);
    if (result == platform::kFileOk)
    {
        // The descriptor served only to create the file. The file object receives the path and
        // must still be opened by the caller.
        platform::closeFile(fd);
        file.path = fullPath;
        file.date = 0;
        file.dateError = 0;
        err = 0;
        return;
    }
    // Each failure is reported as access denied; the specific code in result is not passed on.
    err = platform::kFileAccessDenied;
    postPermissionNotice(createNoticeShown, "Varnel Error 1",
                         "file couldn't be created to %S - this is most likely a problem with file permissions.The "
                         "installation manual shows how to move the data directory into your Documents location.",
                         fullPath);
}

void AM_Directory::enterFolder(AM_FileErr& err, const AM_String& name, bool create)
{
    bool isFolder = false;
    if (exists(name, &isFolder))
    {
        if (!isFolder)
        {
            err = platform::kFileExists;
            return;
        }
        // exists went through nativeChild, so path already ends in '/'. The closing '/' keeps the
        // folder-path rule, and the cached date belonged to the folder just left.
        path.appendString(name);
        path.appendChar(u'/');
        date = 0;
        dateError = 0;
        err = 0;
        return;
    }
    if (create)
        createAndEnterFolder(err, name);
    else
        err = platform::kFileNotFound;
}

void AM_Directory::createAndEnterFolder(AM_FileErr& err, const AM_String& name)
{
    createFolder(err, name);
    // Passing create as false ends the mutual calls between the two methods: if the new folder is
    // gone again by now, the result is not found instead of another attempt to create it.
    if (err == 0)
        enterFolder(err, name, false);
}

void AM_Directory::openFile(AM_FileErr& err, const AM_String& name, AM_File& file, bool create)
{
    bool isFolder = false;
    if (exists(name, &isFolder))
    {
        if (isFolder)
        {
            err = platform::kFileNotFound;
            return;
        }
        file.path = path;
        file.path.appendString(name);
        file.date = 0;
        file.dateError = 0;
        err = 0;
        return;
    }
    // overwrite is false so that a file which appears between the exists check and this call is
    // not emptied; createFile then fails with access denied and may post its notice.
    if (create)
        createFile(err, name, file, false);
    else
        err = platform::kFileNotFound;
}

void AM_Directory::moveToParent(AM_FileErr& err)
{
    ensureTrailingSeparator();
    // path is both source and destination here, which getParentPath allows for. From "/Bass/Pads/"
    // this gives "/Bass/"; when no earlier separator is found, path stays as it is.
    getParentPath(err, path);
    ensureTrailingSeparator();
    date = 0;
    dateError = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// AM_DirectoryIterator

struct AM_DirectoryIterator::Listing
{
    // Copied when the listing is made, so moving the directory object to another folder during the
    // walk does not change the paths of the remaining entries.
    std::string folder; // UTF-8, ends in '/'
    std::vector<platform::FolderEntry> entries;
    // Index of the next entry to look at; it only moves forward, so a new walk needs a new
    // iterator.
    size_t position = 0;
};

AM_DirectoryIterator::AM_DirectoryIterator(AM_Directory* dir, AM_DirectoryFilter entryFilter)
    : directory(dir)
    , filter(entryFilter)
{
}

AM_DirectoryIterator::~AM_DirectoryIterator()
{
    delete listing;
}

AM_FileObject* AM_DirectoryIterator::next()
{
    if (!directory)
        return nullptr;
    // The folder is read on the first call that succeeds, and later calls walk that snapshot.
    // Entries added afterwards do not appear, and removed ones may still be returned.
    if (!listing)
    {
        auto* fresh = new Listing;
        fresh->folder = directory->nativePath();
        if (fresh->folder.empty() || fresh->folder.back() != '/')
            fresh->folder.push_back('/');
        if (platform::listFolder(fresh->folder, fresh->entries) != platform::kFileOk)
        {
            delete fresh; // a later call tries again
            return nullptr;
        }
        listing = fresh;
    }
    while (listing->position < listing->entries.size())
    {
        // position moves on before the entry is examined, so a skipped or filtered entry is not
        // visited again. The reference stays valid because entries is not changed once listed.
        const platform::FolderEntry& entry = listing->entries[listing->position++];
        const std::string full = listing->folder + entry.name;
        AM_FileObject* object = nullptr;
        // A FIFO, socket or device (or a link to one) is no file of ours: opening one would wait or act on it.
        if (entry.kind == platform::PathKind::Other)
            continue;
        if (entry.isLink)
        {
            // A link stands for a shortcut: one that leads to a folder becomes a directory on its target.
            std::string target;
            // A link to a file, or one that cannot be resolved, keeps its own path instead of the
            // target's, so remove on the returned object deletes the link.
            if (platform::resolvePath(full, target) == platform::kFileOk &&
                platform::getPathKind(target) == platform::PathKind::Folder)
                object = new AM_Directory(AM_String(target.c_str()));
            else
                object = new AM_File(AM_String(full.c_str()));
        }
        else if (entry.kind == platform::PathKind::Folder)
        {
            object = new AM_Directory(AM_String(full.c_str()));
        }
        else
        {
            object = new AM_File(AM_String(full.c_str()));
        }
        // The filter sees the finished object but must not keep the pointer: a rejected object is
        // deleted just below. An accepted one passes to the caller, who deletes it.
        if (!filter || filter(object))
            return object;
        delete object;
    }
    return nullptr;
}
