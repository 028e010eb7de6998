// The framework's scanf and number readers: literal skipping, kept targets, bounded text, '.' or ','.
#include "foundation/AM_STD_Format.h"

#include "foundation/AM_Debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
TEST(Scanner, ReadsTheDocumentedCases)
{
    int i = -1;
    EXPECT_EQ(SScanf("42", "%d", &i), 1);
    EXPECT_EQ(i, 42);

    // Set back to -1, so that a stored 0 could be told from an untouched target.
    i = -1;
    EXPECT_EQ(SScanf("abc", "%d", &i), 1); // counted, but the target keeps its value
    EXPECT_EQ(i, -1);

    float f = 0;
    EXPECT_EQ(SScanf("3,5", "%f", &f), 1);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(SScanf("  -2.25", "%f", &f), 1);
    EXPECT_EQ(f, -2.25f);
    // A precision is accepted in a scan format but does not limit or round what is read.
    EXPECT_EQ(SScanf("0.1", "%.3f", &f), 1);
    EXPECT_EQ(f, 0.1f);

    EXPECT_EQ(SScanf("ff", "%x", &i), 1);
    EXPECT_EQ(i, 255);
    EXPECT_EQ(SScanf("ML7", "ML%d", &i), 1);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(SScanf("x=5", "y=%d", &i), 1); // literals are skipped, not compared
    EXPECT_EQ(i, 5);

    // The first %s ends at ',', the character that follows it in the format; the last one runs to
    // the end of the input.
    int n = 0;
    char a[8] = "", b[8] = "";
    EXPECT_EQ(SScanf("12:ab,cd", "%d:%s,%s", &n, a, b), 3);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "cd");

    int page = 0, value = 0;
    char name[16] = "";
    EXPECT_EQ(SScanf("Page3:name, 7", "Page%d:%s, %d", &page, name, &value), 3);
    EXPECT_EQ(page, 3);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(value, 7);

    char c1 = 0, c2 = 0;
    EXPECT_EQ(SScanf("xy", "%c%c", &c1, &c2), 2);
    EXPECT_EQ(c1, 'x');
    EXPECT_EQ(c2, 'y');

    // The 9 shows that nothing was stored even though the conversion is counted. 4000000000 lies
    // above the largest signed 32-bit value, so it also proves that %u keeps the full unsigned
    // range.
    unsigned u = 9;
    EXPECT_EQ(SScanf("-5", "%u", &u), 1); // no sign for %u: nothing read
    EXPECT_EQ(u, 9u);
    EXPECT_EQ(SScanf("4000000000", "%u", &u), 1);
    EXPECT_EQ(u, 4000000000u);
}

TEST(Scanner, EndsWithTheInputOrTheFormat)
{
    // A conversion counts only if input is left when it is reached: "abc" counts for %d in the
    // test above, while an empty or all-blank text gives 0. The starting values 1 and 2 show which
    // targets stayed untouched.
    int a = 1, b = 2;
    EXPECT_EQ(SScanf("", "%d", &a), 0);
    EXPECT_EQ(SScanf("   ", "%d %d", &a, &b), 0);
    EXPECT_EQ(SScanf("5", "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(SScanf("5 6", "", &a), 0);
}

TEST(Scanner, NullTargetSkipsItsConversionWithoutConsuming)
{
    int b = 0;
    // The null %d consumes nothing, so the blank of the format skips the '5'.
    EXPECT_EQ(SScanf("5 6", "%d %d", nullptr, &b), 1);
    EXPECT_EQ(b, 6);
}

TEST(Scanner, TextIsBoundedByItsTarget)
{
    // The scanner learns the size from the array type: 4 bytes hold "abc" and the terminator, and
    // "defg" is dropped before the ':' is matched up.
    char small[4];
    std::memset(small, '#', sizeof small);
    int after = 0;
    // What does not fit is skipped up to the delimiter, so the rest of the format stays in step.
    EXPECT_EQ(SScanf("abcdefg:5", "%s:%d", small, &after), 2);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(after, 5);

    // AM_ScanText carries the capacity that a plain pointer lacks. Of its 4 bytes one goes to the
    // terminator, and the 3 left hold one 2-byte letter but not half of the second.
    char heap[8];
    std::memset(heap, '#', sizeof heap);
    EXPECT_EQ(SScanf("\xc3\xa9\xc3\xa9", "%s", AM_ScanText{heap, 4}), 1);
    EXPECT_STREQ(heap, "\xc3\xa9"); // cut on a code-point boundary
    EXPECT_EQ(heap[4], '#');

    char one = '#';
    EXPECT_EQ(SScanf("word", "%s", &one), 1); // a bare char* holds only the terminator
    EXPECT_EQ(one, '\0');
}

TEST(Scanner, ProgrammingErrorsThrow)
{
    int i = 0;
    float f = 0;
    // The errors are thrown as plain C strings, not as std::exception objects, so the handler has
    // to catch const char*.
    auto message = [](auto scan) -> std::string {
        try
        {
            scan();
        }
        catch (const char* text)
        {
            return text;
        }
        return "no exception";
    };
    // The input must still hold the "2": the missing pointer is noticed only when the second %d is
    // reached with text left to read.
    EXPECT_EQ(message([&] { SScanf("1 2", "%d %d", &i); }), "Error in getNextPtr");
    // Targets keep their type, so a float behind %d is refused instead of being overwritten with
    // integer bits.
    EXPECT_EQ(message([&] { SScanf("1", "%d", &f); }), "SScanf target mismatch");
    EXPECT_EQ(message([&] { SScanf("1", "%f", &i); }), "SScanf target mismatch");
}

TEST(Scanner, UpperSIsLoggedAndNotCounted)
{
    // Static storage lets the lambda below use the string without capturing it. It outlives the
    // test body, hence the clear.
    static std::string logged;
    logged.clear();
    AM_Debug::setDebuggerOutput([](const char* text, int length) { logged.append(text, static_cast<size_t>(length)); });
    char ignored[8] = "keep";
    int n = 0;
    // %S still uses up its argument and its text up to the ':', otherwise %d would meet the wrong
    // target or start inside "name".
    const int count = SScanf("name:5", "%S:%d", ignored, &n);
    AM_Debug::setDebuggerOutput(nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(ignored, "keep");
    EXPECT_NE(logged.find("percent-S not supported in SScanf!"), std::string::npos) << logged;
}

TEST(NumberReaders, ConsumedCountsAndStoredValues)
{
    struct IntCase
    {
        const char* text;
        int consumed;
        int value; // 99 when nothing is stored
    };
    // A lone sign is consumed and stores 0, whereas a text without sign or digit consumes nothing
    // and stores nothing. 4294967297 is 2^32 + 1, which leaves 1.
    const IntCase decimals[] = {
        {"123abc", 3, 123}, {"-42", 3, -42}, {"-x", 1, 0}, {"x", 0, 99}, {"", 0, 99},
        {"4294967297", 10, 1}, // wraps modulo 2^32
    };
    for (const IntCase& c : decimals)
    {
        int v = 99;
        EXPECT_EQ(AM_STD::AtoI(c.text, v), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Hex takes no sign, so "-1" reads nothing, while eight F digits fill all 32 bits and come out
    // as -1.
    const IntCase hex[] = {{"fF", 2, 255}, {"7fffffff", 8, 0x7fffffff}, {"FFFFFFFF", 8, -1}, {"g", 0, 99}, {"-1", 0, 99}};
    for (const IntCase& c : hex)
    {
        int v = 99;
        EXPECT_EQ(AM_STD::XtoI(c.text, v), c.consumed) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    struct FloatCase
    {
        const char* text;
        int consumed;
        float value;
    };
    // The separator is consumed even when no digit follows it, so "5,x" gives 2. Exponents are not
    // read: "1.5e3" stops at the 'e' with 1.5.
    const FloatCase floats[] = {
        {"5,x", 2, 5.0f}, {"1.5e3", 3, 1.5f}, {"0.1", 3, 0.1f}, {"12", 2, 12.0f}, {".5", 2, 0.5f},
        {"-0,25;", 5, -0.25f}, {"0.000000000000000000000000000001", 32, 1e-30f},
    };
    for (const FloatCase& c : floats)
    {
        float v = 99;
        EXPECT_EQ(AM_STD::AtoF(c.text, v), c.consumed) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
    float minus = 99;
    EXPECT_EQ(AM_STD::AtoF("-", minus), 1);
    // Negative zero compares equal to 0.0f, so only signbit can show that the sign was kept.
    EXPECT_TRUE(minus == 0.0f && std::signbit(minus));
    float none = 99;
    EXPECT_EQ(AM_STD::AtoF("x", none), 0);
    EXPECT_EQ(none, 99.0f);
}

TEST(NumberReaders, EndlessDigitsGiveNoNaN)
{
    // 400 digits go beyond the range of double as well (about 1.8e308). Scaling digits and divisor
    // without a limit would end in infinity divided by infinity, which is NaN. The 402 characters
    // are the "0." plus the digits.
    const std::string fraction = "0." + std::string(400, '9');
    float v = 0;
    EXPECT_EQ(AM_STD::AtoF(fraction.c_str(), v), 402);
    EXPECT_FLOAT_EQ(v, 1.0f);
    const std::string both = std::string(400, '9') + "." + std::string(400, '9');
    EXPECT_EQ(AM_STD::AtoF(both.c_str(), v), 801);
    // Only NaN is ruled out here; a value this large may well come out as infinity.
    EXPECT_FALSE(std::isnan(v));
}
} // namespace
