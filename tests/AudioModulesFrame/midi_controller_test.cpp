// MIDI controller input: the events a controller message queues, MIDI learn, the assignment modes and types,
// controller pages and unlearning, on the product's shared assignment list.

#include "midi_test_support.h"

#include "platform/notices.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace amtest;
using namespace miditest;

namespace {

struct HostCalls {
    static int record(int code, int value, void* user)
    {
        static_cast<HostCalls*>(user)->calls.emplace_back(code, value);
        return 0;
    }
    std::vector<std::pair<int, int>> calls;
};

class MidiController : public ::testing::Test {
protected:
    MidiController()
    {
        clearRecord();
        engine = std::make_unique<MidiEngine>(scratch);
        engine->setup();
        shared = engine->getSharedInstance();
        engine->setHostCallback(HostCalls::record, &host);
    }
    ~MidiController() override { AM_MidiSupportFiles::waitUntilWritten(); }

    int count() const { return shared->assignmentCount; }
    const AM_MidiAssignment& entry(int i) const { return shared->assignments[i]; }

    Scratch scratch;
    std::unique_ptr<MidiEngine> engine;
    AM_SharedInstance* shared = nullptr;
    HostCalls host;
};

struct QueuedEvent {
    int type;
    int index;
    float value;
    uint32_t offset;
    bool operator==(const QueuedEvent& o) const
    {
        return type == o.type && index == o.index && value == o.value && offset == o.offset;
    }
};

std::vector<QueuedEvent> takeQueued(MidiEngine& engine)
{
    engine.swapMidiEventBuffers();
    std::vector<QueuedEvent> events;
    const AM_MidiEventQueue& queue = engine.getMidiEventQueue();
    for (const AM_MidiEvent* e = queue.readBegin(); e != queue.readEnd(); ++e)
        events.push_back({e->type, e->index, e->value, e->offset});
    return events;
}

} // namespace

TEST_F(MidiController, MessagesBecomeEventsForTheModules)
{
    const float scale = 0.007874016f;
    struct Case {
        int controller, value, offset;
        std::vector<QueuedEvent> events;
    };
    const Case cases[] = {
        {64, 127, 5, {{AM_MidiEvent_Sustain, 0, 127.0f, 5}}}, // not scaled
        {123, 0, 7, {{AM_MidiEvent_AllNotesOff, 0, 0.0f, 7 + 1024}}},
        {1, 127, 3, {{AM_MidiEvent_ModWheel, 1, 127 * scale, 3}, {AM_MidiEvent_Controller, 1, 127 * scale, 3}}},
        {7, 64, 0, {{AM_MidiEvent_Controller, 7, 64 * scale, 0}}},
        {0, 5, 0, {}},                                            // bank select only
        {7, 10, -4, {{AM_MidiEvent_Controller, 7, 10 * scale, 0}}}, // a negative offset would never come due
    };
    for (const Case& c : cases) {
        engine->cc(0, c.controller, c.value, c.offset);
        EXPECT_EQ(takeQueued(*engine), c.events) << "controller " << c.controller;
    }
}

TEST_F(MidiController, SustainAllNotesOffAndBankSelectNeverReachTheAssignments)
{
    const int porta = engine->index("Porta");
    setLists(*shared, {assignment(0, 0, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),
                       assignment(0, 64, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),
                       assignment(0, 123, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit)});
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    LogCapture log;
    for (int controller : {0, 64, 123})
        engine->cc(0, controller, 127);
    EXPECT_EQ(engine->value("Porta"), 0.0f);
    EXPECT_EQ(count(), 3);                            // nothing learned
    EXPECT_EQ(engine->learnTargetNow(), engine->index("Unit")); // still armed
    EXPECT_TRUE(log.contains("MidiBankSelect 127"));

    // The modulation wheel queues its events and still walks the list.
    setLists(*shared, {assignment(0, 1, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit)});
    engine->cc(0, 1, 64);
    EXPECT_NEAR(engine->value("Porta"), 100.0f * 8192 / 16383, 0.01);
}

TEST_F(MidiController, LearningAddsAnEntryThatActsOnTheSameMessage)
{
    const int unit = engine->index("Unit");
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(2, 20, 127);
    ASSERT_EQ(count(), 1);
    const AM_MidiAssignment& a = entry(0);
    EXPECT_EQ(a.channel, 3);
    EXPECT_EQ(a.controller, 20);
    EXPECT_EQ(a.parameter, unit);
    EXPECT_EQ(a.mode, AM_MidiMode_Normal);
    EXPECT_EQ(a.type, AM_MidiType_Continuous7bit);
    EXPECT_EQ(a.page, 0);
    EXPECT_EQ(a.pageBound, 0);
    EXPECT_EQ(a.readerFlags[0], 0);
    EXPECT_EQ(engine->learnTargetNow(), -1);
    EXPECT_NEAR(engine->value("Unit"), 16256.0f / 16383.0f, 1e-5); // already moved by this message
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), std::make_pair(1, unit));

    // Same controller, parameter, mode, type and page again: kept once. Another mode: a second entry.
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(2, 20, 0);
    EXPECT_EQ(count(), 1);
    engine->armLearn("Unit", AM_MidiMode_Fine, AM_MidiType_Continuous7bit);
    engine->cc(2, 20, 0);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(entry(1).mode, AM_MidiMode_Fine);

    // An encoder's accumulator does not make a turned controller look new.
    engine->armLearn("Wide", AM_MidiMode_Normal, AM_MidiType_Encoder64);
    engine->cc(0, 21, 65);
    ASSERT_EQ(count(), 3);
    shared->assignments[2].accumulator = 1;
    engine->armLearn("Wide", AM_MidiMode_Normal, AM_MidiType_Encoder64);
    engine->cc(0, 21, 64);
    EXPECT_EQ(count(), 3);
}

TEST_F(MidiController, LearnedPageDependsOnPageRecords)
{
    engine->selectPage(3);
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(0, 20, 0);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(entry(0).page, 0); // no page records: page 0, not bound
    EXPECT_EQ(entry(0).pageBound, 0);

    setLists(*shared, {}, {page(1, "One"), page(3, "Three")});
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(0, 20, 0);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(entry(0).page, 3);
    EXPECT_EQ(entry(0).pageBound, 1);
}

TEST_F(MidiController, LearnModeNoneOnlyEndsLearningAndLearnsNothing)
{
    engine->armLearn("Unit", AM_MidiMode_None, AM_MidiType_Continuous7bit);
    engine->cc(0, 20, 127);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(engine->learnTargetNow(), -1);
    AM_MidiSupportFiles::waitUntilWritten();
    EXPECT_FALSE(scratch.exists("support/com.Varnel.tMid.midiassign.txt")); // no assignment changed
    EXPECT_TRUE(scratch.exists("patches/MIDI Programs/Midi.Bank.Cache.txt")); // none was there at the scan

    engine->cc(0, 20, 127); // disarmed: nothing learned
    EXPECT_EQ(count(), 0);
}

TEST_F(MidiController, ACompletedLearnIsWrittenToTheAssignmentFile)
{
    engine->armLearn("Porta", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(0, 5, 0);
    AM_MidiSupportFiles::waitUntilWritten();
    EXPECT_EQ(scratch.read("support/com.Varnel.tMid.midiassign.txt"),
              "// Global MidiCC Map\n\n\n1:5=Midi:Porta, normal, 0, Continuous7bit, No //MidiManager:Portamento\n");

    // With a second instance open, nothing is written.
    MidiEngine second(scratch);
    second.setup();
    engine->armLearn("Unit", AM_MidiMode_Fine, AM_MidiType_Continuous7bit);
    engine->cc(0, 6, 0);
    AM_MidiSupportFiles::waitUntilWritten();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(scratch.read("support/com.Varnel.tMid.midiassign.txt").find("Unit"), std::string::npos);
}

// A learn completed on the host's audio thread saves the assignments on the writer thread; when the files cannot
// be written whole (a file-size limit stands in for a full disk), the files saved before keep every byte and the
// user is told of the assignment file, once for the learn and the close that follows it. The bank cache, which is
// rebuilt whenever it is stale, is no setting of the user's: its failure is not told.
TEST_F(MidiController, ALearnThatCannotBeSavedKeepsTheOldFilesAndTellsTheUser)
{
    const std::string assignFile = "support/com.Varnel.tMid.midiassign.txt";
    const std::string cacheFile = "patches/MIDI Programs/Midi.Bank.Cache.txt";
    const std::string oldAssignments = "// Global MidiCC Map\n\n\n1:9=Midi:Wide, normal, 0, Continuous7bit, No\n";
    const std::string oldCache = "// Cache file that speeds up loading of MIDI Banks\n";
    scratch.write(assignFile, oldAssignments);
    scratch.write(cacheFile, oldCache);
    platform::takeNotices();

    engine->armLearn("Porta", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    {
        FileSizeLimit fullDisk(24);
        ASSERT_TRUE(fullDisk.isActive());
        std::thread audio([this] {
            AM_Debug::AudioThreadScope onTheAudioThread;
            engine->cc(0, 5, 0);
        });
        audio.join();
        AM_MidiSupportFiles::waitUntilWritten();
        // The instance closes and tries once more: the same failure of the same learn is not told twice.
        engine->saveSupportFiles();
    }
    EXPECT_EQ(count(), 1); // learned, kept in memory
    EXPECT_EQ(scratch.read(assignFile), oldAssignments);
    EXPECT_EQ(scratch.read(cacheFile), oldCache);
    const std::vector<platform::Notice> notices = platform::takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "MIDI settings not saved");
    EXPECT_EQ(notices[0].text, "\"com.Varnel.tMid.midiassign.txt\" could not be written (the file would be too "
                               "large). The file saved before stays as it was.");

    // With room again, the next learn writes both whole.
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(0, 6, 0);
    AM_MidiSupportFiles::waitUntilWritten();
    EXPECT_NE(scratch.read(assignFile).find("1:6=Midi:Unit"), std::string::npos);
    EXPECT_EQ(scratch.read(cacheFile).rfind(oldCache + "\n\n#Banks: up to date\n", 0), 0u);
    EXPECT_TRUE(platform::takeNotices().empty());
}

TEST_F(MidiController, AFullListKeepsNoFurtherLearnedEntries)
{
    std::vector<AM_MidiAssignment> full(1023, assignment(0, 90, engine->index("Porta"), AM_MidiMode_Normal,
                                                         AM_MidiType_Continuous7bit));
    setLists(*shared, full);
    engine->armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine->cc(0, 20, 127);
    EXPECT_EQ(count(), 1023);
    EXPECT_EQ(shared->assignments[1023].parameter, engine->index("Unit")); // only in the working slot
    EXPECT_EQ(engine->value("Unit"), 0.0f);
}

// Each case: one entry on controller 20, the parameter's start value, the messages, the value afterwards.
TEST_F(MidiController, ModesAndTypesMoveTheParameter)
{
    struct Case {
        const char* name;
        const char* parameter;
        int mode, type;
        float start;
        std::vector<int> values;
        float expected;
    };
    const float unitStep = 16256.0f / 16383.0f;
    const Case cases[] = {
        {"7-bit normal: high part only", "Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit, 0.0f, {127}, unitStep},
        {"7-bit fine: low part only", "Fine14", AM_MidiMode_Fine, AM_MidiType_Continuous7bit, 0.0f, {5}, 5.0f},
        {"7-bit normal keeps the low part", "Fine14", AM_MidiMode_Normal, AM_MidiType_Continuous7bit, 5.0f, {3}, 389.0f},
        {"normal 127 keeps the maximum when the low part is full", "Unit", AM_MidiMode_Normal,
         AM_MidiType_Continuous7bit, 1.0f, {127}, 1.0f},
        {"7-bit fine from the minimum", "Unit", AM_MidiMode_Fine, AM_MidiType_Continuous7bit, 0.0f, {127},
         127.0f / 16383.0f},
        {"encoder64 needs 10 ticks on 0..1", "Unit", AM_MidiMode_Normal, AM_MidiType_Encoder64, 0.0f,
         {65, 65, 65, 65, 65, 65, 65, 65, 65}, 0.0f},
        {"the tenth tick moves by 1", "Unit", AM_MidiMode_Normal, AM_MidiType_Encoder64, 0.0f,
         {65, 65, 65, 65, 65, 65, 65, 65, 65, 65}, 1.0f},
        {"encoder127 127 is minus one", "Wide", AM_MidiMode_Normal, AM_MidiType_Encoder127, 64.0f, {127}, 63.0f},
        {"encoder127 1 is plus one", "Wide", AM_MidiMode_Normal, AM_MidiType_Encoder127, 64.0f, {1}, 65.0f},
        {"encoder fine steps by 0.01", "Unit", AM_MidiMode_Fine, AM_MidiType_Encoder64, 0.5f, {66}, 0.52f},
        {"integer rounds the change", "Pitch", AM_MidiMode_Integer, AM_MidiType_Continuous7bit, 0.0f, {100}, 28.0f},
        {"octaves move by 12", "Pitch", AM_MidiMode_Octaves, AM_MidiType_Encoder64, 0.0f, {65}, 12.0f},
        {"octaves outside the range stay", "Pitch", AM_MidiMode_Octaves, AM_MidiType_Encoder64, 48.0f, {65}, 48.0f},
        {"octaves down", "Pitch", AM_MidiMode_Octaves, AM_MidiType_Encoder64, 0.0f, {63}, -12.0f},
        {"semitone top of the octave", "Pitch", AM_MidiMode_Semitone, AM_MidiType_Continuous7bit, 0.0f, {127}, 5.9f},
        {"semitone bottom of the octave", "Pitch", AM_MidiMode_Semitone, AM_MidiType_Continuous7bit, 0.0f, {0}, -5.9f},
        {"semitone on encoder127 is a 0.1 step", "Pitch", AM_MidiMode_Semitone, AM_MidiType_Encoder127, 0.0f, {1}, 0.1f},
        {"mode none changes nothing", "Unit", AM_MidiMode_None, AM_MidiType_Continuous7bit, 0.5f, {127}, 0.5f},
        {"mode page changes nothing", "Unit", AM_MidiMode_Page, AM_MidiType_Continuous7bit, 0.5f, {127}, 0.5f},
    };
    for (const Case& c : cases) {
        const int parameter = engine->index(c.parameter);
        setLists(*shared, {assignment(0, 20, parameter, c.mode, c.type)});
        engine->set(c.parameter, c.start);
        for (int value : c.values)
            engine->cc(0, 20, value);
        EXPECT_NEAR(engine->value(c.parameter), c.expected, 1e-4) << c.name;
    }
}

TEST_F(MidiController, EncoderAccumulatorKeepsTheRemainder)
{
    setLists(*shared, {assignment(0, 20, engine->index("Unit"), AM_MidiMode_Normal, AM_MidiType_Encoder64)});
    engine->cc(0, 20, 61); // -3 ticks on a divisor of 10
    EXPECT_EQ(entry(0).accumulator, -3);
    EXPECT_EQ(engine->value("Unit"), 0.0f);
    for (int i = 0; i < 13; ++i)
        engine->cc(0, 20, 65);
    EXPECT_EQ(entry(0).accumulator, 0);
    EXPECT_EQ(engine->value("Unit"), 1.0f);
}

TEST_F(MidiController, FourteenBitPairAndFineSelected)
{
    const int fine14 = engine->index("Fine14");
    setLists(*shared, {assignment(0, 7, fine14, AM_MidiMode_Normal, AM_MidiType_Continuous14bit),
                       assignment(0, 39, fine14, AM_MidiMode_Normal, AM_MidiType_Continuous14bit)});
    engine->cc(0, 7, 100);
    engine->cc(0, 39, 27);
    EXPECT_NEAR(engine->value("Fine14"), 100 * 128 + 27, 0.01);
    EXPECT_EQ(engine->lastTouched(), fine14);

    // A fineSelected entry acts on the parameter touched last, in fine steps on a continuous one ...
    const int unit = engine->index("Unit");
    setLists(*shared, {assignment(0, 20, unit, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),
                       assignment(0, 21, 999, AM_MidiMode_FineSelected, AM_MidiType_Encoder64)});
    engine->cc(0, 20, 64);
    const float before = engine->value("Unit");
    engine->cc(0, 21, 65);
    EXPECT_NEAR(engine->value("Unit"), before + 0.01f, 1e-5);
    EXPECT_EQ(engine->lastTouched(), unit);

    // ... and in whole steps on an integer one (range 7: 18 ticks per step).
    const int steps = engine->index("Steps");
    setLists(*shared, {assignment(0, 20, steps, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),
                       assignment(0, 21, 999, AM_MidiMode_FineSelected, AM_MidiType_Encoder64)});
    engine->cc(0, 20, 0);
    for (int i = 0; i < 18; ++i)
        engine->cc(0, 21, 65);
    EXPECT_EQ(engine->value("Steps"), 1.0f);
}

TEST_F(MidiController, ChannelsAndPages)
{
    const int porta = engine->index("Porta");
    setLists(*shared,
             {assignment(3, 20, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit),         // MIDI channel 2
              assignment(0, 30, -1, AM_MidiMode_Page, AM_MidiType_Continuous7bit, 2, 0),        // selects page 2
              assignment(0, 31, porta, AM_MidiMode_Normal, AM_MidiType_Continuous7bit, 2, 1)},  // only on page 2
             {page(1, "One", 0, 2), page(2, "Two", 1, 0)});
    engine->cc(0, 20, 127);
    EXPECT_EQ(engine->value("Porta"), 0.0f);
    engine->cc(2, 20, 127);
    EXPECT_GT(engine->value("Porta"), 99.0f);

    engine->selectPage(1);
    engine->cc(0, 31, 0);
    EXPECT_GT(engine->value("Porta"), 99.0f); // page 1 current: the bound entry is skipped
    host.calls.clear();
    engine->cc(0, 30, 5);
    EXPECT_EQ(engine->getCurrentPage(), 2);
    EXPECT_EQ(host.calls, (std::vector<std::pair<int, int>>{{1, engine->core("PAGE")}, {0, 2}}));
    engine->cc(0, 31, 0);
    EXPECT_LT(engine->value("Porta"), 1.0f);
}

TEST_F(MidiController, PageNavigation)
{
    setLists(*shared,
             {assignment(0, 40, -1, AM_MidiMode_PageLeft, AM_MidiType_Continuous7bit),
              assignment(0, 41, -1, AM_MidiMode_PageRight, AM_MidiType_Continuous7bit),
              assignment(0, 42, 12345, AM_MidiMode_PageDown, AM_MidiType_Continuous7bit)}, // parameter outside
             {page(1, "One", 0, 2), page(2, "Two", 1, 0, 0, 1)});
    LogCapture log;
    engine->selectPage(2);
    engine->cc(0, 40, 0); // value 0 does nothing
    EXPECT_EQ(engine->getCurrentPage(), 2);
    engine->cc(0, 40, 1);
    EXPECT_EQ(engine->getCurrentPage(), 1);
    EXPECT_TRUE(log.contains("we are at page 'Two' going LEFT to 1"));
    engine->cc(0, 41, 1);
    EXPECT_EQ(engine->getCurrentPage(), 2);
    engine->cc(0, 41, 1); // no right neighbour: page 1
    EXPECT_EQ(engine->getCurrentPage(), 1);
    engine->selectPage(9); // no such page record: page 1
    engine->cc(0, 42, 1);
    EXPECT_EQ(engine->getCurrentPage(), 1);
    EXPECT_TRUE(log.contains("can't find page 9"));
}

TEST_F(MidiController, WithoutHostCallbackTheChangeIsLogged)
{
    engine->setHostCallback(nullptr, nullptr);
    setLists(*shared, {assignment(0, 20, engine->index("Unit"), AM_MidiMode_Normal, AM_MidiType_Continuous7bit)});
    LogCapture log;
    engine->cc(0, 20, 100);
    EXPECT_GT(engine->value("Unit"), 0.0f);
    EXPECT_TRUE(log.contains("No Host-Callback!"));
}

TEST_F(MidiController, UnlearnRemovesEveryEntryOfTheParameter)
{
    const int porta = engine->index("Porta");
    const int unit = engine->index("Unit");
    setLists(*shared, {assignment(0, 1, porta, 1, 2), assignment(0, 2, unit, 1, 2), assignment(0, 3, porta, 1, 2),
                       assignment(0, 4, porta, 1, 2), assignment(0, 5, unit, 1, 2)});
    engine->MIDIUnLearn(porta);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(entry(0).controller, 2);
    EXPECT_EQ(entry(1).controller, 5);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(entry(i).controller, 0);
        EXPECT_EQ(entry(i).parameter, 0);
        EXPECT_EQ(entry(i).mode, 0);
    }
}

TEST(MidiControllerWithoutRecord, EventsStillQueueAndLearningEnds)
{
    Scratch scratch;
    MidiEngine engine(scratch, 0);
    engine.setup();
    ASSERT_EQ(engine.getSharedInstance(), nullptr);
    engine.armLearn("Unit", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
    engine.cc(0, 20, 127);
    EXPECT_EQ(engine.learnTargetNow(), -1);
    EXPECT_EQ(engine.value("Unit"), 0.0f);
    EXPECT_EQ(takeQueued(engine).size(), 1u);
    engine.MIDIUnLearn(engine.index("Unit"));
    AM_MidiSupportFiles::waitUntilWritten();
    EXPECT_FALSE(scratch.exists("support/com.Varnel.tMid.midiassign.txt"));
}

// Two instances share the list: one walks it on its "audio thread" while the other learns and unlearns.
TEST_F(MidiController, WalkingWhileAnotherInstanceChangesTheList)
{
    MidiEngine other(scratch);
    other.setup();
    const int porta = engine->index("Porta");
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    std::thread walker([&] {
        while (!done.load()) {
            engine->cc(0, 20, 100);
            walks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        other.armLearn("Porta", AM_MidiMode_Normal, AM_MidiType_Continuous7bit);
        other.cc(0, 20, 100);
        // On a busy machine the walker may not run at all between learn and unlearn: wait for two of its walks,
        // so at least one whole walk saw the learned entry.
        const int seen = walks.load();
        while (walks.load() < seen + 2)
            std::this_thread::yield();
        other.MIDIUnLearn(porta);
    }
    done.store(true);
    walker.join();
    EXPECT_EQ(count(), 0);
    EXPECT_GT(engine->value("Porta"), 78.0f); // 100 x 12800 / 16383, give or take the low part
    EXPECT_LT(engine->value("Porta"), 79.0f);
}

// A forked child (as a death test makes) has no writer thread: it must exit without joining one.
TEST(MidiSupportWriterDeathTest, AForkedChildExitsCleanly)
{
    // The threadsafe style starts the child afresh, so no lock another thread held at fork time can hang it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AM_MidiSupportFiles::startWriter();
    EXPECT_EXIT(
        {
            AM_MidiSupportFiles::waitUntilWritten();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}
