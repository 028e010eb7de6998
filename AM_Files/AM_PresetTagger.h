#pragma once

// One preset tag ("Favourites" or "Junk") of a preset library: a two-level tree of folder keys ("\", "\Bass\")
// and preset file names under them, loaded from and saved to "<tag>.db.txt" in the library's root folder.
//
// Taggers are shared: PresetTagger::acquire hands out the process-wide tagger of an owner key and tag name and
// counts one more user; PresetTagger::release counts one less, and when no user is left every tagger of the
// process is deleted, which writes the changed tag files. Until then changes live in memory only.
// The shared list and its user count are guarded by one lock; a tagger itself is used on the UI thread.
//
// Other processes (another host with its own editors) keep taggers of the same files. So a tagger remembers its
// own adds and removes, and a save reads the file again, applies them in order to what it holds then, and replaces
// the file whole (written beside it, renamed over it), all under the file's lock (platform/file_lock.h), so that
// processes closing at the same moment take turns: the tags each process changed survive in any order and timing
// of closing, and a write that fails leaves the old file byte for byte. A tagger that changed nothing writes
// nothing. A save whose lock is busy (another process keeps it too long) keeps its changes and writes them, merged
// with the file as it is then, as soon as the lock is free (platform/pending_writes.h); a tagger made for the same
// file meanwhile shows them and takes them into its own save.
//
// Failures (a tag file that can't be read, created or written) are logged with their AM_FileErr and posted as a
// notice for the user (platform/notices.h); the changes are then lost with the tagger. A tag file that could not
// be read is never deleted or overwritten. A tag file left without entries by a tagger that changed nothing is
// removed, unless it is a link or a file the user may not write.

#include <cstdint>
#include <string>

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
    // point at the given texts, which must outlive the tagger. A text a tag file line cannot hold (see
    // canHold) is kept in memory but never written.
    void add(const char* folderKey, const char* entry, bool copyText);
    // Unlinks the entry from its folder key. The node stays owned by the tagger (valid while it lives).
    PresetTagNode* remove(const char* folderKey, const char* entry);
    // The tag name when the entry is under that folder key, else nullptr. Exact, case-sensitive.
    const char* findTag(const char* folderKey, const char* entry);

    // Whether a folder key and an entry can be written to the tag file and read back as they are: neither holds a
    // line break or is empty, the key starts with '/' or '\\' and the entry does not.
    static bool canHold(const char* folderKey, const char* entry);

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

    // Reads the tag file whole into text (empty unless Loaded).
    FileState readFile(std::string& text) const;
    void load();
    void save();
    // Applies the changes of a save of this process that still waits for the file's lock.
    void showPendingChanges();
    // Adds without recording a change of this tagger (loading); true when something was added.
    bool insert(const char* folderKey, const char* entry, bool copyText);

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
