#include "AM_Files/AM_PresetTagger.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_SaveNotice.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

const char* const kFavourites = "Favourites";
const char* const kJunk = "Junk";

// The process-wide tagger list and its number of users.
struct TaggerRegistry
{
    std::mutex lock;
    PresetTagger* first = nullptr;
    int users = 0;
};

TaggerRegistry& registry()
{
    static TaggerRegistry instance;
    return instance;
}

// Across fork (platform/fork_safety.h): the last user's release saves the tag files under the lock, which may take
// as long as a file's lock is waited for, so the fork never waits for it. When it is free the fork takes it and
// the child finds the list whole; when a thread holds it, that thread may be deleting the list, so the child
// leaves the list to the parent and starts its own (its count of users stays: a count too high only keeps the
// child's list until its exit). The child makes the lock anew in both cases.
thread_local bool t_forkTookRegistry = false;

// Registered once the registry is made (platform/fork_safety.h).
void keepRegistryAcrossFork()
{
    ::pthread_atfork([] { t_forkTookRegistry = registry().lock.try_lock(); },
                     [] {
                         if (t_forkTookRegistry)
                             registry().lock.unlock();
                     },
                     [] {
                         TaggerRegistry& shared = registry();
                         platform::renewInChild(shared.lock);
                         if (!t_forkTookRegistry)
                             shared.first = nullptr;
                     });
}

char* copyOf(const char* text)
{
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void freeNode(PresetTagNode* node)
{
    if (node->ownsText)
        std::free(const_cast<char*>(node->text));
    delete node;
}

AM_String tagFileName(const char* tagName)
{
    AM_String name(tagName);
    name.appendNarrow(".db.txt");
    return name;
}

// Whether a text reads back from one line of a tag file as what it is: no line break, not empty, and a folder key
// exactly when it starts with '/' or '\\'.
bool holdsAsLine(const char* text, bool entry)
{
    const bool keyLike = text[0] == '/' || text[0] == '\\';
    return text[0] != 0 && std::strpbrk(text, "\r\n") == nullptr && keyLike != entry;
}

// The length of the UTF-8 byte order mark a text editor may put at the start of a tag file (0 when there is none):
// it belongs to no line.
size_t byteOrderMarkLength(const char* text, size_t length)
{
    return length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Walks a tag file's text up to its first zero byte and calls found(folderKey, entry) for every entry line; the
// lines are cut in place (their line ends become zero bytes). Lines end in LF, CR or CR LF; empty lines are
// skipped; the lines before the first folder key and a last line without a line end are not tags, and go to
// unread(line, ended) (ended: the line had a line end). A byte order mark at the start is skipped.
template <typename Found, typename Unread>
void walkTagLines(char* text, size_t size, Found found, Unread unread)
{
    // An old writer padded files with zero bytes, so the text ends at the first one.
    const size_t length = strnlen(text, size);
    const char* folderKey = nullptr;
    bool reportedCr = false;
    size_t start = byteOrderMarkLength(text, length);
    for (size_t i = start; i < length; ++i)
    {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < length && text[i + 1] == '\n' && !reportedCr)
        {
            char sample[41];
            AM_Utf8::copyBounded(sample, sizeof(sample), text + i + 1);
            AM_STD::debugPrint("Found carriare return at %s", sample);
            reportedCr = true;
        }
        if (i > start)
        {
            text[i] = 0;
            const char* line = text + start;
            if (line[0] == '/' || line[0] == '\\')
                folderKey = line;
            else if (folderKey != nullptr)
                found(folderKey, line);
            else
                unread(line, true);
        }
        start = i + 1;
    }
    if (start < length)
        unread(text + start, false);
}

template <typename Found>
void walkTagLines(char* text, size_t size, Found found)
{
    walkTagLines(text, size, found, [](const char*, bool) {});
}

// The folder keys and entries of a tag file as it is written: keys in the order they were added, each with its
// entries in order. The lines of the file that hold no tag (before the first folder key, and a last line without
// a line end) are written again where they were, a byte order mark before everything and what follows the file's
// first zero byte (never read) after everything, as they were: a merge keeps what a person or another program
// wrote there.
class TagLines
{
public:
    void keepByteOrderMark(std::string mark) { byteOrderMark = std::move(mark); }
    void keepUnread(const char* line, bool ended)
    {
        if (ended)
            leading.append(line).push_back('\n');
        else
            trailing = line;
    }
    void keepAfterZero(std::string bytes) { afterZero = std::move(bytes); }
    void add(const std::string& key, const std::string& entry)
    {
        Folder& folder = folderOf(key);
        if (folder.known.insert(entry).second)
            folder.entries.push_back(entry);
    }
    void remove(const std::string& key, const std::string& entry)
    {
        auto found = byKey.find(key);
        if (found == byKey.end())
            return;
        Folder& folder = folders[found->second];
        if (folder.known.erase(entry) == 0)
            return;
        for (auto it = folder.entries.begin(); it != folder.entries.end(); ++it)
            if (*it == entry)
            {
                folder.entries.erase(it);
                break;
            }
    }
    // Entries, or lines and bytes kept as they were.
    bool hasEntries() const
    {
        if (!byteOrderMark.empty() || !leading.empty() || !trailing.empty() || !afterZero.empty())
            return true;
        for (const Folder& folder : folders)
            if (!folder.entries.empty())
                return true;
        return false;
    }
    // Every folder key with entries, each followed by its entries; a text that would not read back as the same
    // one line is left out rather than corrupting the lines after it.
    std::string text() const
    {
        std::string out = byteOrderMark + leading;
        for (const Folder& folder : folders)
        {
            if (folder.entries.empty())
                continue;
            if (!holdsAsLine(folder.key.c_str(), false))
            {
                AM_STD::debugPrint("PresetTagger: folder key not written: %s", folder.key.c_str());
                continue;
            }
            out.append(folder.key).push_back('\n');
            for (const std::string& entry : folder.entries)
            {
                if (holdsAsLine(entry.c_str(), true))
                    out.append(entry).push_back('\n');
                else
                    AM_STD::debugPrint("PresetTagger: entry not written: %s", entry.c_str());
            }
        }
        return out + trailing + afterZero;
    }

private:
    struct Folder
    {
        std::string key;
        std::vector<std::string> entries;
        std::unordered_set<std::string> known;
    };
    Folder& folderOf(const std::string& key)
    {
        auto found = byKey.find(key);
        if (found != byKey.end())
            return folders[found->second];
        byKey.emplace(key, folders.size());
        folders.push_back(Folder{key, {}, {}});
        return folders.back();
    }

    std::vector<Folder> folders;
    std::unordered_map<std::string, size_t> byKey;
    std::string byteOrderMark;
    std::string leading;   // lines before the first folder key, each with a line feed
    std::string trailing;  // a last line without a line end
    std::string afterZero; // from the first zero byte on
};

// The display name of a file name in a message: line breaks shown as blanks.
std::string shownName(const char* name)
{
    std::string shown = name != nullptr ? name : "";
    for (char& c : shown)
        if (c == '\r' || c == '\n')
            c = ' ';
    return shown;
}

// One add or remove of a tagger, in the order made: what a save applies to the file as it is then.
struct TagChange
{
    bool add = false;
    std::string folderKey;
    std::string entry;
};

std::string tagFilePath(const AM_Directory& directory, const char* tagName)
{
    std::string path = directory.nativePath();
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path + tagName + ".db.txt";
}

// The user is told about the tag file at path.
void reportTagsNotSaved(const std::string& path, const char* tagName, const char* reason)
{
    std::string text;
    AM_STD::sprintv(text, "\"%s.db.txt\" %s. The tags saved before stay as they were; the tags changed since the "
                          "editor was opened are not kept.",
                    tagName, reason);
    AM_STD::debugPrint("PresetTagger: %s not saved", path.c_str());
    AM_Debug::reportFileNotSaved("Preset tags not saved", text, path);
}

// The tag changes whose save found the file's lock busy, by tag file: written by the retry of kept saves
// (platform/pending_writes.h), or by the next save of the same file in this process, whichever comes first. A
// forked child finds them whole and their lock free (platform/fork_safety.h).
struct PendingTags
{
    // At exit the kept saves have their last try before the changes they write go (platform/pending_writes.h).
    ~PendingTags() { platform::endPendingWrites(); }
    std::mutex lock;
    std::unordered_map<std::string, std::vector<TagChange>> byPath;
};

PendingTags& pendingTags()
{
    static PendingTags instance;
    return instance;
}

std::mutex& pendingTagsLock() { return pendingTags().lock; }

// Made while the library loads (platform/made_at_load.h); the fork handlers of each registered once it is made.
[[gnu::constructor(platform::kMadeAtLoadFiles)]] void makeAtLoad()
{
    registry();
    keepRegistryAcrossFork();
    pendingTags();
    platform::guardAcrossFork<&pendingTagsLock>();
}

std::vector<TagChange> takePendingTags(const std::string& path)
{
    PendingTags& pending = pendingTags();
    std::lock_guard<std::mutex> guard(pending.lock);
    std::vector<TagChange> taken;
    auto found = pending.byPath.find(path);
    if (found != pending.byPath.end())
    {
        taken = std::move(found->second);
        pending.byPath.erase(found);
    }
    return taken;
}

std::vector<TagChange> pendingTagsOf(const std::string& path)
{
    PendingTags& pending = pendingTags();
    std::lock_guard<std::mutex> guard(pending.lock);
    auto found = pending.byPath.find(path);
    return found != pending.byPath.end() ? found->second : std::vector<TagChange>{};
}

// Puts changes back in front of any kept since (they are older).
void keepPendingTags(const std::string& path, std::vector<TagChange> changes)
{
    PendingTags& pending = pendingTags();
    std::lock_guard<std::mutex> guard(pending.lock);
    std::vector<TagChange>& kept = pending.byPath[path];
    changes.insert(changes.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    kept = std::move(changes);
}

enum class TagFileState : uint8_t
{
    Missing,
    Loaded,
    Unreadable,
};

struct TagSave
{
    int err = platform::kFileOk;
    bool unreadable = false; // the file is there but could not be read: left as it is
};

// Whether an empty tag file may go: never a link the user made (it would lose its target) nor a file the user may
// not write (read-only, another user's).
bool mayRemoveEmptyTagFile(const std::string& path)
{
    platform::PathInfo info;
    if (platform::getPathInfo(path, info) != platform::kFileOk || info.isLink || info.kind != platform::PathKind::File)
        return false;
    std::string target;
    return platform::replaceTarget(path, target) == platform::kFileOk;
}

// Applies changes to the tag file at path as it is now, under its lock, and replaces it whole; with no changes, a
// file read without entries is removed (where it may be). A busy lock answers kFileLockBusy and changes nothing.
TagSave saveTagChanges(const std::string& path, const std::vector<TagChange>& changes)
{
    TagSave result;
    // Another process may have saved its own tags since this one loaded the file: its changes are applied to the
    // file as it is now, so both survive in whichever order the processes close. The lock makes the re-read, the
    // merge and the replace one step for every process that saves this file at the same moment.
    platform::FileLock lock;
    result.err = lock.lock(path);
    if (result.err != 0)
    {
        AM_STD::debugPrint("PresetTagger couldn't lock file e: %d", result.err);
        return result;
    }
    std::string current;
    int readErr = platform::readSharedFile(path, current, PresetTagger::kMaxTagFileSize);
    if (readErr == platform::kFileNotFound && platform::getPathKind(path) == platform::PathKind::Folder)
        readErr = platform::kFileIsFolder; // something there, but no tag file to read
    const TagFileState now = readErr == platform::kFileOk         ? TagFileState::Loaded
                             : readErr == platform::kFileNotFound ? TagFileState::Missing
                                                                  : TagFileState::Unreadable;
    if (now == TagFileState::Unreadable)
    {
        AM_STD::debugPrint("PresetTagger e: %d", readErr);
        if (!changes.empty())
            AM_STD::debugPrint("PresetTagger: %s could not be read, left as it is", path.c_str());
        result.err = readErr;
        result.unreadable = true;
        return result;
    }
    TagLines merged;
    const size_t readable = AM_STD::readableLength(current.data(), current.size());
    std::string lines = current.substr(0, readable); // cut into lines by the walk
    walkTagLines(
        lines.data(), lines.size(), [&merged](const char* folderKey, const char* entry) { merged.add(folderKey, entry); },
        [&merged](const char* line, bool ended) { merged.keepUnread(line, ended); });
    merged.keepByteOrderMark(current.substr(0, byteOrderMarkLength(current.data(), readable)));
    merged.keepAfterZero(current.substr(readable));
    for (const TagChange& change : changes)
    {
        if (change.add)
            merged.add(change.folderKey, change.entry);
        else
            merged.remove(change.folderKey, change.entry);
    }

    if (changes.empty())
    {
        // Unchanged and read without entries: the file goes, unless someone has tagged something since, or it is
        // a link or a file the user may not write.
        if (now == TagFileState::Loaded && !merged.hasEntries())
        {
            if (!mayRemoveEmptyTagFile(path))
            {
                AM_STD::debugPrint("empty tag file kept: a link or not writable");
                return result;
            }
            AM_STD::debugPrint("deleting tag file");
            const int err = platform::removeFile(path);
            if (err != 0)
                AM_STD::debugPrint("PresetTagger couldn't delete file e: %d", err);
        }
        return result;
    }

    const std::string text = merged.text();
    if (now == TagFileState::Missing && text.empty())
        return result; // nothing to keep: no file is made
    if (now == TagFileState::Loaded && text == current)
        return result;
    if (now == TagFileState::Missing)
        AM_STD::debugPrint("creating tag file");
    // A tag file the user linked in (a synced folder) stays linked: its target is replaced.
    result.err = platform::replaceFileContent(platform::writeTarget(path), text.data(), text.size());
    if (result.err != 0)
        AM_STD::debugPrint("PresetTagger couldn't write to file e: %d", result.err);
    return result;
}

void reportTagSave(const std::string& path, const char* tagName, const TagSave& save)
{
    const std::string why = save.unreadable ? "could not be read, so it was not rewritten (" +
                                                  platform::describeFileError(save.err) + ")"
                                            : "could not be written (" + platform::describeLockError(save.err) + ")";
    reportTagsNotSaved(path, tagName, why.c_str());
}

// A kept save of a tag file, tried again: answers as platform::PendingWrite does.
int retryTagSave(const std::string& path, const std::string& tagName, bool lastTry)
{
    std::vector<TagChange> changes = takePendingTags(path);
    if (changes.empty())
        return platform::kFileOk;
    const TagSave save = saveTagChanges(path, changes);
    if (save.err == platform::kFileLockBusy && !lastTry)
    {
        keepPendingTags(path, std::move(changes));
        return save.err;
    }
    if (save.err != platform::kFileOk)
        reportTagSave(path, tagName.c_str(), save);
    return save.err;
}

} // namespace

// Look-ups by text, so loading a large tag file stays linear. Keys view the nodes' own texts.
struct PresetTagger::Index
{
    struct Folder
    {
        PresetTagNode* node = nullptr;
        PresetTagNode* lastEntry = nullptr;
        std::unordered_map<std::string_view, PresetTagNode*> entries;
    };
    std::unordered_map<std::string_view, Folder> folders;
    PresetTagNode* lastFolder = nullptr;

    // This tagger's own changes since it was loaded, in order: what a save applies to the file as it is then.
    std::vector<TagChange> changes;
};

PresetTagger::PresetTagger(const char* owner, const char* tag, PresetFolder* root) : index(new Index)
{
    AM_Utf8::copyBounded(ownerKey, kKeySize, owner);
    AM_Utf8::copyBounded(tagName, kKeySize, tag);
    if (root != nullptr && root->directory != nullptr)
        directory = new AM_Directory(root->directory->getPathRef());
    load();
    showPendingChanges();
    modified = false;
}

PresetTagger::~PresetTagger()
{
    save();

    auto freeChain = [](PresetTagNode* node) {
        while (node != nullptr)
        {
            PresetTagNode* after = node->nextSibling;
            freeNode(node);
            node = after;
        }
    };
    for (PresetTagNode* folder = tree; folder != nullptr;)
    {
        PresetTagNode* after = folder->nextSibling;
        freeChain(folder->firstChild);
        freeNode(folder);
        folder = after;
    }
    freeChain(removed);
    std::free(fileBuffer);
    delete directory;
    delete index;

    PresetTagger* rest = next;
    next = nullptr;
    while (rest != nullptr)
    {
        PresetTagger* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

PresetTagger::FileState PresetTagger::readFile(std::string& text) const
{
    text.clear();
    const AM_String fileName = tagFileName(tagName);
    if (!directory->exists(fileName))
        return FileState::Missing;

    // From here on the file is there: until it has been read whole it must never be rewritten or deleted.
    AM_FileErr err = 0;
    AM_File file;
    directory->openFile(err, fileName, file, false);
    if (err == 0)
        file.open(err, AM_FileAccess_Read);
    if (err != 0)
    {
        AM_STD::debugPrint("PresetTagger e: %d", err);
        return FileState::Unreadable;
    }
    int64_t size = 0;
    file.size(err, size);
    AM_FileErr closeErr = 0;
    if (err != 0 || size > kMaxTagFileSize)
    {
        AM_STD::debugPrint("PresetTagger e: %d, size %d", err, (int)(size > kMaxTagFileSize ? -1 : size));
        file.close(closeErr);
        return FileState::Unreadable;
    }
    if (size < 1)
    {
        file.close(closeErr);
        return FileState::Loaded;
    }
    text.resize((size_t)size);
    size_t bytesRead = 0;
    file.readBytes(err, text.data(), (size_t)size, bytesRead);
    file.close(closeErr);
    if (err != 0 || bytesRead != (size_t)size)
    {
        AM_STD::debugPrint("PresetTagger e: %d", err != 0 ? err : platform::kFileGeneralFailure);
        text.clear();
        return FileState::Unreadable;
    }
    return FileState::Loaded;
}

void PresetTagger::load()
{
    fileState = FileState::Missing;
    if (directory == nullptr)
        return;
    std::string text;
    fileState = readFile(text);
    if (fileState != FileState::Loaded || text.empty())
        return;
    // The nodes point into the buffer.
    fileBuffer = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(fileBuffer, text.data(), text.size());
    fileBuffer[text.size()] = 0;
    walkTagLines(fileBuffer, text.size(), [this](const char* folderKey, const char* entry) {
        insert(folderKey, entry, false);
    });
}

void PresetTagger::showPendingChanges()
{
    if (directory == nullptr)
        return;
    // A save of this process that waits for the file's lock: the tags it keeps are shown as they will be.
    for (const TagChange& change : pendingTagsOf(tagFilePath(*directory, tagName)))
    {
        if (change.add)
            insert(change.folderKey.c_str(), change.entry.c_str(), true);
        else
            remove(change.folderKey.c_str(), change.entry.c_str());
    }
    index->changes.clear();
}

void PresetTagger::save()
{
    if (directory == nullptr)
        return;
    const std::string path = tagFilePath(*directory, tagName);
    // A save of this file that still waits is older than this one: it goes first, in this one.
    std::vector<TagChange> changes = takePendingTags(path);
    const bool hadPending = !changes.empty();
    changes.insert(changes.end(), index->changes.begin(), index->changes.end());
    const bool loadedEmpty = tree == nullptr && fileState == FileState::Loaded;
    if (changes.empty() && !loadedEmpty)
        return;

    const TagSave result = saveTagChanges(path, changes);
    if (result.err == platform::kFileLockBusy && !changes.empty())
    {
        // The lock is busy (another process keeps it, or this process writes the file on another thread): the
        // changes are kept and written as soon as the lock is free.
        AM_STD::debugPrint("PresetTagger: %s kept for later, its lock is busy", path.c_str());
        keepPendingTags(path, std::move(changes));
        platform::deferWrite(path, [path, tag = std::string(tagName)](bool lastTry) {
            return retryTagSave(path, tag, lastTry);
        });
    }
    else if (result.err != platform::kFileOk && !changes.empty())
        reportTagSave(path, tagName, result);
    else if (result.err == platform::kFileOk && hadPending)
        AM_STD::debugPrint("PresetTagger: kept changes of %s written", path.c_str());
    index->changes.clear();
    modified = false;
}

bool PresetTagger::insert(const char* folderKey, const char* entry, bool copyText)
{
    if (folderKey == nullptr)
        return false;
    auto found = index->folders.find(std::string_view(folderKey));
    if (found == index->folders.end())
    {
        auto* node = new PresetTagNode;
        node->text = copyText ? copyOf(folderKey) : folderKey;
        node->ownsText = copyText;
        if (index->lastFolder == nullptr)
            tree = node;
        else
            index->lastFolder->nextSibling = node;
        index->lastFolder = node;
        found = index->folders.emplace(std::string_view(node->text), Index::Folder{}).first;
        found->second.node = node;
    }
    Index::Folder& folder = found->second;
    if (entry != nullptr)
    {
        if (folder.entries.count(std::string_view(entry)) != 0)
            return false;
        auto* node = new PresetTagNode;
        node->text = copyText ? copyOf(entry) : entry;
        node->ownsText = copyText;
        node->entry = true;
        if (folder.lastEntry == nullptr)
            folder.node->firstChild = node;
        else
            folder.lastEntry->nextSibling = node;
        folder.lastEntry = node;
        folder.entries.emplace(std::string_view(node->text), node);
    }
    return true;
}

void PresetTagger::add(const char* folderKey, const char* entry, bool copyText)
{
    if (!insert(folderKey, entry, copyText))
        return;
    modified = true;
    if (entry != nullptr)
        index->changes.push_back(TagChange{true, folderKey, entry});
}

PresetTagNode* PresetTagger::remove(const char* folderKey, const char* entry)
{
    if (folderKey == nullptr || entry == nullptr)
        return nullptr;
    auto found = index->folders.find(std::string_view(folderKey));
    if (found == index->folders.end())
        return nullptr;
    Index::Folder& folder = found->second;
    auto slot = folder.entries.find(std::string_view(entry));
    if (slot == folder.entries.end())
        return nullptr;
    PresetTagNode* node = slot->second;
    folder.entries.erase(slot);

    PresetTagNode* before = nullptr;
    for (PresetTagNode* walk = folder.node->firstChild; walk != node; walk = walk->nextSibling)
        before = walk;
    if (before == nullptr)
        folder.node->firstChild = node->nextSibling;
    else
        before->nextSibling = node->nextSibling;
    if (folder.lastEntry == node)
        folder.lastEntry = before;

    node->nextSibling = removed;
    removed = node;
    modified = true;
    index->changes.push_back(TagChange{false, folderKey, entry});
    return node;
}

bool PresetTagger::canHold(const char* folderKey, const char* entry)
{
    return folderKey != nullptr && entry != nullptr && holdsAsLine(folderKey, false) && holdsAsLine(entry, true);
}

const char* PresetTagger::findTag(const char* folderKey, const char* entry)
{
    if (folderKey == nullptr || entry == nullptr)
        return nullptr;
    auto found = index->folders.find(std::string_view(folderKey));
    if (found == index->folders.end())
        return nullptr;
    return found->second.entries.count(std::string_view(entry)) != 0 ? tagName : nullptr;
}

PresetTagger* PresetTagger::acquire(const char* owner, const char* tag, PresetFolder* root)
{
    char wantedOwner[kKeySize];
    char wantedTag[kKeySize];
    AM_Utf8::copyBounded(wantedOwner, kKeySize, owner);
    AM_Utf8::copyBounded(wantedTag, kKeySize, tag);

    TaggerRegistry& shared = registry();
    std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.users;
    PresetTagger* last = nullptr;
    for (PresetTagger* tagger = shared.first; tagger != nullptr; tagger = tagger->next)
    {
        if (AM_STD::Strcmp(tagger->ownerKey, wantedOwner) == 0 && AM_STD::Strcmp(tagger->tagName, wantedTag) == 0)
            return tagger;
        last = tagger;
    }
    auto* tagger = new PresetTagger(wantedOwner, wantedTag, root);
    if (last == nullptr)
        shared.first = tagger;
    else
        last->next = tagger;
    return tagger;
}

void PresetTagger::release()
{
    TaggerRegistry& shared = registry();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.users > 0)
        --shared.users;
    if (shared.users != 0)
        return;
    if (shared.first == nullptr)
    {
        AM_STD::debugPrint("deleting non-exitent taglist");
        return;
    }
    delete shared.first; // saves every tag file of the process
    shared.first = nullptr;
}

int PresetTagger::getUserCount()
{
    TaggerRegistry& shared = registry();
    std::lock_guard<std::mutex> guard(shared.lock);
    return shared.users;
}

// ---- The tag operations of ModulePresetList ----

namespace
{

const char* folderKeyOf(PresetListItem* item, PresetFolder* current)
{
    PresetFolder* folder = item->folder != nullptr ? item->folder : current;
    return folder != nullptr ? folder->displayPath : nullptr;
}

// Whether a directory's path names the folder of a dropped file exactly (both end in '/').
bool isFolderOf(PresetFolder* folder, const std::string& parent)
{
    if (folder->directory == nullptr)
        return false;
    std::string path = folder->directory->nativePath();
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path == parent;
}

// "A.tvq" -> "A 1.tvq", "A 2.tvq" ...; a name without extension gets " 1", " 2" ...
std::string numberedName(const std::string& name, int number)
{
    char suffix[16];
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
    {
        AM_STD::sprintf(suffix, (int)sizeof(suffix), " %d", number);
        return name + suffix;
    }
    AM_STD::sprintf(suffix, (int)sizeof(suffix), " %d.", number);
    return name.substr(0, dot) + suffix + name.substr(dot + 1);
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

} // namespace

void ModulePresetList::createTaggers()
{
    if (junkTagger != nullptr)
        return;
    if (presetFolders == nullptr)
    {
        AM_STD::debugPrint("oh... ModulePresetList::presetFolders still NULL");
        return;
    }
    const char* key = AM_STD::Strcmp(presetTypeName, "Presets") == 0 ? ownerName : presetTypeName;
    junkTagger = PresetTagger::acquire(key, kJunk, presetFolders);
    favouritesTagger = PresetTagger::acquire(key, kFavourites, presetFolders);
}

namespace
{

// Sets or clears a tag of one item; false (and nothing changed) when the item's file name or folder could not be
// kept in a tag file, with the refused name in refused.
bool tagItem(ModulePresetList& list, PresetListItem* item, const char* tagName, bool on, std::string& refused)
{
    const char* folderKey = folderKeyOf(item, list.currentFolder);
    if (folderKey == nullptr)
        return true;
    char entry[PresetListItem::kFileNameSize];
    item->getTagEntry(entry, (int)sizeof(entry));
    const bool favourites = AM_STD::Strcmp(tagName, kFavourites) == 0;
    if (!favourites && AM_STD::Strcmp(tagName, kJunk) != 0)
        return true;
    if (on && !PresetTagger::canHold(folderKey, entry))
    {
        // Shown as tagged, it would be gone after the next start: refused, and the user is told.
        AM_STD::debugPrint("PresetTagger: not tagged, the tag file cannot hold %s%s", folderKey, entry);
        refused = entry;
        return false;
    }
    PresetTagger* tagger = favourites ? list.favouritesTagger : list.junkTagger;
    PresetTagger* other = favourites ? list.junkTagger : list.favouritesTagger;
    if (other != nullptr)
        other->remove(folderKey, entry);
    if (tagger != nullptr)
    {
        if (on)
            tagger->add(folderKey, entry, true);
        else
            tagger->remove(folderKey, entry);
    }
    if (favourites)
        item->setFavourite(on);
    else
        item->setJunk(on);
    return true;
}

void reportRefusedTags(const char* tagName, const std::string& first, int count)
{
    std::string text;
    if (count == 1)
        AM_STD::sprintv(text, "\"%s\" was not tagged as %s:", shownName(first.c_str()).c_str(), tagName);
    else
        AM_STD::sprintv(text, "%d presets, \"%s\" among them, were not tagged as %s:", count,
                        shownName(first.c_str()).c_str(), tagName);
    text += " the tag file cannot hold a name with a line break or one that starts with a slash or backslash. "
            "Renaming the file allows tagging it.";
    platform::postNotice("Tag not set", std::move(text));
}

} // namespace

void ModulePresetList::setTag(PresetListItem* item, const char* tagName, bool on)
{
    if (item == nullptr || tagName == nullptr)
        return;
    std::string refused;
    if (!tagItem(*this, item, tagName, on, refused))
        reportRefusedTags(tagName, refused, 1);
}

void ModulePresetList::tagSelected(const char* tagName, bool on)
{
    if (items == nullptr)
    {
        AM_STD::debugPrint("no presets available for tagging");
        return;
    }
    if (tagName == nullptr)
        return;
    std::string first;
    int refusals = 0;
    for (PresetListItem* item = items; item != nullptr; item = item->next)
    {
        std::string refused;
        if (item->selected && !tagItem(*this, item, tagName, on, refused) && refusals++ == 0)
            first = refused;
    }
    if (refusals > 0)
        reportRefusedTags(tagName, first, refusals);
}

const char* ModulePresetList::getTag(PresetListItem* item)
{
    if (item == nullptr)
        return nullptr;
    const char* folderKey = folderKeyOf(item, currentFolder);
    if (folderKey == nullptr)
        return nullptr;
    char entry[PresetListItem::kFileNameSize];
    item->getTagEntry(entry, (int)sizeof(entry));
    if (favouritesTagger != nullptr && favouritesTagger->findTag(folderKey, entry) != nullptr)
        return kFavourites;
    if (junkTagger != nullptr && junkTagger->findTag(folderKey, entry) != nullptr)
        return kJunk;
    return nullptr;
}

void ModulePresetList::applyTags()
{
    for (PresetListItem* item = items; item != nullptr; item = item->next)
    {
        item->tagBits &= (uint8_t) ~(PresetTag_Favourite | PresetTag_Junk);
        const char* tag = getTag(item);
        if (tag == kJunk)
            item->setJunk(true);
        else if (tag == kFavourites)
            item->setFavourite(true);
    }
}

PresetDropReport ModulePresetList::copyPresetsToFolder(const char* pathList, PresetFolder* target, bool copy)
{
    PresetDropReport report;
    if (target == nullptr || target->directory == nullptr)
    {
        AM_STD::debugPrint("couldn't copy files into non-existing directory!");
        return report;
    }
    if (pathList == nullptr)
        return report;
    std::string targetFolder = target->directory->nativePath();
    if (targetFolder.empty() || targetFolder.back() != '/')
        targetFolder.push_back('/');

    constexpr size_t kMaxPath = 4095;
    constexpr int kMaxNumber = 100000;
    const auto refuse = [&report](const std::string& name, int error) {
        if (report.refused++ == 0)
        {
            report.firstRefused = name;
            report.firstError = error;
        }
    };
    int undecodable = 0;
    const std::vector<std::string> paths = AM_DragPathList::decode(pathList, &undecodable);
    for (int i = 0; i < undecodable; ++i)
    {
        AM_STD::debugPrint("not a file path, skipped");
        refuse("", 0);
    }
    for (const std::string& path : paths)
    {
        AM_STD::debugPrint("copying '%s'", path.size() > kMaxPath ? "(path too long)" : path.c_str());
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (path.size() > kMaxPath || slash == std::string::npos || !isPlainName(name))
        {
            AM_STD::debugPrint("not a file path, skipped");
            refuse(name, 0);
            continue;
        }
        const std::string parent = path.substr(0, slash + 1);

        PresetFolder* source = nullptr;
        for (PresetFolder* folder = presetFolders; folder != nullptr && source == nullptr; folder = folder->next)
            if (isFolderOf(folder, parent))
                source = folder;
        if (source == target && !copy)
        {
            AM_STD::debugPrint("copy within same folder, nothing to do here...");
            continue;
        }

        // Tags are keyed by the entry an item of that file would have.
        char sourceEntry[PresetListItem::kFileNameSize];
        PresetListItem::makeTagEntry(AM_String(name.c_str()), sourceEntry, (int)sizeof(sourceEntry));
        bool copyThis = copy;
        bool junk = false;
        bool favourite = false;
        if (source != nullptr)
        {
            junk = junkTagger != nullptr && junkTagger->findTag(source->displayPath, sourceEntry) != nullptr;
            favourite =
                favouritesTagger != nullptr && favouritesTagger->findTag(source->displayPath, sourceEntry) != nullptr;
        }
        else
        {
            AM_STD::debugPrint("file comes from outer space - we duplicate anyway!");
            copyThis = true;
        }

        // The current preset's own file, moved, stays the current preset at its new place.
        const bool movesCurrentFile = !copyThis && currentFile.path == path && currentFile.isStillThere();

        // Never overwrite: take the first free name; a name taken in the meantime is skipped too.
        std::string finalName = name;
        int result = platform::kFileExists;
        for (int number = 0; number <= kMaxNumber && result == platform::kFileExists; ++number)
        {
            finalName = number == 0 ? name : numberedName(name, number);
            platform::PathInfo info;
            if (platform::getPathInfo(targetFolder + finalName, info) == platform::kFileOk)
                continue;
            result = copyThis ? platform::copyFile(path, targetFolder + finalName)
                              : platform::moveFile(path, targetFolder + finalName);
        }
        if (result != platform::kFileOk)
        {
            AM_STD::debugPrint(copyThis ? "CopyFile says %d" : "MoveFileEx says %d", result);
            refuse(name, result);
            continue; // the tags stay where the file is
        }
        ++report.arrived;
        if (movesCurrentFile)
        {
            currentFile.path = targetFolder + finalName;
            currentFile.identify(); // a move across file systems makes a new file
        }
        if (!copyThis)
            ++report.moved;

        char targetEntry[PresetListItem::kFileNameSize];
        PresetListItem::makeTagEntry(AM_String(finalName.c_str()), targetEntry, (int)sizeof(targetEntry));
        if (junk)
        {
            if (!copyThis)
                junkTagger->remove(source->displayPath, sourceEntry);
            junkTagger->add(target->displayPath, targetEntry, true);
        }
        if (favourite)
        {
            if (!copyThis)
                favouritesTagger->remove(source->displayPath, sourceEntry);
            favouritesTagger->add(target->displayPath, targetEntry, true);
        }
    }
    return report;
}
