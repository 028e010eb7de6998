// How long the locks of the shared user files hold a thread up: a writer of this process whose folder another
// writer here already holds takes the lock at once, a second writer of the same file is answered at once, and a
// close whose three files' folders another process keeps locked (a hung host) waits for one lock, then keeps the
// three saves for later. The other process is a forked child (the tests' hung lock holder).

#include "platform/file_lock.h"
#include "platform/pending_writes.h"
#include "support/hung_lock_holder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A folder of its own under /tmp, removed with what is in it at the end of the benchmark.
struct ScratchFolder
{
    std::string path;
    ScratchFolder()
    {
        char pattern[] = "/tmp/qdx2_lock_bench_XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            path = made;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

void BM_LockOfAFolderThisProcessHolds(benchmark::State& state)
{
    const ScratchFolder scratch;
    const std::string& folder = scratch.path;
    platform::FileLock first;
    if (folder.empty() || first.lock(folder + "/Favourites.db.txt") != 0)
    {
        state.SkipWithError("the folder cannot be locked");
        return;
    }
    for (auto _ : state)
    {
        platform::FileLock other;
        platform::FileLock sameFile;
        benchmark::DoNotOptimize(other.lock(folder + "/Junk.db.txt"));
        benchmark::DoNotOptimize(sameFile.lock(folder + "/Favourites.db.txt"));
    }
}
BENCHMARK(BM_LockOfAFolderThisProcessHolds)->Unit(benchmark::kMicrosecond);

// The last made first: a holder's process keeps the start lines of those made before it open.
void releaseAll(std::vector<std::unique_ptr<forked::HungLockHolder>>& holders)
{
    for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder)
        (*holder)->release();
    holders.clear();
}

// The saves of a close: each takes its file's lock and, when it is busy, is kept for later (as the tag lists, the
// UI preferences and the MIDI files do). Expected: one wait of kFileLockWaitMs (3 s), not three.
void BM_CloseWhileAnotherProcessHoldsTheFolders(benchmark::State& state)
{
    const ScratchFolder folders[3];
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(folders[i].path + "/" + std::to_string(i) + ".txt");
    std::vector<std::unique_ptr<forked::HungLockHolder>> holders;
    for (const std::string& file : files)
    {
        holders.push_back(std::make_unique<forked::HungLockHolder>(file));
        if (!holders.back()->locked())
        {
            state.SkipWithError("no other process holds the folders");
            releaseAll(holders);
            return;
        }
    }
    for (auto _ : state)
    {
        for (const std::string& file : files)
        {
            platform::FileLock lock;
            if (lock.lock(file) == platform::kFileLockBusy)
                platform::deferWrite(file, [file](bool) {
                    platform::FileLock later;
                    return later.lock(file);
                });
        }
        state.PauseTiming();
        releaseAll(holders);
        platform::waitForPendingWrites(10000);
        for (const std::string& file : files)
            holders.push_back(std::make_unique<forked::HungLockHolder>(file));
        state.ResumeTiming();
    }
    releaseAll(holders);
}
BENCHMARK(BM_CloseWhileAnotherProcessHoldsTheFolders)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
