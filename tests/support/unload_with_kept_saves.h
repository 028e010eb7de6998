#pragma once
// A host that loads the plug-in library with dlopen and unloads it with dlclose while saves of the user's changes
// are kept for later: another process keeps the folder of the MIDI assignment file (and of the UI preferences)
// locked, as a hung host does.

#include "support/hung_host_close.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace forked
{

// One session of a host, run in a process of its own with its stderr in errors: it loads the library, opens an
// instance and its editor, makes the user's changes (the first session saves the preset "Mine"; the later ones
// make it a favourite and set a preference) and learns controller, runs one editor idle after the learn's save
// when idleAfterLearn, closes the editor and the instance and unloads the library. True when every step went well.
using UnloadSession = std::function<bool(int controller, bool idleAfterLearn, const std::string& errors)>;

// Runs the host's stderr into errors for the rest of the process.
inline bool stderrInto(const std::string& errors)
{
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
}

// After a first session that makes the files, sessions close and unload while the folder is held: with no editor
// idle at all, and with one after the learn's save was kept (the first notice read then, after the saves' list was
// made). Each unload gives the kept saves their last try, which tells the user the learn was not saved (naming the
// file by its real path), and touches nothing the unload destroyed (AddressSanitizer ends the host at the first such access).
inline void expectCleanUnloadsWithKeptSaves(const std::string& root, const UnloadSession& session)
{
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string errors = root + "/host-stderr.txt";
    ASSERT_TRUE(session(20, false, errors)) << read(errors);
    const std::string assignFile = fileUnder(root, ".midiassign.txt");
    ASSERT_FALSE(assignFile.empty());
    for (const bool idle : {false, true})
    {
        SCOPED_TRACE(idle ? "an editor idle after the learn's save was kept" : "no editor idle");
        HungLockHolder other(assignFile);
        ASSERT_TRUE(other.locked());
        EXPECT_TRUE(session(idle ? 22 : 21, idle, errors)) << read(errors);
        const std::string told = "QDX2: MIDI settings not saved: " + assignFile + ": \"com.Varnel.QDX2.midiassign";
        EXPECT_NE(read(errors).find(told), std::string::npos) << read(errors);
        EXPECT_TRUE(other.release());
    }
}

} // namespace forked
