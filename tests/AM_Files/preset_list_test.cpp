/*
 * Checks the lists behind a preset browser: filters that choose files by type, items linked in
 * name order, folders scanned into one chain, and lists per module. The trees are real folders
 * built by a helper library, which also hands out the file and directory objects that items and
 * folders are made from. A scan of folders gives a flat chain in depth-first order, and scanning
 * presets then fills one folder's items. Items and module lists are freed through the first
 * element of their chain.
 */
#include "AM_Files/AM_PresetList.h"

#include "AM_Files/preset_scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

TEST(PresetFilters, WhatEachListTypeAccepts)
{
    PresetLibrary lib;
    ASSERT_FALSE(lib.root().empty());
    for (const char* name : {"Bass.tvq", "BASS.TVQ", "Bass.fxp", "Pad.aupreset", "Pad.vstpreset", "myfxp", "Scale.tun",
                             "Readme"})
        lib.file(name);
    // A folder with a preset's name: the filters must look at the kind of entry as well as at its
    // ending.
    lib.folder("x.tvq");

    const struct
    {
        const char* entry;
        bool allFormats, native, tuning;
    } cases[] = {
        {"Bass.tvq", true, true, false},   {"BASS.TVQ", true, true, false},    {"Bass.fxp", true, false, false},
        {"Pad.aupreset", true, false, false}, {"Pad.vstpreset", true, false, false},
        {"myfxp", true, false, false}, // the end of the name counts, not the extension
        {"Scale.tun", false, false, true}, {"Readme", false, false, false},  {"x.tvq", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        // The two calls return different pointer types, so one is cast to the common base to make
        // the choice compile. The object belongs to the test and is freed each round.
        std::unique_ptr<AM_FileObject> entry(std::string(c.entry) == "x.tvq"
                                                 ? static_cast<AM_FileObject*>(lib.directory(c.entry))
                                                 : lib.fileObject(c.entry));
        EXPECT_EQ(PresetFolder::getFileFilter(AM_PresetList_AllFormats)(entry.get()), c.allFormats);
        EXPECT_EQ(PresetFolder::getFileFilter(AM_PresetList_AllFormatsToo)(entry.get()), c.allFormats);
        EXPECT_EQ(PresetFolder::getFileFilter(AM_PresetList_Native)(entry.get()), c.native);
        EXPECT_EQ(PresetFolder::getFileFilter(AM_PresetList_Tuning)(entry.get()), c.tuning);
    }
    // These types have no filter, and the result is a null pointer that must not be called.
    for (int type : {3, 5, 100, -1})
        EXPECT_EQ(PresetFolder::getFileFilter((AM_PresetListType)type), nullptr) << type;
}

// Writes a chain as "name|extension" with spaces between, so an item without an extension ends in
// the bar, as in "Readme|".
std::string itemNames(PresetListItem* first)
{
    std::string text;
    for (PresetListItem* item = first; item != nullptr; item = item->next)
        text += (text.empty() ? "" : " ") + std::string(item->name) + "|" + item->extension;
    return text;
}

TEST(PresetFilters, ScanPresetsMakesItemsInNameOrder)
{
    PresetLibrary lib;
    for (const char* name : {"b.tvq", "a.fxp", "Lead.Soft.fxp", "Readme", "c.TVQ"})
        lib.file(name);
    lib.folder("sub.tvq");
    PresetFolder folder(lib.directory(), 0, "Local");

    folder.scanPresets(AM_PresetList_Native);
    // The folder "sub.tvq" is left out, and the extension keeps its case although the match
    // ignores it.
    EXPECT_EQ(itemNames(folder.items), "b|tvq c|TVQ");
    EXPECT_EQ(folder.items->folder, &folder);

    folder.scanPresets(AM_PresetList_AllFormats);
    // A new scan replaces the earlier items. The name is split at its last dot, so "Lead.Soft.fxp"
    // gives "Lead.Soft" and "fxp", and capitals sort before small letters.
    EXPECT_EQ(itemNames(folder.items), "Lead.Soft|fxp a|fxp b|tvq c|TVQ");

    // No filter: every entry, folders included.
    folder.scanPresets(AM_PresetList_Everything);
    EXPECT_EQ(itemNames(folder.items), "Lead.Soft|fxp Readme| a|fxp b|tvq c|TVQ sub|tvq");
}

TEST(PresetListItems, NamesAreCutToTheirFields)
{
    PresetLibrary lib;
    // Bytes 63 and 64 form one letter. Cutting between them would leave half a letter, so the
    // whole letter goes and 62 bytes remain; the extension below likewise keeps 10.
    const std::string longName = std::string(62, 'n') + "\xC3\xA9" + "tail"; // a two-byte letter across the cut
    const std::string longExt = "abcdefghij\xC3\xA9";
    lib.file(longName + ".fxp");
    lib.file("p." + longExt);

    PresetListItem cut(lib.fileObject(longName + ".fxp"), nullptr);
    EXPECT_EQ(std::string(cut.name), std::string(62, 'n'));
    EXPECT_STREQ(cut.extension, "fxp");
    PresetListItem cutExt(lib.fileObject("p." + longExt), nullptr);
    EXPECT_STREQ(cutExt.extension, "abcdefghij");

    char entry[PresetListItem::kFileNameSize];
    cut.getTagEntry(entry, sizeof(entry));
    // The tag entry is built from the cut name and the extension, not from the full file name.
    EXPECT_EQ(std::string(entry), std::string(62, 'n') + ".fxp");
}

TEST(PresetListItems, TagsSelectionAndNavigation)
{
    PresetLibrary lib;
    PresetListItem* first = nullptr;
    PresetListItem* tail = nullptr;
    for (const char* name : {"a.tvq", "b.tvq", "c.tvq", "d.tvq"})
    {
        // The first item sets the head of the list, and later ones go into the next field of the
        // item before them.
        auto* item = new PresetListItem(lib.fileObject(name), nullptr);
        (tail ? tail->next : first) = item;
        tail = item;
    }
    std::unique_ptr<PresetListItem> list(first);
    PresetListItem* b = first->next;
    PresetListItem* c = b->next;
    PresetListItem* d = c->next;

    b->selected = true;
    b->setFavourite(true);
    EXPECT_TRUE(b->isFavourite());
    b->setJunk(true); // clears the selection and the favourite bit
    EXPECT_TRUE(b->isJunk());
    EXPECT_FALSE(b->isFavourite());
    EXPECT_FALSE(b->selected);

    // The flag says whether junk items take part. With false the step from "a" passes over the
    // junk "b" and lands on "c".
    EXPECT_EQ(first->getNext(false), c);
    EXPECT_EQ(first->getNext(true), b);
    EXPECT_EQ(PresetListItem::getPrevious(first, c, false), first);
    EXPECT_EQ(PresetListItem::getPrevious(first, c, true), b);
    EXPECT_EQ(PresetListItem::getPrevious(first, first, true), nullptr);
    // An item that is not in the list has no predecessor, so the search has to end at the end of
    // the chain.
    PresetListItem stranger(nullptr, nullptr);
    EXPECT_EQ(PresetListItem::getPrevious(first, &stranger, true), nullptr);
    EXPECT_EQ(PresetListItem::getLast(first), d);
    EXPECT_EQ(PresetListItem::getLast(nullptr), nullptr);
    EXPECT_EQ(first->countItems(false), 3);
    EXPECT_EQ(first->countItems(true), 4);

    // With false as the second argument the junk item keeps its state; with true it is selected
    // too.
    first->setSelectedAll(true, false);
    EXPECT_TRUE(first->selected && c->selected && d->selected);
    EXPECT_FALSE(b->selected);
    first->setSelectedAll(true, true);
    EXPECT_TRUE(b->selected);

    b->setJunk(false);
    // Marking "b" as junk had already removed the favourite bit, so no bit is left once junk is
    // cleared.
    EXPECT_EQ(b->tagBits, 0);
}

TEST(PresetFolders, DepthChainStopsAtDepthSeven)
{
    PresetLibrary lib;
    lib.folder("QDX2/A/B/C/D/E/F/G/H/I");
    std::unique_ptr<PresetFolder> root(lib.scan("QDX2"));
    // "H" and "I" would be at depths 8 and 9 and are left out. The root carries the name "Local",
    // not that of its folder.
    EXPECT_EQ(describeChain(root.get()), "Local(0) A(1) B(2) C(3) D(4) E(5) F(6) G(7)");

    // scanFolderTree scans the same way from the given depth.
    PresetFolder other(lib.directory("QDX2"), 0, "Local");
    // The given depth is that of the folders found, so 1 puts "A" directly below a root at depth
    // 0.
    other.scanFolderTree(other.directory, nullptr, 1);
    EXPECT_EQ(describeChain(&other), describeChain(root.get()));
}

TEST(PresetFolders, ChainLookupsAndCounts)
{
    PresetLibrary lib;
    lib.folder("QDX2/A/A1");
    lib.folder("QDX2/B");
    lib.file("QDX2/A/preset.tvq");
    std::unique_ptr<PresetFolder> root(lib.scan("QDX2"));
    ASSERT_EQ(describeChain(root.get()), "Local(0) A(1) A1(2) B(1)");
    // The next field crosses levels: from "A" it goes down to "A1", and from there back up to "B".
    PresetFolder* a = root->next;
    PresetFolder* a1 = a->next;
    PresetFolder* b = a1->next;

    const struct
    {
        const char* path;
        // A path starts with the root's name and must match exactly, including case and single
        // separators. "Local/B/A1" finds nothing because "A1" lies under "A", so the parents count
        // and not only the last name.
        PresetFolder* expected;
    } lookups[] = {
        {"Local", root.get()}, {"Local/A/A1", a1}, {"Local/B", b}, {"Local/B/A1", nullptr}, {"/Local", nullptr},
        {"Local/", nullptr},   {"Local//A", nullptr}, {"A", nullptr}, {"Local/a", nullptr}, {"", nullptr},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(root->findByPath(l.path), l.expected) << l.path;

    EXPECT_EQ(root->findByName("A1"), a1);
    EXPECT_EQ(root->findByName("a1"), nullptr);
    // The previous folder is the neighbour in the chain, here "A1", not the sibling "A".
    EXPECT_EQ(PresetFolder::getPrevious(root.get(), b), a1);
    EXPECT_EQ(PresetFolder::getPrevious(root.get(), root.get()), nullptr);
    EXPECT_EQ(PresetFolder::getLast(root.get()), b);
    EXPECT_EQ(PresetFolder::getLast(nullptr), nullptr);
    EXPECT_EQ(b->previous, a1);

    EXPECT_EQ(PresetFolder::countFolders(root.get(), true), 4);
    // A collapsed folder still counts but what lies below it does not: Local, A and B make 3. With
    // the flag true the collapsed state is ignored.
    a->collapsed = 1;
    EXPECT_EQ(PresetFolder::countFolders(root.get(), false), 3);
    EXPECT_EQ(PresetFolder::countFolders(root.get(), true), 4);
    root->collapsed = 1;
    EXPECT_EQ(PresetFolder::countFolders(root.get(), false), 1);
}

TEST(PresetFolders, PathsAndTagKeys)
{
    PresetLibrary lib;
    lib.folder("QDX2/Bass/Soft");
    std::unique_ptr<PresetFolder> root(lib.scan("QDX2"));
    ASSERT_EQ(describeChain(root.get()), "Local(0) Bass(1) Soft(2)");
    // The display path leaves out the root's name and uses backslashes, while the full path uses
    // '/'. Both end in a separator.
    EXPECT_STREQ(root->displayPath, "\\");
    EXPECT_STREQ(root->next->displayPath, "\\Bass\\");
    EXPECT_STREQ(root->next->next->displayPath, "\\Bass\\Soft\\");
    EXPECT_EQ(std::string(root->fullPath), lib.at("QDX2") + "/");
    EXPECT_EQ(std::string(root->next->next->fullPath), lib.at("QDX2/Bass/Soft") + "/");

    // Without a given name the folder takes that of its directory.
    PresetFolder named(lib.directory("QDX2/Bass"), 1, nullptr);
    EXPECT_STREQ(named.name, "Bass");
}

TEST(PresetFolders, LinksBackIntoTheTreeAreNotFollowed)
{
    PresetLibrary lib;
    lib.folder("QDX2/A");
    lib.folder("Elsewhere/E1");
    lib.link(lib.at("QDX2"), "QDX2/A/up");       // back to the root
    lib.link(lib.at("QDX2/A"), "QDX2/A/self");   // to its own folder
    lib.link(lib.at("Elsewhere"), "QDX2/B");     // outside the tree: a folder like any other
    std::unique_ptr<PresetFolder> root(lib.scan("QDX2"));
    // Following "up" or "self" would repeat the same folders level after level. The link "B" is
    // scanned, but appears under its target's name "Elsewhere".
    EXPECT_EQ(describeChain(root.get()), "Local(0) A(1) Elsewhere(1) E1(2)");
}

TEST(PresetFolders, MissingFolderYieldsNothing)
{
    PresetLibrary lib;
    std::unique_ptr<PresetFolder> root(lib.scan("missing"));
    // The root folder object is made even when the directory is missing; it just has no successors
    // and no items.
    EXPECT_EQ(describeChain(root.get()), "Local(0)");
    root->scanPresets(AM_PresetList_Everything);
    EXPECT_EQ(root->items, nullptr);
}

TEST(ModulePresetLists, ChainAndDefaults)
{
    auto* first = new ModulePresetList("QDX2", "Presets", AM_PresetList_AllFormats);
    // Owns the whole chain: the lists appended below are freed with the first one.
    std::unique_ptr<ModulePresetList> chain(first);
    first->append(new ModulePresetList("QDX2", "Delay Tuning", AM_PresetList_Tuning));
    first->append(new ModulePresetList("QDX2", "an owner type name far longer than 31", AM_PresetList_Native));

    EXPECT_STREQ(first->currentPresetName, "...");
    EXPECT_STREQ(first->currentPresetExtension, "host");
    EXPECT_EQ(first->ownerNumber, 0);
    EXPECT_EQ(ModulePresetList::find(first, "Delay Tuning"), first->next);
    // The search is case-sensitive, like the folder lookups.
    EXPECT_EQ(ModulePresetList::find(first, "delay tuning"), nullptr);
    // The type name is cut to 31 characters, which ends here after the "t" of "than".
    EXPECT_STREQ(first->next->next->presetTypeName, "an owner type name far longer t");
}

TEST(ModulePresetLists, LongChainsAreFreedWithoutDeepRecursion)
{
    PresetLibrary lib;
    PresetListItem* first = nullptr;
    for (int i = 0; i < 200000; ++i)
    {
        auto* item = new PresetListItem(nullptr, nullptr);
        // Each new item goes in front, so building the chain takes no walk to its end.
        item->next = first;
        first = item;
    }
    // Deleting the first item frees all 200000. One nested destructor call per item could use up
    // the stack, so the chain has to be taken apart in a loop.
    delete first;
}

} // namespace
