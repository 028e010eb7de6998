#pragma once
// Compares an RGBA picture with a golden PNG under tests/ (the source tree, QDX2_SOURCE_DIR) with a small tolerance:
// a pixel differs when one channel is off by more than channelTolerance, and the picture matches while at most
// pixelShare of its pixels differ (anti-aliased edges and font hinting may move a little).
//
// A missing golden, or QDX2_UPDATE_GOLDEN=1 in the environment, writes the picture as the golden and fails, so a
// new golden is always looked at before it is committed. A mismatch writes the picture beside the golden as
// "<name>.actual.png".

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace golden
{
inline std::string sourcePath(const std::string& relative)
{
    const char* root = std::getenv("QDX2_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

inline bool writePng(const std::string& path, const uint8_t* rgba, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
}

inline bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// Empty when the picture matches the golden tests/<relative>; otherwise what differs.
inline std::string compare(const std::string& relative, const uint8_t* rgba, int width, int height,
                           int channelTolerance = 24, double pixelShare = 0.003)
{
    const std::string path = sourcePath(relative);
    const char* update = std::getenv("QDX2_UPDATE_GOLDEN");
    std::vector<uint8_t> expected;
    int w = 0;
    int h = 0;
    if ((update && std::string(update) == "1") || !readPng(path, expected, w, h))
    {
        writePng(path, rgba, width, height);
        return "golden written to " + path + ": look at it, then run again";
    }
    if (w != width || h != height)
    {
        writePng(path + ".actual.png", rgba, width, height);
        return "size " + std::to_string(width) + "x" + std::to_string(height) + ", golden " + std::to_string(w) +
               "x" + std::to_string(h);
    }
    long differing = 0;
    for (long i = 0; i < static_cast<long>(width) * height; ++i)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(rgba[i * 4 + c]) - int(expected[static_cast<size_t>(i) * 4 + c])) > channelTolerance)
            {
                ++differing;
                break;
            }
    if (differing > static_cast<long>(pixelShare * width * height))
    {
        writePng(path + ".actual.png", rgba, width, height);
        return std::to_string(differing) + " pixels differ from " + path;
    }
    return {};
}
} // namespace golden
