#pragma once
// A host process that closes the plug-in while another process (a hung host) keeps the folders of the shared user
// files locked: one holder per folder for the hang's length, the close timed, then the host waits for its saves.

#include "AM_Files/AM_SpecialFolders.h"
#include "platform/module_path.h"
#include "platform/pending_writes.h"
#include "support/host_process.h"
#include "support/hung_lock_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace forked
{

// Runs body (a part of a test) in a process of its own: this process keeps none of the state a host process builds
// (the shared MIDI lists, the preference store), so the tests after it start as a new host does.
inline bool inOwnProcess(const std::function<void()>& body)
{
    Child child({[&body] {
        body();
        return !::testing::Test::HasFailure();
    }});
    return child.step() && child.join();
}

// The path of a file below root whose name holds part (the last found), or "" when there is none.
inline std::string fileUnder(const std::string& root, const std::string& part)
{
    std::string found;
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, failed))
        if (entry.path().filename().string().find(part) != std::string::npos)
            found = entry.path().string();
    return found;
}

// In a host process: its home and the plug-in's library (so its data folder) in root.
inline void makeHomeIn(const std::string& root)
{
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    platform::setModulePathOverride(root + "/QDX2.so");
    resetFolderDiscoveryForTesting();
}

// A step of a host whose saves are kept (their retry thread waits): children it forks end at once, whichever way
// they end (their exit handlers and static destructors run, or not; or they exec another program).
inline bool childrenEndAtOnce()
{
    bool ended = true;
    for (Ending ending : {Ending::Exit, Ending::QuickExit, Ending::Exec})
        if (!forkedChildEnds(ending))
        {
            std::fprintf(stderr, "a child of the host that ends with %s did not end\n", nameOf(ending));
            ended = false;
        }
    return ended;
}

// host: a child whose next steps make the user's changes, close the plug-in, and (the last one) wait for the saves
// it kept. files: the shared files whose folders are held, from before the changes for `hang`. whileHeld runs
// after the close, before the holders let go (it may ask the host for the steps between). Answers the seconds the
// close took, or a negative number when a step failed.
inline double closeWhileFoldersAreHeld(Child& host, const std::vector<std::string>& files,
                                       std::chrono::seconds hang, const std::function<void()>& whileHeld)
{
    std::vector<std::unique_ptr<HungLockHolder>> holders;
    std::vector<std::string> folders;
    for (const std::string& file : files)
    {
        const std::string folder = file.substr(0, file.rfind('/'));
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            continue;
        folders.push_back(folder);
        holders.push_back(std::make_unique<HungLockHolder>(file));
        if (!holders.back()->locked())
            return -1.0;
    }
    const auto held = std::chrono::steady_clock::now();
    if (!host.step())
        return -1.0;
    const auto closing = std::chrono::steady_clock::now();
    if (!host.step())
        return -1.0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    whileHeld();
    std::this_thread::sleep_until(held + hang);
    // The last made first: a holder's process keeps the start lines of those made before it open.
    bool released = true;
    for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder)
        released = (*holder)->release() && released;
    return released && host.step() ? seconds : -1.0;
}

// What such a close must keep: it returned while the folders were still held (the holders let go only after it),
// and the favourite of "Mine.tvq", the preference AllViews:KeyControl YES and the learns of CC 20 and 21 for
// QDXc1:MS are on disk afterwards. format names the plug-in format in the printed measurement; how long the close
// waits is measured in bench/file_lock_bench.cpp.
inline void expectNothingLost(const char* format, double closeSeconds, const std::string& tagFile,
                              const std::string& prefsFile, const std::string& assignFile)
{
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::printf("%s: the close took %.1f s with the folders locked by another process\n", format, closeSeconds);
    EXPECT_GE(closeSeconds, 0.0);
    EXPECT_NE(read(tagFile).find("\nMine.tvq\n"), std::string::npos) << read(tagFile);
    EXPECT_NE(read(prefsFile).find("value='AllViews:KeyControl:YES'"), std::string::npos) << read(prefsFile);
    const std::string assignments = read(assignFile);
    EXPECT_NE(assignments.find("1:20=QDXc1:MS"), std::string::npos) << assignments;
    EXPECT_NE(assignments.find("1:21=QDXc1:MS"), std::string::npos) << assignments;
}

// The host process of expectBusyLockWaitsOfAClosingHost (the test that runs it, when QDX2_HOST_REPORT names its
// report): its home made in QDX2_HOST_ROOT, the report of its exit set up. Answers whether it makes a favourite.
inline bool beginClosingHost()
{
    reportAtExit(std::getenv("QDX2_HOST_REPORT"), [] {
        return "unloaded " + std::to_string(secondsNow()) + " " + std::to_string(platform::lockWaitsForTesting());
    });
    makeHomeIn(std::getenv("QDX2_HOST_ROOT"));
    return std::string(std::getenv("QDX2_HOST_FAVOURITE")) == "yes";
}

// The host closed its instances: from closing (secondsNow) until now.
inline void reportHostClosed(double closing)
{
    std::ofstream(std::getenv("QDX2_HOST_REPORT"), std::ios::app)
        << "closed " << closing << " " << secondsNow() << " " << platform::lockWaitsForTesting() << "\n";
}

// The closes of a host with four instances (test: the test that is that host, run by runTestAsHost; see
// beginClosingHost) while another process keeps locked the folder of the bank cache below root (missing), and then
// that of tagFile as well (the host makes "Mine.tvq" a favourite). The host waits for the busy locks not at all,
// then once, and never again at its unload; nothing is said of the cache. format names the plug-in format in the
// printed measurements.
inline void expectBusyLockWaitsOfAClosingHost(const char* format, const std::string& test, const std::string& root,
                                              const std::string& tagFile)
{
    const std::string bankCache = fileUnder(root, "Midi.Bank.Cache.txt");
    ASSERT_FALSE(bankCache.empty());
    struct Case
    {
        const char* name;
        bool favourite;
        int waits;
    };
    const Case cases[] = {
        {"the bank folder held", false, 0},
        {"the bank and tag folders held, a favourite made", true, 1},
    };
    for (const Case& c : cases)
    {
        std::remove(bankCache.c_str());
        std::vector<std::unique_ptr<HungLockHolder>> holders;
        for (const std::string& file : c.favourite ? std::vector<std::string>{bankCache, tagFile}
                                                   : std::vector<std::string>{bankCache})
        {
            holders.push_back(std::make_unique<HungLockHolder>(file));
            ASSERT_TRUE(holders.back()->locked()) << file;
        }
        const std::string report = root + "/host-report.txt";
        const std::string errors = root + "/host-stderr.txt";
        std::remove(report.c_str());
        EXPECT_EQ(runTestAsHost(test,
                                {{"QDX2_HOST_REPORT", report},
                                 {"QDX2_HOST_ROOT", root},
                                 {"QDX2_HOST_FAVOURITE", c.favourite ? "yes" : "no"}},
                                errors),
                  0)
            << c.name;
        // "closed <start> <end> <waits>", then "unloaded <time> <waits>".
        std::ifstream in(report);
        std::string word;
        double closing = 0.0, closed = -1.0, unloaded = -1.0;
        int waitsAtClose = -1, waitsAtUnload = -1;
        in >> word >> closing >> closed >> waitsAtClose >> word >> unloaded >> waitsAtUnload;
        std::printf("%s, %s: the close of 4 instances took %.2f s, the close and the unload %.2f s; %d wait(s) for "
                    "a busy lock\n",
                    format, c.name, closed - closing, unloaded - closing, waitsAtUnload);
        EXPECT_EQ(waitsAtClose, c.waits) << c.name;
        EXPECT_EQ(waitsAtUnload, c.waits) << c.name << ": the unload waited again";
        std::ifstream toldFile(errors);
        const std::string told((std::istreambuf_iterator<char>(toldFile)), std::istreambuf_iterator<char>());
        EXPECT_EQ(told.find("MIDI settings not saved"), std::string::npos) << told;
        EXPECT_EQ(told.find("Midi.Bank.Cache.txt"), std::string::npos) << told;
        for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder)
            EXPECT_TRUE((*holder)->release());
    }
}

} // namespace forked
