#pragma once
// Conversions shared by the drawing context's sources: float to integer without undefined behaviour for NaN or
// values outside the integer range, and the byte store of truncated results.

#include <cstdint>

namespace AM_ContextMath
{
// Truncated toward zero; NaN gives 0; limited to +-2^30 so sums of it with buffer sizes cannot overflow.
inline int truncToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 1073741824.0f)
        return 1073741824;
    if (v <= -1073741824.0f)
        return -1073741824;
    return static_cast<int>(v);
}

inline int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 1073741824.0)
        return 1073741824;
    if (v <= -1073741824.0)
        return -1073741824;
    return static_cast<int>(v);
}

// Truncated and limited to 0..255 (NaN gives 0).
inline uint8_t truncToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

inline uint8_t clampToByte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Packs 4 bytes as the little-endian 32-bit value (byte 0 lowest).
inline uint32_t packBytes(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The byte-to-float factor of the colour conversions (a hair above 1/255, so byte x factor x 255 truncates back
// to the byte).
inline constexpr float kByteToFloat = 0.003921569f;
} // namespace AM_ContextMath
