/*
 * Scans a folder tree into one flat chain of folders, and fills a folder on request with a chain
 * of the preset files that pass a filter. Folders are chained depth first, parent before children,
 * and nesting is recorded only by each folder's depth, so path look-ups and the count of visible
 * folders depend on that order. Chains are owned through their next pointers: deleting the head
 * frees everything behind it. The list object on top owns a folder chain and an item chain, and
 * recognises its current file by identity on disk instead of by path alone.
 */
#include "AM_Files/AM_PresetList.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetTagger.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Null entries and folders answer false, so a folder named like a preset is not listed as one.
bool nameEndsWith(AM_FileObject* entry, const char* suffix)
{
    if (entry == nullptr || entry->getType() == AM_FileObjectType_Folder)
        return false;
    AM_String fileName;
    entry->getFileName(fileName);
    return !fileName.isEmpty() && fileName.endsWith(AM_String(suffix));
}

// Device and inode together identify a folder whatever path led to it, which is what exposes a
// link back into the tree.
struct FolderId
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

// On false the id is left untouched, so callers must not use it then.
bool getFolderId(AM_Directory* directory, FolderId& id)
{
    platform::PathInfo info;
    if (directory == nullptr || platform::getPathInfo(directory->nativePath(), info) != platform::kFileOk)
        return false;
    id = {info.device, info.inode};
    return true;
}

// One level of the folder tree scan. ancestors holds the folders being scanned above (and including) directory,
// so a symbolic link that leads back into one of them is recognised and left out instead of being walked again.
void scanLevel(AM_Directory* directory, PresetFolder*& tail, int depth, int maxDepth, std::vector<FolderId>& ancestors)
{
    AM_DirectoryIterator iterator(directory, nullptr);
    while (AM_FileObject* entry = iterator.next())
    {
        // The iterator hands over ownership of each entry: it is either deleted in this loop or
        // kept by the PresetFolder made from it.
        AM_Directory* sub = entry->getType() == AM_FileObjectType_Folder ? dynamic_cast<AM_Directory*>(entry) : nullptr;
        if (sub == nullptr || depth >= maxDepth)
        {
            delete entry;
            continue;
        }
        FolderId id;
        const bool known = getFolderId(sub, id);
        bool seen = false;
        // A folder whose id could not be read never counts as seen; for it, only the depth limit
        // ends the descent.
        for (const FolderId& ancestor : ancestors)
            seen = seen || (known && ancestor == id);
        if (seen)
        {
            std::string where = sub->nativePath();
            AM_STD::debugPrint("preset folder link leads back into its own tree, skipped: %s", where.c_str());
            delete entry;
            continue;
        }

        auto* folder = new PresetFolder(sub, depth, nullptr);
        tail->next = folder;
        folder->previous = tail;
        // tail is shared by reference with the deeper calls, so on return it stands at the last
        // descendant and the next sibling is linked behind that. A with child A1, followed by B,
        // gives A, A1, B with depths 0, 1, 0 when the scan starts at 0.
        tail = folder;

        if (known)
            ancestors.push_back(id);
        scanLevel(folder->directory, tail, depth + 1, PresetFolder::kMaxDepth, ancestors);
        // Only the folders on the way down count as ancestors. Without the pop, a folder linked
        // from two siblings would be left out of the second one.
        if (known)
            ancestors.pop_back();
    }
}

// Name and extension of a file name as an item keeps them.
void splitFileName(const AM_String& fileName, char* name, char* extension)
{
    // Both buffers are ended first, so a name without text or without an extension still leaves
    // valid empty strings.
    name[0] = 0;
    extension[0] = 0;
    if (fileName.chars() == nullptr)
        return;
    AM_String base(fileName);
    AM_String ext;
    if (base.getExtension(ext))
        ext.copyToBuffer(extension, PresetListItem::kExtensionSize - 1);
    base.removeExtension();
    base.copyToBuffer(name, PresetListItem::kNameSize - 1);
}

} // namespace

// ---- PresetListItem ----

PresetListItem::PresetListItem(AM_FileObject* fileObject, PresetFolder* ownerFolder)
    : file(fileObject), folder(ownerFolder), selected(false), tagBits(0), textBuffer(nullptr), next(nullptr)
{
    name[0] = 0;
    extension[0] = 0;
    if (file == nullptr)
        return;
    AM_String fileName;
    file->getFileName(fileName);
    splitFileName(fileName, name, extension);
}

// Frees this item and all that follow it. Each follower is detached before it is deleted, which
// makes this a loop instead of one nested destructor call per item, so a long chain cannot exhaust
// the stack. The item owns its file object and its text buffer, which must come from malloc; the
// folder is not owned.
PresetListItem::~PresetListItem()
{
    PresetListItem* rest = next;
    next = nullptr;
    while (rest != nullptr)
    {
        PresetListItem* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    std::free(textBuffer);
    delete file;
}

// Only relinks: the former next item is not deleted, and the chain from here on now belongs to
// this item.
void PresetListItem::setNext(PresetListItem* item)
{
    next = item;
}

PresetListItem* PresetListItem::getNext(bool includeJunk)
{
    PresetListItem* item = next;
    while (item != nullptr && !includeJunk && item->isJunk())
        item = item->next;
    return item;
}

// The items have no back link, so this walks from first and remembers the latest item that
// qualifies. The item itself may be junk; only the answer is filtered. Null when item comes first,
// has only junk before it, or is not in the chain.
PresetListItem* PresetListItem::getPrevious(PresetListItem* first, PresetListItem* item, bool includeJunk)
{
    PresetListItem* before = nullptr;
    for (PresetListItem* walk = first; walk != nullptr; walk = walk->next)
    {
        if (walk == item)
            return before;
        if (includeJunk || !walk->isJunk())
            before = walk;
    }
    return nullptr;
}

PresetListItem* PresetListItem::getLast(PresetListItem* item)
{
    while (item != nullptr && item->next != nullptr)
        item = item->next;
    return item;
}

// Counts from this item to the end, so call it on the head for the whole chain.
int PresetListItem::countItems(bool includeJunk)
{
    int count = 0;
    for (PresetListItem* item = this; item != nullptr; item = item->next)
        if (includeJunk || !item->isJunk())
            ++count;
    return count;
}

void PresetListItem::setSelectedAll(bool on, bool includeJunk)
{
    for (PresetListItem* item = this; item != nullptr; item = item->next)
        if (includeJunk || !item->isJunk())
            item->selected = on;
}

// Both bits are tested together: an item whose tagBits hold favourite and junk at once counts as
// neither.
bool PresetListItem::isFavourite()
{
    return (tagBits & (PresetTag_Favourite | PresetTag_Junk)) == PresetTag_Favourite;
}

bool PresetListItem::isJunk()
{
    return (tagBits & (PresetTag_Favourite | PresetTag_Junk)) == PresetTag_Junk;
}

void PresetListItem::setFavourite(bool on)
{
    // Clearing both bits first keeps the two tags exclusive. Switching either tag off therefore
    // also removes the other.
    tagBits &= (uint8_t) ~(PresetTag_Favourite | PresetTag_Junk);
    if (on)
        tagBits |= PresetTag_Favourite;
}

void PresetListItem::setJunk(bool on)
{
    tagBits &= (uint8_t) ~(PresetTag_Favourite | PresetTag_Junk);
    if (on)
    {
        tagBits |= PresetTag_Junk;
        // A junk item must not stay selected, since setSelectedAll without includeJunk passes it
        // by and could not clear it.
        selected = false;
    }
}

void PresetListItem::getTagEntry(char* out, int size) const
{
    AM_STD::sprintf(out, size, "%s.%s", name, extension);
}

// Splits the name just as the constructor does, with the same cuts for long names, so the result
// equals getTagEntry of the item made from that file. The dot is always written: an empty
// extension gives "Pad.".
void PresetListItem::makeTagEntry(const AM_String& fileName, char* out, int size)
{
    char itemName[kNameSize];
    char itemExtension[kExtensionSize];
    splitFileName(fileName, itemName, itemExtension);
    AM_STD::sprintf(out, size, "%s.%s", itemName, itemExtension);
}

// ---- PresetFolder ----

PresetFolder::PresetFolder(AM_Directory* dir, int folderDepth, const char* givenName)
    : directory(dir), depth((uint8_t)(folderDepth < 0 ? 0 : folderDepth > 255 ? 255 : folderDepth)), collapsed(0),
      items(nullptr), next(nullptr), previous(nullptr)
{
    name[0] = 0;
    fullPath[0] = 0;
    displayPath[0] = '\\';
    displayPath[1] = 0;

    if (givenName != nullptr)
        AM_Utf8::copyBounded(name, kNameSize - 1, givenName);
    if (directory == nullptr)
        return;
    if (givenName == nullptr)
    {
        AM_String folderName;
        directory->getFileName(folderName);
        folderName.copyToBuffer(name, kNameSize - 1);
    }

    const std::string native = directory->nativePath();
    // The bound is one less than the buffer so that the closing separator still fits.
    AM_Utf8::copyBounded(fullPath, kPathSize - 1, native.c_str());
    const size_t used = std::strlen(fullPath);
    if (used == 0 || (fullPath[used - 1] != '/' && fullPath[used - 1] != '\\'))
    {
        fullPath[used] = '/';
        fullPath[used + 1] = 0;
    }

    // The tag key: the last `depth` names of the path, always written with '\' so tag files read the same on
    // every system.
    std::vector<std::string> names;
    size_t start = 0;
    while (start < native.size())
    {
        size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        if (end > start)
            names.push_back(native.substr(start, end - start));
        start = end + 1;
    }
    std::string key = "\\";
    // Limited to the names there are, as the unsigned subtraction below would wrap otherwise. With
    // depth 2, "/home/u/Lib/Bass/Deep" has five names, the loop starts at index 3, and the key
    // becomes "\Bass\Deep\". Depth 0 leaves just "\".
    const size_t count = depth < names.size() ? depth : names.size();
    for (size_t i = names.size() - count; i < names.size(); ++i)
        key += names[i] + "\\";
    AM_Utf8::copyBounded(displayPath, kPathSize, key.c_str());
}

// Frees the following folders in a loop, as the item destructor does, then this folder's items and
// its directory object.
PresetFolder::~PresetFolder()
{
    PresetFolder* rest = next;
    next = nullptr;
    while (rest != nullptr)
    {
        PresetFolder* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    delete items;
    delete directory;
}

// The given folder may head a chain of its own; all of it then belongs to this chain.
void PresetFolder::append(PresetFolder* folder)
{
    if (folder == nullptr)
        return;
    PresetFolder* last = getLast(this);
    last->next = folder;
    folder->previous = last;
}

PresetFolder* PresetFolder::findByName(const char* wanted)
{
    if (wanted == nullptr)
        return nullptr;
    for (PresetFolder* folder = this; folder != nullptr; folder = folder->next)
        if (AM_STD::Strcmp(folder->name, wanted) == 0)
            return folder;
    return nullptr;
}

// Matches one path component per depth, starting at depth 0 from this folder. In the chain Lib 0,
// Bass 1, Deep 2, Lead 1, the path "Lib/Bass/Deep" matches at k = 0, 1 and 2. "Lib/Bass/Warm"
// passes Deep, then meets Lead, whose depth 1 is below 2, and gives null.
PresetFolder* PresetFolder::findByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // The limit applies to read, which runs over the whole path, so no single component can
    // outgrow the buffer.
    constexpr int kMaxRead = 256;
    char component[kMaxRead + 1];
    int read = 0;
    PresetFolder* from = this;
    for (int k = 0;; ++k)
    {
        int n = 0;
        while (path[read] != 0 && path[read] != '/' && read < kMaxRead)
            component[n++] = path[read++];
        component[n] = 0;
        // An empty path, or a leading, doubled or trailing '/', ends up here and finds nothing.
        if (n == 0)
            return nullptr;
        const bool lastComponent = path[read] == 0 || read >= kMaxRead;

        PresetFolder* match = nullptr;
        for (PresetFolder* folder = from; folder != nullptr && match == nullptr; folder = folder->next)
        {
            if (folder->depth < k)
                return nullptr; // left the subtree
            if (folder->depth == k && AM_STD::Strcmp(folder->name, component) == 0)
                match = folder;
        }
        if (match == nullptr || lastComponent)
            return match;
        ++read; // the '/'
        // Children directly follow their parent in the chain, so the next component is searched
        // from there.
        from = match->next;
    }
}

void PresetFolder::scanFolderTree(AM_Directory* dir, PresetFolder* head, int folderDepth)
{
    scanSubFolders(dir, head != nullptr ? head : this, folderDepth, kMaxDepth);
}

void PresetFolder::scanSubFolders(AM_Directory* dir, PresetFolder* head, int folderDepth, int maxDepth)
{
    if (dir == nullptr || head == nullptr)
        return;
    std::vector<FolderId> ancestors;
    FolderId id;
    if (getFolderId(dir, id))
        ancestors.push_back(id);
    // The root of the chain is an ancestor of everything scanned into it, even when dir is further down.
    if (head->directory != nullptr && head->directory != dir && getFolderId(head->directory, id))
        ancestors.push_back(id);
    // New folders go behind the whole existing chain, not directly behind head.
    PresetFolder* tail = getLast(head);
    scanLevel(dir, tail, folderDepth, maxDepth, ancestors);
}

void PresetFolder::scanPresets(AM_PresetListType type)
{
    // Deleting the head frees the old chain, so pointers to this folder's earlier items are
    // invalid after a rescan.
    delete items;
    items = nullptr;
    if (directory == nullptr)
        return;
    PresetListItem* tail = nullptr;
    AM_DirectoryIterator iterator(directory, getFileFilter(type));
    while (AM_FileObject* entry = iterator.next())
    {
        auto* item = new PresetListItem(entry, this);
        if (tail == nullptr)
            items = item;
        else
            tail->setNext(item);
        tail = item;
    }
}

void PresetFolder::dump()
{
    for (PresetFolder* folder = this; folder != nullptr; folder = folder->next)
        AM_STD::debugPrint("%d - %s", (int)folder->depth, folder->name);
}

bool PresetFolder::isPresetFile(AM_FileObject* entry)
{
    return nameEndsWith(entry, "aupreset") || nameEndsWith(entry, "fxp") || nameEndsWith(entry, "tvq") ||
           nameEndsWith(entry, "vstpreset");
}

bool PresetFolder::isNativePresetFile(AM_FileObject* entry)
{
    return nameEndsWith(entry, "tvq");
}

bool PresetFolder::isTuningFile(AM_FileObject* entry)
{
    return nameEndsWith(entry, "tun");
}

PresetFileFilter PresetFolder::getFileFilter(AM_PresetListType type)
{
    switch ((int)type)
    {
    case AM_PresetList_AllFormats:
    case AM_PresetList_AllFormatsToo:
        return &PresetFolder::isPresetFile;
    case AM_PresetList_Native:
        return &PresetFolder::isNativePresetFile;
    case AM_PresetList_Tuning:
        return &PresetFolder::isTuningFile;
    default:
        return nullptr;
    }
}

// Unless all is set, a collapsed folder counts itself but not its descendants, the run of deeper
// folders right after it. Depths 0, 1 (collapsed), 2, 2, 1 count as 3.
int PresetFolder::countFolders(PresetFolder* first, bool all)
{
    int count = 0;
    PresetFolder* folder = first;
    while (folder != nullptr)
    {
        ++count;
        if (!all && folder->collapsed)
        {
            const uint8_t top = folder->depth;
            folder = folder->next;
            while (folder != nullptr && folder->depth > top)
                folder = folder->next;
        }
        else
            folder = folder->next;
    }
    return count;
}

// Null for the first folder, for a null folder and for one that is not in the chain.
PresetFolder* PresetFolder::getPrevious(PresetFolder* first, PresetFolder* folder)
{
    for (PresetFolder* walk = first; walk != nullptr; walk = walk->next)
        if (walk->next == folder && folder != nullptr)
            return walk;
    return nullptr;
}

PresetFolder* PresetFolder::getLast(PresetFolder* first)
{
    PresetFolder* folder = first;
    while (folder != nullptr && folder->next != nullptr)
        folder = folder->next;
    return folder;
}

// ---- ModulePresetList ----

ModulePresetList::ModulePresetList(const char* owner, const char* typeName, AM_PresetListType type)
    : next(nullptr), presetFolders(nullptr), currentFolder(nullptr), items(nullptr), listType(type), ownerNumber(0),
      junkTagger(nullptr), favouritesTagger(nullptr)
{
    AM_Utf8::copyBounded(ownerName, kKeySize, owner);
    AM_Utf8::copyBounded(presetTypeName, kKeySize, typeName);
    AM_Utf8::copyBounded(currentPresetName, sizeof(currentPresetName), "...");
    AM_Utf8::copyBounded(currentPresetExtension, sizeof(currentPresetExtension), "host");
}

ModulePresetList::~ModulePresetList()
{
    // Release is called once for each tagger pointer held, so the two must be counted separately.
    if (junkTagger != nullptr)
        PresetTagger::release();
    else
        AM_STD::debugPrint("no junk tagger");
    if (favouritesTagger != nullptr)
        PresetTagger::release();
    else
        AM_STD::debugPrint("no fave tagger");
    junkTagger = nullptr;
    favouritesTagger = nullptr;

    ModulePresetList* rest = next;
    next = nullptr;
    while (rest != nullptr)
    {
        ModulePresetList* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    // Each head takes its whole chain along, and the folders free their own items; currentFolder
    // is not deleted here.
    delete presetFolders;
    delete items;
}

void ModulePresetList::append(ModulePresetList* list)
{
    if (list == nullptr)
        return;
    ModulePresetList* last = this;
    while (last->next != nullptr)
        last = last->next;
    // The added list, with whatever follows it, is from now on deleted along with this one.
    last->next = list;
}

ModulePresetList* ModulePresetList::find(ModulePresetList* first, const char* typeName)
{
    if (typeName == nullptr)
        return nullptr;
    for (ModulePresetList* list = first; list != nullptr; list = list->next)
        if (AM_STD::Strcmp(list->presetTypeName, typeName) == 0)
            return list;
    return nullptr;
}

// Records which file the path names now. If there is no such file, or it is not a plain file,
// identified turns false and the numbers are zeroed, so nothing of an earlier file remains.
void ModulePresetList::CurrentFile::identify()
{
    platform::PathInfo info;
    identified = !path.empty() && platform::getPathInfo(path, info) == platform::kFileOk &&
                 info.kind == platform::PathKind::File;
    device = identified ? info.device : 0;
    inode = identified ? info.inode : 0;
}

// True only while the path still leads to the file that identify saw. A different file put at the
// same path has another device or inode and answers false, as does an object that was never
// identified.
bool ModulePresetList::CurrentFile::isStillThere() const
{
    platform::PathInfo info;
    return identified && !path.empty() && platform::getPathInfo(path, info) == platform::kFileOk &&
           info.kind == platform::PathKind::File && info.device == device && info.inode == inode;
}
