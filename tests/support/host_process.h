#pragma once
// A host process of a test's own: the test program runs again, exec'd (so that nothing this process made is in it,
// as in a host that loads the plug-in anew), with only that test, which finds what it is to do in the environment.
// What the host measures goes into a report file, the last of it when the host's static objects are destroyed (the
// plug-in's unload at the host's exit).

#include "support/forked_processes.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace forked
{

// Runs the test named test ("Suite.Name") again in a process of its own, with the variables of environment set and
// its stderr going to errorFile (unless empty), and waits for its end, at most for timeout (it is killed then).
// Answers its exit status (0: its test passed), or -1 when it did not start or end.
inline int runTestAsHost(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::string& errorFile = {}, std::chrono::seconds timeout = std::chrono::seconds(240))
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int err =
            errorFile.empty() ? -1 : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err >= 0)
            ::dup2(err, 2);
        const std::string filter = "--gtest_filter=" + test;
        ::execl("/proc/self/exe", "host", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (!waitForEnd(pid, timeout, status))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a host process: appends a line with what report() answers to file when the static objects of the process are
// destroyed, after every one made after this (the saves the plug-in kept get their last try before it).
inline void reportAtExit(const std::string& file, std::function<std::string()> report)
{
    struct Reporter
    {
        std::string file;
        std::function<std::string()> report;
        ~Reporter() { std::ofstream(file, std::ios::app) << report() << "\n"; }
    };
    static Reporter reporter{file, std::move(report)};
}

// Seconds on the clock that every process of the machine shares (steady_clock), for times measured across them.
inline double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace forked
