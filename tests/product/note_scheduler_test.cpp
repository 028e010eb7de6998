#include "product/note_scheduler.h"

#include "foundation/AM_Debug.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Log lines go to the captured output or stderr, never to a log file on the real desktop.
class NoDesktopLog : public ::testing::Environment {
public:
    void SetUp() override { AM_Debug::setDesktopFolderLookup([](char*, int) { return false; }); }
};
const ::testing::Environment* const kNoDesktopLog = ::testing::AddGlobalTestEnvironment(new NoDesktopLog);

struct Played {
    int key;
    int velocity;
    int time;
    int voice;
    bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Played& p)
{
    return out << "{key " << p.key << ", vel " << p.velocity << ", time " << p.time << ", voice " << p.voice << "}";
}

// Everything due in one block, as the MIDI manager drains it.
std::vector<Played> drain(note_scheduler& s, int blockLength = 64)
{
    std::vector<Played> out;
    for (int i = 0; i < 1000; ++i) {
        const note_event& e = s.getNextEvent(blockLength);
        if (e.key < 0)
            return out;
        out.push_back({e.key, e.velocity, e.time, e.voice});
    }
    ADD_FAILURE() << "the scheduler never ran dry";
    return out;
}

// Captures the debug log of the calling (ordinary) thread.
struct LogCapture {
    LogCapture()
    {
        AM_Debug::resetForTesting();
        AM_Debug::setDebuggerOutput([](const char* text, int length) { lines().append(text, length); });
        lines().clear();
    }
    ~LogCapture()
    {
        AM_Debug::setDebuggerOutput(nullptr);
        AM_Debug::resetForTesting();
    }
    static std::string& lines()
    {
        static std::string text;
        return text;
    }
};

note_scheduler& mono(note_scheduler& s, bool memory)
{
    s.setVoiceCount(1);
    s.setNoteMemory(memory ? 1 : 0);
    return s;
}

TEST(NoteScheduler, NoteOffIsHeldToTheMinimumLengthOfItsPendingNoteOn)
{
    const struct {
        int offStamp;
        int expectedOffTime;
    } cases[] = {{10, 128}, {127, 128}, {128, 128}, {200, 200}};
    for (const auto& c : cases) {
        note_scheduler s;
        s.putEvent(60, 100, 0);
        s.putEvent(60, 0, c.offStamp);
        const std::vector<Played> expected = {{60, 100, 0, 23}, {60, 0, c.expectedOffTime, 23}};
        EXPECT_EQ(drain(s, 256), expected) << "note-off stamped " << c.offStamp;
    }
}

TEST(NoteScheduler, RedundantNoteOffsAreDropped)
{
    note_scheduler s;
    s.putEvent(61, 0, 0); // never started
    EXPECT_EQ(s.countPendingEvents(), 0);

    s.putEvent(60, 100, 0);
    s.putEvent(60, 0, 200);
    s.putEvent(60, 0, 300); // the first note-off already releases it
    EXPECT_EQ(s.countPendingEvents(), 2);

    drain(s, 512);
    s.putEvent(62, 100, 0);
    drain(s); // the note sounds, nothing pending
    s.putEvent(62, 0, 0);
    s.putEvent(62, 0, 0);
    EXPECT_EQ(s.countPendingEvents(), 1);
    EXPECT_EQ(drain(s), (std::vector<Played>{{62, 0, 0, 22}}));
    EXPECT_EQ(s.countSoundingNotes(), 0);
}

TEST(NoteScheduler, MonoWithNoteMemoryBringsBackTheStolenNote)
{
    note_scheduler s;
    mono(s, true);
    s.putEvent(60, 90, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{60, 90, 0, 0}}));
    s.putEvent(62, 110, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{62, 110, 0, 0}})); // steals; 60 waits
    s.putEvent(62, 0, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{60, 90, 0, 0}})); // a note-on of 60 with its own velocity
    s.putEvent(60, 0, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{60, 0, 0, 0}}));
    EXPECT_EQ(s.countSoundingNotes(), 0);

    // Releasing the waiting note first leaves nothing to bring back.
    s.putEvent(60, 90, 0);
    s.putEvent(62, 110, 0);
    drain(s);
    s.putEvent(60, 0, 0);
    EXPECT_TRUE(drain(s).empty());
    s.putEvent(62, 0, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{62, 0, 0, 0}}));
}

TEST(NoteScheduler, MonoWithoutNoteMemoryForgetsTheStolenNote)
{
    note_scheduler s;
    mono(s, false);
    s.putEvent(60, 90, 0);
    s.putEvent(62, 110, 0);
    drain(s);
    s.putEvent(62, 0, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{62, 0, 0, 0}}));
    s.putEvent(60, 0, 0);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.countPendingEvents(), 0);
}

TEST(NoteScheduler, FreeVoiceIsTheOneReleasedLongestAgo)
{
    note_scheduler s;
    s.setVoiceCount(8);
    s.putEvent(60, 100, 0);
    EXPECT_EQ(drain(s).at(0).voice, 7); // all equal: the highest index

    const struct {
        int firstReleased;
        int secondReleased;
        int expectedVoice;
    } cases[] = {{60, 62, 1}, {62, 60, 0}};
    for (const auto& c : cases) {
        note_scheduler two;
        two.setVoiceCount(2);
        two.putEvent(60, 100, 0); // voice 1
        two.putEvent(62, 100, 0); // voice 0
        drain(two);
        two.putEvent(c.firstReleased, 0, 0);
        two.putEvent(c.secondReleased, 0, 0);
        drain(two);
        two.putEvent(64, 100, 0);
        EXPECT_EQ(drain(two).at(0).voice, c.expectedVoice) << "released " << c.firstReleased << " first";
    }
}

TEST(NoteScheduler, SustainPedalHoldsNoteOffsUntilItGoesUp)
{
    note_scheduler s;
    s.setVoiceCount(2);
    s.putEvent(60, 100, 0); // voice 1
    s.putEvent(62, 100, 0); // voice 0
    drain(s);
    s.setSustain(1); // any value other than 0 holds
    s.putEvent(60, 0, 0);
    s.putEvent(62, 0, 0);
    EXPECT_TRUE(drain(s).empty());

    s.setSustain(0);
    // One held note-off per call, voices in index order.
    const note_event& first = s.getNextEvent(64);
    EXPECT_EQ((Played{first.key, first.velocity, first.time, first.voice}), (Played{62, 0, -1, 0}));
    const note_event& second = s.getNextEvent(64);
    EXPECT_EQ((Played{second.key, second.velocity, second.time, second.voice}), (Played{60, 0, -1, 1}));
    EXPECT_EQ(s.getNextEvent(64).key, -1);
    EXPECT_EQ(s.getSustainState(), 0);

    // A new note on the held voice forgets the held note-off.
    mono(s, true);
    s.putEvent(60, 100, 0);
    drain(s);
    s.setSustain(64);
    s.putEvent(60, 0, 0);
    s.putEvent(64, 100, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{64, 100, 0, 0}}));
    s.setSustain(0);
    EXPECT_TRUE(drain(s).empty());
}

TEST(NoteScheduler, EventsComeInTimeOrderAndCarryOverBlocks)
{
    LogCapture log;
    note_scheduler s;
    s.putEvent(60, 100, 30);
    s.putEvent(61, 100, 10); // earlier than the last stamp: logged, still queued
    EXPECT_NE(LogCapture::lines().find("lastTimeSlice 30 > inTimeStamp 10"), std::string::npos);
    EXPECT_EQ(drain(s), (std::vector<Played>{{61, 100, 10, 23}, {60, 100, 30, 22}}));

    s.putEvent(62, 100, 100);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(drain(s), (std::vector<Played>{{62, 100, 36, 21}}));

    // The time offset delays what is queued until a drain consumes it.
    s.setTimeOffset(8);
    s.putEvent(63, 100, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{63, 100, 8, 20}}));
    EXPECT_EQ(s.getTimeOffset(), 0);

    // Blocks with nothing queued still consume the offset, and a note queued after them is found.
    s.setTimeOffset(100);
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.getTimeOffset(), 36);
    s.putEvent(64, 100, 0);
    EXPECT_EQ(drain(s), (std::vector<Played>{{64, 100, 36, 19}}));
}

TEST(NoteScheduler, PoolHoldsSixtyFourPendingEvents)
{
    note_scheduler s;
    for (int key = 0; key < 65; ++key)
        s.putEvent(key, 100, 0);
    EXPECT_EQ(s.countPendingEvents(), note_scheduler::kPoolNodes);
    const std::vector<Played> played = drain(s);
    ASSERT_EQ(played.size(), 64u);
    for (const Played& p : played)
        EXPECT_NE(p.key, 64) << "the 65th note-on must be the one dropped";
}

TEST(NoteScheduler, ResetForgetsEverythingButVoiceSetUp)
{
    note_scheduler s;
    mono(s, true);
    s.putEvent(60, 100, 0);
    drain(s);
    s.putEvent(62, 100, 500);
    s.setSustain(1);
    s.setTimeOffset(8);
    s.reset();
    EXPECT_EQ(s.countPendingEvents(), 0);
    EXPECT_EQ(s.countSoundingNotes(), 0);
    EXPECT_EQ(s.getSustainState(), 0);
    EXPECT_EQ(s.getTimeOffset(), 0);
    EXPECT_EQ(s.getVoiceCount(), 1);
    EXPECT_EQ(s.getNoteMemory(), 1);
    s.putEvent(60, 0, 0); // forgotten: no note-off
    EXPECT_TRUE(drain(s).empty());
}

TEST(NoteScheduler, OutsideValuesStayInsideTheFixedTables)
{
    note_scheduler s;
    s.setVoiceCount(100);
    EXPECT_EQ(s.getVoiceCount(), note_scheduler::kMaxVoices);
    s.setVoiceCount(0);
    EXPECT_EQ(s.getVoiceCount(), 1);

    for (int key : {-1, 128, INT_MIN, INT_MAX})
        s.putEvent(key, 100, 0);
    EXPECT_EQ(s.countPendingEvents(), 0);

    // A stamp near the int limit neither overflows nor becomes due.
    s.setTimeOffset(8);
    s.putEvent(60, 100, INT_MAX);
    EXPECT_TRUE(drain(s).empty());
}

// A long stream of arbitrary input: every drain ends, every returned event is in range, and all-notes-off
// (reset) leaves nothing sounding.
TEST(NoteScheduler, FloodOfArbitraryEventsNeverOverruns)
{
    LogCapture log; // the flood provokes log lines; keep them out of the test output
    note_scheduler s;
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int step = 0; step < 20000; ++step) {
        switch (next(10)) {
        case 0:
            s.setSustain(next(2) * 127);
            break;
        case 1:
            s.setVoiceCount(next(30));
            s.setNoteMemory(next(2));
            break;
        case 2:
            for (const Played& p : drain(s, 16 * (1 + next(4)))) {
                ASSERT_GE(p.key, 0);
                ASSERT_LE(p.key, 127);
                ASSERT_GE(p.voice, 0);
                ASSERT_LT(p.voice, note_scheduler::kMaxVoices);
            }
            break;
        default:
            s.putEvent(next(140) - 6, next(3) == 0 ? 0 : next(134) - 3, next(400) - 100);
            break;
        }
    }
    s.reset();
    EXPECT_TRUE(drain(s).empty());
    EXPECT_EQ(s.countSoundingNotes(), 0);
    EXPECT_EQ(s.countPendingEvents(), 0);
}

} // namespace
