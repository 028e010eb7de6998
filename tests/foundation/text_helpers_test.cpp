/*
 * Checks the C-string helpers: comparing, searching, escaping, editing in place, splitting into
 * lines and turning note names into numbers. Most tests run a table of inputs with the expected
 * text and return value. Where a helper writes into a buffer of limited size, the buffer is filled
 * with 'X' first, so that a write past the limit shows up. The line tests go through readAll,
 * which drives one AM_LineReader to its end and checks its count.
 */
#include "foundation/AM_STD_Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

TEST(TextCompare, StrcmpIsAnEqualityTest)
{
    // Both orders give 1, so the result says only that the texts differ and cannot be used for
    // sorting.
    EXPECT_EQ(AM_STD::Strcmp("abc", "abd"), 1);
    EXPECT_EQ(AM_STD::Strcmp("abd", "abc"), 1);
    EXPECT_EQ(AM_STD::Strcmp("abc", "abc"), 0);
    EXPECT_EQ(AM_STD::Strcmp("", ""), 0);
    EXPECT_EQ(AM_STD::Strcmp("ab", "abc"), 1);
    EXPECT_EQ(AM_STD::Strcmp("abc", "ab"), 1);
    EXPECT_EQ(AM_STD::Strlen(""), 0);
    EXPECT_EQ(AM_STD::Strlen("abc"), 3);
}

TEST(TextSearch, FindAndFindAgree)
{
    // The haystack is empty: its first byte is the terminator, whatever follows.
    static const char emptyHaystack[] = "\0|findmenot|";
    struct Case
    {
        const char* haystack;
        const char* needle;
        int index;
    };
    const Case cases[] = {
        {emptyHaystack, "findmenot", -1},
        {"|findme|", "findme", 1},
        {"|findme|", "findme|", 1}, // ends where the haystack ends
        {"|findme|", "|", 0},
        {"abc", "", -1},            // an empty needle is never found
        {"abab", "abc", -1},        // haystack ends inside a partial match
        {"aaab", "aab", 1},         // a failed partial match resumes at the next position
        {"abc", "ABC", -1},         // exact bytes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.needle) + " in " + c.haystack);
        // The two searches take their arguments in opposite order: find wants the needle first and
        // returns an index, Find wants the haystack first and returns a pointer into it.
        EXPECT_EQ(AM_STD::find(c.needle, c.haystack), c.index);
        const char* hit = AM_STD::Find(c.haystack, c.needle, false);
        if (c.index < 0)
            EXPECT_EQ(hit, nullptr);
        else
            EXPECT_EQ(hit, c.haystack + c.index);
    }
    EXPECT_STREQ(AM_STD::Find("|findme|", "|", false), "|findme|");
    // With the flag set, case is ignored, and the result shows the spelling of the haystack.
    EXPECT_STREQ(AM_STD::Find("Sawtooth", "TOOTH", true), "tooth");
}

TEST(TextSearch, MatchAbbreviation)
{
    struct Case
    {
        const char* candidate;
        const char* pattern;
        int result;
    };
    // The letters of the pattern must occur in order, with gaps allowed and case ignored; one
    // missing letter gives 0. The result is not the pattern length, since "st" and "SAWT" both
    // give 3.
    const Case cases[] = {
        {"Sawtooth", "sw", 2}, {"Sawtooth", "st", 3}, {"Xylo", "x", 1},   {"Sawtooth", "sq", 0},
        {"Sawtooth", "q", 0},  {"Sawtooth", "SAWT", 3}, {"S", "st", 0},   {"", "s", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::matchAbbreviation(c.candidate, c.pattern), c.result) << c.pattern << " vs " << c.candidate;
}

TEST(TextSearch, GetFileName)
{
    // A separator in first or last place does not split: "a/b/" gives "b/", and "/x" stays whole.
    const char* cases[][2] = {
        {"a/b", "b"}, {"a/b/", "b/"}, {"/x", "/x"}, {"C:\\dir\\name.tvq", "name.tvq"},
        {"name", "name"}, {"", ""}, {"a\\b/c", "c"}, {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(AM_STD::getFileName(c[0]), c[1]) << c[0];
    char path[] = "dir/file";
    EXPECT_EQ(AM_STD::getFileName(path), path + 4); // a pointer into the path, not a copy
}

TEST(TextEscape, EscapeAndUnescapeRoundTrip)
{
    // Six characters here need a backslash, so the text grows in place from 13 to 19 characters.
    // The array must have that room.
    char buffer[64] = "a\tb\"c'd\\e\nf\rg";
    EXPECT_EQ(AM_STD::escape(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "a\\tb\\\"c\\'d\\\\e\\nf\\rg");
    EXPECT_EQ(AM_STD::unescape(buffer), buffer);
    // Line ends come back as CR LF; everything else unchanged.
    EXPECT_STREQ(buffer, "a\tb\"c'd\\e\r\nf\r\ng");
}

TEST(TextEscape, EscapeCutsWhatDoesNotFit)
{
    struct Case
    {
        const char* text;
        int size;
        const char* expected;
    };
    // The size includes the terminator, and an escape pair is written whole or not at all. A lone
    // quote therefore needs size 3 and vanishes at size 2.
    const Case cases[] = {
        {"abc", 4, "abc"},
        {"abc", 3, "ab"},
        {"a\tb", 3, "a"},   // the escape pair of the tab would need a third character
        {"a\tb", 4, "a\\t"},
        {"\"", 2, ""},
        {"abc", 1, ""},
    };
    for (const Case& c : cases)
    {
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        std::strcpy(buffer, c.text);
        AM_STD::escape(buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.text << " size " << c.size;
        // Starts after the terminator that strcpy wrote, because the bytes before it no longer
        // hold the fill.
        for (int i = static_cast<int>(std::strlen(c.text)) + 1; i < static_cast<int>(sizeof buffer); ++i)
        {
            EXPECT_EQ(buffer[i], 'X') << "wrote past the text at " << i;
        }
    }
}

TEST(TextEscape, UnescapeRules)
{
    // \r and \n merge only when they stand side by side and differ; two of the same kind are two
    // line ends.
    const char* cases[][2] = {
        {"\\r\\n", "\r\n"},             // one pair gives one CR LF
        {"\\n\\r", "\r\n"},
        {"\\n\\n", "\r\n\r\n"},
        {"\\r\\n\\r\\n", "\r\n\r\n"},
        {"\\r\\r", "\r\n\r\n"},
        {"\\rx\\n", "\r\nx\r\n"},       // another element between breaks the pair
        {"a\\qb", "a\\b"},              // unknown escape: backslash kept, letter dropped
        {"ab\\", "ab\\"},               // trailing backslash kept
        {"\\t\\'\\\"\\\\", "\t'\"\\"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        char buffer[32];
        std::strcpy(buffer, c[0]);
        EXPECT_STREQ(AM_STD::unescape(buffer), c[1]) << c[0];
    }
}

TEST(TextEdit, ToLowerAndReplaceChars)
{
    char target[32];
    EXPECT_EQ(AM_STD::toLower(target, "aaAAlzZ"), 7);
    EXPECT_STREQ(target, "aaaalzz");
    EXPECT_EQ(AM_STD::toLower(target, "1239<>?-_"), 9);
    EXPECT_STREQ(target, "1239<>?-_");
    // '@' and '[' are the neighbours of A and Z, '`' and '{' those of a and z, so a range check
    // that is off by one would show here.
    EXPECT_EQ(AM_STD::toLower(target, "\xC3\x84@[`{"), 6); // only A-Z change
    EXPECT_STREQ(target, "\xC3\x84@[`{");

    char buffer[] = "a:b/c:d";
    EXPECT_EQ(AM_STD::replaceChars(buffer, ":/", '_'), 3);
    EXPECT_STREQ(buffer, "a_b_c_d");
    // A replacement that is itself later in the set is replaced and counted again.
    char chain[] = "ab";
    // The set is worked through one character at a time over the whole text: 'a' gives one
    // replacement, then 'b' matches both letters, which makes 3.
    EXPECT_EQ(AM_STD::replaceChars(chain, "ab", 'b'), 3);
    EXPECT_STREQ(chain, "bb");
}

TEST(TextEdit, ShortenMiddle)
{
    struct Case
    {
        const char* text;
        int len;
        const char* expected;
        int result;
    };
    // Half of len, rounded down, is kept from the front, then come three dots, and the tail fills
    // the rest: 9 gives 4 + 3 + 2.
    const Case cases[] = {
        {"abcdefghijkl", 8, "abcd...l", 8},
        {"abcdefghijkl", 9, "abcd...kl", 9},
        {"abcdefghij", 7, "abcdefg", 7}, // too short for dots
        {"abcdefghij", 10, "abcdefghij", 10},
        {"abc", 8, "abc", 3},
        {"abc", 1, "a", 1},
    };
    for (const Case& c : cases)
    {
        char out[32];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(AM_STD::shortenMiddle(out, c.text, c.len), c.result) << c.text << " " << c.len;
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[c.len + 1], 'X') << "wrote past len + 1 bytes";
    }
    char untouched[4] = "XYZ";
    // Length 0 writes nothing, not even a terminator.
    EXPECT_EQ(AM_STD::shortenMiddle(untouched, "abc", 0), 0);
    EXPECT_STREQ(untouched, "XYZ");
}

std::vector<std::pair<std::string, int>> readAll(const char* text, int maxLen)
{
    AM_LineReader reader(text);
    std::vector<std::pair<std::string, int>> lines;
    char buffer[64];
    std::memset(buffer, 'X', sizeof buffer);
    // The bound keeps a reader that never reports its end from hanging the test.
    for (int guard = 0; guard < 20; ++guard)
    {
        // The result is the stored length plus one, so an empty line gives 1 and stays distinct
        // from the 0 at the end.
        const int result = reader.readLine(buffer, maxLen);
        if (result == 0)
            break;
        EXPECT_EQ(buffer[maxLen + 1], 'X') << "wrote past maxLen + 1 bytes";
        lines.emplace_back(buffer, result);
    }
    // One more read past the end must not raise the line count checked next.
    EXPECT_EQ(reader.readLine(buffer, maxLen), 0) << "stays at the end";
    EXPECT_EQ(reader.getLineCount(), static_cast<int>(lines.size()));
    return lines;
}

TEST(TextLines, ReadLine)
{
    using Lines = std::vector<std::pair<std::string, int>>;
    // CR and LF each end a line on their own, so a CR LF pair yields an extra empty line. What
    // exceeds maxLen is dropped up to the line end, as with "abcd" at 2, and a final line end adds
    // no empty line.
    EXPECT_EQ(readAll("ab\ncd", 10), (Lines{{"ab", 3}, {"cd", 3}}));
    EXPECT_EQ(readAll("ab\r\ncd", 10), (Lines{{"ab", 3}, {"", 1}, {"cd", 3}}));
    EXPECT_EQ(readAll("abcd\nx", 2), (Lines{{"ab", 3}, {"x", 2}}));
    EXPECT_EQ(readAll("ab\n", 10), (Lines{{"ab", 3}}));
    EXPECT_EQ(readAll("\n\rz", 10), (Lines{{"", 1}, {"", 1}, {"z", 2}}));
    EXPECT_EQ(readAll("", 10), Lines{});
    EXPECT_EQ(readAll("abc", 0), (Lines{{"", 1}}));
}

TEST(NoteNames, GetNote)
{
    struct Case
    {
        const char* name;
        float note;
    };
    // C0 is 24 and an octave is 12, so A3 is 24 + 36 + 9 = 69. 'h' and 'b' as first letter name
    // the same note. Octaves 5 and 9 count as 0, and only one digit is read, so "C-14" is octave
    // -1 and gives 12. A missing name or octave falls back to C and 0.
    const Case cases[] = {
        {"C0", 24}, {"C2", 48},  {"h1", 47}, {"B-1", 23}, {"h#1", 48}, {"Db0", 25},  {"A3", 69},
        {"G#4", 80}, {"C5", 24}, {"C-14", 12}, {"c", 24}, {"", 24},    {"E9", 28},   {"f-4", -19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_STD::getNote(c.name), c.note) << c.name;
}

} // namespace
