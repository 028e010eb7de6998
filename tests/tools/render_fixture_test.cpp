// Short loops through qdx2-render, bit for bit against fixed hashes:
// - min:DelayLine1:Rto: one line at Ratio 0 (a 17-sample loop with its default filter and feedback) is a loop that
//   cannot grow: a kick or a sweep rings in it far over full scale and decays, and nothing holds it down. It sounds
//   as it did before the delay lines held any loop down (65289f5): the hashes are that engine's.
// - special:note-coarse-106-dynamics: line 1 in Note Coarse at note 106 (the same short loop) behind the first
//   effect slot's Phaser and both dynamics units. The Phaser's feedback lifts its peaks by up to 5 dB a pass, so the
//   loop grows: once the music stops it sings on by itself (at 65289f5 louder in the silence than under the music,
//   -8 dBFS RMS, peaks +11 dBFS, 45 dB RMS inside the line). It is held down as every loop that may grow is: the
//   hashes are those of the quick burst hold (2ff44f7, the same engine for this state).
// Each is rendered with the drum pattern at 0 and +6 dBFS and the sine sweep at 0 dBFS, at 44.1 and 48 kHz in host
// blocks of 64 and 512 frames. The hashes depend on qdx2-render's inputs too: a change to its drum pattern or sweep
// needs new ones, rendered at those commits with this tree's renderer (tools/ab.sh shows how).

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
    {44100, "special:note-coarse-106-dynamics|drums+0", "b579d0660dbb1544"},
    {44100, "special:note-coarse-106-dynamics|drums+6", "dd6034cae88e9fd3"},
    {44100, "special:note-coarse-106-dynamics|sweep+0", "151428e59b7598d1"},
    {48000, "min:DelayLine1:Rto|drums+0", "6c447cf0ca9a0916"},
    {48000, "min:DelayLine1:Rto|drums+6", "a97be653c8256efb"},
    {48000, "min:DelayLine1:Rto|sweep+0", "b17003b9042a5615"},
    {48000, "special:note-coarse-106-dynamics|drums+0", "7d5dcd35d4b5b5fd"},
    {48000, "special:note-coarse-106-dynamics|drums+6", "d554bf727c0c269a"},
    {48000, "special:note-coarse-106-dynamics|sweep+0", "faa27f55a38a19e9"},
};

class ShortLoopMusic : public testing::TestWithParam<std::tuple<double, int>> {};

TEST_P(ShortLoopMusic, SoundsAsItsLoopLetsIt)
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
