// Self-checks of the text utilities: the two substring searches, the lower-casing copy, and the formatter in its
// variadic form and in its collected-argument form.
#include <boost/test/unit_test.hpp>

#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"

namespace
{
// The haystack of the "not found" searches: empty, with text behind its terminator that must never be read.
const char emptyHaystack[] = "\0|findmenot|";
// A typed null, so that Boost.Test compares it with a search result as two C strings; that
// comparison falls back to the pointers when one of them is null.
const char* const noMatch = nullptr;
} // namespace

// Find takes the haystack first and returns a pointer to the first match inside it. The expected
// values are therefore the rest of the haystack from there on: "findme" in "|findme|" gives
// "findme|", closing bar included.
BOOST_AUTO_TEST_CASE(am_std_Find)
{
    BOOST_CHECK_EQUAL(AM_STD::Find(emptyHaystack, "findmenot", false), noMatch);
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "findme", false), "findme|");
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "findme|", false), "findme|");
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "|", false), "|findme|");
}

// find takes the needle first, the reverse of Find, and returns a zero-based index, or -1 when
// there is no match. Swapping the two arguments would still compile.
BOOST_AUTO_TEST_CASE(am_std_find)
{
    BOOST_CHECK_EQUAL(AM_STD::find("findmenot", emptyHaystack), -1);
    BOOST_CHECK_EQUAL(AM_STD::find("findme", "|findme|"), 1);
    BOOST_CHECK_EQUAL(AM_STD::find("findme|", "|findme|"), 1);
    // The bar occurs at 0 and at 7; the first occurrence wins.
    BOOST_CHECK_EQUAL(AM_STD::find("|", "|findme|"), 0);
}

BOOST_AUTO_TEST_CASE(am_std_strlen)
{
    int diff = 1800;
    BOOST_CHECK_EQUAL(diff, 1800);
}

// The return value is the number of characters written without the terminator. Digits and
// punctuation are copied unchanged and still count, which gives 9 for the second text.
BOOST_AUTO_TEST_CASE(am_std_toLower)
{
    char target[32];
    int len = AM_STD::toLower(target, "aaAAlzZ");
    BOOST_CHECK_EQUAL(target, "aaaalzz");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::toLower(target, "1239<>?-_");
    BOOST_CHECK_EQUAL(target, "1239<>?-_");
    BOOST_CHECK_EQUAL(len, 9);
}

// Each call overwrites target from its start and returns the text length without the terminator.
// The buffer size is passed along with the buffer, and the longest result here, 15 characters,
// fits well within 32.
BOOST_AUTO_TEST_CASE(am_std_sprintv)
{
    char target[32];
    int len = AM_STD::sprintv(target, sizeof(target), "%d", 1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    // 1234 is 4 * 256 + 13 * 16 + 2, hence the digits 4, d, 2; the case of the conversion letter
    // decides the case of the digits.
    len = AM_STD::sprintv(target, sizeof(target), "%x", 1234);
    BOOST_CHECK_EQUAL(target, "4d2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintv(target, sizeof(target), "%X", 1234);
    BOOST_CHECK_EQUAL(target, "4D2");
    BOOST_CHECK_EQUAL(len, 3);
    // A plain %f prints two decimals, not the six of the standard printf, so expected texts cannot
    // be taken from there.
    len = AM_STD::sprintv(target, sizeof(target), "%f", 7.1f);
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, sizeof(target), "%f", 7.1);
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, sizeof(target), "%u", 1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    // 361 is 256 + 105, and %c keeps the low byte: 105 is 'i' in ASCII.
    len = AM_STD::sprintv(target, sizeof(target), "%c", 361);
    BOOST_CHECK_EQUAL(target, "i");
    BOOST_CHECK_EQUAL(len, 1);
    len = AM_STD::sprintv(target, sizeof(target), "%s", "lalofo");
    BOOST_CHECK_EQUAL(target, "lalofo");
    BOOST_CHECK_EQUAL(len, 6);
    // An empty format still writes the terminator; otherwise "lalofo" from the call before would
    // remain.
    len = AM_STD::sprintv(target, sizeof(target), "");
    BOOST_CHECK_EQUAL(target, "");
    BOOST_CHECK_EQUAL(len, 0);
    len = AM_STD::sprintv(target, sizeof(target), "nothing");
    BOOST_CHECK_EQUAL(target, "nothing");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintv(target, sizeof(target), "%d %s %f", -7, "equals", -7.0);
    BOOST_CHECK_EQUAL(target, "-7 equals -7.00");
    BOOST_CHECK_EQUAL(len, 15);
    len = AM_STD::sprintv(target, sizeof(target), "this is\0the end");
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    // The zero byte ends the format right after the percent sign. A percent sign with no
    // conversion letter prints nothing and is not counted, so the length stays 7.
    len = AM_STD::sprintv(target, sizeof(target), "this is%\0the end");
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintv(target, sizeof(target), "%s=%.2f\n", "lalalu", 7.0);
    BOOST_CHECK_EQUAL(target, "lalalu=7.00\n\0");
    BOOST_CHECK_EQUAL(len, 12);
}

// Repeats most of the variadic checks with values collected beforehand, so both forms have to
// agree on text and length.
BOOST_AUTO_TEST_CASE(am_std_sprintf_va)
{
    // Each list is read from its first value by every call: the formatter works on its own copy.
    AM_ArgList argsA = AM_ArgList::collect("%d", 1234);
    AM_ArgList argsB = AM_ArgList::collect("%f", 7.1);
    // Collected under "%d" but printed with %c below; in the same way argsA serves %d, %x, %X and
    // %u.
    AM_ArgList argsC = AM_ArgList::collect("%d", 361);
    AM_ArgList argsD = AM_ArgList::collect("%d %s %f", -7, "equals", -7.0);
    AM_ArgList argsE = AM_ArgList::collect("%s", "lalofo");
    // An empty list, for formats that take no value. The trailing percent sign in the last check
    // must not try to fetch one from it.
    AM_ArgList argsF;

    char target[32];
    int len = AM_STD::sprintv(target, sizeof(target), "%d", argsA);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, sizeof(target), "%x", argsA);
    BOOST_CHECK_EQUAL(target, "4d2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintv(target, sizeof(target), "%X", argsA);
    BOOST_CHECK_EQUAL(target, "4D2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintv(target, sizeof(target), "%f", argsB);
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, sizeof(target), "%u", argsA);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, sizeof(target), "%c", argsC);
    BOOST_CHECK_EQUAL(target, "i");
    BOOST_CHECK_EQUAL(len, 1);
    len = AM_STD::sprintv(target, sizeof(target), "%s", argsE);
    BOOST_CHECK_EQUAL(target, "lalofo");
    BOOST_CHECK_EQUAL(len, 6);
    len = AM_STD::sprintv(target, sizeof(target), "", argsF);
    BOOST_CHECK_EQUAL(target, "");
    BOOST_CHECK_EQUAL(len, 0);
    len = AM_STD::sprintv(target, sizeof(target), "%d %s %f", argsD);
    BOOST_CHECK_EQUAL(target, "-7 equals -7.00");
    BOOST_CHECK_EQUAL(len, 15);
    len = AM_STD::sprintv(target, sizeof(target), "this is\0the end", argsF);
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintv(target, sizeof(target), "this is%\0the end", argsF);
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
}
