// Loads a library that carries the self-check suite and calls its export UnitTestMain once.
// Usage: qdx2_selfcheck_driver <library.so> [runner options...]
// The exit code is UnitTestMain's result (0 all passed, 201 a check failed, 200 the run could not start),
// or 2 when the library or its export cannot be found.
#include <dlfcn.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <library.so> [runner options...]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    using EntryPoint = int (*)(int, char**);
    auto unitTestMain = reinterpret_cast<EntryPoint>(dlsym(library, "UnitTestMain"));
    if (unitTestMain == nullptr)
    {
        std::fprintf(stderr, "%s has no UnitTestMain: %s\n", argv[1], dlerror());
        return 2;
    }

    // The runner sees our program name and the options after the library path, as a program's main would.
    std::vector<char*> runnerArgs;
    runnerArgs.push_back(argv[0]);
    for (int i = 2; i < argc; ++i)
        runnerArgs.push_back(argv[i]);
    runnerArgs.push_back(nullptr);

    int result = unitTestMain(static_cast<int>(runnerArgs.size() - 1), runnerArgs.data());
    std::fflush(stdout);
    // The library stays loaded: the runner's process-wide state is torn down at exit, not by dlclose.
    return result;
}
