#pragma once
// A pane for the effect controls' tests: it owns an anti-aliased offscreen context of its size, draws a fixed test
// image into it (a transparent ground with an orange rectangle and a blue disc) and paints its children into it in
// child order, as a pane with an offscreen buffer does. Also the image as a user sees it (composited over white)
// for the golden comparisons.

#include "gui/AM_ViewControl.h"
#include "gui/render/AM_AGG_Context.h"

#include "gui/control_test_rig.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace effects
{

class TestPane : public AM_ViewControl
{
public:
    TestPane(AM_ViewMan* viewMan, const AM_Rect& b)
        : AM_ViewControl(viewMan, b),
          buffer(static_cast<int>(b.width), static_cast<int>(b.height))
    {
        setName("TestPane");
    }
    AM_Context* getOffScreenContext() override { return &buffer; }
    void draw(AM_Context* context) override
    {
        if (!drawsImage)
            return;
        context->setColour(0.95f, 0.55f, 0.1f, 1.0f);
        context->fillRect({bounds.x + 8, bounds.y + 10, 30, 26});
        context->setColour(0.15f, 0.35f, 0.9f, 0.9f);
        context->fillArc(bounds.x + 46, bounds.y + 28, 0.0f, 14.0f, 0.0f, 360.0f);
    }
    // Clears the buffer, draws the image, then every child in order (the way a pane paints into its buffer).
    // hooks false leaves out the design frames of children in design mode.
    void paint(bool hooks = true)
    {
        buffer.clear();
        buffer.beginPaint();
        draw(&buffer);
        for (AM_ViewControl* child = getFirstChildControl(); child; child = child->getNextSiblingControl())
            child->paintTree(&buffer, bounds, true, hooks, false);
    }
    template <class T> T* add(const AM_Rect& b)
    {
        auto* child = new T(viewMan, b);
        addChild(child, 0xffffffffu, false);
        child->setEditMode(false);
        return child;
    }
    std::vector<uint8_t> pixels() const
    {
        const uint8_t* p = buffer.AM_Context::getPixels();
        return {p, p + static_cast<size_t>(buffer.getWidth()) * buffer.getHeight() * 4};
    }

    AM_AGG_Context buffer;
    bool drawsImage = true;
};

// A child that fills a rectangle in a solid colour (a sibling painted after a filter).
class Painter : public AM_ViewControl
{
public:
    using AM_ViewControl::AM_ViewControl;
    void draw(AM_Context* context) override
    {
        context->setColour(0.2f, 0.8f, 0.3f, 1.0f);
        context->fillRect(bounds);
    }
};

// The premultiplied buffer over a white ground, as RGBA.
inline std::vector<uint8_t> overWhite(const std::vector<uint8_t>& premultiplied)
{
    std::vector<uint8_t> out(premultiplied.size());
    for (size_t i = 0; i + 3 < premultiplied.size(); i += 4)
    {
        const int a = premultiplied[i + 3];
        for (int c = 0; c < 3; ++c)
            out[i + c] = static_cast<uint8_t>(std::min(255, premultiplied[i + c] + 255 - a));
        out[i + 3] = 255;
    }
    return out;
}

inline std::string matchesGolden(const std::string& name, TestPane& pane)
{
    const std::vector<uint8_t> image = overWhite(pane.pixels());
    return golden::compare("tests/gui/controls/golden/" + name + ".png", image.data(), pane.buffer.getWidth(),
                           pane.buffer.getHeight());
}

} // namespace effects
