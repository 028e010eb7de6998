#pragma once
// A library a test loads as a host loads a plug-in (dlopen, its own copy of every layer it holds) and unloads.

#include <dlfcn.h>

namespace forked
{

// Loaded in this process; unloaded when it goes unless unload() did, or keepLoaded() said not to.
class LoadedLibrary
{
public:
    explicit LoadedLibrary(const char* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() { unload(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    void* library() const { return handle; }
    // Stays loaded in this process (its threads run in it until the process ends).
    void keepLoaded() { handle = nullptr; }
    template <typename Function>
    Function* entry(const char* name) const
    {
        return handle ? reinterpret_cast<Function*>(::dlsym(handle, name)) : nullptr;
    }
    bool unload()
    {
        void* library = handle;
        handle = nullptr;
        return library && ::dlclose(library) == 0;
    }

private:
    void* handle;
};

} // namespace forked
