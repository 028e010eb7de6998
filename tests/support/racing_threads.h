#pragma once
// Host threads that call into an instance at the same moment, and runs that each take a process of their own
// (what a process keeps, such as the largest rate the delay rings were made for, starts as the test left it).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace racing
{

// Calls call(thread, i) for i = 0 .. calls-1 on two threads (thread 0 and 1) that start together.
template <class Call> void onTwoThreads(int calls, Call call)
{
    std::atomic<int> ready{0};
    auto run = [&](int thread) {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < calls; ++i)
            call(thread, i);
    };
    std::thread other(run, 1);
    run(0);
    other.join();
}

// Runs body() `runs` times, each in a forked child that ends with body's result as its exit status: every run must
// end normally with 0 (a crash or a sanitizer's abort shows as the signal that ended it).
template <class Body> void expectCleanRuns(int runs, Body body)
{
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(body());
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the run died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

} // namespace racing
