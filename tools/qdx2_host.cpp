// qdx2-host: runs audio through a built QDX2.so the way a VST 2.4 host does, offline, and writes the result.
//
// Loads the library, creates one effect through VSTPluginMain with this program's host callback (interface
// version 2400, transport at 120 bpm in 4/4 playing from 0), opens it, optionally loads a preset as a program
// chunk, processes the input in host blocks and writes a 32-bit float WAV. Prints a short summary on stdout; the
// plug-in's own debug log goes to stderr.
//
// Exit codes: 0 done; 1 the run failed (library, effect, preset, input or output); 2 bad command line;
// 3 the plug-in produced NaN or infinity (those samples are written as 0).

#include "platform/vst2_abi.h"
#include "tools/wav_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qdx2tools::WavAudio;

// setTransport turns sample positions into beats with this tempo. At 120 bpm one second holds two
// quarter notes.
constexpr double kTempo = 120.0;
// Serves as both the signature's numerator and the bar length in quarter notes. The two agree only
// while the denominator set in setTransport stays 4.
constexpr int kBeatsPerBar = 4;
// Bounds the channel counts that run accepts from the effect, and so the number of buffers it
// allocates for them.
constexpr int kMaxChannels = 16;
// printUsage spells out this limit and the two defaults below as plain text, so a change here
// needs the same change there.
constexpr int kMaxBlock = 8192;
constexpr int kDefaultRate = 44100;
constexpr int kDefaultBlock = 512;
// 16777216 bytes. readSmallFile checks it against the file's size before it allocates the buffer.
constexpr size_t kMaxPresetBytes = size_t{16} << 20;
// The chunk data of an .fxp program starts at this offset, and its size field takes up the last
// four bytes before it.
constexpr size_t kFxpHeaderBytes = 60;

// ---- command line ----

struct Options {
    std::string library;
    std::string input;  // empty: generated signal
    std::string output = "qdx2-out.wav";
    std::string preset; // empty: none
    std::string signal = "tone";
    // The negative default marks "not given", because 0 is a valid request: no generated frames,
    // or no silence after a file. generateSignal and run each put in their own default, 4 and 2
    // seconds.
    double seconds = -1.0; // generated length, or silence after an input file; < 0: the default
    int sampleRate = kDefaultRate;
    int blockSize = kDefaultBlock;
};

void printUsage(FILE* to)
{
    std::fprintf(to,
                 "usage: qdx2-host [options] <QDX2.so>\n"
                 "  -i FILE     input WAV: 16/24-bit PCM or 32-bit float, mono or stereo (default: generated)\n"
                 "  -o FILE     output WAV, 32-bit float (default: qdx2-out.wav)\n"
                 "  -p FILE     preset loaded first: .tvq state text or .fxp program\n"
                 "  -s KIND     generated signal: tone (1 s 440 Hz burst) or click (three clicks 100 ms apart)\n"
                 "  -t SECONDS  length of the generated signal (default 4), or silence added after an input\n"
                 "              file so the echoes can fade (default 2)\n"
                 "  -r RATE     sample rate of the generated signal (default 44100)\n"
                 "  -b FRAMES   host block size, 1 to 8192 (default 512)\n");
}

// Accepts the text only when the number uses all of it: "512" passes, while "512x" stops at the x
// and fails. from_chars ignores the locale and takes no leading blank or plus sign. After a
// failure value may already have been overwritten, so the caller must not go on with it.
template <typename T>
bool parseNumber(const char* text, T& value)
{
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

// True when the run can start; otherwise false with the exit code (0 after --help).
bool parseOptions(int argc, char** argv, Options& options, int& exitCode)
{
    // Each early return below reports a bad command line unless it sets another code, which only
    // the help option does.
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            exitCode = 0;
            return false;
        }
        // A two-character option always takes the next argument as its value, even one that starts
        // with a dash, so "-o -x.wav" names an output file. When an option is repeated, the last
        // one wins. Longer options other than --help end up in the last branch as unexpected
        // arguments.
        if (arg.size() == 2 && arg[0] == '-') {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qdx2-host: %s needs a value\n", argv[i]);
                return false;
            }
            const char* value = argv[++i];
            bool ok = true;
            switch (arg[1]) {
            case 'i': options.input = value; break;
            case 'o': options.output = value; break;
            case 'p': options.preset = value; break;
            case 's':
                options.signal = value;
                ok = options.signal == "tone" || options.signal == "click";
                break;
            // The range test also turns away the "nan" and "inf" that from_chars can read: every
            // comparison with NaN is false, and infinity exceeds 600. The later conversion of
            // seconds to a frame count relies on this.
            case 't': ok = parseNumber(value, options.seconds) && options.seconds >= 0.0 && options.seconds <= 600.0; break;
            case 'r':
                ok = parseNumber(value, options.sampleRate) && options.sampleRate >= 8000 && options.sampleRate <= 384000;
                break;
            case 'b': ok = parseNumber(value, options.blockSize) && options.blockSize >= 1 && options.blockSize <= kMaxBlock; break;
            default: ok = false; break;
            }
            if (!ok) {
                std::fprintf(stderr, "qdx2-host: bad option %s %s\n", arg.data(), value);
                return false;
            }
        } else if (options.library.empty() && !arg.empty() && arg[0] != '-') {
            // Only the first plain argument becomes the library. A second one finds the name
            // already set and is reported as unexpected.
            options.library = argv[i];
        } else {
            std::fprintf(stderr, "qdx2-host: unexpected argument %s\n", argv[i]);
            printUsage(stderr);
            return false;
        }
    }
    if (options.library.empty()) {
        printUsage(stderr);
        return false;
    }
    return true;
}

// ---- signals and levels ----

// A tone burst or a short click train at the start, then silence, on every channel.
WavAudio generateSignal(const Options& options, int channels)
{
    WavAudio audio;
    audio.channels = channels;
    audio.sampleRate = options.sampleRate;
    const double seconds = options.seconds >= 0.0 ? options.seconds : 4.0;
    // The fraction of a frame is cut off. The length covers signal and silence together, so run
    // adds no further tail to a generated signal.
    const size_t frames = static_cast<size_t>(seconds * options.sampleRate);
    audio.samples.assign(frames * static_cast<size_t>(channels), 0.0f);
    // Writes one frame to all channels and ignores frames past the end, so the loops below need
    // not know how short the requested length is. With -t 0.15 at 44100 Hz there are 6615 frames,
    // and the third click, at frame 8820, is dropped.
    auto set = [&](size_t frame, float value) {
        if (frame < frames)
            for (int c = 0; c < channels; ++c)
                audio.samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value;
    };
    // parseOptions lets through only "tone" and "click", so the else branch stands for the tone.
    // The clicks multiply by the rate before dividing by 10, which keeps rounding small: at 11025
    // Hz they fall on frames 0, 1102 and 2205.
    if (options.signal == "click") {
        // -6 dBFS clicks of one sample.
        for (int k = 0; k < 3; ++k)
            set(static_cast<size_t>(k) * static_cast<size_t>(options.sampleRate) / 10, 0.5f);
    } else {
        // 1 s of 440 Hz at -12 dBFS with 10 ms raised-cosine fades, so the burst itself does not click.
        const size_t length = static_cast<size_t>(options.sampleRate);
        // 441 frames at 44100 Hz. The lowest accepted rate, 8000, still gives 80, so the division
        // by fade below never meets zero.
        const size_t fade = static_cast<size_t>(options.sampleRate) / 100;
        // About 0.251 of full scale.
        const double amplitude = std::pow(10.0, -12.0 / 20.0);
        for (size_t n = 0; n < length; ++n) {
            double gain = amplitude;
            // Distance to the nearer end of the burst, so one formula shapes both fades. The gain
            // factor is 0 on the first and last sample, 0.5 halfway through a fade and full from
            // edge = fade onward. n stays below length, so the unsigned subtraction cannot wrap.
            const size_t edge = std::min(n, length - 1 - n);
            if (edge < fade)
                gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(fade));
            set(n, static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(n) /
                                                      options.sampleRate)));
        }
    }
    return audio;
}

// Running level of a stream of samples from all its channels together. NaN and infinity are
// counted apart, since a single one would spoil the peak or the sum for the rest of the run. The
// output's nonFinite count also decides exit code 3.
struct Levels {
    double peak = 0.0;
    double sumSquares = 0.0;
    size_t count = 0;
    size_t nonFinite = 0;

    void add(float x)
    {
        if (!std::isfinite(x)) {
            ++nonFinite;
            return;
        }
        peak = std::max(peak, static_cast<double>(std::fabs(x)));
        // Squared and summed in double, so that small samples are not lost once the sum of a long
        // file has grown large.
        sumSquares += static_cast<double>(x) * x;
        ++count;
    }
};

std::string decibels(double amplitude)
{
    // Written as a negated test so that NaN is caught together with zero and negative values,
    // before the logarithm. For comparison, 0.5 gives "-6.0 dBFS".
    if (!(amplitude > 0.0))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(amplitude));
    return text;
}

std::string levelText(const Levels& levels)
{
    // With no finite sample counted, as for an effect without inputs, the RMS is taken as 0 and
    // shown as "-inf dBFS" rather than dividing by zero.
    const double rms = levels.count ? std::sqrt(levels.sumSquares / static_cast<double>(levels.count)) : 0.0;
    return "peak " + decibels(levels.peak) + ", RMS " + decibels(rms);
}

// ---- files ----

bool readSmallFile(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Directories, pipes and devices are refused, because the size that bounds the read below
    // means something only for a regular file.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok)
        error = "not a regular file";
    else if (static_cast<uint64_t>(info.st_size) > kMaxPresetBytes) {
        error = "larger than " + std::to_string(kMaxPresetBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        // The size seen by fstat fixes how much is read. Bytes appended to the file after that are
        // left out.
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // read may deliver less than asked for, so it is repeated until the buffer is full. An
        // interrupted call is tried again, and an early end of file leaves the loop without an
        // error.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got > 0)
                done += static_cast<size_t>(got);
            else if (got == 0)
                break;
            else if (errno != EINTR) {
                error = std::strerror(errno);
                ok = false;
                break;
            }
        }
        // Drops the zero bytes left at the end if the file shrank while it was being read.
        bytes.resize(done);
    }
    ::close(fd);
    return ok;
}

// Reads four bytes, highest first, from any alignment: 00 00 01 2C gives 300. Going through
// unsigned char keeps bytes of 0x80 and above from being sign-extended into the higher bits. The
// caller must make sure four bytes are there.
uint32_t be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(u[0]) << 24) | (static_cast<uint32_t>(u[1]) << 16) |
           (static_cast<uint32_t>(u[2]) << 8) | static_cast<uint32_t>(u[3]);
}

// Ignores the case of ASCII letters in text only, so suffix must be given in lower case: "A.FXP"
// matches ".fxp".
bool endsWith(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) != suffix[i])
            return false;
    }
    return true;
}

// The program chunk of a preset file: a ".tvq" file is the state text itself; a ".fxp" program holds it as an
// opaque chunk after its 60-byte header, whose stated sizes are checked against the file.
bool readPresetChunk(const std::string& path, std::vector<char>& chunk, std::string& error)
{
    std::vector<char> bytes;
    if (!readSmallFile(path, bytes, error))
        return false;
    if (endsWith(path, ".tvq")) {
        chunk = std::move(bytes);
    } else if (endsWith(path, ".fxp")) {
        // The length is tested first: the fixed offsets 8 and 56 and the subtraction of the header
        // size below all depend on it.
        if (bytes.size() < kFxpHeaderBytes || std::memcmp(bytes.data(), "CcnK", 4) != 0) {
            error = "not an .fxp program (no 60-byte 'CcnK' header)";
            return false;
        }
        if (std::memcmp(bytes.data() + 8, "FPCh", 4) != 0) {
            error = "the .fxp program holds no opaque chunk ('FPCh')";
            return false;
        }
        // Comes from the file and may be wrong, so it is compared with what really follows the
        // header. In a file of 400 bytes, 340 is the largest size accepted. Comparing against the
        // remainder, instead of adding to the stated size, leaves no sum that could overflow.
        // Bytes behind the chunk are ignored.
        const uint32_t stated = be32(bytes.data() + 56);
        if (stated > bytes.size() - kFxpHeaderBytes) {
            error = "the .fxp chunk states " + std::to_string(stated) + " bytes but the file holds " +
                    std::to_string(bytes.size() - kFxpHeaderBytes);
            return false;
        }
        chunk.assign(bytes.begin() + kFxpHeaderBytes, bytes.begin() + kFxpHeaderBytes + stated);
    } else {
        error = "unknown preset kind (.tvq or .fxp)";
        return false;
    }
    // run takes an empty chunk to mean that no preset was asked for, so an empty one has to fail
    // here instead of being skipped silently.
    if (chunk.empty()) {
        error = "the preset is empty";
        return false;
    }
    return true;
}

// ---- the host side of the plug-in interface ----

struct HostState {
    // What hostCallback answers from. run fills it in before the library is loaded, because the
    // plug-in may call back as early as its entry function.
    double sampleRate = kDefaultRate;
    int blockSize = kDefaultBlock;
    VstTimeInfo time{};
    // Stays set once the plug-in has reported an I/O change. run only mentions it in the summary
    // and does not read the channel counts again.
    bool ioChanged = false;
};

// Global because the callback's signature carries no pointer to host data. The plug-in is also
// handed the address of its time member, which therefore has to outlive the effect.
HostState g_host;

// Describes the moment of the first sample of the coming block, so it must run before each
// processReplacing call. first raises the transport-changed flag, which run wants for the opening
// block only.
void setTransport(double samplePos, bool first)
{
    VstTimeInfo& t = g_host.time;
    // Fields not set below, and not announced in flags, go back to zero.
    t = VstTimeInfo{};
    t.samplePos = samplePos;
    t.sampleRate = g_host.sampleRate;
    t.nanoSeconds = samplePos / g_host.sampleRate * 1e9;
    // Quarter notes since the start: sample 110250 at 44100 Hz is 2.5 s, which gives 5.0.
    t.ppqPos = samplePos / g_host.sampleRate * kTempo / 60.0;
    t.tempo = kTempo;
    // The last bar line at or before ppqPos, also in quarter notes: 5.0 / 4 rounds down to 1, so
    // the bar began at 4.0.
    t.barStartPos = std::floor(t.ppqPos / kBeatsPerBar) * kBeatsPerBar;
    t.timeSigNumerator = kBeatsPerBar;
    t.timeSigDenominator = 4;
    t.flags = kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
              kVstTimeSigValid | (first ? kVstTransportChanged : 0);
}

// snprintf cuts the text to fit and always terminates it within capacity. A null destination is
// skipped.
void copyText(void* to, size_t capacity, const char* text)
{
    if (to)
        std::snprintf(static_cast<char*>(to), capacity, "%s", text);
}

// Called by the plug-in from inside its entry function or a dispatcher or process call. Opcodes
// that are not listed get 0, the interface's answer for "not supported".
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    // Every request gets the same address, whatever time formats it asks for. The contents change
    // when setTransport runs before the next block.
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&g_host.time);
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(g_host.sampleRate);
    case audioMasterGetBlockSize: return g_host.blockSize;
    // Rendering a file, faster than real time.
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelOffline;
    case audioMasterGetVendorString: copyText(ptr, kVstMaxVendorStrLen, "QDX2 tools"); return 1;
    case audioMasterGetProductString: copyText(ptr, kVstMaxProductStrLen, "qdx2-host"); return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterGetLanguage: return 1; // English
    // Claims only the time info that audioMasterGetTime really delivers. Support for another
    // ability needs its string added here.
    case audioMasterCanDo:
        return ptr && std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
    case audioMasterIOChanged: g_host.ioChanged = true; return 1;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay:
    case audioMasterIdle: return 1;
    default: return 0;
    }
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// A text the plug-in writes into a buffer of the given capacity; the buffer is larger and zeroed, so an effect
// that writes one byte too many or forgets the terminator is still read safely.
std::string askText(AEffect* effect, VstInt32 opcode, size_t capacity)
{
    // The extra 64 bytes absorb a text that overruns its limit slightly.
    std::vector<char> buffer(capacity + 64, '\0');
    dispatch(effect, opcode, 0, 0, buffer.data());
    buffer.back() = '\0';
    // strnlen stops at capacity, so an overlong text is cut there and the spare bytes never show
    // up in the result.
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}

// Shows an id as its four characters, highest byte first, with "?" for bytes outside printable
// ASCII: 0x41420043 becomes "AB?C".
std::string fourChars(VstInt32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Owns the dlopen handle and unloads it on every way out of run. It must not be copied, or the
// handle would be closed twice, and the effect has to be closed before it goes, since the effect's
// code lives in the library.
struct Library {
    void* handle = nullptr;
    ~Library()
    {
        if (handle)
            ::dlclose(handle);
    }
};

int run(const Options& options)
{
    // Input first: a bad file stops the run before the plug-in is touched.
    WavAudio input;
    std::string inputName;
    std::string error;
    double tailSeconds = 0.0;
    if (!options.input.empty()) {
        if (!qdx2tools::readWavFile(options.input, input, error)) {
            std::fprintf(stderr, "qdx2-host: input: %s\n", error.c_str());
            return 1;
        }
        inputName = options.input;
        tailSeconds = options.seconds >= 0.0 ? options.seconds : 2.0;
    } else {
        input = generateSignal(options, 2);
        inputName = options.signal == "click" ? "generated click train" : "generated 1 s tone burst";
    }
    std::vector<char> chunk;
    if (!options.preset.empty() && !readPresetChunk(options.preset, chunk, error)) {
        std::fprintf(stderr, "qdx2-host: preset %s: %s\n", options.preset.c_str(), error.c_str());
        return 1;
    }

    // The host runs at the input's rate; nothing is resampled.
    g_host.sampleRate = input.sampleRate;
    g_host.blockSize = options.blockSize;
    setTransport(0.0, true);

    Library library;
    // RTLD_NOW makes unresolved symbols fail here with a message instead of in the middle of
    // processing. A name without a slash is looked up on the loader's search path, not in the
    // current directory.
    library.handle = ::dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        std::fprintf(stderr, "qdx2-host: cannot load %s: %s\n", options.library.c_str(), ::dlerror());
        return 1;
    }
    // dlsym searches this library and its dependencies, so the older entry name "main" tried next
    // does not find this program's own main.
    auto entry = reinterpret_cast<VstPluginMainProc>(::dlsym(library.handle, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<VstPluginMainProc>(::dlsym(library.handle, "main"));
    if (!entry) {
        std::fprintf(stderr, "qdx2-host: %s has no VSTPluginMain\n", options.library.c_str());
        return 1;
    }
    AEffect* effect = entry(&hostCallback);
    // The magic number is checked before any other field is relied on.
    if (!effect || effect->magic != kEffectMagic || !effect->dispatcher) {
        std::fprintf(stderr, "qdx2-host: VSTPluginMain gave no effect\n");
        return 1;
    }
    // These limits are what the buffer setup below counts on. No inputs is allowed, as for a
    // generator, but there must be at least one output.
    if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing || effect->numInputs < 0 ||
        effect->numInputs > kMaxChannels || effect->numOutputs < 1 || effect->numOutputs > kMaxChannels) {
        std::fprintf(stderr, "qdx2-host: unusable effect (%d in, %d out, flags 0x%x)\n", effect->numInputs,
                     effect->numOutputs, static_cast<unsigned>(effect->flags));
        dispatch(effect, effClose);
        return 1;
    }

    dispatch(effect, effOpen);
    // Rate, block size and precision are set while the effect is still switched off, as the
    // interface expects, so that it can prepare its buffers when effMainsChanged turns it on.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(g_host.sampleRate));
    dispatch(effect, effSetBlockSize, 0, options.blockSize);
    dispatch(effect, effSetProcessPrecision, 0, kVstProcessPrecision32);

    const std::string name = askText(effect, effGetEffectName, kVstMaxEffectNameLen);
    const std::string vendor = askText(effect, effGetVendorString, kVstMaxVendorStrLen);
    const std::string product = askText(effect, effGetProductString, kVstMaxProductStrLen);
    const VstIntPtr version = dispatch(effect, effGetVendorVersion);

    if (!chunk.empty()) {
        // A program chunk; the terminator behind it is not part of it, but a careless reader finds one there.
        const VstIntPtr size = static_cast<VstIntPtr>(chunk.size());
        // The size is taken before this and the data pointer after it, because push_back may move
        // the buffer. From here on chunk is one byte longer than the preset, which the summary
        // subtracts again.
        chunk.push_back('\0');
        if (!(effect->flags & effFlagsProgramChunks))
            std::fprintf(stderr, "qdx2-host: the effect does not declare chunks; setting the chunk anyway\n");
        // Index 1 says that the chunk holds a single program; 0 would mean a whole bank.
        dispatch(effect, effSetChunk, 1, size, chunk.data());
    }

    dispatch(effect, effMainsChanged, 0, 1);
    dispatch(effect, effStartProcess);

    const int inChannels = effect->numInputs;
    const int outChannels = effect->numOutputs;
    const size_t block = static_cast<size_t>(options.blockSize);
    // At least one input buffer is made even for an effect without inputs, so the pointer array
    // passed to it is never empty.
    std::vector<std::vector<float>> inBuffers(static_cast<size_t>(std::max(inChannels, 1)), std::vector<float>(block));
    std::vector<std::vector<float>> outBuffers(static_cast<size_t>(outChannels), std::vector<float>(block));
    std::vector<float*> inPointers, outPointers;
    // The pointers stay valid for the whole run because the buffers are neither resized nor moved
    // afterwards.
    for (auto& b : inBuffers)
        inPointers.push_back(b.data());
    for (auto& b : outBuffers)
        outPointers.push_back(b.data());

    const size_t inputFrames = input.frames();
    // One second of input at 44100 Hz with the default tail gives 44100 + 88200 = 132300 frames.
    // The output has the same length and is not shifted by the plug-in's latency, which is only
    // reported.
    const size_t totalFrames = inputFrames + static_cast<size_t>(tailSeconds * input.sampleRate);
    WavAudio output;
    output.channels = outChannels;
    output.sampleRate = input.sampleRate;
    output.samples.assign(totalFrames * static_cast<size_t>(outChannels), 0.0f);
    Levels inLevels, outLevels;

    for (size_t start = 0; start < totalFrames; start += block) {
        // The last block may be shorter: 132300 frames in blocks of 512 leave 204 for the final
        // call.
        const size_t frames = std::min(block, totalFrames - start);
        for (int c = 0; c < inChannels; ++c) {
            // A mono file feeds every input; a stereo file its two channels, further inputs get silence.
            const int from = input.channels == 1 ? 0 : c;
            float* to = inBuffers[static_cast<size_t>(c)].data();
            for (size_t n = 0; n < frames; ++n) {
                const size_t frame = start + n;
                float x = 0.0f;
                if (frame < inputFrames && from < input.channels)
                    x = input.samples[frame * static_cast<size_t>(input.channels) + static_cast<size_t>(from)];
                // Measures the raw sample, before NaN and infinity are replaced, so that they are
                // counted. The silent tail is included and lowers the RMS.
                if (c < 2 && from < input.channels)
                    inLevels.add(x);
                to[n] = std::isfinite(x) ? x : 0.0f; // outside input: no NaN reaches the plug-in
            }
        }
        for (auto& b : outBuffers)
            std::fill(b.begin(), b.end(), 0.0f);
        // The outputs were cleared just above, so a channel the plug-in leaves untouched is silent
        // instead of repeating the previous block.
        setTransport(static_cast<double>(start), start == 0);
        effect->processReplacing(effect, inPointers.data(), outPointers.data(), static_cast<VstInt32>(frames));
        for (int c = 0; c < outChannels; ++c) {
            const float* from = outBuffers[static_cast<size_t>(c)].data();
            for (size_t n = 0; n < frames; ++n) {
                const float y = from[n];
                // Measured before the replacement below, which would otherwise hide bad samples
                // from the exit code.
                outLevels.add(y);
                output.samples[(start + n) * static_cast<size_t>(outChannels) + static_cast<size_t>(c)] =
                    std::isfinite(y) ? y : 0.0f;
            }
        }
    }

    // Copied now because the effect must not be used any more after effClose.
    const VstInt32 latency = effect->initialDelay;
    const VstInt32 parameters = effect->numParams;
    const VstInt32 uniqueId = effect->uniqueID;
    // Shutdown mirrors the start in reverse: stop processing, switch off, close. The library is
    // unloaded only when run returns.
    dispatch(effect, effStopProcess);
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effClose);

    if (!qdx2tools::writeWavFloatFile(options.output, output, error)) {
        std::fprintf(stderr, "qdx2-host: output: %s\n", error.c_str());
        return 1;
    }

    std::printf("plug-in:  %s: \"%s\" by %s (%s), id %s, version 0x%lx, %d in / %d out, %d parameters\n",
                options.library.c_str(), name.c_str(), vendor.c_str(), product.c_str(), fourChars(uniqueId).c_str(),
                static_cast<unsigned long>(version), inChannels, outChannels, parameters);
    // The temporary text lives until the printf call has finished, so its c_str is still valid
    // there.
    std::printf("preset:   %s\n",
                options.preset.empty() ? "none (the plug-in's own start-up state)"
                                       : (options.preset + " (" + std::to_string(chunk.size() - 1) + " bytes)").c_str());
    std::printf("input:    %s, %d ch, %d Hz, %zu frames", inputName.c_str(), input.channels, input.sampleRate,
                inputFrames);
    if (totalFrames > inputFrames)
        std::printf(" + %zu frames of silence", totalFrames - inputFrames);
    std::printf("\n");
    std::printf("          %s\n", levelText(inLevels).c_str());
    std::printf("output:   %s, %d ch, %zu frames in blocks of %d\n", options.output.c_str(), outChannels,
                totalFrames, options.blockSize);
    std::printf("          %s\n", levelText(outLevels).c_str());
    std::printf("latency:  %d samples%s\n", latency, g_host.ioChanged ? " (changed while running)" : "");
    std::printf("NaN/Inf:  %zu in the input, %zu in the output\n", inLevels.nonFinite, outLevels.nonFinite);
    // Tested last, so the WAV and the summary are there to look at even when the run ends with
    // code 3.
    if (outLevels.nonFinite) {
        std::fprintf(stderr, "qdx2-host: the plug-in produced %zu NaN or infinite samples (written as 0)\n",
                     outLevels.nonFinite);
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int exitCode = 0;
    if (!parseOptions(argc, argv, options, exitCode))
        return exitCode;
    // Catching here also makes sure the stack is unwound, so that run's Library object is
    // destroyed. A failed allocation for a very long input, for example, ends as exit code 1 with
    // a message.
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qdx2-host: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qdx2-host: unknown error\n");
    }
    return 1;
}
