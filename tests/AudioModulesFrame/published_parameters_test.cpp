/*
 * Checks how a CustomParamTable turns lines of slot text into a map from published slot to global
 * parameter index with display names, and how the parameter manager takes that map over.
 * Expectations come from the rig's own parameter table: publishedInTableOrder lists the default
 * order and slots reads a loaded table back. A table is first initialised with the engine, then
 * filled from text or from the support file, and in one test handed to the manager. The last test
 * also changes the process environment and a scratch folder, and has to put both back.
 */
#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "state_test_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace statetest;

// Global indices of the published parameters in table order.
std::vector<int> publishedInTableOrder(Rig& rig)
{
    std::vector<int> out;
    for (int j = 0; j < rig.paraMan->getParameterCount(); ++j)
        if (rig.paraMan->getParameterInfo(j)->flags & AM_ParamFlag_Published)
            out.push_back(j);
    return out;
}

// Reads every slot up to getCount(), so comparing the result also catches a missing or surplus
// slot.
std::vector<int> slots(const CustomParamTable& table)
{
    std::vector<int> out;
    for (int i = 0; i < table.getCount(); ++i)
        out.push_back(table.getInternalIDFromPublished(i));
    return out;
}

TEST(PublishedParameters, WithoutAFileSlotsFollowTableOrder)
{
    Rig rig;
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.loadFromText(&rig.engine, "", 0);
    const std::vector<int> order = publishedInTableOrder(rig);
    // An assertion rather than an expectation, because order[2] is read below.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(slots(table), order);
    EXPECT_STREQ(table.getPublishedName(2), rig.paraMan->getParameterInfo(order[2])->longName);
}

TEST(PublishedParameters, FileAssignsSlotsAndGapsAreFilledInOrder)
{
    Rig rig;
    const std::vector<int> order = publishedInTableOrder(rig);
    const int wave = rig.lfoIndex(LfoWave);
    const int amt = rig.envIndex(EnvAmt);
    // Each line reads slot, module, parameter and quoted display name. Only the first two lines
    // take effect here; the rest must leave the slots as the gap rule sets them.
    const std::string file = "0:LFO2:Wave\"Waveform\" \n"
                             "3:Env1:Amt\"A very long display name\" \n"
                             "1:Env1:Curve\"not published\" \n" // rejected: its slot is filled by the gap rule
                             "0:Env1:Mode\"again\" \n"          // slot 0 taken: ignored
                             "99:Env1:Mode\"outside\" \n"
                             "5:Nope:Amt\"no module\" \n"
                             "garbage\n";
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.loadFromText(&rig.engine, file.c_str(), static_cast<int>(file.size()));

    std::vector<int> expected;
    std::vector<int> rest;
    for (int j : order)
        if (j != wave && j != amt)
            rest.push_back(j);
    // Wave holds slot 0 and Amt slot 3, so the first two leftover parameters fill slots 1 and 2
    // and the others continue from slot 4 in table order.
    expected = {wave, rest[0], rest[1], amt};
    expected.insert(expected.end(), rest.begin() + 2, rest.end());
    EXPECT_EQ(slots(table), expected);
    EXPECT_STREQ(table.getPublishedName(0), "Waveform");
    EXPECT_STREQ(table.getPublishedName(3), "A very long display nam"); // cut to 23 characters
}

TEST(PublishedParameters, DisplayNamesAreCutOnACharacterBoundary)
{
    Rig rig;
    // 22 letters, then a two-byte letter over the 23rd and 24th byte: the cut keeps no half of it.
    const std::string file = "0:LFO2:Wave\"abcdefghijklmnopqrstuv\xc3\xa9tude\" \n"
                             "1:Env1:Amt\"abcdefghijklmnopqrstu\xc3\xa9tude\" \n";
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.loadFromText(&rig.engine, file.c_str(), static_cast<int>(file.size()));
    // 22 letters plus the two-byte letter make 24 bytes, one over the 23 that fit, so the whole
    // letter goes.
    EXPECT_STREQ(table.getPublishedName(0), "abcdefghijklmnopqrstuv");
    // 21 letters plus two bytes are exactly 23, so here the letter stays.
    EXPECT_STREQ(table.getPublishedName(1), "abcdefghijklmnopqrstu\xc3\xa9");
}

TEST(PublishedParameters, ManagerTakesSlotsAndNames)
{
    Rig rig;
    const int wave = rig.lfoIndex(LfoWave);
    const std::string file = "0:LFO2:Wave\"A very long display name\" \n";
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.loadFromText(&rig.engine, file.c_str(), static_cast<int>(file.size()));
    rig.paraMan->setPublishedTable(&table);

    EXPECT_EQ(rig.paraMan->getPublishedMap()[0], wave);
    EXPECT_EQ(rig.paraMan->getParameterInfo(wave)->publishedIndex, 0);
    // The manager's longName is shorter than the table's display name: 15 characters remain here,
    // where the table keeps up to 23.
    EXPECT_STREQ(rig.paraMan->getParameterInfo(wave)->longName, "A very long dis");
    // Every published parameter keeps exactly one slot.
    std::vector<int> seen(static_cast<size_t>(rig.paraMan->getParameterCount()), 0);
    // Map and publishedIndex must be inverses of each other; seen counts by global index, so a
    // parameter placed in two slots shows up as 2.
    for (int i = 0; i < rig.paraMan->getNumPublished(); ++i) {
        const int j = rig.paraMan->getPublishedMap()[i];
        ++seen[static_cast<size_t>(j)];
        EXPECT_EQ(rig.paraMan->getParameterInfo(j)->publishedIndex, i);
    }
    for (int j : publishedInTableOrder(rig))
        EXPECT_EQ(seen[static_cast<size_t>(j)], 1) << j;
    // With true as second argument the index is a published slot, so 0 stands for wave here.
    EXPECT_EQ(rig.paraMan->getParameterValue(0, true), rig.value(wave));
}

TEST(PublishedParameters, OutOfBoundsSlots)
{
    Rig rig;
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.loadFromText(&rig.engine, "", 0);
    // A bad slot yields 0, which is also a valid parameter index, so the caller can't tell the two
    // apart; the name lookup returns null instead.
    EXPECT_EQ(table.getInternalIDFromPublished(-1), 0);
    EXPECT_EQ(table.getInternalIDFromPublished(table.getCount()), 0);
    EXPECT_EQ(table.getPublishedName(table.getCount()), nullptr);
}

TEST(PublishedParameters, LoadsTheSupportFile)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char scratch[] = "/tmp/published-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards previous only tells
    // whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", scratch, 1);

    Rig rig;
    AM_FileErr err = 0;
    AM_Directory folder;
    getSpecialFolder(err, folder, AM_FolderKind_Support, 0, AM_String("Varnel"), AM_String("QDX2"));
    const std::string path = folder.nativePath();
    // Finding scratch at position 0 means the path starts with it. Otherwise the test would write
    // its file into a real support folder.
    if (err != 0 || path.rfind(scratch, 0) != 0) {
        // GTEST_SKIP leaves the test at once, so the clean-up at the end has to be done here as
        // well.
        if (previous)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(scratch);
        GTEST_SKIP() << "the support folder is not in the scratch folder: " << path;
    }
    const std::vector<int> order = publishedInTableOrder(rig);
    {
        CustomParamTable table;
        table.initialise(&rig.engine);
        table.load(&rig.engine); // no file yet
        EXPECT_EQ(slots(table), order);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // load opens the file. The name is appended directly, which relies on path ending in a
    // separator.
    std::ofstream(path + "com.Varnel.QDX2.publicparams.txt") << "0:Env1:Mode\"Mode\" \n";
    CustomParamTable table;
    table.initialise(&rig.engine);
    table.load(&rig.engine);
    EXPECT_EQ(table.getInternalIDFromPublished(0), rig.envIndex(EnvMode));

    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(scratch);
}

} // namespace
