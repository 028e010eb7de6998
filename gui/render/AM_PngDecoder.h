#pragma once
// PNG decoding for the GUI's bitmap graphics (libpng). The images come from the data folder: outside input. Every
// libpng error lands in one recovery point, the declared size is capped before any pixel memory is taken, and the
// decoded rows are checked to be exactly 4 bytes per pixel before libpng writes them, so no file can make the
// decoder write outside the pixel map.
//
// Result: non-premultiplied 8-bit red, green, blue, alpha, rows top to bottom (AM_AGG_PixelMap). Palette images
// are expanded, a tRNS chunk becomes the alpha channel, images without alpha get alpha 255, grey images are
// widened to three channels, 16-bit channels are cut to 8 bits and interlaced images are de-interlaced. The colour
// channels are gamma corrected for a screen gamma of 2.6 with the file gamma 0.45455 when the file is sRGB, else
// its gAMA value, else 0.45455.
//
// Threads: any thread (no shared state). Failures: a Result other than Ok, and an empty pixel map.

#include "gui/render/AM_AGG_PixelMap.h"

#include <cstddef>
#include <cstdint>

namespace AM_PngDecoder
{
enum class Result
{
    Ok,
    OpenFailed,        // the file cannot be opened for reading or is not a regular file
    ReadStructFailed,  // libpng's read structure could not be made
    InfoStructFailed,  // libpng's info structure could not be made
    ReadFailed,        // libpng reported an error (garbled, truncated, unsupported, too large, ...)
};

// Decodes the PNG file at path (UTF-8).
Result decodeFile(const char* path, AM_AGG_PixelMap& out);
// Decodes a PNG held in memory; reading past size is an error.
Result decodeMemory(const uint8_t* data, size_t size, AM_AGG_PixelMap& out);
} // namespace AM_PngDecoder
