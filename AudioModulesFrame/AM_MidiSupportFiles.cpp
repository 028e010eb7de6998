#include "AudioModulesFrame/AM_MidiSupportFiles.h"

#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_SharedInstance.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_SaveNotice.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The file name of a file system path, for the user.
std::string fileNameOf(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// The writers below and rememberLists/rememberBankCache: one at a time in the process (the writer thread and a
// closing instance may save at once), and the only users of savedStates. A write holds it while it waits for a
// file's lock, so a forked child only makes it anew (platform/fork_safety.h). Constant-initialised.
std::mutex& writingLock()
{
    static std::mutex lock;
    return lock;
}

// What this process last read from or wrote to a record's support files: what it changed since is all a save
// writes, merged into the files as they are then (other processes write theirs).
struct SavedState {
    std::unique_ptr<AM_MidiTables> lists; // null: nothing read, so every entry of the lists counts as a change
    std::vector<std::string> entryLines;  // the line of the file each assignment of lists stands for ("": unknown)
    bool cacheKnown = false;              // a scan noted the bank cache
    bool cacheMissing = true;
    std::string cacheSeen;                // the bank cache's text when it was noted
    std::string reportedFailure;                  // the notice of the last failed write, until one succeeds
    std::unique_ptr<AM_MidiTables> reportedLists; // the lists that write tried to save
};

std::unordered_map<const AM_SharedInstance*, SavedState>& savedStates()
{
    struct States {
        // At exit the kept saves have their last try before what they compare with goes (platform/pending_writes.h).
        ~States() { platform::endPendingWrites(); }
        std::unordered_map<const AM_SharedInstance*, SavedState> byRecord;
    };
    static States states;
    return states.byRecord;
}

constexpr size_t kMaxSupportFileBytes = 16u << 20;

// The whole content of a file of the file system; false when it is missing or cannot be read whole.
bool readContent(AM_Filesystem& filesystem, const char* file, std::string& text)
{
    text.clear();
    if (!filesystem.exists(file) || filesystem.isDirectory(file))
        return false;
    AM_VirtualFilePtr handle = filesystem.open(file, AM_Filesystem::kRead);
    if (!handle || handle->hasError())
        return false;
    const int64_t size = handle->getSize();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxSupportFileBytes)
        return size == 0;
    const char* content = handle->getContentBuffer();
    if (!content)
        return false;
    text.assign(content, static_cast<size_t>(size));
    return true;
}

bool sameAssignment(const AM_MidiAssignment& a, const AM_MidiAssignment& b)
{
    return a.channel == b.channel && a.controller == b.controller && a.parameter == b.parameter && a.mode == b.mode &&
           a.page == b.page && a.type == b.type && a.pageBound == b.pageBound;
}

bool samePage(const AM_MidiPage& a, const AM_MidiPage& b)
{
    return a.id == b.id && a.left == b.left && a.right == b.right && a.up == b.up && a.down == b.down &&
           std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

// The entries of `now` that `before` lacks (added) and those of `before` that `now` lacks (removed), each entry
// matched once. from gets, for each entry of now, the index in before of the entry it matched (-1: added);
// removedAt, the index in before of each removed entry.
template <typename Entry, typename Same>
void difference(const Entry* before, int beforeCount, const Entry* now, int nowCount, Same same,
                std::vector<Entry>& added, std::vector<Entry>& removed, std::vector<int>* from = nullptr,
                std::vector<int>* removedAt = nullptr)
{
    std::vector<bool> matched(static_cast<size_t>(beforeCount), false);
    for (int i = 0; i < nowCount; ++i) {
        int found = -1;
        for (int j = 0; j < beforeCount && found < 0; ++j)
            if (!matched[static_cast<size_t>(j)] && same(before[j], now[i])) {
                matched[static_cast<size_t>(j)] = true;
                found = j;
            }
        if (found < 0)
            added.push_back(now[i]);
        if (from)
            from->push_back(found);
    }
    for (int j = 0; j < beforeCount; ++j)
        if (!matched[static_cast<size_t>(j)]) {
            removed.push_back(before[j]);
            if (removedAt)
                removedAt->push_back(j);
        }
}

struct ListChanges {
    std::vector<AM_MidiAssignment> addedAssignments, removedAssignments;
    std::vector<int> assignmentFrom;      // for each assignment of now: its index in before, -1 when added
    std::vector<int> removedAssignmentAt; // for each removed assignment: its index in before
    std::vector<AM_MidiPage> addedPages, removedPages;
    bool empty() const
    {
        return addedAssignments.empty() && removedAssignments.empty() && addedPages.empty() && removedPages.empty();
    }
};

ListChanges changesOf(const AM_MidiTables* before, const AM_MidiTables& now)
{
    static const AM_MidiTables none{};
    if (!before)
        before = &none;
    auto count = [](int n, int most) { return std::clamp(n, 0, most); };
    ListChanges changes;
    difference(before->assignments, count(before->assignmentCount, AM_MidiTables::kMaxAssignments), now.assignments,
               count(now.assignmentCount, AM_MidiTables::kMaxAssignments), sameAssignment, changes.addedAssignments,
               changes.removedAssignments, &changes.assignmentFrom, &changes.removedAssignmentAt);
    difference(before->pages, count(before->pageCount, AM_MidiTables::kMaxPages), now.pages,
               count(now.pageCount, AM_MidiTables::kMaxPages), samePage, changes.addedPages, changes.removedPages);
    return changes;
}

} // namespace

// Every line stays as it is but the page and assignment lines of removed entries; added pages follow the last page
// line, added assignments the last line; an entry the file already holds is not added twice. The file is taken in
// lines as the reader takes it (they end in LF, CR or CR LF, and the text at its first zero byte), so no entry
// hides in the line of another: what follows a zero byte is never read, so it stays after every line, added ones
// included. A line whose mode or type word the reader does not know stays unless this process removed its entry.
// A missing or empty file starts with the header.
std::string AM_MidiSupportFiles::mergeAssignmentFile(const std::string& current, const AM_MidiTables* before,
                                                     const AM_MidiTables& now,
                                                     const std::vector<AM_MidiParameterNames>& names,
                                                     const std::vector<std::string>* beforeLines)
{
    const ListChanges changes = changesOf(before, now);
    std::unordered_map<std::string, int> indexByName;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = std::string(names[i].moduleShortName) + ":" + names[i].parameterShortName;
        indexByName.emplace(std::move(key), static_cast<int>(i));
    }
    const AM_MidiParameterLookup lookup = [&indexByName](const char* module, const char* parameter) {
        auto found = indexByName.find(std::string(module) + ":" + parameter);
        return found == indexByName.end() ? -1 : found->second;
    };

    enum class Kind { Other, Page, Assignment };
    struct Line {
        std::string text;   // with its line end
        std::string readAs; // an assignment line as the reader takes it
        Kind kind = Kind::Other;
        AM_MidiPage page{};
        AM_MidiAssignment assignment{};
        bool modeKnown = true;
        bool typeKnown = true;
        bool removed = false;
    };
    // A word the reader does not know leaves the slot's value, which is set to one no word gives.
    constexpr uint8_t kNoWord = 0xFF;
    const size_t readable = AM_STD::readableLength(current.data(), current.size());
    std::vector<Line> lines;
    auto one = std::make_unique<AM_MidiTables>();
    std::vector<std::string> oneLine;
    for (size_t start = 0; start < readable;) {
        const AM_STD::LineSpan span = AM_STD::lineAt(current.data() + start, readable - start);
        Line line;
        const std::string content = current.substr(start, span.length);
        line.text = current.substr(start, span.length + span.endLength);
        start += span.length + span.endLength;
        if (span.endLength == 0)
            line.text.push_back('\n');
        one->assignmentCount = 0;
        one->pageCount = 0;
        one->assignments[0] = AM_MidiAssignment{};
        one->assignments[0].mode = kNoWord;
        one->assignments[0].type = kNoWord;
        AM_MidiAssignmentFile::read(content.c_str(), *one, lookup, &oneLine);
        if (one->pageCount == 1) {
            line.kind = Kind::Page;
            line.page = one->pages[0];
        } else if (one->assignmentCount == 1 && oneLine.size() == 1) {
            line.kind = Kind::Assignment;
            line.readAs = std::move(oneLine[0]);
            line.assignment = one->assignments[0];
            line.modeKnown = line.assignment.mode != kNoWord;
            line.typeKnown = line.assignment.type != kNoWord;
        }
        lines.push_back(std::move(line));
    }

    for (const AM_MidiPage& page : changes.removedPages)
        for (Line& line : lines)
            if (line.kind == Kind::Page && !line.removed && samePage(line.page, page)) {
                line.removed = true;
                break;
            }
    // A removed entry takes the line it was read from (the same text as the reader takes it), else one that reads
    // as it. Only an entry whose line is not known takes one that reads as it but for a word the reader did not
    // know (the entry got whatever its slot held there): with two such lines, the one it came from may be another.
    const size_t removedCount = changes.removedAssignments.size();
    std::vector<const std::string*> readFrom(removedCount, nullptr);
    std::vector<bool> done(removedCount, false);
    for (size_t r = 0; r < removedCount && beforeLines; ++r) {
        const size_t at = static_cast<size_t>(changes.removedAssignmentAt[r]);
        if (at < beforeLines->size() && !(*beforeLines)[at].empty())
            readFrom[r] = &(*beforeLines)[at];
    }
    for (size_t r = 0; r < removedCount; ++r)
        for (Line& line : lines)
            if (readFrom[r] && line.kind == Kind::Assignment && !line.removed && line.readAs == *readFrom[r]) {
                line.removed = done[r] = true;
                break;
            }
    for (size_t r = 0; r < removedCount; ++r)
        for (Line& line : lines)
            if (!done[r] && line.kind == Kind::Assignment && !line.removed &&
                sameAssignment(line.assignment, changes.removedAssignments[r])) {
                line.removed = done[r] = true;
                break;
            }
    for (size_t r = 0; r < removedCount; ++r) {
        if (done[r] || readFrom[r])
            continue;
        const AM_MidiAssignment& entry = changes.removedAssignments[r];
        for (Line& line : lines) {
            const AM_MidiAssignment& a = line.assignment;
            if (line.kind == Kind::Assignment && !line.removed && (!line.modeKnown || !line.typeKnown) &&
                a.channel == entry.channel && a.controller == entry.controller && a.parameter == entry.parameter &&
                a.page == entry.page && a.pageBound == entry.pageBound && (!line.modeKnown || a.mode == entry.mode) &&
                (!line.typeKnown || a.type == entry.type)) {
                line.removed = true;
                break;
            }
        }
    }

    // The lines of the added entries the file does not hold yet, written as a whole file writes them.
    auto added = std::make_unique<AM_MidiTables>();
    for (const AM_MidiPage& page : changes.addedPages) {
        bool held = false;
        for (const Line& line : lines)
            held = held || (line.kind == Kind::Page && !line.removed && samePage(line.page, page));
        if (!held && added->pageCount < AM_MidiTables::kMaxPages)
            added->pages[added->pageCount++] = page;
    }
    for (const AM_MidiAssignment& entry : changes.addedAssignments) {
        bool held = false;
        for (const Line& line : lines)
            held = held || (line.kind == Kind::Assignment && !line.removed && sameAssignment(line.assignment, entry));
        if (!held && added->assignmentCount < AM_MidiTables::kMaxAssignments)
            added->assignments[added->assignmentCount++] = entry;
    }
    std::vector<std::string> newLines;
    AM_MidiAssignmentFile::writeLines(*added, names, [&newLines](const std::string& text) { newLines.push_back(text); });
    // newLines: the header, then the added pages, then the added assignments.
    const size_t firstAssignment = 1 + static_cast<size_t>(added->pageCount);

    size_t pagesAt = lines.size(); // after the last page line, else before the first assignment line, else at the end
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].kind == Kind::Page) {
            pagesAt = i + 1;
            break;
        }
    if (pagesAt == lines.size())
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Kind::Assignment) {
                pagesAt = i;
                break;
            }

    std::string text = readable == 0 ? newLines[0] : std::string();
    for (size_t i = 0; i <= lines.size(); ++i) {
        if (i == pagesAt)
            for (size_t n = 1; n < firstAssignment; ++n)
                text += newLines[n];
        if (i < lines.size() && !lines[i].removed)
            text += lines[i].text;
    }
    for (size_t n = firstAssignment; n < newLines.size(); ++n)
        text += newLines[n];
    return text + current.substr(readable);
}

namespace {

// The line of the file each assignment of `now` stands for once a save applied changes: an entry kept from before
// keeps the line it stood for; an added one has the line a save writes for it (as the reader takes it).
std::vector<std::string> entryLinesAfterSave(const ListChanges& changes, const std::vector<std::string>& beforeLines,
                                             const std::vector<AM_MidiParameterNames>& names)
{
    auto added = std::make_unique<AM_MidiTables>();
    for (const AM_MidiAssignment& entry : changes.addedAssignments)
        if (added->assignmentCount < AM_MidiTables::kMaxAssignments)
            added->assignments[added->assignmentCount++] = entry;
    std::vector<std::string> written;
    AM_MidiAssignmentFile::writeLines(*added, names, [&written](const std::string& line) {
        std::string text = line.substr(0, line.find_first_of("\r\n"));
        text.resize(std::min(text.size(), static_cast<size_t>(AM_MidiAssignmentFile::kLineLength)));
        written.push_back(std::move(text));
    });
    std::vector<std::string> lines;
    size_t next = 1; // written[0] is the header
    for (const int from : changes.assignmentFrom) {
        if (from < 0)
            lines.push_back(next < written.size() ? written[next++] : std::string());
        else
            lines.push_back(static_cast<size_t>(from) < beforeLines.size() ? beforeLines[static_cast<size_t>(from)]
                                                                           : std::string());
    }
    return lines;
}

// Each writer answers 0 or the file layer's error (or the lock's). unreadable is set when the assignment file is
// there but could not be read: it is left as it is, since a file rewritten from this process's changes alone would
// lose every other entry.
int writeAssignmentFile(AM_SharedInstance& record, AM_Filesystem& filesystem, const char* assignFile,
                        bool& unreadable)
{
    unreadable = false;
    auto tables = std::make_unique<AM_MidiTables>();
    tables->copyFrom(record);
    SavedState& saved = savedStates()[&record];
    const ListChanges changes = changesOf(saved.lists.get(), *tables);
    if (changes.empty()) {
        AM_STD::debugPrint("midiAssignFile unchanged, nothing to write");
        return 0;
    }
    AM_STD::debugPrint("WRITING midiAssignFile");
    std::vector<AM_MidiParameterNames> names;
    {
        std::lock_guard<std::mutex> lock(record.midi.mutex);
        names = record.midi.parameterNames;
    }
    // Under the file's lock: what other processes saved since this one read the file stays.
    platform::FileLock lock;
    int err = filesystem.lockForUpdate(assignFile, lock);
    if (err == 0) {
        std::string current;
        err = filesystem.readForUpdate(assignFile, current, kMaxSupportFileBytes);
        if (err == platform::kFileNotFound)
            err = 0; // a new file
        else if (err != 0) {
            AM_STD::debugPrint("midiAssignFile could not be read, left as it is");
            unreadable = true;
            return err;
        }
        const std::string text =
            AM_MidiSupportFiles::mergeAssignmentFile(current, saved.lists.get(), *tables, names, &saved.entryLines);
        err = text == current ? 0 : filesystem.replaceContent(assignFile, text.data(), text.size());
    }
    if (err != 0) {
        AM_STD::debugPrint("Can't open midiAssignFile for writing");
        return err;
    }
    saved.entryLines = entryLinesAfterSave(changes, saved.entryLines, names);
    saved.lists = std::move(tables);
    return 0;
}

std::string bankCacheText(AM_Filesystem& filesystem, const std::vector<path>& entries)
{
    std::string text = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    std::string line;
    int bank = 0;
    for (const path& entry : entries) {
        if (!filesystem.isDirectory(entry))
            continue;
        const std::string name = entry.filename().c_str('/');
        const int listed = static_cast<int>(filesystem.list(entry).size());
        AM_STD::sprintv(line, "Bank %d: %s (%d)\n", bank, name.c_str(), listed);
        text += line;
        ++bank;
    }
    return text;
}

// The cache is written when this process's banks differ from the cache it found at its scan, and then as the
// folder is now: a process that scanned earlier never puts back an older bank layout. It is a best try: a cache is
// rebuilt whenever it is missing or stale, so its lock is not waited for, and a write that fails loses nothing the
// user set (the next save tries again).
int writeBankCache(AM_SharedInstance& record, AM_Filesystem& filesystem)
{
    std::vector<path> entries;
    {
        std::lock_guard<std::mutex> lock(record.midi.mutex);
        entries = record.pathList;
    }
    const std::string mine = bankCacheText(filesystem, entries);
    SavedState& saved = savedStates()[&record];
    if (saved.cacheKnown && !saved.cacheMissing && saved.cacheSeen == mine) {
        AM_STD::debugPrint("midiBankCache unchanged, nothing to write");
        return 0;
    }
    AM_STD::debugPrint("WRITING midiBankCache");
    const char* file = AM_MidiSupportFiles::kBankCacheFile;
    platform::FileLock lock(platform::FileLock::kBestTry);
    int err = filesystem.lockForUpdate(file, lock);
    if (err == 0) {
        const path folder = path(file).parent_path();
        const std::string now = bankCacheText(filesystem, filesystem.list(folder));
        std::string current;
        const bool there = readContent(filesystem, file, current);
        err = there && current == now ? 0 : filesystem.replaceContent(file, now.data(), now.size());
    }
    if (err != 0) {
        AM_STD::debugPrint("Can't open midiBankCacheFile for writing");
        return err;
    }
    saved.cacheKnown = true;
    saved.cacheMissing = false;
    saved.cacheSeen = mine;
    return 0;
}

// The writer thread. Its std::thread lives in a global pointer so that a forked child (which has no such
// thread) can forget it instead of joining it at exit.
std::atomic<std::thread*> gWriterThread{nullptr};
std::atomic<std::thread*> gThreadOfParent{nullptr}; // kept reachable in a forked child
std::atomic<bool> gStop{false};
std::atomic<int> gWakeups{0};
std::atomic<int> gBusy{0};

// A forked child has no writer thread (defined below).
void forgetWriterInChild();

// Takes and writes every waiting request; returns whether there was one.
bool writeWaitingRequests()
{
    bool any = false;
    for (int i = 0; i < AM_SharedInstanceTable::kRecords; ++i) {
        AM_SharedInstance& record = AM_SharedInstanceTable::record(i);
        AM_MidiSharedState& midi = record.midi;
        int expected = 2;
        if (!midi.saveRequest.compare_exchange_strong(expected, 3))
            continue;
        gBusy.fetch_add(1);
        AM_FilesystemPtr filesystem;
        filesystem.swap(midi.saveFilesystem);
        char assignFile[AM_MidiSharedState::kFileNameCapacity];
        std::memcpy(assignFile, midi.saveFile, sizeof assignFile);
        assignFile[sizeof assignFile - 1] = 0;
        // From here a new request is filed anew; this write copies the lists after this point.
        midi.saveRequest.store(0);
        try {
            AM_MidiSupportFiles::write(record, filesystem, assignFile);
        } catch (...) {
            AM_STD::debugPrint("AM_MidiSupportFiles: writing failed");
        }
        filesystem.reset();
        gBusy.fetch_sub(1);
        any = true;
    }
    return any;
}

void writerLoop()
{
    while (!gStop.load()) {
        const int seen = gWakeups.load();
        writeWaitingRequests();
        gWakeups.wait(seen);
    }
    writeWaitingRequests();
}

// Owns the writer thread's lifetime: stops and joins it when the library unloads.
struct WriterLifetime {
    WriterLifetime()
    {
        // The shared-instance table must outlive the writer, so it is built first (statics die in reverse).
        AM_SharedInstanceTable::record(0);
    }
    ~WriterLifetime()
    {
        std::thread* thread = gWriterThread.exchange(nullptr);
        if (!thread)
            return;
        gStop.store(true);
        gWakeups.fetch_add(1);
        gWakeups.notify_all();
        if (thread->joinable())
            thread->join();
        delete thread;
    }
    std::mutex startMutex;
};

WriterLifetime& lifetime()
{
    static WriterLifetime instance;
    return instance;
}

// A forked child has no writer thread: it forgets the parent's, and a write the parent was in the middle of never
// finishes there, so nothing may wait for it. The lock of its start is made anew (platform/fork_safety.h):
// registered once the lifetime is made.
void forgetWriterInChild()
{
    platform::renewInChild(lifetime().startMutex);
    gThreadOfParent.store(gWriterThread.exchange(nullptr));
    gBusy.store(0);
}

// Made while the library loads (platform/made_at_load.h): the records and the states the writer uses before it.
[[gnu::constructor(platform::kMadeAtLoadFrame)]] void makeAtLoad()
{
    AM_SharedInstanceTable::record(0);
    platform::renewAcrossFork<&writingLock>();
    savedStates();
    lifetime();
    pthread_atfork(nullptr, nullptr, forgetWriterInChild);
}

} // namespace

namespace {

std::string pendingKeyOf(const AM_SharedInstance& record)
{
    char key[64];
    std::snprintf(key, sizeof key, "MIDI support files %p", static_cast<const void*>(&record));
    return key;
}

// Writes both files (the caller holds writingLock). A failure of the assignment file is posted for the user; a busy
// lock is not (unless lastTry) and makes the answer kFileLockBusy: the caller keeps the save for later. The bank
// cache is a best try (writeBankCache): its failure is only logged.
int writeBoth(AM_SharedInstance& record, AM_Filesystem& filesystem, const char* assignPath, bool lastTry)
{
    bool unreadable = false;
    const int err = writeAssignmentFile(record, filesystem, assignPath, unreadable);
    writeBankCache(record, filesystem);
    SavedState& saved = savedStates()[&record];
    if (err == platform::kFileLockBusy && !lastTry)
        return err;
    if (err == 0) {
        saved.reportedFailure.clear();
        saved.reportedLists.reset();
        return 0;
    }
    // One notice for the user, who sees it in the open editor (this may run on the writer thread).
    std::string text;
    AM_STD::sprintv(text, "\"%s\" %s (%s). The file saved before stays as it was.", fileNameOf(assignPath).c_str(),
                    unreadable ? "could not be read, so it was not rewritten" : "could not be written",
                    platform::describeLockError(err).c_str());
    // The same failure again for the same lists (a learn whose save failed, then the close that tries it once
    // more) was told already.
    auto lists = std::make_unique<AM_MidiTables>();
    lists->copyFrom(record);
    if (text == saved.reportedFailure && saved.reportedLists && changesOf(saved.reportedLists.get(), *lists).empty()) {
        AM_STD::debugPrint("%s", text.c_str());
    } else {
        saved.reportedFailure = text;
        saved.reportedLists = std::move(lists);
        // Named by its real path (the product file system's path means nothing to the user).
        const std::string file = filesystem.nativePath(path(assignPath));
        AM_Debug::reportFileNotSaved("MIDI settings not saved", text, file.empty() ? assignPath : file);
    }
    return err;
}

// Keeps the save of the record's files for the retry of kept saves (platform/pending_writes.h): what this process
// changed stays in the lists and is written, merged with the files as they are then, once the locks are free.
void deferWrite(AM_SharedInstance& record, const AM_FilesystemPtr& filesystem, const char* assignPath)
{
    AM_STD::debugPrint("MIDI support files kept for later, a lock is busy");
    platform::deferWrite(pendingKeyOf(record), [&record, filesystem, file = std::string(assignPath)](bool lastTry) {
        std::lock_guard<std::mutex> lock(writingLock());
        return writeBoth(record, *filesystem, file.c_str(), lastTry);
    });
}

} // namespace

void AM_MidiSupportFiles::write(AM_SharedInstance& record, const AM_FilesystemPtr& filesystem, const char* assignFile)
{
    if (!filesystem) {
        // A product without a file system is a programming error; here it must not throw (destructors and the
        // writer thread save the files), so it is only logged.
        AM_STD::debugPrint("Assert failed at AudioModulesFrame\\AM_AudioManager line 2319: \"Plugin must call "
                           "createFilesystem() in it's constructor!\"");
        return;
    }
    const char* assignPath = assignFile ? assignFile : "";
    // Another thread of this process writes them now (the writer after a learn, a kept save): this save follows
    // it later rather than wait for it.
    std::unique_lock<std::mutex> lock(writingLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        deferWrite(record, filesystem, assignPath);
        return;
    }
    if (writeBoth(record, *filesystem, assignPath, false) == platform::kFileLockBusy)
        deferWrite(record, filesystem, assignPath);
}

bool AM_MidiSupportFiles::isWriteKept(const AM_SharedInstance& record)
{
    return platform::isWritePending(pendingKeyOf(record));
}

void AM_MidiSupportFiles::rememberLists(AM_SharedInstance& record, std::vector<std::string> entryLines)
{
    auto tables = std::make_unique<AM_MidiTables>();
    if (!tables->copyFrom(record))
        return;
    std::lock_guard<std::mutex> lock(writingLock());
    SavedState& saved = savedStates()[&record];
    saved.lists = std::move(tables);
    saved.entryLines = std::move(entryLines);
}

void AM_MidiSupportFiles::rememberBankCache(AM_SharedInstance& record, AM_Filesystem& filesystem)
{
    std::string text;
    const bool there = readContent(filesystem, kBankCacheFile, text);
    std::lock_guard<std::mutex> lock(writingLock());
    SavedState& saved = savedStates()[&record];
    saved.cacheKnown = true;
    saved.cacheMissing = !there;
    saved.cacheSeen = std::move(text);
}

bool AM_MidiSupportFiles::requestWrite(AM_SharedInstance& record, const AM_FilesystemPtr& filesystem,
                                       const char* assignFile) noexcept
{
    AM_MidiSharedState& midi = record.midi;
    int expected = 0;
    if (!midi.saveRequest.compare_exchange_strong(expected, 1)) {
        // A request is being filed or waits: the writer copies the lists after taking it, so it covers this one.
        return false;
    }
    // The slot is empty (the writer swapped its file system out), so this copy frees nothing here.
    midi.saveFilesystem = filesystem;
    size_t length = assignFile ? strnlen(assignFile, sizeof midi.saveFile - 1) : 0;
    if (length > 0)
        std::memcpy(midi.saveFile, assignFile, length);
    midi.saveFile[length] = 0;
    midi.saveRequest.store(2);
    gWakeups.fetch_add(1);
    gWakeups.notify_one();
    return true;
}

void AM_MidiSupportFiles::startWriter()
{
    WriterLifetime& life = lifetime();
    std::lock_guard<std::mutex> lock(life.startMutex);
    if (gWriterThread.load() || gStop.load())
        return;
    try {
        gWriterThread.store(new std::thread(writerLoop));
    } catch (...) {
        AM_STD::debugPrint("AM_MidiSupportFiles: no writer thread");
    }
}

void AM_MidiSupportFiles::waitUntilWritten()
{
    using namespace std::chrono_literals;
    for (;;) {
        if (!gWriterThread.load())
            writeWaitingRequests();
        bool waiting = gBusy.load() != 0;
        for (int i = 0; i < AM_SharedInstanceTable::kRecords && !waiting; ++i)
            waiting = AM_SharedInstanceTable::record(i).midi.saveRequest.load() != 0;
        if (!waiting)
            return;
        std::this_thread::sleep_for(1ms);
    }
}
