// Self-checks of the path class: normal form on construction, c_str with and without a separator, segments,
// iteration, parents and file names, the prefix test and joining.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_FilePath.h"

// Given the separator used in the source text, c_str returns that text unchanged, with nothing
// added for the bare root or the empty path. BOOST_CHECK_EQUAL compares C strings by content, not
// by address.
BOOST_AUTO_TEST_CASE(AM_FilePath_construction)
{
    path p("/test/fest.ext");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/fest.ext");
    path p2("test/fest.ext");
    BOOST_CHECK_EQUAL(p2.c_str('/'), "test/fest.ext");
    path p3("/");
    BOOST_CHECK_EQUAL(p3.c_str('/'), "/");
    path p4("");
    BOOST_CHECK_EQUAL(p4.c_str(), "");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_hasPrefix)
{
    path p("/path/with/prefix");
    BOOST_CHECK(p.hasPrefix(path("/path/with/prefix")));
    BOOST_CHECK(p.hasPrefix(path("/path/with")));
    BOOST_CHECK(p.hasPrefix(path("/path/")));
    BOOST_CHECK(p.hasPrefix(path("/path")));
    BOOST_CHECK(p.hasPrefix(path("/")));
    BOOST_CHECK(p.hasPrefix(path("")));
    BOOST_CHECK(!p.hasPrefix(path("/not_path/")));
    BOOST_CHECK(!p.hasPrefix(path("/path/not_with/")));
    BOOST_CHECK(!p.hasPrefix(path("/path/not_with/prefix")));
    // A candidate longer than the path is refused even though the path's own segments all match.
    BOOST_CHECK(!p.hasPrefix(path("/path/with/prefix/too_long")));
}

// A parent needs something in front of the last segment. The lone name "foo" and the root itself
// have none, while "/foo" has the root as its parent.
BOOST_AUTO_TEST_CASE(AM_FilePath_hasparent)
{
    path p("");
    BOOST_CHECK(!p.has_parent_path());
    path p2("foo");
    BOOST_CHECK(!p2.has_parent_path());
    path p3("/");
    BOOST_CHECK(!p3.has_parent_path());
    path p4("/foo");
    BOOST_CHECK(p4.has_parent_path());
}

// The leading separator counts as a segment of its own, so "/one" has two, "/" and "one". The
// empty path has none.
BOOST_AUTO_TEST_CASE(AM_FilePath_getNumSegments)
{
    BOOST_CHECK_EQUAL(path("/one").getNumSegments(), 2);
    BOOST_CHECK_EQUAL(path("/one/two").getNumSegments(), 3);
    BOOST_CHECK_EQUAL(path("/").getNumSegments(), 1);
    BOOST_CHECK_EQUAL(path("").getNumSegments(), 0);
}

// The arguments are the index of the first segment and a count, not an end index: (1, 2) on "/",
// "one", "two", "three" gives "one/two". A count of zero gives the empty path.
BOOST_AUTO_TEST_CASE(AM_FilePath_getSubSegments)
{
    path p("/one/two/three");
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 0), path(""));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 1), path("/"));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 2), path("/one"));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 3), path("/one/two"));
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 0), path(""));
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 1), path("one"));
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 2), path("one/two"));
}

BOOST_AUTO_TEST_CASE(AM_FilePath_iterator)
{
    path p("/test/fest.ext");
    path::iterator begin = p.begin();
    BOOST_CHECK_EQUAL((*begin).c_str('/'), "/");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "test");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "fest.ext");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK(begin == p.end());
}

// Without a leading separator there is no root segment, so the walk starts at "test" and reaches
// end() after two steps instead of three.
BOOST_AUTO_TEST_CASE(AM_FilePath_iterator_noslash)
{
    path p("test/fest.ext");
    path::iterator begin = p.begin();
    BOOST_CHECK_EQUAL((*begin).c_str(), "test");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "fest.ext");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK(begin == p.end());
}

BOOST_AUTO_TEST_CASE(AM_FilePath_parents)
{
    path p("/test/fest.ext");
    path pFile = p.filename();
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/fest.ext");
    BOOST_CHECK_EQUAL(p.has_parent_path(), true);
    BOOST_CHECK_EQUAL(pFile.c_str(), "fest.ext");

    path parent = p.parent_path();
    path parentFile = parent.filename();
    BOOST_CHECK_EQUAL(parent.c_str('/'), "/test");
    BOOST_CHECK_EQUAL(parent.has_parent_path(), true);
    BOOST_CHECK_EQUAL(parentFile.c_str(), "test");

    // The root has no parent, yet its file name is the root itself, not the empty path.
    path grandparent = parent.parent_path();
    path grandparentFile = grandparent.filename();
    BOOST_CHECK_EQUAL(grandparent.c_str('/'), "/");
    BOOST_CHECK_EQUAL(grandparent.has_parent_path(), false);
    BOOST_CHECK_EQUAL(grandparentFile.c_str('/'), "/");
}

// The stored form keeps backslashes; these texts are never handed to the operating system.
BOOST_AUTO_TEST_CASE(AM_FilePath_backslashes)
{
    path p("\\test\\fest.ext");
    BOOST_CHECK_EQUAL(p.c_str('\\'), "\\test\\fest.ext");
    path p2("\\");
    BOOST_CHECK_EQUAL(p2.c_str('\\'), "\\");
}

// A doubled separator survives in the text but adds no level: parent_path() drops both separators
// along with the file name, giving "/test" rather than "/test/".
BOOST_AUTO_TEST_CASE(AM_FilePath_parents_doubleslashes)
{
    path p("/test//fest.ext");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test//fest.ext");
    BOOST_CHECK_EQUAL(p.has_parent_path(), true);
    path pFile = p.filename();
    BOOST_CHECK_EQUAL(pFile.c_str(), "fest.ext");

    path parent = p.parent_path();
    path parentFile = parent.filename();
    BOOST_CHECK_EQUAL(parent.c_str('/'), "/test");
    BOOST_CHECK_EQUAL(parent.has_parent_path(), true);
    BOOST_CHECK_EQUAL(parentFile.c_str(), "test");

    path grandparent = parent.parent_path();
    path grandparentFile = grandparent.filename();
    BOOST_CHECK_EQUAL(grandparent.c_str('/'), "/");
    BOOST_CHECK_EQUAL(grandparent.has_parent_path(), false);
    BOOST_CHECK_EQUAL(grandparentFile.c_str('/'), "/");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_concat)
{
    path p("/test");
    p /= path("foo.ext");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext");
    // Joining the empty path adds nothing, not even a separator.
    p /= path("");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext");
    p /= path("/");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext/");
    p /= path("/");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext//");

    // operator/ builds a new path and leaves p as it was. The left text already ends in
    // separators, so "bar" follows without a third one.
    path p2 = p / path("bar");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext//");
    BOOST_CHECK_EQUAL(p2.c_str('/'), "/test/foo.ext//bar");
    // Called without a separator, c_str writes backslashes in place of the slashes, and the
    // doubled one stays doubled.
    BOOST_CHECK_EQUAL(p2.c_str(), "\\test\\foo.ext\\\\bar");

    path p3("test");
    path p4("test2");
    p3 /= p4;
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test/test2");
    BOOST_CHECK_EQUAL(p4.c_str(), "test2");

    // After the assignment both paths hold the same text, so this join shows that changing p3 does
    // not reach p4 through shared storage.
    p3 = p4;
    p3 /= p4;
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test2/test2");
    BOOST_CHECK_EQUAL(p4.c_str(), "test2");

    {
        // The copy is destroyed at the end of this block. p3 must keep its text afterwards, so a
        // copy must not release what its source still uses.
        path copy(p3);
    }
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test2/test2");
}

// Joining onto the empty path adds no leading separator, which would turn the relative "Test.tvq"
// into an absolute path.
BOOST_AUTO_TEST_CASE(AM_FilePath_concat_toempty)
{
    path p("");
    p /= path("Test.tvq");
    BOOST_CHECK_EQUAL(p.c_str(), "Test.tvq");
}
