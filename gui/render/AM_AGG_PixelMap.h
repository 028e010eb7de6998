#pragma once
// AM_AGG_PixelMap: the pixel memory of the anti-aliased back end. One block of width x height pixels, 4 bytes each
// in the order red, green, blue, alpha, rows top to bottom without padding (stride = 4 x width), the same layout as
// the drawing context's buffer, so the context's software operations, its AGG renderers, the decoded PNG images
// and the window blit all read one format.
//
// Ownership: the map owns its bits. Threads: UI thread only. Failures: a refused or failed creation leaves the
// map empty (no bits, 0 x 0) and answers false.

#include <cstddef>
#include <cstdint>

class AM_AGG_PixelMap
{
public:
    static constexpr int kMaxSide = 16384;              // longer sides are refused
    static constexpr int64_t kMaxPixels = 1 << 25;      // 32 M pixels (128 MiB) at most

    AM_AGG_PixelMap() = default;
    ~AM_AGG_PixelMap() { destroy(); }
    AM_AGG_PixelMap(const AM_AGG_PixelMap&) = delete;
    AM_AGG_PixelMap& operator=(const AM_AGG_PixelMap&) = delete;

    // Replaces the bits by a new map of that size with every byte set to fill. A side of 0 gives an empty map
    // (true); a negative side, a side above kMaxSide, an area above kMaxPixels or a failed allocation gives an
    // empty map and false.
    bool create(int newWidth, int newHeight, uint8_t fill);
    void destroy();

    uint8_t* bits() { return pixelBits; }
    const uint8_t* bits() const { return pixelBits; }
    int width() const { return mapWidth; }
    int height() const { return mapHeight; }
    int stride() const { return mapWidth * 4; }
    bool hasPixels() const { return pixelBits != nullptr; }
    size_t byteSize() const { return static_cast<size_t>(mapWidth) * static_cast<size_t>(mapHeight) * 4; }

private:
    uint8_t* pixelBits = nullptr;
    int mapWidth = 0;
    int mapHeight = 0;
};
