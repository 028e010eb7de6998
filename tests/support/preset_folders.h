#pragma once
// Preset folders as the save tests see them: every file below some folders with its content (to tell that nothing
// but the expected file changed), and folders made read-only as the file layer sees them, for root too.

#include "platform/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace preset_folders
{
// Every file below the folders with its content.
inline std::map<std::string, std::string> filesBelow(const std::vector<std::string>& folders)
{
    std::map<std::string, std::string> files;
    for (const std::string& folder : folders)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// Everything below the prefixes is read-only to the file layer: its folders are not writable, and creating or
// replacing a file there fails with "access denied" (permissions alone don't stop root). Undone by the two
// setters with nullptr.
inline void refuseWritesBelow(const std::vector<std::string>& prefixes)
{
    auto below = [prefixes](const std::string& path) {
        for (const std::string& prefix : prefixes)
            if (path.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    platform::setFolderWritableOverride([below](const std::string& p) -> std::optional<bool> {
        if (below(p))
            return false;
        return std::nullopt;
    });
    platform::setWriteFaultForTesting([below](const std::string& p) {
        platform::WriteFault fault;
        if (below(p))
            fault.createError = platform::kFileAccessDenied;
        return fault;
    });
}
} // namespace preset_folders
