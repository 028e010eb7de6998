// UTF-8 <-> UTF-16 codec: well-formed text, the lossless escape of invalid bytes, bounded output.
#include "foundation/AM_Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using AM_Utf8::toUtf16;
using AM_Utf8::toUtf8;

TEST(Utf8, WellFormedTextConverts)
{
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; // a, e acute, euro, U+1F600
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(toUtf16(text), wide);
    EXPECT_EQ(toUtf8(wide), text);
    EXPECT_EQ(AM_Utf8::utf16Length(text.data(), text.size()), 5u);
    EXPECT_EQ(AM_Utf8::utf8Length(wide.data(), wide.size()), 10u);
}

TEST(Utf8, InvalidBytesBecomeEscapesAndComeBack)
{
    struct Case
    {
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {"\xff", u"\xdcff"},
        {"a\x80z", u"a\xdc80z"},                         // stray continuation byte
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                  // overlong '/'
        {"\xe2\x82", u"\xdce2\xdc82"},                  // truncated at the end
        {"\xe2\x82x", u"\xdce2\xdc82x"},                // truncated in the middle
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},        // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"}, // above U+10FFFF
        {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},        // the escape of 0x80 written as UTF-8 stays bytes
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(toUtf16(c.bytes), c.wide);
        EXPECT_EQ(toUtf8(toUtf16(c.bytes)), c.bytes);
    }
    // Every single byte and every pair of bytes round-trips.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
        {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(toUtf8(toUtf16(bytes)), bytes) << a << ' ' << b;
        }
}

TEST(Utf8, UnpairedSurrogatesWithoutAByteEncodeAsReplacement)
{
    EXPECT_EQ(toUtf8(u"\xd800x"), "\xef\xbf\xbdx");
    EXPECT_EQ(toUtf8(u"\xdc00"), "\xef\xbf\xbd");
    EXPECT_EQ(toUtf8(std::u16string(1, u'\xd83d')), "\xef\xbf\xbd"); // high half cut off at the end
}

TEST(Utf8, BoundedOutputStopsOnACodePointBoundary)
{
    const std::u16string wide = u"a\u20ac\U0001F600";
    char out[8] = {};
    size_t read = 0;
    EXPECT_EQ(toUtf8(wide.data(), wide.size(), out, 3, &read), 1u); // the euro needs 3 bytes
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(toUtf8(wide.data(), wide.size(), out, 7, &read), 4u); // the emoji needs 4
    EXPECT_EQ(read, 2u);

    const std::string text = "\xf0\x9f\x98\x80!";
    char16_t units[4] = {};
    size_t used = 0;
    EXPECT_EQ(toUtf16(text.data(), text.size(), units, 1, &used), 0u); // a surrogate pair is never split
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(toUtf16(text.data(), text.size(), units, 3, &used), 3u);
    EXPECT_EQ(used, 5u);
}

TEST(Utf8, CutTailIsDroppedOnlyWhenItIsAPrefix)
{
    struct Case
    {
        std::string bytes;
        size_t kept;
    };
    const Case cases[] = {
        {"ab", 2},
        {"a\xc3", 1},
        {"a\xe2\x82", 1},
        {"a\xf0\x9f\x98", 1},
        {"a\xf0\x9f\x98\x80", 5},
        {"a\xc3\xa9", 3},
        {"a\x80", 2},     // a stray byte is not a cut sequence
        {"a\xe0\x80", 3}, // nor an overlong start
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_Utf8::withoutCutTail(c.bytes.data(), c.bytes.size()), c.kept) << c.bytes.size();
}

// A text that fits keeps every byte, whatever they are; a cut one ends where a character of the whole text ends.
TEST(Utf8, FitPrefixCutsOnlyWhatDoesNotFit)
{
    struct Case
    {
        std::string bytes;
        size_t capacity;
        size_t kept;
    };
    const Case cases[] = {
        {"Caf\xe9", 4, 4},                // a lone lead byte that fits stays
        {"Caf\xe9", 3, 3},
        {"\xe9\xe9\xe9\xe9\xe9", 3, 3},   // lone lead bytes are one character each
        {"ab\xc3\xa9", 3, 2},            // never half a character
        {"ab\xc3\xa9", 4, 4},
        {"a\xf0\x9f\x98\x80" "b", 4, 1},
        {"a\xf0\x9f\x98\x80" "b", 5, 5},
        {"a\xf0\x9f\x98", 2, 2},        // a sequence cut off in the text itself is bytes of their own
        {"abc", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_Utf8::fitPrefix(c.bytes.data(), c.bytes.size(), c.capacity), c.kept)
            << c.bytes.size() << " in " << c.capacity;
}
// Fixed-size name fields and C strings alike: never more than the room, never half a character, always terminated.
TEST(Utf8, CopyBoundedKeepsWholeCharactersAndTerminates)
{
    struct Case
    {
        std::string bytes; // the source field, exactly this long (no terminator after it)
        size_t capacity;
        size_t maxBytes;
        std::string copied;
    };
    const Case cases[] = {
        {std::string("ab\0", 3), 8, SIZE_MAX, "ab"},
        {std::string("ab\xc3\xa9\0", 5), 4, SIZE_MAX, "ab"},       // the room cuts e acute: it goes whole
        {std::string("ab\xc3\xa9\0", 5), 5, SIZE_MAX, "ab\xc3\xa9"},
        {std::string("a\xe2\x82\xac" "b\0", 6), 4, SIZE_MAX, "a"},  // the euro sign never half
        {std::string("ab\xc3\0", 4), 8, SIZE_MAX, "ab\xc3"},        // bytes of a text that fits stay as they are
        {std::string("ab\xc3\0", 4), 4, SIZE_MAX, "ab\xc3"},
        {"ab\xc3\xa9", 8, 3, "ab"},                                  // an unterminated field is read to its size
        {"ab\xc3\xa9", 8, 4, "ab\xc3\xa9"},
        {"abcd", 3, 4, "ab"},
        {"abcd", 1, 4, ""},
    };
    for (const Case& c : cases)
    {
        // Heap copies of the exact size, so a read past the field or a write past the room is caught.
        std::vector<char> field(c.bytes.begin(), c.bytes.end());
        std::vector<char> out(c.capacity, 'x');
        const size_t n = AM_Utf8::copyBounded(out.data(), out.size(), field.data(), c.maxBytes);
        EXPECT_EQ(std::string(out.data()), c.copied) << c.bytes.size() << " into " << c.capacity;
        EXPECT_EQ(n, c.copied.size());
    }
    char room[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(AM_Utf8::copyBounded(room, sizeof room, nullptr), 0u);
    EXPECT_EQ(room[0], 0);
    EXPECT_EQ(AM_Utf8::copyBounded(room + 1, 0, "abc"), 0u);
    EXPECT_EQ(room[1], 'x');
}
} // namespace
