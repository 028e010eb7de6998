#pragma once
// Helpers of the preset tests: a fresh preset library under /tmp (removed at the end), a folder chain built the way
// the editor builds it, and a capture of the debug log.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "support/log_capture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

class PresetLibrary
{
public:
    PresetLibrary()
    {
        char pattern[] = "/tmp/qdx2_presets_XXXXXX";
        const char* made = mkdtemp(pattern);
        root_ = made != nullptr ? made : "";
    }
    ~PresetLibrary()
    {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    PresetLibrary(const PresetLibrary&) = delete;
    PresetLibrary& operator=(const PresetLibrary&) = delete;

    const std::string& root() const { return root_; }
    std::string at(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

    void folder(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }
    void file(const std::string& relative, const std::string& content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        std::ofstream out(at(relative), std::ios::binary);
        out << content;
    }
    void link(const std::string& target, const std::string& relative) const
    {
        std::filesystem::create_directory_symlink(target, at(relative));
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool has(const std::string& relative) const
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(at(relative), ignored));
    }
    // Entry names of a folder, sorted.
    std::vector<std::string> list(const std::string& relative) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(at(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    AM_Directory* directory(const std::string& relative = "") const { return new AM_Directory(AM_String(at(relative).c_str())); }
    AM_File* fileObject(const std::string& relative) const { return new AM_File(AM_String(at(relative).c_str())); }

    // The root "Local" at depth 0 and its subfolders from depth 1, as the editor scans a list.
    PresetFolder* scan(const std::string& relative = "") const
    {
        auto* root = new PresetFolder(directory(relative), 0, "Local");
        root->scanSubFolders(root->directory, root, 1, PresetFolder::kMaxDepth);
        return root;
    }

private:
    std::string root_;
};

// "Name(depth)" of every folder of a chain, separated by blanks.
inline std::string describeChain(PresetFolder* first)
{
    std::string text;
    for (PresetFolder* folder = first; folder != nullptr; folder = folder->next)
        text += (text.empty() ? "" : " ") + std::string(folder->name) + "(" + std::to_string(folder->depth) + ")";
    return text;
}

