#pragma once
// A host forks right after a library registered one of its fork handlers: the thread that loads the library, or
// opens its first instance, stops right after each registration of fork handlers it makes (pthread_atfork comes to
// glibc's __register_atfork, which the test program stands in front of), and children are forked there. A handler
// that reaches an object still being made (a function-local static whose constructor registered it) waits for
// ever in the child, inside fork() itself: such a child never ends, whatever it was to do.
//
// The program that includes this header (in one of its files) defines __register_atfork and exports it
// (-Wl,--export-dynamic-symbol=__register_atfork), so the libraries it loads reach it before glibc's.

#include "support/forked_processes.h"
#include "support/static_guards.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace forked
{

// One registration of fork handlers, with the phase of the work it was made in.
struct Registration
{
    void (*prepare)() = nullptr;
    void (*parent)() = nullptr;
    void (*child)() = nullptr;
    int phase = 0;
    int number = 0; // 1 for the first registration of its phase
};

namespace pauses
{
enum State : int
{
    Running,
    Stopped, // the watched thread waits right after a registration
    Done,
};
// Plain static storage: reached from inside the loader, before and after the test's own objects.
inline std::atomic<bool> watching{false};
inline std::atomic<pthread_t> watched{};
inline std::atomic<int> state{Running};
inline std::atomic<int> phase{0};
inline std::atomic<int> counted[2] = {0, 0}; // the registrations of each phase
inline Registration latest;

// Called by __register_atfork after glibc registered the handlers.
inline void afterRegistration(void (*prepare)(), void (*parent)(), void (*child)())
{
    if (!watching.load() || !::pthread_equal(::pthread_self(), watched.load()))
        return;
    const int now = phase.load();
    const int number = ++counted[now == 0 ? 0 : 1];
    latest = Registration{prepare, parent, child, now, number};
    state.store(Stopped);
    state.notify_all();
    while (state.load() == Stopped)
        state.wait(Stopped);
}
} // namespace pauses

// Runs work on a thread of its own and, each time that thread registers fork handlers, calls atEach(registration)
// on this thread while that thread waits right after the registration. work calls setPhase to tell its parts
// apart (0 at its start). Returns the registrations in order. atEach must not call into the loader (dlopen, dlsym,
// dladdr): the stopped thread may hold its lock.
inline std::vector<Registration> pauseAfterEachRegistration(const std::function<void()>& work,
                                                            const std::function<void(const Registration&)>& atEach)
{
    std::vector<Registration> made;
    pauses::state.store(pauses::Running);
    pauses::phase.store(0);
    pauses::counted[0].store(0);
    pauses::counted[1].store(0);
    std::thread worker([&work] {
        pauses::watched.store(::pthread_self());
        pauses::watching.store(true);
        work();
        pauses::watching.store(false);
        pauses::state.store(pauses::Done);
        pauses::state.notify_all();
    });
    for (;;)
    {
        int now;
        while ((now = pauses::state.load()) == pauses::Running)
            pauses::state.wait(pauses::Running);
        if (now == pauses::Done)
            break;
        made.push_back(pauses::latest);
        atEach(pauses::latest);
        pauses::state.store(pauses::Running);
        pauses::state.notify_all();
    }
    worker.join();
    return made;
}

inline void setPhase(int phase) { pauses::phase.store(phase); }

// The registration named by the functions of its handlers in library, once the loader is free again.
inline std::string describe(void* library, const Registration& registration)
{
    std::string text;
    const std::pair<const char*, void (*)()> handlers[] = {
        {"prepare", registration.prepare}, {"parent", registration.parent}, {"child", registration.child}};
    for (const auto& [role, handler] : handlers)
    {
        if (!handler)
            continue;
        std::string name = functionAt(library, reinterpret_cast<const void*>(handler));
        if (name.empty())
        {
            Dl_info info{};
            name = ::dladdr(reinterpret_cast<const void*>(handler), &info) && info.dli_fname
                       ? std::string("a function of ") + info.dli_fname
                       : "?";
        }
        text += std::string(text.empty() ? "" : "; ") + role + ": " + name;
    }
    return text;
}

// The phases of the work of expectChildrenEndAfterEachRegistration.
enum Phase : int
{
    TheLoad,
    TheFirstOpen,
};

// What the children forked right after one registration did.
struct ForkAfterRegistration
{
    bool forkWaited = false; // the fork itself waited for the stopped thread (a prepare handler met a making)
    std::string notEnded;    // the children that did not end well, named
};

// Forks children right after each registration of fork handlers that loadThenOpen makes on a thread of its own: it
// loads the library, calls setPhase(TheFirstOpen), then opens and closes its first instance. One child _exits, one
// runs another program and, in the first open, one runs useInChild (it may use the library then): the forks must
// return and each child must end, each within timeout (a fork still under way then lets the stopped thread go on,
// which ends its wait; a child still there is killed). library: the loaded library, asked once the work is done.
inline void expectChildrenEndAfterEachRegistration(const std::function<void()>& loadThenOpen,
                                                   const std::function<bool()>& useInChild,
                                                   const std::function<void*()>& library, std::chrono::seconds timeout)
{
    std::deque<ForkAfterRegistration> rows;
    std::vector<std::thread> forking; // the forks of the latest row, each with the wait for its child
    const auto joinForks = [&forking] {
        for (std::thread& fork : forking)
            fork.join();
        forking.clear();
    };
    const std::vector<Registration> registrations =
        pauseAfterEachRegistration(loadThenOpen, [&](const Registration& registration) {
            joinForks();
            ForkAfterRegistration& row = rows.emplace_back();
            // Shared with the threads, which may outlive this call: when a fork waits for the stopped thread, this
            // call returns and lets that thread go on, which ends the wait; the next row joins them.
            struct Forks
            {
                std::mutex lock;
                std::condition_variable changed;
                size_t returned = 0;
            };
            auto forks = std::make_shared<Forks>();
            std::vector<std::string> children{nameOf(Ending::QuickExit), nameOf(Ending::Exec)};
            if (registration.phase == TheFirstOpen)
                children.push_back("one that opens an instance");
            // Each fork from a thread of its own, all at once while the thread is stopped: none begins later,
            // inside a making of the thread's next steps.
            for (size_t i = 0; i < children.size(); ++i)
                forking.emplace_back([&row, forks, &useInChild, timeout, i, name = children[i]] {
                    pid_t pid;
                    if (i < 2)
                        pid = forkChildThatEnds(i == 0 ? Ending::QuickExit : Ending::Exec);
                    else if ((pid = ::fork()) == 0)
                        ::_exit(useInChild() ? 0 : 1);
                    {
                        std::lock_guard<std::mutex> guard(forks->lock);
                        ++forks->returned;
                    }
                    forks->changed.notify_all();
                    int status = 0;
                    const bool ended = pid > 0 && waitForEnd(pid, timeout, status) && WIFEXITED(status) &&
                                       WEXITSTATUS(status) == 0;
                    std::lock_guard<std::mutex> guard(forks->lock);
                    if (!ended)
                        row.notEnded += (row.notEnded.empty() ? "" : ", ") + name;
                });
            std::unique_lock<std::mutex> guard(forks->lock);
            row.forkWaited = !forks->changed.wait_for(
                guard, timeout, [&forks, count = children.size()] { return forks->returned == count; });
        });
    joinForks();
    for (size_t i = 0; i < registrations.size(); ++i)
    {
        const Registration& registration = registrations[i];
        const ForkAfterRegistration& row = rows[i];
        if (row.forkWaited || !row.notEnded.empty())
            ADD_FAILURE() << "A fork right after registration " << registration.number << " of the "
                          << (registration.phase == TheFirstOpen ? "first open" : "load") << " ("
                          << describe(library(), registration) << "): "
                          << (row.forkWaited ? "the fork itself waited for the making" : "")
                          << (row.forkWaited && !row.notEnded.empty() ? "; " : "")
                          << (row.notEnded.empty() ? "" : "children that did not end: " + row.notEnded);
    }
    // The library's own handlers at least: a load that registers none is not what this tries.
    EXPECT_GT(pauses::counted[0].load(), 0);
    std::printf("%d registrations of fork handlers during the load, %d during the first open; forked right after %zu\n",
                pauses::counted[0].load(), pauses::counted[1].load(), registrations.size());
    std::fflush(stdout); // a host process of its own ends with _exit
}

} // namespace forked

// glibc's registration of fork handlers, which pthread_atfork calls: registers them there, then stops the watched
// thread right after (forked::pauseAfterEachRegistration).
#define QDX2_PAUSE_AFTER_EACH_FORK_HANDLER_REGISTRATION                                                               \
    extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* dso)                 \
    {                                                                                                                 \
        using Register = int (*)(void (*)(), void (*)(), void (*)(), void*);                                          \
        static const Register glibc =                                                                                 \
            reinterpret_cast<Register>(::dlvsym(RTLD_NEXT, "__register_atfork", "GLIBC_2.3.2"));                      \
        const int result = glibc(prepare, parent, child, dso);                                                        \
        forked::pauses::afterRegistration(prepare, parent, child);                                                    \
        return result;                                                                                                \
    }
