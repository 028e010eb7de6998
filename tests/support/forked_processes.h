#pragma once
// Real processes for tests of files that several processes share: a forked child runs its steps one at a time,
// each when the parent asks for it, and answers whether the step went well; a barrier lets several children do
// a step at the same moment (each waits on a pipe that the parent closes for all of them at once).
//
// A child never returns into the test framework: after its last step, or when the parent goes away, it ends with
// _exit (status 0 when every step it ran went well).

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace forked
{

// Set in a forked child that ends with exit: its heap is its parent's, and the leak check at its exit would take
// what only the parent's other threads (not in the child) refer to for leaks.
inline bool& childOfAHost()
{
    static bool set = false;
    return set;
}

} // namespace forked

// The leak checker's question at exit (AddressSanitizer builds): no check in such a child.
extern "C" inline __attribute__((used)) int __lsan_is_turned_off() { return forked::childOfAHost() ? 1 : 0; }

namespace forked
{

// A start line for children: they wait in wait() until the parent calls release().
class Barrier
{
public:
    Barrier()
    {
        if (::pipe(fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Barrier()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    // In a child: returns when the parent releases (the pipe reaches its end).
    void wait() const
    {
        char byte = 0;
        while (::read(fds[0], &byte, 1) > 0)
        {
        }
    }
    // In the parent: every waiting child goes on at once.
    void release()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    // In a child right after the fork: its copy of the writing end must not hold the pipe open.
    void forgetWriter()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }

private:
    int fds[2] = {-1, -1};
};

class Child
{
public:
    using Step = std::function<bool()>;

    // Forks at once; the child waits for the parent's first request. barriers: those the child must not hold
    // open for writing.
    explicit Child(std::vector<Step> steps, std::vector<Barrier*> barriers = {})
    {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(toChild[1]);
            ::close(toParent[0]);
            for (Barrier* barrier : barriers)
                barrier->forgetWriter();
            bool allWell = true;
            char request = 0;
            for (Step& step : steps)
            {
                if (::read(toChild[0], &request, 1) != 1)
                    break;
                const bool well = step();
                allWell = allWell && well;
                const char answer = well ? 'y' : 'n';
                if (::write(toParent[1], &answer, 1) != 1)
                    break;
            }
            ::_exit(allWell ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        requests = toChild[1];
        answers = toParent[0];
        if (pid < 0)
        {
            ::close(requests);
            ::close(answers);
            requests = answers = -1;
        }
    }
    ~Child() { join(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid > 0; }
    // Asks the child for its next step without waiting for it.
    bool start()
    {
        const char request = 's';
        return requests >= 0 && ::write(requests, &request, 1) == 1;
    }
    // Waits for the answer of the step asked for.
    bool answer()
    {
        char got = 0;
        return answers >= 0 && ::read(answers, &got, 1) == 1 && got == 'y';
    }
    bool step() { return start() && answer(); }
    // Waits for the child's end; true when it ran its steps well and ended normally.
    bool join()
    {
        if (requests >= 0)
            ::close(requests);
        requests = -1;
        if (answers >= 0)
            ::close(answers);
        answers = -1;
        if (pid <= 0)
            return false;
        int status = 0;
        pid_t done;
        do
            done = ::waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        pid = -1;
        return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid = -1;
    int requests = -1;
    int answers = -1;
};

// The ways a forked child of a host ends: exit (the exit handlers and static destructors run), _exit, the unload of
// a library (dlclose, then _exit), exec of another program.
enum class Ending
{
    Exit,
    QuickExit,
    Unload,
    Exec,
};

inline const char* nameOf(Ending ending)
{
    switch (ending)
    {
    case Ending::Exit:
        return "exit";
    case Ending::QuickExit:
        return "_exit";
    case Ending::Unload:
        return "dlclose";
    case Ending::Exec:
        return "exec";
    }
    return "?";
}

// Waits for the end of the child pid, at most for timeout: false when it did not end (it is killed then).
inline bool waitForEnd(pid_t pid, std::chrono::seconds timeout, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return done == pid;
}

// Forks a child that ends at once as ending says (library: the one it unloads); its id, or -1.
inline pid_t forkChildThatEnds(Ending ending, void* library = nullptr)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        switch (ending)
        {
        case Ending::Exit:
            childOfAHost() = true;
            std::exit(0);
        case Ending::QuickExit:
            ::_exit(0);
        case Ending::Unload:
            ::_exit(library && ::dlclose(library) == 0 ? 0 : 1);
        case Ending::Exec:
            ::execl("/bin/true", "true", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::_exit(1);
    }
    return pid;
}

// Forks a child that ends at once as ending says (library: the one it unloads), and waits for its end, at most
// for timeout (a child still there then is killed). True when it ended normally with status 0 in that time.
inline bool forkedChildEnds(Ending ending, void* library = nullptr,
                            std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const pid_t pid = forkChildThatEnds(ending, library);
    int status = 0;
    return pid > 0 && waitForEnd(pid, timeout, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Forks a child that runs body and ends with _exit, and waits for its end as forkedChildEnds does. True when it
// ended normally in that time and body answered true.
inline bool forkedChildRuns(const std::function<bool()>& body, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return waitForEnd(pid, timeout, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the first step of every child, one after another, then their second steps at the same moment (each such
// step waits at `together`, which opens once all of them were asked), and waits for their ends. True when every
// step went well and every child ended normally.
inline bool firstInTurnThenTogether(std::vector<std::unique_ptr<Child>>& children, Barrier& together)
{
    bool well = true;
    for (auto& child : children)
        well = child->step() && well;
    for (auto& child : children)
        well = child->start() && well;
    together.release();
    for (auto& child : children)
        well = child->answer() && well;
    for (auto& child : children)
        well = child->join() && well;
    return well;
}

} // namespace forked
