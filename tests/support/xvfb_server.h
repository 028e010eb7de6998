#pragma once
// An Xvfb server of the program's own, started on a free display number at first use and ended at exit; DISPLAY
// then names it. Used by the X11 tests and the benchmarks that need a display. Without Xvfb installed, ok() is
// false and why() says so. A test that needs another screen (another depth) starts one more with start(), which
// leaves DISPLAY alone and ends its server when it goes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace x11_test
{

class Xvfb
{
public:
    // The server; the first call's screen (width x height x depth) is the one it has.
    static Xvfb& instance(const char* screen = "1280x1024x24")
    {
        static Xvfb server(screen, true);
        return server;
    }
    // One more server with that screen, ended when the object goes.
    static std::unique_ptr<Xvfb> start(const char* screen) { return std::unique_ptr<Xvfb>(new Xvfb(screen, false)); }
    bool ok() const { return !display.empty(); }
    const std::string& why() const { return reason; }
    // The display's name (":N"), empty when the server did not start.
    const std::string& name() const { return display; }

    ~Xvfb()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

private:
    Xvfb(const char* screen, bool becomesDisplay)
    {
        int fds[2];
        if (::pipe(fds) != 0)
        {
            reason = "no pipe";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        // A local socket only; the server lives as long as the program.
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-ac"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0)
        {
            pid = 0;
            ::close(fds[0]);
            reason = "Xvfb is not installed (tools/deps.sh installs it)";
            return;
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
        {
            reason = "Xvfb did not start";
            return;
        }
        display = ":" + number;
        if (becomesDisplay)
            ::setenv("DISPLAY", display.c_str(), 1);
    }

    pid_t pid = 0;
    std::string display;
    std::string reason;
};

} // namespace x11_test
