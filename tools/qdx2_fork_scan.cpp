// qdx2-fork-scan: a plug-in scanner on one thread and a host that forks on another, as a host that scans plug-ins
// in the background while it starts other programs.
//
// A scanner thread loads the library (dlopen), takes what a scan takes (VST 2.4: VSTPluginMain makes an effect,
// which is closed at once; VST3: GetPluginFactory, released at once) and unloads it (dlclose), again and again. The
// main thread forks children meanwhile, in turn one that _exits and one that runs /bin/true, and waits for each at
// most --deadline seconds (a child still there then hangs: it is killed and counted). It stops once --forks forks
// began while a load was under way (or at the start of one), or after --seconds. The forks and the unloads take turns
// (glibc 2.36 can abort a fork while another thread unloads a library with fork handlers: see docs/hosts.md), unless
// --fork-during-unloads says otherwise.
//
// Prints one line: format, library, forks, forks during a load, loads, hung children (those forked during a load
// apart). Exit codes: 0 no child hung; 1 a child hung; 2 bad command line or the library cannot be loaded.

#include "platform/vst2_abi.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace
{

std::atomic<unsigned> loadsBegun{0};
std::atomic<unsigned> loadsEnded{0};
std::atomic<bool> stop{false};
std::mutex unloading; // held by an unload, and by a fork that must not meet one

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// One scan of the library; false when it could not be loaded or had no entry.
bool scanOnce(const std::string& path, bool vst3)
{
    loadsBegun.fetch_add(1);
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    loadsEnded.fetch_add(1);
    if (!library)
        return false;
    bool found = false;
    if (vst3)
    {
        // An IPluginFactory: release() is the third slot of its table (queryInterface, addRef, release).
        using GetFactory = void* (*)();
        if (auto get = reinterpret_cast<GetFactory>(::dlsym(library, "GetPluginFactory")))
        {
            found = true;
            if (void* factory = get())
            {
                using Release = uint32_t (*)(void*);
                (*reinterpret_cast<Release* const*>(factory))[2](factory);
            }
        }
    }
    else if (auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(::dlsym(library, "VSTPluginMain")))
    {
        found = true;
        if (AEffect* effect = entry(&hostCallback))
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    std::lock_guard<std::mutex> guard(unloading);
    ::dlclose(library);
    return found;
}

// Whether child pid ended within deadline (it is killed and reaped otherwise).
bool endsWithin(pid_t pid, int deadlineMs)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (fd >= 0)
    {
        pollfd watched{fd, POLLIN, 0};
        int got;
        do
            got = ::poll(&watched, 1, deadlineMs);
        while (got < 0 && errno == EINTR);
        ended = got > 0;
        ::close(fd);
    }
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return ended;
}

int usage()
{
    std::fprintf(stderr, "usage: qdx2-fork-scan vst2|vst3 LIBRARY [--forks N] [--seconds S] [--deadline S] "
                         "[--fork-during-unloads]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string format = argv[1];
    const std::string path = argv[2];
    if (format != "vst2" && format != "vst3")
        return usage();
    const bool vst3 = format == "vst3";
    unsigned wanted = 1000;
    double seconds = 600;
    double deadline = 5;
    bool duringUnloads = false;
    for (int i = 3; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--fork-during-unloads")
        {
            duringUnloads = true;
            --i;
        }
        else if (i + 1 >= argc)
            return usage();
        else if (option == "--forks")
            wanted = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--deadline")
            deadline = std::atof(argv[i + 1]);
        else
            return usage();
    }
    if (!scanOnce(path, vst3))
    {
        std::fprintf(stderr, "qdx2-fork-scan: %s: %s\n", path.c_str(), ::dlerror() ? ::dlerror() : "no entry");
        return 2;
    }

    std::thread scanner([&] {
        while (!stop.load())
            scanOnce(path, vst3);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned forks = 0, duringLoads = 0, hung = 0, hungDuringLoads = 0;
    while (duringLoads < wanted && std::chrono::steady_clock::now() < end)
    {
        const unsigned begunBefore = loadsBegun.load();
        const bool loading = begunBefore != loadsEnded.load();
        std::unique_lock<std::mutex> apart(unloading, std::defer_lock);
        if (!duringUnloads)
            apart.lock();
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (forks % 2)
                ::execl("/bin/true", "true", static_cast<char*>(nullptr));
            ::_exit(0);
        }
        const bool duringLoad = loading || loadsBegun.load() != begunBefore;
        if (apart.owns_lock())
            apart.unlock();
        ++forks;
        duringLoads += duringLoad ? 1 : 0;
        if (pid < 0)
            continue;
        if (!endsWithin(pid, static_cast<int>(deadline * 1000)))
        {
            ++hung;
            hungDuringLoads += duringLoad ? 1 : 0;
        }
    }
    stop.store(true);
    scanner.join();
    std::printf("%s %s: %u forks, %u during a load, %u loads, %u hung (%u of them forked during a load)\n",
                format.c_str(), path.c_str(), forks, duringLoads, loadsEnded.load(), hung, hungDuringLoads);
    return hung ? 1 : 0;
}
