// The framework's printf: conversions, fixed-point rounding, bounded targets, argument reading, C locale.
#include "foundation/AM_STD_Format.h"

#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that localedef
// runs with the environment of the test.
extern char** environ;

namespace
{
// Formats into a roomy fixed buffer through the AM_ArgList form.
std::string fmt(const char* format, ...)
{
    // The argument list is read from ap while args is constructed, guided by the conversions in
    // format. That is why va_end can come before the formatting.
    va_list ap;
    va_start(ap, format);
    AM_ArgList args(format, ap);
    va_end(ap);
    char buffer[512];
    // With no zero byte in the buffer beforehand, strlen below can only stop at the terminator
    // that sprintv wrote.
    std::memset(buffer, 'Z', sizeof buffer);
    const int n = AM_STD::sprintv(buffer, static_cast<int>(sizeof buffer), format, args);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
    return buffer;
}

// Holds text that is already formatted, so comparing it later does not depend on the locale in
// force by then.
struct Case
{
    std::string got;
    const char* expected;
};

// All conversions run while the table is built. A caller that wants to test a locale must select
// it before this call, as the comma-locale test does.
std::vector<Case> conversionTable()
{
    // %S takes a pointer to an AM_String, so both objects must live until the table is complete.
    AM_String empty("");
    AM_String name("Grüße.tvq");
    // %c keeps the low byte: 361 - 256 = 105, which is 'i'. A tie such as 0.25 at one decimal lies
    // between 0.2 and 0.3 and takes the even 2. Rounding carries into the integer part, so 9.999
    // becomes 10.00. %.0f drops the fraction, so 2.7 gives 2. A missing precision means two
    // decimals, and one above 19 is held at 19. A '%' at the end vanishes, and an unknown letter
    // stands for itself.
    return {
        {fmt("%d", 1234), "1234"},
        {fmt("%d", -7), "-7"},
        {fmt("%d", 0), "0"},
        {fmt("%d", -2147483647 - 1), "-2147483648"},
        {fmt("%x", 1234), "4d2"},
        {fmt("%X", 1234), "4D2"},
        {fmt("%x", 0), "0"},
        {fmt("%X", -1), "FFFFFFFF"},
        {fmt("%u", 1234), "1234"},
        {fmt("%u", -1), "4294967295"},
        {fmt("%c", 361), "i"},
        {fmt("%f", 7.1), "7.10"},
        {fmt("%f", 7.1f), "7.10"},
        {fmt("%d %s %f", -7, "equals", -7.0), "-7 equals -7.00"},
        {fmt("%s=%.2f\n", "lalalu", 7.0), "lalalu=7.00\n"},
        // Exact halves go to the even digit, decided on the double remainder.
        {fmt("%.1f", 0.25), "0.2"},
        {fmt("%.1f", 0.75), "0.8"},
        {fmt("%.1f", 0.35), "0.4"},
        {fmt("%.2f", 0.125), "0.12"},
        {fmt("%.2f", 0.375), "0.38"},
        {fmt("%.2f", 9.999), "10.00"},
        {fmt("%.2f", 99.999), "100.00"},
        {fmt("%.2f", -9.999), "-10.00"},
        {fmt("%.10f", 0.1), "0.1000000000"},
        {fmt("%.3f", 123.456), "123.456"},
        {fmt("%.f", 1.5), "1.50"},
        {fmt("%.0f", 2.7), "2"},
        {fmt("%.0f", 2.5), "2"},
        {fmt("%.0f", 0.3), "0"},
        {fmt("%.0f", 0.0), "0"},
        {fmt("%.0f", -0.3), "-0"},
        {fmt("%f", -0.0), "0.00"},
        {fmt("%.19f", 0.5), "0.5000000000000000000"},
        {fmt("%.25f", 0.5), "0.5000000000000000000"},
        // Integer parts beyond 32 bits are written in full.
        {fmt("%.1f", 3e9), "3000000000.0"},
        {fmt("%.0f", 1e20), "100000000000000000000"},
        {fmt("%f", -1e20), "-100000000000000000000.00"},
        {fmt("%f", 1.0 / 0.0), "inf"},
        {fmt("%f", -1.0 / 0.0), "-inf"},
        {fmt("%f", 0.0 / 0.0), "nan"},
        // Texts and odd formats.
        {fmt("this is%"), "this is"},
        {fmt("100%%"), "100%"},
        {fmt("%k"), "k"},
        {fmt("%s!", static_cast<const char*>(nullptr)), "NULL!"},
        {fmt("[%S]%d", &empty, 5), "[]5"},
        {fmt("[%S]", &name), "[Grüße.tvq]"},
        {fmt("[%S]", static_cast<AM_String*>(nullptr)), "[]"},
    };
}

TEST(Formatter, ConversionTable)
{
    for (const Case& c : conversionTable())
        EXPECT_EQ(c.got, c.expected);
}

TEST(Formatter, BadPrecisionReportsAndReadsNoArgument)
{
    LogCapture log;
    // Standard output is captured to prove that the report goes to the debug log alone.
    testing::internal::CaptureStdout();
    // The rejected conversion leaves its letter behind as plain text and takes no argument, so 42
    // is still there for the %d that follows. Taking one would leave that %d with nothing to read.
    const std::string precisionOnInt = fmt("%.3d|%d", 42);
    const std::string negative = fmt("%.-1f|%d", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // once while collecting, once while formatting
    EXPECT_EQ(log.collected(), "format mismatch error\nformat mismatch error\n"
                               "format mismatch error\nformat mismatch error\n");
    EXPECT_EQ(precisionOnInt, "d|42");
    EXPECT_EQ(negative, "f|42");

    // The debug log's own message with such a format reports once, while collecting, and never waits on itself.
    LogCapture logged;
    AM_STD::debugPrint("x%.3d|%d", 42);
    EXPECT_EQ(logged.collected(), "format mismatch error\nxd|42\n");
}

// Builds de_DE.UTF-8 into a scratch folder with localedef and selects it through LOCPATH, for machines
// that ship no comma locale of their own.
const char* compileCommaLocale()
{
    // Kept for the whole process, so a second call skips the build and only selects the locale
    // again.
    static std::string folder;
    if (folder.empty())
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qdx2-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return nullptr;
        folder = pattern;
        const std::string target = folder + "/de_DE.UTF-8";
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = 0;
        int status = 0;
        // waitpid holds the test until localedef has finished writing. Its exit status is not
        // looked at; whether the result is usable is decided by setlocale below.
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) != pid)
            return nullptr;
    }
    // Must be set before setlocale, which searches this folder for a subfolder with the name of
    // the locale.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8");
}

TEST(Formatter, SameResultsUnderACommaLocale)
{
    // Copied into a string, because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                             "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"})
        if ((found = std::setlocale(LC_ALL, name)) != nullptr)
            break;
    if (!found)
        found = compileCommaLocale();
    // A setlocale call that fails leaves the locale as it was, so skipping at this point has
    // nothing to restore.
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma installed, and localedef could not build one";
    // Formatting and scanning both happen under the comma locale. The old one is put back before
    // the checks, so a failed comparison cannot leave the comma locale to later tests.
    const std::vector<Case> table = conversionTable();
    float scanned = 0;
    SScanf("3.5", "%f", &scanned);
    std::setlocale(LC_ALL, saved.c_str());
    for (const Case& c : table)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(scanned, 3.5f);
}

TEST(Formatter, SmallTargetIsNeverOverrun)
{
    AM_String wide(u"a\u00e9\u20ac\U0001F600z"); // 1, 2, 3 and 4 UTF-8 bytes
    struct Small
    {
        int capacity;
        const char* format;
        const char* expected;
    };
    // The capacity includes the terminator: 123456 needs 7 bytes and is left out at 6. In "x%.2fy"
    // the number does not fit after the x, and the y is dropped with it. For "%S!" at 8 the first
    // three letters take 1 + 2 + 3 = 6 bytes and the 4-byte one is cut; the '!' would still fit,
    // but output ends at the cut.
    const Small cases[] = {
        {1, "abc", ""},
        {4, "abcdef", "abc"},
        {7, "%d", "123456"},
        {6, "%d", ""},             // a number that does not fit is left out, never cut to another value
        {4, "x%.2fy", "x"},
        {3, "%s", "te"},
        {3, "%S", "a"},            // the 2-byte letter does not fit beside the terminator
        {4, "%S", "a\xc3\xa9"},
        {5, "%S", "a\xc3\xa9"},    // the euro sign does not: cut before it
        {8, "%S!", "a\xc3\xa9\xe2\x82\xac"}, // nothing after a cut
        {4, "\xc3\xa9\xc3\xa9", "\xc3\xa9"}, // literal UTF-8 is cut on a code-point boundary too
    };
    for (const Small& c : cases)
    {
        char buffer[32];
        // The real array is larger than any capacity in the table, so an overrun stays inside it
        // and shows up as a changed '#'.
        std::memset(buffer, '#', sizeof buffer);
        // The arguments must match the conversions in the format, hence one call per kind of
        // format. The plain %s case goes through sprintf, which covers that entry point too.
        int n;
        if (std::strcmp(c.format, "%d") == 0)
            n = AM_STD::sprintv(buffer, c.capacity, c.format, 123456);
        else if (std::strstr(c.format, "%.2f"))
            n = AM_STD::sprintv(buffer, c.capacity, c.format, 1.5);
        else if (std::strcmp(c.format, "%s") == 0)
            n = AM_STD::sprintf(buffer, c.capacity, c.format, "text");
        else if (std::strstr(c.format, "%S"))
            n = AM_STD::sprintv(buffer, c.capacity, c.format, &wide);
        else
            n = AM_STD::sprintv(buffer, c.capacity, c.format);
        EXPECT_STREQ(buffer, c.expected) << c.format << " in " << c.capacity;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
        for (int i = c.capacity; i < static_cast<int>(sizeof buffer); ++i)
            ASSERT_EQ(buffer[i], '#') << "wrote past capacity " << c.capacity << " for " << c.format;
    }
    // With capacity 0 there is no room even for the terminator, so the byte must stay as it is.
    char untouched = '#';
    EXPECT_EQ(AM_STD::sprintv(&untouched, 0, "abc"), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(Formatter, GrowingBufferHoldsLongTexts)
{
    std::string long1(5000, 'x');
    AM_String wide(u"\u00e9t\u00e9");
    // The old content must be replaced, not appended to.
    std::string out = "old";
    const int n = AM_STD::sprintv(out, "%s|%S|%.3f|%%", long1.c_str(), &wide, 2.0);
    EXPECT_EQ(out, long1 + "|\xc3\xa9t\xc3\xa9|2.000|%");
    EXPECT_EQ(n, static_cast<int>(out.size()));
}

TEST(Formatter, StringOfMoreThanTenThousandCharactersWritesNothing)
{
    AM_String big(std::u16string(10001, u'a').c_str());
    std::string out;
    // Only the oversized string is left out; the two brackets around it are still written, which
    // makes 2. The limit itself is allowed, as the 10000 characters below show.
    EXPECT_EQ(AM_STD::sprintv(out, "<%S>", &big), 2);
    AM_String exact(std::u16string(10000, u'b').c_str());
    EXPECT_EQ(AM_STD::sprintv(out, "%S", &exact), 10000);
}

TEST(Formatter, NullTargetOrFormatIsLoggedAndWritesNothing)
{
    static std::string logged;
    logged.clear();
    AM_Debug::setDebuggerOutput([](const char* text, int length) { logged.append(text, static_cast<size_t>(length)); });
    // Text that survives unchanged proves that not even a terminator was written for the null
    // format.
    char buffer[8] = "keep";
    EXPECT_EQ(AM_STD::sprintv(nullptr, 8, "%d", 1), 0);
    EXPECT_EQ(AM_STD::sprintv(buffer, 8, nullptr), 0);
    AM_Debug::setDebuggerOutput(nullptr);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_NE(logged.find("AM_STD::sprintv target NULL"), std::string::npos) << logged;
    EXPECT_NE(logged.find("AM_STD::sprintv format NULL"), std::string::npos) << logged;
}

TEST(ArgList, ReadersThrowTheirMessageWhenExhausted)
{
    auto message = [](auto read) -> std::string {
        try
        {
            read();
        }
        catch (const char* text)
        {
            return text;
        }
        return "no exception";
    };
    // The format decides the type of each collected slot, so the readers have to be called in the
    // same order: int, double, pointer.
    AM_ArgList list = AM_ArgList::collect("%d %f %s", 3, 2.5, "p");
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.getNextInt(), 3);
    EXPECT_EQ(list.getNextDouble(), 2.5);
    EXPECT_STREQ(static_cast<const char*>(list.getNextPtr()), "p");
    // Each reader has its own message, and a failed read leaves the list usable for the next one.
    EXPECT_EQ(message([&] { list.getNextInt(); }), "Error in getNextInt");
    EXPECT_EQ(message([&] { list.getNextDouble(); }), "Error in getNextDouble");
    EXPECT_EQ(message([&] { list.getNextPtr(); }), "Error in getNextPtr");

    char buffer[16];
    // An empty list in place of the arguments makes the formatter itself run out, and the
    // exception of the reader passes through sprintv.
    EXPECT_EQ(message([&] { AM_STD::sprintv(buffer, 16, "%d", AM_ArgList()); }), "Error in getNextInt");
}

TEST(ArgList, CollectsAtMostOneHundredArguments)
{
    std::string format;
    for (int i = 0; i < 101; ++i)
        format += "%c";
    // 101 conversions with 101 arguments: the 101st is not collected, and reading it throws.
#define TEN 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'
    // Ten times TEN fills the 100 slots, and the 'b' is the argument that is left over.
    AM_ArgList list =
        AM_ArgList::collect(format.c_str(), TEN, TEN, TEN, TEN, TEN, TEN, TEN, TEN, TEN, TEN, 'b');
#undef TEN
    EXPECT_EQ(list.count(), AM_ArgList::kMaxSlots);
    // Roomy enough for all 101 characters, so the exception can only come from the missing
    // argument and not from a full buffer.
    char buffer[256];
    EXPECT_THROW(AM_STD::sprintv(buffer, 256, format.c_str(), list), const char*);
}

TEST(NumberWriters, DigitsPaddingAndCapacity)
{
    char out[16];
    // Builds the string from the returned length alone, so the checks do not rely on a terminator
    // after the digits.
    auto text = [&](int n) { return std::string(out, static_cast<size_t>(n)); };
    // The minimum width counts digits only; the sign comes on top, so -7 at width 3 takes four
    // characters.
    EXPECT_EQ(text(AM_STD::ItoA(out, 16, 7, 3)), "007");
    EXPECT_EQ(text(AM_STD::ItoA(out, 16, -7, 3)), "-007");
    EXPECT_EQ(text(AM_STD::ItoA(out, 16, 0, 0)), "0");
    EXPECT_EQ(text(AM_STD::ItoA(out, 16, 0, 1)), "0");
    EXPECT_EQ(text(AM_STD::UtoA(out, 16, 4000000000u, 0)), "4000000000");
    EXPECT_EQ(text(AM_STD::Itox(out, 16, 0xbeefu)), "beef");
    EXPECT_EQ(text(ItoX(out, 16, 0xbeefu)), "BEEF");
    EXPECT_EQ(text(AM_STD::DtoA(out, 16, 0.5, 0)), "0");
    // Too small: nothing written, 0 returned.
    std::memset(out, '#', sizeof out);
    // "-10" needs three characters and "12.50" needs five. A number is written whole or not at
    // all.
    EXPECT_EQ(AM_STD::ItoA(out, 2, -10, 0), 0);
    EXPECT_EQ(AM_STD::DtoA(out, 4, 12.5, 2), 0);
    EXPECT_EQ(AM_STD::Itox(out, 0, 1), 0);
    EXPECT_EQ(out[0], '#');
    // Five characters fill a capacity of exactly 5: these writers do not reserve a byte for a
    // terminator, unlike sprintv.
    EXPECT_EQ(text(AM_STD::DtoA(out, 5, 12.5, 2)), "12.50");
}

TEST(NumberWriters, LongestFixedPointTextFits)
{
    char out[AM_STD::kDtoAMaxChars];
    const int n = AM_STD::DtoA(out, sizeof out, -1.7976931348623157e308, 40);
    ASSERT_GT(n, 0);
    // Sign, 309 integer digits of the largest double, point and decimals add up to 330. The 40
    // decimals asked for are held at 19, which is what keeps the length bounded.
    EXPECT_EQ(n, 1 + 309 + 1 + 19);
    EXPECT_EQ(std::string(out, 5), "-1797");
}
} // namespace
