// Self-checks of the wide string: construction from nothing, from char and wide texts and by copy; length, first
// character, conversion into a char buffer, equality, emptiness, and that a copy is independent of its source.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_String.h"

namespace
{
void checkString(AM_String& s, int length, const char* text)
{
    char tmp[32];
    BOOST_CHECK_EQUAL(s.length(), (int)length);
    if (length != 0)
        BOOST_CHECK_EQUAL((char)*s[0], text[0]);
    s.copyToBuffer(tmp, s.length(), 0);
    BOOST_CHECK_EQUAL(text, tmp);
    BOOST_CHECK(s.chars() != 0);
    BOOST_CHECK(s == AM_String(text));
    BOOST_CHECK(s != AM_String("njk=!?t not the same"));
    BOOST_CHECK(!(s != AM_String(text)));
    BOOST_CHECK(!(s == AM_String("njk=!?t not the same")));
    BOOST_CHECK_EQUAL(s.isEmpty(), length == 0);

    AM_String copy(s);
    copy.appendChar(u'Q');
    s.copyToBuffer(tmp, s.length(), 0);
    BOOST_CHECK_EQUAL(text, tmp);
}
} // namespace

BOOST_AUTO_TEST_CASE(AM_String_construct)
{
    AM_String empty;
    checkString(empty, 0, "");
    AM_String fromChars("normal char");
    checkString(fromChars, 11, "normal char");
    AM_String fromWide(u"normal WChar");
    checkString(fromWide, 12, "normal WChar");
    AM_String copied(fromChars);
    checkString(copied, 11, "normal char");
}

BOOST_AUTO_TEST_CASE(AM_String_copyToBuffer)
{
    AM_String s("0123456789");
    char tmp[32];
    s.copyToBuffer(tmp, 1, 0);
    BOOST_CHECK_EQUAL(tmp, "0");
    s.copyToBuffer(tmp, 5, 0);
    BOOST_CHECK_EQUAL(tmp, "01234");
    // The buffer is cleared over count + 1 bytes first, so the longer earlier text does not show.
    s.copyToBuffer(tmp, 1, 0);
    BOOST_CHECK_EQUAL(tmp, "0");
}
