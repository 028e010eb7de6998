/*
 * Presents the compressor to the engine: its parameter table, the sizes of its state and voice
 * memory, and the process routine for the current Type. One parameter index serves as table row
 * and as word offset into the state block, so both must keep the same order. Resetting only raises
 * a flag in the voice records; the process routine does the clearing on the audio thread.
 */
#include "product/QDXc.h"

#include <atomic>

namespace {

constexpr uint32_t kSmoothedTarget = 0xF; // smoothed, published, modulation target

// Rows are found by position, so row i must describe word i of QDXcParameters. Types must agree
// too: Type and AutoMakeUp are int32_t there, the rest floats.
const AM_ParameterInfo kParameters[QDXc_ParameterCount] = {
    {0, "Type", "Type", k_integer, 0.0f, 3.0f, 0.0f, AM_ParamFlag_SwitchesProcess, -1, 0, -1},
    {1, "Rat", "Compression", k_continuous, 0.0f, 10.0f, 2.0f, kSmoothedTarget, -1, 1, -1},
    {2, "Thres", "Threshold", k_continuous, -96.0f, 0.0f, -20.0f, kSmoothedTarget, -1, 2, -1},
    {3, "Att", "Attack", k_continuous, 0.0f, 250.0f, 30.0f, kSmoothedTarget, -1, 3, -1},
    {4, "Rel", "Release", k_continuous, 0.0f, 250.0f, 100.0f, kSmoothedTarget, -1, 4, -1},
    {5, "Input", "Input", k_continuous, -24.0f, 24.0f, 0.0f, kSmoothedTarget, -1, 5, -1},
    {6, "Output", "Output", k_continuous, -48.0f, 48.0f, 0.0f, kSmoothedTarget, -1, 6, -1},
    {7, "InM", "InMeter", k_meter, -96.0f, 12.0f, 0.0f, 0, -1, 7, -1},
    {8, "OutM", "OutMeter", k_meter, 0.0f, 36.0f, 0.0f, 0, -1, 8, -1},
    {9, "Sat", "Sat", k_continuous, 0.0f, 100.0f, 0.0f, kSmoothedTarget, -1, 9, -1},
    {10, "LCut", "LowCut", k_continuous, 0.0f, 100.0f, 0.0f, kSmoothedTarget, -1, 10, -1},
    {11, "Wind", "Window", k_continuous, 1.0f, 10.0f, 1.0f, kSmoothedTarget, -1, 11, -1},
    {12, "SCRng", "SatRange", k_continuous, 1.0f, 96.0f, 1.0f, kSmoothedTarget, -1, 12, -1},
    {13, "Knee", "Knee", k_continuous, 1.0f, 36.0f, 1.0f, kSmoothedTarget, -1, 13, -1},
    {14, "AMU", "AutoMakeUp", k_integer, 0.0f, 1.0f, 1.0f, 0, -1, 14, -1},
};

const AM_ValueName kTypeNames[4] = {"Peak FB", "RMS FB", "Peak FW", "RMS FW"};

} // namespace

QDXc::QDXc(AM_AudioMan* audioMan, const char* name) : AM_AudioObject(audioMan, name)
{
    configure(AM_ModuleFlag_Switchable | AM_ModuleFlag_Split, QDXc_ParameterCount, 2, 0, 0);
}

QDXc::~QDXc() = default;

int QDXc::getVoiceDataSize() { return static_cast<int>(sizeof(QDXcVoice)); }

int QDXc::getStateSize() { return static_cast<int>(sizeof(QDXcParameters)); }

void QDXc::initState(AM_ProcessInfo*)
{
    // Until voice memory is assigned there are no records to flag, so a reset does nothing.
    if (!voiceData)
        return;
    // Voice v of copy c lies at v * stride from the copy's first voice (stride rounded down to 4 bytes).
    const long stride = voices > 1 ? static_cast<long>(voiceStride & ~3) : 0;
    for (int copy = 0; copy < copies; ++copy) {
        auto* first = static_cast<uint8_t*>(getVoiceData(copy));
        for (int voice = 0; voice < voices; ++voice) {
            // A call that ends in the silence probe leaves the flag raised, so the reset waits for
            // the next call that gets past it.
            auto* record = reinterpret_cast<QDXcVoice*>(first + voice * stride);
            // The process routine may be running: the flag is the one field another thread writes.
            std::atomic_ref<int32_t>(record->resetFlag).store(1, std::memory_order_relaxed);
        }
    }
}

void QDXc::reset() { initState(nullptr); }

const AM_ParameterInfo* QDXc::getParameterDescriptor(int localIndex)
{
    return localIndex >= 0 && localIndex < QDXc_ParameterCount ? &kParameters[localIndex] : nullptr;
}

int QDXc::getValueNames(int localIndex, const AM_ValueName** names)
{
    if (localIndex != QDXc_Type)
        return 0;
    // A null names pointer still gets the count.
    if (names)
        *names = kTypeNames;
    return 4;
}

void* QDXc::getParameterAddress(int localIndex)
{
    if (!stateMemory || localIndex < 0 || localIndex >= QDXc_ParameterCount)
        return nullptr;
    // Each value takes 4 bytes: index 8 gives byte 32, outMeter.
    return stateMemory + 4 * localIndex;
}

AM_ProcessCallback QDXc::getProcessCallback(AM_ProcessInfo*)
{
    AM_AudioObject* self = this;
    // The routines share one voice record, and the peak ones carry meanSquare along unchanged;
    // without the reset, a switch to RMS would resume from an old mean.
    self->reset();
    // Without state memory the choice falls to type 0, peak feedback.
    int32_t type = 0;
    if (stateMemory)
        type = std::atomic_ref<int32_t>(reinterpret_cast<QDXcParameters*>(stateMemory)->type)
                   .load(std::memory_order_relaxed);
    switch (type) {
    case 0:
        return processDynamicsPeakFB;
    case 1:
        return processDynamicsRmsFB;
    case 2:
        return processDynamicsPeakFW;
    case 3:
        return processDynamicsRmsFW;
    // Reached by values outside the table's range, such as -1 or 4.
    default:
        return processDynamicsOther;
    }
}

void QDXc::randomize(float) {}

const AM_ParameterInfo* QDXc::parameterTable() { return kParameters; }
