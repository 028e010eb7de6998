// The preset half of AM_View_Interface: one preset list per list name with its folder tree, stepping through
// presets, loading preset files of every supported kind into the engine, saving the engine's state with a safe
// file name and an optional backup, and remembering the current folder and file in "PFold" and "PFile".
//
// Preset files are outside input: sizes are capped, every offset read from a file is checked against the bytes
// read, and the engine always gets a text that ends in a zero within the buffer handed over.

#include "gui/AM_View_Interface.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AM_Files/AM_String.h"
#include "AM_Files/AM_TuneFile.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_InterfaceState.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Preset files larger than this are not read.
constexpr int64_t kMaxPresetFileSize = 16ll * 1024 * 1024;
// The ".fxp" program header in front of the state text.
constexpr int kFxpHeaderSize = 60;
// Offset of the text inside a component-state chunk that starts with "VstW" (a wrapper's header).
constexpr int kWrappedStateOffset = 176;
// Backups ".bak0", ".bak1", ...: the numbers tried before giving up.
constexpr int kMaxBackupNumber = 9999;

bool isModuleMain(const char* moduleName)
{
    return moduleName == nullptr || std::strcmp(moduleName, "Presets") == 0;
}

// Bytes a text or data-block parameter holds (its maximum), kept to a sane size.
int blockCapacity(const AM_ParameterInfo* record)
{
    if (record == nullptr || !(record->maxValue > 0.0f))
        return 0;
    return record->maxValue >= 65536.0f ? 65536 : static_cast<int>(record->maxValue);
}

// Whether nothing is at the path any more (taken away by another program), as opposed to being there unreadable.
bool isGone(const std::string& path)
{
    platform::PathInfo info;
    const int err = platform::getPathInfo(path, info);
    return err == platform::kFileNotFound || err == platform::kFilePathNotFound;
}

// The last name of a folder path ("/a/Bass/" gives "Bass").
std::string folderName(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// Reads the whole file into a zero-terminated buffer (one byte longer than the file).
bool readWholeFile(AM_FileObject* object, std::vector<char>& out)
{
    auto* file = dynamic_cast<AM_File*>(object);
    AM_FileErr err = file ? 0 : 2;
    if (err == 0)
        file->open(err, AM_FileAccess_Read);
    if (err != 0) {
        AM_STD::debugPrint("Eeek, AM_FileErr occurred on AM_File->open()\n");
        return false;
    }
    int64_t size = 0;
    file->size(err, size);
    if (err != 0 || size < 0) {
        AM_STD::debugPrint("Eeek, AM_FileErr occurred on AM_File->size()\n");
        AM_FileErr ignored = 0;
        file->close(ignored);
        return false;
    }
    if (size > kMaxPresetFileSize) {
        AM_STD::debugPrint("Eeek, couldn't allocate enough memory for File\n");
        AM_FileErr ignored = 0;
        file->close(ignored);
        return false;
    }
    out.assign(static_cast<size_t>(size) + 1, 0);
    size_t total = 0;
    while (err == 0 && total < static_cast<size_t>(size)) {
        size_t read = 0;
        file->readBytes(err, out.data() + total, static_cast<size_t>(size) - total, read);
        if (read == 0)
            break;
        total += read;
    }
    AM_FileErr ignored = 0;
    file->close(ignored);
    if (err != 0 || total != static_cast<size_t>(size)) {
        AM_STD::debugPrint("Eeek, AM_FileErr occurred on AM_File->readBytes()\n");
        return false;
    }
    return true;
}

uint32_t readLE32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

int64_t readLE64(const char* p)
{
    return static_cast<int64_t>(static_cast<uint64_t>(readLE32(p)) | static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

// A chunk of a ".vstpreset" file, checked to lie within the file.
struct PresetChunk {
    char id[5] = {};
    int64_t offset = 0;
    int64_t size = 0;
};

// The chunk list of a ".vstpreset" image: header "VST3", version, 32-byte class id, 64-bit offset of the list;
// the list "List", a 32-bit count and per chunk a 4-byte id, a 64-bit offset and a 64-bit size (little-endian).
bool readPresetChunkList(const char* data, int64_t length, std::vector<PresetChunk>& chunks)
{
    constexpr int64_t kHeaderSize = 48;
    constexpr int64_t kListOffsetPosition = 40;
    constexpr int64_t kEntrySize = 20;
    if (length < kHeaderSize || std::memcmp(data, "VST3", 4) != 0)
        return false;
    const int64_t listOffset = readLE64(data + kListOffsetPosition);
    if (listOffset < kHeaderSize || listOffset > length - 8 || std::memcmp(data + listOffset, "List", 4) != 0)
        return false;
    const int64_t count = static_cast<int32_t>(readLE32(data + listOffset + 4));
    if (count < 0 || count > (length - listOffset - 8) / kEntrySize)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const char* entry = data + listOffset + 8 + i * kEntrySize;
        PresetChunk chunk;
        std::memcpy(chunk.id, entry, 4);
        chunk.offset = readLE64(entry + 4);
        chunk.size = readLE64(entry + 12);
        if (chunk.offset < 0 || chunk.size < 0 || chunk.offset > length || chunk.size > length - chunk.offset)
            return false;
        chunks.push_back(chunk);
    }
    return true;
}

} // namespace

// ---- Lists ----

ModulePresetList* AM_View_Interface::listFor(const char* moduleName)
{
    if (moduleName == nullptr)
        return presetLists;
    char name[ModulePresetList::kKeySize];
    AM_ViewText::cutAtSlash(name, sizeof name, moduleName, 3);
    return ModulePresetList::find(presetLists, name);
}

ModulePresetList* AM_View_Interface::getPresetList(const char* moduleName)
{
    return listFor(moduleName);
}

PresetFolder* AM_View_Interface::getRootFolder(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    return list ? list->presetFolders : nullptr;
}

PresetFolder* AM_View_Interface::getCurrentFolder(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    return list ? list->currentFolder : nullptr;
}

PresetListItem* AM_View_Interface::getFirstPreset(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    return list ? list->items : nullptr;
}

ModulePresetList* AM_View_Interface::ensurePresetList(const char* moduleRequest, AM_PresetListType kind)
{
    char name[ModulePresetList::kKeySize];
    AM_ViewText::cutAtSlash(name, sizeof name, moduleRequest ? moduleRequest : "Presets", 3);
    if (ModulePresetList* existing = ModulePresetList::find(presetLists, name))
        return existing;

    AM_PluginInfo info;
    getProcessDescription(&info);
    auto* list = new ModulePresetList(info.productName, name, kind);
    if (presetLists == nullptr)
        presetLists = list;
    else
        presetLists->append(list);

    scanPresetFolders(name);
    if (list->presetFolders == nullptr) {
        AM_STD::debugPrint("Can't access any Patch Location for '%s'", name);
        return list;
    }
    if (kind == AM_PresetList_AllFormats) {
        char folderPath[kLocationPathSize];
        if (readTextParameter("PFold", folderPath, sizeof folderPath) > 1) {
            PresetFolder* found = list->presetFolders->findByPath(folderPath);
            if (found != nullptr && found != list->currentFolder)
                setCurrentFolder(found, name);
        }
        recallCurrentFile(list);
    }
    return list;
}

const char* AM_View_Interface::ensureTuningList(int parameter)
{
    const AM_ParameterInfo* record = getParameterInfo(parameter, false);
    const AM_ViewModuleInfo* module = record ? getModuleInfoByID(record->moduleIndex) : nullptr;
    if (module == nullptr)
        return "not applicable";
    char longName[sizeof module->longName + 1];
    AM_ViewText::copy(longName, sizeof longName, module->longName);
    char name[ModulePresetList::kKeySize];
    AM_STD::sprintf(name, sizeof name, "%s Tuning", longName);

    ModulePresetList* list = ModulePresetList::find(presetLists, name);
    if (list == nullptr) {
        AM_PluginInfo info;
        getProcessDescription(&info);
        list = new ModulePresetList(info.productName, name, AM_PresetList_Tuning);
        if (presetLists == nullptr)
            presetLists = list;
        else
            presetLists->append(list);
    }
    scanPresetFolders(name);
    if (list->presetFolders != nullptr && list->currentFolder != list->presetFolders)
        setCurrentFolder(list->presetFolders, name);

    bool known = false;
    for (State::TuningTarget& target : state->tuningTargets) {
        if (target.list == list) {
            target.parameter = record->index + 1;
            known = true;
        }
    }
    if (!known)
        state->tuningTargets.push_back({list, record->index + 1});
    AM_ViewText::copy(state->tuningName, sizeof state->tuningName, list->presetTypeName);
    return state->tuningName;
}

void AM_View_Interface::selectModule(const char* moduleName)
{
    delete[] selectedModuleName;
    selectedModuleName = nullptr;
    selectedModuleIndex = -1;
    const AM_ViewModuleInfo* module = getModuleInfoL(moduleName);
    if (module == nullptr)
        return;
    char cut[64];
    const int length = AM_ViewText::cutAtSlash(cut, sizeof cut, moduleName, 1);
    selectedModuleName = new char[static_cast<size_t>(length) + 1];
    std::memcpy(selectedModuleName, cut, static_cast<size_t>(length) + 1);
    selectedModuleIndex = module->moduleIndex;
    AM_STD::debugPrint("module selected: %s as %s", moduleName, selectedModuleName);
}

// ---- Folders ----

void AM_View_Interface::scanPresetFolders(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr)
        return;
    // Items point at their folders: they go with the tree.
    delete list->items;
    list->items = nullptr;
    delete list->presetFolders;
    list->presetFolders = nullptr;
    list->currentFolder = nullptr;

    AM_PluginInfo info;
    getProcessDescription(&info);
    const AM_String maker(info.vendorName);
    const char* slash = std::strchr(list->presetTypeName, '/');
    AM_Directory base;
    AM_FileErr err = 0;
    if (list->listType == AM_PresetList_Native && slash != nullptr) {
        getSpecialFolder(err, base, AM_FolderKind_Presets, 2, maker, AM_String(slash + 1));
    } else if (list->listType == AM_PresetList_Native) {
        getSpecialFolder(err, base, AM_FolderKind_Modules, 2, maker, AM_String(info.pluginId));
        if (err == 0)
            base.enterFolder(err, AM_String(list->presetTypeName), true);
    } else if (list->listType == AM_PresetList_Tuning) {
        getSpecialFolder(err, base, AM_FolderKind_Tunefiles, 2, maker, AM_String(info.pluginId));
    } else {
        getSpecialFolder(err, base, AM_FolderKind_Presets, 2, maker, AM_String(info.pluginId));
    }
    if (err != 0) {
        AM_STD::debugPrint("AM_FileErr %d AM_View_Interface::scanPresetFolders local", err);
        return;
    }

    auto* root = new PresetFolder(new AM_Directory(base), 0, "Local");
    root->scanSubFolders(root->directory, root, 1, PresetFolder::kMaxDepth);
    // A system-wide install: the shipped presets are listed too, as a branch after the user's folders. They are
    // read only there: their tags go to the user's tag files and saves go to the user's folder.
    if (list->listType != AM_PresetList_Native && list->listType != AM_PresetList_Tuning) {
        AM_Directory shipped;
        AM_FileErr shippedErr = 0;
        getShippedFolder(shippedErr, shipped, AM_FolderKind_Presets, AM_String(info.pluginId));
        if (shippedErr == 0) {
            auto* factory = new PresetFolder(new AM_Directory(shipped), 1, "Factory Presets");
            root->append(factory);
            factory->scanSubFolders(factory->directory, factory, 2, PresetFolder::kMaxDepth);
        }
    }
    list->presetFolders = root;
    list->createTaggers();
    setCurrentFolder(root, list->presetTypeName);
}

void AM_View_Interface::scanFolderItems(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr)
        return;
    delete list->items;
    list->items = nullptr;
    PresetFolder* folder = list->currentFolder;
    if (folder == nullptr || folder->directory == nullptr)
        return;
    PresetListItem* tail = nullptr;
    AM_DirectoryIterator iterator(folder->directory, PresetFolder::getFileFilter(list->listType));
    while (AM_FileObject* entry = iterator.next()) {
        auto* item = new PresetListItem(entry, folder);
        if (tail == nullptr)
            list->items = item;
        else
            tail->setNext(item);
        tail = item;
    }
    list->applyTags();
}

void AM_View_Interface::setCurrentFolder(PresetFolder* folder, const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr)
        return;
    list->currentFolder = folder ? folder : list->presetFolders;
    scanFolderItems(moduleName);
    sendRootPaneMessage(0, AM_Message_PresetListChanged, 0, const_cast<char*>(moduleName));
}

void AM_View_Interface::refreshCurrentFolder(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list != nullptr)
        setCurrentFolder(list->currentFolder, moduleName);
}

void AM_View_Interface::makeFolderPath(PresetFolder* folder, char* out, int capacity)
{
    out[0] = 0;
    if (folder == nullptr)
        return;
    // The ancestors are the nearest earlier folders one level up each: collect upwards, join from the root.
    const PresetFolder* chain[PresetFolder::kMaxDepth + 1] = {};
    int count = 0;
    int wanted = folder->depth;
    for (const PresetFolder* f = folder; f != nullptr && count <= PresetFolder::kMaxDepth; f = f->previous) {
        if (f->depth == wanted) {
            chain[count++] = f;
            if (wanted == 0)
                break;
            --wanted;
        }
    }
    int used = 0;
    for (int i = count - 1; i >= 0; --i) {
        used += AM_STD::sprintf(out + used, capacity - used, i == count - 1 ? "%s" : "/%s", chain[i]->name);
        if (used >= capacity - 1)
            break;
    }
}

void AM_View_Interface::rescanPresets(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr) {
        AM_STD::debugPrint("no ModulePresetList to rescan...");
        return;
    }
    char path[kLocationPathSize];
    makeFolderPath(list->currentFolder, path, sizeof path);
    scanPresetFolders(moduleName);
    if (list->presetFolders == nullptr)
        return;
    PresetFolder* again = list->presetFolders->findByPath(path);
    setCurrentFolder(again ? again : list->presetFolders, moduleName);
}

void AM_View_Interface::createPresetFolder(const char* name, const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr) {
        AM_STD::debugPrint("no ModulePresetList to craete new folder into...");
        return;
    }
    // The name is one folder name: nothing that leads out of the current folder.
    const bool plainName = name != nullptr && name[0] != 0 && std::strchr(name, '/') == nullptr &&
                           std::strchr(name, '\\') == nullptr && std::strcmp(name, ".") != 0 &&
                           std::strcmp(name, "..") != 0;
    if (!plainName) {
        AM_STD::debugPrint("refusing preset folder name '%s'", name ? name : "NULL");
    } else if (list->currentFolder != nullptr && list->currentFolder->directory != nullptr) {
        AM_Directory* folder = list->currentFolder->directory;
        // A leading dot would hide the folder from file managers and listings: it becomes '_', as in preset names.
        std::string plain = name;
        if (plain[0] == '.')
            plain[0] = '_';
        name = plain.c_str();
        const AM_String folderName(name);
        if (!folder->exists(folderName)) {
            AM_FileErr err = 0;
            folder->createFolder(err, folderName);
            if (err != 0) {
                AM_STD::debugPrint("AM_FileErr %d creating preset folder %s", err, name);
                char message[512];
                AM_STD::sprintf(message, sizeof message, "The folder \"%s\" could not be created (%s).", name,
                                platform::describeFileError(err).c_str());
                showMessage("Folder not created", message);
            }
        }
    }
    rescanPresets(moduleName);
}

// ---- Current preset ----

void AM_View_Interface::setCurrentPreset(const char* name, const char* extension, const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr)
        return;
    // Copies first: the texts may be the list's own fields.
    char nameCopy[64];
    char extensionCopy[16];
    AM_ViewText::copy(nameCopy, sizeof nameCopy, name);
    AM_ViewText::copy(extensionCopy, sizeof extensionCopy, extension);
    AM_ViewText::copy(list->currentPresetName, sizeof list->currentPresetName, nameCopy);
    AM_ViewText::copy(list->currentPresetExtension, sizeof list->currentPresetExtension, extensionCopy);
}

const char* AM_View_Interface::getCurrentPresetName(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    return list ? list->currentPresetName : nullptr;
}

const char* AM_View_Interface::getCurrentPresetExtension(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    return list ? list->currentPresetExtension : nullptr;
}

int AM_View_Interface::readTextParameter(const char* shortName, char* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return -1;
    out[0] = 0;
    const AM_ParameterInfo* record = findParameter("PCore", shortName);
    if (record == nullptr)
        return -1;
    const int index = record->index;
    const int limit = std::min(blockCapacity(record), capacity - 1);
    const auto* text = reinterpret_cast<const char*>(getParameterValue(index));
    if (text == nullptr)
        return 0;
    int n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

void AM_View_Interface::setTextParameter(const char* shortName, const char* text)
{
    const AM_ParameterInfo* record = findParameter("PCore", shortName);
    if (record == nullptr)
        return;
    const int index = record->index;
    // The engine copies the parameter's whole capacity from the pointer: hand it a zero-filled block of that
    // size (float-aligned), the text cut to fit.
    const int capacity = std::max(blockCapacity(record), 1);
    std::vector<float> block((static_cast<size_t>(capacity) + sizeof(float) - 1) / sizeof(float) + 1, 0.0f);
    AM_ViewText::copy(reinterpret_cast<char*>(block.data()), capacity, text);
    setParameter(index, block.data());
}

int AM_View_Interface::getPresetFileName(char* out, int capacity, bool withExtension)
{
    const int length = readTextParameter("PFile", out, capacity);
    if (length < 0) {
        if (out != nullptr && capacity > 0)
            out[0] = 0;
        return 0;
    }
    if (withExtension)
        return length;
    if (length < 5)
        return 0;
    char* dot = std::strrchr(out, '.');
    if (dot == nullptr)
        return 0;
    *dot = 0;
    return static_cast<int>(dot - out);
}

void AM_View_Interface::storePresetLocation()
{
    ModulePresetList* main = ModulePresetList::find(presetLists, "Presets");
    if (main == nullptr)
        return;
    char path[kLocationPathSize];
    makeFolderPath(main->currentFolder, path, sizeof path);
    setTextParameter("PFold", path);
    char file[sizeof main->currentPresetName + sizeof main->currentPresetExtension + 1];
    AM_STD::sprintf(file, sizeof file, "%s.%s", main->currentPresetName, main->currentPresetExtension);
    setTextParameter("PFile", file);
}

PresetListItem* AM_View_Interface::doesPresetExist(const char* name, const char* extension, const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr || name == nullptr)
        return nullptr;
    if (extension == nullptr)
        AM_STD::debugPrint("AM_View_Interface::doesPresetExist inSuffix is NULL");
    for (PresetListItem* item = list->items; item != nullptr; item = item->next) {
        if (std::strcmp(item->name, name) != 0)
            continue;
        if (extension == nullptr || std::strcmp(item->extension, extension) == 0)
            return item;
    }
    return nullptr;
}

// ---- Stepping ----

namespace {

PresetListItem* firstEligible(PresetListItem* first, bool includeJunk)
{
    if (first == nullptr || includeJunk || !first->isJunk())
        return first;
    return first->getNext(false);
}

PresetListItem* lastEligible(PresetListItem* first, bool includeJunk)
{
    PresetListItem* last = PresetListItem::getLast(first);
    if (last == nullptr || includeJunk || !last->isJunk())
        return last;
    return PresetListItem::getPrevious(first, last, false);
}

} // namespace

void AM_View_Interface::loadItemAsCurrent(PresetListItem* item, const char* moduleName)
{
    setCurrentPreset(item->name, item->extension, moduleName);
    loadPreset(item, moduleName);
}

bool AM_View_Interface::walkFolders(ModulePresetList* list, const char* moduleName, bool forward, bool includeJunk)
{
    PresetFolder* root = list->presetFolders;
    if (root == nullptr)
        return false;
    PresetFolder* current = list->currentFolder ? list->currentFolder : root;
    PresetFolder* folder = forward ? current->next : PresetFolder::getPrevious(root, current);
    const int count = PresetFolder::countFolders(root, true);
    for (int visited = 0; visited < count; ++visited) {
        if (folder == nullptr)
            folder = forward ? root : PresetFolder::getLast(root);
        // setCurrentFolder rebuilds the items; the folder chain stays.
        PresetFolder* after = forward ? folder->next : PresetFolder::getPrevious(root, folder);
        setCurrentFolder(folder, moduleName);
        PresetListItem* item = forward ? firstEligible(list->items, includeJunk)
                                       : lastEligible(list->items, includeJunk);
        if (item != nullptr) {
            loadItemAsCurrent(item, moduleName);
            return true;
        }
        folder = after;
    }
    return false;
}

void AM_View_Interface::stepPreset(const char* moduleName, bool forward)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr)
        return;
    uint8_t includeJunk = 0;
    sendRootPaneMessage(0, AM_Message_QueryIncludeJunk, 0, &includeJunk);
    const bool junk = includeJunk != 0;

    PresetListItem* current = nullptr;
    if (list->currentPresetName[0] != 0) {
        char name[sizeof list->currentPresetName];
        char extension[sizeof list->currentPresetExtension];
        AM_ViewText::copy(name, sizeof name, list->currentPresetName);
        AM_ViewText::copy(extension, sizeof extension, list->currentPresetExtension);
        current = doesPresetExist(name, extension, moduleName);
    }
    if (current != nullptr) {
        PresetListItem* step = forward ? current->getNext(junk) : PresetListItem::getPrevious(list->items, current, junk);
        if (step != nullptr) {
            loadItemAsCurrent(step, moduleName);
            return;
        }
        walkFolders(list, moduleName, forward, junk);
        return;
    }
    PresetListItem* first = forward ? firstEligible(list->items, junk) : lastEligible(list->items, junk);
    if (first != nullptr) {
        loadItemAsCurrent(first, moduleName);
        return;
    }
    walkFolders(list, moduleName, forward, junk);
}

void AM_View_Interface::nextPreset(const char* moduleName)
{
    stepPreset(moduleName, true);
}

void AM_View_Interface::previousPreset(const char* moduleName)
{
    stepPreset(moduleName, false);
}

// ---- Loading ----

bool AM_View_Interface::loadPreset(PresetListItem* item, const char* moduleName)
{
    if (item == nullptr || item->file == nullptr)
        return false;
    // Moved or removed by another program since the list was read: the user is told it is gone, not that it
    // could not be read.
    if (const std::string path = item->file->nativePath(); isGone(path)) {
        const size_t slash = path.rfind('/');
        const std::string fileName = path.substr(slash + 1);
        const std::string folder = path.substr(0, slash + 1);
        char message[1024];
        if (isGone(folder))
            AM_STD::sprintf(message, sizeof message,
                            "The folder \"%s\" is gone, and \"%s\" with it: it was moved or removed by another "
                            "program.",
                            folderName(folder).c_str(), fileName.c_str());
        else
            AM_STD::sprintf(message, sizeof message, "\"%s\" is gone: it was moved or removed by another program.",
                            fileName.c_str());
        AM_STD::debugPrint("preset file %s is gone", path.c_str());
        showMessage("Preset not loaded", message);
        return false;
    }
    std::vector<char> buffer;
    if (!readWholeFile(item->file, buffer))
        return false;
    const int length = static_cast<int>(buffer.size()) - 1;
    char* text = buffer.data();
    ModulePresetList* list = listFor(moduleName);
    bool loaded = false;
    bool keepName = false;

    // Copies: loading may rebuild the list the item belongs to.
    const std::string itemPath = item->file->nativePath();
    char itemName[sizeof item->name];
    char itemExtension[sizeof item->extension];
    AM_ViewText::copy(itemName, sizeof itemName, item->name);
    AM_ViewText::copy(itemExtension, sizeof itemExtension, item->extension);
    char oldName[64] = {};
    if (const char* current = getCurrentPresetName(moduleName))
        AM_ViewText::copy(oldName, sizeof oldName, current);

    if (AM_TuneFile::isExtensionSupported(itemExtension)) {
        AM_TuneFile tuning("tun", text);
        int target = 0;
        for (const State::TuningTarget& t : state->tuningTargets)
            if (t.list == list)
                target = t.parameter;
        if (moduleName != nullptr && list != nullptr && target > 0) {
            // The engine copies the parameter's whole block: never less than 128 floats, zero-padded.
            const AM_ParameterInfo* record = getParameterInfo(target, false);
            const size_t floats =
                std::max<size_t>(AM_TuneFile::kNumNotes, (static_cast<size_t>(blockCapacity(record)) + 3) / 4);
            std::vector<float> notes(floats, 0.0f);
            for (int note = 0; note < AM_TuneFile::kNumNotes; ++note)
                notes[static_cast<size_t>(note)] = tuning.getTargetNote(note);
            setParameter(target, notes.data());
            AM_STD::debugPrint("tuning successfully set!\n");
            loaded = true;
        }
    } else if (std::strcmp(itemExtension, "tvq") == 0) {
        setStateInfo(text, length, moduleName, item);
        loaded = true;
        const int kind = list ? static_cast<int>(list->listType) : 0;
        if (moduleName != nullptr && list != nullptr && kind == AM_PresetList_Native) {
            AM_STD::debugPrint("getModuleInfoL( inModuleName ) - %s", moduleName);
            if (const AM_ViewModuleInfo* module = getModuleInfoL(moduleName))
                refreshModule(module->moduleIndex);
        } else if (kind == AM_PresetList_AllFormats || kind == AM_PresetList_AllFormatsToo) {
            const AM_ParameterInfo* patchNamed = findParameter("PCore", "PName");
            if (patchNamed != nullptr) {
                const float* value = getParameterValue(patchNamed->index);
                keepName = value != nullptr && *value <= 0.0f;
            }
        }
    } else if (std::strcmp(itemExtension, "fxp") == 0) {
        // A file no longer than its header carries an empty text.
        const int skip = std::min(kFxpHeaderSize, length);
        setStateInfo(text + skip, length - skip, moduleName, item);
        loaded = true;
    } else if (std::strcmp(itemExtension, "vstpreset") == 0) {
        AM_STD::debugPrint("loading .vstpreset...");
        std::vector<PresetChunk> chunks;
        if (!readPresetChunkList(text, length, chunks)) {
            AM_STD::debugPrint("loading failed obviously.");
        } else {
            for (const PresetChunk& chunk : chunks) {
                if (std::strcmp(chunk.id, "Cont") == 0) {
                    AM_STD::debugPrint("loading Steinberg::Vst::kControllerState...");
                    AM_STD::debugPrint("size: %d", static_cast<int>(chunk.size));
                } else if (std::strcmp(chunk.id, "Comp") == 0) {
                    AM_STD::debugPrint("loading Steinberg::Vst::kComponentState...");
                    AM_STD::debugPrint("size: %d", static_cast<int>(chunk.size));
                    const char* data = text + chunk.offset;
                    const int64_t skip = chunk.size >= 4 && std::memcmp(data, "VstW", 4) == 0
                                             ? kWrappedStateOffset
                                             : 4;
                    // Only the bytes of the chunk after the skipped header, in a buffer of their own that ends in
                    // a zero (the next chunk may follow directly).
                    const int64_t size = std::max<int64_t>(0, chunk.size - skip);
                    std::vector<char> state(static_cast<size_t>(size) + 1, 0);
                    if (size > 0)
                        std::memcpy(state.data(), data + skip, static_cast<size_t>(size));
                    setStateInfo(state.data(), static_cast<int>(size), moduleName, item);
                    loaded = true;
                }
            }
        }
    }

    if (!keepName) {
        setCurrentPreset(itemName, itemExtension, moduleName);
        recordCurrentFile(list, itemPath);
    }
    if (isModuleMain(moduleName)) {
        nativePresetChanged(keepName ? oldName : itemName);
        storePresetLocation();
    }
    sendRootPaneMessage(0, AM_Message_PresetLoaded, 0, const_cast<char*>(moduleName));
    return loaded;
}

// ---- Saving ----

namespace {

// What a save writes.
enum SaveContent { kContentState, kContentNothing, kContentDevicePatch, kContentProgramChunk };

// The bytes a file name holds on the file systems presets live on.
constexpr size_t kMaxFileNameBytes = 255;

// The name, a dot and the extension make one file name: a longer name is cut on a character boundary.
std::string fitFileName(const char* name, const std::string& extension)
{
    std::vector<char> fitted(kMaxFileNameBytes - extension.size(), 0);
    AM_ViewText::copy(fitted.data(), static_cast<int>(fitted.size()), name);
    return fitted.data();
}

// The name made fit to be a file name and an entry of a drag's path list: the characters no file name on any
// system may hold or that lead out of the folder, control characters (line ends and escape sequences among them)
// and bytes that are no UTF-8 become '_', and so does a leading dot (file managers and listings hide such a
// file). changed counts them.
std::string safePresetName(const char* name, int& changed)
{
    std::vector<char> plain(name, name + std::strlen(name) + 1);
    changed = AM_STD::replaceChars(plain.data(), "?\"*/\\':<>|", '_');
    if (plain[0] == '.') {
        plain[0] = '_';
        ++changed;
    }
    std::u16string units = AM_Utf8::toUtf16(std::string_view(plain.data()));
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i; // a character beyond the basic plane
            continue;
        }
        // Control characters (C0, DEL, C1), and the stand-ins of bytes that are not UTF-8 (lone surrogates).
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) {
            units[i] = u'_';
            ++changed;
        }
    }
    return AM_Utf8::toUtf8(units);
}

// The whole file at path (at most kMaxPresetFileSize bytes); false when it can't be read.
bool readWholePath(const std::string& path, std::string& out)
{
    int fd = platform::kInvalidFile;
    if (platform::openFile(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting, fd) != 0)
        return false;
    int64_t size = 0;
    bool ok = platform::fileSize(fd, size) == 0 && size >= 0 && size <= kMaxPresetFileSize;
    if (ok) {
        out.assign(static_cast<size_t>(size), '\0');
        size_t done = 0;
        ok = platform::readFile(fd, out.data(), out.size(), done) == 0 && done == out.size();
    }
    platform::closeFile(fd);
    return ok;
}

} // namespace

bool AM_View_Interface::makeBackup(const std::string& path)
{
    std::string content;
    if (!readWholePath(path, content)) {
        AM_STD::debugPrint("Eeek, the preset to back up could not be read");
        return false;
    }
    for (int number = 0; number <= kMaxBackupNumber; ++number) {
        char suffix[16];
        AM_STD::sprintf(suffix, sizeof suffix, ".bak%d", number);
        const std::string backup = path + suffix;
        platform::PathInfo info;
        if (platform::getPathInfo(backup, info) == 0)
            continue;
        int fd = platform::kInvalidFile;
        int err = platform::openFile(backup, platform::FileAccess::Write, platform::FileCreation::CreateNew, fd);
        size_t written = 0;
        if (err == 0 && !content.empty())
            err = platform::writeFile(fd, content.data(), content.size(), written);
        if (fd != platform::kInvalidFile) {
            const int closeErr = platform::closeFile(fd);
            if (err == 0)
                err = closeErr;
        }
        if (err != 0) {
            AM_STD::debugPrint("Eeek, AM_FileErr %d writing the preset backup", err);
            if (fd != platform::kInvalidFile)
                platform::removeFile(backup);
            return false;
        }
        return true;
    }
    AM_STD::debugPrint("no free backup name for the preset");
    return false;
}

void AM_View_Interface::answerPresetExists(int answer)
{
    if (!state->hasPendingSave)
        return;
    state->hasPendingSave = false;
    if (answer != 1 && answer != 2)
        return;
    SaveTarget target = state->pendingSave;
    // The file gets the sound the user asked to save; that preset is current only while the sound still is it.
    std::string now;
    target.becomesCurrent = gatherSaveContent(target, now) && now == target.gathered;
    state->presetAnswer = answer;
    savePresetTo(target, false);
    state->presetAnswer = -1;
}

bool AM_View_Interface::savePresetForSelectedModule(const char* name, bool force)
{
    return savePreset(name, selectedModuleName, force);
}

bool AM_View_Interface::savePreset(const char* name, const char* moduleName, bool force)
{
    if (name == nullptr)
        return false;
    int changed = 0;
    const std::string safeName = safePresetName(name, changed);
    if (changed > 0)
        AM_STD::debugPrint("Changed %d characters to '_': %s", changed, safeName.c_str());

    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr || list->currentFolder == nullptr || list->currentFolder->directory == nullptr) {
        AM_STD::debugPrint("Can't save to non-existing preset folder...");
        showMessage("Preset not saved", "There is no preset folder to save into.");
        return false;
    }
    SaveTarget target;
    target.folder = saveFolderFor(list, list->currentFolder->directory->nativePath());
    target.hasModule = moduleName != nullptr;
    target.module = moduleName ? moduleName : "";
    chooseSaveContent(list, target);
    target.name = fitFileName(safeName.c_str(), target.extension);
    if (target.name.empty()) {
        showMessage("Preset not saved", "The preset needs a name.");
        return false;
    }
    if (target.name.size() < safeName.size()) {
        char message[1024];
        AM_STD::sprintf(message, sizeof message,
                        "The name is longer than a file name can hold: the preset is saved as \"%s.%s\".",
                        target.name.c_str(), target.extension.c_str());
        showMessage("Preset name shortened", message);
    }
    return savePresetTo(target, force);
}

std::string AM_View_Interface::saveFolderFor(ModulePresetList* list, std::string folderPath)
{
    // A folder outside the user's root (the shipped presets of a system-wide install) is never written: the save
    // goes to the user's root folder, and so do the check for an existing preset and the backup.
    if (list != nullptr && list->presetFolders != nullptr && list->presetFolders->directory != nullptr) {
        std::string root = list->presetFolders->directory->nativePath();
        if (!root.empty() && root.back() != '/')
            root += '/';
        if (folderPath.empty() || folderPath.back() != '/')
            folderPath += '/';
        if (folderPath.compare(0, root.size(), root) != 0)
            folderPath = root;
    }
    if (folderPath.empty() || folderPath.back() != '/')
        folderPath += '/';
    return folderPath;
}

void AM_View_Interface::chooseSaveContent(ModulePresetList* list, SaveTarget& target)
{
    if (list->listType == AM_PresetList_Native) {
        target.extension = "tvq";
        target.content = kContentState;
    } else if (list->listType == AM_PresetList_Tuning) {
        target.extension = "tun";
        target.content = kContentNothing;
    } else if (getPresetFormat() == 45) {
        target.extension = "repatch";
        target.content = kContentDevicePatch;
        target.updatesList = false;
    } else if (getPresetFormat() >= 1) {
        target.extension = "tvq";
        target.content = kContentState;
    } else {
        target.extension = presetExtension;
        target.content = kContentProgramChunk;
    }
}

bool AM_View_Interface::gatherSaveContent(const SaveTarget& target, std::string& out)
{
    const char* moduleName = target.moduleName();
    int length = 0;
    std::unique_ptr<char[]> data;
    switch (target.content) {
    case kContentState:
        data = getStateInfo(moduleName, &length);
        break;
    case kContentDevicePatch:
        data = exportDevicePatch(&length);
        break;
    case kContentProgramChunk: {
        // The program image carries the preset's name: the new one, while the current preset stays as it is.
        ModulePresetList* list = listFor(moduleName);
        std::string oldName;
        if (list != nullptr) {
            oldName = list->currentPresetName;
            AM_ViewText::copy(list->currentPresetName, sizeof list->currentPresetName, target.name.c_str());
        }
        AM_File file(AM_String((target.folder + target.name + "." + target.extension).c_str()));
        data = getProgramChunk(&file, &length);
        if (list != nullptr)
            AM_ViewText::copy(list->currentPresetName, sizeof list->currentPresetName, oldName.c_str());
        break;
    }
    default:
        break;
    }
    out.clear();
    if (data == nullptr || length <= 0)
        return false;
    out.assign(data.get(), static_cast<size_t>(length));
    return true;
}

void AM_View_Interface::recordCurrentFile(ModulePresetList* list, const std::string& path)
{
    if (list == nullptr)
        return;
    list->currentFile.path = path;
    list->currentFile.name = list->currentPresetName;
    list->currentFile.extension = list->currentPresetExtension;
    list->currentFile.identify();
}

void AM_View_Interface::recallCurrentFile(ModulePresetList* list)
{
    // "PFile" holds at most 63 bytes: a text that fills it may be a longer name cut, which names another file.
    char fileName[kLocationPathSize];
    const int length = readTextParameter("PFile", fileName, sizeof fileName);
    const AM_ParameterInfo* record = findParameter("PCore", "PFile");
    if (length <= 0 || record == nullptr || length >= blockCapacity(record) - 1 || list->currentFolder == nullptr ||
        list->currentFolder->directory == nullptr || std::strchr(fileName, '/') != nullptr)
        return;
    std::string path = list->currentFolder->directory->nativePath();
    if (path.empty() || path.back() != '/')
        path += '/';
    path += fileName;
    for (PresetListItem* item = list->items; item != nullptr; item = item->next) {
        if (item->file != nullptr && item->file->nativePath() == path) {
            list->currentFile = {path, item->name, item->extension};
            list->currentFile.identify();
            return;
        }
    }
}

namespace {

// The list's current preset is the file it recorded (a host's program name or state replaces the fields).
bool hasCurrentFile(const ModulePresetList* list)
{
    return list != nullptr && !list->currentFile.path.empty() && list->currentFile.name == list->currentPresetName &&
           list->currentFile.extension == list->currentPresetExtension;
}

} // namespace

std::string AM_View_Interface::getCurrentPresetPath(const char* moduleName)
{
    // A file moved or removed by another program, or another file put at its place, is not the current preset's.
    ModulePresetList* list = listFor(moduleName);
    if (!hasCurrentFile(list) || !list->currentFile.isStillThere())
        return "";
    return list->currentFile.path;
}

bool AM_View_Interface::quickSavePreset(const char* moduleName)
{
    ModulePresetList* list = listFor(moduleName);
    if (list == nullptr || list->currentFolder == nullptr || list->currentFolder->directory == nullptr) {
        AM_STD::debugPrint("Can't save to non-existing preset folder...");
        showMessage("Preset not saved", "There is no preset folder to save into.");
        return false;
    }
    const std::string file = getCurrentPresetPath(moduleName);
    if (file.empty() && hasCurrentFile(list)) {
        // The loaded preset's file has left its place since it was loaded or saved (moved or removed by another
        // program, or replaced by another file): the old path is not written unasked.
        const std::string gone = list->currentFile.path;
        platform::PathInfo info;
        if (platform::getPathInfo(gone, info) == 0) {
            // Another file is there now: "Preset exists" asks about it.
            AM_STD::debugPrint("the current preset's file was replaced by another: asking");
            SaveTarget target;
            target.hasModule = moduleName != nullptr;
            target.module = moduleName ? moduleName : "";
            chooseSaveContent(list, target);
            const size_t slash = gone.rfind('/');
            target.folder = gone.substr(0, slash + 1);
            std::string name = gone.substr(slash + 1);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot > 0)
                name.resize(dot);
            target.name = fitFileName(name.c_str(), target.extension);
            if (!target.name.empty() && saveFolderFor(list, target.folder) == target.folder &&
                target.folder + target.name + "." + target.extension == gone)
                return savePresetTo(target, false);
        }
        // Gone (or not a preset file of this list any more): the user names the preset to save.
        AM_STD::debugPrint("the current preset's file is gone: asking for a name");
        if (viewMan != nullptr)
            viewMan->openSavePresetDialog(moduleName);
        return false;
    }
    if (file.empty()) {
        // No file of the list is current (a host's program name): saved by that name as a save names it, and a
        // preset of that name is asked about.
        char name[sizeof list->currentPresetName];
        AM_ViewText::copy(name, sizeof name, list->currentPresetName);
        return name[0] != 0 && savePreset(name, moduleName, false);
    }

    SaveTarget target;
    target.hasModule = moduleName != nullptr;
    target.module = moduleName ? moduleName : "";
    chooseSaveContent(list, target);
    const size_t slash = file.rfind('/');
    const std::string folder = file.substr(0, slash + 1);
    std::string name = file.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // The file's own folder when it can be written; else the user's root folder, under the same whole name.
    const bool ownFolder = saveFolderFor(list, folder) == folder && platform::isFolderWritable(folder);
    target.folder = ownFolder ? folder : saveFolderFor(list, "");
    // Under another folder the name is one the user's save would give it.
    int changed = 0;
    target.name = fitFileName(ownFolder ? name.c_str() : safePresetName(name.c_str(), changed).c_str(),
                              target.extension);
    if (target.name.empty())
        return false;
    // Only the preset's own file is overwritten unasked (another extension names another file).
    const bool own = target.folder + target.name + "." + target.extension == file;
    return savePresetTo(target, own);
}

bool AM_View_Interface::savePresetTo(const SaveTarget& target, bool force)
{
    const char* moduleName = target.moduleName();
    const std::string fileName = target.name + "." + target.extension;
    const std::string path = target.folder + fileName;
    char message[1024];

    if (isGone(target.folder)) {
        AM_STD::debugPrint("The preset directory is gone");
        AM_STD::sprintf(message, sizeof message,
                        "The folder \"%s\" is gone: it was moved or removed by another program. \"%s\" was not "
                        "saved.",
                        folderName(target.folder).c_str(), fileName.c_str());
        showMessage("Preset not saved", message);
        return false;
    }
    if (!platform::isFolderWritable(target.folder)) {
        AM_STD::debugPrint("No permission to save in preset directory");
        AM_STD::sprintf(message, sizeof message, "The folder %s can't be written: \"%s\" was not saved.",
                        target.folder.c_str(), fileName.c_str());
        showMessage("Preset not saved", message);
        return false;
    }

    platform::PathInfo existing;
    const bool exists = platform::getPathInfo(path, existing) == 0;
    if (exists && existing.kind == platform::PathKind::Folder) {
        AM_STD::sprintf(message, sizeof message, "A folder named \"%s\" is in the way: the preset was not saved.",
                        fileName.c_str());
        showMessage("Preset not saved", message);
        return false;
    }
    // Asked or not, a file the user made read-only, another user's file (also through a link), a broken link or a
    // special file is never replaced.
    std::string replaced;
    if (const int refused = exists ? platform::replaceTarget(path, replaced) : 0; refused != 0) {
        AM_STD::debugPrint("preset file %s can't be replaced: error %d", path.c_str(), refused);
        AM_STD::sprintf(message, sizeof message, "\"%s\" was not replaced: %s. The preset was not saved.",
                        fileName.c_str(), platform::describeFileError(refused).c_str());
        showMessage("Preset not saved", message);
        return false;
    }

    // The sound is taken now, before any question: the answer saves what the user asked to save.
    std::string content = target.gathered;
    const bool hasContent = target.hasGathered ? !content.empty() : gatherSaveContent(target, content);
    if (!hasContent) {
        AM_STD::debugPrint("don't save anything for %s\n", target.extension.c_str());
        // Nothing to write: a new name gets an empty file, an existing file stays as it is.
        if (!exists)
            platform::replaceFileContent(path, "", 0);
        AM_STD::sprintf(message, sizeof message, "There was nothing to save as \"%s\".", fileName.c_str());
        showMessage("Preset not saved", message);
        return false;
    }

    if (exists && !force) {
        int answer = state->presetAnswer;
        state->presetAnswer = -1;
        if (answer < 0) {
            // A window back end may answer later, through answerPresetExists: that answer is about this file and
            // this sound.
            state->hasPendingSave = true;
            state->pendingSave = target;
            state->pendingSave.hasGathered = true;
            state->pendingSave.gathered = content;
            answer = askPresetExists();
        }
        if (answer != 1 && answer != 2)
            return false;
        // Never overwrite a preset the user wanted kept when its backup could not be made.
        if (answer == 1 && !makeBackup(path)) {
            AM_STD::sprintf(message, sizeof message,
                            "The backup of \"%s\" could not be made, so the preset was not replaced.",
                            fileName.c_str());
            showMessage("Preset not saved", message);
            return false;
        }
    }

    const int err = platform::replaceFileContent(path, content.data(), content.size());
    if (err != 0) {
        AM_STD::debugPrint("Eeek, AM_FileErr %d occurred on writing the preset\n", err);
        AM_STD::sprintf(message, sizeof message, "\"%s\" could not be written (%s).%s", fileName.c_str(),
                        platform::describeFileError(err).c_str(),
                        exists ? " The preset saved before stays as it was." : "");
        showMessage("Preset not saved", message);
        return false;
    }

    ModulePresetList* list = listFor(moduleName);
    if (target.updatesList && target.becomesCurrent) {
        setCurrentPreset(target.name.c_str(), target.extension.c_str(), moduleName);
        recordCurrentFile(list, path);
    }
    if (target.becomesCurrent && list != nullptr && list->listType != AM_PresetList_Native &&
        list->listType != AM_PresetList_Tuning)
        nativePresetChanged(target.name.c_str());
    if (target.updatesList && list != nullptr) {
        // The list shows the folder written, with the new file in it.
        PresetFolder* written = nullptr;
        for (PresetFolder* f = list->presetFolders; f != nullptr && written == nullptr; f = f->next) {
            std::string p = f->directory ? f->directory->nativePath() : std::string();
            if (!p.empty() && p.back() != '/')
                p += '/';
            if (p == target.folder)
                written = f;
        }
        if (!target.becomesCurrent) {
            // Another preset is current by now: it stays, and so does its folder; the new file is listed.
            if (written != nullptr && written == list->currentFolder)
                scanFolderItems(moduleName);
            sendRootPaneMessage(0, AM_Message_PresetListChanged, 0, const_cast<char*>(moduleName));
            return true;
        }
        if (written != nullptr && written != list->currentFolder)
            setCurrentFolder(written, moduleName);
        else
            scanFolderItems(moduleName);
        sendRootPaneMessage(0, AM_Message_PresetListChanged, 0, const_cast<char*>(moduleName));
        sendRootPaneMessage(0, AM_Message_PresetLoaded, 0, const_cast<char*>(moduleName));
        if (isModuleMain(moduleName))
            storePresetLocation();
    }
    return true;
}

std::unique_ptr<char[]> AM_View_Interface::exportDevicePatch(int* length)
{
    // The device-patch mapping names parameters of a module this product does not have; its first row fails.
    struct Row {
        const char* module;
        const char* parameter;
    };
    static constexpr Row kMapping[] = {{"Trem1", "Rate"}};
    if (length)
        *length = 0;
    for (const Row& row : kMapping) {
        if (findParameter(row.module, row.parameter) == nullptr) {
            AM_STD::debugPrint("can't find %s:%s", row.module, row.parameter);
            return nullptr;
        }
    }
    return nullptr;
}
