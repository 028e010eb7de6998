/*
 * Builds chunk areas in memory and looks them up again with findBinaryChunk. An area is a run of
 * chunks with no gaps: a 16-byte header of four 32-bit words, magic and payload size first, then
 * the payload. appendChunk writes such chunks in either byte order, and the tests then ask for
 * them by number, counted from 0. A look-up may rewrite the area it reads, because a chunk in the
 * other byte order is converted in place, so the order of look-ups on one area matters.
 */
#include "AudioModulesFrame/AM_BinaryChunk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

// otherByteOrder: as a machine of the other byte order writes it (header words swapped, and the payload's whole
// words unless it is a byte string).
void appendChunk(std::vector<uint8_t>& area, const std::vector<uint8_t>& payload, bool otherByteOrder = false,
                 bool byteString = false)
{
    AM_BinaryChunkHeader h{AM_BinaryChunkMagic, static_cast<int32_t>(payload.size()), std::bit_cast<uint32_t>(0.0f),
                           std::bit_cast<uint32_t>(1.0f)};
    uint32_t words[4];
    std::memcpy(words, &h, 16);
    std::vector<uint8_t> body = payload;
    if (otherByteOrder) {
        for (uint32_t& w : words)
            w = __builtin_bswap32(w);
        // Only whole words are reversed: for 10 payload bytes i takes 0 and 4, and bytes 8 and 9
        // stay as they are.
        for (size_t i = 0; !byteString && i + 4 <= body.size(); i += 4) {
            std::swap(body[i], body[i + 3]);
            std::swap(body[i + 1], body[i + 2]);
        }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    area.insert(area.end(), bytes, bytes + 16);
    area.insert(area.end(), body.begin(), body.end());
}

TEST(BinaryChunk, HeaderBytesReadCbMA)
{
    std::vector<uint8_t> area;
    appendChunk(area, {});
    EXPECT_EQ(std::memcmp(area.data(), "cbMA", 4), 0);
}

TEST(BinaryChunk, FindsChunksByNumberWithinTheArea)
{
    std::vector<uint8_t> area;
    // The odd payload sizes put the later headers at offsets 19 and 35, so the look-up has to cope
    // with headers off a word boundary.
    appendChunk(area, {1, 2, 3});
    appendChunk(area, {});
    appendChunk(area, {7, 7, 7, 7, 7});
    struct Case {
        int number;
        int size;
        int firstByte;
    };
    // An empty chunk still yields a non-null pointer with size 0; firstByte -1 marks that there is
    // no byte to read.
    for (const Case c : {Case{0, 3, 1}, Case{1, 0, -1}, Case{2, 5, 7}}) {
        int size = -1;
        const uint8_t* payload = findBinaryChunk(area.data(), static_cast<int>(area.size()), c.number, &size, false);
        ASSERT_NE(payload, nullptr) << c.number;
        EXPECT_EQ(size, c.size);
        if (c.firstByte >= 0) {
            EXPECT_EQ(payload[0], c.firstByte);
        }
    }
    for (int number : {-1, 3}) {
        // Starting from -1 shows that a failed look-up itself writes 0 to the size.
        int size = -1;
        EXPECT_EQ(findBinaryChunk(area.data(), static_cast<int>(area.size()), number, &size, false), nullptr);
        EXPECT_EQ(size, 0);
    }
    int size = -1;
    EXPECT_EQ(findBinaryChunk(nullptr, 100, 0, &size, false), nullptr);
}

TEST(BinaryChunk, BadOrTruncatedChunksAreRefused)
{
    std::vector<uint8_t> good;
    appendChunk(good, {1, 2, 3, 4});
    appendChunk(good, {5, 6, 7, 8});

    std::vector<uint8_t> badMagic = good;
    // Each chunk takes 16 + 4 = 20 bytes, so byte 20 opens the second header.
    badMagic[20] ^= 0xff; // second chunk's magic
    std::vector<uint8_t> hugeSize = good;
    const int32_t huge = 0x7fffff00;
    std::memcpy(hugeSize.data() + 4, &huge, 4);
    std::vector<uint8_t> negativeSize = good;
    // With the 16 header bytes this makes a chunk length of -4, which would lead a walk backwards.
    const int32_t negative = -20;
    std::memcpy(negativeSize.data() + 4, &negative, 4);

    struct Case {
        const char* what;
        std::vector<uint8_t>* area;
        int length;
        int number;
    };
    // The good area has 40 bytes: length 39 drops the last payload byte of chunk 1, and length 30
    // leaves 10 of its 16 header bytes.
    const Case cases[] = {
        {"bad magic before the wanted chunk", &badMagic, static_cast<int>(good.size()), 1},
        {"size beyond the area", &hugeSize, static_cast<int>(good.size()), 0},
        {"negative size", &negativeSize, static_cast<int>(good.size()), 0},
        {"payload cut off", &good, static_cast<int>(good.size()) - 1, 1},
        {"header cut off", &good, 30, 1},
    };
    for (const Case& c : cases) {
        int size = -1;
        EXPECT_EQ(findBinaryChunk(c.area->data(), c.length, c.number, &size, false), nullptr) << c.what;
        EXPECT_EQ(size, 0) << c.what;
    }
    int size = 0;
    // Damage behind the wanted chunk does not matter: chunk 0 is still found.
    EXPECT_NE(findBinaryChunk(badMagic.data(), static_cast<int>(badMagic.size()), 0, &size, false), nullptr);
}

TEST(BinaryChunk, OtherByteOrderIsConvertedOnceInPlace)
{
    const std::vector<uint8_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<uint8_t> text = {'a', 'b', 'c', 'd', 'e'};
    std::vector<uint8_t> area;
    appendChunk(area, words, true);
    appendChunk(area, text, true, true);
    EXPECT_EQ(std::memcmp(area.data(), "AMbc", 4), 0);

    int size = 0;
    uint8_t* payload = findBinaryChunk(area.data(), static_cast<int>(area.size()), 0, &size, false);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + size), words);
    EXPECT_EQ(std::memcmp(area.data(), "cbMA", 4), 0);

    // A byte string keeps its payload bytes as they are; a second look-up converts nothing.
    payload = findBinaryChunk(area.data(), static_cast<int>(area.size()), 1, &size, true);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 5), text);
    const std::vector<uint8_t> before = area;
    // Passing false would turn "abcd" into "dcba" if the chunk still counted as unconverted; its
    // header, now in native order, prevents that.
    EXPECT_NE(findBinaryChunk(area.data(), static_cast<int>(area.size()), 1, &size, false), nullptr);
    EXPECT_EQ(area, before);
}

} // namespace
