#pragma once
// Shared pieces of the fuzz targets: a quiet log, and a scratch home with an empty data folder beside a
// pretend library path, so an engine built by a target reads and writes nothing outside it. Both are made once
// per process (libFuzzer runs millions of inputs through one process) and the folder is removed at exit.

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "foundation/AM_Debug.h"
#include "platform/module_path.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// The debug log and the script engine's diagnostics go nowhere: writing them would cost more than the parsing.
inline void quietLogs()
{
    AM_Debug::setDesktopFolderLookup([](char*, int) { return false; });
    AM_Debug::setDebuggerOutput([](const char*, int) {});
    AM_setScriptOutput([](const char*, int, void*) {}, nullptr);
}

class ScratchHome {
public:
    // The one scratch home of the process, made at the first call.
    static ScratchHome& get()
    {
        static ScratchHome home;
        return home;
    }

    const std::string& root() const { return rootFolder; }
    // The product's main preset folder inside the data folder.
    std::string presets() const { return rootFolder + "/QDX2.data/Presets/QDX2"; }

    static void writeFile(const std::string& path, std::string_view content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }

private:
    ScratchHome()
    {
        quietLogs();
        char pattern[] = "/tmp/qdx2_fuzz_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) {
            std::perror("qdx2 fuzz: scratch folder");
            std::abort();
        }
        rootFolder = made;
        for (const char* sub : {"/QDX2.data", "/QDX2.data/Presets", "/QDX2.data/Presets/QDX2", "/share"})
            ::mkdir((rootFolder + sub).c_str(), 0700);
        ::setenv("HOME", rootFolder.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (rootFolder + "/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (rootFolder + "/config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (rootFolder + "/Documents").c_str(), 1);
        ::setenv("XDG_DESKTOP_DIR", (rootFolder + "/Desktop").c_str(), 1);
        platform::setModulePathOverride(rootFolder + "/QDX2.so");
        resetFolderDiscoveryForTesting();
    }
    ~ScratchHome()
    {
        if (!rootFolder.empty())
            ::nftw(rootFolder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }

    std::string rootFolder;
};

// The input as a zero-terminated text (the parsers that take a text read up to its first zero).
inline std::string asText(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
