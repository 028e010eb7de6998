// The VST3 processor: engine creation, the audio block, the "audioPtr" message and the state chunk.

#include "AM_VST3/AM_VST3_Processor.h"

#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/AM_VST3_Guard.h"
#include "AM_VST3/AM_VST3_SharedEngines.h"
#include "AM_VST3/AM_VST3_StateChunk.h"
#include "AM_VST3/VarnelParameter.h"
#include "AudioModulesFrame/AM_PresetFileText.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "product/QDX2_AudioMan.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// Used when the host gives no process context, and when the tempo it gives is not finite or not
// above zero.
constexpr double kDefaultTempo = 120.0;
constexpr int32 kStateHeaderCapacity = 64; // "#pgm=" and the preset name, 63 characters at most
// Bounds the copy of the program name that setState makes for its log line. The engine still gets
// the full text.
constexpr int32 kProgramNameLogChars = 28;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

AM_VST3_Processor::AM_VST3_Processor(AM_ProductCode code) : productCode(code) {}

AM_VST3_Processor::~AM_VST3_Processor()
{
    // An exception leaving a destructor would end the host process, so it is caught and logged
    // here. After a normal terminate the engine is already null and releaseEngine returns at once.
    try {
        releaseEngine();
    } catch (...) {
        AM_VST3_logException("AM_VST3_Processor::~AM_VST3_Processor");
    }
}

tresult PLUGIN_API AM_VST3_Processor::initialize(FUnknown* context)
{
    return AM_VST3_guard("AM_VST3_Processor::initialize", kInternalError, [&]() -> tresult {
        // A second engine here would overwrite the pointer to the first, whose holder in the
        // shared table could then not be given back.
        if (engine)
            return kResultFalse; // initialised twice
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk)
            return result;

        AM_STD::debugPrint("INIT AudioProcessor %d", static_cast<int>(productCode));
        QDX2_AudioMan* created = createEngine();
        if (!created)
            return kOutOfMemory;
        // Until add has run, this local pointer is the engine's sole owner. If setup throws, the
        // engine is deleted here and the exception goes on to the guard, with the member still
        // null.
        try {
            created->setup();
        } catch (...) {
            delete created;
            throw;
        }
        engine = created;
        // Registers the engine with one holder, this processor's own, which releaseEngine gives
        // back. From here on the engine must not be deleted directly, because a controller can
        // raise the count through acquire.
        AM_VST3_SharedEngines::add(engine);
        // Must follow add, which creates the record; before that the lookup returns null. The
        // record belongs to the table entry and goes when the last holder does.
        taken = AM_VST3_SharedEngines::takenValues(engine);
        // Set after setup, so that parameter changes made while the engine is being built do not
        // fill the queue for the host.
        if (AM_ParaMan* paraMan = engine->getParaMan())
            paraMan->setChangeListener(this);
        AM_writePresetFileText(*engine, AM_kUnnamedSoundName);
        // Start of the in-song rule in setState, which compares whole clock seconds with this one.
        initTime = now();
        AM_STD::debugPrint("Created AudioMan at %d", static_cast<int>(reinterpret_cast<uintptr_t>(engine)));

        // One stereo bus each way and one event bus of a single channel. setBusArrangements
        // refuses every other layout, and setChannels reads just the first audio bus of each
        // direction.
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        addEventInput(u"Midi In", 1);
        return kResultOk;
    });
}

tresult PLUGIN_API AM_VST3_Processor::terminate()
{
    return AM_VST3_guard("AM_VST3_Processor::terminate", kInternalError, [&]() -> tresult {
        // The engine goes before the base class is taken down, so the listener is detached while
        // this object is still complete. A later call from the destructor finds nothing to
        // release.
        releaseEngine();
        return AudioEffect::terminate();
    });
}

void AM_VST3_Processor::releaseEngine()
{
    if (!engine)
        return;
    // The controller may keep the engine: it must not call back into this processor any more.
    if (AM_ParaMan* paraMan = engine->getParaMan())
        paraMan->setChangeListener(nullptr);
    // The members are cleared before the holder is given back: if this was the last one, release
    // deletes the engine and the record behind taken, and both pointers would dangle. If a
    // controller still holds the engine, it lives on without this processor.
    QDX2_AudioMan* mine = engine;
    engine = nullptr;
    taken = nullptr;
    AM_VST3_SharedEngines::release(mine);
}

QDX2_AudioMan* AM_VST3_Processor::createEngine() { return new QDX2_AudioMan(productCode); }

std::time_t AM_VST3_Processor::now() const { return std::time(nullptr); }

tresult AM_VST3_Processor::receiveText(const char8* text)
{
    AM_STD::debugPrint("[AM_VST3_Processor] received: %s\n", text ? text : "");
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------------
// Activation and the "audioPtr" message

tresult PLUGIN_API AM_VST3_Processor::setActive(TBool state)
{
    return AM_VST3_guard("AM_VST3_Processor::setActive", kResultOk, [&]() -> tresult {
        // Activation does not create, reset or free the engine; that belongs to initialize and
        // terminate. Both branches answer kResultOk, with or without an engine.
        if (state) {
            sendTextMessage("AM_VST3_Processor::setActive (true)");
            AM_STD::debugPrint("Sending pointer to GUI message via VST3... %d",
                               static_cast<int>(reinterpret_cast<uintptr_t>(engine)));
            sendEngineAddress();
        } else {
            sendTextMessage("AM_VST3_Processor::setActive (false)");
        }
        return kResultOk;
    });
}

void AM_VST3_Processor::sendEngineAddress()
{
    // The message arrives with a reference that belongs to this method. It is given back at the
    // end, whether or not a peer took the message.
    IMessage* message = allocateMessage();
    if (!message) {
        AM_STD::debugPrint("allocateMessage() doesn't deliver!");
        return;
    }
    message->setMessageID("audioPtr");
    // The pointer travels as a plain number, which the shared table compares with its entries
    // before it is used as a pointer. Without an engine the number is 0, and acquire finds no
    // entry for it because add refuses null.
    if (IAttributeList* attributes = message->getAttributes())
        attributes->setInt("ptr", static_cast<int64>(reinterpret_cast<uintptr_t>(engine)));
    // Without a connected peer the message is dropped. The next activation sends the address
    // again.
    if (getPeer())
        getPeer()->notify(message);
    message->release();
}

// ---------------------------------------------------------------------------------------------------------------
// Set-up

tresult PLUGIN_API AM_VST3_Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts)
{
    static_cast<void>(inputs);
    static_cast<void>(numIns);
    static_cast<void>(outputs);
    static_cast<void>(numOuts);
    if (!engine)
        AM_STD::debugPrint("AudioMan == NULL in AM_VST3_Processor::setBusArrangements");
    // Refuses every proposal, even stereo in and out, so the buses added in initialize stay as
    // they are.
    return kResultFalse;
}

tresult PLUGIN_API AM_VST3_Processor::setupProcessing(ProcessSetup& setup)
{
    return AM_VST3_guard("AM_VST3_Processor::setupProcessing", kResultFalse, [&]() -> tresult {
        // A rate the engine cannot run at (not a number, or outside its range) is refused: the engine keeps its own.
        const double rate = setup.sampleRate;
        // Tested before either the engine or the base class sees the set-up, so a refused rate
        // leaves both with their earlier one.
        if (!AM_isUsableSampleRate(rate)) {
            AM_STD::debugPrint("AM_VST3_Processor::setupProcessing: bad sample rate");
            return kResultFalse;
        }
        if (engine)
            engine->setSampleRate(rate);
        return AudioEffect::setupProcessing(setup);
    });
}

uint32 PLUGIN_API AM_VST3_Processor::getLatencySamples()
{
    if (!engine)
        return 0;
    // A negative latency would turn into a huge unsigned number: -1 would become 4294967295
    // samples.
    return static_cast<uint32>(std::max(engine->getPluginInfo()->latency, 0));
}

// ---------------------------------------------------------------------------------------------------------------
// The audio block (audio thread)

tresult PLUGIN_API AM_VST3_Processor::process(ProcessData& data)
{
    AM_FlushDenormalsScope denormals;
    AM_Debug::AudioThreadScope audioThread;
    try {
        if (!engine || !engine->getProcessInfo())
            return kResultOk;
        // Parameters come before notes, so a note starting in this block meets the new values.
        // Transport and buffers are filled in next, since engine->process works from the process
        // info they write.
        if (data.inputParameterChanges)
            applyParameterChanges(*data.inputParameterChanges);
        if (data.inputEvents)
            applyEvents(*data.inputEvents);
        applyTransport(data.processContext);
        setChannels(data);
        engine->process();
        // Follows engine->process so that changes the engine reports while it runs reach the host
        // in this same block.
        sendOutputChanges(data.outputParameterChanges);
        // Closes the block count that take stamps on values. Everything taken above therefore
        // carries one block number, and takeEcho measures how late a host shows a value by it.
        if (taken)
            taken->endBlock();
    } catch (...) {
        // Changes queued before the exception are dropped, so they are not sent to the host with
        // the next block as if they belonged to it.
        changeCount = 0;
        AM_VST3_logException("AM_VST3_Processor::process");
    }
    return kResultOk;
}

void AM_VST3_Processor::applyParameterChanges(IParameterChanges& changes)
{
    const int32 queues = changes.getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (!queue)
            continue;
        // Of each queue just the last point counts. With points 0.2 at sample 0, 0.5 at 64 and 0.9
        // at 128, the value is 0.9, and the first two are not read. An empty queue has no last
        // point and is passed over.
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        int32 sampleOffset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(points - 1, sampleOffset, value) != kResultOk)
            continue;
        const ParamID id = queue->getParameterId();
        // Must come before the clamp: comparisons with a NaN are false, so std::clamp would hand
        // it through to the engine.
        if (!std::isfinite(value)) {
            AM_STD::debugPrint("VST3 got bad parameter %d", static_cast<int>(id));
            continue;
        }
        value = std::clamp(value, 0.0, 1.0);
        // Later cast to unsigned, where a negative offset would become a very large one. It serves
        // the MIDI branches; a plug-in parameter takes its value at once, before the block runs.
        const int offset = std::max(sampleOffset, 0);

        // The id picks the branch: ids below the controller base are the plug-in's own parameters,
        // those from there up to the program change id are MIDI controllers by channel, and bypass
        // is matched by its own id. Whatever is left is logged and ignored.
        if (id < AM_VST3Param_MidiControllerBase) {
            const std::optional<VarnelParameter> parameter = VarnelParameter::createParameterFromHostId(engine, id);
            if (!parameter) {
                AM_STD::debugPrint("VST3 got bad parameter %d", static_cast<int>(id));
                continue;
            }
            // The editor's own parameters are not the host's to set (one of them decides what a save holds).
            if (!parameter->takesHostValues())
                continue;
            // The host giving back what it was told of a change the plug-in made itself (some hosts keep a single
            // float). The engine keeps its own value, which the normalised form only approximates, and whatever
            // moved it since (a learned controller's next step).
            const int index = parameter->getRecordIndex();
            // Both sides are narrowed to float before they are compared. A value told as the
            // double 0.1 and given back as the float nearest to 0.1 still matches, though the two
            // doubles differ.
            const bool echo = taken && taken->takeTold(index, value);
            if (!echo)
                engine->setParameterValue(index, static_cast<float>(parameter->toPlain(value)), false);
            // The host's latest value of it is the engine's now (the controller's may be older).
            if (taken)
                taken->take(index, value);
        } else if (id < AM_VST3Param_ProgramChange) {
            // Ids run channel by channel. With C controllers per channel, a relative id of 2 * C +
            // 7 gives channel 2 and number 7.
            const int relative = static_cast<int>(id - AM_VST3Param_MidiControllerBase);
            const int channel = relative / AM_VST3_ControllersPerChannel;
            const int number = relative % AM_VST3_ControllersPerChannel;
            if (channel >= AM_VST3_MidiChannels) {
                AM_STD::debugPrint("VST3 got bad parameter %d", static_cast<int>(id));
                continue;
            }
            // Rounds to the nearest of 128 steps: 0.5 gives floor(63.5 + 0.5) = 64, and 1.0 gives
            // 127. Channel pressure and pitch bend do not use it and keep their full resolution;
            // bend maps 0 to 1 onto -1 to 1, so 0.5 is the centre.
            const int controllerValue = static_cast<int>(std::floor(value * 127.0 + 0.5));
            if (number < AM_VST3_ChannelPressure)
                engine->processMidiController(channel, number, controllerValue, offset);
            else if (number == AM_VST3_ChannelPressure)
                engine->receiveMidiEvent(AM_MidiEvent_Pressure, -1, static_cast<float>(value), 0.0f,
                                         static_cast<uint32_t>(offset));
            else
                engine->receiveMidiEvent(AM_MidiEvent_PitchBend, 0, static_cast<float>(value * 2.0 - 1.0), 0.0f,
                                         static_cast<uint32_t>(offset));
        } else if (id == AM_VST3Param_Bypass) {
            // Exactly 0.5 leaves the bypass off.
            engine->setBypass(value > 0.5);
        } else {
            AM_STD::debugPrint("VST3 got bad parameter %d", static_cast<int>(id));
        }
    }
}

void AM_VST3_Processor::applyEvents(IEventList& events)
{
    const int32 count = events.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events.getEvent(i, e) != kResultOk)
            continue;
        // Negative offsets count as the start of the block, for the same reason as with parameter
        // points.
        const auto offset = static_cast<uint32_t>(std::max(e.sampleOffset, 0));
        switch (e.type) {
        case Event::kNoteOnEvent: {
            const NoteOnEvent& note = e.noteOn;
            AM_STD::debugPrint("Note on: Event %d %f", static_cast<int>(note.pitch), static_cast<double>(note.velocity));
            // A note id of -1 means the host gives none, and the channel stands in. Note-off must
            // choose its index by the same rule, or it would carry a different index from the note
            // it ends.
            const int index = note.noteId == -1 ? note.channel : note.noteId;
            // Tuning is in cents and pitch in semitones: pitch 60 with tuning 50 becomes 60.5.
            // Velocity is scaled from 0..1 to 0..127, so 0.8 becomes about 101.6.
            engine->receiveMidiEvent(AM_MidiEvent_Note, index, note.pitch + note.tuning * 0.01f, note.velocity * 127.0f,
                                     offset);
            break;
        }
        case Event::kNoteOffEvent: {
            const NoteOffEvent& note = e.noteOff;
            const int index = note.noteId == -1 ? note.channel : note.noteId;
            // A note ends as a note event of velocity 0, so the release velocity from the host is
            // not passed on. The tuning is added as for note-on, to give the same pitch.
            engine->receiveMidiEvent(AM_MidiEvent_Note, index, note.pitch + note.tuning * 0.01f, 0.0f, offset);
            break;
        }
        case Event::kPolyPressureEvent:
            // The index is the key here, whereas channel pressure in applyParameterChanges passes
            // -1.
            engine->receiveMidiEvent(AM_MidiEvent_Pressure, e.polyPressure.pitch, e.polyPressure.pressure, 0.0f, offset);
            break;
        case Event::kNoteExpressionValueEvent:
            AM_STD::debugPrint("case Event::kNoteExpressionValueEvent:");
            break;
        default:
            break;
        }
    }
}

void AM_VST3_Processor::applyTransport(const ProcessContext* context)
{
    // Not checked for null: process has already tested both the engine and its process info before
    // calling this.
    AM_ProcessInfo* info = engine->getProcessInfo();
    double position = 0.0;
    double barPosition = 0.0;
    double tempo = kDefaultTempo;
    int32 numerator = 4;
    int32 denominator = 4;
    // Without a context the defaults stand: position 0, 120 beats per minute and 4/4.
    if (context) {
        position = context->projectTimeMusic;
        barPosition = context->barPositionMusic;
        tempo = context->tempo;
        numerator = context->timeSigNumerator;
        denominator = context->timeSigDenominator;
    }
    // Host values checked before use: a bad tempo or time signature keeps the defaults.
    if (!std::isfinite(position))
        position = 0.0;
    if (!std::isfinite(barPosition))
        barPosition = 0.0;
    // Written as a negated test so that NaN, infinity, zero and negative tempos all fall back to
    // the default.
    if (!(std::isfinite(tempo) && tempo > 0.0))
        tempo = kDefaultTempo;
    // The two numbers are replaced together, as half of a bad signature says nothing. This also
    // keeps the divisions by denominator and by beatsPerBar below from dividing by zero.
    if (numerator <= 0 || denominator <= 0) {
        numerator = 4;
        denominator = 4;
    }
    // Counted in quarter notes, the unit of the host's musical positions: 4/4 gives 4, 6/8 gives 6
    // * 4 / 8 = 3, and 7/8 gives 3.5.
    const double beatsPerBar = static_cast<double>(numerator) * 4.0 / static_cast<double>(denominator);

    // Any difference from the last host position resynchronises the song position, so the jump
    // flag is set in ordinary playback too, not just after a relocation. The exact comparison is
    // meant for a host that repeats the same number, as when it stands still or gives no context.
    if (position != info->lastHostPosition) {
        info->lastHostPosition = position;
        info->songPosition = position;
        info->positionJump = 1;
        info->barStart = barPosition;
    } else {
        info->positionJump = 0;
        // The bar start is worked out from the engine's song position, as the host gave no new
        // one: at 9.5 with 4 beats per bar, floor(2.375) * 4 = 8.
        info->barStart = std::floor(info->songPosition / beatsPerBar) * beatsPerBar;
    }
    info->tempo = tempo;
    info->beatsPerBar = static_cast<float>(beatsPerBar);
}

void AM_VST3_Processor::setChannels(const ProcessData& data)
{
    AM_ProcessInfo* info = engine->getProcessInfo();
    const bool hasInputs = engine->getPluginInfo()->inputBuses > 0;
    // The count and array are tested before the first bus is read, and its channel count before
    // the two channel pointers, so nothing is read past what the host supplied.
    auto stereo = [](const AudioBusBuffers* buses, int32 count) {
        return count > 0 && buses && buses[0].numChannels >= 2 && buses[0].channelBuffers32 &&
               buses[0].channelBuffers32[0] && buses[0].channelBuffers32[1];
    };
    int32 frames = data.numSamples;
    // Only 32-bit buffers are read as floats; an unset sample rate runs nothing but the queued changes.
    if (frames < 0 || data.symbolicSampleSize != kSample32 || !stereo(data.outputs, data.numOutputs) ||
        (hasInputs && !stereo(data.inputs, data.numInputs)) || !(info->sampleRate > 0.0f))
        frames = 0;
    // Written on every path, because the engine runs even when the buffers cannot be used, and an
    // old count would make it read or write them.
    info->frames = frames;
    // On this path the channel pointers keep their values from an earlier block, so they must not
    // be used when frames is 0.
    if (frames <= 0)
        return;
    for (int c = 0; c < 2; ++c) {
        // Null for a product without input buses, even if the host supplies an input.
        info->inputs[c] = hasInputs ? data.inputs[0].channelBuffers32[c] : nullptr;
        info->outputs[c] = data.outputs[0].channelBuffers32[c];
    }
}

void AM_VST3_Processor::sendOutputChanges(IParameterChanges* changes)
{
    // A host may pass no output changes. The queue is emptied below all the same, so old changes
    // cannot pile up and fill it.
    if (changes) {
        for (int32_t i = 0; i < changeCount; ++i) {
            const QueuedChange& change = changeQueue[i];
            AM_ParameterInfo* record = engine->getParameterInfo(change.index, false);
            if (!record)
                continue;
            const VarnelParameter parameter(*record);
            int32 queueIndex = 0;
            // The host finds or makes the queue for this parameter id, and may refuse with null;
            // that change is then lost to the host while the rest go on.
            IParamValueQueue* queue = changes->addParameterData(parameter.getInfo().id, queueIndex);
            if (!queue)
                continue;
            int32 pointIndex = 0;
            const double normalized = parameter.toNormalized(change.value);
            // Each change is reported at sample 0, since the queue keeps no time for it. A value
            // that does not normalise to a finite number goes out as 0.
            queue->addPoint(0, std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0, pointIndex);
        }
    }
    changeCount = 0;
}

void AM_VST3_Processor::parameterChanged(int index, float value)
{
    // The array is fixed because the audio thread must not allocate. Once 1024 changes wait,
    // further ones are dropped: the engine keeps its values, but the host is not told of them.
    if (changeCount < kChangeQueueSize)
        changeQueue[changeCount++] = QueuedChange{index, value};
}

// ---------------------------------------------------------------------------------------------------------------
// State

tresult PLUGIN_API AM_VST3_Processor::setState(IBStream* state)
{
    return AM_VST3_guard("AM_VST3_Processor::setState", kResultFalse, [&]() -> tresult {
        AM_STD::debugPrint("setState called on processor");
        if (!state)
            return kInvalidArgument;
        if (!engine)
            return kResultOk;
        std::vector<char> text;
        // A chunk that cannot be read leaves the engine's sound, its marks and its host state
        // stamp as they were.
        if (!AM_VST3_StateChunk::read(*state, text, "setState"))
            return kResultOk;
        // The buffer holds one character more than the state, so the header comparison below has
        // an end to stop at. It is not counted in the length given to the engine.
        const int32 length = static_cast<int32>(text.size() - 1);

        int mode = 0;
        // The clock has whole seconds, so mode 1 covers the rest of the second in which initialize
        // ran: initialised at 1000, a state set at 1000 gets mode 1 and one set at 1001 gets mode
        // 0.
        if (now() - initTime < 1) {
            AM_STD::debugPrint("IN SONG!");
            mode = 1;
        }

        static constexpr char kHeader[] = "#pgm=";
        // sizeof counts the closing zero, so 6 - 1 = 5 characters are compared.
        constexpr size_t kHeaderLength = sizeof kHeader - 1;
        if (std::strncmp(text.data(), kHeader, kHeaderLength) == 0) {
            char name[kProgramNameLogChars + 1] = {};
            size_t n = 0;
            // Stops at the end of the state, at 28 characters, or at a line end or zero. The array
            // has one place more and starts zeroed, so the name is terminated even at full length.
            for (size_t i = kHeaderLength; i < static_cast<size_t>(length) && n < kProgramNameLogChars; ++i) {
                const char c = text[i];
                if (c == '\n' || c == '\r' || c == 0)
                    break;
                name[n++] = c;
            }
            AM_STD::debugPrint("hasProgramName %s", name);
        } else {
            AM_STD::debugPrint("hasProgramName false");
        }

        {
            AM_HostStateScope hostState;
            // The text goes in with its header line still on it. The surrounding braces end the
            // host state scope before the marks below are set.
            engine->setState(text.data(), length, mode);
        }
        // The state's values are the newest: edits the controller held before it are not handed over later, a
        // preset the editor loaded before it, on the controller's temporary engine, is not carried over, and no
        // value played before it is taken for an echo of automation any more.
        if (taken) {
            taken->markAll();
            taken->endDue();
            taken->clearTold();
        }
        // Stamps grow by one with each call across all engines, so one taken after the load is
        // higher than that of any state stamped before it.
        AM_VST3_SharedEngines::noteHostState(engine);
        AM_STD::debugPrint("done with setState on processor");
        return kResultOk;
    });
}

tresult PLUGIN_API AM_VST3_Processor::getState(IBStream* state)
{
    return AM_VST3_guard("AM_VST3_Processor::getState", kResultFalse, [&]() -> tresult {
        AM_STD::debugPrint("getState called on processor");
        if (!state)
            return kInvalidArgument;
        // Unlike setState, a missing engine is a failure here: success would tell the host that a
        // state had been saved.
        if (!engine || !engine->getParaMan())
            return kResultFalse;
        // Edits the host has given the controller but not yet this processor (no block since) belong to the
        // state the host asks for.
        AM_VST3_SharedEngines::handQueuedEdits(engine);

        char header[kStateHeaderCapacity] = "#pgm=";
        const AM_PresetFileText name = AM_readPresetFileText(*engine);
        // The name ends the header line: a line end inside a file name must not start a state line.
        size_t nameLength = 0;
        while (nameLength < name.length && name.text[nameLength] != '\n' && name.text[nameLength] != '\r')
            ++nameLength;
        // For the 64 byte header this is 64 - 1 - 5 = 58 bytes. A longer name is cut there, and
        // the last byte stays zero from the initialisation, so the header is terminated without a
        // further step.
        const size_t room = sizeof header - 1 - std::strlen(header);
        // Without a name the header is just "#pgm=", which setState accepts as an empty name.
        if (name.text)
            std::memcpy(header + std::strlen(header), name.text, std::min(nameLength, room));
        AM_STD::debugPrint("Save preset with chunk-header %s", header);

        int length = 0;
        const char* text = engine->getParaMan()->writeState(&length, header);
        // A missing text goes to the writer with length 0, so the length cannot claim characters
        // that do not exist.
        if (!text || length < 0)
            length = 0;
        // A failed write is a failed save: the host must not think the project holds the state.
        if (!AM_VST3_StateChunk::write(*state, text, length))
            return kResultFalse;
        AM_STD::debugPrint("done with getState on processor");
        return kResultOk;
    });
}

// ---------------------------------------------------------------------------------------------------------------
// The product processor

AM_VST3_Processor_QDX2::AM_VST3_Processor_QDX2() : AM_VST3_Processor(QDX_ProductCode)
{
    // Tells the host which controller class belongs to this processor. It is set in the
    // constructor so that it is in place before the host can ask for it.
    setControllerClass(kQDX2ControllerUID);
}

FUnknown* AM_VST3_Processor_QDX2::createInstance(void* context)
{
    static_cast<void>(context);
    // The class reaches FUnknown through several interfaces, so a direct conversion would be
    // ambiguous; going through IAudioProcessor picks one. The new object's first reference passes
    // to the caller, which must release it.
    return static_cast<IAudioProcessor*>(new AM_VST3_Processor_QDX2());
}
