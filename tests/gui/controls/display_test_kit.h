#pragma once
// Drawing fakes for the display controls' tests: a context that records rectangles with the colour they were
// drawn in, and a graphic that records where and with which value it was drawn.

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include "gui/render/test_context.h"

#include <string>
#include <vector>

struct RectCall
{
    std::string op; // "fillRect" or "frameRect"
    AM_Rect rect;
    float red, alpha;
};

class RectContext : public TestContext
{
public:
    std::vector<RectCall> calls;

    void fillRect(const AM_Rect& r) override { record("fillRect", r); }
    void frameRect(const AM_Rect& r) override { record("frameRect", r); }
    std::vector<RectCall> fills() const
    {
        std::vector<RectCall> out;
        for (const RectCall& c : calls)
            if (c.op == "fillRect")
                out.push_back(c);
        return out;
    }

private:
    void record(const char* op, const AM_Rect& r)
    {
        calls.push_back({op, r, getCurrentColour().getRed(), getCurrentColour().getAlpha()});
    }
};

class RecordingGraphic : public AM_Graphic
{
public:
    struct Draw
    {
        AM_Rect rect;
        float value;
    };
    std::vector<Draw> draws;

    RecordingGraphic(float w, float h)
        : AM_Graphic(nullptr, 0)
    {
        setWidth(w);
        setHeight(h);
    }
    void draw(AM_Context*, const AM_Rect& rect, float value, float, float, AM_Colour*, AM_Colour*) override
    {
        draws.push_back({rect, value});
    }
};

inline bool sameRect(const AM_Rect& a, const AM_Rect& b, float tolerance = 1e-4f)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.width - b.width) <= tolerance && std::abs(a.height - b.height) <= tolerance;
}
