// The VST3 processor driven like a host drives it: buses and set-up, the audio block (what a listener hears,
// parameter changes, MIDI events, output changes), and the state chunk.

#include "vst3_host_rig.h"

#include "AM_VST3/AM_VST3_Guard.h"
#include "support/log_capture.h"
#include "support/long_delays.h"
#include "support/forked_processes.h"

#include "AudioModulesFrame/AM_MidiSupportFiles.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace vst3rig;

namespace
{

// An engine that records what the processor hands it, then does what the real engine does.
struct EngineCall {
    std::string what;
    int a = 0;
    int b = 0;
    float value = 0.0f;
    float data = 0.0f;
    int offset = 0;
    bool operator==(const EngineCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EngineCall& c)
{
    return out << c.what << "(" << c.a << ", " << c.b << ", " << c.value << ", " << c.data << ", " << c.offset << ")";
}

class RecordingEngine : public QDX2_AudioMan
{
  public:
    RecordingEngine() : QDX2_AudioMan(QDX_ProductCode) {}

    // Only the processor's own calls are recorded, not those the engine makes while handling one.
    void processMidiController(int channel, int controller, int value, int sampleOffset) override
    {
        if (depth == 0)
            calls.push_back({"controller", channel, controller, static_cast<float>(value), 0.0f, sampleOffset});
        controlWordSeen = _mm_getcsr();
        ++depth;
        QDX2_AudioMan::processMidiController(channel, controller, value, sampleOffset);
        --depth;
    }
    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override
    {
        if (depth == 0)
            calls.push_back({"event", type, index, value, data, static_cast<int>(offset)});
        ++depth;
        const int result = QDX2_AudioMan::receiveMidiEvent(type, index, value, data, offset);
        --depth;
        return result;
    }
    void setParameterValue(int index, float value, bool published) override
    {
        if (depth == 0)
            calls.push_back({"parameter", index, published ? 1 : 0, value, 0.0f, 0});
        QDX2_AudioMan::setParameterValue(index, value, published);
    }
    void setState(char* text, int length, int mode) override
    {
        calls.push_back({"state", length, mode, 0.0f, 0.0f, 0});
        QDX2_AudioMan::setState(text, length, mode);
    }

    std::vector<EngineCall> calls;
    int depth = 0;
    unsigned controlWordSeen = 0;
};

class RecordingProcessor : public AM_VST3_Processor
{
  public:
    RecordingProcessor() : AM_VST3_Processor(QDX_ProductCode) {}
    QDX2_AudioMan* createEngine() override { return recorder = new RecordingEngine(); }
    std::time_t now() const override { return clock; }

    RecordingEngine* recorder = nullptr;
    std::time_t clock = 1000;
};

// A processor alone (no controller), initialised and set up at 44.1 kHz.
class ProcessorRig : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        processor = owned(new RecordingProcessor());
        ASSERT_EQ(processor->initialize(&host), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        processor->setActive(true);
        engine()->calls.clear();
    }
    void TearDown() override
    {
        processor->setActive(false);
        processor->terminate();
        processor = nullptr;
    }
    RecordingEngine* engine() { return processor->recorder; }
    // A block of 0 samples carrying changes and events: everything reaches the engine, no audio is touched.
    void flush(IParameterChanges* changes, IEventList* events = nullptr, IParameterChanges* out = nullptr)
    {
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        data.outputParameterChanges = out;
        EXPECT_EQ(processor->process(data), kResultOk);
    }
    std::vector<EngineCall> callsNamed(const char* what)
    {
        std::vector<EngineCall> found;
        for (const EngineCall& c : engine()->calls)
            if (c.what == what)
                found.push_back(c);
        return found;
    }

    ScratchDataFolder data;
    HostApplication host;
    IPtr<RecordingProcessor> processor;
};

TEST(VST3Processor, DeclaresStereoBusesAndKeepsThem)
{
    ScratchDataFolder data;
    Instance plugin;
    IComponent& component = *plugin.component;
    ASSERT_EQ(component.getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(component.getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(component.getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component.getBusCount(kEvent, kOutput), 0);
    const struct {
        MediaType type;
        BusDirection direction;
        const char16_t* name;
        int32 channels;
    } buses[] = {{kAudio, kInput, u"Stereo In", 2}, {kAudio, kOutput, u"Stereo Out", 2}, {kEvent, kInput, u"Midi In", 1}};
    for (const auto& b : buses) {
        BusInfo info{};
        ASSERT_EQ(component.getBusInfo(b.type, b.direction, 0, info), kResultOk);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), b.name);
        EXPECT_EQ(info.channelCount, b.channels);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    }

    // The host cannot rearrange the buses: they stay stereo.
    SpeakerArrangement mono = SpeakerArr::kMono;
    EXPECT_EQ(plugin.processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plugin.processor->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);

    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 16u);
    // The feedback lines ring on after the input stops: a host must not stop processing a silent track.
    EXPECT_EQ(plugin.processor->getTailSamples(), kInfiniteTail);

    // A rate the engine cannot take is refused and changes nothing.
    for (double rate : {0.0, -44100.0, std::nan(""), 1e300, 999.0}) {
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        EXPECT_EQ(plugin.processor->setupProcessing(setup), kResultFalse) << rate;
    }
    EXPECT_EQ(plugin.engine()->getProcessInfo()->sampleRateD, Instance::kSampleRate);
}

// What a listener hears: the dry click after the block latency, the echo one delay time later, nothing
// non-finite or denormal, and the caller's floating-point control word back after every block.
TEST(VST3Processor, ClickComesBackAfterLatencyAndDelay)
{
    ScratchDataFolder data;
    Instance plugin;
    ASSERT_NE(plugin.engine(), nullptr);

    // Every line's filter to Bypass so the echo stays one sample wide.
    ParamChanges setup;
    for (const char* line : {"QDXc1", "QDXc2", "QDXc3", "QDXc4"}) {
        const VarnelParameter filter(*plugin.engine()->findParameter(line, "FTyp"));
        setup.add(filter.getInfo().id, filter.toNormalized(0.0));
    }

    constexpr int32 kBlock = 512;
    constexpr int kLatency = 16;
    constexpr int kDelay = 22049; // Sync 1/4 at 120 bpm, 44100 Hz
    const int blocks = (kLatency + 2 * kDelay) / kBlock + 2;
    StereoBlock block(kBlock);
    std::vector<float> heardL;
    std::vector<float> heardR;
    ProcessContext context{};
    context.sampleRate = Instance::kSampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid;
    const unsigned hostControlWord = _mm_getcsr() & ~AM_FlushDenormalsScope::kBothModes;
    _mm_setcsr(hostControlWord);
    for (int b = 0; b < blocks; ++b) {
        std::fill(block.inL.begin(), block.inL.end(), 0.0f);
        std::fill(block.inR.begin(), block.inR.end(), 0.0f);
        if (b == 0)
            block.inL[0] = block.inR[0] = 1.0f;
        context.projectTimeMusic = b * kBlock / Instance::kSampleRate * 2.0;
        block.data.processContext = &context;
        block.data.inputParameterChanges = b == 0 ? &setup : nullptr;
        ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
        ASSERT_EQ(_mm_getcsr(), hostControlWord);
        heardL.insert(heardL.end(), block.outL.begin(), block.outL.end());
        heardR.insert(heardR.end(), block.outR.begin(), block.outR.end());
    }

    auto peak = [](const std::vector<float>& x, int from, int to) {
        int best = from;
        for (int i = from; i < to; ++i)
            if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(x[static_cast<size_t>(best)]))
                best = i;
        return best;
    };
    for (const auto* side : {&heardL, &heardR}) {
        for (int i = 0; i < kLatency; ++i)
            ASSERT_EQ((*side)[static_cast<size_t>(i)], 0.0f) << i;
        EXPECT_FLOAT_EQ((*side)[kLatency], 0.8f);
        const int echo = peak(*side, kLatency + 1, kLatency + kDelay + 200);
        EXPECT_EQ(echo, kLatency + kDelay);
        EXPECT_NEAR(20.0f * std::log10((*side)[static_cast<size_t>(echo)]), 0.0f, 0.1f);
        for (float x : *side)
            ASSERT_TRUE(std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL);
    }
}

// A host that moves the plug-in to another rate (deactivate, set up, activate) hears line 1's longest millisecond
// time, and synced times up to 4 s, at their time at every rate, the 176.4 and 192 kHz ones included.
TEST(VST3Processor, LongDelaysEchoAtTheirTimeAtEveryRate)
{
    for (const long_delays::Case& c : long_delays::cases()) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.seconds << " s");
        ScratchDataFolder data;
        Instance plugin; // active at 44.1 kHz
        ASSERT_NE(plugin.engine(), nullptr);
        plugin.processor->setProcessing(false);
        plugin.component->setActive(false);
        ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
        ASSERT_EQ(plugin.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(plugin.component->setActive(true), kResultOk);
        plugin.processor->setProcessing(true);

        ParamChanges changes;
        queueLineOneAlone(changes, *plugin.engine());
        addPlain(changes, *plugin.engine(), "QDXc1", "Tbse", c.timeBase);
        addPlain(changes, *plugin.engine(), "QDXc1", "MS", 2000.0);
        addPlain(changes, *plugin.engine(), "QDXc1", "Sync1", c.sync);

        ProcessContext context{};
        context.sampleRate = c.rate;
        context.tempo = c.tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
        constexpr int32 kBlock = 512;
        constexpr int kLatency = 16;
        StereoBlock block(kBlock);
        block.data.processContext = &context;
        std::vector<float> heard;
        for (int at = 0; at < long_delays::framesFor(c, kLatency); at += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                block.inL[static_cast<size_t>(i)] = block.inR[static_cast<size_t>(i)] =
                    at + i == long_delays::kSettle ? 1.0f : 0.0f;
            block.data.inputParameterChanges = at == 0 ? &changes : nullptr;
            ASSERT_EQ(plugin.processor->process(block.data), kResultOk);
            heard.insert(heard.end(), block.outL.begin(), block.outL.end());
        }
        const auto plain = [&](const char* module, const char* name) {
            return plugin.engine()->getParameterValue(plugin.engine()->findParameter(module, name)->index, false);
        };
        ASSERT_EQ(plain("QDXc4", "Inp"), 3.0f);
        ASSERT_EQ(plain("QDXc1", "Tbse"), static_cast<float>(c.timeBase));
        ASSERT_EQ(plain("QDXc1", "Sync1"), static_cast<float>(c.sync));
        const int echo = long_delays::echoFrame(heard, kLatency);
        EXPECT_GT(std::fabs(heard[static_cast<size_t>(echo)]), 0.3f);
        EXPECT_NEAR((echo - long_delays::kSettle - kLatency) / c.rate, c.seconds, 0.001);
    }
}

TEST_F(ProcessorRig, ParameterChangesReachTheEngineByIdRange)
{
    LogCapture log;
    AM_ParameterInfo* filter = engine()->findParameter("QDXc1", "FTyp");
    ASSERT_NE(filter, nullptr);
    const VarnelParameter parameter(*filter);
    const ParamID engineId = parameter.getInfo().id;

    const struct {
        ParamID id;
        std::vector<std::pair<int32, ParamValue>> points;
        std::vector<EngineCall> expected;
    } cases[] = {
        // Only the last point of a queue counts.
        {engineId,
         {{0, 0.1}, {10, 0.2}, {20, 1.0}},
         {{"parameter", filter->index, 0, static_cast<float>(parameter.toPlain(1.0)), 0.0f, 0}}},
        // Channel 2, controller 7, full scale.
        {200000 + 130 * 2 + 7, {{33, 1.0}}, {{"controller", 2, 7, 127.0f, 0.0f, 33}}},
        {200000 + 130 * 15 + 0, {{0, 0.5}}, {{"controller", 15, 0, 64.0f, 0.0f, 0}}},
        // Channel pressure and pitch bend become engine events.
        {200000 + 128, {{5, 0.25}}, {{"event", 4, -1, 0.25f, 0.0f, 5}}},
        {200000 + 129, {{0, 0.5}}, {{"event", 2, 0, 0.0f, 0.0f, 0}}},
        {200000 + 130 + 129, {{0, 1.0}}, {{"event", 2, 0, 1.0f, 0.0f, 0}}},
        // Ids that name nothing: logged, nothing reaches the engine.
        {300000, {{0, 1.0}}, {}},
        {200000 + 130 * 16, {{0, 1.0}}, {}},
        {299999, {{0, 1.0}}, {}},
        {500000, {{0, 1.0}}, {}},
        {engineId, {{0, std::nan("")}}, {}},
        {engineId, {}, {}}, // a queue without points
    };
    for (const auto& c : cases) {
        engine()->calls.clear();
        ParamChanges changes;
        int32 index = 0;
        IParamValueQueue* queue = changes.addParameterData(c.id, index);
        for (const auto& [offset, value] : c.points) {
            int32 point = 0;
            queue->addPoint(offset, value, point);
        }
        flush(&changes);
        std::vector<EngineCall> seen;
        for (const EngineCall& call : engine()->calls)
            if (call.what != "parameter" || call.a == filter->index)
                seen.push_back(call);
        EXPECT_EQ(seen, c.expected) << "id " << c.id;
    }
    AM_Debug::flush(); // lines of the audio thread wait in the log's queue
    EXPECT_TRUE(log.contains("VST3 got bad parameter 300000"));
    EXPECT_TRUE(log.contains("VST3 got bad parameter 202080"));
    EXPECT_TRUE(log.contains("VST3 got bad parameter 500000"));
    // The block of 0 samples applied the change: the engine holds the value now.
    EXPECT_FLOAT_EQ(engine()->getParameterValue(filter->index, false), static_cast<float>(parameter.toPlain(1.0)));
    // The engine was called with flush-to-zero and denormals-are-zero set.
    EXPECT_EQ(engine()->controlWordSeen & AM_FlushDenormalsScope::kBothModes,
              AM_FlushDenormalsScope::kBothModes);
}

TEST_F(ProcessorRig, BypassSwitchesAboveHalf)
{
    StereoBlock block(64);
    auto runWith = [&](ParamValue bypass) {
        ParamChanges changes;
        changes.add(AM_VST3Param_Bypass, bypass);
        std::fill(block.outL.begin(), block.outL.end(), 7.0f);
        block.data.inputParameterChanges = &changes;
        EXPECT_EQ(processor->process(block.data), kResultOk);
        return block.outL[0];
    };
    // Bypassed, the engine leaves the block alone; running, it writes it.
    EXPECT_EQ(runWith(0.51), 7.0f);
    EXPECT_EQ(runWith(0.5), 0.0f);
}

TEST_F(ProcessorRig, MidiEventsBecomeEngineEvents)
{
    LogCapture log;
    EventQueue events;
    events.events = {
        EventQueue::noteOn(5, 60, 0.5f, 50.0f, -1, 7),   // no note id: the channel is the index
        EventQueue::noteOn(0, 64, 1.0f, 0.0f, 321, 0),   // a note id is the index
        EventQueue::noteOff(5, 60, 50.0f, -1, 9),
        EventQueue::polyPressure(62, 0.75f, 3),
        EventQueue::noteOn(1, 70, 0.25f, -100.0f, -1, -4), // an offset before the block is the block start
    };
    Event expression{};
    expression.type = Event::kNoteExpressionValueEvent;
    events.events.push_back(expression);
    Event sysex{};
    sysex.type = Event::kDataEvent;
    events.events.push_back(sysex);

    flush(nullptr, &events);
    const std::vector<EngineCall> expected = {
        {"event", 0, 5, 60.5f, 63.5f, 7},  {"event", 0, 321, 64.0f, 127.0f, 0}, {"event", 0, 5, 60.5f, 0.0f, 9},
        {"event", 4, 62, 0.75f, 0.0f, 3}, {"event", 0, 1, 69.0f, 31.75f, 0},
    };
    EXPECT_EQ(callsNamed("event"), expected);
    AM_Debug::flush();
    EXPECT_TRUE(log.contains("Note on: Event 60 0.5"));
    EXPECT_TRUE(log.contains("case Event::kNoteExpressionValueEvent:"));
}

TEST_F(ProcessorRig, QueuedChangesLeaveAsOutputChanges)
{
    QDX2_AudioMan& e = *engine();
    const AM_ParameterInfo* published = e.getParameterInfo(0, true);
    ASSERT_NE(published, nullptr);
    const AM_ParameterInfo* internal = e.getParameterInfo(2, false);
    ASSERT_NE(internal, nullptr);
    const VarnelParameter a(*published);
    const VarnelParameter b(*internal);

    processor->parameterChanged(published->index, published->maxValue);
    processor->parameterChanged(internal->index, internal->minValue);
    processor->parameterChanged(-1, 0.0f); // no such record: skipped
    ParamChanges out;
    flush(nullptr, nullptr, &out);
    ASSERT_EQ(out.queues.size(), 2u);
    EXPECT_EQ(out.queues[0]->id, a.getInfo().id);
    EXPECT_EQ(out.queues[0]->points, (std::vector<std::pair<int32, ParamValue>>{{0, 1.0}}));
    EXPECT_EQ(out.queues[1]->id, b.getInfo().id);
    EXPECT_EQ(out.queues[1]->points, (std::vector<std::pair<int32, ParamValue>>{{0, 0.0}}));

    // At most 1024 changes per block; the rest are dropped, and the queue starts empty again.
    for (int i = 0; i < 1100; ++i)
        processor->parameterChanged(published->index, published->minValue);
    ParamChanges full;
    flush(nullptr, nullptr, &full);
    ASSERT_EQ(full.queues.size(), 1u);
    EXPECT_EQ(full.queues[0]->points.size(), 1024u);

    // Without an output list the queue empties all the same.
    processor->parameterChanged(published->index, published->minValue);
    flush(nullptr);
    ParamChanges after;
    flush(nullptr, nullptr, &after);
    EXPECT_TRUE(after.queues.empty());
}

// The chunk a host stores: a 32-bit length, then "#pgm=" with the preset name, a line feed and the engine's
// state text. Reading it back restores the values and gives the same bytes again.
TEST(VST3Processor, StateRoundTripsBitForBit)
{
    ScratchDataFolder data;
    LogCapture log;
    Instance plugin;
    QDX2_AudioMan& engine = *plugin.engine();
    AM_ParameterInfo* pan = engine.findParameter("QDXc2", "Pan");
    ASSERT_NE(pan, nullptr);
    const VarnelParameter parameter(*pan);
    auto setValue = [&](ParamValue normalized) {
        ParamChanges changes;
        changes.add(parameter.getInfo().id, normalized);
        ProcessData flush{};
        flush.symbolicSampleSize = kSample32;
        flush.inputParameterChanges = &changes;
        plugin.processor->process(flush);
    };
    setValue(0.8);
    const float saved = engine.getParameterValue(pan->index, false);

    IPtr<MemoryStream> first = owned(new MemoryStream());
    ASSERT_EQ(plugin.component->getState(first), kResultOk);
    const std::string chunk = streamBytes(*first);
    ASSERT_GT(chunk.size(), 4u);
    int32 length = 0;
    std::memcpy(&length, chunk.data(), 4);
    EXPECT_EQ(static_cast<size_t>(length), chunk.size() - 4);
    EXPECT_EQ(chunk.compare(4, 16, "#pgm=initialize\n"), 0);
    EXPECT_TRUE(log.contains("Save preset with chunk-header #pgm=initialize"));

    setValue(0.0);
    ASSERT_NE(engine.getParameterValue(pan->index, false), saved);

    IPtr<MemoryStream> reading = owned(new MemoryStream(const_cast<char*>(chunk.data()), static_cast<TSize>(chunk.size())));
    ASSERT_EQ(plugin.component->setState(reading), kResultOk);
    EXPECT_EQ(engine.getParameterValue(pan->index, false), saved);
    EXPECT_TRUE(log.contains("hasProgramName initialize"));

    IPtr<MemoryStream> second = owned(new MemoryStream());
    ASSERT_EQ(plugin.component->getState(second), kResultOk);
    EXPECT_EQ(streamBytes(*second), chunk);
}

TEST_F(ProcessorRig, StateInTheSecondOfCreationLoadsInSong)
{
    LogCapture log;
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    ASSERT_EQ(processor->getState(saved), kResultOk);
    const std::string chunk = streamBytes(*saved);

    for (const auto& [clock, mode] : {std::pair<std::time_t, int>{1000, 1}, {1001, 0}, {999, 1}}) {
        processor->clock = clock;
        engine()->calls.clear();
        IPtr<MemoryStream> reading = owned(new MemoryStream(const_cast<char*>(chunk.data()), static_cast<TSize>(chunk.size())));
        ASSERT_EQ(processor->setState(reading), kResultOk);
        const std::vector<EngineCall> expected = {{"state", static_cast<int>(chunk.size() - 4), mode, 0.0f, 0.0f, 0}};
        EXPECT_EQ(callsNamed("state"), expected) << clock;
    }
    EXPECT_TRUE(log.contains("IN SONG!"));
}

// The header names the preset on one line, whatever the preset's file name holds.
TEST_F(ProcessorRig, StateHeaderIsOneLine)
{
    AM_ParameterInfo* file = engine()->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    char name[64] = "two\nlines";
    engine()->setParameterValueComplex(file->index, name, sizeof name);
    IPtr<MemoryStream> saved = owned(new MemoryStream());
    ASSERT_EQ(processor->getState(saved), kResultOk);
    const std::string chunk = streamBytes(*saved);
    ASSERT_GT(chunk.size(), 14u);
    EXPECT_EQ(chunk.compare(4, 9, "#pgm=two\n"), 0);
    EXPECT_NE(chunk.compare(13, 5, "lines"), 0);
}

TEST(VST3Processor, WithoutHostMessagesTheAddressStaysHome)
{
    ScratchDataFolder data;
    LogCapture log;
    IPtr<AM_VST3_Processor> processor = owned(new AM_VST3_Processor_QDX2());
    ASSERT_EQ(processor->initialize(nullptr), kResultOk); // a host context that makes no messages
    EXPECT_EQ(processor->setActive(true), kResultOk);
    EXPECT_TRUE(log.contains("allocateMessage() doesn't deliver!"));
    EXPECT_EQ(processor->setActive(false), kResultOk);
    EXPECT_EQ(processor->terminate(), kResultOk);
    EXPECT_EQ(processor->getAudioMan(), nullptr);
}

TEST_F(ProcessorRig, DamagedStatesAreRefusedSafely)
{
    auto chunkOf = [](int32 length, const std::string& body) {
        std::string bytes(reinterpret_cast<const char*>(&length), 4);
        return bytes + body;
    };
    const std::string garbage("\x01\xff#pgm\n\x00\x7f<?\x80\xfe", 12);
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"empty stream", "", false},
        {"half a length", std::string("\x10\x00", 2), false},
        {"eight bytes", chunkOf(8, "#pgm=abc"), false},
        {"negative length", chunkOf(-5, std::string(32, 'x')), false},
        {"length beyond the stream", chunkOf(100, std::string(20, 'x')), false},
        {"huge length", chunkOf(0x7fffffff, std::string(64, 'x')), false},
        {"binary garbage", chunkOf(12, garbage), true},
        {"header without line end", chunkOf(200, "#pgm=" + std::string(195, 'N')), true},
        {"unterminated text", chunkOf(40, std::string(40, '=')), true},
    };
    for (const auto& c : cases) {
        engine()->calls.clear();
        IPtr<MemoryStream> stream =
            owned(new MemoryStream(const_cast<char*>(c.bytes.data()), static_cast<TSize>(c.bytes.size())));
        EXPECT_EQ(processor->setState(stream), kResultOk) << c.what;
        EXPECT_EQ(callsNamed("state").size(), c.loads ? 1u : 0u) << c.what;
    }
    // The engine still works and still writes a state.
    IPtr<MemoryStream> after = owned(new MemoryStream());
    EXPECT_EQ(processor->getState(after), kResultOk);
    EXPECT_GT(after->getSize(), 4);
}

} // namespace

// Two host processes with a plug-in instance of the product each: one learns CC 20 and is terminated; the other,
// which changed nothing, is terminated before or after it. The learn stays in the assignment file, and an unlearn
// made before the terminate reaches the file too.
TEST(ProcessorInProcesses, AMidiLearnOfOneProcessSurvivesTheTerminateOfAnother)
{
    ScratchDataFolder folder;
    const std::string home = std::getenv("HOME");
    auto assignments = [&home] {
        std::error_code failed;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home, failed))
            if (entry.path().filename().string().find(".midiassign.txt") != std::string::npos) {
                std::ifstream in(entry.path(), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return std::string();
    };
    // A host process: makes the instance, learns CC controller for QDXc1:MS (the editor arms the learn, the host
    // sends the controller as its parameter) or, with unlearn, learns and then takes it back; terminates it.
    auto hostProcess = [](int controller, bool unlearn) {
        auto plugin = std::make_shared<std::unique_ptr<Instance>>();
        std::vector<forked::Child::Step> steps;
        steps.push_back([plugin] {
            *plugin = std::make_unique<Instance>();
            return (*plugin)->engine() != nullptr;
        });
        steps.push_back([plugin, controller, unlearn] {
            if (controller < 0)
                return true;
            QDX2_AudioMan* engine = (*plugin)->engine();
            AM_ParameterInfo* target = engine->findParameter("QDXc1", "MS");
            engine->setParameterValue(engine->findParameter("PCore", "MidiL")->index, 1.0f, false); // normal
            engine->setParameterValue(engine->findParameter("PCore", "MidiT")->index, 2.0f, false); // 7 bits
            engine->startMIDILearn(target->index);
            ParamChanges changes;
            changes.add(AM_VST3Param_MidiControllerBase + controller, 64.0 / 127.0);
            StereoBlock block(64);
            block.data.inputParameterChanges = &changes;
            if ((*plugin)->processor->process(block.data) != kResultOk)
                return false;
            AM_MidiSupportFiles::waitUntilWritten();
            if (unlearn)
                engine->MIDIUnLearn(target->index);
            return true;
        });
        steps.push_back([plugin] {
            (*plugin)->close();
            plugin->reset();
            return true;
        });
        return std::make_unique<forked::Child>(std::move(steps));
    };
    const std::string learned = "1:20=QDXc1:MS, normal, 0, Continuous7bit, No";
    for (bool learnerFirst : {true, false}) {
        SCOPED_TRACE(learnerFirst ? "the learning process is terminated first" : "the other one is terminated first");
        auto unchanged = hostProcess(-1, false);
        auto learner = hostProcess(20, false);
        ASSERT_TRUE(unchanged->step() && learner->step());
        ASSERT_TRUE(unchanged->step() && learner->step());
        EXPECT_NE(assignments().find(learned), std::string::npos);
        EXPECT_TRUE((learnerFirst ? learner : unchanged)->step());
        EXPECT_TRUE((learnerFirst ? unchanged : learner)->step());
        EXPECT_TRUE(unchanged->join() && learner->join());
        EXPECT_NE(assignments().find(learned), std::string::npos) << assignments();
    }

    auto unlearner = hostProcess(21, true);
    ASSERT_TRUE(unlearner->step() && unlearner->step());
    EXPECT_NE(assignments().find("1:21=QDXc1:MS"), std::string::npos);
    EXPECT_TRUE(unlearner->step());
    EXPECT_TRUE(unlearner->join());
    EXPECT_EQ(assignments().find("QDXc1:MS"), std::string::npos) << assignments(); // every learn of it taken back
}
