/*
 * Turns WAV bytes into interleaved floats and back. Reading goes from readWavFile, which loads the
 * whole file into memory, to decodeWav, which walks the chunks, lets parseFormat vet the fmt chunk
 * and converts the samples through decodeSample. Writing goes the other way: encodeWavFloat builds
 * the complete image and writeWavFloatFile stores it. Numbers pass through the le and put helpers
 * byte by byte, so the result does not depend on the machine's byte order.
 */
#include "tools/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace qdx2tools {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxSampleRate = 768000;

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, because a top byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first gives little-endian order: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

// A chunk id: the four characters of a literal, byte by byte like the numbers.
void putTag(std::vector<uint8_t>& out, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

// A chunk id as printable text for messages.
std::string tagText(const uint8_t* p)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
    return text;
}

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

bool parseFormat(const uint8_t* body, uint32_t size, Format& format, std::string& error)
{
    if (size < 16) {
        error = "the fmt chunk is " + std::to_string(size) + " bytes, at least 16 expected";
        return false;
    }
    format.tag = le16(body);
    format.channels = le16(body + 2);
    format.sampleRate = le32(body + 4);
    format.blockAlign = le16(body + 12);
    format.bits = le16(body + 14);
    if (format.tag == kFormatExtensible) {
        // cbSize at 16 (at least 22), valid bits at 18, channel mask at 20, the sub-format id at 24.
        if (size < 40 || le16(body + 16) < 22) {
            error = "the extensible fmt chunk is too short";
            return false;
        }
        // From here both layouts go through the same checks. The valid-bits field is not read:
        // samples are scaled by their full stored size.
        format.tag = le16(body + 24);
    }
    if (format.tag != kFormatPcm && format.tag != kFormatFloat) {
        error = "unsupported sample format " + std::to_string(format.tag) + " (16/24-bit PCM or 32-bit float)";
        return false;
    }
    if (format.channels < 1 || format.channels > 2) {
        error = "unsupported channel count " + std::to_string(format.channels) + " (mono or stereo)";
        return false;
    }
    if (format.sampleRate < 1 || format.sampleRate > kMaxSampleRate) {
        error = "unsupported sample rate " + std::to_string(format.sampleRate);
        return false;
    }
    const bool bitsOk = format.tag == kFormatPcm ? (format.bits == 16 || format.bits == 24) : format.bits == 32;
    if (!bitsOk) {
        error = "unsupported sample size of " + std::to_string(format.bits) + " bits";
        return false;
    }
    // Requires frames packed without gaps, for example 2 * (24 / 8) = 6 for 24-bit stereo.
    // decodeWav depends on it: its divisor cannot be zero, and a sample's index alone gives its
    // offset.
    if (format.blockAlign != format.channels * (format.bits / 8)) {
        error = "the block alignment " + std::to_string(format.blockAlign) + " does not match the format";
        return false;
    }
    return true;
}

// Expects a format that parseFormat accepted, since whatever is neither float nor 16 bits is taken
// as 24-bit PCM. Integers are scaled by their negative full scale: 16-bit -32768 gives -1.0 and
// 32767 about 0.99997, while the 24-bit bytes 00 00 80 become -8388608 and again -1.0.
float decodeSample(const uint8_t* p, const Format& format)
{
    if (format.tag == kFormatFloat)
        return std::bit_cast<float>(le32(p));
    if (format.bits == 16)
        return static_cast<float>(static_cast<int16_t>(le16(p))) * (1.0f / 32768.0f);
    // 24 bits: placed in the top of a 32-bit word so the sign comes along, then shifted back.
    const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                               (static_cast<uint32_t>(p[2]) << 24)) >>
                          8;
    return static_cast<float>(value) * (1.0f / 8388608.0f);
}

} // namespace

bool decodeWav(const uint8_t* data, size_t size, WavAudio& audio, std::string& error)
{
    // Cleared first and filled only after the last check, so each failing return leaves it empty.
    audio = WavAudio{};
    if (size < 12) {
        error = "truncated header: " + std::to_string(size) + " bytes";
        return false;
    }
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    // The RIFF size may be stated short (trailing bytes are ignored) or long (a truncated file: the chunk checks
    // below catch what is missing); never read past either end.
    const uint64_t riffEnd = uint64_t{8} + le32(data + 4);
    // The sum is 64-bit so that a stated size near 4 GiB cannot wrap. Rejecting less than 12 keeps
    // end at or above the starting pos, which the unsigned end - pos in the loop needs.
    if (riffEnd < 12) {
        error = "the RIFF size " + std::to_string(le32(data + 4)) + " is too small";
        return false;
    }
    const size_t end = riffEnd < size ? static_cast<size_t>(riffEnd) : size;

    Format format;
    bool haveFormat = false;
    const uint8_t* samples = nullptr;
    uint32_t sampleBytes = 0;
    size_t pos = 12;
    while (end - pos >= 8) {
        const uint8_t* header = data + pos;
        const uint32_t chunkSize = le32(header + 4);
        const size_t body = pos + 8;
        // Compared with what remains rather than by adding chunkSize to body, which could wrap
        // where size_t has 32 bits.
        if (chunkSize > end - body) {
            error = "the '" + tagText(header) + "' chunk states " + std::to_string(chunkSize) + " bytes but " +
                    std::to_string(end - body) + " remain (truncated file?)";
            return false;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (haveFormat) {
                error = "more than one fmt chunk";
                return false;
            }
            if (!parseFormat(data + body, chunkSize, format, error))
                return false;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && !samples) {
            // Only the position is noted, since the fmt chunk may come later; conversion waits
            // until the walk is done. The first data chunk wins and later ones are skipped.
            samples = data + body;
            sampleBytes = chunkSize;
        }
        // Chunks are padded to an even size; the pad byte of the last chunk may be missing.
        const size_t next = static_cast<size_t>(chunkSize) + (chunkSize & 1u);
        // A last chunk of 5 bytes without its pad gives next = 6 with 5 remaining, so the walk
        // stops here rather than moving pos past end.
        if (next >= end - body)
            break;
        pos = body + next;
    }
    if (!haveFormat) {
        error = "no fmt chunk";
        return false;
    }
    if (!samples) {
        error = "no data chunk";
        return false;
    }

    // A partial frame at the end is dropped.
    const size_t frames = sampleBytes / format.blockAlign;
    // With 10 data bytes of 16-bit stereo, blockAlign is 4, so frames is 2, four samples are
    // decoded and 2 bytes are left over. An empty data chunk succeeds with no samples.
    const size_t bytesPerSample = format.bits / 8u;
    audio.channels = format.channels;
    audio.sampleRate = static_cast<int>(format.sampleRate);
    audio.samples.resize(frames * format.channels);
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = decodeSample(samples + i * bytesPerSample, format);
    return true;
}

bool readWavFile(const std::string& path, WavAudio& audio, std::string& error)
{
    // decodeWav clears it too, but the failures before that call need it done here.
    audio = WavAudio{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> image;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        ok = false;
    } else if (static_cast<uint64_t>(info.st_size) > kMaxWavFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxWavFileBytes) + " bytes";
        ok = false;
    } else {
        image.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // A read may deliver less than asked, so done advances until the image is full. An
        // interrupted call matches no branch and is simply tried again.
        while (ok && done < image.size()) {
            const ssize_t got = ::read(fd, image.data() + done, image.size() - done);
            if (got > 0) {
                done += static_cast<size_t>(got);
            } else if (got == 0) {
                image.resize(done); // the file shrank while being read
                break;
            } else if (errno != EINTR) {
                error = path + ": " + std::strerror(errno);
                ok = false;
            }
        }
    }
    ::close(fd);
    if (!ok)
        return false;
    if (!decodeWav(image.data(), image.size(), audio, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool encodeWavFloat(const WavAudio& audio, std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    // The upper channel limit is 16383, whose block alignment of 65532 still fits the 16-bit
    // field.
    if (audio.channels < 1 || audio.channels > 0xFFFF / 4 || audio.sampleRate < 1) {
        error = "no channels or no sample rate to write";
        return false;
    }
    // frames() rounds down, so samples of an incomplete last frame are not written.
    const size_t frames = audio.frames();
    const uint64_t dataBytes = uint64_t{frames} * audio.channels * 4u;
    // Counts what follows the RIFF size field besides the samples: WAVE, the fmt and fact chunks
    // and the data header, 50 bytes in all. 100 stereo frames give 800 data bytes, a RIFF size of
    // 850 and an image of 858. A chunk added below must be added here too.
    constexpr uint64_t kHeaderBytes = 4 + (8 + 18) + (8 + 4) + 8;
    if (dataBytes + kHeaderBytes > 0xFFFFFFFFu || frames > 0xFFFFFFFFu) {
        error = "too much audio for one WAV file";
        return false;
    }
    const uint32_t blockAlign = static_cast<uint32_t>(audio.channels) * 4u;
    image.reserve(static_cast<size_t>(kHeaderBytes + 8 + dataBytes));
    putTag(image, "RIFF");
    put32(image, static_cast<uint32_t>(kHeaderBytes + dataBytes));
    putTag(image, "WAVE");
    putTag(image, "fmt ");
    put32(image, 18);
    put16(image, kFormatFloat);
    put16(image, static_cast<uint32_t>(audio.channels));
    put32(image, static_cast<uint32_t>(audio.sampleRate));
    put32(image, static_cast<uint32_t>(audio.sampleRate) * blockAlign);
    put16(image, blockAlign);
    put16(image, 32);
    put16(image, 0); // no extension bytes
    putTag(image, "fact");
    put32(image, 4);
    put32(image, static_cast<uint32_t>(frames));
    putTag(image, "data");
    put32(image, static_cast<uint32_t>(dataBytes));
    for (size_t i = 0; i < frames * audio.channels; ++i)
        put32(image, std::bit_cast<uint32_t>(audio.samples[i]));
    return true;
}

bool writeWavFloatFile(const std::string& path, const WavAudio& audio, std::string& error)
{
    std::vector<uint8_t> image;
    if (!encodeWavFloat(audio, image, error))
        return false;
    // Opened only after encoding succeeded, because O_TRUNC empties an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < image.size()) {
        const ssize_t put = ::write(fd, image.data() + done, image.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // A return of 0 counts as an error, since retrying it could loop forever.
            error = path + ": " + (put < 0 ? std::strerror(errno) : "short write");
            ok = false;
            break;
        }
    }
    // close stands first in the condition so that it also runs after a failed write; its own error
    // is reported only if nothing failed earlier.
    if (::close(fd) != 0 && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace qdx2tools
