/*
 * Checks how AM_TuneFile turns the text of a tuning file into a table of target notes, mostly by
 * loading short texts and reading the table back with getTargetNote. A fresh table maps each note
 * to itself and a load changes just the notes for which the text gives a usable value, so a note
 * still at its own number shows a line that was ignored or refused. Values in the text are
 * hundredths of a note: -8400 reads back as -84. The later tests turn to extreme numbers, overlong
 * and random texts, file extensions, and calls that must throw.
 */
#include "AM_Files/AM_TuneFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One text and the values expected for notes 0 to 2. An expected 0, 1 or 2 in its own place means
// that the text left that note alone.
struct TuneCase
{
    const char* what;
    const char* text;
    float note0, note1, note2;
};

// Notes 0..2 after loading each text into a fresh table.
const TuneCase kTuneCases[] = {
    {"both sections, exact wins", "; Created by Scala\n[Tuning]\nnote 0=-8400\nnote 1=-8160\n[Exact Tuning]\nnote 0=-8300\n",
     -83.0f, -81.6f, 2.0f},
    {"only [Tuning]", "[Tuning]\nnote 0=-8400\nnote 1=-8160\n; AnaMark section\n", -84.0f, -81.6f, 2.0f},
    {"only [Exact Tuning]", "[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n", -84.0f, -81.6f, 2.0f},
    {"blank after =", "[Tuning]\nnote 0= -8400\n", -84.0f, 1.0f, 2.0f},
    {"blank before =", "[Tuning]\nnote 0 =-8500\n", -85.0f, 1.0f, 2.0f},
    {"leading blank", "[Tuning]\n note 0 =-8500\n", -85.0f, 1.0f, 2.0f},
    {"blanks and tabs everywhere", "[Tuning]\n \t note 0   =  \t  -8600\n", -86.0f, 1.0f, 2.0f},
    {"other keys and comments",
     "[Exact Tuning]\nfactory thing=99\nnote 0=-8400.000000\nstring between=\"lalaolo\"\n"
     "function_between=(parameters)\n;comment inbetween\nnote 1=-8160.000000\n;note 1=999.00000\n;note 2=12.00000\n",
     -84.0f, -81.6f, 2.0f},
    {"CR LF line ends and a stray line before the header",
     "; Created by \r\nScala\r\n[Exact Tuning]\r\nnote 0=-8400.000000\r\nnote 1=-8160.000000\r\n\r\n", -84.0f, -81.6f, 2.0f},
    {"LF line ends", "; Created by \nScala\n[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n\n", -84.0f, -81.6f,
     2.0f},
    {"a header line ends the section", "[Tuning]\nnote 0=-8400\n[Scale Begin]\nnote 1=-8160\n", -84.0f, 1.0f, 2.0f},
    {"no section at all", "note 0=-8400\nnote 1=-8160\n", 0.0f, 1.0f, 2.0f},
    {"header is case-sensitive", "[tuning]\nnote 0=-8400\n", 0.0f, 1.0f, 2.0f},
    {"last line without line end", "[Tuning]\nnote 1=-8160", 0.0f, -81.6f, 2.0f},
    {"comma as decimal point", "[Tuning]\nnote 2=150,5\n", 0.0f, 1.0f, 1.505f},
    // A key that is not a note must not reuse the note number of the line before it.
    {"non-note key after a note line", "[Tuning]\nnote 1=-8160\nfactory thing=99\nxyz\n", 0.0f, -81.6f, 2.0f},
    {"note numbers out of range", "[Tuning]\nnote 128=5\nnote -1=5\nnote 999999999999=5\n", 0.0f, 1.0f, 2.0f},
    // Malformed note lines leave the note alone and don't stop the load.
    {"note without =", "[Tuning]\nnote 0 -8400\nnote 1=-8160\n", 0.0f, -81.6f, 2.0f},
    {"note with nothing after =", "[Tuning]\nnote 0=\nnote 0=   \nnote 1=-8160\n", 0.0f, -81.6f, 2.0f},
    {"note with text after =", "[Tuning]\nnote 0=abc\nnote 1=-8160\n", 0.0f, -81.6f, 2.0f},
};

// Each case builds its own table, so nothing carries over between texts. In the first case note 0
// is -83 because -8300 from the exact section beats -8400, while note 1 keeps -81.6 from the
// ordinary section.
TEST(TuneFile, SectionsAndLinesAsRead)
{
    for (const TuneCase& c : kTuneCases)
    {
        SCOPED_TRACE(c.what);
        AM_TuneFile tf("tun", c.text);
        EXPECT_EQ(tf.getTargetNote(0), c.note0);
        EXPECT_EQ(tf.getTargetNote(1), c.note1);
        EXPECT_EQ(tf.getTargetNote(2), c.note2);
        // No case names a valid note above 2, so the rest must still be the identity; the
        // assertion stops at the first mismatch instead of reporting the whole table.
        for (int i = 3; i < AM_TuneFile::kNumNotes; ++i)
            ASSERT_EQ(tf.getTargetNote(i), (float)i);
    }
}

TEST(TuneFile, NewTableIsIdentity)
{
    AM_TuneFile tf;
    for (int i = 0; i < AM_TuneFile::kNumNotes; ++i)
        EXPECT_EQ(tf.getTargetNote(i), (float)i);
}

TEST(TuneFile, ExactValuesWinOverOrdinaryOnes)
{
    AM_TuneFile tf("tun", "[Tuning]\nnote 0=-8400\nnote 1=-8160\n[Exact Tuning]\nnote 0=-8400.009000\nnote 1=-8160.005000\n");
    // Compared for equality, so the load must arrive at the same float as this single-precision
    // product.
    EXPECT_EQ(tf.getTargetNote(0), -8400.009f * 0.01f);
    EXPECT_NE(tf.getTargetNote(0), -84.0f);
    EXPECT_EQ(tf.getTargetNote(1), -8160.005f * 0.01f);
}

TEST(TuneFile, LoadKeepsNotesTheTextDoesNotName)
{
    // Note 5 gets 100, which is 1.0 and so differs from its untouched value of 5; that lets the
    // last check tell a kept value from a table reset by the second load.
    AM_TuneFile tf("tun", "[Tuning]\nnote 0= -8400\nnote 5=100\n");
    tf.load("tun", "[Tuning]\nnote 0 =-8500\n");
    EXPECT_EQ(tf.getTargetNote(0), -85.0f);
    EXPECT_EQ(tf.getTargetNote(1), 1.0f);
    EXPECT_EQ(tf.getTargetNote(5), 1.0f);
}

TEST(TuneFile, ValuesAreKeptWithinSaneLimits)
{
    // 400 nines exceed even the range of a double (about 1.8e308), so as a whole number they can
    // only convert to infinity.
    const std::string huge(400, '9');
    // Note 4 has the same digits after the point, a finite value close to 2. Note 5 follows the
    // refused lines to show that they don't stop the load.
    const std::string text = "[Tuning]\nnote 0=20000\nnote 1=-99999999999\nnote 2=" + huge + "\nnote 3=-" + huge +
                             "\nnote 4=1." + huge + "\nnote 5=-8400\nnote 6=" + huge + "." + huge + "\n";
    AM_TuneFile tf("tun", text.c_str());
    EXPECT_EQ(tf.getTargetNote(0), 150.0f);                            // read as 200, answered as 150
    EXPECT_EQ(tf.getTargetNote(1), AM_TuneFile::kLowestTargetNote);  // far below any scale: raised to the floor
    EXPECT_EQ(tf.getTargetNote(2), 2.0f);                              // overflows to infinity: refused
    EXPECT_EQ(tf.getTargetNote(3), 3.0f);
    EXPECT_EQ(tf.getTargetNote(5), -84.0f);
    // Also covers notes 4 and 6, for which no exact value is demanded, just a finite one between
    // the floor and 150.
    for (int i = 0; i < AM_TuneFile::kNumNotes; ++i)
    {
        const float v = tf.getTargetNote(i);
        EXPECT_TRUE(std::isfinite(v)) << i;
        EXPECT_LE(v, 150.0f) << i;
        EXPECT_GE(v, AM_TuneFile::kLowestTargetNote) << i;
    }
}

TEST(TuneFile, LongAndGarbledTextsAreReadSafely)
{
    // A note line longer than the line buffer: only its start is read, the rest skipped.
    std::string longLine = "[Tuning]\nnote 7=-100" + std::string(2000, ' ') + "junk\nnote 8=100\n";
    AM_TuneFile tf("tun", longLine.c_str());
    EXPECT_EQ(tf.getTargetNote(7), -1.0f);
    // 100 reads as 1.0, not the untouched 8, which proves that reading resumes at the line after
    // the overlong one.
    EXPECT_EQ(tf.getTargetNote(8), 1.0f);

    // Every truncation of a real file, and a few byte soups, load without reading past the text.
    const std::string sample =
        "; Created by Scala\r\n[Tuning]\r\nnote 0=-8400\r\nnote 1=-8160\r\n[Exact Tuning]\r\nnote 0=-8400.009\r\n";
    // Runs from the empty text (n = 0) up to and including the whole sample.
    for (size_t n = 0; n <= sample.size(); ++n)
    {
        // A vector of exactly n characters plus the terminator, so that a read past the text
        // leaves the allocation, where a memory checker can see it.
        std::vector<char> cut(sample.begin(), sample.begin() + n);
        cut.push_back(0);
        AM_TuneFile t("tun", cut.data());
        for (int i = 0; i < AM_TuneFile::kNumNotes; ++i)
            ASSERT_TRUE(std::isfinite(t.getTargetNote(i)));
    }
    // A fixed seed makes each run produce the same 200 texts, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round)
    {
        std::string soup = "[Tuning]\n";
        for (int i = 0; i < 300; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined and is what this kind
            // of generator relies on.
            seed = seed * 1664525u + 1013904223u;
            const char alphabet[] = "note 0123456789=.,-+\r\n\t;[]eE";
            // The upper bits are used because the low bits of such a generator repeat after short
            // cycles; sizeof - 1 leaves out the terminating zero, which would otherwise cut the
            // text short.
            soup += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        AM_TuneFile t("tun", soup.c_str());
        for (int i = 0; i < AM_TuneFile::kNumNotes; ++i)
            ASSERT_TRUE(std::isfinite(t.getTargetNote(i)));
    }
}

TEST(TuneFile, ExtensionTest)
{
    // Case doesn't matter and one leading dot is accepted, but not two; the rest must match whole,
    // so both "tunx" and "tu" fail.
    const struct
    {
        const char* extension;
        bool supported;
    } cases[] = {
        {"tun", true}, {"TuN", true}, {".TuN", true}, {".tun", true},
        {"msf", false}, {"MsF", false}, {"foo", false}, {"", false}, {"..tun", false}, {"tunx", false}, {"tu", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AM_TuneFile::isExtensionSupported(c.extension), c.supported) << c.extension;
}

TEST(TuneFile, ProgrammingErrorsAreAssertions)
{
    AM_TuneFile tf;
    EXPECT_ANY_THROW(tf.load("tun", nullptr));
    EXPECT_ANY_THROW(tf.load(nullptr, "[Tuning]\n"));
    EXPECT_ANY_THROW(tf.load("msf", "[Tuning]\n"));
    // Sixteen characters throw, whereas a short wrong extension such as "tunx" is simply answered
    // with false.
    EXPECT_ANY_THROW(AM_TuneFile::isExtensionSupported("0123456789abcdef"));
    EXPECT_ANY_THROW(tf.getTargetNote(128));
    EXPECT_ANY_THROW(tf.getTargetNote(-1));
    // The highest valid note, still at its identity value: the refused loads above left the table
    // unchanged.
    EXPECT_EQ(tf.getTargetNote(127), 127.0f);
}

} // namespace
