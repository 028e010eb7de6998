#pragma once
// Runs qdx2-render (QDX2_RENDER_PATH, or QDX2_RENDER from the environment) from a test and reads its lines: the renders of the product engine the tool
// makes, one line per case and input (see tools/qdx2_render.cpp for the fields).

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace render_run {

// Runs qdx2-render with args (the one QDX2_RENDER names in the environment, if any: another build's engine); its
// standard output, or "" with a failure recorded.
inline std::string render(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    const char* other = std::getenv("QDX2_RENDER");
    std::string path = other && *other ? other : QDX2_RENDER_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "qdx2-render failed (spawn " << spawned << ", status " << status << ")";
        return "";
    }
    return text;
}

// One line of the tool's output: levels in dBFS ("-inf" for silence).
struct Line {
    std::string render; // <case>|<input>
    std::string hash;
    double peak = NAN;
    std::vector<double> halfRms;  // RMS of each half second
    std::vector<double> halfPeak; // peak of each half second
    long bad = -1;                // NaN or infinite samples
    std::string text;             // the whole line
};

inline std::vector<double> dbList(const std::string& text)
{
    std::vector<double> list;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');)
        list.push_back(item == "-inf" ? -INFINITY : std::strtod(item.c_str(), nullptr));
    return list;
}

inline std::vector<Line> lines(const std::string& output)
{
    std::vector<Line> all;
    std::istringstream text(output);
    for (std::string row; std::getline(text, row);) {
        Line line;
        line.text = row;
        std::istringstream fields(row);
        fields >> line.render;
        for (std::string field; fields >> field;) {
            const size_t equals = field.find('=');
            const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "hash")
                line.hash = value;
            else if (key == "peak")
                line.peak = value == "-inf" ? -INFINITY : std::strtod(value.c_str(), nullptr);
            else if (key == "half")
                line.halfRms = dbList(value);
            else if (key == "hpeak")
                line.halfPeak = dbList(value);
            else if (key == "bad")
                line.bad = std::strtol(value.c_str(), nullptr, 10);
        }
        all.push_back(std::move(line));
    }
    return all;
}

// The line of one render (<case>|<input>) in the output; a failure recorded and an empty line when it is missing.
inline Line find(const std::vector<Line>& all, const std::string& render)
{
    for (const Line& line : all)
        if (line.render == render)
            return line;
    ADD_FAILURE() << "no render " << render;
    return Line{};
}

} // namespace render_run
