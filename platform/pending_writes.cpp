#include "platform/pending_writes.h"

#include "platform/file_lock.h"
#include "platform/files.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
// Made by the first kept save, after the stores its saves use: so it goes (and tries what is left) before them.
std::atomic<PendingList*> made{nullptr};
// Set once the list is gone (the library is being unloaded): a save that waits then gets its last try at once.
std::atomic<bool> gone{false};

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
        made.store(nullptr);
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

thread_local bool isRetryThread = false;

void PendingList::forkPrepare() { list().lock.lock(); }
void PendingList::forkParent() { list().lock.unlock(); }
void PendingList::forkChild()
{
    PendingList& l = list();
    // The parent's saves are the parent's; its thread does not exist here (its object is left, never joined).
    l.entries.clear();
    l.running = 0;
    l.thread = nullptr;
    l.lock.unlock();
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
    // The library goes: what is left gets one bounded wait in all, then gives up and says so.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFileLockWaitMs);
    while (hasPendingWrites() && Clock::now() < deadline)
    {
        tryAll(false);
        if (hasPendingWrites())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tryAll(true);
}

} // namespace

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
