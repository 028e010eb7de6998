#pragma once
// QDXc: the single audio module of the dynamics variant ('QDXc'), a stereo compressor and limiter. A stereo-linked
// detector (peak or RMS, fed back from the compressed signal "FB" or fed forward from the input "FW") listens
// through a high-pass filtered sidechain; a soft-knee gain computer turns the smoothed level into a gain; input
// gain, output gain with automatic make-up and a saturating clipper complete the path. The gain reduction of the
// last sample of each call goes to the OutMeter parameter.
//
// Owns nothing outside the engine memory block: the parameter block (state) and one voice record per copy and
// voice are handed out by the audio manager at set-up.
//
// Threads: construction and set-up on the thread that creates the instance; the process routines on the audio
// thread only (no allocation, no lock, no log); getProcessCallback and reset also run where a parameter flagged
// 0x20 (Type) is set, and only raise the reset flag of each voice record.

#include "AudioModulesFrame/AM_AudioObject.h"
#include "product/QDX_LineFilter.h"

#include <cstddef>
#include <cstdint>

// Parameter indices of the module, in table order.
enum QDXcParameter : int {
    QDXc_Type = 0,       // integer: 0 "Peak FB", 1 "RMS FB", 2 "Peak FW", 3 "RMS FW"
    QDXc_Compression,    // ratio 2^Compression; exactly 10 limits
    QDXc_Threshold,      // dB
    QDXc_Attack,         // ms
    QDXc_Release,        // ms
    QDXc_Input,          // dB on the 0.025 scale
    QDXc_Output,         // dB on the 0.025 scale
    QDXc_InMeter,        // meter, never written
    QDXc_OutMeter,       // meter: gain reduction in dB, 0..36
    QDXc_Sat,            // percent
    QDXc_LowCut,         // sidechain high-pass cutoff as a note number
    QDXc_Window,         // RMS window in ms
    QDXc_SatRange,       // clipper threshold in dB on the 0.025 scale (negated)
    QDXc_Knee,           // half-width of the soft knee in dB
    QDXc_AutoMakeUp,     // integer 0/1
    QDXc_ParameterCount
};

// The module's state memory: the 15 parameter values in table order, 32 bits each. The parameter manager writes
// them from the host's threads; the process routines read them every call and write outMeter.
struct QDXcParameters {
    int32_t type;
    float compression;
    float threshold;
    float attack;
    float release;
    float input;
    float output;
    float inMeter;
    float outMeter;
    float sat;
    float lowCut;
    float window;
    float satRange;
    float knee;
    int32_t autoMakeUp;
};
static_assert(sizeof(QDXcParameters) == 4 * QDXc_ParameterCount);
static_assert(offsetof(QDXcParameters, outMeter) == 4 * QDXc_OutMeter);
static_assert(offsetof(QDXcParameters, autoMakeUp) == 4 * QDXc_AutoMakeUp);

// Silence states of a voice.
enum QDXcSilence : int32_t { QDXc_Active = 0, QDXc_FallingSilent = 1, QDXc_Silent = 2 };

// One voice record (scratch state, never saved).
struct QDXcVoice {
    int32_t resetFlag;   // 1 after a reset; the next process call clears it and starts from a cleared state
    QDX_Biquad filter;   // sidechain high-pass (the line filters' record; decrements stay 0 here)
    float envelope;      // smoothed detector level
    float meanSquare;    // running mean of the squared sidechain (RMS types)
    int32_t silence;     // QDXcSilence
    // The call's set-up values (gains, follower and window coefficients, knee and clipper values) and the
    // sidechain high-pass coefficients in `filter`, each kept with the inputs they were made of and made again
    // only in a call where one of those differs. 0 in zeroed voice memory: nothing made yet.
    int32_t setupValid;
    uint32_t setupKey[13];
    float setup[12];
    int32_t filterValid;
    uint32_t filterKey[2];
};

class QDXc : public AM_AudioObject {
public:
    // Flags 0x1000010 (split, switchable), 15 parameters, 2 channels, no modulation sources or trigger bits.
    QDXc(AM_AudioMan* audioMan, const char* name);
    ~QDXc() override;

    int getVoiceDataSize() override;
    int getStateSize() override;
    // Raises the reset flag of every voice record (every copy, every voice).
    void initState(AM_ProcessInfo* info) override;
    void reset() override;
    // Row i of the parameter table; null outside 0..14.
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override;
    // The four Type names for parameter 0 (returns 4); 0 and nothing stored otherwise.
    int getValueNames(int localIndex, const AM_ValueName** names) override;
    // Address of value i in the parameter block for i in 0..14 (after memory assignment); null otherwise.
    void* getParameterAddress(int localIndex) override;
    // Resets the voices, then returns the routine of the current Type (processDynamicsOther outside 0..3).
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo* info) override;
    // The module keeps its values when the tree is randomised.
    void randomize(float amount) override;

    // The static table, for tests and the audio manager's set-up.
    static const AM_ParameterInfo* parameterTable();
};

// The five process routines (AM_ProcessCallback form). Audio thread.
void processDynamicsPeakFB(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
void processDynamicsRmsFB(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
void processDynamicsPeakFW(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
void processDynamicsRmsFW(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
void processDynamicsOther(int* firstGroup, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo* info);
