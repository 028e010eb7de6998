// A host that loaded a library holding the platform layer forks while the layer's threads wait: the retry thread
// of a kept save waits for its next try, or writers wait in the lock table for a folder another process holds.
// The child never waits for a thread of its parent: it ends at once however it ends. The library also unloads
// while the retry thread waits, with no second wait for the lock the save already waited for.

#include "platform/test_scratch_folder.h"
#include "support/forked_processes.h"
#include "support/hung_host_close.h"
#include "support/loaded_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

class Probe : public forked::LoadedLibrary
{
public:
    Probe() : LoadedLibrary(QDX2_PLATFORM_PROBE) {}
};

constexpr forked::Ending kEndings[] = {forked::Ending::Exit, forked::Ending::QuickExit, forked::Ending::Unload,
                                       forked::Ending::Exec};

} // namespace

TEST(PlatformForkSafety, ChildrenEndAtOnceWhateverThreadsOfTheParentWaitFor)
{
    ScratchFolder scratch;
    forked::HungLockHolder other(scratch / "held.txt");
    ASSERT_TRUE(other.locked());
    const std::string held = scratch / "held.txt";

    struct Scene
    {
        const char* name;
        std::function<bool(Probe&)> makeThreadsWait;
        bool unloadsAfter; // false: the threads run in the library until the process ends
    };
    const Scene scenes[] = {
        {"a kept save, its retry thread waiting",
         [&held](Probe& probe) {
             auto keep = probe.entry<bool(const char*, int)>("probeKeepSave");
             return keep && keep(held.c_str(), 100);
         },
         true},
        {"writers waiting in the lock table",
         [&held](Probe& probe) {
             auto wait = probe.entry<void(const char*, int)>("probeWaitInLockTable");
             if (wait)
                 wait(held.c_str(), 3);
             return wait != nullptr;
         },
         false},
    };
    for (const Scene& scene : scenes)
        EXPECT_TRUE(forked::inOwnProcess([&scene] {
            Probe probe;
            ASSERT_NE(probe.library(), nullptr) << ::dlerror();
            ASSERT_TRUE(scene.makeThreadsWait(probe)) << scene.name;
            for (forked::Ending ending : kEndings)
                EXPECT_TRUE(forked::forkedChildEnds(ending, probe.library())) << scene.name << ", " << nameOf(ending);
            if (!scene.unloadsAfter)
                probe.keepLoaded();
        }))
            << scene.name;
    EXPECT_TRUE(other.release());
}

// The library unloads while the retry thread waits for the lock the save waited for in vain: the last try comes at
// once, with no second wait, and the unload ends.
TEST(PlatformForkSafety, TheUnloadAfterAWaitThatEndedBusyWaitsNoMore)
{
    ScratchFolder scratch;
    forked::HungLockHolder other(scratch / "held.txt");
    ASSERT_TRUE(other.locked());
    EXPECT_TRUE(forked::inOwnProcess([held = scratch / "held.txt"] {
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        Probe probe;
        ASSERT_NE(probe.library(), nullptr) << ::dlerror();
        auto tellAtUnload = probe.entry<void(int)>("probeTellWaitsAtUnload");
        auto keep = probe.entry<bool(const char*, int)>("probeKeepSave");
        ASSERT_TRUE(tellAtUnload && keep);
        tellAtUnload(told[1]);
        ASSERT_TRUE(keep(held.c_str(), 500));
        const auto unloading = std::chrono::steady_clock::now();
        EXPECT_TRUE(probe.unload());
        std::printf("the unload after a wait of 0.5 s that ended busy took %.2f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - unloading).count());
        std::fflush(stdout);
        int waits = -1;
        EXPECT_EQ(::read(told[0], &waits, sizeof waits), static_cast<ssize_t>(sizeof waits));
        EXPECT_EQ(waits, 1) << "the save's own wait, and none at the unload";
    }));
    EXPECT_TRUE(other.release());
}

// The library unloads while a kept save waits whose last try writes into a list of the library made after the save
// was kept: the last try comes before any static object of the library is destroyed, whatever was made first
// (AddressSanitizer ends the process at a write into a destroyed list).
TEST(PlatformForkSafety, TheLastTryAtTheUnloadComesBeforeAnyStaticObjectGoes)
{
    ScratchFolder scratch;
    forked::HungLockHolder other(scratch / "held.txt");
    ASSERT_TRUE(other.locked());
    EXPECT_TRUE(forked::inOwnProcess([held = scratch / "held.txt"] {
        Probe probe;
        ASSERT_NE(probe.library(), nullptr) << ::dlerror();
        auto keep = probe.entry<bool(const char*, int)>("probeKeepSaveWritingALaterStatic");
        ASSERT_TRUE(keep);
        ASSERT_TRUE(keep(held.c_str(), 100));
        EXPECT_TRUE(probe.unload());
    }));
    EXPECT_TRUE(other.release());
}

// Every test program forks while threads of its own allocate (a host's retry thread, a thread opening the first
// instance): a child's own allocations, in its fork handlers and after, never wait for them. A release build has
// this from glibc's malloc; an AddressSanitizer build from tests/support/sanitizer_fork.cpp, without which a child
// now and then waits for ever on a lock of the sanitizer's allocator that a thread of its parent held at the fork.
// A child that waits is killed and counted.
TEST(PlatformForkSafety, AChildAllocatesWhileThreadsOfItsParentAllocate)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> allocating;
    for (size_t t = 0; t < 4; ++t)
        allocating.emplace_back([&stop, t] {
            std::vector<std::unique_ptr<char[]>> held(64);
            for (size_t i = t; !stop.load(std::memory_order_relaxed); ++i)
                held[i % held.size()] = std::make_unique<char[]>(16 + (i * 40503u) % 20000);
        });
    constexpr int kChildren = 100;
    int hung = 0;
    for (int i = 0; i < kChildren && hung == 0; ++i)
        if (!forked::forkedChildRuns(
                [] {
                    // A block of every size class up to 40 kB: the child refills its caches from the allocator.
                    std::vector<std::unique_ptr<char[]>> mine;
                    for (size_t size = 16; size < 40000; size = size * 5 / 4 + 1)
                        mine.push_back(std::make_unique<char[]>(size));
                    return true;
                },
                std::chrono::seconds(20)))
            ++hung;
    stop.store(true);
    for (std::thread& thread : allocating)
        thread.join();
    EXPECT_EQ(hung, 0) << "a child of " << kChildren << " did not end";
}
