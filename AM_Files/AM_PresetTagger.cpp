#include "AM_Files/AM_PresetTagger.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
};

PresetTagger::PresetTagger(const char* owner, const char* tag, PresetFolder* root) : index(new Index)
{
    AM_Utf8::copyBounded(ownerKey, kKeySize, owner);
    AM_Utf8::copyBounded(tagName, kKeySize, tag);
    if (root != nullptr && root->directory != nullptr)
        directory = new AM_Directory(root->directory->getPathRef());
    load();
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

void PresetTagger::load()
{
    fileState = FileState::Missing;
    if (directory == nullptr)
        return;
    const AM_String fileName = tagFileName(tagName);
    if (!directory->exists(fileName))
        return;

    // From here on the file is there: until it has been read whole it must never be rewritten or deleted.
    fileState = FileState::Unreadable;
    AM_FileErr err = 0;
    AM_File file;
    directory->openFile(err, fileName, file, false);
    if (err == 0)
        file.open(err, AM_FileAccess_Read);
    if (err != 0)
    {
        AM_STD::debugPrint("PresetTagger e: %d", err);
        return;
    }
    int64_t size = 0;
    file.size(err, size);
    AM_FileErr closeErr = 0;
    if (err != 0 || size > kMaxTagFileSize)
    {
        AM_STD::debugPrint("PresetTagger e: %d, size %d", err, (int)(size > kMaxTagFileSize ? -1 : size));
        file.close(closeErr);
        return;
    }
    if (size < 1)
    {
        file.close(closeErr);
        fileState = FileState::Loaded;
        return;
    }

    fileBuffer = static_cast<char*>(std::calloc((size_t)size + 1, 1));
    size_t bytesRead = 0;
    file.readBytes(err, fileBuffer, (size_t)size, bytesRead);
    file.close(closeErr);
    if (err != 0 || bytesRead != (size_t)size)
    {
        AM_STD::debugPrint("PresetTagger e: %d", err != 0 ? err : platform::kFileGeneralFailure);
        std::free(fileBuffer);
        fileBuffer = nullptr;
        return;
    }
    fileState = FileState::Loaded;

    // Lines end in LF, CR or CR LF; an old writer padded files with zero bytes, so the text ends at the first one.
    const size_t length = strnlen(fileBuffer, (size_t)size);
    const char* folderKey = nullptr;
    bool reportedCr = false;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = fileBuffer[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < length && fileBuffer[i + 1] == '\n' && !reportedCr)
        {
            char sample[41];
            AM_Utf8::copyBounded(sample, sizeof(sample), fileBuffer + i + 1);
            AM_STD::debugPrint("Found carriare return at %s", sample);
            reportedCr = true;
        }
        if (i > start)
        {
            fileBuffer[i] = 0;
            const char* line = fileBuffer + start;
            if (line[0] == '/' || line[0] == '\\')
                folderKey = line;
            else if (folderKey != nullptr)
                add(folderKey, line, false);
        }
        start = i + 1;
    }
}

void PresetTagger::save()
{
    if (fileState == FileState::Unreadable)
    {
        if (modified)
            AM_STD::debugPrint("PresetTagger: %s.db.txt could not be read, left as it is", tagName);
        return;
    }
    if (directory == nullptr)
        return;

    const AM_String fileName = tagFileName(tagName);
    AM_FileErr err = 0;
    if (tree == nullptr)
    {
        if (fileState == FileState::Loaded)
        {
            AM_STD::debugPrint("deleting tag file");
            AM_File file;
            directory->openFile(err, fileName, file, false);
            if (err == 0)
                file.remove(err);
            if (err != 0)
                AM_STD::debugPrint("PresetTagger couldn't delete file e: %d", err);
        }
        return;
    }

    AM_File file;
    if (fileState == FileState::Missing)
    {
        AM_STD::debugPrint("creating tag file");
        directory->openFile(err, fileName, file, true);
        if (err != 0)
        {
            AM_STD::debugPrint("PresetTagger couldn't create file e: %d", err);
            modified = false;
        }
    }
    else
    {
        directory->openFile(err, fileName, file, false);
        if (err != 0)
        {
            AM_STD::debugPrint("PresetTagger couldn't write to file e: %d", err);
            modified = false;
        }
    }
    if (!modified)
        return;

    // Folder keys with entries, each followed by its entries, in the order they were added. A text that would
    // not read back as the same one line (a file name holding a line break, or one that looks like a folder
    // key) is left out rather than corrupting the lines after it.
    auto writable = [](const PresetTagNode* node) {
        const bool keyLike = node->text[0] == '/' || node->text[0] == '\\';
        return std::strpbrk(node->text, "\r\n") == nullptr && keyLike != node->entry;
    };
    std::string text;
    for (PresetTagNode* folder = tree; folder != nullptr; folder = folder->nextSibling)
    {
        if (!writable(folder))
        {
            AM_STD::debugPrint("PresetTagger: folder key not written: %s", folder->text);
            continue;
        }
        if (folder->entry || folder->firstChild != nullptr)
            text.append(folder->text).push_back('\n');
        for (PresetTagNode* entry = folder->firstChild; entry != nullptr; entry = entry->nextSibling)
        {
            if (writable(entry))
                text.append(entry->text).push_back('\n');
            else
                AM_STD::debugPrint("PresetTagger: entry not written: %s", entry->text);
        }
    }

    file.open(err, AM_FileAccess_Write);
    if (err != 0)
    {
        AM_STD::debugPrint("PresetTagger couldn't write to file e: %d", err);
        return;
    }
    size_t written = 0;
    file.writeBytes(err, text.data(), text.size(), written);
    if (err == 0 && written == text.size())
    {
        // A shorter text must not leave the old tail behind.
        err = platform::truncateFile(file.getHandle(), (int64_t)text.size());
    }
    else if (err == 0)
        err = platform::kFileGeneralFailure;
    if (err != 0)
        AM_STD::debugPrint("PresetTagger couldn't write to file e: %d", err);
    AM_FileErr closeErr = 0;
    file.close(closeErr);
    if (err == 0)
        modified = false;
}

void PresetTagger::add(const char* folderKey, const char* entry, bool copyText)
{
    if (folderKey == nullptr)
        return;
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
            return;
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
    modified = true;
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
    return node;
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

void ModulePresetList::setTag(PresetListItem* item, const char* tagName, bool on)
{
    if (item == nullptr || tagName == nullptr)
        return;
    const char* folderKey = folderKeyOf(item, currentFolder);
    if (folderKey == nullptr)
        return;
    char entry[PresetListItem::kFileNameSize];
    item->getTagEntry(entry, (int)sizeof(entry));

    if (AM_STD::Strcmp(tagName, kFavourites) == 0)
    {
        if (junkTagger != nullptr)
            junkTagger->remove(folderKey, entry);
        if (favouritesTagger != nullptr)
        {
            if (on)
                favouritesTagger->add(folderKey, entry, true);
            else
                favouritesTagger->remove(folderKey, entry);
        }
        item->setFavourite(on);
    }
    else if (AM_STD::Strcmp(tagName, kJunk) == 0)
    {
        if (favouritesTagger != nullptr)
            favouritesTagger->remove(folderKey, entry);
        if (junkTagger != nullptr)
        {
            if (on)
                junkTagger->add(folderKey, entry, true);
            else
                junkTagger->remove(folderKey, entry);
        }
        item->setJunk(on);
    }
}

void ModulePresetList::tagSelected(const char* tagName, bool on)
{
    if (items == nullptr)
    {
        AM_STD::debugPrint("no presets available for tagging");
        return;
    }
    for (PresetListItem* item = items; item != nullptr; item = item->next)
        if (item->selected)
            setTag(item, tagName, on);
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
