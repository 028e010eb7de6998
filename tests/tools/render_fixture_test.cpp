// Music through a short loop that rings loud but never runs away sounds bit for bit as it did before the delay
// lines held runaway loops down (65289f5): the hashes below are qdx2-render's of that engine. Two states whose loops
// ring far over full scale on a kick or a sweep:
// - min:DelayLine1:Rto: one line at Ratio 0 (a 17-sample loop with its default filter and feedback);
// - special:note-coarse-106-dynamics: line 1 in Note Coarse at note 106 (the same short loop) behind the first
//   effect slot's Filter and both dynamics units.
// Each is rendered with the drum pattern at 0 and +6 dBFS and the sine sweep at 0 dBFS, at 44.1 and 48 kHz in host
// blocks of 64 and 512 frames. The hashes depend on qdx2-render's inputs too: a change to its drum pattern or sweep
// needs new ones, rendered at 65289f5 with this tree's renderer (tools/ab.sh shows how).

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

struct Reference {
    double rate;
    const char* render; // <case>|<input>
    const char* hash;
};

// The same at blocks of 64 and 512 (the engine sounds the same at every host block).
const Reference kReferences[] = {
    {44100, "min:DelayLine1:Rto|drums+0", "80bd5f559fbeacab"},
    {44100, "min:DelayLine1:Rto|drums+6", "f15a9b5b7d2af5cf"},
    {44100, "min:DelayLine1:Rto|sweep+0", "012ac68faf3197fd"},
    {44100, "special:note-coarse-106-dynamics|drums+0", "789439d2da369034"},
    {44100, "special:note-coarse-106-dynamics|drums+6", "a776c618cd7c74da"},
    {44100, "special:note-coarse-106-dynamics|sweep+0", "8b4fd2baf1c75459"},
    {48000, "min:DelayLine1:Rto|drums+0", "6c447cf0ca9a0916"},
    {48000, "min:DelayLine1:Rto|drums+6", "a97be653c8256efb"},
    {48000, "min:DelayLine1:Rto|sweep+0", "b17003b9042a5615"},
    {48000, "special:note-coarse-106-dynamics|drums+0", "85dc997044e9b328"},
    {48000, "special:note-coarse-106-dynamics|drums+6", "b21b65b478cbef26"},
    {48000, "special:note-coarse-106-dynamics|sweep+0", "cd2930d00e145589"},
};

// Runs qdx2-render with args; its standard output, or "" with a failure recorded.
std::string render(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string path = QDX2_RENDER_PATH;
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

class ShortLoopMusic : public testing::TestWithParam<std::tuple<double, int>> {};

TEST_P(ShortLoopMusic, SoundsAsBeforeLoopsWereHeldDown)
{
    const auto [rate, block] = GetParam();
    std::map<std::string, std::string> hashes; // render -> hash
    for (const char* fixture : {"min:DelayLine1:Rto", "special:note-coarse-106-dynamics"}) {
        std::istringstream lines(render({"--rate", std::to_string(static_cast<int>(rate)), "--block",
                                         std::to_string(block), "--only", fixture, "--input",
                                         "drums+0,drums+6,sweep+0"}));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string name, hash;
            fields >> name >> hash;
            hashes[name] = hash.substr(hash.find('=') + 1);
        }
    }
    for (const Reference& r : kReferences) {
        if (r.rate == rate) {
            EXPECT_EQ(hashes[r.render], r.hash) << r.render << " at " << rate << " Hz, blocks of " << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Renders, ShortLoopMusic,
                         testing::Combine(testing::Values(44100.0, 48000.0), testing::Values(64, 512)));

} // namespace
