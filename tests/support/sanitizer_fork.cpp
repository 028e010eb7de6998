// Linked into every test program. In an AddressSanitizer build, the sanitizer's own allocator, its store of
// allocation stacks and its list of threads are held still across fork, as glibc's malloc holds its arenas.
//
// The runtime of GCC 12 (libasan.so.8) takes none of its locks across fork: a child forked while another thread of
// its parent is inside malloc or free (refilling a size class, storing a new allocation stack) inherits that lock
// taken, and waits for ever at its own first malloc or free that needs it. That is no fault of the code under test
// (its release build, and glibc's malloc, have no such wait), but it made the tests that fork while other threads
// run (a host whose retry thread keeps its saves, a thread opening the first instance) hang now and then on a loaded
// machine. The runtime holds the functions that take and release those locks (for its leak checker) without
// exporting them: they are found in its symbol table. A runtime without them (stripped, or another one) is left as
// it is, and says so once.
//
// What a test of fork proves is unchanged: only the sanitizer's own locks are held, never a lock or object of the
// code under test, so a child that waits for one of ours still waits, and fails its test.

#if defined(__SANITIZE_ADDRESS__)

#include "support/static_guards.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>

extern "C" void __asan_init();

namespace
{

using Step = void (*)();

// In the order they are taken (the runtime's own: threads, then the allocator, then the stacks); released in the
// reverse order.
struct RuntimeLocks
{
    Step lockThreads = nullptr;
    Step lockAllocator = nullptr;
    Step lockStacks = nullptr;
    Step unlockStacks = nullptr;
    Step unlockAllocator = nullptr;
    Step unlockThreads = nullptr;

    bool found() const
    {
        return lockThreads && lockAllocator && lockStacks && unlockStacks && unlockAllocator && unlockThreads;
    }
};

RuntimeLocks runtime;

void holdStill()
{
    runtime.lockThreads();
    runtime.lockAllocator();
    runtime.lockStacks();
}

void letGo()
{
    runtime.unlockStacks();
    runtime.unlockAllocator();
    runtime.unlockThreads();
}

RuntimeLocks findRuntimeLocks()
{
    RuntimeLocks found;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&__asan_init), &info) == 0 || !info.dli_fname)
        return found;
    void* library = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return found;
    const struct
    {
        const char* name;
        Step* step;
    } wanted[] = {
        {"_ZN6__lsan18LockThreadRegistryEv", &found.lockThreads},
        {"_ZN6__asan18asan_mz_force_lockEv", &found.lockAllocator},
        {"_ZN11__sanitizer17StackDepotLockAllEv", &found.lockStacks},
        {"_ZN11__sanitizer19StackDepotUnlockAllEv", &found.unlockStacks},
        {"_ZN6__asan20asan_mz_force_unlockEv", &found.unlockAllocator},
        {"_ZN6__lsan20UnlockThreadRegistryEv", &found.unlockThreads},
    };
    forked::forEachDefinedSymbol(library, [&wanted](const char* name, uintptr_t address, size_t) {
        for (const auto& entry : wanted)
            if (std::strcmp(name, entry.name) == 0)
                *entry.step = reinterpret_cast<Step>(address);
    });
    ::dlclose(library);
    return found;
}

// Before every other constructor of the program, so that this is the first registration of fork handlers: glibc
// runs it last before the fork (after every other handler that may allocate) and first after it.
[[gnu::constructor(101)]] void holdTheSanitizerStillAcrossFork()
{
    runtime = findRuntimeLocks();
    if (!runtime.found())
    {
        std::fprintf(stderr, "sanitizer_fork: this AddressSanitizer runtime's locks were not found: a child forked "
                             "while another thread allocates may wait for ever\n");
        return;
    }
    ::pthread_atfork(holdStill, letGo, letGo);
}

} // namespace

#endif
