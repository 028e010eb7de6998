#pragma once
// What reaches the process's stderr or stdout, and the QDX2_LOG setting the debug log reads at its first message.

#include "foundation/AM_Debug.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <unistd.h>

// Sets (or, with nullptr, unsets) QDX2_LOG while it lives; the log reads it again at its next message.
class ScopedLogVariable
{
public:
    explicit ScopedLogVariable(const char* value)
    {
        if (const char* old = std::getenv("QDX2_LOG"))
            previous = old;
        set(value);
        AM_Debug::resetForTesting();
    }
    ~ScopedLogVariable()
    {
        set(previous ? previous->c_str() : nullptr);
        AM_Debug::resetForTesting();
    }
    ScopedLogVariable(const ScopedLogVariable&) = delete;
    ScopedLogVariable& operator=(const ScopedLogVariable&) = delete;

private:
    static void set(const char* value)
    {
        if (value != nullptr)
            ::setenv("QDX2_LOG", value, 1);
        else
            ::unsetenv("QDX2_LOG");
    }
    std::optional<std::string> previous;
};

// Runs the calls with the process's stream (its descriptor fd) pointed at a scratch file and answers what reached
// it.
template <class F> std::string streamOf(std::FILE* stream, int fd, F&& calls)
{
    std::fflush(stream);
    char name[] = "/tmp/qdx2_console_XXXXXX";
    const int file = ::mkstemp(name);
    if (file < 0)
        return "<no scratch file>";
    const int saved = ::dup(fd);
    ::dup2(file, fd);
    calls();
    std::fflush(stream);
    ::dup2(saved, fd);
    ::close(saved);
    ::close(file);
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(name);
    return text;
}

// What reaches stderr (fd 2) while the calls run.
template <class F> std::string stderrOf(F&& calls)
{
    return streamOf(stderr, STDERR_FILENO, std::forward<F>(calls));
}

// What reaches stdout (fd 1) while the calls run.
template <class F> std::string stdoutOf(F&& calls)
{
    return streamOf(stdout, STDOUT_FILENO, std::forward<F>(calls));
}
