/*
 * Checks the text form of paths and the segment rules built on it. A path stores backslashes
 * whatever it was given, and c_str writes a narrow copy with the wanted separator into a buffer
 * owned by the path, which the next c_str call on it replaces. A leading separator counts as a
 * segment of its own, and iteration, counts, sub-segments and parents all rest on that. Printing
 * leaves the buffer alone, so most checks compare printed text.
 */
#include "AM_Files/AM_FilePath.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string stored(const path& p)
{
    // Goes through the stream operator and not c_str, so a pointer the test got from c_str earlier
    // stays usable.
    std::ostringstream out;
    out << p;
    return out.str();
}

std::vector<std::string> segmentsOf(const path& p)
{
    std::vector<std::string> result;
    for (path::iterator it = p.begin(); it != p.end(); ++it)
        result.push_back(stored(*it));
    return result;
}

TEST(FilePath, NormalFormAndSeparators)
{
    // Separators at the end are dropped and a run at the end goes as a whole, so "/a//" becomes
    // "\a". Doubled separators inside stay, and "." and ".." are not resolved.
    struct Case {
        const char* text;
        const char* storedText;
        const char* withSlash;
    } cases[] = {
        {"/test/fest.ext", "\\test\\fest.ext", "/test/fest.ext"},
        {"test/fest.ext", "test\\fest.ext", "test/fest.ext"},
        {"\\test\\fest.ext", "\\test\\fest.ext", "/test/fest.ext"},
        {"/", "\\", "/"},
        {"//", "\\", "/"},
        {"a/", "a", "a"},
        {"/a//", "\\a", "/a"},
        {"/test//fest.ext", "\\test\\\\fest.ext", "/test//fest.ext"},
        {"./a/../B", ".\\a\\..\\B", "./a/../B"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        path p(c.text);
        EXPECT_STREQ(p.c_str(), c.storedText) << c.text;
        EXPECT_STREQ(p.c_str('/'), c.withSlash) << c.text;
    }
    // The casts choose between the narrow and the 16-bit constructor; a bare nullptr would fit
    // both. Either one gives the empty path.
    EXPECT_STREQ(path(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_STREQ(path(static_cast<const char16_t*>(nullptr)).c_str(), "");
}

TEST(FilePath, NarrowTextRoundTripsOutsideAscii)
{
    // "Präsets/Ωmega" and a byte that is not UTF-8: the narrow buffer must hold all bytes.
    const char* text = "/Pr\xC3\xA4sets/\xCE\xA9mega/\xFFraw";
    // "ä" and "Ω" take one 16-bit unit each but two bytes in UTF-8, so a buffer sized by the
    // stored length would be too short.
    path p(text);
    EXPECT_STREQ(p.c_str('/'), text);
    EXPECT_EQ(stored(p.filename()), "\xFFraw");
}

TEST(FilePath, CopyKeepsTextButNotBuffer)
{
    path p("/a/b");
    const char* first = p.c_str('/');
    EXPECT_STREQ(first, "/a/b");
    // The source already has a buffer at this point. The copy must make its own, or a call on one
    // object would disturb the text of the other.
    path copy(p);
    EXPECT_STREQ(copy.c_str(), "\\a\\b");
    EXPECT_STREQ(p.c_str('/'), "/a/b");
    path assigned;
    assigned = p;
    EXPECT_TRUE(assigned == p);
}

TEST(FilePath, EqualityIsExact)
{
    EXPECT_TRUE(path("/a/b") == path("\\a\\b"));
    EXPECT_FALSE(path("/a/b") == path("/A/b"));
    EXPECT_FALSE(path("/a/b") == path("/a//b"));
}

TEST(FilePath, Iteration)
{
    EXPECT_EQ(segmentsOf(path("/test/fest.ext")), (std::vector<std::string>{"\\", "test", "fest.ext"}));
    EXPECT_EQ(segmentsOf(path("test/fest.ext")), (std::vector<std::string>{"test", "fest.ext"}));
    // A run of separators yields no empty segments: the leading run gives one root segment and the
    // inner run gives none.
    EXPECT_EQ(segmentsOf(path("//a//b")), (std::vector<std::string>{"\\", "a", "b"}));
    EXPECT_EQ(segmentsOf(path("/")), (std::vector<std::string>{"\\"}));
    EXPECT_TRUE(segmentsOf(path("")).empty());

    // Iterators of different paths never compare equal, even at the same position.
    path a("/x");
    path b("/x");
    EXPECT_TRUE(a.begin() != b.begin());
    EXPECT_TRUE(a.begin() == a.begin());
}

TEST(FilePath, ParentsAndFileNames)
{
    // The two parent questions differ for relative paths: "a/b" has the parent path "a", yet
    // has_parent_path is false. The root has no parent and is its own file name.
    struct Case {
        const char* text;
        bool hasParent;
        const char* parent;
        const char* filename;
    } cases[] = {
        {"/test/fest.ext", true, "\\test", "fest.ext"},
        {"/test//fest.ext", true, "\\test", "fest.ext"},
        {"/test", true, "\\", "test"},
        {"/", false, "", "\\"},
        {"", false, "", ""},
        {"foo", false, "", "foo"},
        {"/foo", true, "\\", "foo"},
        {"a/b", false, "a", "b"},
        {"/a//b", true, "\\a", "b"},
    };
    for (const Case& c : cases) {
        path p(c.text);
        EXPECT_EQ(p.has_parent_path(), c.hasParent) << c.text;
        EXPECT_EQ(stored(p.parent_path()), c.parent) << c.text;
        EXPECT_EQ(stored(p.filename()), c.filename) << c.text;
    }
}

TEST(FilePath, Extension)
{
    // The extension is whatever follows the last dot of the whole stored text, not of the last
    // segment, so "dir.x/file" gives "x\file". For "/dir.x/" the final separator is gone before
    // the search, which leaves "x".
    struct Case {
        const char* text;
        const char* extension;
    } cases[] = {
        {"/a/name.tvq", "tvq"},
        {"a.b.tvq", "tvq"},
        {"name", ""},
        {"name.", ""},
        {"dir.x/file", "x\\file"},
        {"/dir.x/", "x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored(path(c.text).extension()), c.extension) << c.text;
}

TEST(FilePath, SegmentCounts)
{
    // The root counts as one, so "/one" has two segments and "one/two" has two as well.
    struct Case {
        const char* text;
        int count;
    } cases[] = {{"/one", 2}, {"/one/two", 3}, {"/", 1}, {"", 0}, {"one/two", 2}, {"//one//two//", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(path(c.text).getNumSegments(), c.count) << c.text;
}

TEST(FilePath, SubSegments)
{
    path p("/one/two/three");
    // Start counts from the root segment at 0, and the count is cut off at the end of the path.
    // From "\", "one", "two", "three", start 2 with count 5 gives "two/three", and start 4 is past
    // the end and gives the empty path.
    struct Case {
        int start, count;
        const char* expected;
    } cases[] = {
        {0, 0, ""},   {0, 1, "/"},       {0, 2, "/one"},   {0, 3, "/one/two"},
        {1, 0, ""},   {1, 1, "one"},     {1, 2, "one/two"}, {2, 5, "two/three"},
        {4, 1, ""},   {0, 99, "/one/two/three"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.getSubSegments(c.start, c.count), path(c.expected)) << c.start << "," << c.count;
    // Rebuilt from segments: a double separator is lost.
    EXPECT_EQ(path("/a//b").getSubSegments(0, 3), path("/a/b"));
}

TEST(FilePath, Prefixes)
{
    path p("/path/with/prefix");
    const char* prefixes[] = {"/path/with/prefix", "/path/with", "/path/", "/path", "/", ""};
    for (const char* prefix : prefixes)
        EXPECT_TRUE(p.hasPrefix(path(prefix))) << prefix;
    // Only whole segments match: "/pa" is no prefix although the text begins with it, and "path"
    // lacks the root.
    const char* notPrefixes[] = {"/not_path/", "/path/not_with/", "/path/not_with/prefix",
                                 "/path/with/prefix/too_long", "/pa", "path"};
    for (const char* prefix : notPrefixes)
        EXPECT_FALSE(p.hasPrefix(path(prefix))) << prefix;

    // A relative path matches only itself and the empty path.
    EXPECT_TRUE(path("a/b").hasPrefix(path("a/b")));
    EXPECT_TRUE(path("a/b").hasPrefix(path("")));
    // This agrees with has_parent_path, which is false for "a/b".
    EXPECT_FALSE(path("a/b").hasPrefix(path("a")));
    // Parents are rebuilt from segments.
    EXPECT_FALSE(path("/a//b").hasPrefix(path("/a/b")));
    EXPECT_TRUE(path("/a//b").hasPrefix(path("/a")));
}

TEST(FilePath, Append)
{
    path p("/test");
    p /= path("foo.ext");
    EXPECT_STREQ(p.c_str(), "\\test\\foo.ext");
    p /= path("");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext");
    // The result of an append is not brought into normal form again, so this separator stays at
    // the end, and the next append of "/" adds another.
    p /= path("/");
    EXPECT_STREQ(p.c_str(), "\\test\\foo.ext\\");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext/");
    p /= path("/");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext//");
    p = p / path("bar");
    EXPECT_STREQ(p.c_str(), "\\test\\foo.ext\\\\bar");

    EXPECT_STREQ((path("test") / path("test2")).c_str(), "test\\test2");
    EXPECT_STREQ((path("") / path("Test.tvq")).c_str(), "Test.tvq");
    // A rooted right side does not replace the left one; its leading separator serves as the
    // joint.
    EXPECT_STREQ((path("/presets") / path("/Test.tvq")).c_str(), "\\presets\\Test.tvq");

    path self("a");
    // The operand is the very object being changed, so its text must not be lost while the result
    // is built.
    self /= self;
    EXPECT_STREQ(self.c_str(), "a\\a");
}

TEST(FilePath, EachCStrReplacesTheBuffer)
{
    path p("/a/b");
    const char* slashed = p.c_str('/');
    EXPECT_STREQ(slashed, "/a/b");
    // From here on the earlier pointer must not be read, because this call replaces the buffer it
    // points into.
    const char* back = p.c_str();
    EXPECT_STREQ(back, "\\a\\b");
    // Printing does not disturb the buffer of the last c_str call.
    EXPECT_EQ(stored(p), "\\a\\b");
    EXPECT_STREQ(back, "\\a\\b");
}

} // namespace
