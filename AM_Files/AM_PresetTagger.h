#pragma once

// One preset tag ("Favourites" or "Junk") of a preset library: a two-level tree of folder keys ("\", "\Bass\")
// and preset file names under them, loaded from and saved to "<tag>.db.txt" in the library's root folder.
//
// Taggers are shared: PresetTagger::acquire hands out the process-wide tagger of an owner key and tag name and
// counts one more user; PresetTagger::release counts one less, and when no user is left every tagger of the
// process is deleted, which writes the changed tag files. Until then changes live in memory only.
// The shared list and its user count are guarded by one lock; a tagger itself is used on the UI thread.
//
// Failures (a tag file that can't be read, created or written) are logged with their AM_FileErr; the tags then
// stay in memory. A tag file that could not be read is never deleted or overwritten.

#include <cstdint>

class AM_Directory;
class PresetFolder;

struct PresetTagNode
{
    const char* text = nullptr;
    bool entry = false;     // a preset file name; false: a folder key
    bool ownsText = false;  // text is the node's own heap copy; false: it points into the tagger's file text
    PresetTagNode* nextSibling = nullptr;
    PresetTagNode* firstChild = nullptr;
};

class PresetTagger
{
public:
    static constexpr int kKeySize = 32;
    // Tag files larger than this are not read (and so never rewritten or deleted).
    static constexpr long long kMaxTagFileSize = 16ll * 1024 * 1024;

    // Loads "<tagName>.db.txt" from the root folder's directory. The tagger keeps its own copy of that
    // directory's path, so the folder chain may be rebuilt while the tagger lives.
    PresetTagger(const char* ownerKey, const char* tagName, PresetFolder* root);
    PresetTagger(const PresetTagger&) = delete;
    PresetTagger& operator=(const PresetTagger&) = delete;
    // Saves the tag file when it changed, then deletes the rest of the process-wide list after it.
    ~PresetTagger();

    // Makes sure the folder key (and the entry under it, when given) exists. copyText false: the new nodes
    // point at the given texts, which must outlive the tagger.
    void add(const char* folderKey, const char* entry, bool copyText);
    // Unlinks the entry from its folder key. The node stays owned by the tagger (valid while it lives).
    PresetTagNode* remove(const char* folderKey, const char* entry);
    // The tag name when the entry is under that folder key, else nullptr. Exact, case-sensitive.
    const char* findTag(const char* folderKey, const char* entry);

    const char* getTagName() const { return tagName; }
    const char* getOwnerKey() const { return ownerKey; }
    bool isModified() const { return modified; }

    static PresetTagger* acquire(const char* ownerKey, const char* tagName, PresetFolder* root);
    // Gives back one user; the last one deletes (and so saves) every tagger of the process.
    static void release();
    // The number of users of the process-wide list.
    static int getUserCount();

private:
    enum class FileState : uint8_t
    {
        Missing,     // no tag file when the tagger was made
        Loaded,      // read whole (possibly empty)
        Unreadable,  // there, but could not be opened or read: never touched
    };

    struct Index;

    void load();
    void save();

    AM_Directory* directory = nullptr;  // own copy of the root folder's directory, nullptr when it had none
    char* fileBuffer = nullptr;         // loaded file text (owned); nodes may point into it
    char ownerKey[kKeySize] = {};
    char tagName[kKeySize] = {};
    PresetTagNode* tree = nullptr;
    PresetTagNode* removed = nullptr;   // nodes unlinked by remove, freed with the tagger
    bool modified = false;
    FileState fileState = FileState::Missing;
    PresetTagger* next = nullptr;       // owned: the rest of the process-wide list
    Index* index = nullptr;             // owned: look-ups of folder keys and entries by text
};
