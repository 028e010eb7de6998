#pragma once
// Helpers of the VST3 host entries: no exception crosses into the host, and audio blocks run with
// flush-to-zero and denormals-are-zero.

#include "pluginterfaces/base/funknown.h"

#include <utility>

#include <xmmintrin.h>

// Logs the exception being handled (a thrown text, a std::exception or anything else) with the entry's name.
// Call only from a catch block. Never throws.
void AM_VST3_logException(const char* where) noexcept;

// Runs body and returns its result; an exception is logged and answered with `failed`.
template <class Body> Steinberg::tresult AM_VST3_guard(const char* where, Steinberg::tresult failed, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        AM_VST3_logException(where);
        return failed;
    }
}

// Sets flush-to-zero and denormals-are-zero (MXCSR bits 0x8040) for its lifetime and restores the caller's
// control word afterwards. Audio thread.
class AM_VST3_DenormalScope
{
  public:
    AM_VST3_DenormalScope() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZeroAndDenormalsAreZero); }
    ~AM_VST3_DenormalScope() { _mm_setcsr(saved); }
    AM_VST3_DenormalScope(const AM_VST3_DenormalScope&) = delete;
    AM_VST3_DenormalScope& operator=(const AM_VST3_DenormalScope&) = delete;

    static constexpr unsigned kFlushToZeroAndDenormalsAreZero = 0x8040;

  private:
    unsigned saved;
};
