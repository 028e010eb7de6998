// A system-wide install: the data folder beside the library is one the user cannot write. The plug-in still plays
// its shipped default preset, keeps what it writes in the user's own folders, and leaves the data folder alone.

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "product/QDXmain.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

std::string readText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below a folder with its kind, size and modification time: equal snapshots, nothing written.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    static std::map<std::string, std::string>* out = nullptr;
    std::map<std::string, std::string> entries;
    out = &entries;
    ::nftw(folder.c_str(), [](const char* p, const struct stat* st, int, struct FTW*) {
        (*out)[p] = std::to_string(st->st_mode) + " " + std::to_string(st->st_size) + " " +
                    std::to_string(st->st_mtim.tv_sec) + "." + std::to_string(st->st_mtim.tv_nsec);
        return 0;
    }, 16, FTW_PHYS);
    out = nullptr;
    return entries;
}

class ReadOnlyInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* source = std::getenv("QDX2_SOURCE_DIR");
        if (!source)
            GTEST_SKIP() << "QDX2_SOURCE_DIR is not set";
        defaultPreset = readText(std::string(source) + "/data/QDX2.data/Presets/QDX2/default.tvq");
        ASSERT_FALSE(defaultPreset.empty());
        char pattern[] = "/tmp/qdx2_install_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        scratch = made;
        platform::setEnvironmentLookup([this](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME")
                return home;
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        platform::setFolderWritableOverride(nullptr);
        platform::setEnvironmentLookup(nullptr);
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        if (!scratch.empty())
            ::nftw(scratch.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
                   16, FTW_DEPTH | FTW_PHYS);
    }

    // An installed plug-in in scratch/<name>: the library's place with its data folder as the install makes it,
    // and a home of its own.
    std::string install(const std::string& name)
    {
        const std::string place = scratch + "/" + name;
        const std::string data = place + "/QDX2.data";
        for (const char* folder : {"", "/Presets", "/Presets/QDX2", "/Presets/QDX2/MIDI Programs", "/Data", "/Support"})
            EXPECT_EQ(platform::createFolders(data + folder), platform::kFileOk);
        std::ofstream(data + "/Presets/QDX2/default.tvq", std::ios::binary) << defaultPreset;
        home = place + "-home";
        platform::setModulePathOverride(place + "/QDX2.so");
        resetFolderDiscoveryForTesting();
        return data;
    }

    // The state a fresh engine writes (every parameter, the delay times among them); then it closes as the
    // plug-in does, saving its support files.
    static std::string freshState()
    {
        auto engine = std::make_unique<QDX2_AudioMan>(QDX_ProductCode);
        engine->setup();
        int length = 0;
        const char* text = engine->getState(&length);
        std::string state = text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
        // A MIDI learn (a new controller each time), so that the closing engine has an assignment to save.
        static int controller = 20;
        engine->setParameterValue(engine->findParameter("PCore", "MidiL")->index, 1.0f, false);
        engine->setParameterValue(engine->findParameter("PCore", "MidiT")->index, 2.0f, false);
        engine->startMIDILearn(engine->findParameter("QDXc1", "MS")->index);
        engine->processMidiController(0, controller++, 64, 0);
        AM_MidiSupportFiles::waitUntilWritten();
        engine->saveSupportFiles();
        return state;
    }

    std::string scratch, home, defaultPreset;
};

TEST_F(ReadOnlyInstall, DefaultPresetLoadsAndWritesGoToTheUsersFolders)
{
    install("writable");
    const std::string writableState = freshState();
    ASSERT_FALSE(writableState.empty());

    // No data folder and nothing in the user's folders: the engine's own start-up values, which differ.
    platform::setModulePathOverride(scratch + "/nowhere/QDX2.so");
    home = scratch + "/empty-home";
    resetFolderDiscoveryForTesting();
    EXPECT_NE(freshState(), writableState);

    const std::string data = install("system");
    platform::setFolderWritableOverride([data](const std::string& p) -> std::optional<bool> {
        if (p.rfind(data, 0) == 0)
            return false;
        return std::nullopt;
    });
    const auto before = snapshot(data);
    EXPECT_EQ(freshState(), writableState);

    // The engine saved its support files when it closed: in the user's folders, and nothing in the data folder.
    const std::string user = home + "/.local/share/Varnel";
    EXPECT_TRUE(platform::getPathKind(user + "/Support/com.Varnel.QDX2.midiassign.txt") == platform::PathKind::File);
    EXPECT_TRUE(platform::getPathKind(user + "/Presets/QDX2/MIDI Programs/Midi.Bank.Cache.txt") ==
                platform::PathKind::File);
    EXPECT_EQ(snapshot(data), before);
}

} // namespace
