/*
 * Routes the debug log through a static callback into one string shared by the whole process,
 * which tests search or copy under a mutex; a second capture made while one lives would empty that
 * string and, on ending, unhook both.
 */
#pragma once
// Collects the debug log's output while it lives, keeps it off stderr and away from any desktop log file.

#include "foundation/AM_Debug.h"

#include <mutex>
#include <string>

class LogCapture
{
public:
    LogCapture()
    {
        AM_Debug::resetForTesting();
        AM_Debug::setDesktopFolderLookup([](char*, int) { return false; });
        AM_Debug::setDebuggerOutput(collect);
        std::lock_guard<std::mutex> lock(mutex());
        // The string outlives each capture, so without this a test could match text logged during
        // an earlier one.
        text().clear();
    }
    ~LogCapture()
    {
        AM_Debug::setDebuggerOutput(nullptr);
        AM_Debug::setDesktopFolderLookup(nullptr);
        AM_Debug::resetForTesting();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& fragment) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return text().find(fragment) != std::string::npos;
    }
    std::string collected() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return text();
    }

private:
    static std::string& text()
    {
        static std::string all;
        return all;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void collect(const char* fragment, int length)
    {
        std::lock_guard<std::mutex> lock(mutex());
        // Fragments are joined without separators, so "ab" then "cd" makes contains("bc") true.
        text().append(fragment, static_cast<size_t>(length));
    }
};
