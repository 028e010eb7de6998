/*
 * Routes each file operation either to the mounted file system that best matches the path's
 * leading names or to this object's own storage hook. Operations on a single path ask the filters
 * first, then resolveMount, and then repeat the same call on the mounted file system with the
 * shortened path, where that system's own filters and mounts apply in turn. list filters the
 * entries it has gathered and puts the mount point back in front of those from a mount. Matching
 * works on split segments, so absolute and relative spellings meet. The base hooks answer as if
 * nothing were stored, which lets a plain object serve purely as a holder of mounts.
 */
#include "AM_Files/AM_Filesystem.h"

#include "foundation/AM_Debug.h"
#include "platform/file_lock.h"
#include "platform/files.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <climits>

namespace {

// A path as mount resolution sees it: whether it begins at the root, and its named segments.
// Inside one file system "/x" and "x" name the same entry: paths arrive relative once a mount point
// is stripped, while mount points may be absolute (mounted directly) or relative (handed down).
struct Segments {
    // Kept apart from the names so that matching can ignore it: "\a\b" and "a\b" both give the
    // names a and b and differ only here.
    bool absolute = false;
    std::vector<path> names;
};

Segments splitSegments(const path& p)
{
    Segments result;
    const path root(u"\\");
    for (path::iterator it = p.begin(), end = p.end(); it != end; ++it) {
        path segment = *it;
        // Only a root that comes before any name sets the flag.
        if (result.names.empty() && !result.absolute && segment == root)
            result.absolute = true;
        else
            result.names.push_back(segment);
    }
    return result;
}

// The number of named segments of prefix when they lead p's, else -1.
int leadingNamesMatch(const Segments& prefix, const Segments& p)
{
    // A path shorter than the mount point cannot lie in it: a mount at "a\b" does not take "a".
    if (prefix.names.size() > p.names.size())
        return -1;
    for (size_t i = 0; i < prefix.names.size(); ++i) {
        // Whole segments are compared, case included, so "a" does not lead "ab\c".
        if (!(prefix.names[i] == p.names[i]))
            return -1;
    }
    // A prefix without names leads every path and gives 0. The searches for a mount therefore ask
    // for more than 0, while addMountPointEntries, which must also list the top, rejects only -1.
    return static_cast<int>(prefix.names.size());
}

path joinNames(const Segments& s, size_t first, size_t count, bool withRoot)
{
    path result;
    if (withRoot)
        result = path(u"\\");
    // Counting from first avoids the sum first + count, which could wrap for a large count. From
    // a, b, c with first 1 and count 1 the result is "b"; a first beyond the end adds nothing.
    for (size_t i = first; i < s.names.size() && i - first < count; ++i)
        result /= s.names[i];
    return result;
}

} // namespace

bool AM_Filesystem::existsImpl(const path&)
{
    return false;
}

bool AM_Filesystem::isDirectoryImpl(const path&)
{
    return false;
}

void AM_Filesystem::openImpl(const path&, AM_VirtualFilePtr&, OpenMode) {}

void AM_Filesystem::listImpl(const path&, std::vector<path>&) {}

int AM_Filesystem::replaceContentImpl(const path&, const void*, size_t)
{
    return platform::kFilePathNotFound;
}

bool AM_Filesystem::exists(const path& p)
{
    // The filters here see the path as this file system spells it, mount point included; a mounted
    // file system asks its own filters about the shortened path.
    if (isExcluded(p))
        return false;
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->exists(rest);
    // Without a mount the hook gets p just as the caller gave it; rest serves only the mounted
    // case.
    return existsImpl(p);
}

bool AM_Filesystem::isDirectory(const path& p)
{
    if (isExcluded(p))
        return false;
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->isDirectory(rest);
    return isDirectoryImpl(p);
}

AM_VirtualFilePtr AM_Filesystem::open(const path& p, OpenMode mode)
{
    AM_VirtualFilePtr result;
    if (isExcluded(p)) {
        // A hidden entry is never opened; the name may come from outside input, so this is an
        // answer, not an assertion.
        AM_STD::debugPrint("AM_Filesystem::open: excluded path %s", p.c_str('/'));
    } else {
        path rest;
        AM_FilesystemMount mount = resolveMount(p, rest);
        if (mount.filesystem)
            result = mount.filesystem->open(rest, mode);
        else
            openImpl(p, result, mode);
    }
    // Covers an excluded path and a hook that opened nothing. A mounted file system has already
    // made this replacement in its own open.
    if (!result)
        result = boost::make_shared<AM_VirtualErrorFile>();
    return result;
}

int AM_Filesystem::replaceContent(const path& p, const void* data, size_t size)
{
    if (isExcluded(p)) {
        AM_STD::debugPrint("AM_Filesystem::replaceContent: excluded path %s", p.c_str('/'));
        return platform::kFilePathNotFound;
    }
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->replaceContent(rest, data, size);
    return replaceContentImpl(p, data, size);
}

int AM_Filesystem::lockForUpdateImpl(const path&, platform::FileLock&)
{
    return platform::kFilePathNotFound;
}

// Resolves p in the same way as readForUpdate and replaceContent, so lock, read and replacement of
// one path reach the same storage as long as the mounts stay unchanged.
int AM_Filesystem::lockForUpdate(const path& p, platform::FileLock& lock)
{
    if (isExcluded(p))
        return platform::kFilePathNotFound;
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->lockForUpdate(rest, lock);
    return lockForUpdateImpl(p, lock);
}

std::string AM_Filesystem::nativePathImpl(const path&)
{
    return {};
}

std::string AM_Filesystem::nativePath(const path& p)
{
    if (isExcluded(p))
        return {};
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->nativePath(rest);
    return nativePathImpl(p);
}

int AM_Filesystem::readForUpdateImpl(const path&, std::string& text, size_t)
{
    text.clear();
    return platform::kFileNotFound;
}

int AM_Filesystem::readForUpdate(const path& p, std::string& text, size_t maxBytes)
{
    // Cleared before the filter test so that the early exit leaves no old text behind either.
    text.clear();
    if (isExcluded(p))
        return platform::kFileNotFound;
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem)
        return mount.filesystem->readForUpdate(rest, text, maxBytes);
    return readForUpdateImpl(p, text, maxBytes);
}

std::vector<path> AM_Filesystem::list(const path& p)
{
    std::vector<path> entries;
    path rest;
    AM_FilesystemMount mount = resolveMount(p, rest);
    if (mount.filesystem) {
        std::vector<path> inner = mount.filesystem->list(rest);
        entries.reserve(inner.size());
        // The mounted file system answers in its own paths. With the mount point in front they are
        // valid here again: "\m" and "x" give "\m\x".
        for (const path& entry : inner)
            entries.push_back(mount.mountPoint / entry);
    } else {
        listImpl(p, entries);
        // Must follow listImpl, because it compares with the entries already listed to avoid
        // doubles.
        addMountPointEntries(p, entries);
    }
    // Entries that stem from mount points pass through here too, so a filter can hide a mount from
    // the listing.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [this](const path& e) { return isExcluded(e); }),
                  entries.end());
    return entries;
}

void AM_Filesystem::mount(const path& mountPoint, const AM_FilesystemPtr& fs)
{
    const Segments point = splitSegments(mountPoint);
    // A mount point without names would match with 0 names, and resolveMount accepts only more
    // than 0.
    if (!fs || fs.get() == this || point.names.empty()) {
        // Such a mount could never resolve (or would loop); refuse it where it can be seen.
        AM_STD::debugPrint("AM_Filesystem::mount: refused mount at \"%s\"", mountPoint.c_str('/'));
        return;
    }
    int best = 0;
    AM_FilesystemMount* chosen = nullptr;
    for (AM_FilesystemMount& m : mounts_) {
        int n = leadingNamesMatch(splitSegments(m.mountPoint), point);
        if (n > best) {
            best = n;
            chosen = &m;
        }
    }
    // chosen points into mounts_, and the list grows only when chosen is null, so the pointer
    // stays valid for the uses below.
    if (!chosen) {
        // A mount point above an existing one also ends up here: with "a\b" mounted, "a" is added
        // beside it, and "a\b\c" still resolves to the longer one.
        mounts_.push_back(AM_FilesystemMount{mountPoint, fs});
        return;
    }
    if (best == static_cast<int>(point.names.size())) {
        // Mounting again at a mount point replaces what was mounted there.
        AM_STD::debugPrint("AM_Filesystem::mount: replacing the mount at \"%s\"", mountPoint.c_str('/'));
        // Only the file system changes. The mount point keeps its first spelling, so mounting at
        // "a" over "\a" still lists entries under "\a".
        chosen->filesystem = fs;
        return;
    }
    // At least one name is left over here. With "\a" mounted, a mount at "\a\b\c" is passed to
    // that file system as "b\c", and the same rules apply there again.
    chosen->filesystem->mount(stripMountPoint(chosen->mountPoint, mountPoint), fs);
}

void AM_Filesystem::addFilter(AM_FilesystemFilter filter)
{
    // Calling an empty std::function throws, so one must not get into the list that isExcluded
    // runs through.
    if (filter)
        filters_.push_back(std::move(filter));
}

bool AM_Filesystem::isExcluded(const path& p) const
{
    bool excluded = false;
    for (const AM_FilesystemFilter& filter : filters_) {
        if (filter(p))
            excluded = true;
    }
    return excluded;
}

AM_FilesystemMount AM_Filesystem::resolveMount(const path& p, path& rest) const
{
    const Segments target = splitSegments(p);
    int best = 0;
    const AM_FilesystemMount* chosen = nullptr;
    for (const AM_FilesystemMount& m : mounts_) {
        int n = leadingNamesMatch(splitSegments(m.mountPoint), target);
        // The longest match wins: with mounts at "\a" and "\a\b", the path "a\b\c" scores 1 and 2,
        // so the second is chosen and rest becomes "c".
        if (n > best) {
            best = n;
            chosen = &m;
        }
    }
    if (!chosen) {
        rest = stripMountPoint(path(), p);
        return AM_FilesystemMount{};
    }
    // A path equal to the mount point leaves rest empty, which stands for the top of the mounted
    // file system.
    rest = stripMountPoint(chosen->mountPoint, p);
    // The returned copy shares ownership, so the mounted file system stays alive while the caller
    // uses it.
    return *chosen;
}

path AM_Filesystem::stripMountPoint(const path& mountPoint, const path& p)
{
    // This branch keeps a leading root, which the join below would drop. Runs of separators
    // collapse in the rebuild: "\a\\b" becomes "\a\b".
    if (mountPoint.empty())
        return p.getSubSegments(0, INT_MAX);
    const Segments s = splitSegments(p);
    // The mount point is not compared with p; it only tells how many names to drop, so the caller
    // must have matched it before. Dropping one name from "\m\x\y" gives "x\y".
    return joinNames(s, splitSegments(mountPoint).names.size(), s.names.size(), false);
}

void AM_Filesystem::addMountPointEntries(const path& p, std::vector<path>& entries) const
{
    const Segments listed = splitSegments(p);
    for (const AM_FilesystemMount& m : mounts_) {
        const Segments point = splitSegments(m.mountPoint);
        // Skips mounts outside the listed folder and a mount at the folder itself, which is not an
        // entry of its own listing.
        if (leadingNamesMatch(listed, point) < 0 || point.names.size() <= listed.names.size())
            continue;
        // The mount point down to one level below the listed folder.
        path entry = joinNames(point, 0, listed.names.size() + 1, point.absolute);
        const Segments entrySegments = splitSegments(entry);
        bool known = false;
        for (const path& e : entries) {
            // Comparing names alone treats "x" and "\x" as one entry. Mounts at "\a\b" and "\a\c"
            // both yield "\a" when the top is listed, and it is added once.
            if (splitSegments(e).names == entrySegments.names)
                known = true;
        }
        if (!known)
            entries.push_back(entry);
    }
}

bool excludeSvnFolders(const path& p)
{
    // Only the last segment is compared, exactly and with case: "a\.svn" matches, "a\.svn\b" does
    // not.
    return p.filename() == path(".svn");
}
