#pragma once
// The state chunk both VST3 halves read from the host's project: a 32-bit length in the machine's byte order,
// then that many bytes of the engine's state text. The processor loads it into its engine (setState); the
// controller loads the same stream into the engine it works on (setComponentState).
//
// Main thread. Reading is bounded by the length read and by what the stream delivers: a length the stream does
// not back allocates no more than was read. Failures are logged and answered false; nothing throws on bad data.

#include "pluginterfaces/base/ibstream.h"

#include <cstdint>
#include <vector>

namespace AM_VST3_StateChunk
{

// The longest state text accepted from a host (the engine's texts are far smaller).
inline constexpr int32_t kMaxBytes = 64 * 1024 * 1024;
// A text of this length or shorter holds no state.
inline constexpr int32_t kMinBytes = 9;

// Reads one chunk. True when the stream held a length from kMinBytes to kMaxBytes and that many bytes: text then
// holds them followed by a 0 (text.size() == length + 1). False (logged with `caller`) otherwise.
bool read(Steinberg::IBStream& stream, std::vector<char>& text, const char* caller);

// Writes the length and the text. False when the stream took less.
bool write(Steinberg::IBStream& stream, const char* text, int32_t length);

} // namespace AM_VST3_StateChunk
