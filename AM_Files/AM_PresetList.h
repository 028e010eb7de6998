#pragma once

// The preset store behind the editor's preset browser: a chain of PresetFolders (the folder tree in depth-first
// order), the PresetListItems of one folder, the file filters that decide what is a preset, and ModulePresetList,
// the per-module record that owns a folder chain, the current item list and the module's two tag lists.
//
// Everything here is built and used on the editor's UI thread. Names are UTF-8 char texts converted from the
// wide names of the file layer, cut on a code-point boundary. Look-ups that find nothing answer nullptr; a folder
// that can't be walked yields no subfolders and no items.

#include <cstdint>
#include <string>

class AM_FileObject;
class AM_Directory;
class AM_String;
class PresetFolder;
class PresetTagger;

// The file filter of a list. 0 and 1: every preset format; 2: native presets only; 4: tuning files;
// 3, values above 4 and negative values: every entry, folders included.
enum AM_PresetListType : int
{
    AM_PresetList_AllFormats = 0,
    AM_PresetList_AllFormatsToo = 1,
    AM_PresetList_Native = 2,
    AM_PresetList_Everything = 3,
    AM_PresetList_Tuning = 4,
};

// What a move or copy of dropped files did: the files that arrived, and the entries refused (the first one's file
// name or entry text, and the file layer's error for it; 0 for an entry that names no file).
struct PresetDropReport
{
    int arrived = 0;
    int moved = 0; // of those arrived: moved, not copied
    int refused = 0;
    std::string firstRefused;
    int firstError = 0;
};

// Decides whether a directory entry is wanted; the same shape as the directory iterator's filter.
using PresetFileFilter = bool (*)(AM_FileObject* entry);

// Tag bits of a PresetListItem (at most one is set through the item's operations).
enum : uint8_t
{
    PresetTag_Favourite = 1,
    PresetTag_Junk = 2,
};

// One preset file. Owns its file object, its text buffer and every item after it.
class PresetListItem
{
public:
    static constexpr int kNameSize = 64;
    static constexpr int kExtensionSize = 12;
    static constexpr int kFileNameSize = 80;

    // Takes ownership of file; name and extension come from its file name.
    PresetListItem(AM_FileObject* file, PresetFolder* folder);
    PresetListItem(const PresetListItem&) = delete;
    PresetListItem& operator=(const PresetListItem&) = delete;
    // Deletes the rest of the list too (iteratively, so a long list can't exhaust the stack).
    virtual ~PresetListItem();

    virtual void setNext(PresetListItem* item);
    virtual int countItems(bool includeJunk);
    virtual void setSelectedAll(bool selected, bool includeJunk);
    virtual bool isFavourite();
    virtual bool isJunk();
    virtual void setFavourite(bool on);
    virtual void setJunk(bool on);

    PresetListItem* getNext(bool includeJunk);
    static PresetListItem* getPrevious(PresetListItem* first, PresetListItem* item, bool includeJunk);
    static PresetListItem* getLast(PresetListItem* item);

    // The tag-list entry of the item: "name.extension" in at most size - 1 bytes.
    void getTagEntry(char* out, int size) const;
    // The tag-list entry an item of that file name would have (name and extension cut as an item cuts them).
    static void makeTagEntry(const AM_String& fileName, char* out, int size);

    AM_FileObject* file;    // owned
    PresetFolder* folder;   // not owned
    char name[kNameSize];
    char extension[kExtensionSize];
    bool selected;
    uint8_t tagBits;
    char* textBuffer;       // owned, malloc'd; nullptr until someone fills it
    PresetListItem* next;   // owned
};

// One folder of a list's chain. Owns its directory object, its item list and every folder after it.
class PresetFolder
{
public:
    static constexpr int kNameSize = 64;
    static constexpr int kPathSize = 512;
    static constexpr int kMaxDepth = 8;

    // Takes ownership of directory. name nullptr: the folder's own name.
    PresetFolder(AM_Directory* directory, int depth, const char* name);
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;
    // Deletes the rest of the chain too (iteratively).
    virtual ~PresetFolder();

    virtual void append(PresetFolder* folder);
    virtual PresetFolder* findByName(const char* name);
    // "Local/Bass/Soft": one '/'-separated name per depth, starting at depth 0.
    virtual PresetFolder* findByPath(const char* path);
    virtual void scanFolderTree(AM_Directory* directory, PresetFolder* head, int depth);
    virtual void scanPresets(AM_PresetListType type);
    virtual void dump();

    // Appends the subfolders of directory to the chain at head, depth first, down to depth maxDepth - 1.
    // Symbolic links that lead back into a folder being scanned are left out.
    void scanSubFolders(AM_Directory* directory, PresetFolder* head, int depth, int maxDepth);

    static bool isPresetFile(AM_FileObject* entry);
    static bool isNativePresetFile(AM_FileObject* entry);
    static bool isTuningFile(AM_FileObject* entry);
    // nullptr: no filter, every entry is wanted.
    static PresetFileFilter getFileFilter(AM_PresetListType type);

    // all false: the subtrees of collapsed folders are not counted.
    static int countFolders(PresetFolder* first, bool all);
    static PresetFolder* getPrevious(PresetFolder* first, PresetFolder* folder);
    static PresetFolder* getLast(PresetFolder* first);

    AM_Directory* directory;     // owned
    char name[kNameSize];
    // The folder's path with a trailing '/', as the operating system spells it (display only: file operations
    // use the directory object's full path, which is never cut).
    char fullPath[kPathSize];
    // The folder's key in the tag lists, the same on every system: "\" for depth 0, "\Bass\" for depth 1,
    // "\Bass\Soft\" for depth 2.
    char displayPath[kPathSize];
    uint8_t depth;
    uint8_t collapsed;
    PresetListItem* items;       // owned
    PresetFolder* next;          // owned
    PresetFolder* previous;
};

// The presets of one module (or one tuning slot). Lists of one editor form a chain.
class ModulePresetList
{
public:
    static constexpr int kKeySize = 32;

    ModulePresetList(const char* ownerName, const char* presetTypeName, AM_PresetListType type);
    ModulePresetList(const ModulePresetList&) = delete;
    ModulePresetList& operator=(const ModulePresetList&) = delete;
    // Gives back its taggers (the last user's give-back writes every tag file), then deletes the rest of the
    // chain, the folder chain and the item list.
    virtual ~ModulePresetList();

    void append(ModulePresetList* list);
    static ModulePresetList* find(ModulePresetList* first, const char* presetTypeName);

    // Tags (defined with the taggers). Setting a tag on a preset whose file name or folder a tag file cannot hold
    // (PresetTagger::canHold) changes nothing and posts a notice for the user (one for all selected presets).
    void createTaggers();
    void setTag(PresetListItem* item, const char* tagName, bool on);
    void tagSelected(const char* tagName, bool on);
    // "Favourites", "Junk" or nullptr.
    const char* getTag(PresetListItem* item);
    void applyTags();
    // pathList: a drag's path list (AM_DragPathList). Copies (copy) or moves each file into target, never
    // overwriting; the tags follow a file only when it arrived. Files from outside the list's folders are always
    // copied, and only regular files are.
    PresetDropReport copyPresetsToFolder(const char* pathList, PresetFolder* target, bool copy);

    char ownerName[kKeySize];
    char presetTypeName[kKeySize];
    ModulePresetList* next;          // owned
    PresetFolder* presetFolders;     // owned
    PresetFolder* currentFolder;     // not owned, a folder of presetFolders
    PresetListItem* items;           // owned
    char currentPresetName[64];
    char currentPresetExtension[16];
    // The current preset's own file, whole (the name above is cut to 63 bytes and carries no folder): its path as
    // the system spells it, and the name and extension fields it was recorded with. It is the current preset's
    // file only while those fields are unchanged (a host's program name or state replaces them). An empty path:
    // the current preset is no file of the list. The file is known by its device and inode as well, taken when it
    // was loaded or saved: a file another program put at the path since (or none there any more) is not it. A move
    // of the file by this list's own drop follows it to its new place.
    struct CurrentFile
    {
        std::string path;
        std::string name;
        std::string extension;
        uint64_t device = 0;
        uint64_t inode = 0;
        bool identified = false; // device and inode were taken

        // Takes the identity of the file now at path (none when nothing is there).
        void identify();
        // The file at path is the one identified.
        bool isStillThere() const;
    };
    CurrentFile currentFile;
    AM_PresetListType listType;
    int ownerNumber;
    PresetTagger* junkTagger;        // shared, see PresetTagger::acquire
    PresetTagger* favouritesTagger;
};
