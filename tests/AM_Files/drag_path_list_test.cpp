// The path list of a preset drag: ordinary full paths stand as they are, a path that would break the one-entry-a-
// line form travels as an escaped file URI, and reading gives back exactly the paths written, splitting at line
// feeds only.

#include "AM_Files/AM_DragPathList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(DragPathList, EntriesNameEachPathWholeAndOrdinaryPathsStandAsTheyAre)
{
    struct Case
    {
        std::string path;
        std::string entry;
    };
    const Case cases[] = {
        {"/p/One.tvq", "/p/One.tvq"},
        {"/p/50% wet.tvq", "/p/50% wet.tvq"},
        {"/p/file:x.tvq", "/p/file:x.tvq"},
        {"/p/Two\nLines.tvq", "file:///p/Two%0ALines.tvq"},
        {"/p/a\rb.tvq", "file:///p/a%0Db.tvq"},
        {"/p/100%\n.tvq", "file:///p/100%25%0A.tvq"},
        {"/p/\xC3\xA9t\xC3\xA9\n", "file:///p/\xC3\xA9t\xC3\xA9%0A"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(AM_DragPathList::encode(c.path), c.entry) << c.path;
        std::string back;
        EXPECT_TRUE(AM_DragPathList::decodeEntry(c.entry, back)) << c.entry;
        EXPECT_EQ(back, c.path);
    }
}

TEST(DragPathList, AListSplitsAtLineFeedsOnlyAndLeavesOutWhatNamesNoFullPath)
{
    std::string list;
    for (const char* path : {"/p/Two\nLines.tvq", "/p/Other.tvq", "/p/a\rb.tvq"})
        list += AM_DragPathList::encode(path) + "\n";
    EXPECT_EQ(AM_DragPathList::decode(list),
              (std::vector<std::string>{"/p/Two\nLines.tvq", "/p/Other.tvq", "/p/a\rb.tvq"}));

    // A carriage return in an ordinary entry is part of the name, not a separator.
    EXPECT_EQ(AM_DragPathList::decode("/p/a\rb.tvq\n/p/c.tvq\r\n"),
              (std::vector<std::string>{"/p/a\rb.tvq", "/p/c.tvq\r"}));

    int refused = -1;
    const std::vector<std::string> paths = AM_DragPathList::decode(
        "relative.tvq\n\nfile://host/p/x.tvq\nfile:///p/zero%00.tvq\nfile:///p/odd%zz.tvq\nfile:p.tvq\n/p/ok.tvq",
        &refused);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/odd%zz.tvq", "/p/ok.tvq"}));
    EXPECT_EQ(refused, 4);
}

} // namespace
