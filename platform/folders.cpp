/*
 * Works out folder paths by asking one source after another: an environment variable, then the
 * user-dirs file or the password database where one applies, then a fixed default. Variables are
 * read through environment(), which asks an injected lookup if one is set and getenv otherwise.
 * That lookup is the shared state, and lookupMutex guards it once the library is loaded. No result
 * is cached, so a call reads its variables and files again.
 */
#include "platform/folders.h"

#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Constant-initialised; a forked child makes it anew (platform/fork_safety.h).
std::mutex& lookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

EnvironmentLookup& lookupSlot()
{
    static EnvironmentLookup lookup;
    return lookup;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(kMadeAtLoadPlatform)]] void makeAtLoad()
{
    renewAcrossFork<&lookupMutex>();
    lookupSlot();
}

std::optional<std::string> environment(const std::string& name)
{
    {
        // The lookup runs with the mutex held, so it must not call back into the functions here:
        // std::mutex is not recursive. Its answer is final, and getenv is not asked when it gives
        // nothing.
        std::lock_guard<std::mutex> lock(lookupMutex());
        if (lookupSlot())
            return lookupSlot()(name);
    }
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// An absolute, non-empty value of the variable, without trailing '/'.
std::optional<std::string> absoluteVariable(const std::string& name)
{
    std::optional<std::string> value = environment(name);
    if (!value || value->empty() || (*value)[0] != '/')
        return std::nullopt;
    // Stops at one character so that "/" stays the root, while "/data//" becomes "/data".
    while (value->size() > 1 && value->back() == '/')
        value->pop_back();
    return value;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Reads XDG_<key>_DIR from user-dirs.dirs: lines KEY="$HOME/Folder" or KEY="/abs/path". A value naming the
// home folder itself means the folder is disabled, so the fallback applies.
std::optional<std::string> userDir(const std::string& key)
{
    const std::string home = homeFolder();
    const std::string config = absoluteVariable("XDG_CONFIG_HOME").value_or(home + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    if (!in)
        return std::nullopt;
    const std::string wanted = "XDG_" + key + "_DIR=";
    std::string line;
    std::optional<std::string> found;
    while (std::getline(in, line))
    {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line.compare(start, wanted.size(), wanted) != 0)
            continue;
        std::string value = line.substr(start + wanted.size());
        if (value.size() < 2 || value.front() != '"')
            continue;
        const size_t close = value.find('"', 1);
        if (close == std::string::npos)
            continue;
        value = value.substr(1, close - 1);
        std::string path;
        // $HOME counts only as a whole name: with home /home/u, "$HOME/Docs/" ends as
        // /home/u/Docs, while "$HOMEX/Docs" is skipped.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            path = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            path = value;
        else
            continue;
        path = withoutTrailingSlash(path);
        // The last usable line for the key wins, so a later line naming the home folder clears an
        // earlier find.
        found = path == home ? std::nullopt : std::optional<std::string>(path);
    }
    return found;
}

} // namespace

std::string homeFolder()
{
    if (std::optional<std::string> home = absoluteVariable("HOME"))
        return *home;
    // Only the real environment falls back to the password database; an injected one stays self-contained.
    bool injected;
    {
        std::lock_guard<std::mutex> lock(lookupMutex());
        injected = static_cast<bool>(lookupSlot());
    }
    if (!injected)
    {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no limit, and 16384 bytes then serve. pw_dir points into
        // this buffer, so the buffer must live until the path is copied into the result.
        std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        passwd entry;
        passwd* result = nullptr;
        // A user without an entry also gives 0 here; only the null result tells.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
            result->pw_dir && result->pw_dir[0] == '/')
            return withoutTrailingSlash(result->pw_dir);
    }
    return "/tmp";
}

std::string documentsFolder()
{
    // The argument of value_or is built first, so homeFolder() runs even when the file names a
    // folder.
    return userDir("DOCUMENTS").value_or(homeFolder() + "/Documents");
}

std::string desktopFolder()
{
    return userDir("DESKTOP").value_or(homeFolder() + "/Desktop");
}

std::string dataHomeFolder()
{
    return absoluteVariable("XDG_DATA_HOME").value_or(homeFolder() + "/.local/share");
}

std::vector<std::string> fontFolders()
{
    return {"/usr/share/fonts", dataHomeFolder() + "/fonts"};
}

void setEnvironmentLookup(EnvironmentLookup lookup)
{
    std::lock_guard<std::mutex> lock(lookupMutex());
    lookupSlot() = std::move(lookup);
}

} // namespace platform
