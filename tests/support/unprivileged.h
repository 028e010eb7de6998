#pragma once
// A part of a test that runs as an unprivileged user: in a forked child that first drops to nobody (uid and gid
// 65534) when the tests run as root, so that file permissions apply to it as they do to a user. The child reports
// its failures (printed as usual) through its exit status; the calling test fails with it.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace unprivileged
{
constexpr uid_t kNobody = 65534;

// The user the body runs as: nobody under root, else the user running the tests.
inline uid_t user()
{
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

// Gives the entries to the user the body runs as (only root can; otherwise they are the user's already).
inline void giveToUser(const std::vector<std::string>& paths)
{
    if (::geteuid() != 0)
        return;
    for (const std::string& path : paths)
        EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

inline void run(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                 ::setresuid(kNobody, kNobody, kNobody) != 0))
        {
            std::fprintf(stderr, "could not become nobody\n");
            ::_exit(3);
        }
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged part failed, status " << status;
}
} // namespace unprivileged
