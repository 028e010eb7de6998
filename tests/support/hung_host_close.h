#pragma once
// A host process that closes the plug-in while another process (a hung host) keeps the folders of the shared user
// files locked: one holder per folder for the hang's length, the close timed, then the host waits for its saves.

#include "support/hung_lock_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// host: a child whose next three steps make the user's changes, close the plug-in, and wait for the saves it kept.
// files: the shared files whose folders are held, from before the changes for `hang`. whileHeld runs after the
// close, before the holders let go. Answers the seconds the close took, or a negative number when a step failed.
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

} // namespace forked
