// MIDI program banks: building the banks from the "MIDI Programs" folder, program changes with bank select,
// preset files by extension, the bank cache, and the scan's wait for program changes in progress.

#include "midi_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace amtest;
using namespace miditest;

namespace {

class MidiBanks : public ::testing::Test {
protected:
    MidiBanks()
    {
        clearRecord();
        maker = std::make_unique<MidiEngine>(scratch, 0, "AM_Plugin");
        maker->setup();
    }
    ~MidiBanks() override { AM_MidiSupportFiles::waitUntilWritten(); }

    // A preset whose "Porta" is value.
    std::string preset(float value)
    {
        maker->set("Porta", value);
        return stateOf(*maker);
    }
    void writePreset(const std::string& relative, float value)
    {
        scratch.write("patches/MIDI Programs/" + relative, preset(value));
    }

    struct Entry {
        int bank, program;
        std::string name;
        bool operator==(const Entry& o) const { return bank == o.bank && program == o.program && name == o.name; }
    };
    static std::vector<Entry> entries(AM_SharedInstance& shared)
    {
        std::vector<Entry> result;
        if (const AM_MidiBankList* banks = shared.bankList.load())
            for (const AM_MidiBankEntry& e : banks->entries)
                result.push_back({e.bank, e.program, e.name});
        return result;
    }

    Scratch scratch;
    std::unique_ptr<MidiEngine> maker; // writes preset texts; no record, no support files
};

} // namespace

TEST_F(MidiBanks, FolderAndSubfoldersBecomeBanks)
{
    scratch.makeFolder("patches/MIDI Programs");
    scratch.makeFolder("patches/MIDI Programs/Pads");
    writePreset("a.tvq", 10.0f);
    scratch.write("patches/MIDI Programs/b.fxp", std::string(60, '\x01') + preset(20.0f));
    scratch.write("patches/MIDI Programs/c.txt", preset(90.0f));
    writePreset("d.TVQ", 95.0f); // extensions are compared exactly
    writePreset("Pads/x.tvq", 30.0f);
    writePreset("Pads/y.tvq", 40.0f);

    MidiEngine engine(scratch);
    engine.setup();
    AM_SharedInstance& shared = *engine.getSharedInstance();
    EXPECT_EQ(entries(shared), (std::vector<Entry>{{0, 0, "0:0 a.tvq"}, {0, 1, "0:1 b.fxp"}, {1, 0, "1:0 x.tvq"},
                                                   {1, 1, "1:1 y.tvq"}}));
    EXPECT_EQ(engine.value("Porta"), 0.0f); // the scan put the state back

    struct Change {
        int bank, program;
        bool found;
        const char* name;
        float porta;
    };
    const Change changes[] = {
        {1, 1, true, "1:1 y.tvq", 40.0f}, {0, 1, true, "0:1 b.fxp", 20.0f}, {0, 0, true, "0:0 a.tvq", 10.0f},
        {0, 2, false, "", 10.0f},          {2, 0, false, "", 10.0f},
    };
    for (const Change& c : changes) {
        engine.cc(0, 0, c.bank);
        char name[64] = {};
        EXPECT_EQ(engine.selectMidiProgram(c.program, name, sizeof name), c.found) << c.bank << ":" << c.program;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(engine.value("Porta"), c.porta) << c.bank << ":" << c.program;
    }

    engine.saveSupportFiles();
    EXPECT_EQ(scratch.read("patches/MIDI Programs/Midi.Bank.Cache.txt"),
              "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\nBank 0: Pads (2)\n");
}

// The bank cache is written by a process whose banks differ from the cache it found at its scan, and then as the
// folder is now: one that scanned before another process added a bank never puts the older layout back, and one
// whose scan found the cache up to date writes nothing.
TEST_F(MidiBanks, TheBankCacheNeverGoesBackToAnOlderLayout)
{
    const std::string cache = "patches/MIDI Programs/Midi.Bank.Cache.txt";
    const std::string head = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    scratch.makeFolder("patches/MIDI Programs");
    scratch.makeFolder("patches/MIDI Programs/Pads");
    writePreset("Pads/x.tvq", 30.0f);
    writePreset("Pads/y.tvq", 40.0f);
    {
        MidiEngine early(scratch); // no cache at its scan
        early.setup();
        scratch.makeFolder("patches/MIDI Programs/Leads");
        writePreset("Leads/z.tvq", 50.0f);
        const std::string later = head + "Bank 0: Leads (1)\nBank 1: Pads (2)\n";
        scratch.write(cache, later); // written by a process that scanned after the new bank came
        early.saveSupportFiles();
        EXPECT_EQ(scratch.read(cache), later);
    }
    clearRecord();
    MidiEngine upToDate(scratch);
    upToDate.setup();
    scratch.write(cache, head + "Bank 0: Leads (1)\n"); // whatever another process wrote since
    upToDate.saveSupportFiles();
    EXPECT_EQ(scratch.read(cache), head + "Bank 0: Leads (1)\n");
}

TEST_F(MidiBanks, OneFileAloneOrNoFolderMakesNoBanks)
{
    writePreset("solo.tvq", 10.0f);
    {
        MidiEngine engine(scratch);
        engine.setup();
        ASSERT_NE(engine.getSharedInstance()->bankList.load(), nullptr);
        EXPECT_TRUE(entries(*engine.getSharedInstance()).empty());
    }
    clearRecord();
    MidiEngine engine(scratch);
    std::remove(scratch.at("patches/MIDI Programs/solo.tvq").c_str());
    ::rmdir(scratch.at("patches/MIDI Programs").c_str());
    engine.setup();
    EXPECT_TRUE(entries(*engine.getSharedInstance()).empty());
    EXPECT_FALSE(engine.selectMidiProgram(0, nullptr, 0));
}

TEST_F(MidiBanks, ARescanKeepsTheEngineState)
{
    writePreset("a.tvq", 10.0f);
    writePreset("b.tvq", 20.0f);
    MidiEngine engine(scratch);
    engine.setup();
    engine.set("Porta", 77.0f);
    engine.set("Steps", 3.0f);
    const std::string before = stateOf(engine);
    writePreset("c.tvq", 30.0f);
    engine.scanMidiPrograms();
    EXPECT_EQ(stateOf(engine), before);
    EXPECT_EQ(entries(*engine.getSharedInstance()).size(), 3u);
}

// Preset files are outside input: truncated, short and foreign files change nothing harmful.
TEST_F(MidiBanks, PresetFilesByExtensionAndSize)
{
    MidiEngine engine(scratch);
    engine.setup();
    const std::string valid = preset(55.0f);
    scratch.write("patches/short.fxp", std::string(30, 'x'));
    scratch.write("patches/header.fxp", std::string(60, 'x'));
    scratch.write("patches/upper.TVQ", valid);
    scratch.write("patches/other.txt", valid);
    for (const char* file : {"/patches/short.fxp", "/patches/header.fxp", "/patches/upper.TVQ", "/patches/other.txt",
                             "/patches/missing.tvq"}) {
        engine.loadPresetFile(path(file));
        EXPECT_EQ(engine.value("Porta"), 0.0f) << file;
    }
    for (size_t cut = 0; cut < valid.size(); cut += 7) {
        scratch.write("patches/cut.tvq", valid.substr(0, cut));
        engine.loadPresetFile(path("/patches/cut.tvq"));
    }
    scratch.write("patches/whole.tvq", valid);
    engine.loadPresetFile(path("/patches/whole.tvq"));
    EXPECT_EQ(engine.value("Porta"), 55.0f);
}

// A rescan puts its new list in place and then keeps the old one, which a program change in progress may still
// read, until that change ends: the scan is seen waiting (never finished first), the old list stays whole while it
// waits, and the scan ends once the change does.
TEST_F(MidiBanks, ScanWaitsForProgramChangesInProgress)
{
    writePreset("a.tvq", 10.0f);
    writePreset("b.tvq", 20.0f);
    MidiEngine engine(scratch);
    engine.setup();
    AM_SharedInstance& shared = *engine.getSharedInstance();
    const std::vector<Entry> before = entries(shared);
    ASSERT_EQ(before.size(), 2u);
    const AM_MidiBankList* old = shared.bankList.load();
    std::atomic<int>& inProgress = AM_SharedInstanceTable::programSelectionsInProgress();
    std::atomic<int>& waiting = AM_SharedInstanceTable::bankScansWaiting();
    ASSERT_EQ(waiting.load(), 0);
    inProgress.fetch_add(1); // a program change holds the old list
    std::atomic<bool> finished{false};
    std::thread scan([&] {
        engine.scanMidiPrograms();
        finished.store(true);
    });
    while (waiting.load() == 0 && !finished.load())
        std::this_thread::yield();
    EXPECT_FALSE(finished.load()) << "the scan ended while a program change was in progress";
    EXPECT_EQ(waiting.load(), 1);
    EXPECT_NE(shared.bankList.load(), old) << "the new list is in place";
    if (!finished.load()) {
        std::vector<Entry> held;
        for (const AM_MidiBankEntry& e : old->entries) // as the change in progress reads it
            held.push_back({e.bank, e.program, e.name});
        EXPECT_EQ(held, before);
    }
    inProgress.fetch_sub(1);
    scan.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(waiting.load(), 0);
    EXPECT_EQ(entries(shared), before);
}
