#pragma once
// A small RIFF WAVE reader and writer for the command-line tools.
//
// Reads 16- and 24-bit integer PCM and 32-bit float files (plain or extensible format), mono or stereo, into
// interleaved floats in [-1, 1]. A file is outside input: every size it states is checked against the bytes that
// are really there, and anything the reader does not understand is an error with a message, never a guess.
// Writes 32-bit float files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdx2tools {

struct WavAudio {
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples; // interleaved, channels per frame

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Files larger than this are refused before they are read.
inline constexpr uint64_t kMaxWavFileBytes = uint64_t{1} << 31;

// Decodes a WAV file image. On failure returns false with a message in error and leaves audio empty.
bool decodeWav(const uint8_t* data, size_t size, WavAudio& audio, std::string& error);
bool readWavFile(const std::string& path, WavAudio& audio, std::string& error);

// The 32-bit float WAV image of the audio (format 3 with a "fact" chunk). Fails when the audio has no channels,
// a sample rate of 0 or more data than a RIFF file can hold.
bool encodeWavFloat(const WavAudio& audio, std::vector<uint8_t>& image, std::string& error);
bool writeWavFloatFile(const std::string& path, const WavAudio& audio, std::string& error);

} // namespace qdx2tools
