#include "platform/pending_writes.h"

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform
{

namespace
{

using Clock = std::chrono::steady_clock;

// How often the kept saves are tried while any is left.
constexpr auto kRetryPause = std::chrono::milliseconds(100);

struct Entry
{
    std::string key;
    std::shared_ptr<PendingWrite> write;
    uint64_t generation = 0; // a save kept anew under the same key replaces the one being tried
};

struct PendingList;
// Made while the library loads; null again once it is destroyed.
std::atomic<PendingList*> made{nullptr};
// Set once the kept saves had their last try (the library is going): a save that waits then gets it at once.
std::atomic<bool> gone{false};
// The retry thread of the parent, in a forked child (where it does not run): kept, never joined nor destroyed.
std::atomic<std::thread*> threadOfParent{nullptr};

// The end of the first wait for another process's lock that ended with the lock still busy (ticks of Clock; 0:
// none since the process last took a lock it could wait for, or wrote every kept save), and the waits begun.
std::atomic<Clock::rep> endOfVainWait{0};
std::atomic<int> lockWaits{0};

struct PendingList
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Entry> entries;
    uint64_t generations = 0;
    int running = 0;                  // saves being tried right now (taken out of nothing: counted apart)
    std::thread* thread = nullptr;    // a pointer, so that a forked child can forget the parent's thread
    bool stopping = false;

    PendingList() { ::pthread_atfork(forkPrepare, forkParent, forkChild); }
    ~PendingList()
    {
        end();
        made.store(nullptr);
    }

    // Stops the thread, which gives what is left its last try first; from then on a save is tried at once.
    void end()
    {
        std::thread* worker;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            worker = thread;
            thread = nullptr;
        }
        wake.notify_all();
        if (worker && worker->joinable())
            worker->join();
        delete worker;
        gone.store(true);
    }

    static void forkPrepare();
    static void forkParent();
    static void forkChild();
};

PendingList& list()
{
    static PendingList instance;
    made.store(&instance);
    return instance;
}

// Made while the library loads (platform/made_at_load.h), after the rest of the layer, which its last try uses.
[[gnu::constructor(kMadeAtLoadPlatform + 1)]] void makeAtLoad() { list(); }

thread_local bool isRetryThread = false;

void PendingList::forkPrepare()
{
    if (PendingList* l = made.load())
        l->lock.lock();
}
void PendingList::forkParent()
{
    if (PendingList* l = made.load())
        l->lock.unlock();
}
void PendingList::forkChild()
{
    PendingList* parentList = made.load();
    if (!parentList)
        return;
    PendingList& l = *parentList;
    // The parent's saves are the parent's, and so is its thread, with what it held or waited on (platform/
    // fork_safety.h): the lock and the condition variable are made anew.
    renewInChild(l.lock);
    renewInChild(l.wake);
    l.entries.clear();
    l.running = 0;
    if (l.thread)
        threadOfParent.store(l.thread);
    l.thread = nullptr;
    endOfVainWait.store(0);
}

// Tries every kept save once; lastTry as PendingWrite says.
void tryAll(bool lastTry)
{
    PendingList& l = list();
    std::vector<Entry> round;
    {
        std::lock_guard<std::mutex> guard(l.lock);
        round = l.entries;
        l.running += static_cast<int>(round.size());
    }
    for (const Entry& entry : round)
    {
        int result = kFileLockBusy;
        try
        {
            result = (*entry.write)(lastTry);
        }
        catch (...)
        {
            result = kFileGeneralFailure;
        }
        std::lock_guard<std::mutex> guard(l.lock);
        --l.running;
        if (result == kFileLockBusy && !lastTry)
            continue;
        for (auto it = l.entries.begin(); it != l.entries.end(); ++it)
            if (it->key == entry.key && it->generation == entry.generation)
            {
                l.entries.erase(it);
                break;
            }
        // Every kept save is written: the locks they waited for are free, a new wait may be had.
        if (l.entries.empty() && l.running == 0)
            endOfVainWait.store(0);
    }
    l.wake.notify_all();
}

void retryLoop()
{
    isRetryThread = true;
    PendingList& l = list();
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(l.lock);
            l.wake.wait_for(guard, kRetryPause, [&l] { return l.stopping; });
            if (l.stopping)
                break;
            if (l.entries.empty())
            {
                l.wake.wait(guard, [&l] { return l.stopping || !l.entries.empty(); });
                continue;
            }
        }
        tryAll(false);
    }
    // The library goes: what is left gets what is left of the process's one wait for busy locks (none after a wait
    // that ended busy, as the close that kept the saves had), then gives up and says so.
    const std::optional<Clock::time_point> vainWaitEnd = endOfLockWaits();
    const auto deadline = vainWaitEnd ? *vainWaitEnd : Clock::now() + std::chrono::milliseconds(kFileLockWaitMs);
    bool waiting = false;
    while (hasPendingWrites() && Clock::now() < deadline)
    {
        tryAll(false);
        if (!hasPendingWrites())
            break;
        if (!waiting)
            lockWaits.fetch_add(1);
        waiting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tryAll(true);
}

// When the library is unloaded this runs before any of its static objects is destroyed (they all go after it), so
// the last try finds everything it uses, whatever was made first. At the exit of the process the static objects go
// first, in the reverse order of their making: the list, and every static object its saves use, end it before
// they go (endPendingWrites).
__attribute__((destructor)) void endAtUnload() { endPendingWrites(); }

} // namespace

void endPendingWrites()
{
    if (PendingList* l = made.load())
        l->end();
    gone.store(true);
}

void deferWrite(const std::string& key, PendingWrite write)
{
    if (gone.load())
    {
        write(true);
        return;
    }
    PendingList& l = list();
    {
        std::lock_guard<std::mutex> guard(l.lock);
        bool replaced = false;
        for (Entry& entry : l.entries)
            if (entry.key == key)
            {
                entry.write = std::make_shared<PendingWrite>(std::move(write));
                entry.generation = ++l.generations;
                replaced = true;
                break;
            }
        if (!replaced)
            l.entries.push_back(Entry{key, std::make_shared<PendingWrite>(std::move(write)), ++l.generations});
        if (!l.thread && !l.stopping)
        {
            try
            {
                l.thread = new std::thread(retryLoop);
            }
            catch (...)
            {
                // No thread: the saves wait for waitForPendingWrites or the next save's turn.
            }
        }
    }
    l.wake.notify_all();
}

bool isWritePending(const std::string& key)
{
    if (!made.load())
        return false;
    PendingList& l = list();
    std::lock_guard<std::mutex> guard(l.lock);
    for (const Entry& entry : l.entries)
        if (entry.key == key)
            return true;
    return false;
}

bool hasPendingWrites()
{
    if (!made.load())
        return false;
    PendingList& l = list();
    std::lock_guard<std::mutex> guard(l.lock);
    return !l.entries.empty() || l.running > 0;
}

bool onPendingWriteThread() { return isRetryThread; }

void noteLockWaitBegins() { lockWaits.fetch_add(1); }

void noteLockWaitEnds(Clock::time_point end, bool stayedBusy)
{
    if (!stayedBusy)
    {
        endOfVainWait.store(0);
        return;
    }
    // The first such wait's end counts: a later one (another thread's) began before it ended or within it.
    Clock::rep expected = 0;
    endOfVainWait.compare_exchange_strong(expected, std::max<Clock::rep>(end.time_since_epoch().count(), 1));
}

std::optional<Clock::time_point> endOfLockWaits()
{
    const Clock::rep end = endOfVainWait.load();
    if (end == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(end));
}

int lockWaitsForTesting() { return lockWaits.load(); }

bool waitForPendingWrites(int timeoutMs)
{
    if (!made.load())
        return true;
    PendingList& l = list();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(l.lock);
    for (;;)
    {
        if (l.entries.empty() && l.running == 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        if (!l.thread)
        {
            // No thread to do it (it could not start): the saves are tried here.
            guard.unlock();
            tryAll(false);
            std::this_thread::sleep_for(kRetryPause);
            guard.lock();
            continue;
        }
        l.wake.wait_until(guard, std::min(deadline, Clock::now() + kRetryPause));
    }
}

} // namespace platform
