#pragma once
// Bounded text helpers of the control base: fixed-size name fields (parameter names, slot names, keywords) may
// fill their whole field without a terminator, so they are read only up to their size.

#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace AM_ControlText
{
// The text of a field of at most maxBytes bytes ("" for null).
inline std::string boundedText(const char* text, size_t maxBytes)
{
    return text ? std::string(text, strnlen(text, maxBytes)) : std::string();
}

template <size_t N> inline std::string boundedText(const char (&field)[N])
{
    return boundedText(field, N);
}

// Copies at most maxBytes bytes of text into out (capacity bytes), cut on a code-point boundary, terminated.
inline void copyText(char* out, int capacity, const char* text, size_t maxBytes)
{
    if (capacity > 0)
        AM_Utf8::copyBounded(out, static_cast<size_t>(capacity), text, maxBytes);
}
} // namespace AM_ControlText
