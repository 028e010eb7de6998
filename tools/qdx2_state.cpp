// qdx2-state: writes the state text of a fresh delay engine, optionally with some parameters changed first.
// It is how data/QDX2.data/Presets/QDX2/default.tvq is made: the text is exactly what the engine writes, so the
// engine reads it back unchanged.
//
// Usage: qdx2-state [-s Module:Param=value]... [-o file.tvq]
//   -s  sets the engine value (plain units) of a parameter found by module and parameter short name
//   -o  writes the state there (default: standard output)
//
// The engine is built against an empty scratch data folder, so neither an installed data folder nor the
// user's home folders are read or changed.

#include "AM_Files/AM_SpecialFolders.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setting {
    std::string module;
    std::string parameter;
    float value = 0.0f;
};

// "Module:Param=value" with a finite value; false for anything else.
bool parseSetting(const char* text, Setting& out)
{
    const char* colon = std::strchr(text, ':');
    const char* equals = colon ? std::strchr(colon, '=') : nullptr;
    if (!colon || !equals || colon == text || equals == colon + 1 || !equals[1])
        return false;
    out.module.assign(text, colon);
    out.parameter.assign(colon + 1, equals);
    const char* end = equals + 1 + std::strlen(equals + 1);
    auto [stop, error] = std::from_chars(equals + 1, end, out.value);
    return error == std::errc() && stop == end && out.value == out.value && out.value - out.value == 0.0f;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// An empty scratch data folder for the engine's file system, removed at the end.
class ScratchDataFolder {
public:
    ScratchDataFolder()
    {
        char pattern[] = "/tmp/qdx2_state_XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            root = made;
            if (::mkdir((root + "/QDX2.data").c_str(), 0700) != 0)
                root.clear();
        }
    }
    ~ScratchDataFolder()
    {
        if (!root.empty())
            ::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    bool ok() const { return !root.empty(); }
    std::string libraryPath() const { return root + "/QDX2.so"; }

private:
    std::string root;
};

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [-s Module:Param=value]... [-o file.tvq]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Setting> settings;
    const char* outputPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            Setting setting;
            if (!parseSetting(argv[++i], setting)) {
                std::fprintf(stderr, "qdx2-state: not a Module:Param=value setting: %s\n", argv[i]);
                return 2;
            }
            settings.push_back(setting);
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            outputPath = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }

    ScratchDataFolder scratch;
    if (!scratch.ok()) {
        std::perror("qdx2-state: scratch folder");
        return 1;
    }
    platform::setModulePathOverride(scratch.libraryPath());
    resetFolderDiscoveryForTesting();

    int result = 0;
    {
        auto engine = std::make_unique<QDX2_AudioMan>(QDX_ProductCode);
        engine->setup();
        for (const Setting& s : settings) {
            AM_ParameterInfo* info = engine->findParameter(s.module.c_str(), s.parameter.c_str());
            if (!info) {
                std::fprintf(stderr, "qdx2-state: no parameter %s:%s\n", s.module.c_str(), s.parameter.c_str());
                return 1;
            }
            engine->setParameterValue(info->index, s.value, false);
        }
        // A block of no samples applies the queued parameter changes before the state is taken.
        engine->getProcessInfo()->frames = 0;
        engine->process();

        int length = 0;
        const char* state = engine->getState(&length);
        if (!state || length <= 0) {
            std::fprintf(stderr, "qdx2-state: the engine wrote no state\n");
            return 1;
        }
        FILE* out = outputPath ? std::fopen(outputPath, "wb") : stdout;
        if (!out) {
            std::perror(outputPath);
            return 1;
        }
        if (std::fwrite(state, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length))
            result = 1;
        if (outputPath ? std::fclose(out) != 0 : std::fflush(out) != 0)
            result = 1;
        if (result != 0)
            std::fprintf(stderr, "qdx2-state: writing the state failed\n");
    }
    platform::setModulePathOverride(std::nullopt);
    return result;
}
