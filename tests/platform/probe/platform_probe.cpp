// A library that holds the platform layer, for the tests that fork a process which loaded it and unload it
// (dlclose) in the child or in the process itself. It makes the platform layer's threads wait as a plug-in's do.

#include "platform/file_lock.h"
#include "platform/pending_writes.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// Saves path as the shared-file writers do (under its lock, which another process holds): after its wait for the
// lock ends busy, the save is kept. Returns once the retry thread tried it (and so waits for its next try, a moment
// later); true when the save is kept.
PROBE_EXPORT bool probeKeepSave(const char* path, int waitMs)
{
    platform::setFileLockWaitForTesting(waitMs);
    static std::atomic<int> retried{0};
    const std::string file = path;
    auto save = [file](bool) {
        platform::FileLock lock;
        const int err = lock.lock(file);
        if (platform::onPendingWriteThread())
            retried.fetch_add(1);
        return err;
    };
    if (save(false) != platform::kFileLockBusy)
        return false;
    const int before = retried.load();
    platform::deferWrite(file, save);
    while (platform::isWritePending(file) && retried.load() == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return platform::isWritePending(file);
}

// Keeps a save of path as probeKeepSave does, whose last try writes into a list of the library that is first used
// after the save was kept (so made after the kept saves' list). Returns once it is made; true when the save is kept.
PROBE_EXPORT bool probeKeepSaveWritingALaterStatic(const char* path, int waitMs)
{
    static std::vector<std::string>* later = nullptr;
    platform::setFileLockWaitForTesting(waitMs);
    const std::string file = path;
    auto save = [file](bool lastTry) {
        platform::FileLock lock;
        const int err = lock.lock(file);
        if (lastTry && later)
            later->push_back("the last try of " + file);
        return err;
    };
    if (save(false) != platform::kFileLockBusy)
        return false;
    platform::deferWrite(file, save);
    static std::vector<std::string> madeLater(1, "made after the save was kept");
    madeLater.reserve(16);
    later = &madeLater;
    return platform::isWritePending(file);
}

// Starts writers threads that write files in the folder of path (which another process holds), each with a wait
// of an hour: the first waits for the folder's lock, the others for it in the lock table. Returns once all wait.
PROBE_EXPORT void probeWaitInLockTable(const char* path, int writers)
{
    platform::setFileLockWaitForTesting(3600 * 1000);
    const int before = platform::lockWaitsForTesting();
    for (int i = 0; i < writers; ++i)
        std::thread([file = std::string(path) + "." + std::to_string(i)] {
            platform::FileLock lock;
            lock.lock(file);
        }).detach();
    while (platform::lockWaitsForTesting() < before + writers)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The waits for other processes' locks the library began.
PROBE_EXPORT int probeLockWaits() { return platform::lockWaitsForTesting(); }

// When the library unloads, after everything it made after this call is gone (the kept saves' last try included),
// writes the number of waits for other processes' locks it began to fd.
PROBE_EXPORT void probeTellWaitsAtUnload(int fd)
{
    struct Teller
    {
        int fd;
        ~Teller()
        {
            const int waits = platform::lockWaitsForTesting();
            static_cast<void>(::write(fd, &waits, sizeof waits));
        }
    };
    static Teller teller{fd};
}
