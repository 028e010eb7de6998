// The MIDI assignment file and the support files: reading hand-edited, garbled and oversized files, writing
// and reading back, which instance reads and writes, the published table and the default preset.

#include "midi_test_support.h"

#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "platform/notices.h"
#include "platform/pending_writes.h"
#include "support/forked_processes.h"
#include "support/hung_lock_holder.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

using namespace amtest;
using namespace miditest;

namespace {

const char* const kAssignFile = "support/com.Varnel.tMid.midiassign.txt";

// Resolves the names of the test module: Midi:Porta = 7, Midi:Unit = 8, anything else is unknown.
int lookup(const char* module, const char* parameter)
{
    if (std::string(module) != "Midi")
        return -1;
    if (std::string(parameter) == "Porta")
        return 7;
    if (std::string(parameter) == "Unit")
        return 8;
    return -1;
}

std::unique_ptr<AM_MidiTables> readText(const std::string& text)
{
    auto tables = std::make_unique<AM_MidiTables>();
    AM_MidiAssignmentFile::read(text.c_str(), *tables, lookup);
    return tables;
}

// The file text of the lists, with the names of the test module's parameters 7 and 8.
std::string writeText(const AM_MidiTables& tables)
{
    std::vector<AM_MidiParameterNames> names(9);
    names[7] = {"Midi", "Porta", "MidiManager", "Portamento"};
    names[8] = {"Midi", "Unit", "MidiManager", "Unit"};
    std::string text;
    AM_MidiAssignmentFile::writeLines(tables, names, [&text](const std::string& line) { text += line; });
    return text;
}

class MidiSupportFiles : public ::testing::Test {
protected:
    MidiSupportFiles() { clearRecord(); }
    ~MidiSupportFiles() override { AM_MidiSupportFiles::waitUntilWritten(); }
    Scratch scratch;
};

} // namespace

TEST(MidiAssignmentFile, ReadsLines)
{
    struct Case {
        const char* line;
        int channel, controller, parameter, mode, page, type, pageBound;
    };
    const Case cases[] = {
        {"1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento", 1, 5, 7, 1, 0, 2, 0},
        {"0:7=Midi:Porta, fine, 0, Continuous7bit, Yes", 0, 7, 7, 3, 0, 2, 1},
        {"3:64=none, normal, 0, Encoder64, No //no parameter", 3, 64, -1, 1, 0, 1, 0},
        {"16:20=Midi:Unit   , pageLeft, 4, Encoder127, Yes", 16, 20, 8, 10, 4, 0, 1},
        {"2:9=\x80Porta, normal, 0, Encoder64, No", 2, 9, -1, 1, 0, 1, 0},          // not ASCII
        {"2:9=Midi:Porta, sideways, 0, Encoder9, No", 2, 9, 7, 0, 0, 0, 0},         // unknown mode and type
        {"4:10=Midi:Porta, normal, 300, Continuous14bit, yes", 4, 10, 7, 1, 44, 3, 0}, // page as a byte
    };
    for (const Case& c : cases) {
        auto tables = readText(c.line);
        ASSERT_EQ(tables->assignmentCount, 1) << c.line;
        const AM_MidiAssignment& a = tables->assignments[0];
        EXPECT_EQ(a.channel, c.channel) << c.line;
        EXPECT_EQ(a.controller, static_cast<uint8_t>(c.controller)) << c.line;
        EXPECT_EQ(a.parameter, c.parameter) << c.line;
        EXPECT_EQ(a.mode, c.mode) << c.line;
        EXPECT_EQ(a.page, c.page) << c.line;
        EXPECT_EQ(a.type, c.type) << c.line;
        EXPECT_EQ(a.pageBound, c.pageBound) << c.line;
        EXPECT_EQ(a.readerFlags[0], 1);
        EXPECT_EQ(a.readerFlags[1], 1);
    }

    auto pages = readText("Page2:Mixer Page, 1, 3, 0, 0\nPage9:A name longer than twenty-three, 0, 0, 0, 0\n");
    ASSERT_EQ(pages->pageCount, 2);
    EXPECT_STREQ(pages->pages[0].name, "Mixer Page");
    EXPECT_EQ(pages->pages[0].id, 2);
    EXPECT_EQ(pages->pages[0].left, 1);
    EXPECT_EQ(pages->pages[0].right, 3);
    EXPECT_STREQ(pages->pages[1].name, "A name longer than twen");
    EXPECT_EQ(pages->assignmentCount, 0);
}

TEST(MidiAssignmentFile, SkipsLinesThatMakeNoEntry)
{
    const std::string text = "// Global MidiCC Map\n\n\n"
                             "1:5=Gone:Porta, normal, 0, Continuous7bit, No\n" // module no longer exists
                             "1:5=Midi:Nope, normal, 0, Continuous7bit, No\n"  // parameter no longer exists
                             "1:5=Midi:Porta, normal, 0\n"                     // too few fields
                             "Page1:Short\n"
                             "1:6=Midi:Unit, fine, 0, Continuous7bit, No\r\n";
    auto tables = readText(text);
    ASSERT_EQ(tables->assignmentCount, 1);
    EXPECT_EQ(tables->assignments[0].parameter, 8);
    EXPECT_EQ(tables->pageCount, 0);
}

// Page names keep their bytes unless they are cut to the 23 a page holds (then never inside a character), and a
// controller number that is not one of 0..127 refuses its line; what is read is written back as it was read.
TEST(MidiAssignmentFile, NamesAndControllersRoundTrip)
{
    const struct {
        std::string file;
        std::vector<std::string> pageNames;
        std::vector<int> controllers;
    } cases[] = {
        {"Page1:Caf\xe9, 0, 0, 0, 0\n", {"Caf\xe9"}, {}},
        {"Page1:" + std::string(23, '\xe9') + ", 0, 0, 0, 0\n", {std::string(23, '\xe9')}, {}},
        {"Page1:" + std::string(30, '\xe9') + ", 0, 0, 0, 0\n", {std::string(23, '\xe9')}, {}},
        {"Page1:a" + std::string(12, '\xc3') + ", 0, 0, 0, 0\n", {"a" + std::string(12, '\xc3')}, {}},
        {"Page1:abcdefghijklmnopqrstuv\xc3\xa9, 0, 0, 0, 0\n", {"abcdefghijklmnopqrstuv"}, {}}, // 24 bytes
        {"0:-5=Midi:Porta, normal, 0, Encoder64, No\n0:5=Midi:Porta, normal, 0, Encoder64, No\n", {}, {5}},
        {"0:128=Midi:Porta, normal, 0, Encoder64, No\n0:-1=none, normal, 0, Encoder64, No\n", {}, {}},
        {"0:251=none, normal, 0, Encoder64, No\n0:127=Midi:Unit, fine, 0, Encoder64, No\n"
         "0:0=Midi:Unit, fine, 0, Encoder64, No\n", {}, {127, 0}},
    };
    for (const auto& c : cases) {
        auto tables = readText(c.file);
        ASSERT_EQ(tables->pageCount, static_cast<int>(c.pageNames.size())) << c.file;
        for (size_t i = 0; i < c.pageNames.size(); ++i)
            EXPECT_EQ(tables->pages[i].name, c.pageNames[i]) << c.file;
        ASSERT_EQ(tables->assignmentCount, static_cast<int>(c.controllers.size())) << c.file;
        for (size_t i = 0; i < c.controllers.size(); ++i)
            EXPECT_EQ(tables->assignments[i].controller, c.controllers[i]) << c.file;
        const std::string written = writeText(*tables);
        EXPECT_EQ(writeText(*readText(written)), written) << c.file;
    }
}

TEST(MidiAssignmentFile, ListsWithoutLinesKeepTheirEntriesAndOthersAreRewrittenFromTheStart)
{
    AM_MidiTables tables;
    tables.assignments[0] = assignment(0, 1, 7, 1, 2);
    tables.assignments[1] = assignment(0, 2, 7, 1, 2);
    tables.assignments[1].accumulator = 4;
    tables.assignmentCount = 2;
    tables.pages[0] = page(5, "Kept");
    tables.pageCount = 1;
    AM_MidiAssignmentFile::read("0:9=Midi:Unit, bogus, 0, Encoder64, No\n", tables, lookup);
    EXPECT_EQ(tables.assignmentCount, 1);
    EXPECT_EQ(tables.assignments[0].controller, 9);
    EXPECT_EQ(tables.assignments[0].mode, 1); // an unknown mode keeps what the slot held
    EXPECT_EQ(tables.assignments[1].accumulator, 4);
    EXPECT_EQ(tables.pageCount, 1);
    EXPECT_STREQ(tables.pages[0].name, "Kept");
}

TEST(MidiAssignmentFile, CountsAreCappedAndLongLinesCut)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Page" + std::to_string(i + 1) + ":P, 0, 0, 0, 0\n";
    for (int i = 0; i < 1500; ++i)
        text += "0:" + std::to_string(i % 128) + "=Midi:Porta, normal, " + std::to_string(i % 256) +
                ", Encoder64, No\n";
    text += "0:1=Midi:Unit, normal, 0, Encoder64, No" + std::string(500, ' ') + "trailing\n";
    text += std::string(300, 'x') + "\n";
    auto tables = readText(text);
    EXPECT_EQ(tables->pageCount, 127);
    EXPECT_EQ(tables->pages[127].id, 200); // later lines land in the working slot
    EXPECT_EQ(tables->assignmentCount, 1023);
    EXPECT_EQ(tables->assignments[1023].parameter, 8);
}

// Garbled and truncated files are outside input: no overrun, counts within bounds.
TEST(MidiAssignmentFile, SurvivesGarbledAndTruncatedText)
{
    const std::string valid = "// Global MidiCC Map\n\n\nPage1:Main, 0, 2, 0, 0\n"
                              "1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n"
                              "0:7=Midi:Unit, fine, 1, Continuous14bit, Yes //MidiManager:Unit\n";
    for (size_t cut = 0; cut <= valid.size(); ++cut) {
        auto tables = readText(valid.substr(0, cut));
        EXPECT_LE(tables->assignmentCount, 2);
        EXPECT_LE(tables->pageCount, 1);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text = valid;
        for (int flips = 0; flips < 12; ++flips)
            text[random() % text.size()] = static_cast<char>(random() % 255 + 1);
        std::string noise(random() % 400, ' ');
        for (char& c : noise)
            c = static_cast<char>(random() % 255 + 1);
        auto tables = readText(text + noise);
        EXPECT_LE(tables->assignmentCount, AM_MidiTables::kMaxAssignments);
        EXPECT_LE(tables->pageCount, AM_MidiTables::kMaxPages);
        for (int i = 0; i < tables->pageCount; ++i)
            EXPECT_LT(std::strlen(tables->pages[i].name), sizeof tables->pages[i].name);
    }
}

TEST_F(MidiSupportFiles, WrittenListsReadBackTheSame)
{
    std::unique_ptr<MidiEngine> engine = std::make_unique<MidiEngine>(scratch);
    engine->setup();
    AM_SharedInstance& shared = *engine->getSharedInstance();
    const int porta = engine->index("Porta");
    const int unit = engine->index("Unit");
    std::vector<AM_MidiAssignment> entries = {
        assignment(1, 5, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),
        assignment(0, 40, -1, AM_MidiMode_PageLeft, AM_MidiType_Encoder64, 2, 0),
        assignment(16, 7, unit, AM_MidiMode_Semitone, AM_MidiType_Continuous14bit, 1, 1),
    };
    entries[0].accumulator = 6;
    setLists(shared, entries, {page(1, "Main", 0, 2), page(2, "Mixer Page", 1, 0, 3, 4)});
    engine->saveSupportFiles();
    EXPECT_EQ(scratch.read(kAssignFile),
              "// Global MidiCC Map\n\n\n"
              "Page1:Main, 0, 2, 0, 0\n"
              "Page2:Mixer Page, 1, 0, 3, 4\n"
              "1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n"
              "0:40=none, pageLeft, 2, Encoder64, No //no parameter\n"
              "16:7=Midi:Unit, semitone, 1, Continuous14bit, Yes //MidiManager:Unit\n");
    EXPECT_TRUE(scratch.exists("patches/MIDI Programs/Midi.Bank.Cache.txt"));

    // The first instance of the product reads the file back into emptied lists.
    engine.reset();
    clearRecord();
    MidiEngine again(scratch);
    again.setup();
    ASSERT_EQ(shared.assignmentCount, 3);
    ASSERT_EQ(shared.pageCount, 2);
    for (int i = 0; i < 3; ++i) {
        const AM_MidiAssignment& a = shared.assignments[i];
        EXPECT_TRUE(a.channel == entries[i].channel && a.controller == entries[i].controller &&
                    a.parameter == entries[i].parameter && a.mode == entries[i].mode && a.page == entries[i].page &&
                    a.type == entries[i].type && a.pageBound == entries[i].pageBound)
            << "entry " << i;
    }
    EXPECT_EQ(shared.assignments[0].accumulator, 0); // not stored
    EXPECT_STREQ(shared.pages[1].name, "Mixer Page");
    EXPECT_EQ(shared.pages[1].down, 4);
}

TEST_F(MidiSupportFiles, OnlyTheFirstInstanceReadsAndOnlyASoleInstanceWrites)
{
    scratch.write(kAssignFile, "1:5=Midi:Porta, normal, 0, Continuous7bit, No\n");
    MidiEngine first(scratch);
    first.setup();
    AM_SharedInstance& shared = *first.getSharedInstance();
    ASSERT_EQ(shared.assignmentCount, 1);

    // A second instance does not read the file again.
    scratch.write(kAssignFile, "1:5=Midi:Porta, normal, 0, Continuous7bit, No\n1:6=Midi:Unit, normal, 0, Encoder64, No\n");
    auto second = std::make_unique<MidiEngine>(scratch);
    second->setup();
    EXPECT_EQ(shared.assignmentCount, 1);

    // With two open, nothing is written; once one is closed, the other writes what it learned into the file as
    // it is then (another process wrote it meanwhile).
    scratch.write(kAssignFile, "untouched\n");
    first.armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Encoder64);
    first.cc(0, 6, 1);
    AM_MidiSupportFiles::waitUntilWritten();
    first.saveSupportFiles();
    second->saveSupportFiles();
    EXPECT_EQ(scratch.read(kAssignFile), "untouched\n");
    second.reset();
    first.saveSupportFiles();
    EXPECT_EQ(scratch.read(kAssignFile), "untouched\n1:6=Midi:Unit, normal, 0, Encoder64, No //MidiManager:Unit\n");
}

// A process writes only what it changed since it read the file: the lines other processes wrote meanwhile stay,
// an entry it unlearned goes, one the file already holds is not written twice, and with nothing changed nothing is
// written at all.
TEST_F(MidiSupportFiles, OnlyTheChangesOfThisProcessAreWritten)
{
    const std::string header = "// Global MidiCC Map\n\n\n";
    scratch.write(kAssignFile, header + "Page1:Main, 0, 2, 0, 0\n"
                                        "1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n"
                                        "1:7=Midi:Wide, fine, 0, Encoder64, No\n");
    MidiEngine engine(scratch);
    engine.setup();
    AM_SharedInstance& shared = *engine.getSharedInstance();
    ASSERT_EQ(shared.assignmentCount, 2);

    engine.saveSupportFiles();
    const std::string other = header + "Page1:Main, 0, 2, 0, 0\n"
                                       "Page4:Other, 0, 0, 0, 0\n"
                                       "// a comment of the user\n"
                                       "1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n"
                                       "1:7=Midi:Wide, fine, 0, Encoder64, No\n"
                                       "1:9=Gone:Knob, normal, 0, Encoder64, No\n"
                                       "1:8=Midi:Steps, normal, 0, Encoder64, No //MidiManager:Steps\n";
    scratch.write(kAssignFile, other); // another process saved its learns
    engine.saveSupportFiles();
    EXPECT_EQ(scratch.read(kAssignFile), other); // nothing changed here: nothing written

    engine.MIDIUnLearn(engine.index("Porta"));
    engine.armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Encoder64);
    engine.cc(0, 6, 1);
    engine.armLearn("Steps", AM_MidiMode_Normal, AM_MidiType_Encoder64);
    engine.cc(0, 8, 1); // learned here too: already in the file
    AM_MidiSupportFiles::waitUntilWritten();
    engine.saveSupportFiles();
    EXPECT_EQ(scratch.read(kAssignFile), header + "Page1:Main, 0, 2, 0, 0\n"
                                                  "Page4:Other, 0, 0, 0, 0\n"
                                                  "// a comment of the user\n"
                                                  "1:7=Midi:Wide, fine, 0, Encoder64, No\n"
                                                  "1:9=Gone:Knob, normal, 0, Encoder64, No\n"
                                                  "1:8=Midi:Steps, normal, 0, Encoder64, No //MidiManager:Steps\n"
                                                  "1:6=Midi:Unit, normal, 0, Encoder64, No //MidiManager:Unit\n");
}

// Files edited by hand: the merge takes the lines as the reader does, so an unlearn takes only its own entry (the
// line it was read from, even where another line reads as it but for a word the reader does not know), a learn is
// read back at the next start, and an entry the reader does not understand stays unless it is the one unlearned.
TEST_F(MidiSupportFiles, HandEditedFilesKeepEveryOtherLine)
{
    const std::string header = "// Global MidiCC Map\n\n\n";
    struct Case {
        const char* name;
        std::string file;
        const char* unlearn; // a parameter, or null
        const char* learn;   // a parameter learned on controller 21, or null
        std::string written;
        std::vector<std::pair<int, const char*>> readBack; // controller and parameter of each entry, in order
        std::string editedAfterStart = {};                 // the file as a hand left it after the start, if at all
    };
    const std::string hidden = std::string("\0 left over\n", 12) + "\n\n1:5=Midi:Porta, normal, 0, Continuous7bit, No\n";
    const Case cases[] = {
        {"two entries joined by a lone CR",
         header + "1:5=Midi:Porta, normal, 0, Continuous7bit, No\r1:7=Midi:Unit, normal, 0, Continuous7bit, No\n",
         "Porta", nullptr, header + "1:7=Midi:Unit, normal, 0, Continuous7bit, No\n", {{7, "Unit"}}},
        {"CR LF line ends and no line end at the last line",
         "// Global MidiCC Map\r\n\r\n1:5=Midi:Porta, normal, 0, Continuous7bit, No\r\n"
         "1:7=Midi:Unit, normal, 0, Continuous7bit, No",
         "Porta", nullptr, "// Global MidiCC Map\r\n\r\n1:7=Midi:Unit, normal, 0, Continuous7bit, No\n", {{7, "Unit"}}},
        {"a zero byte before the entries", std::string("// Global MidiCC Map", 20) + hidden, nullptr, "Wide",
         "// Global MidiCC Map\n1:21=Midi:Wide, normal, 0, Continuous7bit, No //MidiManager:Wide\n" + hidden,
         {{21, "Wide"}}},
        {"an unknown mode word",
         header + "1:5=Midi:Porta, fine, 0, Encoder64, No\n1:6=Midi:Unit, bogus, 0, Continuous7bit, No\n"
                  "1:8=Midi:Steps, bogus, 0, Encoder64, No\n",
         "Unit", nullptr,
         header + "1:5=Midi:Porta, fine, 0, Encoder64, No\n1:8=Midi:Steps, bogus, 0, Encoder64, No\n",
         {{5, "Porta"}, {8, "Steps"}}},
        {"an unknown word, and a line put before it that reads as it but for another unknown word",
         header + "1:5=Midi:Wide, bogus, 0, Continuous7bit, No\n", "Wide", nullptr,
         header + "1:5=Midi:Wide, bogus, 0, bogus, No\n", {{5, "Wide"}},
         header + "1:5=Midi:Wide, bogus, 0, bogus, No\n1:5=Midi:Wide, bogus, 0, Continuous7bit, No\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRecord();
        scratch.write(kAssignFile, c.file);
        {
            MidiEngine engine(scratch);
            engine.setup();
            if (!c.editedAfterStart.empty())
                scratch.write(kAssignFile, c.editedAfterStart);
            if (c.unlearn)
                engine.MIDIUnLearn(engine.index(c.unlearn));
            if (c.learn) {
                engine.armLearn(c.learn, AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
                engine.cc(0, 21, 1);
            }
            AM_MidiSupportFiles::waitUntilWritten();
            engine.saveSupportFiles();
        }
        EXPECT_EQ(scratch.read(kAssignFile), c.written);

        clearRecord(); // the next start
        MidiEngine again(scratch);
        again.setup();
        const AM_SharedInstance& shared = *again.getSharedInstance();
        ASSERT_EQ(shared.assignmentCount, static_cast<int>(c.readBack.size()));
        for (size_t i = 0; i < c.readBack.size(); ++i) {
            EXPECT_EQ(shared.assignments[i].controller, c.readBack[i].first) << "entry " << i;
            EXPECT_EQ(shared.assignments[i].parameter, again.index(c.readBack[i].second)) << "entry " << i;
        }
    }
}


// Another process that hangs while it saves (it keeps the folder's lock) holds a closing instance up once, for a
// bounded time. The learn is kept: an instance opened meanwhile still has it (the file it reads lacks it), and it
// is written, merged with the file as it is then, as soon as the lock is free. No notice: nothing was lost.
TEST_F(MidiSupportFiles, ALockKeptByAHungProcessDelaysTheLearnButNeverDropsIt)
{
    const std::string header = "// Global MidiCC Map\n\n\n";
    const std::string learned = "1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n";
    scratch.write(kAssignFile, header);
    auto engine = std::make_unique<MidiEngine>(scratch);
    engine->setup();
    AM_MidiSupportFiles::waitUntilWritten();
    AM_SharedInstance& shared = *engine->getSharedInstance();
    setLists(shared, {assignment(1, 5, engine->index("Porta"), AM_MidiMode_Normal, AM_MidiType_Continuous7bit)});
    forked::HungLockHolder holder(scratch.at(kAssignFile));
    ASSERT_TRUE(holder.locked());
    platform::takeNotices();
    platform::setFileLockWaitForTesting(300);
    engine->saveSupportFiles();
    engine.reset();
    EXPECT_EQ(scratch.read(kAssignFile), header);

    MidiEngine again(scratch);
    again.setup();
    EXPECT_EQ(shared.assignmentCount, 1);
    scratch.write(kAssignFile, header + "1:9=Midi:Unit, normal, 0, Encoder64, No\n"); // another process saves
    platform::setFileLockWaitForTesting(0);
    EXPECT_TRUE(holder.release());
    EXPECT_TRUE(platform::waitForPendingWrites(5000));
    EXPECT_EQ(scratch.read(kAssignFile), header + "1:9=Midi:Unit, normal, 0, Encoder64, No\n" + learned);
    EXPECT_TRUE(platform::takeNotices().empty());
}

// Two installs of the product (its two plug-in formats, each with a support folder of its own) whose assignment
// files are links to one shared file: two processes of each install learn a controller each and close at the same
// moment, round after round. Every learn is in the shared file; the links stay links.
TEST_F(MidiSupportFiles, InstallsLinkedToOneAssignmentFileKeepEveryLearn)
{
    Scratch second;
    const std::string shared = scratch.at("shared.midiassign.txt");
    scratch.write("shared.midiassign.txt", "// Global MidiCC Map\n\n\n");
    for (const Scratch* install : {&scratch, &second})
        ASSERT_EQ(::symlink(shared.c_str(), install->at(kAssignFile).c_str()), 0);
    int lost = 0;
    for (int round = 0; round < 10; ++round)
    {
        forked::Barrier closing;
        std::vector<std::unique_ptr<forked::Child>> children;
        for (int i = 0; i < 4; ++i)
        {
            const Scratch& install = i < 2 ? scratch : second;
            const int controller = 10 + round * 4 + i;
            auto engine = std::make_shared<std::unique_ptr<MidiEngine>>();
            std::vector<forked::Child::Step> steps;
            steps.push_back([&install, engine, controller] {
                *engine = std::make_unique<MidiEngine>(install);
                (*engine)->setup();
                AM_SharedInstance& record = *(*engine)->getSharedInstance();
                std::vector<AM_MidiAssignment> entries(record.assignments.get(),
                                                       record.assignments.get() + record.assignmentCount);
                entries.push_back(assignment(1, controller, (*engine)->index("Porta"), AM_MidiMode_Normal,
                                             AM_MidiType_Continuous7bit));
                setLists(record, entries);
                return true;
            });
            steps.push_back([&closing, engine] {
                closing.wait();
                (*engine)->saveSupportFiles();
                engine->reset();
                return platform::waitForPendingWrites(10000);
            });
            children.push_back(
                std::make_unique<forked::Child>(std::move(steps), std::vector<forked::Barrier*>{&closing}));
        }
        EXPECT_TRUE(forked::firstInTurnThenTogether(children, closing));
        const std::string saved = scratch.read("shared.midiassign.txt");
        for (int i = 0; i < 4; ++i)
            if (saved.find("\n1:" + std::to_string(10 + round * 4 + i) + "=Midi:Porta,") == std::string::npos)
                ++lost;
    }
    std::printf("2 installs linked to one assignment file, 4 processes closing at once, 10 rounds: %d of 40 learns "
                "lost\n", lost);
    EXPECT_EQ(lost, 0);
    struct stat st;
    for (const Scratch* install : {&scratch, &second})
    {
        ASSERT_EQ(::lstat(install->at(kAssignFile).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST_F(MidiSupportFiles, MissingOrUnwritableFilesAreLogged)
{
    LogCapture log;
    MidiEngine engine(scratch);
    engine.setup();
    EXPECT_TRUE(log.contains("No midiassign-file"));

    scratch.write(kAssignFile, "");
    MidiEngine emptyFile(scratch, AM_productCode("tMi2"));
    emptyFile.setup();
    EXPECT_EQ(log.count("No midiassign-file"), 2);

    // A folder where the file should be: neither readable nor writable.
    std::remove(scratch.at(kAssignFile).c_str());
    scratch.makeFolder(kAssignFile);
    setLists(*engine.getSharedInstance(), {assignment(1, 5, engine.index("Porta"), AM_MidiMode_Normal,
                                                      AM_MidiType_Continuous7bit)});
    engine.saveSupportFiles();
    EXPECT_TRUE(log.contains("Can't open midiAssignFile for writing"));
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
}

TEST_F(MidiSupportFiles, TheFrameworkDefaultPluginLoadsNothing)
{
    scratch.write(kAssignFile, "1:5=Midi:Porta, normal, 0, Continuous7bit, No\n");
    MidiEngine engine(scratch, kCode, "AM_Plugin");
    engine.setup();
    AM_SharedInstance& shared = *engine.getSharedInstance();
    EXPECT_EQ(shared.assignmentCount, 0);
    EXPECT_EQ(shared.publishedTable, nullptr);
    EXPECT_EQ(shared.bankList.load(), nullptr);
}

TEST_F(MidiSupportFiles, FirstInstanceSharesThePublishedTable)
{
    MidiEngine first(scratch);
    first.setup();
    AM_SharedInstance& shared = *first.getSharedInstance();
    ASSERT_NE(shared.publishedTable, nullptr);
    EXPECT_EQ(shared.publishedTable->getCount(), first.getNumParameters(true));
    const CustomParamTable* table = shared.publishedTable.get();
    MidiEngine second(scratch);
    second.setup();
    EXPECT_EQ(shared.publishedTable.get(), table);
    EXPECT_EQ(second.getInternalIndex(0), first.getInternalIndex(0));
}

TEST_F(MidiSupportFiles, EveryInstanceLoadsTheDefaultPreset)
{
    std::string preset;
    {
        MidiEngine maker(scratch, 0, "AM_Plugin");
        maker.setup();
        maker.set("Porta", 42.0f);
        preset = stateOf(maker);
    }
    scratch.write("patches/default.tvq", preset);
    MidiEngine first(scratch);
    first.setup();
    EXPECT_EQ(first.value("Porta"), 42.0f);
    MidiEngine second(scratch);
    second.setup();
    EXPECT_EQ(second.value("Porta"), 42.0f);
}
