#pragma once
// Delay time bases and the tap set-up of a delay line: once per engine call and per line, the handler chosen by
// the line's TimeBase turns its parameters and the modulation into a delay time, sets up the line's second read
// tap for it (integer offset plus a first-order allpass for the fraction) and computes the line's output gains.
//
// Threads: audio thread, once per engine call and line; nothing allocates, locks or throws.

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "product/QDX_LineFilter.h"

#include <cstdint>

struct QDX_LineParams;
struct QDX_LineVoice;

// Notes per quarter note of the Sync values 0..16 ("1/64" .. "1/1 trip").
extern const double qdxNotesPerBeat[17];

inline constexpr int QDX_TimeBaseCount = 6;

// The tap set-up of a TimeBase value (values outside 0..5 are clamped): (line parameters, line voice record,
// process info). The output gains are set apart (qdxSetOutputGains, or qdxSetOutputGains4 for the four lines).
using QDX_TapHandler = void (*)(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info);
extern const QDX_TapHandler qdxTapHandlers[QDX_TimeBaseCount];
inline QDX_TapHandler qdxSelectTaps(int32_t timeBase) noexcept
{
    return qdxTapHandlers[qdxClampIndex(timeBase, QDX_TimeBaseCount)];
}

// Tap set-ups. setDelayTimeMs: T = ms * 0.001 * multiplier seconds (at least 0.0001), read offset one sample
// shorter than the delay; setDelayTimeNote: T = 1 / f(note). Both leave tap A alone and set up tap B, the
// crossfade, the clear (when requested) and the write gain.
void setDelayTimeMs(QDX_LineVoice* voice, const AM_ProcessInfo* info, float ms, float multiplier);
void setDelayTimeNote(QDX_LineVoice* voice, const AM_ProcessInfo* info, float note);

// The tap set-up of the engine's four lines, as their qdxSelectTaps handlers do it (the same values). For records
// only the engine's calls have written: a line whose time is unchanged (and that has a ring and no clear request)
// hands tap A over to tap B without flushing its tap A, DC-blocker and level fields again, which the end of every
// call (qdxLinesEndCall4) and every set-up leave flushed.
void qdxSetTaps4(const QDX_LineParams* const params[4], QDX_LineVoice* const lines[4],
                 const AM_ProcessInfo* info) noexcept;

// Each line's delay time as its time base asks for it: seconds and the read-offset shift of its kind (-1 for
// milliseconds, 0 for notes).
struct QDX_LineTimes {
    float seconds[4];
    int32_t offsetShift[4];
};

// The output gains of the call (pan, Output and their modulation, times wet), reached by per-sample increments.
void qdxSetOutputGains(const QDX_LineParams* params, QDX_LineVoice* voice, const AM_ProcessInfo* info, float step,
                       float wet);

// qdxSetOutputGains for the four lines of the engine (line k in lane k of the same operations, so the same
// values).
void qdxSetOutputGains4(const QDX_LineParams* const params[4], QDX_LineVoice* const voices[4],
                        const AM_ProcessInfo* info, float step, float wet) noexcept;

// Pan, PanDpt, Output and OutDpt of four lines (line k in lane k).
struct QDX_GainLanes {
    __m128 pan;
    __m128 panDepth;
    __m128 output;
    __m128 outDepth;
};

// lanes for the parameter blocks params.
void qdxGainLanes(const QDX_LineParams* const params[4], QDX_GainLanes* lanes) noexcept;

// qdxSetOutputGains4 for parameter blocks nobody writes during the call, with lanes made of them beforehand; keeps
// the gains it glides to in targetPairs (8 floats, 16-byte aligned), line by line: left and right of line 0, of
// line 1, ...
void qdxSetOutputGains4(const QDX_LineParams* const params[4], const QDX_GainLanes& lanes,
                        QDX_LineVoice* const voices[4], const AM_ProcessInfo* info, float step, float wet,
                        float* targetPairs) noexcept;
