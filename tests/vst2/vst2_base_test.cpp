// The VST 2.4 effect bases on their own: opcode routing through the effect record, the call-ins' exception
// barrier, the editor's ownership and the speaker-arrangement helpers.

#include "platform/vst2_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives an effect and its editor through the C record a host would hold, and checks what arrives
// on the C++ side. The probe classes and the host callback write into one Calls record per test,
// reached through a global pointer, and caught exceptions go to a fault list in the same way. The
// fixture must set both pointers before it creates the effect and clear them only after the effect
// is closed. The arrangement test stands apart and uses only static helpers.
struct Calls {
    std::vector<std::string> seen;
    int wantMidi = 0;
    bool destroyed = false;
    bool editorDestroyed = false;
};
Calls* calls = nullptr;

// Only the version query gets a real answer; other opcodes return 0, and MIDI requests are counted
// on the way.
VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterWantMidi)
        ++calls->wantMidi;
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class ProbeEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    ~ProbeEditor() override { calls->editorDestroyed = true; }
    bool onKeyDown(VstKeyCode& key) override
    {
        calls->seen.push_back("key " + std::to_string(key.character) + " " + std::to_string(key.virt));
        return true;
    }
    bool onWheel(float distance) override
    {
        // The cast keeps the log text short: 3.0f becomes "wheel 3", where std::to_string of the
        // float would give "3.000000".
        calls->seen.push_back("wheel " + std::to_string(static_cast<int>(distance)));
        return true;
    }
};

class ProbeEffect : public AudioEffectX {
public:
    ProbeEffect() : AudioEffectX(recordingHost, 1, 3) {}
    // Writes to the fixture's record, which outlives the effect, so a test can still ask about
    // destruction once the effect is gone.
    ~ProbeEffect() override { calls->destroyed = true; }
    void suspend() override { calls->seen.push_back("suspend"); }
    void resume() override
    {
        calls->seen.push_back("resume");
        // The base class sends the MIDI request the tests count; without this call wantMidi would
        // stay 0.
        AudioEffectX::resume();
    }
    void setSampleRate(float rate) override { calls->seen.push_back("rate " + std::to_string(static_cast<int>(rate))); }
    VstInt32 setChunk(void*, VstInt32 size, bool isPreset) override
    {
        calls->seen.push_back("chunk " + std::to_string(size) + (isPreset ? " program" : " bank"));
        return 1;
    }
    // strcmp needs a real string, so a null text pointer has to be stopped before it gets here.
    VstInt32 canDo(const char* text) override { return std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1; }
    // This and the next two overrides throw three different kinds: a std::exception, a C string
    // and an int. Each takes its own path to a message in the fault log.
    void processReplacing(float**, float**, VstInt32) override { throw std::runtime_error("process failed"); }
    float getParameter(VstInt32) override { throw "no parameter"; }
    VstInt32 processEvents(VstEvents*) override { throw 42; }
};

// Holds the texts as strings of its own, because an exception's what() pointer dies with the
// exception.
struct Fault {
    std::string where;
    std::string what;
    bool audioThread;
};
// The log callback captures nothing, so it finds the current test's list through this pointer.
std::vector<Fault>* faults = nullptr;

class Vst2Base : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls = &record;
        faults = &faultLog;
        setVst2FaultLog([](const char* where, const char* what, bool audio) { faults->push_back({where, what, audio}); });
        // No delete matches this new: the effect is destroyed by effClose, sent by the test or by
        // TearDown.
        effect = (new ProbeEffect)->getAeffect();
    }
    void TearDown() override
    {
        // A test may already have closed the effect, which leaves the pointer dangling; the check
        // therefore reads the fixture's record, not the effect.
        if (!record.destroyed)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        // Comes after the close, so faults while closing are still logged, and before faults is
        // cleared, since the callback dereferences it.
        setVst2FaultLog(nullptr);
        calls = nullptr;
        faults = nullptr;
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    Calls record;
    std::vector<Fault> faultLog;
    AEffect* effect = nullptr;
};

TEST_F(Vst2Base, RecordDescribesTheEffect)
{
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 3);
    EXPECT_EQ(AudioEffect::fromAeffect(effect)->getAeffect(), effect);
    EXPECT_EQ(dispatch(effGetVstVersion), kVstVersion);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategEffect);

    // A zero-filled record has no magic number and no effect object behind it, so the lookup must
    // yield null.
    AEffect stranger{};
    EXPECT_EQ(AudioEffect::fromAeffect(&stranger), nullptr);
    EXPECT_EQ(AudioEffect::fromAeffect(nullptr), nullptr);
}

TEST_F(Vst2Base, OpcodesReachTheirOperations)
{
    char chunk[16] = {};
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 0);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    // The index picks the kind, 1 for a program and 0 for a bank, and the size travels in the
    // value: 16 bytes here log "chunk 16 program".
    dispatch(effSetChunk, 1, sizeof chunk, chunk);
    dispatch(effSetChunk, 0, 12, chunk);
    EXPECT_EQ(dispatch(effSetChunk, 0, -5, chunk), 0);                        // a negative size never arrives
    // Cut to 32 bits, 1 << 40 would be 0, and setChunk would log "chunk 0 bank" and return 1.
    EXPECT_EQ(dispatch(effSetChunk, 0, VstIntPtr{1} << 40, chunk), 0);         // nor one beyond 32 bits
    EXPECT_EQ(record.seen, (std::vector<std::string>{"resume", "suspend", "rate 48000", "chunk 16 program",
                                                     "chunk 12 bank"}));
    // resume asks for MIDI because the effect says it receives MIDI events.
    EXPECT_EQ(record.wantMidi, 1);
    // Text opcodes without a text pointer, unknown opcodes: answered 0, nothing touched.
    EXPECT_EQ(dispatch(effCanDo), 0);
    EXPECT_EQ(dispatch(effGetEffectName), 0);
    EXPECT_EQ(dispatch(9999), 0);
}

TEST_F(Vst2Base, EditorIsOwnedAndReachedThroughTheRecord)
{
    auto* fx = AudioEffect::fromAeffect(effect);
    EXPECT_EQ(dispatch(effEditOpen), 0); // no editor: nothing to open
    // The effect takes ownership; the test never deletes the editor and later expects effClose to
    // destroy it.
    fx->setEditor(new ProbeEditor(fx));
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    // The character travels as the index and the virtual key as the value, hence "key 97 12".
    EXPECT_EQ(dispatch(effEditKeyDown, 'a', 12), 1);
    // The wheel arrives as a vendor-specific call 'stCA' / 'Whee'.
    EXPECT_EQ(dispatch(effVendorSpecific, 0x73744341, 0x57686565, nullptr, 3.0f), 1);
    EXPECT_EQ(record.seen, (std::vector<std::string>{"key 97 12", "wheel 3"}));
    // From here on effect dangles, so only record may be read.
    dispatch(effClose);
    EXPECT_TRUE(record.destroyed);
    EXPECT_TRUE(record.editorDestroyed);
}

TEST_F(Vst2Base, ExceptionsStopAtTheCallIns)
{
    float left[4] = {}, right[4] = {};
    float* outs[2] = {left, right};
    // The outputs double as inputs, which is harmless because the override throws before touching
    // a buffer.
    effect->processReplacing(effect, outs, outs, 4);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
    VstEvents events{};
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 0);
    ASSERT_EQ(faultLog.size(), 3u);
    EXPECT_EQ(faultLog[0].where, "processReplacing");
    EXPECT_EQ(faultLog[0].what, "process failed");
    EXPECT_TRUE(faultLog[0].audioThread);
    EXPECT_EQ(faultLog[1].what, "no parameter");
    // All three calls come from the same test thread, so the flag reflects which call-in failed,
    // not the thread it really ran on.
    EXPECT_FALSE(faultLog[1].audioThread);
    EXPECT_EQ(faultLog[2].what, "unknown exception");
    EXPECT_TRUE(faultLog[2].audioThread);
}

TEST(Vst2Arrangement, AllocateMatchAndRelease)
{
    VstSpeakerArrangement* own = nullptr;
    ASSERT_TRUE(AudioEffectX::allocateArrangement(&own, 2));
    EXPECT_EQ(own->numChannels, 2);
    // Never shorter than the declared record: the last declared speaker is writable (ASan checks the bytes).
    own->speakers[7].type = 1;

    VstSpeakerArrangement host{};
    host.type = kSpeakerArr51;
    host.numChannels = 6;
    std::strcpy(host.speakers[5].name, "LFE");
    ASSERT_TRUE(AudioEffectX::matchArrangement(&own, &host));
    EXPECT_EQ(own->type, kSpeakerArr51);
    EXPECT_EQ(own->numChannels, 6);
    EXPECT_STREQ(own->speakers[5].name, "LFE");
    // Source and destination are the same memory here; releasing the old block before copying
    // would lose the contents.
    EXPECT_TRUE(AudioEffectX::matchArrangement(&own, own)); // matching itself keeps it
    EXPECT_EQ(own->numChannels, 6);

    host.numChannels = -1;
    EXPECT_FALSE(AudioEffectX::matchArrangement(&own, &host));
    EXPECT_FALSE(AudioEffectX::matchArrangement(&own, nullptr));
    EXPECT_FALSE(AudioEffectX::allocateArrangement(&own, -3));
    // The refused allocation leaves null behind, so the next one starts without an old block.
    EXPECT_EQ(own, nullptr);

    ASSERT_TRUE(AudioEffectX::allocateArrangement(&own, 12)); // longer than the declared record
    EXPECT_EQ(own->numChannels, 12);
    EXPECT_TRUE(AudioEffectX::deallocateArrangement(&own));
    EXPECT_EQ(own, nullptr);
}

} // namespace
