// Reference renders of the whole product engine: 10 s of the fixed input through each scene
// in host blocks of 512 frames, compared bit for bit with stored per-block hashes of the output. They guard work
// on the signal path that must not change what is heard.
//
// To record new references after a deliberate change of the sound, run the test with QDX2_WRITE_REFERENCE=1: it
// rewrites tests/product/reference/*.txt in the source tree (and says so in its output).

#include "product/engine_scenes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine_scenes::Scene;
using engine_scenes::SceneEngine;

constexpr int kFrames = 480000; // 10 s at 48 kHz
constexpr int kHostBlock = 512;

uint64_t fnv1a(const void* data, size_t bytes, uint64_t hash)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

struct Render {
    std::vector<std::string> blockHashes;
    std::vector<double> blockLevels; // RMS in dB of each host block, left then right (-200 for silence)
    double peak = 0.0;
    int invalid = 0; // NaN, infinite or denormal output samples
};

// Host block sizes, repeated: the whole-blocks render above, and the small and uneven blocks hosts also send, which
// run the engine's per-call work (parameter snapshot, set-ups, hand-overs at the end of a call) far more often.
const std::vector<int> kBlocks512 = {512};

// With samples, the output is also kept there, left and right interleaved.
Render render(Scene scene, int totalFrames = kFrames, const std::vector<int>& blocks = kBlocks512, int hashSpan = 0,
              std::vector<float>* samples = nullptr)
{
    SceneEngine engine(scene);
    EXPECT_EQ(engine.missedSettings(), 0) << "a scene parameter was not found by name";
    std::vector<float> inL, inR;
    engine_scenes::fillSceneInput(inL, inR, totalFrames);
    std::vector<float> outL(1024), outR(1024);
    Render result;
    uint64_t spanHash = 14695981039346656037ull;
    int spanFrames = 0;
    const auto addHash = [&](uint64_t hash) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        result.blockHashes.emplace_back(text);
    };
    size_t next = 0;
    for (int at = 0; at < totalFrames;) {
        const int frames = std::min(blocks[next], totalFrames - at);
        next = (next + 1) % blocks.size();
        engine.process(inL.data() + at, inR.data() + at, outL.data(), outR.data(), frames);
        at += frames;
        if (hashSpan > 0) {
            // One hash per span of frames, whatever the host blocks.
            for (int i = 0; i < frames; ++i) {
                spanHash = fnv1a(&outL[static_cast<size_t>(i)], sizeof(float), spanHash);
                spanHash = fnv1a(&outR[static_cast<size_t>(i)], sizeof(float), spanHash);
                if (++spanFrames == hashSpan) {
                    addHash(spanHash);
                    spanHash = 14695981039346656037ull;
                    spanFrames = 0;
                }
            }
        } else {
            uint64_t hash = 14695981039346656037ull;
            hash = fnv1a(outL.data(), sizeof(float) * static_cast<size_t>(frames), hash);
            hash = fnv1a(outR.data(), sizeof(float) * static_cast<size_t>(frames), hash);
            addHash(hash);
        }
        if (samples)
            for (int i = 0; i < frames; ++i) {
                samples->push_back(outL[static_cast<size_t>(i)]);
                samples->push_back(outR[static_cast<size_t>(i)]);
            }
        for (const std::vector<float>* channel : {&outL, &outR}) {
            double sum = 0.0;
            for (int i = 0; i < frames; ++i)
                sum += static_cast<double>((*channel)[static_cast<size_t>(i)]) * (*channel)[static_cast<size_t>(i)];
            result.blockLevels.push_back(sum > 0.0 ? 10.0 * std::log10(sum / frames) : -200.0);
        }
        for (int i = 0; i < frames; ++i)
            for (float x : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]}) {
                if (!std::isfinite(x) || (x != 0.0f && !std::isnormal(x)))
                    ++result.invalid;
                else
                    result.peak = std::max(result.peak, static_cast<double>(std::fabs(x)));
            }
    }
    return result;
}

std::string referencePath(const char* name, const char* suffix = ".txt")
{
    const char* source = std::getenv("QDX2_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/product/reference/" + name + suffix;
}

std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

struct SceneCase {
    Scene scene;
    const char* name;
};

class ReferenceRender : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ReferenceRender, RendersAsRecorded)
{
    const SceneCase& c = GetParam();
    const Render r = render(c.scene);
    EXPECT_EQ(r.invalid, 0);
    EXPECT_GT(20.0 * std::log10(r.peak), -12.0) << "the scene is audible";
    const std::string path = referencePath(c.name);
    const char* write = std::getenv("QDX2_WRITE_REFERENCE");
    if (write && std::string(write) == "1") {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& h : r.blockHashes)
            out << h << '\n';
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    const std::vector<std::string> expected = readLines(path);
    ASSERT_EQ(expected.size(), r.blockHashes.size()) << path;
    for (size_t b = 0; b < expected.size(); ++b)
        ASSERT_EQ(r.blockHashes[b], expected[b]) << "first differing host block " << b << " (frame "
                                                 << b * kHostBlock << ")";
}

// The same scenes, 3 s of them, in host blocks of 16 frames and in a repeating run of uneven blocks (1 to 100
// frames); hashed per 4800 frames (reference/<scene>.small.txt: the 16-frame hashes, then the uneven ones).
constexpr int kSmallFrames = 144000;
constexpr int kSmallSpan = 4800;

TEST_P(ReferenceRender, SmallAndUnevenBlocksRenderAsRecorded)
{
    const SceneCase& c = GetParam();
    std::vector<std::string> hashes;
    for (const std::vector<int>& blocks : {std::vector<int>{16}, std::vector<int>{37, 16, 5, 64, 100, 1, 33}}) {
        const Render r = render(c.scene, kSmallFrames, blocks, kSmallSpan);
        EXPECT_EQ(r.invalid, 0);
        hashes.insert(hashes.end(), r.blockHashes.begin(), r.blockHashes.end());
    }
    const std::string path = referencePath(c.name, ".small.txt");
    const char* write = std::getenv("QDX2_WRITE_REFERENCE");
    if (write && std::string(write) == "1") {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& h : hashes)
            out << h << '\n';
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    const std::vector<std::string> expected = readLines(path);
    ASSERT_EQ(expected.size(), hashes.size()) << path;
    const size_t perRun = hashes.size() / 2;
    for (size_t b = 0; b < expected.size(); ++b)
        ASSERT_EQ(hashes[b], expected[b]) << (b < perRun ? "16-frame blocks" : "uneven blocks")
                                          << ": first differing span from frame " << (b % perRun) * kSmallSpan;
}

// The lines work in spans of 64 samples whatever the host's blocks, so the same input sounds the same in small and
// uneven host blocks as in whole ones: bit for bit where nothing else in the scene works per call, and, where
// modulation sources and effects set up per call act, with each 4800-frame span's difference from the whole-block
// render at least kBlockDifferenceDb below that span's level (the largest measured is -38.8 dB; set up per 16-frame
// call, the lines made it -15 dB).
constexpr double kBlockDifferenceDb = -30.0;

struct BlockCase {
    Scene scene;
    const char* name;
    bool identical;
};

class BlockSizes : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockSizes, SmallAndUnevenBlocksSoundAsWholeBlocks)
{
    const BlockCase& c = GetParam();
    std::vector<float> whole;
    render(c.scene, kSmallFrames, kBlocks512, 0, &whole);
    for (const std::vector<int>& blocks : {std::vector<int>{16}, std::vector<int>{37, 16, 5, 64, 100, 1, 33}}) {
        const char* run = blocks.size() == 1 ? "16-frame blocks" : "uneven blocks";
        std::vector<float> small;
        render(c.scene, kSmallFrames, blocks, 0, &small);
        ASSERT_EQ(small.size(), whole.size());
        if (c.identical) {
            for (size_t i = 0; i < whole.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(small[i]), std::bit_cast<uint32_t>(whole[i]))
                    << run << ": first differing frame " << i / 2;
            continue;
        }
        double worst = -300.0;
        for (size_t span = 0; span < whole.size() / (2 * kSmallSpan); ++span) {
            double level = 0.0;
            double difference = 0.0;
            for (size_t i = 2 * kSmallSpan * span; i < 2 * kSmallSpan * (span + 1); ++i) {
                level += static_cast<double>(whole[i]) * whole[i];
                difference += static_cast<double>(small[i] - whole[i]) * (small[i] - whole[i]);
            }
            if (level > 0.0)
                worst = std::max(worst, 10.0 * std::log10((difference + 1e-30) / level));
        }
        EXPECT_LE(worst, kBlockDifferenceDb) << run;
        std::printf("%s, %s: largest span difference %.1f dB\n", c.name, run, worst);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, BlockSizes,
                         ::testing::Values(BlockCase{Scene::Default, "default", true},
                                           BlockCase{Scene::Modulated, "modulated", false},
                                           BlockCase{Scene::Dynamics, "dynamics", true},
                                           BlockCase{Scene::Busy, "busy", false},
                                           BlockCase{Scene::Compressors, "compressors", true}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The scenes with Maximize: the unit computes its gain once per group of 4 samples, which changed their sound a
// little from the per-sample computation (at a burst's onset the gain reacts up to 3 samples later). Each host
// block's RMS level, left and right, stays within kLevelToleranceDb of the levels recorded with the per-sample gain
// (reference/<scene>.levels.txt, written only with QDX2_WRITE_LEVELS=1; the largest deviation measured is 0.052 dB).
constexpr double kLevelToleranceDb = 0.1;

class MaximizeLevels : public ::testing::TestWithParam<SceneCase> {};

TEST_P(MaximizeLevels, StayCloseToThePerSampleGain)
{
    const SceneCase& c = GetParam();
    const Render r = render(c.scene);
    const std::string path = referencePath(c.name, ".levels.txt");
    const char* write = std::getenv("QDX2_WRITE_LEVELS");
    if (write && std::string(write) == "1") {
        std::ofstream out(path, std::ios::trunc);
        char text[32];
        for (double level : r.blockLevels) {
            std::snprintf(text, sizeof text, "%.4f", level);
            out << text << '\n';
        }
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    const std::vector<std::string> expected = readLines(path);
    ASSERT_EQ(expected.size(), r.blockLevels.size()) << path;
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double recorded = std::stod(expected[i]);
        if (recorded < -100.0 && r.blockLevels[i] < -100.0)
            continue; // silent in both
        const double deviation = std::fabs(r.blockLevels[i] - recorded);
        if (deviation > worst) {
            worst = deviation;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, kLevelToleranceDb) << "host block " << worstAt / 2 << (worstAt % 2 ? " right" : " left");
    std::printf("%s: largest block level deviation %.4f dB\n", c.name, worst);
}

INSTANTIATE_TEST_SUITE_P(Scenes, MaximizeLevels,
                         ::testing::Values(SceneCase{Scene::Dynamics, "dynamics"}, SceneCase{Scene::Busy, "busy"},
                                           SceneCase{Scene::Compressors, "compressors"}),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceRender,
                         ::testing::Values(SceneCase{Scene::Default, "default"}, SceneCase{Scene::Modulated, "modulated"},
                                           SceneCase{Scene::Dynamics, "dynamics"}, SceneCase{Scene::Busy, "busy"},
                                           SceneCase{Scene::Compressors, "compressors"}),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

} // namespace
