#pragma once
// A full disk for tests: while it lives, no file of the process may grow past a number of bytes (RLIMIT_FSIZE,
// with SIGXFSZ ignored, so a write past the limit fails with EFBIG instead of ending the process). Both are
// restored when it goes. The limit is process-wide: every thread's writes meet it.

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &savedAction);
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit limited = saved;
        limited.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }

private:
    struct rlimit saved = {};
    struct sigaction savedAction = {};
    bool active = false;
};
