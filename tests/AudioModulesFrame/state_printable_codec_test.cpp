/*
 * Checks the codec that turns bytes into printable text and back. A text is a '?', a header of up
 * to ten reference longs and 26 reference bytes, a '!', the data tokens, and '=' with a decimal
 * checksum. encode() and decode() wrap the two directions with buffers of known size, while
 * withChecksum() and plainHeader() build texts by hand. The tests go from exact output through
 * round trips to damaged texts, using fixed random seeds so that a failure repeats.
 */
#include "AudioModulesFrame/AM_PrintableCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The buffer gets the promised maximum length, so the check on n also tests that
// AM_encodedTextMaxLength() is large enough. The unused tail is then cut off.
std::string encode(const std::vector<uint8_t>& data)
{
    std::string out(static_cast<size_t>(AM_encodedTextMaxLength(static_cast<int>(data.size()))), '#');
    const int n = encodeBinaryText(out.data(), data.data(), static_cast<int>(data.size()));
    EXPECT_LE(n, static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Decodes into a buffer of exactly `capacity` bytes, so any write past it shows under the address sanitizer.
bool decode(const std::string& text, int capacity, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    int produced = 0;
    const bool ok = decodeBinaryText(buffer.data(), text.data(), static_cast<int>(text.size()), capacity, &produced);
    out.assign(buffer.begin(), buffer.begin() + produced);
    return ok;
}

// The text without line feeds, and the data tokens (after '!', before '=').
std::string joined(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\n')
            out.push_back(c);
    return out;
}
// Works on the joined text, since a line feed may fall between tokens: "...!A=15165" gives "A".
// The text must contain both marks.
std::string dataTokens(const std::string& text)
{
    const std::string j = joined(text);
    const size_t bang = j.find('!');
    return j.substr(bang + 1, j.find('=') - bang - 1);
}

// Appends "=checksum" to a hand-made text so that the decoder gets past the checksum to the part under test.
std::string withChecksum(const std::string& body)
{
    // Adds up the characters above 0x20, so blanks and line feeds don't count. The leading '?' is
    // part of the sum; the '=' and the digits are not.
    uint32_t sum = 0;
    for (char c : body)
        if (static_cast<unsigned char>(c) > 0x20)
            sum += static_cast<unsigned char>(c);
    return body + "=" + std::to_string(sum);
}

// Ten zero longs of eight letters each, then 26 bytes of two letters each, where 'a' to 'p' stand
// for the nibbles 0 to 15. The last byte ends in '!' instead of ':'.
std::string plainHeader()
{
    std::string h = "?";
    for (int i = 0; i < 10; ++i)
        h += "aaaaaaaa:";
    for (int i = 0; i < 26; ++i) {
        h += static_cast<char>('a' + (i >> 4));
        h += static_cast<char>('a' + (i & 15));
        h += i < 25 ? ":" : "!";
    }
    return h; // reference bytes 0x00..0x19 as 'A'..'Z'
}

TEST(PrintableCodec, OneByteBlockEncodesExactly)
{
    std::string expected = "?";
    for (int i = 0; i < 10; ++i)
        expected += "aaaaaaaa:";
    // After the one byte that occurs, the other 25 places go to the unused values in rising order,
    // 0x00 to 0x18.
    expected += "eb"; // 0x41, the only byte that starts a run
    for (int b = 0; b <= 0x18; ++b) {
        expected += ':';
        expected += static_cast<char>('a' + (b >> 4));
        expected += static_cast<char>('a' + (b & 15));
    }
    expected += "!A=15165";
    // The later break goes in first; the other way round, the first insertion would shift the text
    // and put the second break one character early.
    expected.insert(128, "\n");
    expected.insert(64, "\n");
    EXPECT_EQ(encode({0x41}), expected);
}

TEST(PrintableCodec, EmptyBlockIsHeaderAndChecksum)
{
    const std::string text = encode({});
    EXPECT_EQ(dataTokens(text), "");
    std::vector<uint8_t> out;
    EXPECT_TRUE(decode(text, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(PrintableCodec, TokensOfTheFormat)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::string tokens;
    };
    std::vector<uint8_t> word(16);
    for (int k = 0; k < 4; ++k) {
        word[4 * k + 0] = 1;
        word[4 * k + 1] = 2;
        word[4 * k + 2] = 3;
        word[4 * k + 3] = 4;
    }
    // All 30 values tie with one run each, and ties go to the lower value, so the 26 letters cover
    // 0x00 to 0x19.
    std::vector<uint8_t> manyRuns;
    for (int i = 0; i < 30; ++i) {
        manyRuns.push_back(static_cast<uint8_t>(i)); // 30 bytes with one run each: 0x1a..0x1d get no letter
    }
    std::vector<uint8_t> fiveUnlettered = manyRuns;
    fiveUnlettered.insert(fiveUnlettered.end(), {0xee, 0xee, 0xee, 0xee, 0xee}); // 35 bytes: no long tokens
    // A digit counts further copies: "A4" is 1 + 4 = 5 bytes and "q3" is 1 + 3 = 4 words. Words
    // use letters from 'q' on. Nine bytes aren't a multiple of 4, so that case is written byte by
    // byte, with 0 at 'B' and 1 to 4 at 'C' to 'F'.
    const Case cases[] = {
        {"a run of five equal bytes", {0x41, 0x41, 0x41, 0x41, 0x41}, "A4"},
        {"one repeated word", word, "q3"},
        // The word 1 2 3 4 is a reference long (its runs are taken off its bytes), so 9 ranks first: 'A'.
        {"length not a multiple of 4", {1, 2, 3, 4, 1, 2, 3, 4, 9}, "CDEFCDEFA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dataTokens(encode(c.data)), c.tokens) << c.what;

    // A run of an unlettered byte: its nibbles and the repeat count.
    const std::string tokens = dataTokens(encode(fiveUnlettered));
    // 0xee has no letter, so it is written as its nibbles, 14 and 14, giving "oo"; the 4 adds the
    // remaining copies.
    EXPECT_EQ(tokens.substr(tokens.size() - 3), "oo4") << tokens;
}

TEST(PrintableCodec, ZeroWordMatchesTheFirstUnfilledLong)
{
    // Two distinct words fill entries 0 and 1; a zero word then matches entry 2 (value 0) and is its letter.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8};
    const std::string text = encode(data);
    EXPECT_EQ(dataTokens(text), "qsr");
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(text, 12, out));
    EXPECT_EQ(out, data);
}

TEST(PrintableCodec, RoundTripsAndKeepsLinesOf64)
{
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> blocks = {{}, {0}, {0xff, 0xff}, std::vector<uint8_t>(1000, 0)};
    for (int size : {3, 4, 17, 64, 256, 1001, 4096}) {
        std::vector<uint8_t> noise(static_cast<size_t>(size));
        for (auto& b : noise)
            b = static_cast<uint8_t>(random());
        blocks.push_back(noise);
        std::vector<uint8_t> sparse(static_cast<size_t>(size));
        for (auto& b : sparse)
            b = random() % 7 == 0 ? static_cast<uint8_t>(random() % 4) : 0;
        blocks.push_back(sparse);
        // Five possible floats repeat often, which exercises the word tokens. The size is rounded
        // down to whole floats, so 17 becomes 16 and 3 becomes an empty block.
        std::vector<uint8_t> floats(static_cast<size_t>(size / 4 * 4));
        for (size_t i = 0; i + 4 <= floats.size(); i += 4) {
            const float f = static_cast<float>(random() % 5) * 0.25f;
            std::memcpy(&floats[i], &f, 4);
        }
        blocks.push_back(floats);
    }
    for (const auto& block : blocks) {
        const std::string text = encode(block);
        size_t lineStart = 0;
        // Runs one step past the text so that the last line, which has no line feed, is measured
        // too. That line may be short; a line ended by a feed must have exactly 64 characters.
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n') {
                EXPECT_LE(i - lineStart, 64u);
                if (i < text.size()) {
                    EXPECT_EQ(i - lineStart, 64u);
                }
                lineStart = i + 1;
            }
        std::vector<uint8_t> out;
        ASSERT_TRUE(decode(text, static_cast<int>(block.size()), out)) << block.size();
        EXPECT_EQ(out, block);
        // The shorter overload, given no output buffer, must accept the same text for the block's
        // size.
        EXPECT_TRUE(decodeBinaryText(nullptr, text.c_str(), static_cast<int>(block.size())));
    }
}

TEST(PrintableCodec, BlanksAnywhereDecodeToTheSameBytes)
{
    std::vector<uint8_t> block(300);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 % 13);
    // The encoder's own line feeds are removed first, so the blanks put in below are the only ones
    // and may split a token or the checksum digits.
    const std::string text = joined(encode(block));
    std::mt19937 random(3);
    std::string spaced;
    for (char c : text) {
        if (random() % 3 == 0)
            spaced += " \r\n\t"[random() % 4];
        spaced += c;
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(decode(spaced, 300, out));
    EXPECT_EQ(out, block);
    // Text before the '?' is skipped.
    ASSERT_TRUE(decode("$$$$300\nanything" + text, 300, out));
    EXPECT_EQ(out, block);
}

TEST(PrintableCodec, EveryChangedCharacterFailsTheChecksum)
{
    const std::vector<uint8_t> block = {9, 9, 9, 1, 2, 3, 4, 1, 2, 3, 4, 0x41, 0x80, 0xfe};
    const std::string text = encode(block);
    const size_t equals = text.find('=');
    // Starts after the '?', which the decoder searches for. Each change moves the sum by one, with
    // 'z' going down to 'y'. Line feeds are skipped because the sum ignores them, so changing one
    // to the next code would go unnoticed.
    for (size_t i = 1; i < equals; ++i) {
        if (text[i] == '\n')
            continue;
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] == 'z' ? 'y' : changed[i] + 1);
        std::vector<uint8_t> out;
        EXPECT_FALSE(decode(changed, 64, out)) << i;
    }
}

TEST(PrintableCodec, MalformedTextsFailWithoutOverrun)
{
    const std::string h = plainHeader();
    // One entry more than the header has room for, here longs and below bytes. The checksum is
    // made valid, so the refusal has to come from the header check.
    std::string elevenLongs = "?";
    for (int i = 0; i < 11; ++i)
        elevenLongs += "abcdefgh:";
    std::string twentySevenBytes = "?";
    for (int i = 0; i < 27; ++i)
        twentySevenBytes += "ab:";
    struct Case {
        const char* what;
        std::string text;
        int capacity;
        bool ok;
        int produced;
    };
    // "A9" is 1 + 9 = 10 bytes, so it fails at capacity 9 and fits at 10; "q" needs 4 and fails at
    // 3. The huge count must not wrap into a small number. In the last case '[', '`' and '{'
    // produce nothing, leaving A and B.
    const Case cases[] = {
        {"good", withChecksum(h + "ABC"), 3, true, 3},
        {"no question mark", "abc=123", 10, false, 0},
        {"no checksum", h + "ABC", 10, false, 0},
        {"checksum digits cut", withChecksum(h + "A").substr(0, withChecksum(h + "A").size() - 1), 10, false, 0},
        {"eleven reference longs", withChecksum(elevenLongs + "!A"), 10, false, 0},
        {"twenty-seven reference bytes", withChecksum(twentySevenBytes + "!A"), 10, false, 0},
        {"token of 16 letters", withChecksum("?abcdefghabcdefgha:!A"), 10, false, 0},
        {"header without end", withChecksum("?aaaaaaaa:ab"), 10, false, 0},
        {"bad second nibble", withChecksum(h + "aZ"), 10, false, 0},
        {"token starting with a digit", withChecksum(h + "5A"), 10, false, 0},
        {"output past capacity", withChecksum(h + "A9"), 9, false, 0},
        {"repeat at capacity", withChecksum(h + "A9"), 10, true, 10},
        {"long past capacity", withChecksum(h + "q"), 3, false, 0},
        {"huge repeat count", withChecksum(h + "A9999999999999999"), 100, false, 0},
        {"skipped punctuation", withChecksum(h + "A[`{B"), 2, true, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(decode(c.text, c.capacity, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(static_cast<int>(out.size()), c.produced) << c.what;
        }
    }
}

TEST(PrintableCodec, TruncatedAndGarbledTextsAreSafe)
{
    std::mt19937 random(11);
    std::vector<uint8_t> block(200);
    for (auto& b : block)
        b = static_cast<uint8_t>(random() % 40);
    const std::string text = encode(block);
    // The checksum stands at the very end, so any shortened text has lost at least one digit of it
    // and must fail.
    for (size_t cut = 0; cut < text.size(); cut += 3) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(decode(text.substr(0, cut), 200, out)) << cut;
    }
    // The output capacity runs from 0 to 249 around the block's 200 bytes, so texts that still
    // decode meet buffers both too small and large enough. Replaced characters may be any byte,
    // including zero.
    for (int round = 0; round < 2000; ++round) {
        std::string garbled = text;
        for (int k = 0; k < 3; ++k)
            garbled[random() % garbled.size()] = static_cast<char>(random() % 256);
        std::vector<uint8_t> out;
        decode(garbled, static_cast<int>(random() % 250), out); // only safety matters here
    }
}

} // namespace
