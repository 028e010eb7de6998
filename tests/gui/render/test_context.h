#pragma once
// A concrete drawing context for tests: records strokes and drawn text lines, measures text with a function the
// test chooses, and offers pixel helpers.

#include "gui/render/AM_Context.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TestContext : public AM_Context
{
public:
    struct Stroke
    {
        std::vector<float> points; // x, y pairs
        float lineWidth;
        bool closed;
    };
    struct DrawnText
    {
        std::string text;
        AM_Rect rect;
        int hAlign;
    };

    TestContext() = default;
    TestContext(int w, int h) { setSize(w, h); }

    void strokePolyline(const float* points, int count, float lineWidth, bool closed) override
    {
        strokes.push_back({std::vector<float>(points, points + 2 * count), lineWidth, closed});
    }
    float getTextWidth(const char* text) override { return measure ? measure(text) : 0.0f; }
    void drawText(const char* text, const AM_Rect& rect, int hAlign, int /*vAlign*/) override
    {
        drawn.push_back({text, rect, hAlign});
    }

    using AM_Context::attachPixels;
    using AM_Context::setBaseClip;

    std::array<uint8_t, 4> pixel(int x, int y) const
    {
        std::array<uint8_t, 4> p{};
        getPixel(p.data(), x, y);
        return p;
    }
    // Every pixel set to the bytes (b0, b1, b2, a).
    void fillAll(std::array<uint8_t, 4> bytes)
    {
        for (int y = 0; y < getHeight(); ++y)
            for (int x = 0; x < getWidth(); ++x)
                put(x, y, bytes);
    }
    void put(int x, int y, std::array<uint8_t, 4> b)
    {
        setPixel(x, y, static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    // Number of pixels whose alpha is not 0.
    int coveredPixels() const
    {
        int n = 0;
        for (int y = 0; y < getHeight(); ++y)
            for (int x = 0; x < getWidth(); ++x)
                n += pixel(x, y)[3] != 0;
        return n;
    }

    std::function<float(const char*)> measure;
    std::vector<Stroke> strokes;
    std::vector<DrawnText> drawn;
};

using Bytes = std::array<uint8_t, 4>;
