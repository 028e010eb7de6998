/*
 * Presents an ordered set of file systems as one by asking the layers in turn. Reads, existence
 * checks and listings walk the layers from the front, so an earlier layer hides a later one's file
 * of the same path. Whatever writes, locks or names a native path goes to the front layer alone,
 * and falls back to the base class or an empty result when there are no layers.
 */
#include "AM_Files/AM_OverlayFilesystem.h"

#include "platform/files.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

AM_OverlayFilesystem::AM_OverlayFilesystem(std::vector<AM_FilesystemPtr> layers)
{
    // With null layers dropped here, the other methods can call each layer unchecked.
    for (AM_FilesystemPtr& layer : layers)
        if (layer)
            layers_.push_back(std::move(layer));
}

bool AM_OverlayFilesystem::existsImpl(const path& p)
{
    return std::any_of(layers_.begin(), layers_.end(), [&p](const AM_FilesystemPtr& layer) { return layer->exists(p); });
}

bool AM_OverlayFilesystem::isDirectoryImpl(const path& p)
{
    return std::any_of(layers_.begin(), layers_.end(),
                       [&p](const AM_FilesystemPtr& layer) { return layer->isDirectory(p); });
}

void AM_OverlayFilesystem::openImpl(const path& p, AM_VirtualFilePtr& result, OpenMode mode)
{
    if (layers_.empty())
        return;
    if (mode != kRead) {
        result = layers_.front()->open(p, mode);
        return;
    }
    for (const AM_FilesystemPtr& layer : layers_) {
        // A folder of that name in an earlier layer does not stop the search, so a real file
        // further back is still found.
        if (layer->exists(p) && !layer->isDirectory(p)) {
            result = layer->open(p, kRead);
            return;
        }
    }
}

int AM_OverlayFilesystem::replaceContentImpl(const path& p, const void* data, size_t size)
{
    return layers_.empty() ? AM_Filesystem::replaceContentImpl(p, data, size)
                           : layers_.front()->replaceContent(p, data, size);
}

int AM_OverlayFilesystem::lockForUpdateImpl(const path& p, platform::FileLock& lock)
{
    return layers_.empty() ? AM_Filesystem::lockForUpdateImpl(p, lock) : layers_.front()->lockForUpdate(p, lock);
}

std::string AM_OverlayFilesystem::nativePathImpl(const path& p)
{
    return layers_.empty() ? AM_Filesystem::nativePathImpl(p) : layers_.front()->nativePath(p);
}

int AM_OverlayFilesystem::readForUpdateImpl(const path& p, std::string& text, size_t maxBytes)
{
    text.clear();
    for (const AM_FilesystemPtr& layer : layers_) {
        if (!layer->exists(p) || layer->isDirectory(p))
            continue;
        const int err = layer->readForUpdate(p, text, maxBytes);
        // The first layer's error is passed on, so a caller about to replace that file can tell
        // unreadable from absent.
        return err == platform::kFileOk || layer == layers_.front() ? err : platform::kFileNotFound;
    }
    return platform::kFileNotFound;
}

void AM_OverlayFilesystem::listImpl(const path& p, std::vector<path>& entries)
{
    // Every entry lies in the same folder, so comparing the whole UTF-8 paths sorts them by name in byte order,
    // as a single folder's listing is sorted.
    std::vector<std::pair<std::string, path>> merged;
    std::unordered_set<std::string> seen;
    for (const AM_FilesystemPtr& layer : layers_) {
        for (const path& entry : layer->list(p)) {
            std::string key = entry.c_str('/');
            // The first layer to list an entry wins: {b, c} over {a, b} gives a, b, c after the
            // sort. The insert copies the key, which leaves it free to be moved on the next line.
            if (seen.insert(key).second)
                merged.emplace_back(std::move(key), entry);
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : merged)
        entries.push_back(std::move(entry.second));
}
