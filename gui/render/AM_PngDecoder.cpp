#include "gui/render/AM_PngDecoder.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace
{
constexpr double kScreenGamma = 2.6;
constexpr double kDefaultFileGamma = 0.45455;

// Where libpng's read callback takes the bytes from: a file or a memory block.
struct Source
{
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Everything the decoding allocates lives here, outside the frame that calls setjmp, so the error path can free
// it after libpng's longjmp (that frame holds no object with a destructor).
struct DecodeState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    AM_AGG_PixelMap* out = nullptr;
    Source source;
};

void readBytes(png_structp png, png_bytep target, size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->file)
    {
        if (std::fread(target, 1, count, source->file) != count)
            png_error(png, "read past the end of the file");
        return;
    }
    if (count > source->size - source->position)
        png_error(png, "read past the end of the data");
    std::memcpy(target, source->data + source->position, count);
    source->position += count;
}

// libpng's default handlers print to stderr; ours stay silent (the caller logs one line per failed image).
[[noreturn]] void onError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp /*png*/, png_const_charp /*message*/)
{
}

// The header, the transformations and the rows. Returns false on a refused image; libpng's errors longjmp out
// of here back to the setjmp below, which is why this frame and decodeRows' hold only plain data.
bool readImage(DecodeState& state)
{
    png_structp png = state.png;
    png_infop info = state.info;
    png_set_read_fn(png, &state.source, readBytes);
    // The size is checked before any pixel memory is taken (libpng errors out on larger headers).
    png_set_user_limits(png, AM_AGG_PixelMap::kMaxSide, AM_AGG_PixelMap::kMaxSide);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (static_cast<int64_t>(width) * static_cast<int64_t>(height) > AM_AGG_PixelMap::kMaxPixels)
        return false;

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    else if ((colourType & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);

    double fileGamma = kDefaultFileGamma;
    if (!png_get_valid(png, info, PNG_INFO_sRGB) && !png_get_gAMA(png, info, &fileGamma))
        fileGamma = kDefaultFileGamma;
    png_set_gamma(png, kScreenGamma, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Whatever the file declared, libpng must now deliver exactly 4 bytes per pixel, or the rows would not fit.
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return false;

    if (!state.out->create(static_cast<int>(width), static_cast<int>(height), 0) || !state.out->hasPixels())
        return false;
    state.rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 i = 0; i < height; ++i)
        state.rows[i] = state.out->bits() + static_cast<size_t>(i) * width * 4;
    png_read_image(png, state.rows);
    png_read_end(png, nullptr);
    return true;
}

// The one recovery point of libpng's errors.
bool decodeRows(DecodeState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    return readImage(state);
}

AM_PngDecoder::Result decode(Source source, AM_AGG_PixelMap& out)
{
    out.destroy();
    DecodeState state;
    state.out = &out;
    state.source = source;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!state.png)
        return AM_PngDecoder::Result::ReadStructFailed;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
    {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return AM_PngDecoder::Result::InfoStructFailed;
    }
    const bool ok = decodeRows(state);
    if (state.rows)
        png_free(state.png, state.rows);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!ok)
    {
        out.destroy();
        return AM_PngDecoder::Result::ReadFailed;
    }
    return AM_PngDecoder::Result::Ok;
}
} // namespace

namespace AM_PngDecoder
{
Result decodeFile(const char* path, AM_AGG_PixelMap& out)
{
    out.destroy();
    // Only regular files: a pipe or device in the image folder must not block the UI thread.
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0)
        return Result::OpenFailed;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(fd);
        return Result::OpenFailed;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
    {
        ::close(fd);
        return Result::OpenFailed;
    }
    Source source;
    source.file = file;
    const Result result = decode(source, out);
    std::fclose(file);
    return result;
}

Result decodeMemory(const uint8_t* data, size_t size, AM_AGG_PixelMap& out)
{
    Source source;
    source.data = data;
    source.size = data ? size : 0;
    return decode(source, out);
}
} // namespace AM_PngDecoder
