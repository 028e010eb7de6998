/*
 * Allocates and frees the pixel block, keeping pointer and sides in step.
 */
#include "gui/render/AM_AGG_PixelMap.h"

#include <cstring>
#include <new>

bool AM_AGG_PixelMap::create(int newWidth, int newHeight, uint8_t fill)
{
    destroy();
    // The area is computed in 64 bits: 16384 x 16384 passes both side checks, but its 268,435,456
    // pixels exceed the limit of 33,554,432.
    if (newWidth < 0 || newHeight < 0 || newWidth > kMaxSide || newHeight > kMaxSide ||
        static_cast<int64_t>(newWidth) * newHeight > kMaxPixels)
        return false;
    if (newWidth == 0 || newHeight == 0)
        return true;
    const size_t bytes = static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight) * 4;
    pixelBits = new (std::nothrow) uint8_t[bytes];
    if (!pixelBits)
        return false;
    std::memset(pixelBits, fill, bytes);
    mapWidth = newWidth;
    mapHeight = newHeight;
    return true;
}

void AM_AGG_PixelMap::destroy()
{
    delete[] pixelBits;
    pixelBits = nullptr;
    mapWidth = 0;
    mapHeight = 0;
}
