#pragma once
// Test helpers for the file-system tests: a fresh scratch folder under /tmp, removed with everything
// in it at the end, and a capture of the debug log.

#include "foundation/AM_Debug.h"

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

// Collects the debug log's lines while it lives (and keeps them off stderr).
class LogCapture {
public:
    LogCapture()
    {
        AM_Debug::resetForTesting();
        AM_Debug::setDesktopFolderLookup([](char*, int) { return false; });
        AM_Debug::setDebuggerOutput(collect);
        text().clear();
    }
    ~LogCapture()
    {
        AM_Debug::setDebuggerOutput(nullptr);
        AM_Debug::setDesktopFolderLookup(nullptr);
        AM_Debug::resetForTesting();
    }
    bool contains(const std::string& fragment) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return text().find(fragment) != std::string::npos;
    }

private:
    static std::string& text()
    {
        static std::string collected;
        return collected;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void collect(const char* fragment, int length)
    {
        std::lock_guard<std::mutex> lock(mutex());
        text().append(fragment, static_cast<size_t>(length));
    }
};
