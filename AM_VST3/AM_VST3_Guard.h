#pragma once
// Helpers of the VST3 host entries: no exception crosses into the host, and audio blocks run with
// flush-to-zero and denormals-are-zero.

#include "foundation/AM_FlushDenormals.h"

#include "pluginterfaces/base/funknown.h"

#include <utility>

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

