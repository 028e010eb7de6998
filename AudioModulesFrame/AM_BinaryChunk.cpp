/*
 * Walks the chunks from the start of the caller's area up to the wanted one, checking each header
 * it passes and turning chunks of the other byte order round in place. No position is remembered
 * between calls, so reaching chunk 5 reads five headers before it.
 */
#include "AudioModulesFrame/AM_BinaryChunk.h"

#include "foundation/AM_Debug.h"

#include <cstring>

namespace {

uint32_t readWord(const uint8_t* p)
{
    uint32_t w;
    // Copied rather than cast, because a payload size that is no multiple of 4 leaves the next
    // header unaligned.
    std::memcpy(&w, p, 4);
    return w;
}

void reverseWord(uint8_t* p)
{
    uint32_t w = readWord(p);
    w = __builtin_bswap32(w);
    std::memcpy(p, &w, 4);
}

} // namespace

uint8_t* findBinaryChunk(uint8_t* area, int areaLength, int number, int* outSize, bool isByteString)
{
    if (outSize)
        *outSize = 0;
    if (!area) {
        AM_STD::debugPrint("Binary Chunks are NULL!\n");
        return nullptr;
    }
    if (number < 0 || areaLength < 0)
        return nullptr;
    int64_t offset = 0;
    for (int n = 0; n <= number; ++n) {
        if (areaLength - offset < static_cast<int64_t>(sizeof(AM_BinaryChunkHeader))) {
            AM_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", n);
            return nullptr;
        }
        uint8_t* chunk = area + offset;
        if (readWord(chunk) == AM_BinaryChunkMagicSwapped) {
            // Written in the other byte order: convert in place, once.
            for (int i = 0; i < 4; ++i)
                reverseWord(chunk + 4 * i);
            const int32_t size = static_cast<int32_t>(readWord(chunk + 4));
            // A size that overruns the area leaves the payload untouched, and the check below
            // rejects the chunk. Trailing bytes short of a word stay as they are: size 10 turns
            // two words.
            if (!isByteString && size > 0 && size <= areaLength - offset - 16)
                for (int32_t i = 0; i < size / 4; ++i)
                    reverseWord(chunk + 16 + 4 * i);
        }
        const int32_t size = static_cast<int32_t>(readWord(chunk + 4));
        if (readWord(chunk) != AM_BinaryChunkMagic || size < 0 || size > areaLength - offset - 16) {
            AM_STD::debugPrint("FOUND INVALID BINARY CHUNK #%d\n", n);
            return nullptr;
        }
        if (n == number) {
            if (outSize)
                *outSize = size;
            return chunk + 16;
        }
        offset += 16 + static_cast<int64_t>(size);
    }
    return nullptr;
}
