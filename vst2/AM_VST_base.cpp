#include "vst2/AM_VST_base.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_HostStateScope.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetFileText.h"
#include "AudioModulesFrame/AM_ToldValues.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "platform/module_path.h"
#include "platform/time.h"
#include "product/QDX2_AudioMan.h"

#include <xmmintrin.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace
{

// Message the engine broadcasts after a host has set a state; value = whole seconds since construction.
constexpr int kStateSetByHostMessage = 59;
constexpr uint32_t kInSongWindowMs = 1000;
constexpr int kMaxHostChannels = 16;
// A "#pgm=" header names at most this many bytes of program name.
constexpr int kChunkNameBytes = 28;
// Bytes of a chunk at or below which it carries nothing to load.
constexpr int kEmptyChunkBytes = 8;
// Bytes of the program name getProgramName shows whole, and the cut form's prefix.
constexpr int kShownNameBytes = 23;
constexpr int kCutNamePrefixBytes = 19;
constexpr uint32_t kFlushDenormalBits = 0x8040; // MXCSR flush-to-zero | denormals-are-zero
constexpr int kTimeInfoFilter = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;

// Once a state arrived with a project, every later state of any instance in the process loads as part of one.
constinit std::atomic<bool> inSongFlag{false};

// Copies text (stopping at its terminator) and terminates: whole when it has at most maxBytes bytes, else cut on a
// code-point boundary. target holds maxBytes + 1 bytes.
int copyCut(char* target, const char* text, int maxBytes)
{
    if (!target)
        return 0;
    size_t n = 0;
    if (text && maxBytes > 0) {
        // The bytes after the cut tell whether it splits a character: a sequence has at most 4 bytes.
        n = AM_Utf8::fitPrefix(text, strnlen(text, static_cast<size_t>(maxBytes) + 3), static_cast<size_t>(maxBytes));
        std::memcpy(target, text, n);
    }
    target[n] = 0;
    return static_cast<int>(n);
}

float normalised(const AM_ParameterInfo& record, float plain)
{
    const float range = record.maxValue - record.minValue;
    if (range == 0.0f)
        return 0.0f;
    return (plain - record.minValue) / range;
}

// The arrangement type of a channel count the engine can take.
VstInt32 arrangementTypeFor(int channels)
{
    switch (channels) {
    case 1:
        return kSpeakerArrMono;
    case 2:
        return kSpeakerArrStereo;
    case 3:
        return kSpeakerArr30Music;
    case 4:
        return kSpeakerArr40Music;
    case 5:
        return kSpeakerArr50;
    case 6:
        return kSpeakerArr51;
    case 7:
        return kSpeakerArr70Music;
    case 8:
        return kSpeakerArr71Music;
    default:
        return channels <= 0 ? kSpeakerArrEmpty : kSpeakerArrUserDefined;
    }
}

AM_AudioMan* makeProductEngine() { return new QDX2_AudioMan(QDX_ProductCode); }

// Tests: the program file name effects made from now on see (null: the real one).
constinit std::atomic<const char*> programFileNameForTesting{nullptr};

// The file name of the program that loaded the library; empty when it cannot be read.
std::string programFileName()
{
    if (const char* name = programFileNameForTesting.load())
        return name;
    char exe[512] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = 0;
    return AM_STD::getFileName(exe);
}

// Ardour 7 crashes when a plug-in's editor begins an edit of a parameter whose automation lane is in Touch or Latch
// mode while the transport rolls, and when the editor sends a value while the lane writes (Write mode, or Touch and
// Latch inside an edit) with the transport stopped: it converts the lane's time on the thread it runs plug-in
// editors on, which has no tempo map. Its VST 2.4 answers carry no version (the vendor version is 900 in every
// release), so the program's file name tells it: "ardour-7.3.0" and the like.
bool hostCrashesOnEditorThreadEdits(const char* product, const std::string& program)
{
    return std::strcmp(product, "Ardour") == 0 && program.rfind("ardour-7.", 0) == 0;
}

// Sets flush-to-zero and denormals-are-zero for one block and restores the caller's mode after it.
class DenormalModeScope {
public:
    DenormalModeScope() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushDenormalBits); }
    ~DenormalModeScope() { _mm_setcsr(saved); }
    DenormalModeScope(const DenormalModeScope&) = delete;
    DenormalModeScope& operator=(const DenormalModeScope&) = delete;

private:
    unsigned saved;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction and destruction

AM_VST_base::AM_VST_base(audioMasterCallback host, EngineFactory makeEngine) : AudioEffectX(host, 1, 1)
{
    findPluginFolder();
    const bool forceStereo = AM_STD::find("_2io", getPluginFileName()) >= 0;
    if (forceStereo)
        AM_STD::debugPrint("Force Stereo");

    setUniqueID(static_cast<VstInt32>(QDX_ProductCode));

    try {
        engine = (makeEngine ? makeEngine : makeProductEngine)();
    } catch (...) {
        engine = nullptr;
        AM_STD::debugPrint("AM_VST_base: the engine could not be made");
    }
    if (engine)
        engine->setHostCallback(engineNotifyTrampoline, this);

    processStateChanged.store(true);

    if (engine) {
        if (getCurrentProcessLevel() < 1) {
            AM_STD::debugPrint("AM_VST_base getCurrentProcessLevel() < 1");
            engine->setRenderMode(-1);
        } else {
            engine->setRenderMode(0);
        }
        takeHostName();
        try {
            // The default preset the set-up loads is where the host starts, no change of the plug-in's.
            AM_HostStateScope setUp;
            engine->setup();
            setNumParams(engine->getNumParameters(true));
            handover = std::make_unique<AM_VST_ParameterHandover>(engine->getNumParameters(false));
            ownChanges = std::make_unique<AM_VST_ParameterHandover>(engine->getNumParameters(false));
            told = std::make_unique<AM_ToldValues>(numParams);
            untoldWhileStopped = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(std::max(numParams, 1)));
            // A new instance plays "initialize", as its program name says; the editor's header shows the file.
            AM_writePresetFileText(*engine, AM_kUnnamedSoundName);
        } catch (...) {
            // An engine that could not be set up is no engine: the effect answers neutrally.
            AM_STD::debugPrint("AM_VST_base: the engine could not be set up");
            engine->setHostCallback(nullptr, nullptr);
            delete engine;
            engine = nullptr;
        }
    }
    if (!engine)
        setNumParams(0);

    inputArrangement = nullptr;
    outputArrangement = nullptr;

    if (audioMaster) {
        configureChannels(forceStereo);
        arrangementNegotiated.store(false);
        canProcessReplacing(true);
        const AM_PluginInfo* info = engine ? engine->getPluginInfo() : nullptr;
        const int latency = info ? info->latency : 0;
        AM_STD::debugPrint("LATENCY %s:%d", info ? info->productName : "", latency);
        setInitialDelay(latency);
        noTail(false);
        programsAreChunks(true);
    }

    constructionTimeMs = platform::tickCountMs();
}

AM_VST_base::~AM_VST_base()
{
    if (engine) {
        engine->setHostCallback(nullptr, nullptr);
        try {
            if (engine->getInstanceRefCount() == 1)
                engine->saveSupportFiles();
        } catch (...) {
            AM_STD::debugPrint("AM_VST_base: the MIDI support files could not be written");
        }
        delete engine;
        engine = nullptr;
    }
    deallocateArrangement(&inputArrangement);
    deallocateArrangement(&outputArrangement);
}

void AM_VST_base::findPluginFolder()
{
    std::memset(pluginFolder, 0, sizeof pluginFolder);
    pluginFileOffset = 0;
    const std::string path = platform::modulePath();
    const int length = copyCut(pluginFolder, path.c_str(), kPluginFolderBytes - 1);
    int cut = 0; // bytes of the folder, its trailing '/' included
    for (int i = length - 1; i >= 0; --i) {
        if (pluginFolder[i] == '/') {
            cut = i + 1;
            break;
        }
    }
    if (cut == 0) {
        AM_STD::debugPrint("scanning path for .so did not succeed!");
        AM_STD::debugPrint("%s", pluginFolder);
    }
    // The file name moves one byte up so the folder's terminator fits between them; the buffer has that byte.
    std::memmove(pluginFolder + cut + 1, pluginFolder + cut, static_cast<size_t>(length - cut));
    pluginFolder[cut] = 0;
    pluginFolder[length + 1] = 0;
    pluginFileOffset = cut + 1;
}

void AM_VST_base::takeHostName()
{
    char name[kVstMaxProductStrLen] = {};
    const std::string program = programFileName();
    if (getHostProductString(name) && name[0]) {
        engine->setHostName(name);
        editorThreadEditsCrashHost = hostCrashesOnEditorThreadEdits(name, program);
        return;
    }
    // No answer from the host: the name of the program that loaded the library.
    std::string base = program;
    if (const size_t dot = base.find(".exe"); dot != std::string::npos)
        base.resize(dot);
    if (!base.empty())
        engine->setHostName(base.c_str());
}

void AM_VST_base::configureChannels(bool forceStereo)
{
    if (!engine)
        return;
    const AM_PluginInfo* info = engine->getPluginInfo();
    const int inBuses = std::max(info->inputBuses, 0);
    const int outBuses = std::max(info->outputBuses, 0);
    const int channels = info->channelsPerBus;

    if (forceStereo || channels == 2) {
        setNumInputs(inBuses * 2);
        setNumOutputs(outBuses * 2);
        allocateArrangement(&inputArrangement, 2);
        allocateArrangement(&outputArrangement, 2);
        inputArrangement->type = kSpeakerArrStereo;
        inputArrangement->numChannels = inBuses * 2;
        outputArrangement->type = kSpeakerArrStereo;
        outputArrangement->numChannels = 2;
    } else if (channels == 0 || channels == 1) {
        setNumInputs(inBuses * channels);
        setNumOutputs(outBuses * channels);
        allocateArrangement(&inputArrangement, channels);
        allocateArrangement(&outputArrangement, channels);
        inputArrangement->type = kSpeakerArrStereo;
        inputArrangement->numChannels = inBuses * 2;
        outputArrangement->type = kSpeakerArrStereo;
        outputArrangement->numChannels = 2;
    } else if (channels == 6 || channels == 8) {
        setNumInputs(inBuses * channels);
        setNumOutputs(outBuses * channels);
        allocateArrangement(&inputArrangement, channels);
        allocateArrangement(&outputArrangement, channels);
        inputArrangement->type = kSpeakerArr51;
        outputArrangement->type = kSpeakerArr51;
    } else {
        setNumInputs(inBuses * std::max(channels, 0));
        setNumOutputs(outBuses * std::max(channels, 0));
        allocateArrangement(&inputArrangement, channels);
        allocateArrangement(&outputArrangement, channels);
        AM_STD::debugPrint("WRONG NUMBER OF CHANNELS - FLEASE FIX!");
    }
    publishArrangementCounts();
}

void AM_VST_base::publishArrangementCounts()
{
    inputArrangementChannels.store(inputArrangement ? inputArrangement->numChannels : 0);
    outputArrangementChannels.store(outputArrangement ? outputArrangement->numChannels : 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Processing

void AM_VST_base::suspend()
{
    processStateChanged.store(true);
    // No block tells the transport while suspended: taken as stopped, the safe side for a host that crashes on
    // values from its editor thread while stopped.
    hostRolling.store(false);
}

void AM_VST_base::resume()
{
    AudioEffectX::resume();
    if (engine)
        engine->reset();
    processStateChanged.store(true);
}

VstInt32 AM_VST_base::startProcess()
{
    processStateChanged.store(true);
    return 1;
}

VstInt32 AM_VST_base::stopProcess()
{
    processStateChanged.store(true);
    return 1;
}

void AM_VST_base::setSampleRate(float rate)
{
    // A rate the engine cannot run at (not a number, or outside its range) is refused: the engine keeps its own.
    if (!AM_isUsableSampleRate(rate))
        return;
    AudioEffectX::setSampleRate(rate);
    if (engine)
        engine->setSampleRate(rate);
}

void AM_VST_base::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) // audio thread
{
    if (!engine || sampleFrames <= 0)
        return;
    AM_Debug::AudioThreadScope audioThread;
    AM_ProcessInfo* info = engine->getProcessInfo();
    if (!info)
        return;

    if (processStateChanged.load(std::memory_order_relaxed) || engine->getRenderMode() == 1) {
        const VstInt32 level = getCurrentProcessLevel();
        const int mode = level == kVstProcessLevelOffline ? 1 : (level >= 1 && level <= 3 ? 0 : -1);
        engine->setRenderMode(mode);
        processStateChanged.store(false, std::memory_order_relaxed);
    }

    DenormalModeScope denormals;

    // Host pointer arrays hold numInputs / numOutputs entries: nothing past them is read.
    const int hostInputs = inputs ? std::clamp(cEffect.numInputs, 0, kMaxHostChannels) : 0;
    const int hostOutputs = outputs ? std::clamp(cEffect.numOutputs, 0, kMaxHostChannels) : 0;
    const bool hasAudioInputs = engine->getPluginInfo()->inputBuses > 0;
    auto mapChannels = [](float** target, float** host, int available, int wanted) {
        const int n = std::clamp(wanted, 0, std::min(available, kMaxHostChannels));
        for (int i = 0; i < kMaxHostChannels; ++i)
            target[i] = i < n ? host[i] : nullptr;
        if (n == 1)
            target[1] = target[0];
    };
    if (arrangementNegotiated.load(std::memory_order_relaxed)) {
        if (hasAudioInputs)
            mapChannels(info->inputs, inputs, hostInputs, inputArrangementChannels.load(std::memory_order_relaxed));
        else
            mapChannels(info->inputs, inputs, 0, 0);
        mapChannels(info->outputs, outputs, hostOutputs, outputArrangementChannels.load(std::memory_order_relaxed));
    } else {
        mapChannels(info->inputs, inputs, hasAudioInputs ? hostInputs : 0, 2);
        mapChannels(info->outputs, outputs, hostOutputs, 2);
    }

    // Transport; the host's values are used only when they are numbers the engine can count with.
    double ppq = 0.0;
    double tempo = 120.0;
    double hostBarStart = 0.0;
    int numerator = 4;
    int denominator = 4;
    const VstTimeInfo* time = getTimeInfo(kTimeInfoFilter);
    hostRolling.store(time && (time->flags & kVstTransportPlaying) != 0, std::memory_order_relaxed);
    if (time) {
        if (std::isfinite(time->ppqPos))
            ppq = time->ppqPos;
        if (std::isfinite(time->tempo) && time->tempo > 0.0)
            tempo = time->tempo;
        if (std::isfinite(time->barStartPos))
            hostBarStart = time->barStartPos;
        if (time->timeSigNumerator > 0 && time->timeSigDenominator > 0) {
            numerator = time->timeSigNumerator;
            denominator = time->timeSigDenominator;
        }
    }
    const float beatsPerBar = static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
    info->beatsPerBar = beatsPerBar;
    double barStart;
    if (ppq != info->lastHostPosition) {
        info->lastHostPosition = ppq;
        info->songPosition = ppq;
        info->positionJump = 1;
        barStart = hostBarStart;
    } else {
        info->positionJump = 0;
        barStart = std::floor(info->songPosition / beatsPerBar) * beatsPerBar;
    }
    info->tempo = tempo;
    info->frames = sampleFrames;
    info->barStart = barStart;

    engine->process();
}

VstInt32 AM_VST_base::processEvents(VstEvents* events) // audio thread
{
    if (!engine || !events)
        return 1;
    AM_Debug::AudioThreadScope audioThread;
    const int count = std::max(events->numEvents, 0);
    for (int i = 0; i < count; ++i) {
        const VstEvent* event = events->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const int status = static_cast<unsigned char>(midi->midiData[0]);
        if (status < 0x80 || status >= 0xF0)
            continue;
        // Data bytes are 7-bit; a stray high bit must not become a note or controller number above 127.
        const int data1 = static_cast<unsigned char>(midi->midiData[1]) & 0x7F;
        const int data2 = static_cast<unsigned char>(midi->midiData[2]) & 0x7F;
        const int channel = status & 0x0F;
        const uint32_t offset = static_cast<uint32_t>(std::max(midi->deltaFrames, 0));
        switch (status & 0xF0) {
        case 0x80:
            engine->receiveMidiEvent(AM_MidiEvent_Note, 0, static_cast<float>(data1), 0.0f, offset);
            break;
        case 0x90:
            engine->receiveMidiEvent(AM_MidiEvent_Note, 0, static_cast<float>(data1), static_cast<float>(data2),
                                     offset);
            break;
        case 0xA0:
            engine->receiveMidiEvent(AM_MidiEvent_Pressure, data1, static_cast<float>(data2) / 127.0f, 0.0f, offset);
            break;
        case 0xB0:
            engine->processMidiController(channel, data1, data2, 0);
            break;
        case 0xC0: {
            char name[kProgramNameBytes] = {};
            if (engine->selectMidiProgram(data1, name, sizeof name)) {
                name[sizeof name - 1] = 0;
                setCurrentProgramName(name);
                if (viewLink.load(std::memory_order_relaxed))
                    presetChangedPending.store(true);
            }
            break;
        }
        case 0xD0:
            engine->receiveMidiEvent(AM_MidiEvent_Pressure, -1, static_cast<float>(data1) / 127.0f, 0.0f, offset);
            break;
        case 0xE0:
            engine->receiveMidiEvent(AM_MidiEvent_PitchBend, 0,
                                     static_cast<float>((data2 * 128 + data1) - 8192) / 8192.0f, 0.0f, offset);
            break;
        default:
            break;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Parameters

AM_ParameterInfo* AM_VST_base::recordOf(VstInt32 index) const
{
    if (!engine || index < 0)
        return nullptr;
    if (index < AM_VST2_InternalBase)
        return engine->getParameterInfo(index, true);
    return engine->getParameterInfo(index - AM_VST2_InternalBase, false);
}

void AM_VST_base::setParameter(VstInt32 index, float value)
{
    AM_ParameterInfo* record = recordOf(index);
    // The editor's own parameters are not the host's to set (its editor sets them on the engine directly).
    if (!record || std::isnan(value) || record->isEditorOwn())
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    // What the host was told of a change the plug-in made itself, given back, however many later values were told
    // before it: the engine keeps its own value, which the host's normalised form only approximates, and whatever
    // moved it since (a learned controller's next step). Any other value is the host's own.
    if (told && index >= 0 && index < numParams && told->take(index, value))
        return;
    // The host holds its own value now: none waits to be told it.
    markUntold(index, false);
    const float plain = record->minValue + value * (record->maxValue - record->minValue);
    {
        AM_HostStateScope hostSets;
        engine->setParameterValue(record->index, plain, false);
    }
    notifyEditor(record->index, plain);
}

float AM_VST_base::getParameter(VstInt32 index)
{
    AM_ParameterInfo* record = recordOf(index);
    if (!record)
        return 0.0f;
    return normalised(*record, engine->getParameterValue(record->index, false));
}

void AM_VST_base::onEngineNotify(int code, int value)
{
    if (code != AM_HostNotify_ParameterChanged || !engine)
        return;
    AM_ParameterInfo* record = engine->getParameterInfo(value, false);
    if (!record)
        return;
    // The engine already holds the value: the editor is told, and the host at the editor's next idle tick (not
    // from here: this may be the audio thread). Writing the value back through the normalised form would round it
    // and change what the engine (and its next state) holds.
    const float plain = engine->getParameterValue(record->index, false);
    notifyEditor(record->index, plain);
    if (AM_HostStateScope::active() || !ownChanges)
        return;
    ownChanges->post(record->index, plain);
    // While the editor is closed nothing tells the host of it before a value the host sets: one equal to what was
    // told before is then the host's own.
    if (!viewLink.load(std::memory_order_relaxed) && record->hasFlags(AM_ParamFlag_Published))
        forgetTold(record->publishedIndex);
}

int AM_VST_base::engineNotifyTrampoline(int code, int value, void* user)
{
    if (user)
        static_cast<AM_VST_base*>(user)->onEngineNotify(code, value);
    return 0;
}

void AM_VST_base::notifyEditor(int internalIndex, float plainValue) noexcept
{
    if (handover && viewLink.load(std::memory_order_relaxed))
        handover->post(internalIndex, plainValue);
}

void AM_VST_base::deliverEditorChanges()
{
    AM_Debug::flush();
    AM_VST_ViewLink* link = viewLink.load();
    if (!link)
        return;
    if (handover)
        handover->drain([](int index, float value, void* context) {
            static_cast<AM_VST_ViewLink*>(context)->parameterChanged(index, value);
        }, link);
    if (presetNamePending.exchange(false))
        link->externSetPresetName(programName);
    if (presetChangedPending.exchange(false))
        link->presentPresetChanged();
}

void AM_VST_base::tellHostOwnChanges()
{
    if (!engine || !ownChanges)
        return;
    tellUntoldValues();
    struct Told {
        AM_VST_base* effect;
        bool saved = false;     // a setting a save holds changed
        bool automated = false; // the host was told of a published one
    } result{this};
    ownChanges->drain([](int index, float, void* context) {
        Told& t = *static_cast<Told*>(context);
        const AM_ParameterInfo* record = t.effect->engine->getParameterInfo(index, false);
        // The editor's own parameters and the readings are in no save.
        if (!record || record->isEditorOwn() || record->baseType() == k_meter || record->baseType() == k_complex)
            return;
        t.saved = true;
        const int published = record->hasFlags(AM_ParamFlag_Published) ? record->publishedIndex : -1;
        if (published < 0 || published >= t.effect->numParams)
            return;
        if (!t.effect->takesValuesNow()) {
            // Not told now, but once the host takes values: what was told before is no longer the engine's, so no
            // echo of it is due.
            t.effect->forgetTold(published);
            t.effect->markUntold(published, true);
            return;
        }
        t.effect->tellValue(published);
        t.automated = true;
    }, &result);
    // Some hosts mark a project changed only on an automated value of a parameter they know.
    if (result.saved && !result.automated && numParams > 0 && takesValuesNow())
        tellValue(0);
    if (result.saved || displayPending.exchange(false))
        updateDisplay();
}

void AM_VST_base::tellEditedValue(VstInt32 published, float normalised, bool changed)
{
    if (published < 0 || published >= numParams)
        return;
    // The user's edit replaces what was told before: a host value equal to that is the host's own from now on.
    forgetTold(published);
    if (takesValuesNow()) {
        markUntold(published, false);
        setParameterAutomated(published, normalised);
    } else if (changed) {
        // Told once the host takes values; meanwhile its display (and its project's changed mark) is refreshed.
        markUntold(published, true);
        displayPending.store(true);
    }
}

void AM_VST_base::markUntold(VstInt32 published, bool untold)
{
    if (untoldWhileStopped && published >= 0 && published < numParams)
        untoldWhileStopped[static_cast<size_t>(published)].store(untold, std::memory_order_relaxed);
}

void AM_VST_base::tellUntoldValues()
{
    if (!untoldWhileStopped || !takesValuesNow())
        return;
    for (VstInt32 i = 0; i < numParams; ++i)
        if (untoldWhileStopped[static_cast<size_t>(i)].exchange(false, std::memory_order_relaxed))
            tellValue(i);
}

void AM_VST_base::forgetTold(VstInt32 published)
{
    if (told)
        told->forget(published);
}

void AM_VST_base::tellValue(VstInt32 published)
{
    const float value = getParameter(published);
    // Hosts give the value back (setParameter), some from inside the call, some blocks later.
    if (told)
        told->note(published, value);
    // No beginEdit and endEdit around it: no gesture of the user's is going on, and a host may take them as one (an
    // automation lane in Touch mode). Hosts mark the project changed and record the value all the same.
    callHost(audioMasterAutomate, published, 0, nullptr, value);
}

// The parameter records carry no unit: an empty label, which hosts show as nothing (the display text alone).
void AM_VST_base::getParameterLabel(VstInt32, char* label) { copyCut(label, "", kVstMaxParamStrLen); }

void AM_VST_base::getParameterDisplay(VstInt32 index, char* text)
{
    if (!text)
        return;
    if (!engine) {
        copyCut(text, "empty", kVstMaxParamStrLen);
        return;
    }
    AM_ParameterInfo* record = recordOf(index);
    if (!record) {
        text[0] = 0;
        return;
    }
    char shown[64] = {};
    AM_STD::sprintf(shown, sizeof shown, "%.2f", static_cast<double>(engine->getParameterValue(record->index, false)));
    copyCut(text, shown, kVstMaxParamStrLen);
}

void AM_VST_base::getParameterName(VstInt32 index, char* text)
{
    if (!text)
        return;
    if (!engine) {
        copyCut(text, "empty", kVstMaxParamStrLen);
        return;
    }
    AM_ParameterInfo* record = recordOf(index);
    if (!record) {
        text[0] = 0;
        return;
    }
    // The short name field need not be terminated: at most its 8 bytes.
    copyCut(text, record->shortName, static_cast<int>(sizeof record->shortName));
    AM_STD::debugPrint("Param %d", index);
    AM_STD::debugPrint("label %s", text);
}

// ---------------------------------------------------------------------------------------------------------------
// Programs and chunks

void AM_VST_base::setProgram(VstInt32) {}

void AM_VST_base::storeProgramName(const char* name, int maxBytes)
{
    copyCut(programName, name, std::min(maxBytes, kProgramNameBytes - 1));
}

void AM_VST_base::setProgramName(char* name)
{
    if (!name)
        return;
    char wanted[kProgramNameBytes];
    copyCut(wanted, name, kProgramNameBytes - 1);
    if (std::strcmp(wanted, programName) == 0)
        return;
    storeProgramName(wanted, kProgramNameBytes - 1);
    if (viewLink.load())
        presetNamePending.store(true);
}

void AM_VST_base::setCurrentProgramName(const char* name)
{
    storeProgramName(name ? name : "", kShownNameBytes);
    // Hosts redraw (and mark their project) when told; not from their audio thread.
    if (AM_Debug::isAudioThread())
        displayPending.store(true);
    else
        updateDisplay();
}

void AM_VST_base::getProgramName(char* name)
{
    if (!name)
        return;
    if (std::strlen(programName) <= static_cast<size_t>(kShownNameBytes)) {
        copyCut(name, programName, kShownNameBytes);
        return;
    }
    const int n = copyCut(name, programName, kCutNamePrefixBytes);
    std::memcpy(name + n, "...", 4);
}

bool AM_VST_base::getProgramNameIndexed(VstInt32, VstInt32, char* text)
{
    getProgramName(text);
    return true;
}

VstInt32 AM_VST_base::getChunk(void** data, bool isPreset)
{
    if (data)
        *data = nullptr;
    if (!engine || !data)
        return 0;
    int length = 0;
    const char* text = nullptr;
    if (!isPreset) {
        char header[kProgramNameBytes] = "#pgm=";
        copyCut(header + 5, programName, kProgramNameBytes - 1 - 5);
        AM_ParaMan* paraMan = engine->getParaMan();
        text = paraMan ? paraMan->writeState(&length, header) : nullptr;
    } else {
        text = engine->getState(&length);
    }
    if (!text || length <= 0)
        return 0;
    *data = const_cast<char*>(text);
    AM_STD::debugPrint("%s - outSize %d", programName, length);
    return length;
}

VstInt32 AM_VST_base::setChunk(void* data, VstInt32 byteSize, bool)
{
    if (!engine)
        return 0;
    if (!data || byteSize <= kEmptyChunkBytes)
        return 1;
    const char* bytes = static_cast<const char*>(data);

    const uint32_t elapsed = platform::tickCountMs() - constructionTimeMs;
    int loadMode = 0;
    if (elapsed < kInSongWindowMs || inSongFlag.load()) {
        inSongFlag.store(true);
        loadMode = 1;
    }

    if (std::memcmp(bytes, "#pgm=", 5) == 0) {
        // The name runs to the first line feed, within the chunk; a longer one than kChunkNameBytes bytes is cut
        // (the bytes after the cut, when there are any, tell whether it splits a character).
        const int limit = std::min(byteSize - 5, kChunkNameBytes + 3);
        int run = 0;
        while (run < limit && bytes[5 + run] != '\n' && bytes[5 + run] != 0)
            ++run;
        const size_t n = AM_Utf8::fitPrefix(bytes + 5, static_cast<size_t>(run), kChunkNameBytes);
        char name[kChunkNameBytes + 1] = {};
        std::memcpy(name, bytes + 5, n);
        setProgramName(name);
    }

    // The engine's reader needs a terminated text it may write into: a copy of the host's bytes.
    chunkText.assign(bytes, bytes + byteSize);
    chunkText.push_back(0);
    {
        AM_HostStateScope hostSets;
        engine->setState(chunkText.data(), byteSize, loadMode);
    }
    // The host's state replaces what the plug-in changed before and had not told yet (a learned controller moved
    // while the editor was closed): nothing of it is left to tell.
    if (ownChanges)
        ownChanges->drain([](int, float, void*) {}, nullptr);
    // Nor is an echo of what was told before it due, nor a value the host could not be told before it: the host
    // holds the state it loaded.
    if (told)
        told->forgetAll();
    for (VstInt32 i = 0; i < numParams; ++i)
        markUntold(i, false);
    // A host that reads the values when told finds the chunk's (a bank's or a program's alike).
    updateDisplay();

    if (viewLink.load())
        presetChangedPending.store(true);
    engine->sendMessage(0, kStateSetByHostMessage, static_cast<int>(elapsed / 1000), nullptr);
    AM_Debug::flush();
    return 1;
}

void AM_VST_base::resetInSongFlagForTesting() { inSongFlag.store(false); }

void AM_VST_base::setProgramFileNameForTesting(const char* name)
{
    programFileNameForTesting.store(name && name[0] ? name : nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Host queries

bool AM_VST_base::getEffectName(char* name)
{
    copyCut(name, engine ? engine->getPluginInfo()->productName : "empty fx", kVstMaxEffectNameLen - 1);
    return true;
}

bool AM_VST_base::getVendorString(char* text)
{
    copyCut(text, engine ? engine->getPluginInfo()->vendorName : "Varnel fx", kVstMaxVendorStrLen - 1);
    return true;
}

bool AM_VST_base::getProductString(char* text)
{
    copyCut(text, engine ? engine->getPluginInfo()->nameAndVersion : "empty fx", kVstMaxProductStrLen - 1);
    return true;
}

VstInt32 AM_VST_base::getVendorVersion() { return engine ? engine->getPluginInfo()->versionNumber : 0; }

VstInt32 AM_VST_base::canDo(const char* text)
{
    static constexpr const char* kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                             "2in2out",          "plugAsChannelInsert", "plugAsSend"};
    if (!text)
        return -1;
    for (const char* known : kCanDo)
        if (std::strcmp(text, known) == 0)
            return 1;
    return -1;
}

bool AM_VST_base::getInputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (!engine)
        return true;
    const AM_PluginInfo* info = engine->getPluginInfo();
    if (index < 0 || index >= info->inputBuses * info->channelsPerBus)
        return false;
    if (!properties)
        return true;
    AM_STD::sprintf(properties->label, sizeof properties->label, "In%d", index);
    std::memset(properties->shortLabel, 0, sizeof properties->shortLabel);
    std::memcpy(properties->shortLabel, info->productName, 6);
    properties->shortLabel[6] = static_cast<char>('0' + index);
    properties->shortLabel[7] = 0;
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool AM_VST_base::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (!engine)
        return true;
    const AM_PluginInfo* info = engine->getPluginInfo();
    if (index < 0 || index >= info->outputBuses * info->channelsPerBus)
        return false;
    if (!properties)
        return true;
    char effectName[sizeof info->productName];
    copyCut(effectName, info->productName, static_cast<int>(sizeof effectName) - 1);
    AM_STD::sprintf(properties->label, sizeof properties->label, "Out%s%d", effectName, index + 1);
    std::memset(properties->shortLabel, 0, sizeof properties->shortLabel);
    std::memcpy(properties->shortLabel, info->productName, 6);
    properties->shortLabel[6] = static_cast<char>('1' + index);
    properties->shortLabel[7] = 0;
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool AM_VST_base::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    if (!engine)
        return true;
    if (!input || !output)
        return false;
    arrangementNegotiated.store(true);
    const int channels = engine->getPluginInfo()->channelsPerBus;
    bool fitted = true;
    auto take = [&](VstSpeakerArrangement** own, const VstSpeakerArrangement* host) {
        // A count the engine cannot take (more channels than it has, or a negative one) gets the engine's own.
        if (host->numChannels > channels || host->numChannels < 0 || !matchArrangement(own, host)) {
            allocateArrangement(own, channels);
            if (*own)
                (*own)->type = arrangementTypeFor(channels);
            fitted = false;
        }
    };
    take(&inputArrangement, input);
    take(&outputArrangement, output);
    publishArrangementCounts();
    AM_STD::debugPrint("resulting in SpeakerArrangement %d - %d", inputArrangementChannels.load(),
                       outputArrangementChannels.load());
    return fitted;
}

bool AM_VST_base::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output)
{
    if (input)
        *input = inputArrangement;
    if (output)
        *output = outputArrangement;
    arrangementNegotiated.store(true);
    return true;
}
