/*
 * Gives a test its own folder on the real disk, tied to the life of one object: the constructor
 * makes it, at() turns a relative name into a path inside it, the file helpers go through at(),
 * and the destructor deletes the tree. A missing file reads as empty text, so isThere() is what
 * tells missing from empty.
 */
#pragma once
// Test helpers for the file-system tests: a fresh scratch folder under /tmp, removed with everything
// in it at the end, and a capture of the debug log.

#include "foundation/AM_Debug.h"
#include "support/log_capture.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>

class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/qdx2_files_XXXXXX";
        const char* made = mkdtemp(pattern);
        folder_ = made ? made : "";
    }
    ~ScratchFolder()
    {
        // Entries come before their folder (FTW_DEPTH) because remove() takes a folder only once
        // it is empty. Links are removed, not followed (FTW_PHYS), so what they point to stays.
        if (!folder_.empty())
            nftw(folder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& folder() const { return folder_; }
    std::string at(const std::string& relative) const { return folder_ + "/" + relative; }

    void makeFolder(const std::string& relative) const { ::mkdir(at(relative).c_str(), 0777); }
    void writeFile(const std::string& relative, const std::string& content) const
    {
        std::ofstream out(at(relative), std::ios::binary);
        out << content;
    }
    std::string readFile(const std::string& relative) const
    {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool isThere(const std::string& relative) const
    {
        // lstat() looks at the link itself, so a link whose target is gone still counts as there.
        struct stat st;
        return ::lstat(at(relative).c_str(), &st) == 0;
    }

private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }

    std::string folder_;
};

