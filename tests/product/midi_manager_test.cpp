/*
 * Checks the MIDI manager inside a small tree of modules: a main circuit, the manager under it and
 * a probe under that. Events enter at the head of the listener chain with a sample offset, and
 * their effect on the outputs is read after a 64-sample sub-block has been run through the main
 * circuit. The outputs are the 16 control values of a modulation source, the manager's voice and
 * state records, and one text log. The engine and the probe write to that same log, so the order
 * of gate messages, voice events and child runs can be compared as a whole.
 */
#include "product/QDX_Midi.h"

#include "AudioModulesFrame/test_audio_man.h"
#include "foundation/AM_Debug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::TestAudioMan;

// An engine that records the gate messages it hears and the events written into its MIDI queue.
class RecordingEngine : public TestAudioMan {
public:
    // The note tests expect gate on as "msg62" and gate off as "msg63".
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        // Other messages stay out of the log, because the tests compare it entry by entry and an
        // extra line would fail them.
        if (message == AM_Message_NoteGateOn || message == AM_Message_NoteGateOff)
            log.push_back("msg" + std::to_string(message));
        TestAudioMan::receiveMessage(sender, message, value, data);
    }
    // The event is only stored here. It does not go on to the listeners, so a test that wants it
    // played has to deliver it itself.
    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override
    {
        queued.push_back({type, index, value, data, offset});
        return 0;
    }

    std::vector<std::string> log;
    std::vector<AM_MidiEvent> queued;
};

// A child of the MIDI manager standing in for an envelope: a voice listener that logs its voice events and the
// frames it is run for, with the Gate value it sees at the first of them.
class EnvelopeProbe : public AM_AudioObject {
public:
    // The tree takes a probe of one channel; a test passes 12 channels to get one that the manager
    // refuses.
    EnvelopeProbe(RecordingEngine* engine, const char* name, int channels = 1)
        : AM_AudioObject(engine, name), engine(engine)
    {
        configure(AM_ModuleFlag_VoiceListener, 0, channels, 0, 0);
    }
    int getVoiceDataSize() override { return 16; }
    int getStateSize() override { return 16; }
    // The velocity arrives scaled to 0..1 (100 comes as 100 / 127) and the pitch in keys (60 for
    // key 60). A gate of 1 starts the voice and 0 releases it, logged as "voice0/1" and
    // "voice0/0".
    int voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo*) override
    {
        engine->log.push_back("voice" + std::to_string(voice) + "/" + std::to_string(gate));
        lastVelocity = value;
        lastPitch = data;
        return 0;
    }
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo*) override { return run; }
    // The callback is a plain function, so the object has to come from the run record. The two
    // numbers count frames of 16 samples: a whole sub-block logs "run0+4", and one split at frame
    // 2 logs "run0+2" and "run2+2".
    static void run(int* first, int* count, AM_ModuleRunRecord* record, AM_ProcessInfo*)
    {
        auto* self = static_cast<EnvelopeProbe*>(record->module);
        self->engine->log.push_back("run" + std::to_string(*first) + "+" + std::to_string(*count));
    }

    RecordingEngine* engine;
    float lastVelocity = -1.0f;
    float lastPitch = -1.0f;
};

// The product's arrangement: the main circuit with the MIDI manager under it and one envelope under that.
struct Rig {
    // Declared first and so destroyed last: the modules hold a pointer to the engine and must be
    // gone before it.
    RecordingEngine engine;
    AM_CircuitObject* main = new AM_CircuitObject(&engine, "main: Main Loop Circuit", 10, 0);
    // Must stay after the raw pointer it takes over, since members are initialised in the order
    // they are declared.
    std::unique_ptr<AM_CircuitObject> owner{main};
    QDX_Midi* midi = new QDX_Midi(&engine, "Midi: MidiManager", 16, 0, 8, 0);
    EnvelopeProbe* envelope = new EnvelopeProbe(&engine, "MSEG1: MSEG1");
    std::vector<float> modBuffers;
    std::vector<int32_t> modFlags;
    // Ten channels of 64 samples, to match the ten channels set in the process info below.
    std::vector<float> block = std::vector<float>(64 * 10, 0.0f);
    std::vector<float> scratch = std::vector<float>(64 * 10, 0.0f);
    enginetest::Block memory;
    AM_ProcessInfo& info = engine.info;

    // The order matters: the tree is complete before its modules are numbered, the numbering gives
    // the size of the modulation buffers, and the process info is filled before it is handed to
    // the memory assignment. The listener chains are collected last.
    Rig()
    {
        main->setHost(engine.host());
        main->addModule(midi);
        midi->setNumChannels(1);
        midi->addModule(envelope);
        const enginetest::Numbering n = enginetest::numberModules(engine);
        info.modBufferCount = n.triggerCounter;
        // Sixteen values a source, one for every 4 samples of a sub-block, so four values belong
        // to each 16-sample frame.
        modBuffers.assign(static_cast<size_t>(16 * info.modBufferCount), 0.0f);
        modFlags.assign(static_cast<size_t>(info.modBufferCount), 0);
        // The process info points into these vectors, so they must not be resized after this.
        info.modBuffers = modBuffers.data();
        info.modFlags = modFlags.data();
        info.blockBuffer = block.data();
        info.scratchBuffer = scratch.data();
        info.scratchChannels = 10;
        info.mainChannels = 10;
        info.sampleRate = 44100.0f;
        info.invSampleRate = 1.0f / 44100.0f;
        memory = enginetest::assignMemory(main, &info);
        main->collectMidiListeners(&engine.nextMidiListener);
        info.midiListeners = engine.nextMidiListener;
        // The collected chain starts from an empty head, which ends up at its first listener.
        AM_AudioObject* head = nullptr;
        main->collectVoiceListeners(&head);
        info.voiceListeners = head;
    }

    // One event down the MIDI listener chain, as the engine delivers it.
    void deliver(int type, int index, float value, float data = 0.0f, uint32_t offset = 0)
    {
        // The event goes in at the head of the chain rather than straight to the manager, so the
        // main circuit can take its part, such as smoothing the pitch wheel.
        engine.nextMidiListener->dispatchMidiEvent(type, index, value, data, offset);
    }
    // The key travels as the value and the velocity as the data. A velocity of 0 is a release.
    void note(float key, float velocity, uint32_t offset = 0) { deliver(AM_MidiEvent_Note, 0, key, velocity, offset); }

    // One 64-sample sub-block through the main circuit.
    void run()
    {
        AM_ModuleRunRecord record;
        record.voiceData = main->getVoiceData(0);
        record.state = main->getStateMemory();
        record.module = main;
        record.callback = main->getProcessCallback(&info);
        // Counted in frames of 16 samples: four from frame 0 make up the 64 samples.
        int first = 0;
        int groups = 4;
        record.callback(&first, &groups, &record, &info);
    }

    // A source's values start at 16 times its global index, which is the manager's first index
    // plus the local one.
    float* source(int k) { return info.modBuffers + 16 * (midi->getFirstTriggerIndex() + k); }
    // Step 15, the default here and in the methods below, is the last value of the sub-block; step
    // 0 shows what held from its first sample.
    float gate(int step = 15) { return source(QDX_Midi::kGate)[step]; }
    float keyFollow(int step = 15) { return source(QDX_Midi::kKeyFollow)[step]; }
    float velocity(int step = 15) { return source(QDX_Midi::kVelocity)[step]; }
    float aftertouch(int step = 15) { return source(QDX_Midi::kAftertouch)[step]; }
    QDX_MidiState& state() { return *midi->getMidiState(); }
    QDX_MidiVoice& voice() { return *midi->getMidiVoice(); }

    // As the parameter manager does it: the value into the module's variable, then the module is told.
    void setParameter(int index, float value)
    {
        // The value must be stored before the notification, since the module may read its own
        // variable when told of the change.
        void* address = midi->getParameterAddress(index);
        // A fatal assertion leaves only this method: the calling test goes on with the failure
        // recorded.
        ASSERT_NE(address, nullptr);
        // The base type decides how the variable is stored. An integer needs a real conversion, as
        // the bits of the float 6.0 read as an integer are not 6.
        if (midi->getParameterDescriptor(index)->baseType() == k_integer)
            *static_cast<int32_t*>(address) = static_cast<int32_t>(value);
        else
            *static_cast<float*>(address) = value;
        // The notification takes pointers, hence the local copies.
        int local = index;
        float changed = value;
        float rate = info.sampleRate;
        midi->parameterChanged(&local, &changed, &rate);
    }
    // Writes straight into the live table without a range check, so the caller must pass a valid
    // key.
    void setTuningEntry(int key, float pitch) { state().tuningTable[key] = pitch; }

    // One bit a key, eight keys to a byte: key 60 is bit 4 of byte 7 (60 / 8 = 7, 60 % 8 = 4). A
    // key outside 0..127 must not be asked for.
    bool keyHeld(int key) { return (voice().heldKeys[key / 8] >> (key % 8)) & 1; }
    // Counts whole entries that match exactly. Clearing the log starts the count again.
    int count(const std::string& entry)
    {
        int n = 0;
        for (const std::string& e : engine.log)
            n += e == entry;
        return n;
    }
    // One NaN or infinity at any step of any source is enough to fail.
    bool allSourcesFinite()
    {
        for (int k = 0; k < QDX_Midi::kNumSources; ++k)
            for (int i = 0; i < 16; ++i)
                if (!std::isfinite(source(k)[i]))
                    return false;
        return true;
    }
};

TEST(MidiManager, DescribesItsParametersAndSources)
{
    Rig rig;
    EXPECT_EQ(rig.midi->getNumParameters(false), 15);
    // Both sides carry the mask, so these bits must be set while others may be set or not.
    EXPECT_EQ(rig.midi->getFlags() & 0x60004, 0x60004);

    const struct {
        int index;
        const char* shortName;
        int type;
        float min;
        float max;
        float def;
        uint32_t flags;
    } rows[] = {
        {0, "Mode", 0, 0, 1, 0, 0xa4},          {1, "Porta", 1, 0, 100, 0, 0xf},
        {2, "PB", 0, 1, 12, 2, 0},              {5, "MTunN", 0x604, 0, 64, 0, 0x8000080},
        {6, "MTunT", 0x104, 0, 512, 1, 0x80},   {7, "Trsp", 0, -24, 24, -12, 0x4},
        {9, "PortRg", 1, 0, 100, 100, 0},       {11, "Vel", 3, 0, 127, 0, 0},
        {13, "RVel", 0, 0, 127, 0, 0x84},       {14, "KeyP", 0x104, 0, 16, 1, 0x400},
    };
    for (const auto& r : rows) {
        const AM_ParameterInfo* p = rig.midi->getParameterDescriptor(r.index);
        ASSERT_NE(p, nullptr) << r.index;
        EXPECT_STREQ(p->shortName, r.shortName);
        EXPECT_EQ(p->type, r.type) << r.shortName;
        EXPECT_EQ(p->minValue, r.min) << r.shortName;
        EXPECT_EQ(p->maxValue, r.max) << r.shortName;
        EXPECT_EQ(p->defaultValue, r.def) << r.shortName;
        EXPECT_EQ(p->flags, r.flags) << r.shortName;
    }
    // The valid indices are 0 to 14; one past the last gives null.
    EXPECT_EQ(rig.midi->getParameterDescriptor(15), nullptr);

    const AM_ValueName* names = nullptr;
    ASSERT_EQ(rig.midi->getValueNames(0, &names), 2);
    EXPECT_STREQ(names[0], "retrigger");
    EXPECT_STREQ(names[1], "legato");
    // Only a parameter with named values gives a count: two for the first, none for the second.
    EXPECT_EQ(rig.midi->getValueNames(1, &names), 0);

    const struct {
        int index;
        const char* name;
        int32_t kind;
    } sources[] = {{0, "Gate", 0x410000}, {1, "KeyFol", 0x20001}, {2, "Velocity", 0x30000},
                   {3, "ATouch", 0x40000}, {4, "Midi: MidiManager 4", 0xa0000}};
    // The last row has no name of its own and is expected under the module's name followed by its
    // index.
    for (const auto& s : sources) {
        AM_ModSourceInfo out{};
        rig.midi->getModSourceDescriptor(s.index, &out);
        EXPECT_STREQ(out.name, s.name);
        EXPECT_EQ(out.kindFlags, s.kind);
        EXPECT_EQ(out.units, 1);
    }

    // Defaults of set-up: identity tuning, the scheduler at 8 voices without note memory.
    EXPECT_STREQ(rig.state().tuningName, "default scale");
    // In the identity table an entry equals its key.
    EXPECT_EQ(rig.state().tuningTable[100], 100.0f);
    EXPECT_EQ(rig.midi->getScheduler()->getVoiceCount(), 8);
    EXPECT_EQ(rig.midi->getScheduler()->getNoteMemory(), 0);
    EXPECT_EQ(rig.voice().targetPitch, 69.0f);
}

TEST(MidiManager, RefusesWideChildrenAndKeepsItsOwnParameters)
{
    // Declared before the manager, which points to it, so that it is destroyed after it.
    RecordingEngine engine;
    QDX_Midi midi(&engine, "Midi: MidiManager", 16, 0, 8, 0);
    auto* wide = new EnvelopeProbe(&engine, "Wide: Wide", 12);
    EXPECT_FALSE(midi.addModule(wide));
    // A refused child stays with the caller and is deleted here. The accepted one below is not,
    // because the manager has taken it.
    delete wide;
    // A switchable child (as the LFOs are) adds no Active switch to the MIDI manager's parameters.
    auto* lfo = new EnvelopeProbe(&engine, "LFO1: Lfo1");
    // Configured a second time before it is added, so the manager meets it as switchable.
    lfo->configure(AM_ModuleFlag_Switchable, 0, 1, 0, 0);
    EXPECT_TRUE(midi.addModule(lfo));
    EXPECT_EQ(midi.getNumParameters(false), 15);
}

TEST(MidiManager, NoteOnAndOffDriveTheSourcesAndGateMessages)
{
    Rig rig;
    rig.note(60, 100);
    // The key counts as held from delivery, before a sub-block has run; the gate and the meters
    // follow with the run.
    EXPECT_TRUE(rig.keyHeld(60));
    rig.run();
    EXPECT_EQ(rig.gate(0), 1.0f);
    EXPECT_FLOAT_EQ(rig.keyFollow(0), -0.0625f); // (60 - 64) / 64 with the default transpose of -12
    EXPECT_FLOAT_EQ(rig.velocity(0), 100.0f / 127.0f);
    EXPECT_EQ(rig.voice().noteMeter, 60.0f);
    EXPECT_EQ(rig.voice().velocityMeter, 100.0f);
    // The gate source's flag sits at the manager's first index, as the gate is source 0.
    EXPECT_EQ(rig.modFlags[static_cast<size_t>(rig.midi->getFirstTriggerIndex())], 1);
    // Gate on reaches every object, then the voice event goes down the chain (whose first listener, the MIDI
    // manager, counts the voice and sends gate on again); the children run after it.
    EXPECT_EQ(rig.engine.log, (std::vector<std::string>{"msg62", "msg62", "voice0/1", "run0+4"}));
    EXPECT_FLOAT_EQ(rig.envelope->lastVelocity, 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.envelope->lastPitch, 60.0f);

    rig.engine.log.clear();
    // Velocity 0 releases the key, which also clears its held bit at once.
    rig.note(60, 0);
    EXPECT_FALSE(rig.keyHeld(60));
    rig.run();
    EXPECT_EQ(rig.gate(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.keyFollow(0), -0.0625f); // pitch stays with the released note
    // Gate off reaches the envelopes before their voice event.
    EXPECT_EQ(rig.engine.log, (std::vector<std::string>{"msg63", "voice0/0", "run0+4"}));
    EXPECT_EQ(rig.midi->getHeldVoiceCount(), 0);
}

TEST(MidiManager, EventsTakeEffectAtTheirSixteenSampleFrame)
{
    const struct {
        uint32_t offset;
        int frame;
    } cases[] = {{0, 0}, {15, 0}, {16, 1}, {40, 2}, {63, 3}};
    // The frame is the offset divided by 16, rounded down: 15 gives 0, 16 gives 1, 40 gives 2 and
    // 63 gives 3. At offset 40 the gate is therefore closed at steps 0 to 7 and open from step 8.
    for (const auto& c : cases) {
        Rig rig;
        rig.note(60, 100, c.offset);
        rig.run();
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ(rig.gate(step), step / 4 >= c.frame ? 1.0f : 0.0f) << "offset " << c.offset << " step " << step;
        // The children run up to the event, hear it, then run the rest of the sub-block.
        std::vector<std::string> expected;
        // For an event in frame 0 nothing comes before it, and no empty run may be logged.
        if (c.frame > 0)
            expected.push_back("run0+" + std::to_string(c.frame));
        expected.insert(expected.end(), {"msg62", "msg62", "voice0/1"});
        // With frame 2 the log ends in "run2+2", so the two parts together still cover the four
        // frames exactly once.
        expected.push_back("run" + std::to_string(c.frame) + "+" + std::to_string(4 - c.frame));
        EXPECT_EQ(rig.engine.log, expected) << "offset " << c.offset;
    }

    // An offset beyond the sub-block waits for a later call.
    Rig late;
    late.note(60, 100, 100);
    late.run();
    EXPECT_EQ(late.gate(15), 0.0f);
    late.run();
    // Frame 2 starts at step 8 (2 x 4), so step 7 is the last one with the gate closed.
    EXPECT_EQ(late.gate(7), 0.0f);
    EXPECT_EQ(late.gate(8), 1.0f); // 100 - 64 = 36: frame 2
}

TEST(MidiManager, ShortNotesStillOpenTheGateForTheMinimumLength)
{
    Rig rig;
    // The minimum length matters here because the release arrives while its note-on still waits. A
    // note released after a run closes its gate in the next one, as the note-on and note-off test
    // shows.
    rig.note(60, 100, 0);
    rig.note(60, 0, 10); // pending with its note-on: held to 128 samples
    rig.run();
    EXPECT_EQ(rig.gate(15), 1.0f);
    rig.run();
    EXPECT_EQ(rig.gate(15), 1.0f);
    // 128 samples are two sub-blocks, so the gate is closed from the first step of the third.
    rig.run();
    EXPECT_EQ(rig.gate(0), 0.0f);
}

TEST(MidiManager, OnlyTheLastEventOfACallIsPlayed)
{
    Rig rig;
    rig.note(60, 100, 0);
    rig.note(67, 50, 0);
    rig.run();
    EXPECT_EQ(rig.voice().noteMeter, 67.0f);
    EXPECT_EQ(rig.voice().velocityMeter, 50.0f);
    EXPECT_FLOAT_EQ(rig.keyFollow(), (67.0f - 64.0f) / 64.0f);
    EXPECT_FLOAT_EQ(rig.velocity(), 50.0f / 127.0f);
    // The note that was overtaken starts no voice event of its own, so the envelope hears a single
    // start.
    EXPECT_EQ(rig.count("voice0/1"), 1);
}

TEST(MidiManager, PitchWheelBendsKeyFollowByTheBendRange)
{
    const struct {
        float wheel;
        int up;
        int down;
        float bend;
    } cases[] = {{1.0f, 2, 2, 2.0f / 64.0f}, {-1.0f, 2, 5, -5.0f / 64.0f}, {0.5f, 12, 1, 6.0f / 64.0f}};
    for (const auto& c : cases) {
        Rig rig;
        // The bend ranges are set before the note, because a change of the upper range resets the
        // manager and would forget a note already held.
        rig.setParameter(QDX_Midi::kBendDown, static_cast<float>(c.down));
        rig.setParameter(QDX_Midi::kBendUp, static_cast<float>(c.up));
        rig.note(60, 100);
        rig.run();
        // The key follow with the wheel at rest; taking it away leaves only the bend. Half a wheel
        // with a range of 12 gives 6 semitones, or 6 / 64.
        const float before = rig.keyFollow();
        rig.deliver(AM_MidiEvent_PitchBend, 0, c.wheel);
        for (int i = 0; i < 200; ++i) // the main circuit's smoothing of the wheel
            rig.run();
        EXPECT_FLOAT_EQ(rig.keyFollow(0) - before, c.bend) << "wheel " << c.wheel;
    }
}

// Once a note is held and nothing moves, the manager takes a short path from call to call: every change, with
// or without a MIDI event, shows in the very next call.
TEST(MidiManager, IdleCallsFollowEveryChange)
{
    const float held = (60.0f - 64.0f) / 64.0f; // key 60 with the default transpose of -12
    const struct {
        const char* name;
        std::function<void(Rig&)> change;
        float gate;
        float keyFollow;
        float aftertouch;
    } cases[] = {
        {"nothing", [](Rig&) {}, 1.0f, held - 1.0f / 64.0f, 0.0f},
        {"bend down range", [](Rig& r) { r.setParameter(QDX_Midi::kBendDown, 6); }, 1.0f, held - 3.0f / 64.0f, 0.0f},
        {"bend up range (resets: the note is forgotten)", [](Rig& r) { r.setParameter(QDX_Midi::kBendUp, 6); }, 0.0f,
         held - 1.0f / 64.0f, 0.0f},
        {"mode (resets)", [](Rig& r) { r.setParameter(QDX_Midi::kMode, 1); }, 0.0f, held - 1.0f / 64.0f, 0.0f},
        {"note off", [](Rig& r) { r.note(60, 0); }, 0.0f, held - 1.0f / 64.0f, 0.0f},
        {"all notes off", [](Rig& r) { r.deliver(AM_MidiEvent_AllNotesOff, 0, 0.0f); }, 0.0f, held - 1.0f / 64.0f,
         0.0f},
        {"new note", [](Rig& r) { r.note(72, 100); }, 1.0f, (72.0f - 64.0f) / 64.0f - 1.0f / 64.0f, 0.0f},
        {"pressure of the key", [](Rig& r) { r.deliver(AM_MidiEvent_Pressure, 60, 1.0f); }, 1.0f,
         held - 1.0f / 64.0f, 16 * 0.0003f},
        {"pressure of another key", [](Rig& r) { r.deliver(AM_MidiEvent_Pressure, 61, 1.0f); }, 1.0f,
         held - 1.0f / 64.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.note(60, 100);
        rig.deliver(AM_MidiEvent_PitchBend, 0, -0.5f); // half way down: 1 of the default 2 semitones
        for (int i = 0; i < 200; ++i) // the main circuit's smoothing of the wheel
            rig.run();
        // The common starting point: half the wheel down over 2 semitones lowers the pitch by 1,
        // or 1 / 64. With a lower range of 6 the same wheel gives 3 / 64.
        ASSERT_FLOAT_EQ(rig.keyFollow(0), held - 1.0f / 64.0f);
        c.change(rig);
        // Just one call after the change, so a change noticed a call late fails here.
        rig.run();
        EXPECT_EQ(rig.gate(0), c.gate) << c.name;
        EXPECT_FLOAT_EQ(rig.keyFollow(0), c.keyFollow) << c.name;
        // Step 15 is the sixteenth value: at 0.0003 a value, the pressure has risen from 0 to
        // 0.0048 by then. The tolerance allows for rounding over the steps.
        EXPECT_NEAR(rig.aftertouch(15), c.aftertouch, 1e-6f) << c.name;
    }
}

TEST(MidiManager, PortamentoGlidesFromTheHeardPitchOnlyWithARange)
{
    const struct {
        float porta;
        float range;
        bool glides;
    } cases[] = {{0, 100, false}, {50, 0, false}, {50, 100, true}};
    for (const auto& c : cases) {
        Rig rig;
        rig.setParameter(QDX_Midi::kPorta, c.porta);
        rig.setParameter(QDX_Midi::kPortaRange, c.range);
        rig.note(48, 100);
        rig.run();
        // Waits for the first note to settle so that the second one starts from a known pitch. The
        // limit keeps a glide that never ends from hanging the test.
        for (int i = 0; i < 2000 && rig.voice().glidePhase < 1.0f; ++i)
            rig.run();
        rig.run(); // the call that ends a glide still steps toward its end
        const float low = (48.0f - 64.0f) / 64.0f;
        const float high = (72.0f - 64.0f) / 64.0f;
        ASSERT_FLOAT_EQ(rig.keyFollow(), low);
        rig.note(72, 100);
        rig.run();
        // Without a glide the first step already stands at the new key: (72 - 64) / 64 = 0.125.
        if (!c.glides) {
            EXPECT_FLOAT_EQ(rig.keyFollow(0), high) << "porta " << c.porta << " range " << c.range;
            continue;
        }
        // A glide starts at the pitch last heard, -0.25, and must then rise at every step without
        // a plateau.
        EXPECT_FLOAT_EQ(rig.keyFollow(0), low);
        float previous = rig.keyFollow(0);
        for (int i = 1; i < 16; ++i) {
            EXPECT_GT(rig.keyFollow(i), previous);
            previous = rig.keyFollow(i);
        }
        for (int i = 0; i < 5000 && rig.voice().glidePhase < 1.0f; ++i)
            rig.run();
        rig.run();
        EXPECT_FLOAT_EQ(rig.keyFollow(), high);
    }
}

TEST(MidiManager, PitchFollowsTransposeFineTuneAndTuningTable)
{
    const struct {
        int tuningMode;
        int transpose;
        float fineTune;
        float key;
        float table0;
        float pitch;
    } cases[] = {
        {0, -24, 0, 10, 0, -2},     // -14 + 12
        {1, -24, 0, 10, 5.5f, 17.5f}, // table entry 0 (the key clamped), + 12
        {0, -12, 50, 60, 0, 61},    // fine tune 50 x 0.02
        {1, -24, 0, 10, std::numeric_limits<float>::quiet_NaN(), 12}, // a broken entry plays in equal steps
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.setParameter(QDX_Midi::kTuningMode, static_cast<float>(c.tuningMode));
        rig.setParameter(QDX_Midi::kTranspose, static_cast<float>(c.transpose));
        rig.setParameter(QDX_Midi::kFineTune, c.fineTune);
        // Entry 0 is enough for these rows: with the table in use, 10 - 24 = -14 is clamped to key
        // 0, giving 5.5 + 12 = 17.5. A NaN there counts as 0, giving 12. Without the table -14 is
        // not clamped and gives -2.
        rig.setTuningEntry(0, c.table0);
        rig.note(c.key, 100);
        rig.run();
        // The pitch in semitones is scaled about key 64, so 61 comes out as -3 / 64.
        EXPECT_FLOAT_EQ(rig.keyFollow(), (c.pitch - 64.0f) / 64.0f) << "mode " << c.tuningMode << " key " << c.key;
        EXPECT_FLOAT_EQ(rig.voice().targetPitch, c.pitch);
    }
}

TEST(MidiManager, PressureSetsKeysAndAftertouchSlews)
{
    Rig rig;
    // Index -1 sets the pressure of the whole keyboard, and the next event then changes key 61
    // alone. Both are stored on delivery, without a run.
    rig.deliver(AM_MidiEvent_Pressure, -1, 0.25f);
    rig.deliver(AM_MidiEvent_Pressure, 61, 0.75f);
    for (int key : {0, 60, 127})
        EXPECT_EQ(rig.voice().pressure[key], 0.25f);
    EXPECT_EQ(rig.voice().pressure[61], 0.75f);
    // Outside values are ignored.
    rig.deliver(AM_MidiEvent_Pressure, 128, 1.0f);
    // Only -1 stands for the whole keyboard; other negative indices are dropped like those above
    // 127.
    rig.deliver(AM_MidiEvent_Pressure, -2, 1.0f);
    rig.deliver(AM_MidiEvent_Pressure, 60, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.voice().pressure[60], 0.25f);

    // At the note-on the output jumps to the key's pressure.
    rig.note(61, 100);
    rig.run();
    EXPECT_FLOAT_EQ(rig.aftertouch(0), 0.75f);
    // Later changes are slewed by at most 0.0003 per value.
    rig.deliver(AM_MidiEvent_Pressure, 61, 0.0f);
    // The first value has already moved by one step, and the last stands at 0.75 - 16 x 0.0003 =
    // 0.7452.
    rig.run();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(rig.aftertouch(i), 0.75f - 0.0003f * static_cast<float>(i + 1), 1e-6f);
}

TEST(MidiManager, SustainHoldsFromValueOne)
{
    Rig rig;
    rig.deliver(AM_MidiEvent_Sustain, 64, 1.0f);
    rig.note(60, 100);
    rig.run();
    // The key goes up while the pedal is down, so the gate has to stay open.
    rig.note(60, 0);
    rig.run();
    EXPECT_EQ(rig.gate(), 1.0f);
    rig.deliver(AM_MidiEvent_Sustain, 64, 0.0f);
    rig.run();
    EXPECT_EQ(rig.gate(), 0.0f);
    // The gate-off message comes once, when the pedal lifts, and not at the earlier release of the
    // key.
    EXPECT_EQ(rig.count("msg63"), 1);
}

TEST(MidiManager, AllNotesOffLeavesNoStuckNote)
{
    Rig rig;
    rig.note(60, 100);
    rig.note(64, 100);
    rig.run();
    rig.deliver(AM_MidiEvent_AllNotesOff, 0, 0.0f);
    // The held keys and the scheduler are cleared on delivery, while the gate closes in the next
    // run.
    EXPECT_FALSE(rig.keyHeld(60));
    EXPECT_FALSE(rig.keyHeld(64));
    EXPECT_EQ(rig.midi->getScheduler()->countSoundingNotes(), 0);
    rig.run();
    EXPECT_EQ(rig.gate(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.keyFollow(0), 0.0f); // the pitch stays: (64 - 64) / 64
    // Two keys were down but one voice was playing, so there is one gate-off message.
    EXPECT_EQ(rig.count("msg63"), 1);
    EXPECT_EQ(rig.midi->getHeldVoiceCount(), 0);
    // The releases that follow find nothing to release.
    rig.note(60, 0);
    rig.note(64, 0);
    rig.run();
    // Still the single release from before: the late note-offs add no second one.
    EXPECT_EQ(rig.count("voice0/0"), 1);
}

TEST(MidiManager, ModeChangeSwitchesToMonoAndForgetsTheHeldNote)
{
    Rig rig;
    rig.note(60, 100);
    rig.run();
    rig.setParameter(QDX_Midi::kBendUp, 5); // from the thread that sets the parameter: only a request
    // The old voice count still stands, which shows that setting the parameter has not touched the
    // scheduler.
    EXPECT_EQ(rig.midi->getScheduler()->getVoiceCount(), 8);
    rig.note(60, 0); // the audio thread takes the request first: the note is forgotten
    // One voice with note memory, where set-up gave eight without it.
    EXPECT_EQ(rig.midi->getScheduler()->getVoiceCount(), 1);
    EXPECT_EQ(rig.midi->getScheduler()->getNoteMemory(), 1);
    rig.run();
    EXPECT_EQ(rig.gate(), 0.0f); // released with the forgotten note
    EXPECT_EQ(rig.count("voice0/0"), 1);
    EXPECT_EQ(rig.count("msg63"), 1);

    // Mono legato: the stolen note comes back, and the gate closes when the last key goes up.
    rig.engine.log.clear();
    // Key 62 takes the only voice from key 60, which is still down. Releasing 62 returns the voice
    // to 60 with the gate open, and only the last release closes it.
    rig.note(60, 100);
    rig.run();
    rig.note(62, 100);
    rig.run();
    rig.note(62, 0);
    rig.run();
    EXPECT_EQ(rig.voice().noteMeter, 60.0f);
    EXPECT_EQ(rig.gate(), 1.0f);
    rig.note(60, 0);
    rig.run();
    EXPECT_EQ(rig.gate(), 0.0f);
    // The log was cleared above, so this counts the second part alone: the return to key 60 sends
    // no gate off.
    EXPECT_EQ(rig.count("msg63"), 1);
    EXPECT_EQ(rig.midi->getHeldVoiceCount(), 0);
}

TEST(MidiManager, VoiceCountSendsGateMessagesAtItsEdges)
{
    Rig rig;
    AM_ProcessInfo* info = &rig.info;
    // Calls the manager directly to test its counter by itself. Only the steps from 0 to 1 and
    // from 1 to 0 send a message; the count going to 2 and back to 1 is silent.
    rig.midi->voiceEvent(0, 1, 1.0f, 60.0f, info);
    rig.midi->voiceEvent(1, 1, 1.0f, 62.0f, info);
    rig.midi->voiceEvent(1, 0, 0.0f, 62.0f, info);
    EXPECT_EQ(rig.engine.log, (std::vector<std::string>{"msg62"}));
    rig.midi->voiceEvent(0, 0, 0.0f, 60.0f, info);
    rig.midi->voiceEvent(0, 0, 0.0f, 60.0f, info); // never below 0
    EXPECT_EQ(rig.engine.log, (std::vector<std::string>{"msg62", "msg63"}));
    // The extra release left the count at 0; a negative count would make the next voice miss its
    // gate-on message.
    EXPECT_EQ(rig.midi->getHeldVoiceCount(), 0);
}

TEST(MidiManager, RemoteKeyboardPlaysThroughTheEngineQueue)
{
    Rig rig;
    rig.setParameter(QDX_Midi::kRemoteNote, 64);
    rig.setParameter(QDX_Midi::kRemoteVel, 90);
    // Two settings give one event, and it carries the velocity set second. So the velocity is what
    // sends it, and the note has to be set first.
    ASSERT_EQ(rig.engine.queued.size(), 1u);
    const AM_MidiEvent e = rig.engine.queued[0];
    EXPECT_EQ(e.type, AM_MidiEvent_Note);
    EXPECT_EQ(e.value, 64.0f);
    EXPECT_EQ(e.data, 90.0f);
    EXPECT_FALSE(rig.keyHeld(64)); // nothing reaches the scheduler from the editor's thread

    rig.note(e.value, e.data, e.offset); // the next block delivers it
    rig.run();
    EXPECT_TRUE(rig.keyHeld(64));
    EXPECT_EQ(rig.gate(), 1.0f);
}

TEST(MidiManager, OutsideEventsAreIgnored)
{
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The values just outside 0..127, and ones that no integer can hold, which must be rejected
    // before the key is converted to an index.
    for (float key : {-1.0f, 128.0f, 1e10f, -1e10f, nan, inf})
        rig.note(key, 100);
    // A valid key with a broken velocity is dropped as a whole: neither the gate nor the held bit
    // may change.
    rig.note(60, nan);
    rig.deliver(AM_MidiEvent_Sustain, 64, nan);
    // Two event types that must leave no trace in the gate, the queue or the held keys.
    rig.deliver(5, 0, 1.0f);
    rig.deliver(99, 0, 1.0f);
    rig.run();
    EXPECT_EQ(rig.gate(), 0.0f);
    EXPECT_EQ(rig.midi->getScheduler()->countPendingEvents(), 0);
    for (uint8_t byte : rig.voice().heldKeys)
        EXPECT_EQ(byte, 0);
    // Velocities beyond 127 play at 127.
    rig.note(127, 1000);
    // Key 127 is the highest one accepted, and it uses the last bit of the held-key bytes that a
    // test sets.
    rig.run();
    EXPECT_EQ(rig.voice().velocityMeter, 127.0f);
    EXPECT_TRUE(rig.keyHeld(127));
}

// A flood of arbitrary events between sub-blocks: nothing overruns, every source stays finite, and after
// all-notes-off the gate closes.
TEST(MidiManager, FloodOfEventsNeverOverrunsOrSticks)
{
    // Out-of-order stamps are logged; keep those lines out of the test output.
    AM_Debug::setDebuggerOutput([](const char*, int) {});
    // Restored by a destructor because a failed assertion returns early from the test. Declared
    // before the rig, it also keeps the log quiet while the rig is destroyed.
    struct RestoreLog {
        ~RestoreLog() { AM_Debug::setDebuggerOutput(nullptr); }
    } restore;
    Rig rig;
    rig.setParameter(QDX_Midi::kMode, 1);
    rig.setParameter(QDX_Midi::kPorta, 30);
    // A fixed seed, so that a failure can be repeated.
    uint32_t seed = 99;
    // Gives 0 to range - 1, so the range must be above 0. The unsigned arithmetic wraps by design,
    // and the low 8 bits are dropped because they repeat soonest in a generator of this kind.
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int block = 0; block < 400; ++block) {
        // About one block in six gets a burst of 200 events; the others get 0 to 3.
        const int events = next(6) == 0 ? 200 : next(4);
        for (int e = 0; e < events; ++e) {
            switch (next(8)) {
            // Keys from -1 to 129: the whole keyboard, single keys and two beyond the end.
            case 0: rig.deliver(AM_MidiEvent_Pressure, next(131) - 1, static_cast<float>(next(3)) * 0.5f); break;
            case 1: rig.deliver(AM_MidiEvent_Sustain, 64, static_cast<float>(next(128))); break;
            // From -1 to 1 in hundredths, the full travel of the wheel.
            case 2: rig.deliver(AM_MidiEvent_PitchBend, 0, static_cast<float>(next(201) - 100) * 0.01f); break;
            default:
                // Five draws in eight are notes, with keys from -2 to 129 and so some invalid
                // ones. At least a third are releases, and offsets up to 199 leave many events
                // waiting for later calls, out of order.
                rig.note(static_cast<float>(next(132) - 2), next(3) == 0 ? 0.0f : static_cast<float>(next(128)),
                         static_cast<uint32_t>(next(200)));
                break;
            }
        }
        rig.run();
        ASSERT_TRUE(rig.allSourcesFinite()) << "block " << block;
        // A count above 1 would mean that a voice was started twice without a release between.
        ASSERT_LE(rig.midi->getHeldVoiceCount(), 1); // one voice in mono
    }
    rig.deliver(AM_MidiEvent_AllNotesOff, 0, 0.0f);
    rig.run();
    EXPECT_EQ(rig.gate(), 0.0f);
    EXPECT_EQ(rig.midi->getHeldVoiceCount(), 0);
    // Twenty more calls are 1280 samples, far past the largest offset of 199, so a note left
    // waiting would have opened the gate again by now.
    for (int i = 0; i < 20; ++i)
        rig.run();
    EXPECT_EQ(rig.gate(), 0.0f);
}

} // namespace
