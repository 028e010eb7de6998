// UI preferences of AM_ViewMan: the product's preference list (shared by its editors in the process, kept in the
// UI preferences file of the support folder) and the editor's defaults (written into the GUI script).
#include "gui/AM_ViewMan.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_SaveNotice.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "gui/AM_ScriptReader.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kTextCapacity = 32;          // record texts: 31 characters
constexpr int kPreferenceValueChars = 254; // of a Preference record's value
constexpr int kPrefsLineChars = AM_ScriptReader::kLineCapacity; // escaped texts can be twice their length
constexpr int64_t kMaxPrefsBytes = 1024 * 1024; // the file holds one short line per preference

void copyCut(char* out, const char* text)
{
    const size_t n = text ? strnlen(text, kTextCapacity - 1) : 0;
    if (n > 0)
        std::memcpy(out, text, n);
    out[n] = 0;
}

// Compared as stored: a key longer than 31 characters matches the record it was cut into.
bool sameKey(const char* stored, const char* key)
{
    char cut[kTextCapacity];
    copyCut(cut, key);
    return std::strcmp(stored, cut) == 0;
}

// Splits a Preference value at every colon that is not the first character and not escaped by a backslash (the
// backslash stays in the text); the count of parts, of which the first three are given.
int splitPreference(char* text, size_t n, const char* parts[3])
{
    parts[0] = text;
    parts[1] = parts[2] = nullptr;
    int count = 1;
    for (size_t i = 1; i < n; ++i)
        if (text[i] == ':' && text[i - 1] != '\\')
        {
            text[i] = 0;
            if (count < 3)
                parts[count] = text + i + 1;
            ++count;
        }
    return count;
}

// A user preference is kept only when its record in the preferences file reads back as the same three texts (a
// colon may stand in a text only where the split above leaves it, and no text may hold a line end).
bool readsBack(const char* type, const char* property, const char* value)
{
    char cut[3][kTextCapacity];
    copyCut(cut[0], type);
    copyCut(cut[1], property);
    copyCut(cut[2], value);
    std::string escaped;
    for (const char* text : cut)
        if (!AM_ScriptReader::quoteValue(text, escaped))
            return false;
    std::string joined = std::string(cut[0]) + ":" + cut[1] + ":" + cut[2];
    const char* parts[3] = {};
    if (splitPreference(joined.data(), joined.size(), parts) != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(parts[i], cut[i]) != 0)
            return false;
    return true;
}

// Why readsBack refused a preference, for the user: "a colon in \"c:d\"" and the like.
std::string whyNotHeld(const char* type, const char* property, const char* value)
{
    auto shown = [](const char* text) {
        std::string out = text;
        for (char& c : out)
            if (c == '\r' || c == '\n')
                c = ' ';
        return "\"" + out + "\"";
    };
    const char* texts[3] = {type, property, value};
    for (const char* text : texts)
        if (std::strpbrk(text, "\r\n"))
            return "a line break in " + shown(text);
    for (const char* text : texts)
        for (size_t i = 0; text[i]; ++i)
            if (text[i] == ':' && (i == 0 ? text != type : text[i - 1] != '\\'))
                return "a colon in " + shown(text);
    if (!type[0])
        return "a setting of a control without a name";
    for (const char* text : {type, property})
        if (text[0] && text[std::strlen(text) - 1] == '\\')
            return "a backslash at the end of " + shown(text);
    return "it"; // a text cut to its 31 characters
}

// Set while the preferences file is read: a record refused there was not made by the user just now.
thread_local int readingPreferencesFile = 0;

AM_PreferenceRecord* findIn(AM_PreferenceRecord* list, const char* type, const char* property, int id)
{
    for (AM_PreferenceRecord* record = list; record; record = record->next)
        if (record->id == id && sameKey(record->type, type) && sameKey(record->property, property))
            return record;
    return nullptr;
}

// Remembers a preference the user set, with its latest value, for the next save of the preferences file.
void noteChange(AM_InstanceRecord& instance, const char* type, const char* property, const char* value, int id,
                int scope)
{
    for (AM_PreferenceRecord& change : instance.changes)
        if (change.id == id && sameKey(change.type, type) && sameKey(change.property, property))
        {
            copyCut(change.value, value);
            return;
        }
    AM_PreferenceRecord change;
    copyCut(change.type, type);
    copyCut(change.property, property);
    copyCut(change.value, value);
    change.id = id;
    change.scope = scope;
    instance.changes.push_back(change);
}

std::string authorLine(const char* author)
{
    std::string line;
    AM_STD::sprintv(line, "V_PROPERTY name='Author' id='0' value='%s'\n", AM_ScriptReader::quoted(author).c_str());
    return line;
}

std::string preferenceLine(const AM_PreferenceRecord& record)
{
    const std::string joined = std::string(record.type) + ":" + record.property + ":" + record.value;
    std::string line;
    AM_STD::sprintv(line, "V_PROPERTY name='Preference' id='%d' value='%s'\n", record.id,
                    AM_ScriptReader::quoted(joined.c_str()).c_str());
    return line;
}

// The preferences file as it is on disk with this process's changes applied: every other line stays as it is; a
// changed preference replaces the record of its key that reading would take (the last one) or is appended; a
// changed author replaces the last Author record or leads the file. A new file starts with the Author record.
// The file is taken in records as loadDefaults reads them: lines end in LF, CR or CR LF, only the first
// kPrefsLineChars characters of a line are read, and there a zero byte ends a record too. A replaced record keeps
// the line end it had, so no record in the same line goes with it.
std::string mergedPreferences(const std::string& current, const std::vector<AM_PreferenceRecord>& changes,
                              const char* author, bool authorChanged)
{
    struct Record
    {
        std::string text; // the record as written: replaced by a changed one
        std::string end;  // the line end or zero byte after it: kept
    };
    std::vector<Record> records;
    long authorAt = -1;
    std::vector<long> changeAt(changes.size(), -1);
    // What a record read by the reader is: the Author record, the Preference record of a changed key, or other.
    auto note = [&](const AM_ScriptReader& reader, size_t at) {
        if (std::strcmp(reader.getKeyword(), "V_PROPERTY") != 0)
            return;
        const char* name = reader.findAttribute("name");
        if (!name)
            return;
        if (std::strcmp(name, "Author") == 0)
        {
            authorAt = static_cast<long>(at);
            return;
        }
        const char* value = reader.findAttribute("value");
        if (std::strcmp(name, "Preference") != 0 || !value)
            return;
        char split[kPreferenceValueChars + 1];
        const size_t n = strnlen(value, kPreferenceValueChars);
        std::memcpy(split, value, n);
        split[n] = 0;
        const char* parts[3] = {};
        if (splitPreference(split, n, parts) != 3)
            return;
        const int id = reader.readInt("id");
        for (size_t c = 0; c < changes.size(); ++c)
            if (changes[c].id == id && sameKey(changes[c].type, parts[0]) && sameKey(changes[c].property, parts[1]))
                changeAt[c] = static_cast<long>(at);
    };
    for (size_t start = 0; start < current.size();)
    {
        const AM_STD::LineSpan span = AM_STD::lineAt(current.data() + start, current.size() - start);
        const char* line = current.data() + start;
        const size_t read = std::min<size_t>(span.length, kPrefsLineChars);
        AM_ScriptReader reader(line, static_cast<int>(read));
        size_t at = 0; // where the next record of the line starts
        while (at < read && reader.nextLine())
        {
            const size_t after = static_cast<size_t>(reader.getPosition());
            const bool endsInZero = after > at && line[after - 1] == 0;
            const size_t textEnd = endsInZero ? after - 1 : after;
            records.push_back(Record{std::string(line + at, textEnd - at), endsInZero ? std::string(1, '\0') : ""});
            note(reader, records.size() - 1);
            at = after;
        }
        // The part of the line that is not read belongs to its last record; the line end follows.
        const std::string rest(line + at, span.length - at);
        const std::string end(line + span.length, span.endLength);
        if (!records.empty() && at > 0 && records.back().end.empty())
            records.back().text += rest, records.back().end = end;
        else
            records.push_back(Record{rest, end});
        start += span.length + span.endLength;
    }
    // A last line without a line end: what is appended starts a line of its own. (push_back, not an assignment of
    // "\n": GCC 12 warns wrongly about overlapping copies in that assignment at -O2.)
    if (!records.empty() && records.back().end.empty())
        records.back().end.push_back('\n');

    auto withoutLineEnd = [](std::string line) {
        line.pop_back();
        return line;
    };
    std::vector<std::string> appended;
    for (size_t c = 0; c < changes.size(); ++c)
    {
        if (changeAt[c] >= 0)
            records[static_cast<size_t>(changeAt[c])].text = withoutLineEnd(preferenceLine(changes[c]));
        else
            appended.push_back(preferenceLine(changes[c]));
    }
    std::string text;
    if (authorAt >= 0 && authorChanged)
        records[static_cast<size_t>(authorAt)].text = withoutLineEnd(authorLine(author));
    else if (authorAt < 0 && (authorChanged || current.empty()))
        text = authorLine(author);
    for (const Record& record : records)
        text += record.text + record.end;
    for (const std::string& line : appended)
        text += line;
    return text;
}

// What a save of the preferences file applies to it: the preferences changed, each with its latest value, and the
// author when it changed.
struct PrefsChanges
{
    std::vector<AM_PreferenceRecord> changes;
    std::string author;
    bool authorChanged = false;

    bool empty() const { return changes.empty() && !authorChanged; }
    // Adds what newer holds over what this holds: the later value of a key wins.
    void takeIn(const PrefsChanges& newer)
    {
        for (const AM_PreferenceRecord& change : newer.changes)
        {
            bool found = false;
            for (AM_PreferenceRecord& mine : changes)
                if (mine.id == change.id && std::strcmp(mine.type, change.type) == 0 &&
                    std::strcmp(mine.property, change.property) == 0)
                {
                    std::memcpy(mine.value, change.value, sizeof mine.value);
                    found = true;
                    break;
                }
            if (!found)
                changes.push_back(change);
        }
        if (newer.authorChanged)
        {
            author = newer.author;
            authorChanged = true;
        }
    }
};

// The preference changes whose save found the file's lock busy, by file: written by the retry of kept saves
// (platform/pending_writes.h) or by the next save of this process, whichever comes first. A forked child finds them
// whole and their lock free (platform/fork_safety.h).
struct PendingPrefs
{
    // At exit the kept saves have their last try before the changes they write go (platform/pending_writes.h).
    ~PendingPrefs() { platform::endPendingWrites(); }
    std::mutex lock;
    std::unordered_map<std::string, PrefsChanges> byPath;
};

PendingPrefs& pendingPrefs()
{
    static PendingPrefs instance;
    return instance;
}

std::mutex& pendingPrefsLock() { return pendingPrefs().lock; }

// Made while the library loads (platform/made_at_load.h); its fork handlers registered once it is made.
[[gnu::constructor(platform::kMadeAtLoadGui)]] void makeAtLoad()
{
    pendingPrefs();
    platform::guardAcrossFork<&pendingPrefsLock>();
}

PrefsChanges takePendingPrefs(const std::string& path)
{
    PendingPrefs& pending = pendingPrefs();
    std::lock_guard<std::mutex> guard(pending.lock);
    PrefsChanges taken;
    auto found = pending.byPath.find(path);
    if (found != pending.byPath.end())
    {
        taken = std::move(found->second);
        pending.byPath.erase(found);
    }
    return taken;
}

PrefsChanges pendingPrefsOf(const std::string& path)
{
    PendingPrefs& pending = pendingPrefs();
    std::lock_guard<std::mutex> guard(pending.lock);
    auto found = pending.byPath.find(path);
    return found != pending.byPath.end() ? found->second : PrefsChanges{};
}

// Puts older changes back under any kept since.
void keepPendingPrefs(const std::string& path, PrefsChanges older)
{
    PendingPrefs& pending = pendingPrefs();
    std::lock_guard<std::mutex> guard(pending.lock);
    PrefsChanges& kept = pending.byPath[path];
    older.takeIn(kept);
    kept = std::move(older);
}

void reportPrefsNotSaved(const std::string& path, const std::string& why)
{
    const size_t slash = path.rfind('/');
    const std::string fileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    AM_STD::debugPrint("Can't store UI Preferences");
    std::string message;
    AM_STD::sprintv(message, "\"%s\" %s. The preferences saved before stay as they were.", fileName.c_str(),
                    why.c_str());
    AM_Debug::reportFileNotSaved("Preferences not saved", message, path);
}

// Applies changes to the preferences file at path as it is now, under its lock: 0, or the error with why set.
// A busy lock answers kFileLockBusy and changes nothing.
int writePreferences(const std::string& path, const PrefsChanges& changes, std::string& why)
{
    // Other processes of the product write the same file: under its lock, this process's changes go into the
    // file as it is now, and the rest of it stays as they left it.
    platform::FileLock lock;
    const int lockErr = lock.lock(path);
    if (lockErr != 0)
    {
        why = "could not be written (" + platform::describeLockError(lockErr) + ")";
        return lockErr;
    }
    std::string current;
    const int readErr = platform::readSharedFile(path, current, kMaxPrefsBytes);
    if (readErr != 0 && readErr != platform::kFileNotFound)
    {
        why = "could not be read, so it was not rewritten (" + platform::describeFileError(readErr) + ")";
        return readErr;
    }
    const std::string text = mergedPreferences(current, changes.changes, changes.author.c_str(), changes.authorChanged);
    if (readErr == 0 && text == current)
        return 0;
    // Written beside the old file and renamed over it only when complete: a failed write keeps the old file.
    const int err = platform::replaceFileContent(platform::writeTarget(path), text.data(), text.size());
    if (err != 0)
        why = "could not be written (" + platform::describeFileError(err) + ")";
    return err;
}

// Whether file lies in the support folder of a data folder that this user cannot write now.
bool isInReadOnlyDataFolder(const std::string& file)
{
    if (file.empty())
        return false;
    AM_FileErr err = 0;
    AM_Directory shipped;
    getShippedFolder(err, shipped, AM_FolderKind_Support, AM_String());
    if (err != 0)
        return false;
    std::string folder = shipped.nativePath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
           file.find('/', folder.size()) == std::string::npos;
}

// The preferences file of the product for this run: the support folder's (path), unless the preferences were read
// from (or last written to) the file `from` of a data folder made read-only since. A file of the user's folders
// would then be read only while the data folder stays read-only, and without what the data folder's file holds: it
// would keep them out of sight. So every editor of the run reads them and saves them where they were, and the
// first save that fails there is told (once: the later editors' saves fail the same way).
std::string preferencesFileOfRun(const std::string& path, const std::string& from)
{
    if (path != from && isInReadOnlyDataFolder(from))
    {
        AM_STD::debugPrint("UI preferences: the data folder is read-only now");
        return from;
    }
    return path;
}

// A kept save of the preferences file, tried again: answers as platform::PendingWrite does.
int retryPreferencesSave(const std::string& path, bool lastTry)
{
    PrefsChanges changes = takePendingPrefs(path);
    if (changes.empty())
        return 0;
    std::string why;
    const int err = writePreferences(path, changes, why);
    if (err == platform::kFileLockBusy && !lastTry)
    {
        keepPendingPrefs(path, std::move(changes));
        return err;
    }
    if (err != 0)
        reportPrefsNotSaved(path, why);
    return err;
}
} // namespace

void AM_ViewMan::setPreference(const char* type, const char* property, const char* value, int id, int scope)
{
    if (!type || !property || !value)
        return;
    AM_InstanceRecord* instance = getInstanceRecord();
    const bool user = scope == 0 || scope == 1;
    if (user && !readsBack(type, property, value))
    {
        AM_STD::debugPrint("Preference '%s' '%s' '%s' not kept: the preferences file cannot hold it", type, property,
                           value);
        if (readingPreferencesFile == 0)
        {
            // The user set it (a layer chosen as the default, a key setting): shown where it was done.
            std::string text;
            AM_STD::sprintv(text, "This setting cannot be remembered: the preferences file cannot hold %s.",
                            whyNotHeld(type, property, value).c_str());
            showMessage("Setting not kept", text.c_str());
        }
        return;
    }
    // A user preference and a default of the same key live side by side (the user's is found first): updating the
    // default instead would keep the user's setting out of the preferences file.
    if (user && readingPreferencesFile == 0)
        noteChange(*instance, type, property, value, id, scope);
    AM_PreferenceRecord* record = findIn(user ? instance->preferences : defaults, type, property, id);
    if (record)
    {
        AM_STD::debugPrint("Preference exists, updating from %s to %s", record->value, value);
        copyCut(record->value, value);
        return;
    }
    record = new AM_PreferenceRecord;
    copyCut(record->type, type);
    copyCut(record->property, property);
    copyCut(record->value, value);
    record->id = id;
    record->scope = scope;
    AM_PreferenceRecord*& list = user ? instance->preferences : defaults;
    record->next = list;
    list = record;
}

const char* AM_ViewMan::findPreference(const char* type, const char* property, int id)
{
    if (!type || !property)
        return nullptr;
    AM_PreferenceRecord* record = findIn(getInstanceRecord()->preferences, type, property, id);
    if (!record)
        record = findIn(defaults, type, property, id);
    return record ? record->value : nullptr;
}

int AM_ViewMan::getIntPreference(const char* type, const char* property, int id, int defaultValue)
{
    if (const char* found = findPreference(type, property, id))
    {
        int value = 0;
        AM_STD::AtoI(found, value);
        return value;
    }
    char text[kTextCapacity];
    AM_STD::sprintv(text, kTextCapacity, "%d", defaultValue);
    setPreference(type, property, text, id, 2);
    return defaultValue;
}

float AM_ViewMan::getFloatPreference(const char* type, const char* property, int id, float defaultValue)
{
    if (const char* found = findPreference(type, property, id))
    {
        float value = 0.0f;
        AM_STD::AtoF(found, value);
        return value;
    }
    char text[kTextCapacity];
    AM_STD::sprintv(text, kTextCapacity, "%f", static_cast<double>(defaultValue));
    setPreference(type, property, text, id, 2);
    return defaultValue;
}

const char* AM_ViewMan::getStringPreference(const char* type, const char* property, int id, const char* defaultValue)
{
    if (const char* found = findPreference(type, property, id))
        return found;
    setPreference(type, property, defaultValue, id, 2);
    return defaultValue;
}

void AM_ViewMan::handleVProperty(const char* propertyName, int id, const char* value)
{
    if (!propertyName || !value)
        return;
    if (std::strcmp(propertyName, "ObjectInstance") == 0)
    {
        int next = 0;
        AM_STD::AtoI(value, next);
        nextObjectId = static_cast<uint32_t>(next);
    }
    else if (std::strcmp(propertyName, "Author") == 0)
        setAuthor(value);
    else if (std::strcmp(propertyName, "Preference") == 0)
    {
        char text[kPreferenceValueChars + 1];
        const size_t n = strnlen(value, kPreferenceValueChars);
        std::memcpy(text, value, n);
        text[n] = 0;
        const char* parts[3] = {};
        if (splitPreference(text, n, parts) == 3)
        {
            AM_STD::debugPrint("Preference: '%s' '%s' '%s'", parts[0], parts[1], parts[2]);
            ++readingPreferencesFile;
            setPreference(parts[0], parts[1], parts[2], id, 0);
            --readingPreferencesFile;
        }
        else
            AM_STD::debugPrint("Detected strange number of strings for prefs property '%s'", value);
    }
}

std::string AM_ViewMan::getUIPrefsPath()
{
    AM_FileErr err = 0;
    AM_Directory support;
    getSpecialFolder(err, support, AM_FolderKind_Support, 2, AM_String("Varnel"),
                     AM_String(processDescription.pluginId));
    if (err != 0)
        return {};
    std::string path = support.nativePath();
    if (!path.empty() && path.back() != '/')
        path += '/';
    std::string name;
    AM_STD::sprintv(name, "com.%s.%s.UIprefs.txt", processDescription.vendorName, processDescription.productName);
    return path + name;
}

void AM_ViewMan::loadDefaults()
{
    // The author read here (or none) is what the file holds: only a later change of it is this process's.
    struct InStep
    {
        AM_InstanceRecord* record;
        ~InStep() { record->authorChangesSaved = getAuthorChangeCount(); }
    } inStep{getInstanceRecord()};
    const std::string path = preferencesFileOfRun(getUIPrefsPath(), inStep.record->preferencesFile);
    if (path.empty())
        return;
    inStep.record->preferencesFile = path;
    if (platform::getPathKind(path) != platform::PathKind::File)
    {
        showPendingPreferences(path);
        return;
    }
    AM_File file{AM_String(path.c_str())};
    AM_STD::debugPrint("DEFAULT FILE %d %X", file.hasDateError() ? 1 : 0, file.getDate());
    AM_FileErr err = 0;
    file.open(err, AM_FileAccess_Read);
    if (err != 0)
    {
        AM_STD::debugPrint("Can't open UIprefsFile for reading: %d", err);
        return;
    }
    int64_t size = 0;
    file.size(err, size);
    if (err != 0)
    {
        AM_STD::debugPrint("Can't get size of UIprefsFile: %d", err);
        file.close(err);
        return;
    }
    if (size > kMaxPrefsBytes)
        size = kMaxPrefsBytes;
    std::vector<char> text(static_cast<size_t>(size > 0 ? size : 0) + 1, 0);
    size_t read = 0;
    if (size > 0)
    {
        file.readBytes(err, text.data(), static_cast<size_t>(size), read);
        if (err != 0)
        {
            AM_STD::debugPrint("Can't read bytes of UIprefsFile: %d", err);
            read = 0;
        }
    }
    AM_FileErr closeErr = 0;
    file.close(closeErr);

    size_t start = 0;
    while (start < read)
    {
        size_t end = start;
        while (end < read && text[end] != '\n' && text[end] != '\r')
            ++end;
        const size_t n = end - start < kPrefsLineChars ? end - start : kPrefsLineChars;
        if (n > 0)
            parseScript(text.data() + start, static_cast<int>(n), false);
        start = end + 1;
    }
    showPendingPreferences(path);
}

void AM_ViewMan::showPendingPreferences(const std::string& path)
{
    // A save of this process that waits for the file's lock: its preferences are shown as they will be.
    const PrefsChanges pending = pendingPrefsOf(path);
    ++readingPreferencesFile;
    for (const AM_PreferenceRecord& change : pending.changes)
        setPreference(change.type, change.property, change.value, change.id, change.scope);
    --readingPreferencesFile;
    if (pending.authorChanged)
        setAuthor(pending.author.c_str());
}

void AM_ViewMan::saveUIPrefs()
{
    AM_InstanceRecord* instance = getInstanceRecord();
    const bool authorChanged = instance->authorChangesSaved != getAuthorChangeCount();
    if (instance->changes.empty() && !authorChanged && !platform::hasPendingWrites())
    {
        // Other processes may have written the file since it was read: a process that changed nothing leaves it.
        AM_STD::debugPrint("UI preferences unchanged, nothing to store");
        return;
    }
    const std::string path = preferencesFileOfRun(getUIPrefsPath(), instance->preferencesFile);
    if (path.empty())
    {
        AM_STD::debugPrint("Can't store UI Preferences");
        return;
    }
    // A save of this file that still waits for its lock is older than this one: it goes first, in this one.
    PrefsChanges changes = takePendingPrefs(path);
    changes.takeIn(PrefsChanges{instance->changes, getAuthor(), authorChanged});
    if (changes.empty())
    {
        AM_STD::debugPrint("UI preferences unchanged, nothing to store");
        return;
    }
    std::string why;
    const int err = writePreferences(path, changes, why);
    if (err == platform::kFileLockBusy)
    {
        // The lock is busy (another process keeps it, or this process writes the file on another thread): the
        // changes are kept and written as soon as the lock is free.
        AM_STD::debugPrint("UI preferences kept for later, the file's lock is busy");
        keepPendingPrefs(path, std::move(changes));
        platform::deferWrite(path, [path](bool lastTry) { return retryPreferencesSave(path, lastTry); });
    }
    else if (err != 0)
    {
        // The last editor is closing: the next one to open shows this, once a run (the next editor's save fails
        // the same way); the log has each failure. The changes stay for the next save.
        if (instance->preferencesFailureTold != path)
        {
            reportPrefsNotSaved(path, why);
        }
        else
        {
            AM_STD::debugPrint("Can't store UI Preferences");
            AM_STD::debugPrint("UI preferences still not stored: %s", why.c_str());
        }
        instance->preferencesFailureTold = path;
        instance->changes = std::move(changes.changes);
        return;
    }
    if (err == 0)
    {
        instance->preferencesFile = path;
        instance->preferencesFailureTold.clear();
    }
    instance->changes.clear();
    instance->authorChangesSaved = getAuthorChangeCount();
}
