#include "platform/module_path.h"

#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace platform
{

namespace
{

// Constant-initialised; a forked child makes it anew (platform/fork_safety.h).
std::mutex& overrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& overrideSlot()
{
    static std::optional<std::string> path;
    return path;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(kMadeAtLoadPlatform)]] void makeAtLoad()
{
    renewAcrossFork<&overrideMutex>();
    overrideSlot();
}

} // namespace

std::string modulePath()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (overrideSlot())
            return *overrideSlot();
    }
    // Any address inside this library names it; this function's own is at hand.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return {};
    char* real = ::realpath(info.dli_fname, nullptr);
    if (!real)
        return {};
    std::string path(real);
    std::free(real);
    return path;
}

void setModulePathOverride(std::optional<std::string> path)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    overrideSlot() = std::move(path);
}

} // namespace platform
