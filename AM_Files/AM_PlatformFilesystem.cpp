#include "AM_Files/AM_PlatformFilesystem.h"

#include "AM_Files/AM_FileObject.h"
#include "foundation/AM_Debug.h"
#include "platform/file_lock.h"
#include "platform/files.h"

#include <boost/make_shared.hpp>

#include <string>
#include <string_view>

namespace {

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// What p names below the root, without its one leading separator; false when p could leave the
// root: a "." or ".." segment, or an empty segment (a run of separators) anywhere in it.
bool relativeBelowRoot(const path& p, std::u16string& relative)
{
    std::u16string_view text(p.w_str());
    if (!text.empty() && isSeparator(text.front()))
        text.remove_prefix(1);
    relative.assign(text);
    if (text.empty())
        return true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        std::u16string_view segment = text.substr(start, end - start);
        if (segment.empty() || segment == u"." || segment == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

AM_PlatformFilesystem::AM_PlatformFilesystem(const char16_t* root) : root_(root) {}

AM_PlatformFilesystem::AM_PlatformFilesystem(const char* root) : root_(root) {}

AM_PlatformFilesystem::AM_PlatformFilesystem(const AM_String& root) : root_(root) {}

bool AM_PlatformFilesystem::fullPath(const path& p, path& full) const
{
    if (root_.empty())
        return false; // an empty root would name the process's current folder
    std::u16string relative;
    if (!relativeBelowRoot(p, relative)) {
        AM_STD::debugPrint("AM_PlatformFilesystem: refused path outside the root: %s", p.c_str('/'));
        return false;
    }
    full = root_;
    if (relative.empty())
        return true;
    full /= path(relative.c_str());

    // The joined text must still begin with the root's, at a separator.
    std::u16string_view rootText(root_.w_str());
    std::u16string_view fullText(full.w_str());
    if (fullText.substr(0, rootText.size()) != rootText)
        return false;
    return isSeparator(rootText.back()) || (fullText.size() > rootText.size() && isSeparator(fullText[rootText.size()]));
}

bool AM_PlatformFilesystem::existsImpl(const path& p)
{
    path full;
    if (!fullPath(p, full))
        return false;
    platform::PathInfo info;
    // A broken symbolic link is there, as a file, though opening it fails.
    return platform::getPathInfo(full.c_str('/'), info) == platform::kFileOk;
}

bool AM_PlatformFilesystem::isDirectoryImpl(const path& p)
{
    path full;
    if (!fullPath(p, full))
        return false;
    return platform::getPathKind(full.c_str('/')) == platform::PathKind::Folder;
}

void AM_PlatformFilesystem::openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode mode)
{
    path full;
    if (!fullPath(p, full)) {
        AM_STD::debugPrint(mode != kRead ? "Failed to create file %s" : "Failed to open file %s", p.c_str('/'));
        return;
    }
    AM_Directory directory(AM_String(full.parent_path().c_str('/')));
    AM_String name(full.filename().c_str('/'));
    AM_File file;
    AM_FileErr err = 0;
    if (mode != kRead) {
        // A missing file is created empty at once; an existing one is replaced whole, with what was written, when
        // the virtual file is released: never cut or written in place.
        directory.openFile(err, name, file, true);
        if (err != 0) {
            AM_STD::debugPrint("Failed to create file %s", full.c_str('/'));
            return;
        }
        result = boost::make_shared<AM_VirtualFile_AMFile>(file, AM_FileAccess_ReadWrite, false,
                                                           AM_VirtualFile_AMFile::kReplaceFromEmpty);
        if (result->hasError()) {
            AM_STD::debugPrint("Failed to create file %s", full.c_str('/'));
            result.reset();
            return;
        }
    } else {
        directory.openFile(err, name, file, false);
        if (err != 0) {
            AM_STD::debugPrint("Failed to open file %s", full.c_str('/'));
            return;
        }
        result = boost::make_shared<AM_VirtualFile_AMFile>(file, AM_FileAccess_Read, false);
    }
}

int AM_PlatformFilesystem::replaceContentImpl(const path& p, const void* data, size_t size)
{
    path full;
    if (!fullPath(p, full) || full == root_) {
        AM_STD::debugPrint("Failed to create file %s", p.c_str('/'));
        return platform::kFilePathNotFound;
    }
    // A file the user linked in stays linked: its target is replaced.
    return platform::replaceFileContent(platform::writeTarget(full.c_str('/')), data, size);
}

std::string AM_PlatformFilesystem::nativePathImpl(const path& p)
{
    path full;
    return fullPath(p, full) ? std::string(full.c_str('/')) : std::string();
}

int AM_PlatformFilesystem::lockForUpdateImpl(const path& p, platform::FileLock& lock)
{
    path full;
    if (!fullPath(p, full) || full == root_)
        return platform::kFilePathNotFound;
    return lock.lock(full.c_str('/'));
}

int AM_PlatformFilesystem::readForUpdateImpl(const path& p, std::string& text, size_t maxBytes)
{
    text.clear();
    path full;
    if (!fullPath(p, full) || full == root_)
        return platform::kFileNotFound;
    return platform::readSharedFile(full.c_str('/'), text, maxBytes);
}

void AM_PlatformFilesystem::listImpl(const path& p, std::vector<path>& entries)
{
    path full;
    std::u16string relative;
    if (!fullPath(p, full) || !relativeBelowRoot(p, relative))
        return;
    std::vector<platform::FolderEntry> found;
    int err = platform::listFolder(full.c_str('/'), found);
    if (err != platform::kFileOk) {
        AM_STD::debugPrint("AM_PlatformFilesystem: cannot list %s (error %d)", full.c_str('/'), err);
        return;
    }
    const path folder(relative.c_str());
    for (const platform::FolderEntry& entry : found)
        entries.push_back(folder / path(entry.name.c_str()));
}
