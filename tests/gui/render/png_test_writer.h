#pragma once
// Small PNG files for the decoder and graphic tests, written with libpng into memory, and a scratch folder to put
// them in.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct PngRecipe
{
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;       // packed rows as libpng expects them (16-bit samples big-endian)
    std::vector<png_color> palette;     // palette images
    std::vector<uint8_t> paletteAlpha;  // tRNS of palette images
    bool greyTransparent = false;       // tRNS of a grey image: this grey level is transparent
    int transparentGrey = 0;
    double fileGamma = 0.0;             // > 0: a gAMA chunk
    bool srgb = false;
};

inline std::vector<uint8_t> writePng(const PngRecipe& recipe)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* target = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            target->insert(target->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colourType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty())
        png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
    if (!recipe.paletteAlpha.empty())
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), static_cast<int>(recipe.paletteAlpha.size()), nullptr);
    if (recipe.greyTransparent)
    {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(recipe.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (recipe.fileGamma > 0.0)
        png_set_gAMA(png, info, recipe.fileGamma);
    if (recipe.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(recipe.height));
    std::vector<uint8_t> samples = recipe.samples;
    samples.resize(rowBytes * static_cast<size_t>(recipe.height));
    for (int y = 0; y < recipe.height; ++y)
        rows[static_cast<size_t>(y)] = samples.data() + rowBytes * static_cast<size_t>(y);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG of nothing but the signature and an IHDR chunk with a valid CRC (the decoder must refuse the size before
// it looks for image data).
inline std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    put32(width);
    put32(height);
    out.insert(out.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    put32(static_cast<uint32_t>(crc32(0, out.data() + 12, 17)));
    return out;
}

// A fresh folder under /tmp, removed with its contents at the end.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/qdx2_png_XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string target = file(name);
        FILE* f = std::fopen(target.c_str(), "wb");
        if (!f)
            throw std::runtime_error("cannot write " + target);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return target;
    }

    std::string path;
};
