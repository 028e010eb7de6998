// The delay engine module: parameters, memory, clear requests and the block process that runs the four lines.

#include "product/QDXmain.h"

#include "AudioModulesFrame/AM_AudioManager.h"
#include "AudioModulesFrame/AM_CircuitObject.h"
#include "product/QDX_LineLanes.h"
#include "product/QDX_LoopGain.h"
#include "product/QDX_ParamWord.h"
#include "product/QDX_TimeBase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

std::atomic<int> gLiveEngines{0};

const AM_ParameterInfo kParameters[QDXm_ParameterCount] = {
    {0, "Dry", "Dry", k_continuous, 0.0f, 100.0f, 80.0f, 0xf, -1, 0, -1},
    {1, "Pnc", "Panic", k_integer, 0.0f, 1.0f, 0.0f, 0x100, -1, 1, -1},
    {2, "FBM", "MasterFeedback", k_continuous, 0.0f, 100.0f, 25.0f, 0xf, -1, 2, -1},
    {3, "Mtrx", "Matrix", k_integer, 0.0f, 6.0f, 0.0f, 0x0, -1, 3, -1},
    {4, "Wet", "Wet", k_continuous, 0.0f, 100.0f, 25.0f, 0xf, -1, 4, -1},
    {5, "Mfx1", "MXEffect12", k_integer, 0.0f, 5.0f, 0.0f, 0x0, -1, 5, -1},
    {6, "SC1", "SoftClip12", k_continuous, 0.0f, 100.0f, 25.0f, 0xf, -1, 6, -1},
    {7, "SCS1", "SoftClipSrc12", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 7, -1},
    {8, "SCD1", "SoftClipDpt12", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 8, -1},
    {9, "DC1", "Decimate12", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 9, -1},
    {10, "DCS1", "DecimateSrc12", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 10, -1},
    {11, "DCD1", "DecimateDpt12", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 11, -1},
    {12, "FS1", "FreqShift12", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 12, -1},
    {13, "FSS1", "FreqSrc12", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 13, -1},
    {14, "FSD1", "FreqDpt12", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 14, -1},
    {15, "PS1", "PhaseC12", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 15, -1},
    {16, "PSS1", "PhaseSrc12", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 16, -1},
    {17, "PSD1", "PhaseDpt12", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 17, -1},
    {18, "PSF1", "PhaseFB12", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 18, -1},
    {19, "HiD1", "HiPass12", k_continuous, 0.0f, 100.0f, 0.0f, 0xf, -1, 19, -1},
    {20, "LoD1", "LoPass12", k_continuous, 0.0f, 100.0f, 100.0f, 0xf, -1, 20, -1},
    {21, "Mfx2", "MXEffect34", k_integer, 0.0f, 5.0f, 0.0f, 0x0, -1, 21, -1},
    {22, "SC2", "SoftClip34", k_continuous, 0.0f, 100.0f, 25.0f, 0xf, -1, 22, -1},
    {23, "SCS2", "SoftClipSrc34", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 23, -1},
    {24, "SCD2", "SoftClipDpt34", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 24, -1},
    {25, "DC2", "Decimate34", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 25, -1},
    {26, "DCS2", "DecimateSrc34", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 26, -1},
    {27, "DCD2", "DecimateDpt34", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 27, -1},
    {28, "FS2", "FreqShift34", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 28, -1},
    {29, "FSS2", "FreqSrc34", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 29, -1},
    {30, "FSD2", "FreqDpt34", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 30, -1},
    {31, "PS2", "PhaseC34", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 31, -1},
    {32, "PSS2", "PhaseSrc34", k_integer, 0.0f, 0.0f, 0.0f, 0x10, -1, 32, -1},
    {33, "PSD2", "PhaseDpt34", k_continuous, -100.0f, 100.0f, 0.0f, 0xf, -1, 33, -1},
    {34, "PSF2", "PhaseFB34", k_continuous, 0.0f, 100.0f, 50.0f, 0xf, -1, 34, -1},
    {35, "HiD2", "HiPass34", k_continuous, 0.0f, 100.0f, 0.0f, 0xf, -1, 35, -1},
    {36, "LoD2", "LoPass34", k_continuous, 0.0f, 100.0f, 100.0f, 0xf, -1, 36, -1},
    {37, "FBMd", "FeedbackMode", k_integer, 0.0f, 1.0f, 0.0f, 0x0, -1, 37, -1},
    {38, "DyMo1", "CompMode1", k_integer, 0.0f, 2.0f, 0.0f, 0x0, -1, 38, -1},
    {39, "DyPS1", "CompPeakSource1", k_integer, 0.0f, 3.0f, 0.0f, 0x0, -1, 39, -1},
    {40, "DyCT1", "CompTarget1", k_integer, 0.0f, 3.0f, 0.0f, 0x0, -1, 40, -1},
    {41, "DyLk1", "CompLink1", k_integer, 0.0f, 1.0f, 0.0f, 0x0, -1, 41, -1},
    {42, "DyTh1", "CompThreshold1", k_continuous, -96.0f, 0.0f, -12.0f, 0xf, -1, 42, -1},
    {43, "DyCp1", "Compression1", k_continuous, 0.0f, 10.0f, 5.0f, 0xf, -1, 43, -1},
    {44, "DyAt1", "CompAttack1", k_continuous, 0.0f, 10.0f, 3.0f, 0xf, -1, 44, -1},
    {45, "DyRe1", "CompRelease1", k_continuous, 0.0f, 12.0f, 7.0f, 0xf, -1, 45, -1},
    {46, "DyGr1", "ComGainreduction1", k_meter, 0.0f, 36.0f, 0.0f, 0x0, -1, 46, -1},
    {47, "DyOu1", "CompOutput1", k_continuous, -24.0f, 24.0f, 0.0f, 0xf, -1, 47, -1},
    {48, "DyMo2", "CompMode2", k_integer, 0.0f, 2.0f, 0.0f, 0x0, -1, 48, -1},
    {49, "DyPS2", "CompPeakSource2", k_integer, 0.0f, 3.0f, 0.0f, 0x0, -1, 49, -1},
    {50, "DyCT2", "CompTarget2", k_integer, 0.0f, 3.0f, 0.0f, 0x0, -1, 50, -1},
    {51, "DyLk2", "CompLink2", k_integer, 0.0f, 1.0f, 0.0f, 0x0, -1, 51, -1},
    {52, "DyTh2", "CompThreshold2", k_continuous, -96.0f, 0.0f, -12.0f, 0xf, -1, 52, -1},
    {53, "DyCp2", "Compression2", k_continuous, 0.0f, 10.0f, 5.0f, 0xf, -1, 53, -1},
    {54, "DyAt2", "CompAttack2", k_continuous, 0.0f, 10.0f, 3.0f, 0xf, -1, 54, -1},
    {55, "DyRe2", "CompRelease2", k_continuous, 0.0f, 12.0f, 7.0f, 0xf, -1, 55, -1},
    {56, "DyGr2", "ComGainreduction2", k_meter, 0.0f, 36.0f, 0.0f, 0x0, -1, 56, -1},
    {57, "DyOu2", "CompOutput2", k_continuous, -24.0f, 24.0f, 0.0f, 0xf, -1, 57, -1},
};

const AM_ValueName kMatrixNames[7] = {"Four mono",    "Dual Pingpong", "Quad Pingpong", "Quad Permute",
                                      "Quad Network", "12 into 34",    "User Matrix"};
const AM_ValueName kEffectNames[6] = {"off", "SoftClip", "Decimate", "Phaser", "SideBand", "Filter"};
const AM_ValueName kFeedbackModeNames[2] = {"Proportional", "Linear"};
const AM_ValueName kCompModeNames[3] = {"Bypass", "PeakComp", "Maximize"};
const AM_ValueName kCompSignalNames[4] = {"Dry", "1+2", "3+4", "Mix"};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Module

namespace {

constexpr int kMaxFrames = 4; // a sub-block holds at most 64 samples
constexpr int kChannelFloats = 64;
constexpr int kControlSteps = 16; // values per modulation buffer (one per 4 samples)

int32_t loadWord(int32_t& word) { return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed); }
void storeWord(int32_t& word, int32_t value) { std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed); }

// What the frames need of the dynamics units in a call where at least one works: their routing (call slots and
// frames, kept in the voice), their values (a working unit's gain stage reads them every frame and writes its meter
// into them) and where their source and target frames lie at the first frame.
struct DynamicsPlan {
    // Left unset unless the unit works (the parameter block's defaults would otherwise be written every call).
    union UnitValues {
        UnitValues() {}
        QDX_DynamicsParams values;
    };
    const QDX_DynamicsRouting* routing;
    UnitValues unit[2];
    float* first[2][2]; // [unit][source, target]: the left frame at the call's first frame
};

// The routing from the words a call read (kept apart: the words rarely change). A unit in "Bypass" gets slots that
// do nothing. "Dry" is the input pair, "Mix" the output pair (the same channels when the engine runs in place);
// those move on by a frame each frame, the line frames stay where they are.
[[gnu::noinline]] void deriveDynamicsRouting(QDX_DynamicsRouting& r, const int32_t word[2][3],
                                             const DynamicsPlan& plan)
{
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 3; ++k)
            r.word[h][k] = word[h][k];
        r.used[h] = word[h][0] > 0;
        if (r.used[h])
            qdxDynamicsSetup(&plan.unit[h].values, &r.calls[h]);
        else
            r.calls[h] = {qdxDynamicsNone, qdxDynamicsNone, qdxDynamicsNone, qdxDynamicsNone, 0, 0};
    }
    r.afterOutput = false;
    for (const QDX_DynamicsCalls& d : r.calls)
        r.afterOutput = r.afterOutput || d.postCopy != qdxDynamicsNone || d.postGain != qdxDynamicsNone;
    // The frames where qdxDynamicsFrames finds them, as offsets within one probe block (nothing is read from it):
    // a pair's channels at 0 and a channel on, the line frames after them. Base 0 stands for the input pair, 1 for
    // the output pair ("Mix"), 2 for the line frames.
    float probe[3 * kChannelFloats];
    float* const pair = probe;
    float* const lineFrames = probe + 2 * kChannelFloats;
    for (int h = 0; h < 2; ++h)
        for (int role = 0; role < 2; ++role) {
            const int32_t signal = role == 0 ? r.calls[h].source : r.calls[h].target;
            float* left = nullptr;
            float* right = nullptr;
            qdxDynamicsFrames(signal, pair, pair + kChannelFloats, lineFrames, &left, &right);
            const bool onLines = left != pair;
            r.base[h][role] = onLines ? 2 : (signal == 3 ? 1 : 0);
            r.offset[h][role] = onLines ? static_cast<int32_t>(left - lineFrames) : 0;
            r.right[h][role] = static_cast<int32_t>(right - left);
            r.move[h][role] = onLines ? 0 : QDX_FrameSamples;
        }
    r.valid = 1;
}

// Fills the plan: copies each working unit's values, takes the routing from the voice (derived again when a unit's
// CompMode, CompPeakSource or CompTarget differs from what it came from), then finds the first frames. Kept apart
// from the engine's process routine: most calls have no dynamics at all.
[[gnu::noinline]] void planDynamics(DynamicsPlan& plan, QDX_DynamicsRouting& routing, QDXmainParams& live,
                                    int32_t mode0, int32_t mode1, float* inL, float* outL, float* lineOut)
{
    const int32_t mode[2] = {mode0, mode1};
    // The routing's words of each unit: its mode, and for a working unit its source and target (0 otherwise).
    int32_t word[2][3] = {{mode0, 0, 0}, {mode1, 0, 0}};
    bool same = routing.valid != 0;
    for (int h = 0; h < 2; ++h) {
        if (mode[h] > 0) {
            const QDX_DynamicsParams& from = live.dynamics[h];
            QDX_DynamicsParams& to = plan.unit[h].values;
            to.mode = mode[h];
            to.peakSource = word[h][1] = qdxLoadParam(from.peakSource);
            to.target = word[h][2] = qdxLoadParam(from.target);
            to.link = qdxLoadParam(from.link);
            to.threshold = qdxLoadParam(from.threshold);
            to.compression = qdxLoadParam(from.compression);
            to.attack = qdxLoadParam(from.attack);
            to.release = qdxLoadParam(from.release);
            to.gainReduction = qdxLoadParam(from.gainReduction);
            to.output = qdxLoadParam(from.output);
        }
        same = same && routing.word[h][0] == word[h][0] && routing.word[h][1] == word[h][1] &&
               routing.word[h][2] == word[h][2];
    }
    if (!same)
        deriveDynamicsRouting(routing, word, plan);
    plan.routing = &routing;
    float* const base[3] = {inL, outL, lineOut};
    for (int h = 0; h < 2; ++h)
        for (int role = 0; role < 2; ++role)
            plan.first[h][role] = base[routing.base[h][role]] + routing.offset[h][role];
}

// The line filters that run on a whole channel of the call: a line on Flow `leftFlow` filters `left`, one on the
// Flow after it `right`. With flushStates, each filter that ran leaves its state flushed.
void runChannelFilters(QDX_LineVoice* const* lines, const int32_t* flow, int32_t leftFlow, float* left, float* right,
                       int count, bool flushStates)
{
    for (int i = 0; i < QDX_NumLines; ++i) {
        if (flow[i] != leftFlow && flow[i] != leftFlow + 1)
            continue;
        qdxFilterRun(&lines[i]->filter, &lines[i]->filterMotion, flow[i] == leftFlow ? left : right, count);
        if (flushStates)
            qdxFlush4(lines[i]->filter.state);
    }
}

// The units' slots at a frame: pre (true) or post the output stages.
inline void runDynamics(DynamicsPlan& plan, QDXmainVoice* voice, const AM_ProcessInfo* info, int frame, bool pre)
{
    const QDX_DynamicsRouting& r = *plan.routing;
    for (int h = 0; h < 2; ++h) {
        float* const sourceL = plan.first[h][0] + r.move[h][0] * frame;
        float* const targetL = plan.first[h][1] + r.move[h][1] * frame;
        const QDX_DynamicsCalls& d = r.calls[h];
        (pre ? d.preCopy : d.postCopy)(sourceL, sourceL + r.right[h][0], &plan.unit[h].values, &voice->dynamics[h],
                                       info);
        (pre ? d.preGain : d.postGain)(targetL, targetL + r.right[h][1], &plan.unit[h].values, &voice->dynamics[h],
                                       info);
    }
}

// The engine-wide values a call uses, each read once as it stands at the start of the call.
struct CallValues {
    float dry;
    float wet;
    float masterFeedback;
    int32_t panic;
    int32_t matrix;
    int32_t feedbackMode;
};

} // namespace

QDXmain::QDXmain(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name)
{
    configure(AM_ModuleFlag_Flagged | AM_ModuleFlag_Split, QDXm_ParameterCount, 1, 0, 0);
    gLiveEngines.fetch_add(1, std::memory_order_relaxed);
}

QDXmain::~QDXmain() { gLiveEngines.fetch_sub(1, std::memory_order_relaxed); }

int QDXmain::liveCount() { return gLiveEngines.load(std::memory_order_relaxed); }

const AM_ParameterInfo* QDXmain::parameterTable() { return kParameters; }

int QDXmain::getVoiceDataSize() { return static_cast<int>(sizeof(QDXmainVoice)); }

int QDXmain::getStateSize() { return static_cast<int>(sizeof(QDXmainState)); }

QDXmainState* QDXmain::getState() const { return reinterpret_cast<QDXmainState*>(stateMemory); }

QDXmainVoice* QDXmain::getVoice(int voice) const
{
    if (!voiceData || voice < 0 || voice >= voices)
        return nullptr;
    const long stride = voices > 1 ? static_cast<long>(voiceStride & ~3) : 0;
    return reinterpret_cast<QDXmainVoice*>(voiceData + voice * stride);
}

// Voice v of copy c lies at v * stride from the copy's first voice.
template <class Visit>
static void forEachVoice(QDXmain& engine, int voice, Visit visit)
{
    for (int copy = 0; copy < engine.getCopies(); ++copy) {
        auto* first = static_cast<uint8_t*>(engine.getVoiceData(copy));
        if (!first)
            return;
        const long stride = engine.getVoices() > 1 ? static_cast<long>(engine.getVoiceStride() & ~3) : 0;
        for (int v = 0; v < engine.getVoices(); ++v)
            if (voice < 0 || v == voice)
                visit(*reinterpret_cast<QDXmainVoice*>(first + v * stride));
    }
}

void QDXmain::initState(AM_ProcessInfo*)
{
    if (stateMemory) {
        auto* state = new (stateMemory) QDXmainState();
        state->flaggedIndex = flaggedIndex;
    }
    if (voiceData)
        forEachVoice(*this, -1, [](QDXmainVoice& v) { storeWord(v.clearRequest, 0); });
}

const AM_ParameterInfo* QDXmain::getParameterDescriptor(int localIndex)
{
    return localIndex >= 0 && localIndex < QDXm_ParameterCount ? &kParameters[localIndex] : nullptr;
}

int QDXmain::getValueNames(int localIndex, const AM_ValueName** names)
{
    const AM_ValueName* rows = nullptr;
    int count = 0;
    switch (localIndex) {
    case QDXm_Matrix:
        rows = kMatrixNames;
        count = 7;
        break;
    case QDXm_Slot12:
    case QDXm_Slot34:
        rows = kEffectNames;
        count = 6;
        break;
    case QDXm_FeedbackMode:
        rows = kFeedbackModeNames;
        count = 2;
        break;
    case QDXm_Dynamics1:
    case QDXm_Dynamics2:
        rows = kCompModeNames;
        count = 3;
        break;
    case QDXm_Dynamics1 + 1: // CompPeakSource, CompTarget
    case QDXm_Dynamics1 + 2:
    case QDXm_Dynamics2 + 1:
    case QDXm_Dynamics2 + 2:
        rows = kCompSignalNames;
        count = 4;
        break;
    default:
        return 0;
    }
    if (names)
        *names = rows;
    return count;
}

void* QDXmain::getParameterAddress(int localIndex)
{
    if (!stateMemory || localIndex < 0 || localIndex >= QDXm_ParameterCount)
        return nullptr;
    return stateMemory + 4 * localIndex;
}
static_assert(offsetof(QDXmainState, params) == 0);

int QDXmain::voiceEvent(int voice, int gate, float, float, AM_ProcessInfo*)
{
    if (gate == 1 && voice >= 0 && voice < voices && voiceData)
        forEachVoice(*this, voice, [](QDXmainVoice& v) { storeWord(v.clearRequest, 1); });
    return 0;
}

void QDXmain::reset()
{
    if (voiceData)
        forEachVoice(*this, -1, [](QDXmainVoice& v) { storeWord(v.clearRequest, 1); });
}

AM_ProcessCallback QDXmain::getProcessCallback(AM_ProcessInfo*)
{
    reset();
    return processDelayEngine;
}

void QDXmain::createDelayLines()
{
    if (lines[0])
        return;
    QDXchannel::createDelayLines(this, this, lines);
}

QDXchannel* QDXmain::getLine(int lineIndex) const
{
    return lineIndex >= 0 && lineIndex < QDX_NumLines ? lines[lineIndex] : nullptr;
}

void QDXmain::registerLine(int lineIndex, int voice, QDX_LineParams* params, QDX_LineVoice* record)
{
    if (lineIndex < 0 || lineIndex >= QDX_NumLines)
        return;
    if (QDXmainState* state = getState())
        state->lineParams[lineIndex] = params;
    if (voiceData && voice >= 0 && voice < voices)
        forEachVoice(*this, voice, [&](QDXmainVoice& v) { v.lineVoice[lineIndex] = record; });
}

// ---------------------------------------------------------------------------------------------------------------
// Block process

namespace {

// 1 / N for a call of n frames (N = 16 n samples), as the division gives it.
constexpr float kCallStep[kMaxFrames + 1] = {0.0f, 1.0f / 16.0f, 1.0f / 32.0f, 1.0f / 48.0f, 1.0f / 64.0f};
// 1 / 64: the lines' glides over a span.
constexpr float kSpanStep = kCallStep[kMaxFrames];

// The plan from the words this call read (kept apart: the words rarely change).
[[gnu::noinline]] void derivePlan(QDX_EngineCallPlan& plan, __m128i lines01, __m128i lines23, int32_t matrixWord,
                                  int32_t effect0, int32_t effect1)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(plan.lineWords), lines01);
    _mm_store_si128(reinterpret_cast<__m128i*>(plan.lineWords + 4), lines23);
    const __m128 first = _mm_castsi128_ps(lines01);
    const __m128 second = _mm_castsi128_ps(lines23);
    const __m128i inputWords = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i flowWords = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(plan.input), qdxClampIndex4(inputWords, QDX_InputCount));
    _mm_store_si128(reinterpret_cast<__m128i*>(plan.flow), qdxClampIndex4(flowWords, QDX_FlowCount));
    plan.flows = 1u << plan.flow[0] | 1u << plan.flow[1] | 1u << plan.flow[2] | 1u << plan.flow[3];
    plan.matrixWord = matrixWord;
    plan.matrix = qdxSelectMatrix(matrixWord);
    plan.effectWord[0] = effect0;
    plan.effectWord[1] = effect1;
    for (int s = 0; s < 2; ++s) {
        const int effect = qdxClampIndex(plan.effectWord[s], QDX_EffectCount);
        plan.effectNumber[s] = effect;
        plan.effect[s] = qdxEffectFunctionsWithinCall[effect];
        plan.effectLast[s] = qdxEffectFunctions[effect];
    }
    plan.valid = 1;
}

// The lines whose Flow changed (flowBefore: the plan's before it was derived again) take their filters to another
// place in the signal path, where each starts as a filter newly placed there, its state empty. What it held where it
// was (a resonant filter's ringing, charged by the engine's output or by a loop) would otherwise ring on in the new
// place: switched back and forth, a filter carries what the engine's output holds into its input or into a loop,
// past the level protection of every line, and the engine runs away.
[[gnu::noinline]] void emptyMovedFilters(QDX_LineVoice* const lines[4], const int32_t flowBefore[4],
                                         const int32_t flow[4])
{
    for (int k = 0; k < QDX_NumLines; ++k)
        if (flow[k] != flowBefore[k])
            qdxEmptyFilter(lines[k]->filter, lines[k]->filterMotion);
}

// What the four lines wrote so far in the call (sums of squares), line k in lane k.
inline __m128 linesSumSquares(QDX_LineVoice* const lines[4])
{
    return _mm_setr_ps(lines[0]->sumSquares, lines[1]->sumSquares, lines[2]->sumSquares, lines[3]->sumSquares);
}

// After a frame's input stages (sumsBefore: linesSumSquares before them): the lines whose frame passed their limit
// (burstLimits) times the square of their level (a level that is not a number counts as 1) are held down.
inline void holdBursts(QDX_LineVoice* const lines[4], __m128 sumsBefore, __m128 limits)
{
    const __m128 frame = _mm_sub_ps(linesSumSquares(lines), sumsBefore);
    const __m128 floor = _mm_max_ps(
        _mm_setr_ps(lines[0]->level, lines[1]->level, lines[2]->level, lines[3]->level), _mm_set1_ps(1.0f));
    const int loud = _mm_movemask_ps(_mm_cmpgt_ps(frame, _mm_mul_ps(_mm_mul_ps(floor, floor), limits)));
    if (loud) [[unlikely]] {
        alignas(16) float sums[4];
        _mm_store_ps(sums, frame);
        qdxLinesHoldBursts(lines, loud, sums);
    }
}

// What a line's frame (sum of squares) may reach over the square of its level before it is held: QDX_BurstRatio^2
// times the frame's samples for a line whose loop may grow (bit k of growing), infinity (never) for the others.
inline __m128 burstLimits(int32_t growing)
{
    const __m128i lane = _mm_setr_epi32(1, 2, 4, 8);
    const __m128 on = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(growing), lane), lane));
    return _mm_or_ps(_mm_and_ps(on, _mm_set1_ps(QDX_BurstRatio * QDX_BurstRatio * QDX_FrameSamples)),
                     _mm_andnot_ps(on, _mm_set1_ps(std::numeric_limits<float>::infinity())));
}

// The bound per pass over which a loop counts as one that may grow. The DC blocker lifts the top of the band by up
// to 2 / (1 + R) (0.14 % at 44.1 kHz, 0.8 % at 8 kHz), a loop that passes 1 by so little grows slowly enough for
// the smoothed level to hold it, and no loop with feedback gains at most 1 and filters that do not resonate comes
// near this.
constexpr float kGrowthLimit = 1.01f;

// How far over its bound an effect whose bound rose within a span is taken.
constexpr float kMovingEffectRoom = 1.0625f;

// A loop whose stages move (a filter or Phaser swept, stepped by a modulation source) or whose settings change may
// grow in one span and not in the next, while what it grew still circulates: a line found on a loop that may grow
// stays held for this many seconds after the last finding that said so.
constexpr float kHeldAfterGrowth = 0.5f;

// The lines found on growing loops get their spans of hold (heldSpans: kHeldAfterGrowth in spans); held are those
// found and those with spans left.
inline void holdFound(QDX_LoopWatch& w, int32_t heldSpans)
{
    int32_t held = w.found;
    for (int k = 0; k < QDX_NumLines; ++k) {
        if (w.found >> k & 1)
            w.heldSpans[k] = heldSpans;
        if (w.heldSpans[k] > 0)
            held |= 1 << k;
    }
    w.growing = held;
}

// At a span's set-up, before the finding: the spans of hold of the lines no longer found count down by one.
inline void countHeldSpans(QDX_LoopWatch& w)
{
    if (w.growing & ~w.found) [[unlikely]] {
        int32_t held = w.found;
        for (int k = 0; k < QDX_NumLines; ++k)
            if (!(w.found >> k & 1) && --w.heldSpans[k] > 0)
                held |= 1 << k;
        w.growing = held;
    }
}

// Finds which lines' loops may grow over what is left of the span: at its set-up (after the lines' set-up and the
// feedback gains) and again at each later call of the span, before the call's frames, where an effect's set-up, a
// "User Matrix" weight, the plan or a clear changed what the last finding took. standing: the lines' set-up and the
// feedback gains stood as they were (their filters, times and gains unchanged), so the filters' peaks are taken
// over from the last finding; the rest is found again where the matrix, an effect's largest gain or a weight
// changed. spanLeft: the samples of the span still to run (64 at its set-up); callLeft: those of the call (the
// effects' ramps run over a call).
[[gnu::noinline]] void findGrowingLoops(QDXmainVoice* voice, const QDX_EngineCallPlan& plan,
                                        const QDX_LineParams* const lineParams[4], const QDXmainParams& live,
                                        bool standing, float dcCoefficient, int spanLeft, int callLeft,
                                        float sampleRate)
{
    QDX_LoopWatch& w = voice->loops;
    // Within a span nothing the calls change can take a line off the finding, so where it holds every line there is
    // nothing to add.
    if (w.valid && w.found == 0xF && spanLeft < QDX_FrameSamples * kMaxFrames)
        return;
    QDX_LineVoice* const* const lines = voice->lineVoice;
    const bool user = qdxClampIndex(plan.matrixWord, 7) == 6;
    float weights[16] = {};
    if (user)
        for (int k = 0; k < QDX_NumLines; ++k)
            for (int j = 0; j < 4; ++j)
                weights[4 * k + j] = qdxLoadParam(lineParams[k]->feedback[j]);
    float effectPeak[2] = {qdxEffectPeakOf(plan.effectNumber[0], voice->slot[0], live.slot[0], callLeft),
                           qdxEffectPeakOf(plan.effectNumber[1], voice->slot[1], live.slot[1], callLeft)};
    // Within a span, an effect whose bound fell (a Phaser's centre slowing down) is covered by the finding made with
    // the larger one: found again from the next span's set-up on.
    const bool within = spanLeft < QDX_FrameSamples * kMaxFrames;
    const bool effectsCovered = within ? effectPeak[0] <= w.effectPeak[0] && effectPeak[1] <= w.effectPeak[1]
                                       : effectPeak[0] == w.effectPeak[0] && effectPeak[1] == w.effectPeak[1];
    if (standing && w.valid && w.matrixWord == plan.matrixWord && effectsCovered &&
        (!user || std::memcmp(weights, w.weights, sizeof weights) == 0))
        return;
    // A Phaser or "Filter" whose bound rose within the span moves (its set-up ramps anew at each call): found with
    // some room above it, so the next calls' rises need no finding of their own.
    if (within && w.valid && standing && w.matrixWord == plan.matrixWord)
        for (int s = 0; s < 2; ++s)
            if ((plan.effectNumber[s] == 3 || plan.effectNumber[s] == 5) && effectPeak[s] > w.effectPeak[s])
                effectPeak[s] *= kMovingEffectRoom;
    if (!standing || !w.valid) {
        // A filter's peak is found again where it glides or its coefficients are not those it was found for.
        const float dcPeak = qdxDcBlockerPeak(dcCoefficient);
        for (int k = 0; k < QDX_NumLines; ++k) {
            const QDX_Biquad& filter = lines[k]->filter;
            if (plan.flow[k] != 1) {
                w.filterPeak[k] = dcPeak;
                w.filterKept[k] = 0;
                continue;
            }
            if (!qdxCoefficientsStand(filter.coeff, filter.decrement)) {
                // Gliding: bounded along the glide's whole path and with its motion (its ends say nothing of the
                // filters between them, and a moving filter lifts what passes it beyond every frozen response).
                w.filterPeak[k] = dcPeak * qdxGlidingBiquadPeak(filter.coeff, filter.decrement, filter.leak, spanLeft);
                w.filterKept[k] = 0;
                continue;
            }
            // Standing: its peak, taken over where it stands where it stood when last found.
            const bool kept = w.valid && w.filterKept[k] && w.dcPeak == dcPeak &&
                              std::memcmp(filter.coeff, w.filterCoeff[k], sizeof filter.coeff) == 0;
            const float peak = kept ? w.endPeak[k] : qdxBiquadPeak(filter.coeff, filter.leak);
            w.filterPeak[k] = dcPeak * peak;
            std::memcpy(w.filterCoeff[k], filter.coeff, sizeof filter.coeff);
            w.endPeak[k] = peak;
            w.filterKept[k] = 1;
        }
        w.dcPeak = dcPeak;
    }
    // Each gain as large as it is now or where its ramp over the span ends.
    float feedbackGain[4];
    for (int j = 0; j < 4; ++j) {
        const float now = voice->feedback.gain[j];
        feedbackGain[j] =
            std::max(std::fabs(now), std::fabs(now + voice->feedback.increment[j] * static_cast<float>(spanLeft)));
    }
    float gain[4][4];
    qdxMatrixGains(plan.matrixWord, lineParams, feedbackGain, gain);
    // (A path the matrix does not take stays 0, whatever the stages' bounds, infinite ones included.)
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            if (gain[k][j] != 0.0f)
                gain[k][j] *= w.filterPeak[k] * effectPeak[j / 2];
    w.found = qdxGrowingLoops(gain, kGrowthLimit);
    const float heldTime = kHeldAfterGrowth * kSpanStep * sampleRate; // in spans
    holdFound(w, heldTime >= 1.0f && heldTime < 1e6f ? static_cast<int32_t>(heldTime) : 1);
    w.matrixWord = plan.matrixWord;
    std::memcpy(w.weights, weights, sizeof weights);
    w.effectPeak[0] = effectPeak[0];
    w.effectPeak[1] = effectPeak[1];
    w.valid = 1;
}

// Whether a "User Matrix" weight differs from those the loops were found with (as bits: a weight that is not a
// number differs too).
inline bool weightsChanged(const QDX_LineParams* const lineParams[4], const float found[16])
{
    __m128i differ = _mm_setzero_si128();
    for (int k = 0; k < QDX_NumLines; ++k) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lineParams[k]->feedback));
        const __m128i then = _mm_loadu_si128(reinterpret_cast<const __m128i*>(found + 4 * k));
        differ = _mm_or_si128(differ, _mm_xor_si128(now, then));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF;
}

// The loops found again for a "User Matrix" weight that changed within a call (the matrix reads its weights at every
// frame); the burst limits of the lines as they then stand.
[[gnu::noinline]] __m128 weightsFound(QDXmainVoice* voice, const QDX_EngineCallPlan& plan,
                                      const QDX_LineParams* const lineParams[4], const QDXmainParams& live,
                                      float dcCoefficient, int spanLeft, int callLeft, float sampleRate)
{
    findGrowingLoops(voice, plan, lineParams, live, true, dcCoefficient, spanLeft, callLeft, sampleRate);
    return burstLimits(voice->loops.growing);
}

// The engine's clear request taken: the effect slots cleared. Where lines are cleared with it (a reset resets them
// too, Panic clears them), the lines' span ends at once, so that their clear comes before this call's frames and
// what these write into the lines is kept; a clear of the engine alone (its callbacks refreshed) leaves the span
// running, its glides uncut.
[[gnu::noinline]] void clearEngine(QDXmainVoice* voice)
{
    storeWord(voice->clearRequest, 0);
    voice->loops = QDX_LoopWatch{};
    qdxEffectSlotClear(&voice->slot[0]);
    qdxEffectSlotClear(&voice->slot[1]);
    QDX_LineVoice* const* const lines = voice->lineVoice;
    if (voice->spanFrames > 0 && voice->spanFrames < kMaxFrames &&
        (lines[0]->clearRequest | lines[1]->clearRequest | lines[2]->clearRequest | lines[3]->clearRequest) != 0) {
        qdxLinesEndCall4(lines, kCallStep[voice->spanFrames]);
        voice->spanFrames = 0;
    }
}

} // namespace

// On a cache line of its own: its frame loop then runs as fast whatever code lies before it (placed at 16 bytes, a
// change elsewhere in the library moved the whole engine by up to 3 % either way).
[[gnu::aligned(64)]] void processDelayEngine(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record,
                                             AM_ProcessInfo* info)
{
    if (!firstGroup || !groupCount || !record || !info || !info->blockBuffer)
        return;
    const int f = *firstGroup;
    const int n = *groupCount;
    auto* state = static_cast<QDXmainState*>(record->state);
    auto* voice = static_cast<QDXmainVoice*>(record->voiceData);
    const int inChannel = record->inputOffset;
    const int outChannel = record->outputOffset;
    // The frames f .. f + n - 1 lie within the sub-block (f < 0 or n <= 0 wrap to large unsigned values).
    if (!state || !voice || static_cast<unsigned>(f) >= kMaxFrames ||
        static_cast<unsigned>(n) - 1u >= static_cast<unsigned>(kMaxFrames - f))
        return;
    if (info->mainChannels > 0 && (inChannel + 2 > info->mainChannels || outChannel + 2 > info->mainChannels))
        return;

    const int N = QDX_FrameSamples * n;
    const float step = kCallStep[n];
    const int start = f * QDX_FrameSamples;
    float* inL = info->blockBuffer + inChannel * kChannelFloats + start;
    float* inR = inL + kChannelFloats;
    float* outL = info->blockBuffer + outChannel * kChannelFloats + start;
    float* outR = outL + kChannelFloats;

    // The lines' registered parameter blocks and records (registration happens on the set-up path only).
    QDX_LineParams* const* const lineParams = state->lineParams;
    QDX_LineVoice* const* const lines = voice->lineVoice;
    for (int i = 0; i < QDX_NumLines; ++i) {
        // Lines register at their first reset; until then the signal passes as it came.
        if (!lineParams[i] || !lines[i]) {
            if (inChannel != outChannel) {
                std::memcpy(outL, inL, sizeof(float) * static_cast<size_t>(N));
                std::memcpy(outR, inR, sizeof(float) * static_cast<size_t>(N));
            }
            return;
        }
    }
    // All four lines with their rings: their per-sample reading and input stages run side by side in SIMD lanes.
    const bool lanes = qdxLanesUsable(lines);

    // 1. DC blocker of the line inputs.
    const float dcCoefficient = qdxDcBlockerCoefficient(info);

    // 2. The engine's modulation slots, then the values as they stand for this call.
    const int flagged = state->flaggedIndex;
    if (info->matrixSlotCount > 0)
        AM_CircuitObject::applyModulationSlots(flagged, f, n, info);
    // Only the values this call reads are taken: the slots' and units' own set-ups read theirs (step 6).
    QDXmainParams& live = state->params;
    const CallValues p = {qdxLoadParam(live.dry),   qdxLoadParam(live.wet),    qdxLoadParam(live.masterFeedback),
                          qdxLoadParam(live.panic), qdxLoadParam(live.matrix), qdxLoadParam(live.feedbackMode)};

    // 3. Panic: one press clears the engine and the lines once.
    if (p.panic != 0) {
        if (!voice->panicLatch) {
            storeWord(voice->clearRequest, 1);
            for (int i = 0; i < QDX_NumLines; ++i)
                storeWord(lines[i]->clearRequest, 1);
        }
        voice->panicLatch = 1;
    } else {
        voice->panicLatch = 0;
    }

    // 4. Levels.
    const float wet = p.wet / 100.0f;
    const float dry = p.dry / 100.0f;

    // The call's plan: each line's Input and Flow and the slots' MXEffect read once as whole words (other threads
    // write them during a call; a line's two words, the first of its block, in one 8-byte read), the plan derived
    // again when one of them or Matrix differs from what it came from.
    QDX_EngineCallPlan& plan = voice->plan;
    {
        static_assert(offsetof(QDX_LineParams, input) == 0 && offsetof(QDX_LineParams, flow) == 4);
        const auto words = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lineParams[k])); };
        const __m128i lines01 = _mm_unpacklo_epi64(words(0), words(1));
        const __m128i lines23 = _mm_unpacklo_epi64(words(2), words(3));
        const int32_t effect0 = qdxLoadParam(live.slot[0].effect);
        const int32_t effect1 = qdxLoadParam(live.slot[1].effect);
        const __m128i same =
            _mm_and_si128(_mm_cmpeq_epi32(lines01, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.lineWords))),
                          _mm_cmpeq_epi32(lines23, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.lineWords + 4))));
        if ((_mm_movemask_epi8(same) != 0xFFFF) | (p.matrix != plan.matrixWord) | (effect0 != plan.effectWord[0]) |
            (effect1 != plan.effectWord[1]) | (plan.valid == 0)) {
            alignas(16) int32_t flowBefore[QDX_NumLines];
            std::memcpy(flowBefore, plan.flow, sizeof flowBefore);
            const bool derived = plan.valid != 0;
            derivePlan(plan, lines01, lines23, p.matrix, effect0, effect1);
            voice->loops.valid = 0; // a line's Flow, the matrix or an effect changed
            if (derived && std::memcmp(flowBefore, plan.flow, sizeof flowBefore) != 0)
                emptyMovedFilters(lines, flowBefore, plan.flow);
        }
    }
    const int32_t* const input = plan.input;
    const int32_t* const flow = plan.flow;
    const unsigned flows = plan.flows;

    // 6. Effect set-up, slot 1 then 2; the dynamics units' routing follows with the frames' set-up (step 10).
    const int32_t clearRequest = loadWord(voice->clearRequest);
    if ((plan.effectNumber[0] | plan.effectNumber[1]) != 0) // both slots "Off" (0) set nothing up
        for (int s = 0; s < 2; ++s)
            qdxEffectSlotSetupNumber(plan.effectNumber[s], &live.slot[s], &voice->slot[s], info, step, clearRequest);

    // 7. The engine's clear request.
    if (clearRequest)
        clearEngine(voice);

    // 8. Handlers of the call (the plan's). The effects read nothing from their parameter block (their set-up put
    // what they use in the slot's record); the last frame runs the form that leaves the record as the next call
    // starts from it.
    const QDX_MatrixFunction matrix = plan.matrix;
    const QDX_LineParams* const* const constParams = lineParams;
    const QDX_LineVoice* const* const constLines = lines;

    // 10. The frames. Line outputs and feedback frames live here rather than in the circuit's spare channels.
    alignas(16) float lineOut[QDX_NumLines * QDX_FrameSamples];
    alignas(16) float feedback[QDX_NumLines * QDX_FrameSamples];
    // The output stages run in lanes too, unless a line filters its output there (Flow 2).
    const bool lanesOut = lanes && (flows & 1u << 2) == 0;
    // The one-line stages, where the lanes do not run them (read only then).
    QDX_InputStage inputStage[QDX_NumLines];
    // The lanes' input stages, chosen at each set-up of the lines (here for a call that starts within a span).
    QDX_InputStages4 inputStages4 = nullptr;
    QDX_OutputStage outputStage[QDX_NumLines];
    if (!lanes)
        for (int i = 0; i < QDX_NumLines; ++i)
            inputStage[i] = qdxSelectInputStage(input[i], flow[i], lines[i]);
    if (!lanesOut)
        for (int i = 0; i < QDX_NumLines; ++i)
            outputStage[i] = qdxSelectOutputStage(flow[i]);
    // Whether either dynamics unit works this call (else the frames skip them; a unit in "Bypass" runs nothing).
    const int32_t dynamicsMode0 = qdxLoadParam(live.dynamics[0].mode);
    const int32_t dynamicsMode1 = qdxLoadParam(live.dynamics[1].mode);
    const bool dynamicsUsed = (dynamicsMode0 > 0) | (dynamicsMode1 > 0);
    DynamicsPlan dynamics;
    if (dynamicsUsed)
        planDynamics(dynamics, voice->dynamicsRouting, live, dynamicsMode0, dynamicsMode1, inL, outL, lineOut);
    // When nothing reads or changes the output after the output stages (no dynamics after them, no output filter
    // of Flow 5 or 6), they flush it as they store it instead of a pass at the end.
    const bool outputLast =
        lanesOut && (flows & (1u << 5 | 1u << 6)) == 0 && !(dynamicsUsed && voice->dynamicsRouting.afterOutput);
    // The lines work in spans of 64 samples, whatever the calls' lengths: a span's first frame sets them up (their
    // taps, filters and output gains glide over the span; a line's clear request is taken), its last ends them
    // (tap hand-over, level and meter of the span). Calls of 64 samples are spans of their own; shorter calls
    // share one, and a call across a span's end is run as its two parts.
    if (static_cast<unsigned>(voice->spanFrames) >= static_cast<unsigned>(kMaxFrames))
        voice->spanFrames = 0;
    if (lanes && voice->spanFrames != 0)
        inputStages4 = qdxSelectInputStages4(lines, input, flow);
    // The lines a burst holds down: as the set-up of the span found them, found again for this call where the call
    // starts within a span and something they were found from changed (an effect's set-up, a weight, the plan, a
    // clear), before the call's frames act on it.
    if (voice->spanFrames != 0)
        findGrowingLoops(voice, plan, lineParams, live, true, dcCoefficient,
                         QDX_FrameSamples * (kMaxFrames - voice->spanFrames), N, info->sampleRate);
    __m128 limits = burstLimits(voice->loops.growing);
    // The "User Matrix" reads its weights at every frame: one that changed is bounded before that frame runs.
    const bool userMatrix = qdxClampIndex(plan.matrixWord, 7) == 6;
    for (int first = 0; first < n;) {
        const int last = std::min(n, first + (kMaxFrames - voice->spanFrames));
        const int count = QDX_FrameSamples * (last - first);
        if (voice->spanFrames == 0) {
            // 5. Per line: taps and output gains, filter, clear request consumed.
            const bool linesStand = qdxLinesSetupCall4(lineParams, lines, info, kSpanStep, wet, &voice->lineSetup);
            if (lanes)
                inputStages4 = qdxSelectInputStages4(lines, input, flow);
            // 9. Feedback gains, ramped over the span. Where the lines' set-up found the last span's end had done it
            // all (the times, which the Proportional gains follow, standing), that end prepared the gains too: with
            // MasterFeedback and FeedbackMode as they were, they stand as well.
            const bool gainsStand = linesStand &&
                                    voice->feedback.feedbackBits == std::bit_cast<uint32_t>(p.masterFeedback) &&
                                    voice->feedback.feedbackMode == p.feedbackMode;
            if (!gainsStand)
                qdxSetFeedbackGains(&voice->feedback, p.masterFeedback, p.feedbackMode, constLines, kSpanStep);
            // Which loops may grow over the span, and so which lines a burst holds down.
            countHeldSpans(voice->loops);
            findGrowingLoops(voice, plan, lineParams, live, gainsStand, dcCoefficient, QDX_FrameSamples * kMaxFrames,
                             QDX_FrameSamples * (n - first), info->sampleRate);
            limits = burstLimits(voice->loops.growing);
        }
        // Flows 3 and 4 filter an input channel.
        if (flows & (1u << 3 | 1u << 4))
            runChannelFilters(lines, flow, 3, inL + first * QDX_FrameSamples, inR + first * QDX_FrameSamples, count,
                              false);

        for (int frame = first; frame < last; ++frame) {
            const int at = frame * QDX_FrameSamples;
            float* frameInL = inL + at;
            float* frameInR = inR + at;
            float* frameOutL = outL + at;
            float* frameOutR = outR + at;

            // The rings keep whatever was written: a decaying tail's denormals or a host's NaN would otherwise
            // reach the output and circulate through the feedback, so what is read is flushed.
            if (lanes) {
                qdxReadLines4(lines, lineOut, kSpanStep, true);
            } else {
                for (int i = 0; i < QDX_NumLines; ++i)
                    qdxReadLine(lines[i], lineOut + i * QDX_FrameSamples, kSpanStep);
                AM_flushInvalid4(lineOut, QDX_NumLines * QDX_FrameSamples / 4);
            }
            // (The first frame of a call or of a span's set-up comes right after a finding.)
            if (userMatrix && frame != first && weightsChanged(lineParams, voice->loops.weights)) [[unlikely]]
                limits = weightsFound(voice, plan, lineParams, live, dcCoefficient,
                                      QDX_FrameSamples * (kMaxFrames - voice->spanFrames - (frame - first)),
                                      QDX_FrameSamples * (n - frame), info->sampleRate);
            const QDX_EffectFunction* const effects = frame + 1 < n ? plan.effect : plan.effectLast;
            effects[0](lineOut, &live.slot[0], &voice->slot[0]);
            effects[1](lineOut + 2 * QDX_FrameSamples, &live.slot[1], &voice->slot[1]);
            matrix(lineOut, feedback, &voice->feedback, constParams);
            const __m128 sumsBefore = linesSumSquares(lines);
            if (lanes) {
                inputStages4(frameInL, frameInR, feedback, lines, input, flow, dcCoefficient);
            } else {
                for (int i = 0; i < QDX_NumLines; ++i)
                    inputStage[i](frameInL, frameInR, feedback + i * QDX_FrameSamples, lines[i], dcCoefficient);
            }
            holdBursts(lines, sumsBefore, limits);

            if (dynamicsUsed)
                runDynamics(dynamics, voice, info, frame, true);

            // Four samples at a time: each left sample is still written before the right one of the same index is
            // read, as sample by sample, whatever channels the input and output pairs share.
            const __m128 dryGain = _mm_set1_ps(dry);
            for (int j = 0; j < QDX_FrameSamples; j += 4) {
                _mm_storeu_ps(frameOutL + j, _mm_mul_ps(_mm_loadu_ps(frameInL + j), dryGain));
                _mm_storeu_ps(frameOutR + j, _mm_mul_ps(_mm_loadu_ps(frameInR + j), dryGain));
            }
            if (lanesOut) {
                qdxOutputStages4(frameOutL, frameOutR, lineOut, lines, outputLast);
            } else {
                for (int i = 0; i < QDX_NumLines; ++i)
                    outputStage[i](frameOutL, frameOutR, lineOut + i * QDX_FrameSamples, lines[i]);
            }

            if (dynamicsUsed)
                runDynamics(dynamics, voice, info, frame, false);
        }

        // 11. End of the span: tap hand-over and levels (and, where the lines' set-up is steady, what the next
        // span's set-up would store); then the Flow 5 and 6 filters on the output.
        voice->spanFrames += last - first;
        bool prepared = false;
        if (voice->spanFrames == kMaxFrames) {
            voice->spanFrames = 0;
            prepared = qdxLinesEndCall4(lines, kSpanStep, &voice->lineSetup);
            // The gains are prepared for the values they were set up for (a later call of the span may have read
            // others, which the next set-up then finds changed).
            if (prepared)
                qdxPrepareFeedbackGains(&voice->feedback, kSpanStep);
        }
        // These filters run after the end of the span flushed the states for the next set-up (which then stores
        // nothing): where it did, they flush their states themselves.
        if (flows & (1u << 5 | 1u << 6))
            runChannelFilters(lines, flow, 5, outL + first * QDX_FrameSamples, outR + first * QDX_FrameSamples, count,
                              prepared);
        first = last;
    }
    // Products of tiny normal samples and gains can still be denormal (and a host's NaN passes the dry path).
    if (!outputLast)
        for (int i = 0; i < N; i += 4) {
            qdxFlush4(outL + i);
            qdxFlush4(outR + i);
        }
    // The meters of the units that worked (a bypassed unit leaves its meter as it stands).
    for (int h = 0; h < 2 && dynamicsUsed; ++h)
        if (voice->dynamicsRouting.used[h])
            std::atomic_ref<float>(live.dynamics[h].gainReduction)
                .store(dynamics.unit[h].values.gainReduction, std::memory_order_relaxed);

    // 12. Modulation taken back.
    if (info->matrixSlotCount > 0)
        AM_CircuitObject::takeBackModulationSlots(flagged, info);
}
