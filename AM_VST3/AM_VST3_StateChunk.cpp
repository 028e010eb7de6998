// The VST3 state chunk: a 32-bit length, then the state text.

#include "AM_VST3/AM_VST3_StateChunk.h"

#include "foundation/AM_Debug.h"

#include <algorithm>

using namespace Steinberg;

namespace
{

// Reads exactly `bytes` bytes from the stream into out (grown as the data arrives). False when the stream ends
// first.
bool readExactly(IBStream& stream, int32 bytes, std::vector<char>& out)
{
    constexpr int32 kChunk = 64 * 1024;
    out.clear();
    while (static_cast<int32>(out.size()) < bytes) {
        const int32 want = std::min(kChunk, bytes - static_cast<int32>(out.size()));
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(want));
        int32 got = 0;
        if (stream.read(out.data() + at, want, &got) != kResultOk || got <= 0 || got > want)
            return false;
        out.resize(at + static_cast<size_t>(got));
    }
    return true;
}

bool writeAll(IBStream& stream, const void* data, int32 bytes)
{
    int32 written = 0;
    return stream.write(const_cast<void*>(data), bytes, &written) == kResultOk && written == bytes;
}

} // namespace

namespace AM_VST3_StateChunk
{

bool read(IBStream& stream, std::vector<char>& text, const char* caller)
{
    text.clear();
    int32 length = 0;
    int32 got = 0;
    if (stream.read(&length, sizeof length, &got) != kResultOk || got != static_cast<int32>(sizeof length)) {
        AM_STD::debugPrint("%s: no length", caller);
        return false;
    }
    if (length < kMinBytes || length > kMaxBytes) {
        AM_STD::debugPrint("%s: state of %d bytes ignored", caller, static_cast<int>(length));
        return false;
    }
    if (!readExactly(stream, length, text)) {
        AM_STD::debugPrint("%s: state shorter than its length %d, ignored", caller, static_cast<int>(length));
        text.clear();
        return false;
    }
    text.push_back(0); // a reader stops at text[length] at the latest
    return true;
}

bool write(IBStream& stream, const char* text, int32_t length)
{
    if (length < 0 || (length > 0 && !text))
        return false;
    const int32 length32 = length;
    return writeAll(stream, &length32, sizeof length32) && (length32 == 0 || writeAll(stream, text, length32));
}

} // namespace AM_VST3_StateChunk
