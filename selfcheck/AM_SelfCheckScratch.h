#pragma once
// Scratch-folder steps shared by the file-system self-checks that reach the disk. Paths are relative to the
// current folder of the process that runs the suite. Used on the runner's thread only.

#include "foundation/AM_Debug.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

// The standard library's file system stands in for Boost.Filesystem: the same operations, and the library needs
// no Boost run-time library.
namespace fsys = std::filesystem;

namespace AM_SelfCheckScratch
{
// Removes folder with everything below it. A folder that is missing, or lies below something that is no folder,
// counts as removed; any other failure throws, as the throwing remove_all does.
inline void removeTree(const fsys::path& folder)
{
    std::error_code error;
    fsys::remove_all(folder, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fsys::filesystem_error("cannot remove the scratch folder", folder, error);
}

// Creates folder and its missing parents. A failure here is only logged: the steps after it show what is missing.
inline void createTopFolder(const fsys::path& folder)
{
    try
    {
        fsys::create_directories(folder);
    }
    catch (const fsys::filesystem_error&)
    {
        AM_STD::debugPrint("Difficulties to create tmp folder - most likely this is just because of MS' parallel "
                           "execution of the tests.");
    }
}

// The pause after clearing a scratch folder, so the file system has settled before it is rebuilt.
inline void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}
} // namespace AM_SelfCheckScratch
