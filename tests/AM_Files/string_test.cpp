// AM_String: lengths, comparisons, extensions, UTF-8 conversion, validity assertions.
#include "AM_Files/AM_String.h"

#include "foundation/AM_Debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The message an assertion throws, or "no exception".
template <class F> std::string thrown(F f)
{
    // Only a thrown const char* is turned into text. An exception of another type passes through
    // to gtest and fails the test.
    try
    {
        f();
    }
    catch (const char* text)
    {
        return text;
    }
    return "no exception";
}

std::string narrow(const AM_String& s)
{
    std::string out(static_cast<size_t>(s.narrowLength()) + 1, '\0');
    s.copyToBuffer(out.data(), s.narrowLength(), 0);
    out.pop_back();
    return out;
}

TEST(AmString, BuildsFromNarrowAndWideText)
{
    AM_String narrowText("normal char");
    AM_String wideText(u"normal WChar");
    EXPECT_EQ(narrowText.length(), 11);
    EXPECT_EQ(wideText.length(), 12);
    EXPECT_EQ(*narrowText[0], u'n');
    EXPECT_EQ(*wideText[0], u'n');
    // Counts two bytes per character and includes the terminator: (12 + 1) * 2 = 26.
    EXPECT_EQ(wideText.byteSize(), 26);
    EXPECT_TRUE(AM_String(u"normal WChar") == wideText);
    EXPECT_TRUE(AM_String("njk=!?t not the same") != wideText);
    EXPECT_FALSE(AM_String(u"normal WChaR") == wideText);

    AM_String empty("");
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.isEmpty());
    // The cast picks the narrow constructor, which takes null as an empty text. The wide
    // constructor throws on null instead.
    EXPECT_EQ(AM_String(static_cast<const char*>(nullptr)).length(), 0);
    EXPECT_EQ(AM_String().byteSize(), 2);
}

// A cleared string has no buffer at all, unlike an empty one, which still holds a terminator and
// reports 2 bytes. isEmpty, chars, byteSize and findLastFrom accept this state, while the calls
// wrapped in thrown() refuse it.
TEST(AmString, ClearedStringIsNotValid)
{
    AM_String s("text");
    s.clear();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.chars(), nullptr);
    EXPECT_EQ(s.byteSize(), 0);
    EXPECT_EQ(s.findLastFrom(u't', 0), -1);
    EXPECT_EQ(thrown([&] { (void)s.length(); }), "string not valid");
    EXPECT_EQ(thrown([&] { s[0]; }), "string not valid");
    EXPECT_EQ(thrown([&] { s.findLast(u'.'); }), "string not valid");
    EXPECT_EQ(thrown([&] { s.removeExtension(); }), "string not valid");
    // Here the object is valid and the argument is not: the check covers both sides.
    EXPECT_EQ(thrown([&] { AM_String("x").endsWith(s); }), "string not valid");

    AM_String copy("keep");
    copy = s; // assigning a not-valid string makes this one not valid
    EXPECT_EQ(copy.chars(), nullptr);

    s.appendChar(u'a'); // an append starts a new text
    EXPECT_EQ(s.length(), 1);
    s.clear();
    s.append(u"new");
    EXPECT_EQ(s.length(), 3);
}

TEST(AmString, AssertionsLogTheirSourceAndLine)
{
    // Static storage lets the lambda below use the text without a capture. It also survives a
    // repeated run of the test, so it is cleared first.
    static std::string logged;
    logged.clear();
    AM_Debug::setDebuggerOutput([](const char* text, int length) { logged.append(text, static_cast<size_t>(length)); });
    AM_String s("ab");
    // The text has two characters, so index 2 is already refused even though the terminator is
    // stored there.
    const std::string position = thrown([&] { s[2]; });
    const std::string negative = thrown([&] { s[-1]; });
    const std::string nullText = thrown([&] { s.append(nullptr); });
    const std::string nullChars = thrown([&] { s.appendChars(nullptr, 2); });
    const std::string nullWide = thrown([] { AM_String bad(static_cast<const char16_t*>(nullptr)); });
    // Detached before the checks, so that later output no longer ends up in this text.
    AM_Debug::setDebuggerOutput(nullptr);
    EXPECT_EQ(position, "illegal Position");
    EXPECT_EQ(negative, "illegal Position");
    EXPECT_EQ(nullText, "parameter error");
    EXPECT_EQ(nullChars, "parameter error");
    EXPECT_EQ(nullWide, "parameter error");
    // The source name and line number are part of the expected text, so a change to what the
    // assertions report breaks these checks.
    EXPECT_NE(logged.find("Assert failed at AM_Files\\AM_String line 129: \"illegal Position\""), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("line 435: \"parameter error\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("line 445: \"parameter error\""), std::string::npos) << logged;
    // The refused appends left the text untouched.
    EXPECT_EQ(s.length(), 2);
}

// The count leaves out the terminator, so the buffer needs count + 1 bytes. The result is the
// number of bytes written with the terminator, 10 + 1 = 11 for the full text, or 0 when the text
// was cut.
TEST(AmString, CopyToBufferCutsAtTheCount)
{
    AM_String digits("0123456789");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(digits.copyToBuffer(buffer, 5, 0), 0); // did not fit
    EXPECT_STREQ(buffer, "01234");
    EXPECT_EQ(buffer[6], '#'); // count + 1 bytes touched, no more
    EXPECT_EQ(digits.copyToBuffer(buffer, 1, 0), 0);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(digits.copyToBuffer(buffer, 15, 0), 11);
    EXPECT_STREQ(buffer, "0123456789");
    EXPECT_EQ(digits.copyToBuffer(buffer, 10, 0), 11); // an exact fit: text and terminator were written
    EXPECT_STREQ(buffer, "0123456789");
    EXPECT_EQ(digits.copyToBuffer(buffer, 9, 0), 0);
    // From position 7 the text "789" remains, so 3 bytes and a terminator give 4.
    EXPECT_EQ(digits.copyToBuffer(buffer, 15, 7), 4);
    EXPECT_STREQ(buffer, "789");
    EXPECT_EQ(digits.copyToBuffer(buffer, 15, 11), 0); // start past the end
    EXPECT_STREQ(buffer, "");

    AM_String euro(u"1\u20ac");
    std::memset(buffer, '#', sizeof buffer);
    // The euro sign takes 3 bytes. After the "1" only 2 of the 3 allowed bytes are left, so the
    // sign is dropped whole; a count of 4 fits it and returns 5.
    EXPECT_EQ(euro.copyToBuffer(buffer, 3, 0), 0);
    EXPECT_STREQ(buffer, "1"); // never half a character
    EXPECT_EQ(euro.copyToBuffer(buffer, 4, 0), 5);
    EXPECT_STREQ(buffer, "1\xe2\x82\xac");
    EXPECT_EQ(euro.narrowLength(), 4);
}

TEST(AmString, NonAsciiAndInvalidBytesRoundTrip)
{
    // The first literal is split before the "e" because a hex escape would otherwise take that
    // letter in as another digit.
    const char* names[] = {
        "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\xb9.tvq", // valid UTF-8 with a 4-byte character
        "bad\xff\xfe name\x80.tvq",                              // bytes that are not UTF-8
        "\xe2\x82 cut",                                           // a cut sequence
    };
    for (const char* name : names)
    {
        AM_String s(name);
        // Bytes that are not UTF-8 must come back unchanged, so a file name with a broken encoding
        // still names the same file after conversion.
        EXPECT_EQ(narrow(s), name);
        AM_String copy(s);
        AM_String rebuilt;
        rebuilt.appendNarrow(name);
        EXPECT_TRUE(copy == s);
        EXPECT_TRUE(rebuilt == s);
    }
    AM_String wide(u"Gr\u00fc\u00dfe");
    // Five wide characters here, but seven bytes in narrow form, as two of them take two bytes
    // each.
    EXPECT_EQ(wide.length(), 5);
    EXPECT_TRUE(AM_String(narrow(wide).c_str()) == wide);
}

TEST(AmString, ExtensionsAndSuffixes)
{
    struct Case
    {
        const char16_t* text;
        bool hasExtension;
        const char16_t* extension;
        bool removed;
        const char16_t* withoutExtension;
    };
    // The last dot decides. A dot at the start still yields an extension for ".hidden" but is
    // never removed, so the name cannot become empty. "name." has an extension of length 0, and
    // removing it takes the dot away.
    const Case cases[] = {
        {u"name.tvq", true, u"tvq", true, u"name"},
        {u"name", false, u"", false, u"name"},
        {u"a.b.tvq", true, u"tvq", true, u"a.b"},
        {u".hidden", true, u"hidden", false, u".hidden"},
        {u".", false, u"", false, u"."},
        {u"name.", true, u"", true, u"name"},
    };
    for (const Case& c : cases)
    {
        AM_String s(c.text);
        AM_String ext("old");
        EXPECT_EQ(s.getExtension(ext), c.hasExtension) << narrow(s);
        // The output is compared only on success; its content after a false result is left open.
        if (c.hasExtension)
        {
            EXPECT_TRUE(ext == AM_String(c.extension)) << narrow(s);
        }
        EXPECT_EQ(s.removeExtension(), c.removed) << narrow(s);
        EXPECT_TRUE(s == AM_String(c.withoutExtension)) << narrow(s);
    }
    // Source and output are the same object, so the extension must be taken before the old text is
    // overwritten.
    AM_String self(u"x.tvq");
    EXPECT_TRUE(self.getExtension(self));
    EXPECT_TRUE(self == AM_String(u"tvq"));

    // Suffixes are compared without regard to case, also outside ASCII, and need no dot in front.
    EXPECT_TRUE(AM_String("Bass.TVQ").endsWith(AM_String("tvq")));
    EXPECT_TRUE(AM_String(u"\u00c9T\u00c9").endsWith(AM_String(u"t\u00e9")));
    EXPECT_FALSE(AM_String("vq").endsWith(AM_String("tvq")));
    EXPECT_FALSE(AM_String("Bass.tvx").endsWith(AM_String("tvq")));

    AM_String path(u"a/b/c");
    EXPECT_EQ(path.findLast(u'/'), 3);
    EXPECT_EQ(path.findLast(u'x'), -1);
    // The search runs backwards and includes the start: position 2 is "b", then position 1 is the
    // slash.
    EXPECT_EQ(path.findLastFrom(u'/', 2), 1);
    EXPECT_EQ(path.findLastFrom(u'/', 0), -1);
    EXPECT_EQ(path.findLastFrom(u'/', 5), -1); // start outside the text
}

TEST(AmString, Appends)
{
    AM_String s("x");
    s.appendChars(u"ab", 5); // the text ends before the count
    EXPECT_EQ(s.length(), 3);
    EXPECT_TRUE(s == AM_String("xab"));
    s.appendChars(u"cdef", 2);
    EXPECT_TRUE(s == AM_String("xabcd"));
    s.appendString(AM_String(u"!"));
    // Arguments are start and count: 3 characters from position 2 of "0123456" are "234".
    s.appendPart(AM_String("0123456"), 2, 3);
    EXPECT_TRUE(s == AM_String("xabcd!234"));
    s.appendPart(AM_String("01"), 1, 10); // clipped to the other's text
    s.appendPart(AM_String("01"), 5, 1);  // start outside: nothing
    EXPECT_TRUE(s == AM_String("xabcd!2341"));
    // The source pointer lies in the string's own buffer, so growing the text must not lose those
    // characters before they are copied.
    s.appendChars(s.chars() + 1, 2); // a part of itself
    EXPECT_TRUE(s == AM_String("xabcd!2341ab"));
    // The count is in wide characters, not bytes: the source has 5 bytes, and the 2 characters
    // taken from it use 3 of them.
    s.appendNarrowChars("\xc3\xa9t\xc3\xa9", 2); // room for two characters only
    EXPECT_TRUE(s == AM_String(u"xabcd!2341ab\u00e9t"));
    s.appendNarrowChars("\xf0\x9f\x98\x80", 1); // a surrogate pair is never split
    // Twelve characters plus the two accepted above make 14; the pair needs two places and only
    // one was allowed, so nothing was added.
    EXPECT_EQ(s.length(), 14);
    // A cleared argument counts as a bad parameter here, whereas endsWith reports "string not
    // valid" for it.
    EXPECT_EQ(thrown([&] {
                  AM_String bad;
                  bad.clear();
                  s.appendString(bad);
              }),
              "parameter error");
}

TEST(AmString, DescribeShowsTheFirst32Bytes)
{
    // The text is 8 characters longer than the limit, so the cut at 32 shows. The prefix is not
    // counted.
    AM_String longName(std::string(40, 'n').c_str());
    EXPECT_EQ(std::string(longName.describe()), "AM_String:" + std::string(32, 'n'));
    AM_String cleared("x");
    cleared.clear();
    // A cleared string must be describable without an assertion and gives the bare prefix.
    EXPECT_STREQ(cleared.describe(), "AM_String:");
}
} // namespace
