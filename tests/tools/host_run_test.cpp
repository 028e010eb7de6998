// qdx2-host over the staged VST 2.4 plug-in, as the main job runs it: what comes out must be finite, hold the
// echo, and the same program must sound the same whether it arrives as a ".tvq" text or an ".fxp" program.
//
// Each test copies the staged library and its data folder into a scratch folder of its own: the plug-in writes
// support files into its data folder, and tests run in parallel. The host runs with its home in that folder.

#include "tools/wav_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qdx2tools::WavAudio;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = QDX2_HOST_PATH;
        const fs::path stage = QDX2_STAGE_DIR;
        ASSERT_TRUE(fs::exists(stage / "vst/QDX2.so")) << stage;

        char pattern[] = "/tmp/qdx2_host_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        fs::copy_file(stage / "vst/QDX2.so", scratch / "QDX2.so");
        fs::copy(stage / "QDX2.data", scratch / "QDX2.data", fs::copy_options::recursive);
        plugin = scratch / "QDX2.so";
        // The host and the plug-in see a home of their own inside the scratch folder.
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_CACHE_HOME"})
            childEnvironment.push_back(std::string(name) + "=" + (scratch / "home").string());
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // The plug-in's log is asked for by the test that wants it.
            if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "QDX2_LOG")
                childEnvironment.push_back(entry);
        }
        defaultPreset = scratch / "QDX2.data/Presets/QDX2/default.tvq";
    }

    void TearDown() override
    {
        if (!scratch.empty()) {
            std::error_code ignored;
            fs::remove_all(scratch, ignored);
        }
    }

    RunResult runHost(std::vector<std::string> args)
    {
        args.insert(args.begin(), host.string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        RunResult result;
        pid_t pid = 0;
        std::vector<char*> envp;
        for (std::string& e : childEnvironment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return result;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readText(outPath);
        result.err = readText(errPath);
        return result;
    }

    static WavAudio readOutput(const fs::path& path)
    {
        WavAudio audio;
        std::string error;
        EXPECT_TRUE(qdx2tools::readWavFile(path.string(), audio, error)) << error;
        return audio;
    }

    fs::path host, scratch, plugin, defaultPreset;
    std::vector<std::string> childEnvironment;
};

double peakOf(const WavAudio& audio, size_t fromFrame, size_t toFrame)
{
    double peak = 0.0;
    for (size_t i = fromFrame * audio.channels; i < std::min(toFrame, audio.frames()) * audio.channels; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(audio.samples[i])));
    return peak;
}

double dB(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-30));
}

// The latency line of the summary: "latency:  <n> samples".
int reportedLatency(const std::string& summary)
{
    const size_t at = summary.find("latency:");
    if (at == std::string::npos)
        return -1;
    return std::atoi(summary.c_str() + at + 8);
}

TEST_F(HostRun, GeneratedClicksComeOutFiniteWithTheirEcho)
{
    const fs::path out = scratch / "clicks.wav";
    RunResult run = runHost({"-s", "click", "-t", "3", "-p", defaultPreset.string(), "-o", out.string(), plugin.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"QDX2\" by Varnel"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 in / 2 out"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NaN/Inf:  0 in the input, 0 in the output"), std::string::npos) << run.out;
    const int latency = reportedLatency(run.out);
    EXPECT_GE(latency, 0) << run.out;

    WavAudio audio = readOutput(out);
    ASSERT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 44100);
    ASSERT_EQ(audio.frames(), 3u * 44100u);
    for (float x : audio.samples)
        ASSERT_TRUE(std::isfinite(x));

    // The clicks end at 0.2 s; from 50 ms after the last one reached the output, only echoes can be heard.
    const size_t quietFrom = static_cast<size_t>(0.25 * 44100) + static_cast<size_t>(std::max(latency, 0));
    const double echoPeak = peakOf(audio, quietFrom, audio.frames());
    EXPECT_GT(dB(echoPeak), -40.0) << "no echo after the clicks";
    EXPECT_LT(dB(echoPeak), 0.0) << "the echo is louder than full scale";
}

TEST_F(HostRun, FxpProgramSoundsLikeTheSameTvqText)
{
    // The default preset without its dry signal: a program that sounds unlike the start-up state.
    std::string text = readText(defaultPreset);
    const size_t dry = text.find("\nDry=80.00\n");
    ASSERT_NE(dry, std::string::npos);
    text.replace(dry, 11, "\nDry=0.00\n");
    const fs::path tvqPath = scratch / "wet.tvq";
    std::ofstream(tvqPath, std::ios::binary) << text;

    // The same text as an ".fxp" program image: 60 header bytes, big-endian sizes.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    std::string fxp = "CcnK";
    be32(fxp, static_cast<uint32_t>(text.size() + 52));
    fxp += "FPCh";
    be32(fxp, 1);
    fxp += "QDX2";
    be32(fxp, 1);
    be32(fxp, 0);
    fxp += std::string("wet") + std::string(25, '\0');
    be32(fxp, static_cast<uint32_t>(text.size()));
    ASSERT_EQ(fxp.size(), 60u);
    const fs::path fxpPath = scratch / "wet.fxp";
    std::ofstream(fxpPath, std::ios::binary) << fxp << text;

    const fs::path plain = scratch / "plain.wav", fromTvq = scratch / "tvq.wav", fromFxp = scratch / "fxp.wav";
    for (const auto& [preset, out] :
         {std::pair{fs::path(), plain}, std::pair{tvqPath, fromTvq}, std::pair{fxpPath, fromFxp}}) {
        std::vector<std::string> args = {"-s", "click", "-t", "2", "-b", "300", "-o", out.string(), plugin.string()};
        if (!preset.empty())
            args.insert(args.begin(), {"-p", preset.string()});
        RunResult run = runHost(args);
        ASSERT_EQ(run.exitCode, 0) << preset << "\n" << run.out << run.err;
    }
    EXPECT_EQ(readText(fromTvq), readText(fromFxp));
    // Without the dry signal the clicks are not heard until their first echo (1/8 dotted: 0.375 s).
    const WavAudio start = readOutput(plain), wet = readOutput(fromTvq);
    EXPECT_GT(dB(peakOf(start, 0, 4410)), -10.0);
    EXPECT_LT(dB(peakOf(wet, 0, 4410)), -90.0);
    EXPECT_GT(dB(peakOf(wet, 4410, wet.frames())), -40.0);

    // A program image whose stated chunk runs past the file is refused before the plug-in is loaded.
    const std::string cut = fxp + text.substr(0, text.size() / 2);
    std::ofstream(scratch / "cut.fxp", std::ios::binary) << cut;
    const fs::path never = scratch / "never.wav";
    RunResult run = runHost({"-p", (scratch / "cut.fxp").string(), "-o", never.string(), plugin.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("chunk states"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(never));
}

TEST_F(HostRun, MonoFileInputIsFedToBothInputsAndGetsItsTail)
{
    // 0.5 s of 16-bit mono with one click at the start.
    WavAudio click;
    click.channels = 1;
    click.sampleRate = 48000;
    click.samples.assign(24000, 0.0f);
    click.samples[0] = 0.5f;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(qdx2tools::encodeWavFloat(click, image, error)) << error;
    const fs::path in = scratch / "in.wav", out = scratch / "out.wav";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));

    RunResult run = runHost({"-i", in.string(), "-t", "1.5", "-o", out.string(), plugin.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    WavAudio audio = readOutput(out);
    ASSERT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.frames(), 24000u + 72000u);
    // Both output channels hear the click (directly or as its echo).
    for (int c = 0; c < 2; ++c) {
        double peak = 0.0;
        for (size_t f = 0; f < audio.frames(); ++f)
            peak = std::max(peak, static_cast<double>(std::fabs(audio.samples[f * 2 + c])));
        EXPECT_GT(dB(peak), -30.0) << "channel " << c;
    }
}

TEST_F(HostRun, PluginLogReachesTheConsoleOnlyWhenAskedFor)
{
    // Loading, opening and running the plug-in with QDX2_LOG unset or "0" leaves the host's console alone.
    const fs::path out = scratch / "out.wav";
    const std::vector<std::string> args = {"-s", "click", "-t", "0.5", "-o", out.string(), plugin.string()};
    RunResult quiet = runHost(args);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.err, "");

    childEnvironment.push_back("QDX2_LOG=0");
    RunResult off = runHost(args);
    ASSERT_EQ(off.exitCode, 0) << off.out << off.err;
    EXPECT_EQ(off.err, "");

    childEnvironment.back() = "QDX2_LOG=1";
    RunResult logged = runHost(args);
    ASSERT_EQ(logged.exitCode, 0) << logged.out << logged.err;
    EXPECT_NE(logged.err.find("TRYING TO RETRIEVE"), std::string::npos) << logged.err;
    EXPECT_NE(logged.err.find("no deskTopFile found"), std::string::npos) << logged.err;
}

TEST_F(HostRun, FailuresExitNonZeroWithAReason)
{
    const fs::path out = scratch / "out.wav";
    const std::string noRiffChunks("RIFF\x04\0\0\0WAVE", 12);
    std::ofstream(scratch / "noise.wav", std::ios::binary) << noRiffChunks;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"-o", out.string(), (scratch / "missing.so").string()}, 1, "cannot load"},
        {{"-i", (scratch / "noise.wav").string(), "-o", out.string(), plugin.string()}, 1, "no fmt chunk"},
        {{"-p", (scratch / "preset.txt").string(), "-o", out.string(), plugin.string()}, 1, "preset"},
        {{"-b", "0", plugin.string()}, 2, "bad option"},
        {{"-s", "noise", plugin.string()}, 2, "bad option"},
        {{"-o", (scratch / "no/such/folder/out.wav").string(), "-t", "0.1", plugin.string()}, 1, "output"},
    };
    for (const Case& c : cases) {
        RunResult run = runHost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.front() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
