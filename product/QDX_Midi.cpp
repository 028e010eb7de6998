#include "product/QDX_Midi.h"

#include "product/AM_ModSourceCall.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include <xmmintrin.h>

namespace {

const AM_ParameterInfo kParameters[QDX_Midi::kNumParameters] = {
    {0, "Mode", "Mode", k_integer, 0.0f, 1.0f, 0.0f, 0xa4, -1, 0, -1},
    {1, "Porta", "Portamento", k_continuous, 0.0f, 100.0f, 0.0f, 0xf, -1, 1, -1},
    {2, "PB", "PitchBendUp", k_integer, 1.0f, 12.0f, 2.0f, 0, -1, 2, -1},
    {3, "PBD", "PitchBendDown", k_integer, 1.0f, 12.0f, 2.0f, 0, -1, 3, -1},
    {4, "MTunS", "TuningMode", k_integer, 0.0f, 1.0f, 0.0f, 0, -1, 4, -1},
    {5, "MTunN", "Tuning", AM_ParamType_TextBlock, 0.0f, 64.0f, 0.0f, 0x8000080, -1, 5, -1},
    {6, "MTunT", "TuningTable", AM_ParamType_LevelBlock, 0.0f, 512.0f, 1.0f, 0x80, -1, 6, -1},
    {7, "Trsp", "Transpose", k_integer, -24.0f, 24.0f, -12.0f, 0x4, -1, 7, -1},
    {8, "FTun", "FineTuneCents", k_continuous, -50.0f, 50.0f, 0.0f, 0x4, -1, 8, -1},
    {9, "PortRg", "PortaRange", k_continuous, 0.0f, 100.0f, 100.0f, 0, -1, 9, -1},
    {10, "Note", "Note", k_meter, 0.0f, 127.0f, 0.0f, 0, -1, 10, -1},
    {11, "Vel", "Velocity", k_meter, 0.0f, 127.0f, 0.0f, 0, -1, 11, -1},
    {12, "RNote", "RemoteNote", k_integer, 0.0f, 127.0f, 0.0f, 0x4, -1, 12, -1},
    {13, "RVel", "RemoteVel", k_integer, 0.0f, 127.0f, 0.0f, 0x84, -1, 13, -1},
    {14, "KeyP", "KeyPressed", AM_ParamType_LevelBlock, 0.0f, 16.0f, 1.0f, 0x400, -1, 14, -1},
};

const AM_ValueName kModeNames[2] = {"retrigger", "legato"};

struct SourceDescription {
    const char* name;
    int32_t kind;
};
const SourceDescription kSources[QDX_Midi::kNumSources] = {
    {"Gate", 0x410000}, {"KeyFol", 0x20001}, {"Velocity", 0x30000}, {"ATouch", 0x40000}};

constexpr int kMaxFrames = AM_ModSourceCall::kMaxGroups; // 16-sample frames per call (64 samples)
constexpr int kFrameSamples = 16;
constexpr int kStepsPerFrame = AM_ModSourceCall::kValuesPerGroup; // modulation values per frame (one every 4 samples)
constexpr int kBufferFloats = AM_ModSourceCall::kBufferFloats;
constexpr int kSchedulerTimeOffset = 8;
constexpr float kAftertouchMaxStep = 0.0003f;
constexpr float kDefaultPitch = 69.0f;
// A tuning entry is a note number; anything beyond this is not a pitch and is held to it.
constexpr float kTuningLimit = 1024.0f;

float finiteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// 0 for denormals and non-finite values: used on state that carries over from call to call.
float flushed(float x)
{
    const float magnitude = std::fabs(x);
    return magnitude >= FLT_MIN && magnitude <= FLT_MAX ? x : 0.0f; // (NaN fails both)
}

bool modBuffersValid(const AM_ProcessInfo* info, int first, int count)
{
    return info->modBuffers && first >= 0 && count >= 0 && first + count <= info->modBufferCount;
}

} // namespace

QDX_Midi::QDX_Midi(AM_AudioMan* owner, const char* name, int unusedA, int unusedB, int channels, int offset)
    : AM_CircuitObject(owner, name, channels, offset), scheduler(std::make_unique<note_scheduler>())
{
    static_cast<void>(unusedA);
    static_cast<void>(unusedB);
    removeStandardParameters();
    configure(AM_ModuleFlag_Flagged | AM_ModuleFlag_MidiListener | AM_ModuleFlag_VoiceListener, kNumParameters,
              channels, kNumSources, kNumSources);
}

QDX_Midi::~QDX_Midi() = default;

int QDX_Midi::getVoiceDataSize()
{
    return roundUp16(AM_CircuitObject::getVoiceDataSize()) + static_cast<int>(sizeof(QDX_MidiVoice));
}

int QDX_Midi::getStateSize()
{
    return roundUp16(AM_CircuitObject::getStateSize()) + static_cast<int>(sizeof(QDX_MidiState));
}

QDX_MidiState* QDX_Midi::getMidiState() const
{
    return stateMemory && stateOffset > 0 ? reinterpret_cast<QDX_MidiState*>(stateMemory + stateOffset) : nullptr;
}

QDX_MidiVoice* QDX_Midi::getMidiVoice() const
{
    return voiceData && voiceOffset > 0 ? reinterpret_cast<QDX_MidiVoice*>(voiceData + voiceOffset) : nullptr;
}

void QDX_Midi::initState(AM_ProcessInfo* info)
{
    AM_CircuitObject::initState(info);
    if (!stateMemory || !voiceData)
        return;
    voiceOffset = roundUp16(AM_CircuitObject::getVoiceDataSize());
    stateOffset = roundUp16(AM_CircuitObject::getStateSize());
    // The circuit's controller smoothing stays idle (target = current): the module writes those buffers itself.
    std::memset(voiceData, 0, static_cast<size_t>(voiceOffset));

    auto* state = new (stateMemory + stateOffset) QDX_MidiState{};
    state->mode = 0;
    state->portamento = kParameters[kPorta].defaultValue;
    state->portaRange = kParameters[kPortaRange].defaultValue;
    state->bendUp = static_cast<int32_t>(kParameters[kBendUp].defaultValue);
    state->bendDown = static_cast<int32_t>(kParameters[kBendDown].defaultValue);
    state->firstModBuffer = getFirstTriggerIndex();
    state->scheduler = scheduler.get();
    state->tuningMode = 0;
    std::memcpy(state->tuningName, "default scale", sizeof "default scale");
    for (int i = 0; i < 128; ++i)
        state->tuningTable[i] = static_cast<float>(i);
    state->transpose = static_cast<int32_t>(kParameters[kTranspose].defaultValue);
    state->fineTune = 0.0f;
    state->remoteNote = 0;
    state->remoteVel = 0;
    // The pitch wheel is the second controller source of the enclosing circuit.
    AM_AudioObject* parent = getParentModule();
    state->pitchWheelBuffer = parent && parent->getNumTriggers() >= 2 ? parent->getFirstTriggerIndex() + 1 : 2;

    auto* voice = new (voiceData + voiceOffset) QDX_MidiVoice{};
    voice->targetPitch = kDefaultPitch;
    voice->glideStart = kDefaultPitch;

    scheduler->setVoiceCount(8);
    scheduler->setNoteMemory(0);
    scheduler->reset();
    heldVoices = 0;
    releasePending = false;
    steady = false;
    resetRequested.store(false, std::memory_order_relaxed);
}

const AM_ParameterInfo* QDX_Midi::getParameterDescriptor(int localIndex)
{
    return localIndex >= 0 && localIndex < kNumParameters ? &kParameters[localIndex] : nullptr;
}

int QDX_Midi::getValueNames(int localIndex, const AM_ValueName** names)
{
    if (localIndex != kMode)
        return 0;
    if (names)
        *names = kModeNames;
    return 2;
}

void* QDX_Midi::getParameterAddress(int localIndex)
{
    QDX_MidiState* state = getMidiState();
    QDX_MidiVoice* voice = getMidiVoice();
    if (!state || !voice)
        return nullptr;
    switch (localIndex) {
    case kMode: return &state->mode;
    case kPorta: return &state->portamento;
    case kBendUp: return &state->bendUp;
    case kBendDown: return &state->bendDown;
    case kTuningMode: return &state->tuningMode;
    case kTuningName: return state->tuningName;
    case kTuningTable: return state->tuningTable;
    case kTranspose: return &state->transpose;
    case kFineTune: return &state->fineTune;
    case kPortaRange: return &state->portaRange;
    case kNoteMeter: return &voice->noteMeter;
    case kVelocityMeter: return &voice->velocityMeter;
    case kRemoteNote: return &state->remoteNote;
    case kRemoteVel: return &state->remoteVel;
    case kKeyPressed: return voice->heldKeys;
    default: return nullptr;
    }
}

void QDX_Midi::parameterChanged(int* localIndex, float* value, float* extra)
{
    if (!localIndex)
        return;
    const int index = *localIndex;
    if (index < 0 || index >= kNumParameters) {
        AM_CircuitObject::parameterChanged(localIndex, value, extra);
        return;
    }
    if (index == kMode || index == kBendUp) {
        // The scheduler belongs to the audio thread: it resets itself there at its next entry.
        resetRequested.store(true, std::memory_order_release);
        return;
    }
    if (index == kRemoteVel && value) {
        QDX_MidiState* state = getMidiState();
        if (!state || !audioMan)
            return;
        const int note = std::atomic_ref<int32_t>(state->remoteNote).load(std::memory_order_relaxed);
        // Through the engine's MIDI queue, which any thread may write; the note arrives with the next block.
        audioMan->receiveMidiEvent(AM_MidiEvent_Note, 0, static_cast<float>(note), *value, 0);
    }
}

void QDX_Midi::getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    if (sourceIndex >= 0 && sourceIndex < kNumSources) {
        std::memcpy(out->name, kSources[sourceIndex].name, std::strlen(kSources[sourceIndex].name));
        out->kindFlags = kSources[sourceIndex].kind;
    } else {
        AM_STD::sprintv(out->name, sizeof out->name, "%s %d", fullName, sourceIndex);
        out->kindFlags = 0xa0000;
    }
    out->units = 1;
}

AM_ProcessCallback QDX_Midi::getProcessCallback(AM_ProcessInfo*) { return processMidi; }

bool QDX_Midi::addModule(AM_AudioObject* module)
{
    const bool added = AM_CircuitObject::addModule(module);
    // Switchable children keep running: the MIDI manager has exactly its own parameters, no Active switches.
    numParameters = kNumParameters;
    return added;
}

void QDX_Midi::applyRequestedReset() // audio thread
{
    if (!resetRequested.load(std::memory_order_relaxed) || !resetRequested.exchange(false, std::memory_order_acq_rel))
        return;
    QDX_MidiState* state = getMidiState();
    if (!state)
        return;
    const int mode = std::atomic_ref<int32_t>(state->mode).load(std::memory_order_relaxed);
    if (mode == 0 || mode == 1) {
        scheduler->setVoiceCount(1);
        scheduler->setNoteMemory(1);
    }
    scheduler->reset();
    // The scheduler no longer knows the sounding note, so no note-off could ever end it.
    releasePending = true;
    steady = false;
}

int QDX_Midi::receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) // audio thread
{
    applyRequestedReset();
    QDX_MidiVoice* voice = getMidiVoice();
    if (!voice)
        return 0;
    steady = false; // the next call looks at everything again
    switch (type) {
    case AM_MidiEvent_Note: {
        if (!(value >= 0.0f && value < 128.0f) || !std::isfinite(data))
            return 0;
        const int key = static_cast<int>(value);
        const int velocity = static_cast<int>(std::clamp(data, 0.0f, 127.0f));
        const uint8_t bit = static_cast<uint8_t>(1u << (key % 8));
        if (velocity != 0)
            voice->heldKeys[key / 8] |= bit;
        else
            voice->heldKeys[key / 8] &= static_cast<uint8_t>(~bit);
        scheduler->putEvent(key, velocity, static_cast<int>(std::min<uint32_t>(offset, INT32_MAX)));
        break;
    }
    case AM_MidiEvent_Pressure: {
        if (!std::isfinite(value))
            return 0;
        const float pressure = flushed(std::clamp(value, 0.0f, 1.0f));
        if (index == -1)
            std::fill(std::begin(voice->pressure), std::end(voice->pressure), pressure);
        else if (index >= 0 && index < 128)
            voice->pressure[index] = pressure;
        break;
    }
    case AM_MidiEvent_AllNotesOff:
        scheduler->reset();
        std::memset(voice->heldKeys, 0, sizeof voice->heldKeys);
        releasePending = true;
        break;
    case AM_MidiEvent_Sustain:
        if (std::isfinite(value))
            scheduler->setSustain(static_cast<int>(std::clamp(value, -16384.0f, 16384.0f)));
        break;
    default:
        break; // modulation wheel, pitch bend and controllers are the enclosing circuit's
    }
    return 0;
}

int QDX_Midi::voiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info) // audio thread
{
    static_cast<void>(voice);
    static_cast<void>(value);
    static_cast<void>(data);
    static_cast<void>(info);
    if (gate == 1) {
        if (heldVoices < note_scheduler::kMemoryNodes)
            ++heldVoices;
        if (heldVoices == 1)
            sendMessage(0, AM_Message_NoteGateOn, 0, nullptr);
    } else if (heldVoices > 0) {
        --heldVoices;
        if (heldVoices == 0)
            sendMessage(0, AM_Message_NoteGateOff, 0, nullptr);
    }
    return 0;
}

void QDX_Midi::passVoiceEventDown(int gate, float velocity, float pitch, AM_ProcessInfo* info) // audio thread
{
    if (info->voiceListeners)
        info->voiceListeners->passVoiceEvent(0, gate, velocity, pitch, info);
}

void QDX_Midi::releaseForgottenNote(AM_ProcessInfo* info) // audio thread
{
    releasePending = false;
    QDX_MidiVoice* voice = getMidiVoice();
    if (!voice || (voice->gate == 0.0f && heldVoices == 0))
        return;
    voice->gate = 0.0f;
    if (info->voiceListeners) {
        // Nothing sounds any more: this release brings the count to 0 and sends the gate-off message.
        heldVoices = std::min(heldVoices, 1);
        passVoiceEventDown(0, 0.0f, voice->targetPitch, info);
    }
}

void QDX_Midi::applyNoteEvent(QDX_MidiState& state, QDX_MidiVoice& voice, float heardPitch,
                              AM_ProcessInfo* info) // audio thread
{
    const int key = std::clamp(voice.lastKey, 0, 127);
    const int transposed = key + std::clamp(state.transpose, -24, 24);
    float base = static_cast<float>(transposed);
    const bool tuned = state.tuningMode == 1;
    if (tuned) {
        const int entry = std::clamp(transposed, 0, 127);
        const float target = state.tuningTable[entry];
        base = std::isfinite(target) ? std::clamp(target, -kTuningLimit, kTuningLimit) : static_cast<float>(entry);
    }
    const float pitch = base + finiteOr(state.fineTune, 0.0f) * 0.02f + 12.0f;

    if (voice.lastVelocity == 0) {
        voice.gate = 0.0f;
        if (info->voiceListeners) {
            // Voice events of notes that were never played (only the last event of a call is) must not keep
            // the held count from reaching 0: it is held to what the scheduler still sounds.
            heldVoices = std::min(heldVoices, scheduler->countSoundingNotes() + 1);
            passVoiceEventDown(0, 0.0f, pitch, info);
        }
        return;
    }

    voice.velocity = static_cast<float>(voice.lastVelocity) * (1.0f / 127.0f);
    voice.targetPitch = pitch;
    voice.soundingKey = tuned ? std::clamp(transposed, 0, 127) : transposed;
    voice.aftertouch = voice.pressure[key];
    voice.gate = 1.0f;
    const float portamento = finiteOr(state.portamento, 0.0f) * 0.01f;
    if (portamento > 0.0f) {
        voice.glidePhase = 0.0f;
        voice.glideStart = heardPitch + (pitch - heardPitch) * (1.0f - finiteOr(state.portaRange, 0.0f) * 0.01f);
    } else {
        voice.glideStart = pitch;
        voice.glidePhase = 1.0f;
    }
    sendMessage(0, AM_Message_NoteGateOn, 0, nullptr);
    if (info->voiceListeners) {
        passVoiceEventDown(1, voice.velocity, pitch, info);
        // A stolen or handed-over voice ends one note as it starts another: count what really sounds.
        heldVoices = std::min(heldVoices, scheduler->countSoundingNotes());
    }
}

// Writes the four sources of the frames. Steady: the call of an idle manager (see `steady` in the header), which
// has no glide and no aftertouch slew to run.
template <bool Steady>
[[gnu::always_inline]] inline void QDX_Midi::writeSources(QDX_MidiState& state, QDX_MidiVoice& voice, int firstFrame,
                                                          int frames, AM_ProcessInfo* info) // audio thread
{
    const float steps = static_cast<float>(kStepsPerFrame * frames);
    const ptrdiff_t position = firstFrame * kStepsPerFrame;

    float bend = 0.0f;
    if (modBuffersValid(info, state.pitchWheelBuffer, 1))
        bend = info->modBuffers[static_cast<ptrdiff_t>(state.pitchWheelBuffer) * kBufferFloats + position];
    bend = std::isfinite(bend) ? std::clamp(bend, -1.0f, 1.0f) : 0.0f;
    const float bendRange = static_cast<float>(bend >= 0.0f ? state.bendUp : state.bendDown);
    const float bendPart = bendRange * bend / 64.0f;

    const float target = (voice.targetPitch - 64.0f) / 64.0f;
    float pitchPart = target;
    float pitchStep = 0.0f;
    if (!Steady && voice.glidePhase < 1.0f) {
        const float f = finiteOr(state.portamento, 0.0f) * 0.01f;
        const float n = static_cast<float>(frames);
        float phase = 1.0f;
        // The phase grows with the frames a call covers, so a glide takes 4 * f^3 seconds at every host block
        // size (a whole call of kMaxFrames frames advances by kMaxFrames^2 / (rate * f^3), as it always has).
        if (f > 0.0f && info->sampleRate > 0.0f)
            phase = voice.glidePhase + n * static_cast<float>(kMaxFrames) / (info->sampleRate * f * f * f);
        if (!(phase < 1.0f))
            phase = 1.0f; // also ends a glide whose step is not a number
        const float start = (voice.glideStart - 64.0f) / 64.0f;
        const float from = start + (target - start) * voice.glidePhase;
        const float to = start + (target - start) * phase;
        pitchPart = from;
        pitchStep = (to - from) / steps;
        voice.glidePhase = phase;
    }

    float aftertouch = voice.aftertouch;
    // Steady: the pressure equals the aftertouch, so the step is 0.
    const float aftertouchStep =
        Steady ? 0.0f
               : std::clamp((voice.pressure[std::clamp(voice.lastKey, 0, 127)] - aftertouch) / steps,
                            -kAftertouchMaxStep, kAftertouchMaxStep);

    const int first = state.firstModBuffer;
    if (modBuffersValid(info, first, kNumSources)) {
        static_assert(kGate == 0 && kKeyFollow == 1 && kVelocity == 2 && kAftertouch == 3);
        float* gateOut = info->modBuffers + static_cast<ptrdiff_t>(first) * kBufferFloats + position;
        float* keyOut = gateOut + kBufferFloats;
        float* velocityOut = keyOut + kBufferFloats;
        float* touchOut = velocityOut + kBufferFloats;
        // Four values at a time from registers: a reader loading four floats just stored one by one would wait.
        static_assert(kStepsPerFrame == 4);
        const __m128 gate = _mm_set1_ps(voice.gate);
        const __m128 velocity = _mm_set1_ps(voice.velocity);
        if (Steady || (aftertouchStep == 0.0f && pitchStep == 0.0f)) {
            // Nothing moves (no glide, the aftertouch at its pressure): every value equals the first, since adding
            // a zero step again leaves any value but -0 as it is, and neither the aftertouch (stored flushed) nor
            // the pitch part (+0 or a sum of values that are not -0) is -0.
            if (!Steady) // (adds 0: the aftertouch stays as it is)
                aftertouch += aftertouchStep;
            const __m128 touch = _mm_set1_ps(aftertouch);
            const __m128 key = _mm_set1_ps(bendPart + pitchPart);
            for (int i = 0; i < kStepsPerFrame * frames; i += 4) {
                _mm_storeu_ps(touchOut + i, touch);
                _mm_storeu_ps(gateOut + i, gate);
                _mm_storeu_ps(keyOut + i, key);
                _mm_storeu_ps(velocityOut + i, velocity);
            }
        } else {
            for (int i = 0; i < kStepsPerFrame * frames; i += 4) {
                const float t0 = aftertouch += aftertouchStep;
                const float t1 = aftertouch += aftertouchStep;
                const float t2 = aftertouch += aftertouchStep;
                const float t3 = aftertouch += aftertouchStep;
                const float k0 = bendPart + pitchPart;
                pitchPart += pitchStep;
                const float k1 = bendPart + pitchPart;
                pitchPart += pitchStep;
                const float k2 = bendPart + pitchPart;
                pitchPart += pitchStep;
                const float k3 = bendPart + pitchPart;
                pitchPart += pitchStep;
                _mm_storeu_ps(touchOut + i, _mm_setr_ps(t0, t1, t2, t3));
                _mm_storeu_ps(gateOut + i, gate);
                _mm_storeu_ps(keyOut + i, _mm_setr_ps(k0, k1, k2, k3));
                _mm_storeu_ps(velocityOut + i, velocity);
            }
        }
        if (info->modFlags)
            info->modFlags[first] = 1;
    } else {
        aftertouch += aftertouchStep * steps;
    }
    if (!Steady) // (stored flushed already)
        voice.aftertouch = flushed(aftertouch);
}

// The sources of the frames, then the children.
void QDX_Midi::processFrames(QDX_MidiState& state, QDX_MidiVoice& voice, int firstFrame, int frames,
                             AM_ModuleRunRecord* record, AM_ProcessInfo* info) // audio thread
{
    writeSources<false>(state, voice, firstFrame, frames, info);
    int circuitFirst = firstFrame;
    int circuitFrames = frames;
    AM_CircuitObject::processCircuit(&circuitFirst, &circuitFrames, record, info);
}

void QDX_Midi::processMidi(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                           AM_ProcessInfo* info) // audio thread
{
    if (!firstGroup || !groupCount || !record || !info || !record->module)
        return;
    auto* self = static_cast<QDX_Midi*>(record->module);
    const int first = *firstGroup;
    const int frames = *groupCount;
    if (first < 0 || frames <= 0 || first + frames > kMaxFrames)
        return;
    if (!self->steady || self->resetRequested.load(std::memory_order_relaxed)) [[unlikely]]
        return self->processFull(first, frames, record, info);
    // The idle manager: what processFull would do, without the checks and the sanitising that the previous call
    // has shown to change nothing (set-up has given the manager its state and voice).
    auto& state = *reinterpret_cast<QDX_MidiState*>(self->stateMemory + self->stateOffset);
    auto& voice = *reinterpret_cast<QDX_MidiVoice*>(self->voiceData + self->voiceOffset);
    note_scheduler& scheduler = *self->scheduler;
    scheduler.setTimeOffset(kSchedulerTimeOffset);
    scheduler.passBlock(kFrameSamples * frames);
    self->writeSources<true>(state, voice, first, frames, info);
    // The circuit's sub-block (record->state: the circuit's state memory), handed the caller's group numbers,
    // which hold `first` and `frames` still: usually the call ends in the one child's call.
    if (record->state)
        AM_CircuitObject::runSubBlockPassing(firstGroup, groupCount, record, info);
}

[[gnu::noinline]] void QDX_Midi::processFull(int first, int frames, AM_ModuleRunRecord* record,
                                             AM_ProcessInfo* info) // audio thread
{
    if (resetRequested.load(std::memory_order_relaxed)) [[unlikely]]
        applyRequestedReset();
    QDX_MidiState* state = getMidiState();
    QDX_MidiVoice* voice = getMidiVoice();
    if (!state || !voice) {
        steady = false;
        int circuitFirst = first;
        int circuitFrames = frames;
        AM_CircuitObject::processCircuit(&circuitFirst, &circuitFrames, record, info);
        return;
    }

    // State that carries over from call to call stays finite and free of denormals.
    voice->aftertouch = flushed(voice->aftertouch);
    voice->targetPitch = finiteOr(voice->targetPitch, kDefaultPitch);
    voice->glideStart = finiteOr(voice->glideStart, voice->targetPitch);
    if (voice->glidePhase != 1.0f) // (no glide: the usual value)
        voice->glidePhase = std::isfinite(voice->glidePhase) ? std::clamp(voice->glidePhase, 0.0f, 1.0f) : 1.0f;

    if (releasePending)
        releaseForgottenNote(info);

    scheduler->setTimeOffset(kSchedulerTimeOffset);
    if (scheduler->nothingDue()) {
        // No note to play: the scheduler's clock only moves on.
        scheduler->passBlock(kFrameSamples * frames);
        processFrames(*state, *voice, first, frames, record, info);
    } else {
        playDueNotes(*state, *voice, first, frames, record, info);
    }
    steady = idleAfterCall(*voice);
}

bool QDX_Midi::idleAfterCall(const QDX_MidiVoice& voice) const // audio thread
{
    return !releasePending && !resetRequested.load(std::memory_order_relaxed) && scheduler->nothingDue() &&
           voice.glidePhase == 1.0f && voice.pressure[std::clamp(voice.lastKey, 0, 127)] == voice.aftertouch &&
           std::isfinite(voice.targetPitch) && std::isfinite(voice.glideStart);
}

// Kept out of line: the common call, with no note due, then needs fewer registers saved and reloaded.
[[gnu::noinline]] void QDX_Midi::playDueNotes(QDX_MidiState& state, QDX_MidiVoice& voice, int first, int frames,
                                              AM_ModuleRunRecord* record, AM_ProcessInfo* info) // audio thread
{
    note_scheduler& scheduler = *this->scheduler;
    // The pitch heard before this call's note (the loop below changes none of what it is made of).
    const float heardPitch = voice.glideStart + (voice.targetPitch - voice.glideStart) * voice.glidePhase;
    bool haveEvent = false;
    int32_t eventTime = 0;
    // Bounded by the scheduler's pools; the guard only protects against a corrupted scheduler.
    for (int guard = 0; guard < 4 * (note_scheduler::kPoolNodes + note_scheduler::kMaxVoices); ++guard) {
        const note_event& event = scheduler.getNextEvent(kFrameSamples * frames);
        if (event.key < 0)
            break;
        haveEvent = true;
        voice.lastKey = std::clamp(event.key, 0, 127);
        voice.lastVelocity = std::clamp(event.velocity, 0, 127);
        voice.noteMeter = static_cast<float>(voice.lastKey);
        voice.velocityMeter = static_cast<float>(voice.lastVelocity);
        eventTime = event.time;
    }

    if (!haveEvent) {
        processFrames(state, voice, first, frames, record, info);
        return;
    }
    // Only the last event of the call is played, at its 16-sample frame.
    const int eventFrame = std::clamp(eventTime / kFrameSamples, 0, frames - 1);
    if (eventFrame > 0)
        processFrames(state, voice, first, eventFrame, record, info);
    applyNoteEvent(state, voice, heardPitch, info);
    processFrames(state, voice, first + eventFrame, frames - eventFrame, record, info);
}
