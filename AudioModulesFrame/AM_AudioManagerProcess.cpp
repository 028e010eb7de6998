// Block processing of the audio manager: the MIDI event queue steps, the stereo path with its 16 samples of
// latency, the multichannel path, the path without block latency, the level meters, the rate change and reset.
// Everything here but the rate change and reset runs on the audio thread: no allocation, no lock but the queue's
// spin lock, no synchronous logging, no exceptions.

#include "AudioModulesFrame/AM_AudioManager.h"

#include "AudioModulesFrame/AM_CircuitObject.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_FlushDenormals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <immintrin.h>

namespace {

template <class T> T loadShared(T& value) { return std::atomic_ref<T>(value).load(std::memory_order_relaxed); }
template <class T> void storeShared(T& value, T newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

bool isValidFloat(float x)
{
    const uint32_t exponent = (std::bit_cast<uint32_t>(x) >> 23) & 0xFFu;
    return exponent != 0 && exponent != 0xFFu;
}

constexpr int kCarryFloats = 128;     // per host channel in the carry area
constexpr int kOutputCarryFloats = 32; // the output carry (at most 15 samples) comes first
constexpr int kBlockFloats = 64;       // per block-buffer channel

constexpr int kGroupFloats = 16;      // samples per group: sub-blocks are whole groups

// Zeroes the first `samples` floats (a whole number of groups) of block-buffer channels from..to-1: the part of a
// spare channel a sub-block of that length can read. Samples past it are never read before a longer sub-block
// clears them. A group at a time across the channels: four plain 16-byte stores per channel and group, where a
// run of contiguous stores would become a `rep stos` with its slow start for each of these short runs.
void clearSpareChannels(float* block, int from, int to, int samples) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const auto clearGroup = [zero](float* group) {
        _mm_storeu_ps(group, zero);
        _mm_storeu_ps(group + 4, zero);
        _mm_storeu_ps(group + 8, zero);
        _mm_storeu_ps(group + 12, zero);
    };
    for (int at = 0; at < samples; at += kGroupFloats) {
        // Two channels a step: half the loop steps for the usual even number of spare channels.
        int ch = from;
        for (; ch + 2 <= to; ch += 2) {
            clearGroup(block + kBlockFloats * ch + at);
            clearGroup(block + kBlockFloats * (ch + 1) + at);
        }
        if (ch < to)
            clearGroup(block + kBlockFloats * ch + at);
    }
}

// Copies `floats` floats (a whole number of groups) with 16-byte moves: these runs are too short for a library call.
void copyGroups(float* to, const float* from, int floats) noexcept
{
    for (int at = 0; at < floats; at += kGroupFloats) {
        const __m128 a = _mm_loadu_ps(from + at);
        const __m128 b = _mm_loadu_ps(from + at + 4);
        const __m128 c = _mm_loadu_ps(from + at + 8);
        const __m128 d = _mm_loadu_ps(from + at + 12);
        _mm_storeu_ps(to + at, a);
        _mm_storeu_ps(to + at + 4, b);
        _mm_storeu_ps(to + at + 8, c);
        _mm_storeu_ps(to + at + 12, d);
    }
}

// 0 in the lanes whose float has a zero (zero, denormal) or all-one (infinite, NaN) exponent, all ones elsewhere.
// The exponent field e (k << 23) raised by one step: (k + 1) << 23 lies below 2 << 23 (as a signed word) only for
// k = 0 and k = 255, whose sum wraps to the sign bit.
inline __m128i validLanes(__m128i bits) noexcept
{
    const __m128i sum = _mm_add_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7F800000)), _mm_set1_epi32(0x00800000));
    return _mm_cmpgt_epi32(sum, _mm_set1_epi32(0x00FFFFFF));
}

// Flushes the bad floats of samples[0..count) in place (as AM_flushInvalid does) and, unless `to` is null, writes
// to[i] = samples[i] * gains[i] from the flushed values: the flush and the output gain in one pass.
void flushAndScale(float* to, float* samples, const float* gains, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(samples + i));
        const __m128 clean = _mm_castsi128_ps(_mm_and_si128(bits, validLanes(bits)));
        _mm_storeu_ps(samples + i, clean);
        if (to)
            _mm_storeu_ps(to + i, _mm_mul_ps(clean, _mm_loadu_ps(gains + i)));
    }
    for (; i < count; ++i) {
        if (!isValidFloat(samples[i]))
            samples[i] = 0.0f;
        if (to)
            to[i] = samples[i] * gains[i];
    }
}

// flushAndScale for a whole, non-zero number of groups whose gains are `first` for sample 0 and `rest` after it
// (a gain that does not move): the same products without a table of gains.
[[gnu::always_inline]] inline void flushAndScaleFlat(float* to, float* samples, float first, float rest, int count) noexcept
{
    const auto step = [samples, to](int i, __m128 gain) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(samples + i));
        const __m128 clean = _mm_castsi128_ps(_mm_and_si128(bits, validLanes(bits)));
        _mm_storeu_ps(samples + i, clean);
        _mm_storeu_ps(to + i, _mm_mul_ps(clean, gain));
    };
    const __m128 restGain = _mm_set1_ps(rest);
    // A group (16 samples) a loop step: the count is a whole number of groups.
    step(0, _mm_setr_ps(first, rest, rest, rest));
    step(4, restGain);
    step(8, restGain);
    step(12, restGain);
    for (int i = kGroupFloats; i < count; i += kGroupFloats) {
        step(i, restGain);
        step(i + 4, restGain);
        step(i + 8, restGain);
        step(i + 12, restGain);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Bad floats

void AM_flushInvalid(float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (!isValidFloat(samples[i]))
            samples[i] = 0.0f;
}

void AM_flushInvalid4(float* samples, int groups) noexcept
{
    const auto flush = [](float* p) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(p));
        _mm_storeu_ps(p, _mm_castsi128_ps(_mm_and_si128(bits, validLanes(bits))));
    };
    int g = 0;
    for (; g + 4 <= groups; g += 4) {
        flush(samples + 4 * g);
        flush(samples + 4 * g + 4);
        flush(samples + 4 * g + 8);
        flush(samples + 4 * g + 12);
    }
    for (; g < groups; ++g)
        flush(samples + 4 * g);
}

// ---------------------------------------------------------------------------------------------------------------
// The MIDI event queue

int AM_AudioManager::receiveMidiEvent(int type, int index, float value, float data, uint32_t offset)
{
    if (type < 0 || type == 5 || type > AM_MidiEvent_Sustain)
        return 0;
    if (type == AM_MidiEvent_SetParameter) {
        if (parameterSink && index >= 0 && index < getNumParameters(false))
            parameterSink->setParam(index, value, processInfo ? processInfo->sampleRate : 0.0f, false);
        return 0;
    }
    if (nextMidiListener)
        midiQueue.write(type, index, value, data, offset);
    storeShared(midiActivity, 1.0f);
    return 0;
}

void AM_AudioManager::swapMidiEventBuffers()
{
    midiQueue.swap();
    if (midiQueue.readCount() > 0)
        midiQueue.sortReadRange();
}

void AM_AudioManager::deliverMidiEvents(uint32_t from, uint32_t to)
{
    AM_MidiEventList* chain = nextMidiListener;
    if (!chain)
        return;
    for (const AM_MidiEvent* e = midiQueue.readBegin(); e != midiQueue.readEnd(); ++e)
        if (e->offset >= from && e->offset < to)
            chain->dispatchMidiEvent(e->type, e->index, e->value, e->data, 0);
}

void AM_AudioManager::requeueMidiEvents(uint32_t consumed)
{
    if (midiQueue.readCount() > 0)
        midiQueue.requeue(consumed);
}

void AM_AudioManager::setBypass(bool on)
{
    hostBypass.store(on);
    internalBypass.store(on);
}

float AM_AudioManager::getMidiActivity() const
{
    return std::atomic_ref<const float>(midiActivity).load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------------------
// Reset

void AM_AudioManager::reset()
{
    if (!processInfo)
        return;
    // A host may reset from its own thread while its audio thread is inside a block (a rate change that does not
    // suspend first): the reset then waits for that block to end, and the blocks that start before it is done
    // give silence, so no block ever reads a ring or buffer the reset is replacing. The audio thread itself never
    // waits: a reset made on it runs at once, as nothing else processes this instance then.
    if (AM_Debug::isAudioThread()) {
        resetEngine();
        return;
    }
    // Resets from host threads (a rate change on one, a resume on another) run one at a time.
    const std::lock_guard<std::mutex> oneAtATime(hostLock);
    resetsRunning.fetch_add(1);
    while (blockRunning.load() != 0)
        std::this_thread::yield();
    resetEngine();
    resetsRunning.fetch_sub(1, std::memory_order_release);
}

bool AM_AudioMan::setSampleRate(double rate)
{
    if (!AM_isUsableSampleRate(rate))
        return false;
    AM_ProcessInfo* info = getProcessInfo();
    if (!info)
        return true;
    {
        // Every form from the same rate, even when two host threads set different rates at once.
        std::unique_lock<std::mutex> oneAtATime(hostLock, std::defer_lock);
        if (!AM_Debug::isAudioThread())
            oneAtATime.lock();
        info->sampleRateD = rate;
        info->sampleRate = static_cast<float>(rate);
        info->invSampleRateD = 1.0 / rate;
        info->invSampleRate = static_cast<float>(1.0 / rate);
        info->intSampleRate = static_cast<int32_t>(rate);
    }
    reset();
    return true;
}

void AM_AudioManager::resetEngine()
{
    // Repeated resets between two blocks are cheap, unless the rate changed since the last one: what is sized or
    // tuned to the rate (the delay rings) must follow the host's new rate before its first block.
    const float rate = processInfo->sampleRate;
    if (resetCounter.load() != 0 && rate == resetRate) {
        resetCounter.fetch_add(1);
        return;
    }
    resetCounter.store(1);
    resetRate = rate;
    std::memset(carryBuffers, 0, sizeof(float) * kCarryFloats * static_cast<size_t>(hostChannels));
    std::memset(scratchBuffer, 0, sizeof(float) * 128);
    outputCarryCount = 0;
    pendingInputCount = kLatency;
    mainCircuit->resetTree();
    currentGain = mainCircuit->getOutputGain();
}

// ---------------------------------------------------------------------------------------------------------------
// The block

void AM_AudioManager::process()
{
    if (!processInfo || !mainCircuit)
        return;
    AM_Debug::AudioThreadScope audioThread;
    blockRunning.store(1);
    if (resetsRunning.load() != 0) [[unlikely]] {
        // A reset runs on another thread (a host that changes the rate while it processes): the engine is its.
        blockRunning.store(0, std::memory_order_release);
        silenceBlock();
        return;
    }
    {
        AM_FlushDenormalsScope flushDenormals;
        processBlock();
    }
    blockRunning.store(0, std::memory_order_release);
}

void AM_AudioManager::silenceBlock() noexcept
{
    const int frames = processInfo->frames;
    if (frames <= 0)
        return;
    for (float* out : processInfo->outputs)
        if (out)
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames));
}

[[gnu::always_inline]] inline void AM_AudioManager::processBlock() noexcept
{
    swapMidiEventBuffers();
    if (internalBypass.load(std::memory_order_relaxed))
        return;
    resetCounter.store(0, std::memory_order_relaxed);
    if (modulationDirty.load())
        rebuildModulationTables();
    if (debugFlags[1].load(std::memory_order_relaxed) != 0) {
        processWithoutBlockLatency();
        return;
    }
    if (pluginInfo.channelsPerBus > 2) {
        processMultiChannel();
        return;
    }
    processStereo(std::max(processInfo->frames, 0));
}

int AM_AudioManager::hostPositions() const noexcept
{
    return std::clamp(pluginInfo.channelsPerBus, 1, hostChannels);
}

// The clock of a sub-block with swing (see beginSubBlock): kept out of line, most sessions never swing.
[[gnu::noinline]] static void swungClock(AM_ProcessInfo& info, int frames, double beats, bool withoutLatency,
                                         double& clockEnd) noexcept
{
    const int rateIndex = std::clamp(static_cast<int>(info.clockRateIndex), 0, 23);
    const double rate = AM_ClockRates[rateIndex] * 0.5;
    const bool restart = info.clockRestartEnable != 0;
    if (!withoutLatency && restart && info.songPosition < info.clockRestartPosition) {
        // Whole clock steps back until the restart position is not beyond the song position.
        // Counted at once rather than step by step, so a far jump back costs no time on the audio thread.
        const double steps = std::ceil((info.clockRestartPosition - info.songPosition) * rate);
        if (std::isfinite(steps)) {
            info.clockRestartPosition -= steps / rate;
            for (int guard = 0; guard < 4 && info.clockRestartPosition > info.songPosition; ++guard)
                info.clockRestartPosition -= 1.0 / rate;
        } else {
            info.clockRestartPosition = info.songPosition;
        }
        info.clockPosition = info.songPosition;
    }
    const double x = ((restart ? info.songPosition - info.clockRestartPosition : info.songPosition) + beats) * rate;
    const double whole = std::floor(x);
    double phase = x - whole;
    if (phase < 0.0)
        phase += 1.0;
    info.clockPhase = phase;
    const double a = info.swing * 0.01;
    const double shaped = (a * phase + 1.0 - a) * phase;
    info.clockGate = shaped > 0.5 ? 1.0f : 0.0f;
    if (!withoutLatency && whole > info.clockPosition)
        info.clockPosition = whole;
    info.shapedClockPhase = shaped;
    const double span = frames * info.invSampleRateD * rate;
    const double tempo = span > 0.0 ? (whole + shaped - info.clockPosition) * 60.0 / span : 1.0;
    info.clockTempo = tempo >= 1.0 ? tempo : 1.0;
    clockEnd = whole + shaped;
}

// Song position, bar flag and clock of one sub-block of `frames` samples; returns the sub-block's beats. The
// clock position the sub-block ends on is left in clockEnd.
[[gnu::always_inline]] static inline double beginSubBlock(AM_ProcessInfo& info, int frames, double& nextBar,
                                                          bool withoutLatency, double& clockEnd) noexcept
{
    const double beats = frames * info.invSampleRateD * info.tempo / 60.0;
    if (info.songPosition + beats >= nextBar) {
        info.barFlag = 1;
        nextBar += info.beatsPerBar;
    } else {
        info.barFlag = 0;
    }

    if (info.swing <= 0.0f) {
        info.clockTempo = info.tempo;
        info.clockPosition = info.songPosition;
        info.clockGate = 1.0f;
        info.clockPhase = 0.5;
        info.shapedClockPhase = 0.5;
        clockEnd = info.songPosition + beats;
        return beats;
    }
    swungClock(info, frames, beats, withoutLatency, clockEnd);
    return beats;
}

[[gnu::always_inline]] inline void AM_AudioManager::runTree(int samples, int clearFrom, uint32_t eventsFrom, uint32_t eventsTo,
                              int groupsLeft) noexcept
{
    AM_ProcessInfo& info = *processInfo;
    clearSpareChannels(blockBuffer, clearFrom, mainChannels, samples);
    if (midiQueue.readCount() > 0) // (most blocks have no event)
        deliverMidiEvents(eventsFrom, eventsTo);
    info.groupsLeft = groupsLeft;
    int groups = samples / kGroup;
    // The main circuit's sub-block without its call and argument checks (1 to 4 groups from group 0 hold here).
    if (mainRun.callback == &AM_CircuitObject::processCircuit && mainRun.state) [[likely]] {
        AM_CircuitObject::runSubBlock(0, groups, &mainRun, &info);
    } else {
        int first = 0;
        mainRun.callback(&first, &groups, &mainRun, &info);
    }
    info.groupsDone += samples / kGroup;
}

void AM_AudioManager::stepGains(float* gains, int samples, float step, float target) noexcept
{
    if (step == 0.0f) {
        // The same gains the running sum gives: the first as it stands, the others with 0 added.
        gains[0] = currentGain;
        currentGain += step;
        std::fill(gains + 1, gains + samples, currentGain);
    } else {
        for (int i = 0; i < samples; ++i) {
            gains[i] = currentGain;
            currentGain += step;
        }
        // The running sum's rounding over a long block may carry it a little past the target: it stops there.
        if (step > 0.0f) {
            if (currentGain > target) {
                for (int i = 0; i < samples; ++i)
                    gains[i] = std::min(gains[i], target);
                currentGain = target;
            }
        } else if (currentGain < target) {
            for (int i = 0; i < samples; ++i)
                gains[i] = std::max(gains[i], target);
            currentGain = target;
        }
    }
}

[[gnu::always_inline]] inline void AM_AudioManager::endBlock(int frames, uint32_t consumed) noexcept
{
    storeShared(midiActivity, loadShared(midiActivity) * 0.97f);
    requeueMidiEvents(consumed);
    if (paraMan)
        paraMan->reportMeterChanges(frames);
}

// ---------------------------------------------------------------------------------------------------------------
// Paths with 16 samples of latency (stereo and multichannel)
//
// Per host channel, the carry area holds the output carry (samples computed ahead, already scaled by the gain)
// and, after it, the input FIFO: the pending input followed by host input read ahead. Host input is always read
// up to the last output position the sub-block writes, so hosts that process in place never have input
// overwritten before it is read.

namespace {

void appendInput(float* fifo, int& fifoCount, const float* input, int from, int to) noexcept
{
    const int count = to - from;
    if (count <= 0)
        return;
    if (input)
        std::memcpy(fifo + fifoCount, input + from, sizeof(float) * static_cast<size_t>(count));
    else
        std::memset(fifo + fifoCount, 0, sizeof(float) * static_cast<size_t>(count));
    fifoCount += count;
}

} // namespace

// Not inlined: the steady stereo blocks pass by without its large frame.
[[gnu::noinline]] uint32_t AM_AudioManager::runLatencyPath(LatencyChannel* channels, int channelCount, bool monoSum, int clearFrom,
                                         float targetGain, int frames) noexcept
{
    AM_ProcessInfo& info = *processInfo;
    float* const block = blockBuffer;
    float* const carry = carryBuffers;
    const int n = frames;
    // Keep the invariant carry + pending = 16; pending samples added here are silence.
    if (outputCarryCount + pendingInputCount != kLatency) {
        const int wanted = kLatency - outputCarryCount;
        for (int c = 0; c < channelCount; ++c) {
            float* fifo = carry + kCarryFloats * c + kOutputCarryFloats;
            for (int i = std::max(pendingInputCount, 0); i < wanted; ++i)
                fifo[i] = 0.0f;
        }
        pendingInputCount = wanted;
    }
    const int carryAtStart = outputCarryCount;
    int D = n - outputCarryCount;
    // The gain steps once per fresh sample the sub-blocks make (D rounded up to whole groups), which is not n
    // where a sub-block runs ahead into the carry or the block lies inside it: a step worked out over the samples
    // it scales arrives at the target by the last of them and never passes it, whatever the host's block size.
    const int fresh = D > 0 ? (D + kGroup - 1) & ~(kGroup - 1) : 0;
    const float step = fresh > 0 ? (targetGain - currentGain) / static_cast<float>(fresh) : 0.0f;

    if (D <= 0) {
        // The block lies inside the carry: deliver from it and queue the input (read first: in-place hosts).
        for (int c = 0; c < channelCount; ++c) {
            float* outCarry = carry + kCarryFloats * c;
            float* fifo = outCarry + kOutputCarryFloats;
            int fifoCount = pendingInputCount;
            appendInput(fifo, fifoCount, channels[c].input, 0, n);
            if (channels[c].output && n > 0)
                std::memcpy(channels[c].output, outCarry, sizeof(float) * static_cast<size_t>(n));
            std::memmove(outCarry, outCarry + n, sizeof(float) * static_cast<size_t>(outputCarryCount - n));
        }
        outputCarryCount -= n;
        pendingInputCount += n;
        return 0;
    }

    double nextBar = info.barStart + info.beatsPerBar;
    if (nextBar < info.songPosition)
        nextBar = info.songPosition + 16.0;

    int consumed = 0;
    int hostRead = 0;
    int outPos = 0;
    int fifoCount = pendingInputCount;
    float gains[kSubBlock];
    while (D > 0) {
        const int L = D >= kSubBlock ? kSubBlock : (D + kGroup - 1) & ~(kGroup - 1);
        D -= L;
        const int consumedBefore = consumed;
        consumed += L;

        double clockEnd = 0.0;
        const double beats = beginSubBlock(info, L, nextBar, false, clockEnd);

        // Input: read ahead up to the last output position of this sub-block, then take L samples.
        const int readTo = std::min(n, carryAtStart + consumed);
        int left = fifoCount;
        for (int c = 0; c < channelCount; ++c) {
            float* fifo = carry + kCarryFloats * c + kOutputCarryFloats;
            int count = fifoCount;
            appendInput(fifo, count, channels[c].input, hostRead, readTo);
            float* const into = block + kBlockFloats * channels[c].blockChannel;
            for (int i = 0; i < L; i += 4) // L is a whole number of groups
                _mm_storeu_ps(into + i, _mm_loadu_ps(fifo + i));
            std::memmove(fifo, fifo + L, sizeof(float) * static_cast<size_t>(count - L));
            left = count - L;
        }
        hostRead = readTo;
        fifoCount = left;
        runTree(L, clearFrom, static_cast<uint32_t>(consumedBefore), static_cast<uint32_t>(consumed),
                D > 0 ? D / kGroup : 0);

        // The L samples of each channel the output takes (L is a whole number of groups, so of 4-sample vectors).
        // A mono sum reads both channels, so they are flushed first; otherwise each is flushed as it is scaled.
        if (monoSum)
            for (int c = 0; c < channelCount; ++c)
                AM_flushInvalid4(block + kBlockFloats * channels[c].blockChannel, L / 4);

        stepGains(gains, L, step, targetGain);
        // Output: the previous carry first, then the fresh samples; what does not fit becomes the new carry.
        const int carryOut = std::min(outputCarryCount, n - outPos);
        const int fit = std::min(L, n - outPos - carryOut);
        for (int c = 0; c < channelCount; ++c) {
            float* outCarry = carry + kCarryFloats * c;
            float* out = channels[c].output;
            const float* fresh = block + kBlockFloats * channels[c].blockChannel;
            const float* other = block + kBlockFloats * channels[channelCount - 1 - c].blockChannel;
            if (out && carryOut > 0)
                std::memcpy(out + outPos, outCarry, sizeof(float) * static_cast<size_t>(carryOut));
            float* const to = out ? out + outPos + carryOut : nullptr;
            if (monoSum) {
                if (to)
                    for (int i = 0; i < fit; ++i)
                        to[i] = (fresh[i] + other[i]) * gains[i];
                for (int i = fit; i < L; ++i)
                    outCarry[i - fit] = (fresh[i] + other[i]) * gains[i];
            } else {
                float* const samples = block + kBlockFloats * channels[c].blockChannel;
                flushAndScale(to, samples, gains, fit);
                if (fit < L)
                    flushAndScale(outCarry, samples + fit, gains + fit, L - fit);
            }
        }
        outPos += carryOut + fit;
        outputCarryCount = L - fit;

        info.songPosition += beats;
        info.clockPosition = clockEnd;
    }
    // The host input not yet read becomes pending input.
    for (int c = 0; c < channelCount; ++c) {
        float* fifo = carry + kCarryFloats * c + kOutputCarryFloats;
        int count = fifoCount;
        appendInput(fifo, count, channels[c].input, hostRead, n);
    }
    pendingInputCount = fifoCount + (n - hostRead);
    return static_cast<uint32_t>(consumed);
}

// What runLatencyPath does for a block that one sub-block covers while no output is carried and 16 samples are
// pending: the sub-block is the pending input and all host input but the last 16, which become the pending input;
// its output goes straight to the host. The same steps in the same order, without the FIFO shifts.
[[gnu::always_inline]] inline void AM_AudioManager::runSteadyStereo(const float* in0, const float* in1,
                                                                    float targetGain, int frames) noexcept
{
    const float* const inputs[2] = {in0, in1};
    AM_ProcessInfo& info = *processInfo;
    const int n = frames;
    const float step = (targetGain - currentGain) / static_cast<float>(n);

    double nextBar = info.barStart + info.beatsPerBar;
    if (nextBar < info.songPosition)
        nextBar = info.songPosition + 16.0;
    double clockEnd = 0.0;
    const double beats = beginSubBlock(info, n, nextBar, false, clockEnd);

    // All input is read before any output is written (in-place hosts). The buffers' addresses are taken once: the
    // vector stores could be stores to any member, which would have them read again for each channel.
    float* const carry = carryBuffers;
    float* const block = blockBuffer;
    for (int c = 0; c < 2; ++c) {
        float* const fifo = carry + kCarryFloats * c + kOutputCarryFloats;
        float* const into = block + kBlockFloats * c;
        copyGroups(into, fifo, kLatency);
        copyGroups(into + kLatency, inputs[c], n - kLatency);
        copyGroups(fifo, inputs[c] + (n - kLatency), kLatency);
    }
    runTree(n, 2, 0, static_cast<uint32_t>(n), 0);

    // The record, the host's output pointers and the block length are taken again only now (the tree never changes
    // them): fewer values held across it.
    AM_ProcessInfo& ended = *processInfo;
    float* const out0 = ended.outputs[0];
    float* const out1 = ended.outputs[1];
    const int m = ended.frames;
    if (step == 0.0f) {
        // As stepGains has it: the first gain as it stands, the others with 0 added.
        const float first = currentGain;
        currentGain += step;
        flushAndScaleFlat(out0, blockBuffer, first, currentGain, m);
        flushAndScaleFlat(out1, blockBuffer + kBlockFloats, first, currentGain, m);
    } else {
        float gains[kSubBlock];
        stepGains(gains, m, step, targetGain);
        flushAndScale(out0, blockBuffer, gains, m);
        flushAndScale(out1, blockBuffer + kBlockFloats, gains, m);
    }

    ended.songPosition += beats;
    ended.clockPosition = clockEnd;
    endBlock(m, static_cast<uint32_t>(m));
}

[[gnu::always_inline]] inline void AM_AudioManager::processStereo(int frames) noexcept
{
    AM_ProcessInfo& info = *processInfo;
    float* out0 = info.outputs[0];
    float* out1 = info.outputs[1];
    const float* in0 = info.inputs[0];
    // Two different outputs and an input (the second input may be missing), with host blocks of 16 to 64 samples
    // in whole groups, keep the latency FIFO in this steady state.
    if (out0 && out1 && out0 != out1 && in0 && outputCarryCount == 0 && pendingInputCount == kLatency &&
        frames > 0 && frames <= kSubBlock && frames % kGroup == 0) [[likely]] {
        const float* in1 = info.inputs[1] ? info.inputs[1] : in0;
        runSteadyStereo(in0, in1, mainCircuit->getOutputGain(), frames);
    } else {
        if (!out1)
            out1 = out0;
        if (!out0)
            out0 = out1;
        const bool mono = out0 == out1;
        const float* in1 = in0 ? (info.inputs[1] ? info.inputs[1] : in0) : nullptr;
        float target = mainCircuit->getOutputGain();
        if (mono)
            target *= 0.5f;
        // In mono, channel 0 carries the sum.
        LatencyChannel channels[2] = {{in0, out0, 0}, {in1, mono ? nullptr : out1, 1}};
        const uint32_t consumed = runLatencyPath(channels, 2, mono, 2, target, frames);
        outputCarryCount = kLatency - pendingInputCount; // (the steady block leaves both as they were)
        endBlock(frames, consumed);
    }
}

void AM_AudioManager::processMultiChannel()
{
    if (!processInfo || !mainCircuit)
        return;
    AM_ProcessInfo& info = *processInfo;
    const int frames = std::max(info.frames, 0);
    const int positions = hostPositions();
    mapHostChannels(channelLayout);
    info.channelLayoutRecord = &channelLayout;
    const bool metering = meterRequestCounter.load(std::memory_order_relaxed) > 0;
    if (metering)
        computeMeters(inputMeters, info.inputs, positions, frames, false);

    LatencyChannel channels[kMaxHostChannels];
    for (int p = 0; p < positions; ++p)
        channels[p] = {inputMap[p] >= 0 ? info.inputs[p] : nullptr, outputMap[p] >= 0 ? info.outputs[p] : nullptr,
                       p};
    const uint32_t consumed =
        runLatencyPath(channels, positions, false, (positions + 1) & ~1, mainCircuit->getOutputGain(), frames);
    outputCarryCount = kLatency - pendingInputCount;

    if (metering) {
        computeMeters(outputMeters, info.outputs, positions, frames, false);
        meterRequestCounter.fetch_sub(1, std::memory_order_relaxed);
    }
    endBlock(frames, consumed);
}

// ---------------------------------------------------------------------------------------------------------------
// The path without block latency

void AM_AudioManager::processWithoutBlockLatency()
{
    if (!processInfo || !mainCircuit)
        return;
    AM_ProcessInfo& info = *processInfo;
    const int n = std::max(info.frames, 0);
    const int positions = hostPositions();

    if (meterRequestCounter.load(std::memory_order_relaxed) > 0) {
        meterRequestCounter.fetch_sub(1, std::memory_order_relaxed);
        computeMeters(inputMeters, info.inputs, positions, n, true);
    }
    mapHostChannels(channelLayout);
    info.channelLayoutRecord = &channelLayout;

    const float target = mainCircuit->getOutputGain();
    const float step = n > 0 ? (target - currentGain) / static_cast<float>(n) : 0.0f;

    double nextBar = info.barStart + info.beatsPerBar;
    if (nextBar < info.songPosition)
        nextBar = info.songPosition + 16.0;

    const int clearFrom = (positions + 1) & ~1;
    int done = 0;
    while (done < n) {
        const int remaining = n - done;
        int L = remaining >= kSubBlock ? kSubBlock : remaining & ~(kGroup - 1);
        int real = L;
        if (L == 0) {
            // A last partial group runs as one group padded with silence, so every host sample is written.
            L = kGroup;
            real = remaining;
        }
        double clockEnd = 0.0;
        const double beats = beginSubBlock(info, real, nextBar, true, clockEnd);

        for (int p = 0; p < positions; ++p) {
            float* channel = blockBuffer + kBlockFloats * p;
            const float* in = inputMap[p] >= 0 ? info.inputs[p] : nullptr;
            if (in)
                std::memcpy(channel, in + done, sizeof(float) * static_cast<size_t>(real));
            else
                std::memset(channel, 0, sizeof(float) * static_cast<size_t>(real));
            if (real < L)
                std::memset(channel + real, 0, sizeof(float) * static_cast<size_t>(L - real));
        }
        for (int ch = clearFrom; ch < mainChannels; ++ch)
            std::memset(blockBuffer + kBlockFloats * ch, 0, sizeof(float) * kBlockFloats);

        deliverMidiEvents(static_cast<uint32_t>(done), static_cast<uint32_t>(done + real));
        info.groupsLeft = (remaining - real) / kGroup;
        int first = 0;
        int groups = L / kGroup;
        mainRun.callback(&first, &groups, &mainRun, &info);
        info.groupsDone += L / kGroup;

        const float startGain = currentGain;
        // As on the paths with latency, rounding never carries the gain past its target.
        const auto toward = [&](float g) { return step > 0.0f ? std::min(g, target) : std::max(g, target); };
        for (int p = 0; p < positions; ++p) {
            if (outputMap[p] < 0)
                continue;
            float* channel = blockBuffer + kBlockFloats * outputMap[p];
            float* out = info.outputs[p] + done;
            AM_flushInvalid4(channel, L / 4);
            float g = startGain;
            for (int i = 0; i < real; ++i) {
                g += step;
                out[i] = channel[i] * toward(g);
            }
        }
        currentGain = toward(startGain + step * static_cast<float>(real));

        info.songPosition += beats;
        info.clockPosition = clockEnd;
        done += real;
    }

    if (meterRequestCounter.load(std::memory_order_relaxed) > 0) {
        meterRequestCounter.fetch_sub(1, std::memory_order_relaxed);
        computeMeters(outputMeters, info.outputs, positions, n, true);
    }
    endBlock(n, static_cast<uint32_t>(n));
}

// ---------------------------------------------------------------------------------------------------------------
// Channel maps and level meters

void AM_AudioManager::mapHostChannels(AM_ChannelLayoutRecord& layout) noexcept
{
    const int positions = hostPositions();
    int outputs = 0;
    for (int p = 0; p < kMaxHostChannels; ++p) {
        const bool inPosition = p < positions;
        inputMap[p] = static_cast<int8_t>(inPosition && processInfo->inputs[p] ? p : -1);
        outputMap[p] = static_cast<int8_t>(inPosition && processInfo->outputs[p] ? p : -1);
        if (outputMap[p] >= 0)
            ++outputs;
    }
    layout.outputChannels = outputs;
    layout.layout = outputs == 1 ? AM_ChannelLayout_Mono : AM_ChannelLayout_Stereo;
}

void AM_AudioManager::computeMeters(float* meters, float* const* pointers, int positions, int frames,
                                    bool floorSmall) noexcept
{
    for (int c = 0; c < kMaxHostChannels; ++c) {
        const float* x = c < positions ? pointers[c] : nullptr;
        if (!x) {
            storeShared(meters[c], -1.0f);
            continue;
        }
        double sum = 0.0;
        for (int i = 0; i < frames; ++i)
            if (isValidFloat(x[i]))
                sum += static_cast<double>(x[i]) * x[i];
        const float previous = loadShared(meters[c]);
        const float rms = frames > 0 ? static_cast<float>(std::sqrt(sum * 0.03 / frames)) : 0.0f;
        float m = rms + 0.97f * (previous > 0.0f ? previous : 0.0f);
        if (floorSmall && m < 0.00001f)
            m = 0.0f;
        storeShared(meters[c], m);
    }
}

float AM_AudioManager::getInputMeter(int channel)
{
    meterRequestCounter.store(kMeterHoldBlocks, std::memory_order_relaxed);
    if (channel < 0 || channel >= kMaxHostChannels)
        return -1.0f;
    return loadShared(inputMeters[channel]);
}

float AM_AudioManager::getOutputMeter(int channel)
{
    meterRequestCounter.store(kMeterHoldBlocks, std::memory_order_relaxed);
    if (channel < 0 || channel >= kMaxHostChannels)
        return -1.0f;
    return loadShared(outputMeters[channel]);
}
