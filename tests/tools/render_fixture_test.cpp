// Music through a short loop that rings loud but never runs away sounds bit for bit as it did before the delay
// lines held runaway loops down (65289f5): the hashes below are qdx2-render's of that engine. Two states whose loops
// ring far over full scale on a kick or a sweep:
// - min:DelayLine1:Rto: one line at Ratio 0 (a 17-sample loop with its default filter and feedback);
// - special:note-coarse-106-dynamics: line 1 in Note Coarse at note 106 (the same short loop) behind the first
//   effect slot's Filter and both dynamics units.
// Each is rendered with the drum pattern at 0 and +6 dBFS and the sine sweep at 0 dBFS, at 44.1 and 48 kHz in host
// blocks of 64 and 512 frames. The hashes depend on qdx2-render's inputs too: a change to its drum pattern or sweep
// needs new ones, rendered at 65289f5 with this tree's renderer (tools/ab.sh shows how).

#include "tools/render_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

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

class ShortLoopMusic : public testing::TestWithParam<std::tuple<double, int>> {};

TEST_P(ShortLoopMusic, SoundsAsBeforeLoopsWereHeldDown)
{
    const auto [rate, block] = GetParam();
    std::map<std::string, std::string> hashes; // render -> hash
    for (const char* fixture : {"min:DelayLine1:Rto", "special:note-coarse-106-dynamics"}) {
        for (const render_run::Line& line :
             render_run::lines(render_run::render({"--rate", std::to_string(static_cast<int>(rate)), "--block",
                                                   std::to_string(block), "--only", fixture, "--input",
                                                   "drums+0,drums+6,sweep+0"})))
            hashes[line.render] = line.hash;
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
