#include "AudioModulesFrame/AM_MidiSupportFiles.h"

#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_SharedInstance.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "platform/files.h"
#include "platform/notices.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The file name of a file system path, for the user.
std::string fileNameOf(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Each writer answers 0 or the file layer's error.
int writeAssignmentFile(AM_SharedInstance& record, AM_Filesystem& filesystem, const char* assignFile)
{
    AM_STD::debugPrint("WRITING midiAssignFile");
    auto tables = std::make_unique<AM_MidiTables>();
    tables->copyFrom(record);
    std::vector<AM_MidiParameterNames> names;
    {
        std::lock_guard<std::mutex> lock(record.midi.mutex);
        names = record.midi.parameterNames;
    }
    std::string text;
    AM_MidiAssignmentFile::writeLines(*tables, names, [&text](const std::string& line) { text += line; });
    const int err = filesystem.replaceContent(assignFile, text.data(), text.size());
    if (err != 0)
        AM_STD::debugPrint("Can't open midiAssignFile for writing");
    return err;
}

int writeBankCache(AM_SharedInstance& record, AM_Filesystem& filesystem)
{
    AM_STD::debugPrint("WRITING midiBankCache");
    std::vector<path> entries;
    {
        std::lock_guard<std::mutex> lock(record.midi.mutex);
        entries = record.pathList;
    }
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
    const int err = filesystem.replaceContent(AM_MidiSupportFiles::kBankCacheFile, text.data(), text.size());
    if (err != 0)
        AM_STD::debugPrint("Can't open midiBankCacheFile for writing");
    return err;
}

// The writer thread. Its std::thread lives in a global pointer so that a forked child (which has no such
// thread) can forget it instead of joining it at exit.
std::atomic<std::thread*> gWriterThread{nullptr};
std::atomic<std::thread*> gThreadOfParent{nullptr}; // kept reachable in a forked child
std::atomic<bool> gStop{false};
std::atomic<int> gWakeups{0};
std::atomic<int> gBusy{0};

// A forked child has no writer thread: it forgets the parent's, and a write the parent was in the middle of never
// finishes there, so nothing may wait for it.
void forgetWriterInChild()
{
    gThreadOfParent.store(gWriterThread.exchange(nullptr));
    gBusy.store(0);
}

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
        pthread_atfork(nullptr, nullptr, forgetWriterInChild);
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
    // The writer thread and a closing instance may write the same files at once: one writer at a time.
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    const char* assignPath = assignFile ? assignFile : "";
    const int assignErr = writeAssignmentFile(record, *filesystem, assignPath);
    const int cacheErr = writeBankCache(record, *filesystem);
    if (assignErr == 0 && cacheErr == 0)
        return;
    // One notice for the user, who sees it in the open editor (this may run on the writer thread).
    std::string names;
    if (assignErr != 0)
        names.append("\"").append(fileNameOf(assignPath)).append("\"");
    if (cacheErr != 0)
        names.append(names.empty() ? "\"" : " and \"").append(fileNameOf(kBankCacheFile)).append("\"");
    const bool both = assignErr != 0 && cacheErr != 0;
    std::string text;
    AM_STD::sprintv(text, "%s could not be written (%s). %s", names.c_str(),
                    platform::describeFileError(assignErr != 0 ? assignErr : cacheErr).c_str(),
                    both ? "The files saved before stay as they were." : "The file saved before stays as it was.");
    platform::postNotice("MIDI settings not saved", std::move(text));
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
