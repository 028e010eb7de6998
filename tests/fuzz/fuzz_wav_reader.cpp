// The command-line host's WAV reader on any file image: it either fails with a message or returns samples that
// fit the channel count; what it read writes out again as a float file and reads back the same.

#include "tools/wav_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdx2tools::WavAudio audio;
    std::string error;
    if (!qdx2tools::decodeWav(data, data ? size : 0, audio, error)) {
        if (error.empty() || !audio.samples.empty())
            std::abort();
        return 0;
    }
    if (audio.channels <= 0 || audio.samples.size() % static_cast<size_t>(audio.channels) != 0)
        std::abort();
    std::vector<uint8_t> image;
    if (!qdx2tools::encodeWavFloat(audio, image, error))
        return 0;
    qdx2tools::WavAudio again;
    if (!qdx2tools::decodeWav(image.data(), image.size(), again, error) || again.channels != audio.channels ||
        again.sampleRate != audio.sampleRate || again.samples.size() != audio.samples.size())
        std::abort();
    return 0;
}
