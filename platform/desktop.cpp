/*
 * Starts helper programs and collects their exit, and builds on that to open links and show files.
 * openLink checks the link before the installed opener or xdg-open gets it. revealInFileManager
 * asks the file manager first and opens the folder when that call fails.
 */
#include "platform/desktop.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

extern char** environ;

namespace platform
{

bool runProgram(const std::vector<std::string>& arguments, bool wait)
{
    if (arguments.empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    if (!wait)
    {
        // A child nobody waits for stays a zombie. The detached thread copies pid because this
        // function returns before the program ends.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }).detach();
        return true;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    // A program ended by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isOpenableLink(const std::string& link)
{
    // Unsigned, so UTF-8 bytes from 0x80 up are not taken for negative numbers, which would count
    // as below 0x20.
    for (unsigned char c : link)
        if (c < 0x20 || c == 0x7f)
            return false;
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0 || link.rfind("mailto:", 0) == 0;
}

namespace
{
std::atomic<LinkOpener> installedOpener{nullptr};
} // namespace

void setLinkOpener(LinkOpener opener)
{
    installedOpener = opener;
}

bool openLink(const std::string& link)
{
    if (!isOpenableLink(link))
        return false;
    if (const LinkOpener opener = installedOpener.load())
        return opener(link);
    return runProgram({"xdg-open", link}, false);
}

std::string fileUri(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            uri += static_cast<char>(c);
        else
        {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool revealInFileManager(const std::string& path)
{
    if (path.empty())
        return false;
    // Waits, because the exit status decides whether the folder is opened instead. fileUri turns a
    // comma into %2C, so dbus-send, which splits arrays at commas, still sees one entry.
    if (runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                    "--type=method_call", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + fileUri(path), "string:"},
                   true))
        return true;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return runProgram({"xdg-open", fileUri(folder)}, false);
}

} // namespace platform
