#include "AM_Files/AM_PresetTagger.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/preset_scratch.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"
#include "support/file_size_limit.h"
#include "support/forked_processes.h"
#include "support/hung_lock_holder.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const std::string kFavourites = "QDX2/Favourites.db.txt";
const std::string kJunk = "QDX2/Junk.db.txt";

// A preset library "QDX2" with the folders \ and \Bass\, and a list over it the way the editor makes one.
class PresetTags : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::takeNotices();
        ASSERT_FALSE(lib.root().empty());
        ASSERT_EQ(PresetTagger::getUserCount(), 0);
        lib.folder("QDX2/Bass");
    }
    void TearDown() override { EXPECT_EQ(PresetTagger::getUserCount(), 0); }

    std::unique_ptr<ModulePresetList> makeList(const char* typeName = "Presets", const std::string& root = "QDX2")
    {
        auto list = std::make_unique<ModulePresetList>("QDX2", typeName, AM_PresetList_AllFormats);
        list->presetFolders = lib.scan(root);
        list->createTaggers();
        return list;
    }
    // A process of a host: it opens the preset list of the install at root, makes its preset `name` a favourite,
    // and at `closing` gives the list back and waits for the saves it kept.
    std::unique_ptr<forked::Child> favouriteAndClose(const std::string& root, const std::string& name,
                                                     forked::Barrier& closing)
    {
        auto list = std::make_shared<std::unique_ptr<ModulePresetList>>();
        std::vector<forked::Child::Step> steps;
        steps.push_back([this, list, root, name] {
            *list = makeList("Presets", root);
            openFolder(**list, (*list)->presetFolders);
            PresetListItem* mine = item(**list, name.c_str());
            if (mine == nullptr)
                return false;
            (*list)->setTag(mine, "Favourites", true);
            return true;
        });
        steps.push_back([&closing, list] {
            closing.wait();
            list->reset();
            return platform::waitForPendingWrites(10000);
        });
        return std::make_unique<forked::Child>(std::move(steps), std::vector<forked::Barrier*>{&closing});
    }
    // Makes the item list of a folder, as the editor does when a folder is opened, and applies the tags.
    static void openFolder(ModulePresetList& list, PresetFolder* folder)
    {
        delete list.items;
        list.currentFolder = folder;
        folder->scanPresets(list.listType);
        list.items = folder->items;
        folder->items = nullptr;
        for (PresetListItem* item = list.items; item != nullptr; item = item->next)
            item->folder = folder;
        list.applyTags();
    }
    static PresetListItem* item(ModulePresetList& list, const char* fileName)
    {
        for (PresetListItem* i = list.items; i != nullptr; i = i->next)
        {
            char entry[PresetListItem::kFileNameSize];
            i->getTagEntry(entry, sizeof(entry));
            if (std::string(entry) == fileName)
                return i;
        }
        return nullptr;
    }

    PresetLibrary lib;
    LogCapture log;
};

TEST_F(PresetTags, LfAndCrLfFilesLoadTheSame)
{
    const char* lf = "ignored.tvq\n\\\nA.tvq\nB.tvq\n\n\\Bass\\\nC.fxp\nlost.tvq";
    const char* crlf = "ignored.tvq\r\n\\\r\nA.tvq\r\nB.tvq\r\n\r\n\\Bass\\\r\nC.fxp\r\nlost.tvq";
    const char* cr = "ignored.tvq\r\\\rA.tvq\rB.tvq\r\r\\Bass\\\rC.fxp\rlost.tvq";
    const char padded[] = "\\\nA.tvq\nB.tvq\n\\Bass\\\nC.fxp\n\0\0\0\0stale.tvq\n"; // an old writer's zero padding
    for (std::string text : {std::string(lf), std::string(crlf), std::string(cr), std::string(padded, sizeof(padded) - 1)})
    {
        SCOPED_TRACE(text);
        lib.file(kJunk, text);
        {
            auto list = makeList();
            PresetTagger* junk = list->junkTagger;
            EXPECT_STREQ(junk->findTag("\\", "A.tvq"), "Junk");
            EXPECT_STREQ(junk->findTag("\\", "B.tvq"), "Junk");
            EXPECT_STREQ(junk->findTag("\\Bass\\", "C.fxp"), "Junk");
            EXPECT_EQ(junk->findTag("\\", "C.fxp"), nullptr);
            EXPECT_EQ(junk->findTag("\\Bass\\", "lost.tvq"), nullptr);     // no line end
            EXPECT_EQ(junk->findTag("\\", "ignored.tvq"), nullptr);        // before the first folder key
            EXPECT_EQ(junk->findTag("\\Bass\\", "stale.tvq"), nullptr);    // behind the first zero byte
            EXPECT_EQ(junk->findTag("\\", "a.tvq"), nullptr);              // case-sensitive
            EXPECT_FALSE(junk->isModified());
        }
        // Nothing changed: the file keeps every byte (a rewrite would have turned CR LF into LF).
        EXPECT_EQ(lib.read(kJunk), text);
    }
}

TEST_F(PresetTags, RewrittenFilesHoldExactlyTheTree)
{
    lib.file(kJunk, "\\\nA.tvq\nB.tvq\n\\Bass\\\nC.fxp\n");
    {
        auto list = makeList();
        list->junkTagger->add("\\", "D.tvq", true);
        list->junkTagger->add("\\", "A.tvq", true); // already there
    }
    EXPECT_EQ(lib.read(kJunk), "\\\nA.tvq\nB.tvq\nD.tvq\n\\Bass\\\nC.fxp\n");

    {
        auto list = makeList();
        EXPECT_NE(list->junkTagger->remove("\\Bass\\", "C.fxp"), nullptr);
        EXPECT_EQ(list->junkTagger->remove("\\Bass\\", "C.fxp"), nullptr);
        EXPECT_EQ(list->junkTagger->remove("\\Nowhere\\", "A.tvq"), nullptr);
        EXPECT_TRUE(list->junkTagger->isModified());
    }
    // Shorter than before: cut to the new length, no zero padding, no stale tail.
    EXPECT_EQ(lib.read(kJunk), "\\\nA.tvq\nB.tvq\nD.tvq\n");

    {
        auto list = makeList();
        for (const char* entry : {"A.tvq", "B.tvq", "D.tvq"})
            list->junkTagger->remove("\\", entry);
    }
    EXPECT_EQ(lib.read(kJunk), ""); // the folder keys without entries write nothing
    {
        auto list = makeList();
    }
    EXPECT_FALSE(lib.has(kJunk)); // a file read whole without entries is deleted
}

// Lines a person wrote that hold no tag (before the first folder key, a last line without a line end) are not
// read, and a change leaves them where they were.
TEST_F(PresetTags, LinesThatHoldNoTagStayThroughAChange)
{
    for (const char* text : {"my list\n\\\nA.tvq\n\\Bass\\\nC.fxp\nlost.tvq", "my list\r\\\rA.tvq\r\\Bass\\\rC.fxp\rlost.tvq"})
    {
        SCOPED_TRACE(text);
        lib.file(kJunk, text);
        {
            auto list = makeList();
            EXPECT_NE(list->junkTagger->remove("\\", "A.tvq"), nullptr);
            list->junkTagger->add("\\Bass\\", "D.fxp", true);
        }
        EXPECT_EQ(lib.read(kJunk), "my list\n\\Bass\\\nC.fxp\nD.fxp\nlost.tvq");
    }
}

// A tag file, an entry of its root folder made a favourite (or taken out of the favourites when it is one), and the
// file saved.
struct TagSaveCase
{
    const char* name;
    std::string file;
    const char* entry;
    std::string saved;
};

// What follows a tag file's first zero byte is never read (an old writer padded files with zero bytes, a person or
// another program may have written there): a save keeps it after the tags as it was, and the tags changed before
// it are written. The file then goes only when not even such bytes are left.
TEST_F(PresetTags, BytesAfterAZeroByteStayThroughASave)
{
    using namespace std::string_literals; // "..."s keeps its zero bytes
    const TagSaveCase cases[] = {
        {"a zero byte inside a line", "\\\nP5.tvq\nP6.tvq\0\nP7.tvq\nP8.tvq\n"s, "P0.tvq",
         "\\\nP5.tvq\nP0.tvq\nP6.tvq\0\nP7.tvq\nP8.tvq\n"s},
        {"zero padding after the last line", "\\\nP5.tvq\n\0\0\0P7.tvq\n"s, "P5.tvq", "\0\0\0P7.tvq\n"s},
    };
    for (int i = 0; i <= 8; ++i)
        lib.file("QDX2/P" + std::to_string(i) + ".tvq");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        lib.file(kFavourites, c.file);
        {
            auto list = makeList();
            openFolder(*list, list->presetFolders);
            PresetListItem* preset = item(*list, c.entry);
            ASSERT_NE(preset, nullptr);
            list->setTag(preset, "Favourites", !preset->isFavourite());
        } // the instance closes
        EXPECT_EQ(lib.read(kFavourites), c.saved);
        {
            auto list = makeList(); // read again, nothing changed: every byte stays
            EXPECT_EQ(list->favouritesTagger->findTag("\\", "P7.tvq"), nullptr);
        }
        EXPECT_EQ(lib.read(kFavourites), c.saved);
    }
    EXPECT_TRUE(platform::takeNotices().empty());
}

// A text editor may start a tag file with a UTF-8 byte order mark (CR LF lines too, as Notepad writes them): the
// mark is no part of the first folder key, so its favourites show as favourites, and a save keeps it in front.
TEST_F(PresetTags, AByteOrderMarkIsNoPartOfTheFirstKeyAndStaysThroughASave)
{
    const std::string mark = "\xEF\xBB\xBF";
    const TagSaveCase cases[] = {
        {"LF lines, a favourite added", mark + "\\\nP5.tvq\n\\Bass\\\nC.fxp\n", "P0.tvq",
         mark + "\\\nP5.tvq\nP0.tvq\n\\Bass\\\nC.fxp\n"},
        {"CR LF lines, a favourite added", mark + "\\\r\nP5.tvq\r\n", "P0.tvq", mark + "\\\nP5.tvq\nP0.tvq\n"},
        {"the last favourite taken out", mark + "\\\nP5.tvq\n", "P5.tvq", mark},
    };
    lib.file("QDX2/P0.tvq");
    lib.file("QDX2/P5.tvq");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        lib.file(kFavourites, c.file);
        {
            auto list = makeList();
            openFolder(*list, list->presetFolders);
            PresetListItem* shown = item(*list, "P5.tvq");
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isFavourite());
            EXPECT_STREQ(list->getTag(shown), "Favourites");
            PresetListItem* preset = item(*list, c.entry);
            ASSERT_NE(preset, nullptr);
            list->setTag(preset, "Favourites", !preset->isFavourite());
        }
        EXPECT_EQ(lib.read(kFavourites), c.saved);
    }
    EXPECT_TRUE(platform::takeNotices().empty());
}

TEST_F(PresetTags, NewTagFilesAreCreatedOnlyWhenNeeded)
{
    {
        auto list = makeList();
    }
    EXPECT_FALSE(lib.has(kFavourites));
    EXPECT_FALSE(lib.has(kJunk));
    {
        auto list = makeList();
        list->favouritesTagger->add("\\Bass\\", "Deep Sub.tvq", true);
        list->favouritesTagger->add("\\Empty\\", nullptr, true); // a key alone is written only with entries
        // File names that can't be one line of the file are left out instead of corrupting it.
        list->favouritesTagger->add("\\Bass\\", "two\nlines.tvq", true);
        list->favouritesTagger->add("\\Bass\\", "\\looks like a key.tvq", true);
    }
    EXPECT_EQ(lib.read(kFavourites), "\\Bass\\\nDeep Sub.tvq\n");
    EXPECT_FALSE(lib.has(kJunk));
    EXPECT_TRUE(log.contains("creating tag file"));
}

TEST_F(PresetTags, FilesThatCannotBeReadAreLeftAlone)
{
    // A dangling link, a folder in the tag file's place, and a file above the size cap.
    ::symlink("/nonexistent/qdx2-tag-target", lib.at(kJunk).c_str());
    lib.folder(kFavourites);
    for (bool change : {false, true})
    {
        auto list = makeList();
        if (!change)
            continue;
        list->junkTagger->add("\\", "A.tvq", true);
        list->favouritesTagger->add("\\", "A.tvq", true);
        EXPECT_TRUE(log.contains("PresetTagger e: "));
    }
    struct stat st;
    EXPECT_EQ(::lstat(lib.at(kJunk).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(::stat(lib.at(kFavourites).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    ::unlink(lib.at(kJunk).c_str());
    lib.file(kJunk, "\\\nA.tvq\n");
    ASSERT_EQ(::truncate(lib.at(kJunk).c_str(), PresetTagger::kMaxTagFileSize + 1), 0);
    {
        auto list = makeList();
        EXPECT_EQ(list->junkTagger->findTag("\\", "A.tvq"), nullptr);
        list->junkTagger->add("\\", "B.tvq", true);
    }
    EXPECT_EQ(::stat(lib.at(kJunk).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, PresetTagger::kMaxTagFileSize + 1);
    EXPECT_EQ(lib.read(kJunk).substr(0, 8), "\\\nA.tvq\n");
}

TEST_F(PresetTags, TaggersAreSharedByOwnerKeyAndSavedByTheLastUser)
{
    auto first = makeList();
    auto second = makeList();
    auto tuning = makeList("Delay Tuning");
    EXPECT_EQ(first->junkTagger, second->junkTagger);
    EXPECT_EQ(first->favouritesTagger, second->favouritesTagger);
    EXPECT_NE(first->junkTagger, first->favouritesTagger);
    EXPECT_NE(tuning->junkTagger, first->junkTagger);
    EXPECT_STREQ(tuning->junkTagger->getOwnerKey(), "Delay Tuning");
    EXPECT_STREQ(first->junkTagger->getOwnerKey(), "QDX2");
    EXPECT_EQ(PresetTagger::getUserCount(), 6);

    PresetTagger* before = first->junkTagger;
    first->createTaggers(); // once per list
    EXPECT_EQ(first->junkTagger, before);
    EXPECT_EQ(PresetTagger::getUserCount(), 6);

    first->junkTagger->add("\\", "A.tvq", true);
    first.reset();
    tuning.reset();
    EXPECT_FALSE(lib.has(kJunk)); // changes stay in memory while a user is left
    second.reset();
    EXPECT_EQ(lib.read(kJunk), "\\\nA.tvq\n");

    ModulePresetList withoutFolders("QDX2", "Presets", AM_PresetList_AllFormats);
    withoutFolders.createTaggers();
    EXPECT_EQ(withoutFolders.junkTagger, nullptr);
    EXPECT_TRUE(log.contains("oh... ModulePresetList::presetFolders still NULL"));
}

TEST_F(PresetTags, TaggerOutlivesARescanOfTheFolders)
{
    lib.file("QDX2/Bass/A.tvq");
    auto list = makeList();
    // The editor rebuilds the chain on every rescan; the taggers keep working on their own copy of the root.
    delete list->presetFolders;
    list->presetFolders = lib.scan("QDX2");
    openFolder(*list, list->presetFolders->next);
    list->setTag(item(*list, "A.tvq"), "Favourites", true);
    list.reset();
    EXPECT_EQ(lib.read(kFavourites), "\\Bass\\\nA.tvq\n");
}

TEST_F(PresetTags, FavouriteAndJunkExcludeEachOther)
{
    lib.file("QDX2/A.tvq");
    lib.file("QDX2/B.tvq");
    lib.file("QDX2/C.tvq");
    lib.file(kFavourites, "\\\nC.tvq\n");
    lib.file(kJunk, "\\\nC.tvq\n"); // only a hand-edited file has both
    {
        auto list = makeList();
        openFolder(*list, list->presetFolders);
        PresetListItem* a = item(*list, "A.tvq");
        PresetListItem* b = item(*list, "B.tvq");
        PresetListItem* c = item(*list, "C.tvq");
        EXPECT_STREQ(list->getTag(c), "Favourites");
        EXPECT_TRUE(c->isFavourite());
        EXPECT_EQ(list->getTag(a), nullptr);

        list->setTag(a, "Favourites", true);
        EXPECT_TRUE(a->isFavourite());
        list->setTag(a, "Junk", true);
        EXPECT_TRUE(a->isJunk());
        EXPECT_STREQ(list->getTag(a), "Junk");
        list->setTag(b, "Unknown", true);
        EXPECT_EQ(list->getTag(b), nullptr);

        b->selected = true;
        c->selected = true;
        list->tagSelected("Junk", true);
        EXPECT_TRUE(b->isJunk());
        EXPECT_TRUE(c->isJunk());
        EXPECT_FALSE(b->selected);

        list->setTag(c, "Junk", false);
        EXPECT_EQ(c->tagBits, 0);
        EXPECT_EQ(list->getTag(c), nullptr);

        // applyTags rebuilds the bits from the taggers.
        for (PresetListItem* i = list->items; i != nullptr; i = i->next)
            i->tagBits = PresetTag_Favourite;
        list->applyTags();
        EXPECT_TRUE(a->isJunk());
        EXPECT_TRUE(b->isJunk());
        EXPECT_EQ(c->tagBits, 0);
    }
    EXPECT_EQ(lib.read(kJunk), "\\\nA.tvq\nB.tvq\n");
    EXPECT_EQ(lib.read(kFavourites), "");

    ModulePresetList empty("QDX2", "Presets", AM_PresetList_AllFormats);
    empty.tagSelected("Junk", true);
    EXPECT_TRUE(log.contains("no presets available for tagging"));
}

TEST_F(PresetTags, CopyIntoTheSameFolderNeverOverwrites)
{
    lib.file("QDX2/Bass/A.tvq", "original");
    lib.file(kFavourites, "\\Bass\\\nA.tvq\n");
    {
        auto list = makeList();
        PresetFolder* bass = list->presetFolders->next;
        const std::string path = lib.at("QDX2/Bass/A.tvq");

        list->copyPresetsToFolder(path.c_str(), bass, false);
        EXPECT_TRUE(log.contains("copy within same folder, nothing to do here..."));
        EXPECT_EQ(lib.list("QDX2/Bass"), (std::vector<std::string>{"A.tvq"}));

        list->copyPresetsToFolder(path.c_str(), bass, true);
        list->copyPresetsToFolder((path + "\n").c_str(), bass, true);
        EXPECT_EQ(lib.list("QDX2/Bass"), (std::vector<std::string>{"A 1.tvq", "A 2.tvq", "A.tvq"}));
        for (const char* name : {"A.tvq", "A 1.tvq", "A 2.tvq"})
        {
            EXPECT_EQ(lib.read(std::string("QDX2/Bass/") + name), "original") << name;
            EXPECT_STREQ(list->favouritesTagger->findTag("\\Bass\\", name), "Favourites") << name;
        }
    }
    EXPECT_EQ(lib.read(kFavourites), "\\Bass\\\nA.tvq\nA 1.tvq\nA 2.tvq\n");
}

TEST_F(PresetTags, MovesCarryTheTagsOnlyWhenTheFileArrives)
{
    lib.file("QDX2/Bass/A.tvq", "moved");
    lib.file("QDX2/A.tvq", "already here");
    lib.file("QDX2/Bass/Gone.tvq"); // removed below, after its tag was read
    lib.file(kJunk, "\\Bass\\\nA.tvq\nGone.tvq\n");
    lib.file(kFavourites, "");
    lib.file("Outside/O.tvq", "from elsewhere");
    {
        auto list = makeList();
        PresetFolder* root = list->presetFolders;
        ::unlink(lib.at("QDX2/Bass/Gone.tvq").c_str());

        const std::string drop = lib.at("QDX2/Bass/A.tvq") + "\n" + lib.at("QDX2/Bass/Gone.tvq") + "\n" +
                                 lib.at("Outside/O.tvq") + "\n" + lib.at("QDX2/Bass/") + "\n" + lib.at("QDX2/..") +
                                 "\nnot a path\n";
        list->copyPresetsToFolder(drop.c_str(), root, false);

        // The move found the name taken and chose the next free one; nothing was overwritten.
        EXPECT_EQ(lib.read("QDX2/A.tvq"), "already here");
        EXPECT_EQ(lib.read("QDX2/A 1.tvq"), "moved");
        EXPECT_FALSE(lib.has("QDX2/Bass/A.tvq"));
        EXPECT_STREQ(list->junkTagger->findTag("\\", "A 1.tvq"), "Junk");
        EXPECT_EQ(list->junkTagger->findTag("\\Bass\\", "A.tvq"), nullptr);

        // The failed move keeps its tag where it was.
        EXPECT_TRUE(log.contains("MoveFileEx says 2"));
        EXPECT_STREQ(list->junkTagger->findTag("\\Bass\\", "Gone.tvq"), "Junk");
        EXPECT_EQ(list->junkTagger->findTag("\\", "Gone.tvq"), nullptr);

        // A file from outside the library is copied, never moved, and brings no tags.
        EXPECT_TRUE(log.contains("file comes from outer space - we duplicate anyway!"));
        EXPECT_EQ(lib.read("QDX2/O.tvq"), "from elsewhere");
        EXPECT_EQ(lib.read("Outside/O.tvq"), "from elsewhere");

        // Paths without a plain file name at their end are skipped.
        EXPECT_EQ(lib.list("QDX2"), (std::vector<std::string>{"A 1.tvq", "A.tvq", "Bass", "Favourites.db.txt",
                                                              "Junk.db.txt", "O.tvq"}));

        PresetFolder noDirectory(nullptr, 1, "Ghost");
        list->copyPresetsToFolder(lib.at("QDX2/A.tvq").c_str(), &noDirectory, true);
        EXPECT_TRUE(log.contains("couldn't copy files into non-existing directory!"));
    }
    EXPECT_EQ(lib.read(kJunk), "\\Bass\\\nGone.tvq\n\\\nA 1.tvq\n");
}

TEST_F(PresetTags, ADropActsOnExactlyTheFilesItNames)
{
    // Files whose names are the pieces a line break or a carriage return would split the two names into.
    for (const char* name : {"Two", "Lines.tvq", "Two\nLines.tvq", "Other.tvq", "a", "b.tvq"})
        lib.file(std::string("Outside/") + name, name);
    lib.file("Drops/a\rb.tvq", "cr");
    auto list = makeList();
    PresetFolder* bass = list->presetFolders->next;

    std::string paths;
    for (const char* name : {"Outside/Two\nLines.tvq", "Outside/Other.tvq"})
        paths += AM_DragPathList::encode(lib.at(name)) + "\n";
    PresetDropReport report = list->copyPresetsToFolder(paths.c_str(), bass, false);
    EXPECT_EQ(report.arrived, 2);
    EXPECT_EQ(report.refused, 0);
    EXPECT_EQ(lib.list("QDX2/Bass"), (std::vector<std::string>{"Other.tvq", "Two\nLines.tvq"}));
    EXPECT_EQ(lib.read("QDX2/Bass/Two\nLines.tvq"), "Two\nLines.tvq");

    // A carriage return in a name is no separator.
    report = list->copyPresetsToFolder((lib.at("Drops/a\rb.tvq") + "\n").c_str(), bass, true);
    EXPECT_EQ(report.arrived, 1);
    EXPECT_EQ(lib.read("QDX2/Bass/a\rb.tvq"), "cr");
    EXPECT_EQ(lib.list("QDX2/Bass").size(), 3u);
}

TEST_F(PresetTags, DroppedFilesThatAreNoRegularFilesAreRefusedAtOnceAndReported)
{
    lib.folder("Drops");
    const std::string fifo = lib.at("Drops/pipe.tvq");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = lib.at("Drops/socket.tvq");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Larger than a copy takes, without using the space.
    const std::string big = lib.at("Drops/big.tvq");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, platform::kMaxCopyBytes + 1), 0);
        ::close(fd);
    }
    auto list = makeList();
    PresetFolder* bass = list->presetFolders->next;

    struct Case
    {
        std::string path;
        int error;
    };
    const Case cases[] = {{fifo, platform::kFileBadType},
                          {"/dev/zero", platform::kFileBadType},
                          {socketPath, platform::kFileBadType},
                          {big, platform::kFileTooLarge},
                          {lib.at("Drops/missing.tvq"), platform::kFileNotFound}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const PresetDropReport report = list->copyPresetsToFolder(c.path.c_str(), bass, true);
        EXPECT_EQ(report.arrived, 0);
        EXPECT_EQ(report.refused, 1);
        EXPECT_EQ(report.firstError, c.error);
        EXPECT_EQ(report.firstRefused, c.path.substr(c.path.rfind('/') + 1));
    }
    EXPECT_TRUE(lib.list("QDX2/Bass").empty());
    ::close(listening);
}

// Two processes (two hosts, each with an editor) tag presets of one library: whichever closes last, the tags of
// both survive, and so does a removal made by one of them.
TEST_F(PresetTags, TwoProcessesKeepEachOthersTagsInAnyOrderOfClosing)
{
    for (const char* name : {"W.tvq", "X.tvq", "Y.tvq"})
        lib.file(std::string("QDX2/") + name);
    for (bool childClosesFirst : {true, false})
    {
        SCOPED_TRACE(childClosesFirst ? "the other process closes first" : "this process closes first");
        lib.file(kFavourites, "\\\nW.tvq\n");
        int toChild[2];
        int toParent[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(toParent), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        char byte = 0;
        if (child == 0)
        {
            // The other process: tags Y, takes W's tag away, and closes when told.
            int failed = 1;
            {
                auto list = makeList();
                openFolder(*list, list->presetFolders);
                PresetListItem* y = item(*list, "Y.tvq");
                PresetListItem* w = item(*list, "W.tvq");
                if (y != nullptr && w != nullptr && w->isFavourite())
                {
                    list->setTag(y, "Favourites", true);
                    list->setTag(w, "Favourites", false);
                    failed = 0;
                }
                (void)!::write(toParent[1], "r", 1);
                (void)!::read(toChild[0], &byte, 1);
            }
            (void)!::write(toParent[1], "c", 1);
            ::_exit(failed);
        }
        {
            auto list = makeList();
            openFolder(*list, list->presetFolders);
            list->setTag(item(*list, "X.tvq"), "Favourites", true);
            ASSERT_EQ(::read(toParent[0], &byte, 1), 1); // both have read the file and tagged
            if (childClosesFirst)
            {
                ASSERT_EQ(::write(toChild[1], "g", 1), 1);
                ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
            }
        }
        if (!childClosesFirst)
        {
            ASSERT_EQ(::write(toChild[1], "g", 1), 1);
            ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
            ::close(fd);

        const std::string saved = lib.read(kFavourites);
        EXPECT_TRUE(saved == "\\\nX.tvq\nY.tvq\n" || saved == "\\\nY.tvq\nX.tvq\n") << saved;
        auto list = makeList();
        EXPECT_STREQ(list->favouritesTagger->findTag("\\", "X.tvq"), "Favourites");
        EXPECT_STREQ(list->favouritesTagger->findTag("\\", "Y.tvq"), "Favourites");
        EXPECT_EQ(list->favouritesTagger->findTag("\\", "W.tvq"), nullptr);
    }
}

// A host quitting with one instance per process: every process tagged a preset of its own, and all of them close
// at the same moment. Every tag is in the file afterwards, with 2 and with 6 processes, round after round.
TEST_F(PresetTags, ProcessesClosingAtOnceKeepEveryTag)
{
    for (int processes : {2, 6})
    {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        int lost = 0;
        for (int round = 0; round < 10; ++round)
        {
            lib.file(kFavourites, "\\\nW.tvq\n");
            for (int i = 0; i < processes; ++i)
                lib.file("QDX2/P" + std::to_string(i) + ".tvq");
            forked::Barrier closing;
            std::vector<std::unique_ptr<forked::Child>> children;
            for (int i = 0; i < processes; ++i)
            {
                children.push_back(favouriteAndClose("QDX2", "P" + std::to_string(i) + ".tvq", closing));
                ASSERT_TRUE(children.back()->started());
            }
            for (auto& child : children)
                ASSERT_TRUE(child->step()); // every process has read the file and tagged its preset
            for (auto& child : children)
                ASSERT_TRUE(child->start());
            closing.release();
            for (auto& child : children)
            {
                EXPECT_TRUE(child->answer());
                EXPECT_TRUE(child->join());
            }
            auto list = makeList();
            EXPECT_STREQ(list->favouritesTagger->findTag("\\", "W.tvq"), "Favourites");
            for (int i = 0; i < processes; ++i)
                if (list->favouritesTagger->findTag("\\", ("P" + std::to_string(i) + ".tvq").c_str()) == nullptr)
                    ++lost;
        }
        std::printf("%d processes closing at once, 10 rounds: %d of %d tags lost\n", processes, lost, 10 * processes);
        EXPECT_EQ(lost, 0);
    }
}

// A process that hangs while it saves the tags (it keeps the folder's lock) delays a closing editor once, for a
// bounded time, however many tag files it saves. The tags are kept: an editor opened meanwhile shows them, and they
// are written, merged with the file as it is then, as soon as the lock is free. No notice: nothing was lost.
TEST_F(PresetTags, ALockKeptByAHungProcessDelaysTheTagsButNeverDropsThem)
{
    lib.file("QDX2/A.tvq");
    lib.file("QDX2/B.tvq");
    lib.file(kFavourites, "\\\nW.tvq\n");
    forked::HungLockHolder holder(lib.at(kFavourites));
    ASSERT_TRUE(holder.locked());
    platform::setFileLockWaitForTesting(1000);
    const auto closing = std::chrono::steady_clock::now();
    {
        auto list = makeList();
        openFolder(*list, list->presetFolders);
        list->setTag(item(*list, "A.tvq"), "Favourites", true);
        list->setTag(item(*list, "B.tvq"), "Junk", true);
    }
    const auto closed = std::chrono::steady_clock::now() - closing;
    EXPECT_GE(closed, std::chrono::milliseconds(990));
    EXPECT_EQ(lib.read(kFavourites), "\\\nW.tvq\n");
    EXPECT_FALSE(lib.has(kJunk));
    {
        auto list = makeList();
        openFolder(*list, list->presetFolders);
        EXPECT_TRUE(item(*list, "A.tvq")->isFavourite());
        EXPECT_TRUE(item(*list, "B.tvq")->isJunk());
        lib.file("QDX2/C.tvq");
        list->favouritesTagger->add("\\", "C.tvq", true);
    }
    // Another process saves meanwhile; its tags stay too.
    lib.file(kFavourites, "\\\nW.tvq\nX.tvq\n");
    platform::setFileLockWaitForTesting(0);
    EXPECT_TRUE(holder.release());
    EXPECT_TRUE(platform::waitForPendingWrites(5000));
    EXPECT_EQ(lib.read(kFavourites), "\\\nW.tvq\nX.tvq\nA.tvq\nC.tvq\n");
    EXPECT_EQ(lib.read(kJunk), "\\\nB.tvq\n");
    EXPECT_TRUE(platform::takeNotices().empty());
}

// Two installs of the product (say its two plug-in formats) whose tag files are links to one shared file: two
// processes of each install tag a preset each and close at the same moment, round after round. Every tag is in
// the shared file, and both links stay links.
TEST_F(PresetTags, InstallsLinkedToOneTagFileKeepEveryTag)
{
    lib.file("Shared/Favourites.db.txt", "\\\nW.tvq\n");
    for (const char* install : {"One", "Two"})
    {
        lib.folder(install);
        ASSERT_EQ(::symlink(lib.at("Shared/Favourites.db.txt").c_str(),
                            lib.at(std::string(install) + "/Favourites.db.txt").c_str()), 0);
    }
    int lost = 0;
    for (int round = 0; round < 10; ++round)
    {
        forked::Barrier closing;
        std::vector<std::unique_ptr<forked::Child>> children;
        for (int i = 0; i < 4; ++i)
        {
            const std::string install = i < 2 ? "One" : "Two";
            const std::string name = "R" + std::to_string(round) + "P" + std::to_string(i) + ".tvq";
            lib.file(install + "/" + name);
            children.push_back(favouriteAndClose(install, name, closing));
        }
        EXPECT_TRUE(forked::firstInTurnThenTogether(children, closing));
        const std::string saved = lib.read("Shared/Favourites.db.txt");
        for (int i = 0; i < 4; ++i)
            if (saved.find("\nR" + std::to_string(round) + "P" + std::to_string(i) + ".tvq\n") == std::string::npos)
                ++lost;
    }
    std::printf("2 installs linked to one tag file, 4 processes closing at once, 10 rounds: %d of 40 tags lost\n",
                lost);
    EXPECT_EQ(lost, 0);
    struct stat st;
    for (const char* install : {"One", "Two"})
    {
        ASSERT_EQ(::lstat(lib.at(std::string(install) + "/Favourites.db.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << install;
    }
}

// A tag file without entries goes when the taggers are given back, unless it is a link (to a synced folder: the
// link would be lost) or a file the user may not write; as a user, not root.
TEST_F(PresetTags, AnEmptyTagFileGoesOnlyWhenItIsThePlainFileOfTheUser)
{
    lib.file("Synced/Favourites.db.txt", "");
    ASSERT_EQ(::symlink(lib.at("Synced/Favourites.db.txt").c_str(), lib.at(kFavourites).c_str()), 0);
    lib.file(kJunk, "");
    ASSERT_EQ(::chmod(lib.at(kJunk).c_str(), 0444), 0);
    const std::vector<std::string> entries = {lib.root(), lib.at("QDX2"), lib.at("QDX2/Bass"), lib.at(kFavourites),
                                              lib.at(kJunk), lib.at("Synced"), lib.at("Synced/Favourites.db.txt")};
    unprivileged::giveToUser(entries);
    unprivileged::run([this] { auto list = makeList(); });
    struct stat st;
    ASSERT_EQ(::lstat(lib.at(kFavourites).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(lib.has("Synced/Favourites.db.txt"));
    EXPECT_TRUE(lib.has(kJunk));

    ASSERT_EQ(::chmod(lib.at(kJunk).c_str(), 0644), 0);
    ASSERT_EQ(::unlink(lib.at(kFavourites).c_str()), 0);
    lib.file(kFavourites, "");
    unprivileged::giveToUser({lib.at(kFavourites)});
    unprivileged::run([this] { auto list = makeList(); });
    EXPECT_FALSE(lib.has(kFavourites));
    EXPECT_FALSE(lib.has(kJunk));
}

// A tag file the user linked in from elsewhere (a synced folder) stays a link; the file it names gets the tags.
TEST_F(PresetTags, ALinkedTagFileStaysALink)
{
    lib.file("Synced/Favourites.db.txt", "\\\nA.tvq\n");
    ASSERT_EQ(::symlink(lib.at("Synced/Favourites.db.txt").c_str(), lib.at(kFavourites).c_str()), 0);
    {
        auto list = makeList();
        list->favouritesTagger->add("\\", "B.tvq", true);
    }
    struct stat st;
    ASSERT_EQ(::lstat(lib.at(kFavourites).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(lib.read("Synced/Favourites.db.txt"), "\\\nA.tvq\nB.tvq\n");
}

// A tag file that cannot be written whole (a file-size limit stands in for a full disk) keeps every old byte, and
// the user is told; so is a file that can no longer be read when the tags are saved.
TEST_F(PresetTags, ATagFileThatCannotBeWrittenKeepsItsOldBytesAndTheUserIsTold)
{
    std::string old = "\\\n";
    for (int i = 0; i < 20; ++i)
        old += "Old preset number " + std::to_string(i) + ".tvq\n";
    lib.file("QDX2/A.tvq");
    lib.file("QDX2/Old preset number 0.tvq");
    lib.file(kFavourites, old);
    {
        auto list = makeList();
        openFolder(*list, list->presetFolders);
        list->setTag(item(*list, "Old preset number 0.tvq"), "Favourites", false); // every later line moves
        FileSizeLimit fullDisk(old.size() / 2);
        ASSERT_TRUE(fullDisk.isActive());
        list.reset(); // the last user: the tags are written now
    }
    EXPECT_EQ(lib.read(kFavourites), old);
    std::vector<platform::Notice> notices = platform::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Preset tags not saved");
    EXPECT_NE(notices[0].text.find("\"Favourites.db.txt\" could not be written (the file would be too large)"),
              std::string::npos)
        << notices[0].text;

    // Read when the editor opened, something else in its place when the tags are saved: left alone, and the user
    // is told why.
    const struct
    {
        const char* name;
        std::function<void()> replace;
        const char* why;
    } cases[] = {
        {"a folder", [this] { lib.folder(kFavourites); }, "a folder has that name"},
        {"a link to itself", [this] { lib.link(lib.at(kFavourites), kFavourites); },
         "its symbolic links lead round in a loop"},
        {"two links naming each other",
         [this] {
             lib.link(lib.at("QDX2/other.txt"), kFavourites);
             lib.link(lib.at(kFavourites), "QDX2/other.txt");
         },
         "its symbolic links lead round in a loop"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        lib.file(kFavourites, old);
        {
            auto list = makeList();
            openFolder(*list, list->presetFolders);
            list->setTag(item(*list, "A.tvq"), "Favourites", true);
            std::filesystem::rename(lib.at(kFavourites), lib.at("QDX2/saved.txt"));
            c.replace();
        }
        struct stat before;
        EXPECT_EQ(::lstat(lib.at(kFavourites).c_str(), &before), 0); // still there, as it was put
        notices = platform::takeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].text.find(std::string("\"Favourites.db.txt\" could not be read, so it was not "
                                                   "rewritten (") + c.why + ")."),
                  std::string::npos)
            << notices[0].text;
        std::filesystem::remove_all(lib.at(kFavourites));
        std::filesystem::remove(lib.at("QDX2/other.txt"));
    }
}

// A preset whose file name a tag file line cannot hold is not shown as tagged (it would be gone after the next
// start), and the user is told which; the others of a selection are tagged.
TEST_F(PresetTags, NamesATagFileCannotHoldAreRefusedAndTheUserIsTold)
{
    for (const char* name : {"two\nlines.tvq", "\\lead.tvq", "cr\rin.tvq", "A.tvq"})
        lib.file(std::string("QDX2/") + name);
    {
        auto list = makeList();
        openFolder(*list, list->presetFolders);
        PresetListItem* twoLines = item(*list, "two\nlines.tvq");
        ASSERT_NE(twoLines, nullptr);
        list->setTag(twoLines, "Favourites", true);
        EXPECT_FALSE(twoLines->isFavourite());
        EXPECT_EQ(list->getTag(twoLines), nullptr);
        std::vector<platform::Notice> notices = platform::takeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, "Tag not set");
        EXPECT_EQ(notices[0].text.rfind("\"two lines.tvq\" was not tagged as Favourites: the tag file cannot hold a "
                                        "name with a line break",
                                        0),
                  0u)
            << notices[0].text;

        for (PresetListItem* i = list->items; i != nullptr; i = i->next)
            i->selected = true;
        list->tagSelected("Junk", true);
        for (const char* name : {"two\nlines.tvq", "\\lead.tvq", "cr\rin.tvq"})
            EXPECT_FALSE(item(*list, name)->isJunk()) << name;
        EXPECT_TRUE(item(*list, "A.tvq")->isJunk());
        notices = platform::takeNotices();
        ASSERT_EQ(notices.size(), 1u); // one message for the whole selection
        EXPECT_EQ(notices[0].text.find("3 presets, "), 0u) << notices[0].text;
    }
    EXPECT_EQ(lib.read(kJunk), "\\\nA.tvq\n");
    EXPECT_FALSE(lib.has(kFavourites));
}

} // namespace
