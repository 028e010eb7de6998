// The EQ curve views: the six shape operations (widths, flat parts, mirror images, wild inputs), the curves of the
// modes, handle drags with their limits, Alt-click, the background menu with the class clipboards, and the meter
// ports polled on the timer tick.

#include "gui/controls/AM_View_EQ6_View.h"
#include "gui/controls/AM_View_EQView.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int kN = AM_EQCurveView::kCurvePoints;

// The rig's interface with a full EQView binding from index 9: 13 continuous settings (frequencies 0..100, gains
// -24..24 default 3, Q 0..100, output -36..36), 13 meters, the mode.
struct EQInterface : rig::FakeViewInterface
{
    static constexpr int kFirst = 9;
    EQInterface()
    {
        for (int p = 0; p < 13; ++p)
        {
            const bool gain = p >= 4 && p < 8;
            AM_ParameterInfo info = rig::parameter(kFirst + p, "EQ", "EQ Setting", k_continuous, gain ? -24.0f : 0.0f,
                                                   gain ? 24.0f : 100.0f, 0);
            info.defaultValue = gain ? 3.0f : 10.0f;
            params.push_back(info);
        }
        for (int p = 0; p < 13; ++p)
            params.push_back(rig::parameter(kFirst + 13 + p, "EQM", "EQ Meter", k_meter, -100.0f, 100.0f, 0));
        params.push_back(rig::parameter(kFirst + 26, "Mode", "EQ Mode", k_integer, 0.0f, 4.0f, 0));
        values.assign(params.size(), 0.0f);
    }
};

struct EQViewTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    EQInterface eq;
    std::unique_ptr<AM_View_EQView> view;

    EQViewTest()
    {
        editor.host.viewInterface = &eq;
        eq.build(editor.viewMan());
        AM_View_EQView::resetClipboardForTesting();
        AM_View_EQ6_View::resetClipboardForTesting();
        view = editor.make<AM_View_EQView>(AM_Rect{0, 0, 221, 117});
    }
    void bindAll(AM_EQCurveView& v)
    {
        for (int p = 0; p < 27; ++p)
            v.connectPort(p, eq.record(EQInterface::kFirst + p));
    }
    // Chooses the item of the last menu with that text.
    void choose(AM_EQCurveView& v, const std::string& text)
    {
        ASSERT_FALSE(menus.shown.empty());
        const auto& shown = menus.shown.back();
        for (size_t i = 0; i < shown.items.size(); ++i)
            if (text == shown.itemTexts[i])
            {
                v.handleMenuCommand({}, shown.menuId, static_cast<int>(i) + 1,
                                    static_cast<uint32_t>(shown.items[i].command));
                return;
            }
        FAIL() << "no item " << text;
    }
    void set(AM_EQCurveView& v, int port, float value) { v.setParameterValue(port, &value); }
    AM_Point centre(const AM_Rect& r) const { return {r.x + r.width / 2.0f, r.y + r.height / 2.0f}; }
};

// Runs one shape on a flat curve; the y offsets.
using Shape = void (AM_EQCurveView::*)(AM_Point*, int, float, float, float);
std::vector<float> shaped(AM_EQCurveView& v, Shape shape, float x, float b, float s)
{
    AM_Point points[kN] = {};
    (v.*shape)(points, kN, x, b, s);
    std::vector<float> y;
    for (const AM_Point& p : points)
        y.push_back(p.y);
    return y;
}

// First and last index that the shape moved.
std::pair<int, int> extent(const std::vector<float>& y)
{
    int first = -1, last = -1;
    for (int i = 0; i < kN; ++i)
        if (y[static_cast<size_t>(i)] != 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return {first, last};
}

TEST_F(EQViewTest, PeakWidthFollowsQ)
{
    struct Case
    {
        float q;
        int halfWidth;
    };
    // Half width trunc(50 / (1 + 0.06 Q)); the left flank's first point has u = 0 and stays put.
    for (const Case& c : {Case{0.0f, 50}, Case{100.0f, 7}, Case{50.0f, 12}})
    {
        SCOPED_TRACE(c.q);
        const auto y = shaped(*view, &AM_EQCurveView::peak, 50.0f, 10.0f, c.q);
        EXPECT_EQ(extent(y), std::make_pair(50 - c.halfWidth + 1, 50 + c.halfWidth - 1));
        EXPECT_FLOAT_EQ(y[50], -10.0f) << "full depth at the centre";
    }
    // A peak near the left edge starts its flank part-way.
    const auto edge = shaped(*view, &AM_EQCurveView::peak, 10.0f, 10.0f, 0.0f);
    const float u = 40.0f * 0.02f;
    EXPECT_NEAR(edge[0], -10.0f * (1.0f - std::cos(3.14159265f * u * u)) / 2.0f, 1e-4f);
}

TEST_F(EQViewTest, ShelvesAndPassesAreMirrorImages)
{
    struct Case
    {
        const char* name;
        Shape low, high;
        float s;
    };
    // Mirrored about the middle: exactly so for the passes, and for the shelves where 15 k is whole (slope 0).
    const Case cases[] = {{"shelf", &AM_EQCurveView::lowShelf, &AM_EQCurveView::highShelf, 0.0f},
                          {"pass", &AM_EQCurveView::lowPass, &AM_EQCurveView::highPass, 0.0f},
                          {"pass", &AM_EQCurveView::lowPass, &AM_EQCurveView::highPass, 40.0f},
                          {"pass", &AM_EQCurveView::lowPass, &AM_EQCurveView::highPass, 100.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.s));
        const auto low = shaped(*view, c.low, 30.0f, 12.0f, c.s);
        const auto high = shaped(*view, c.high, 70.0f, 12.0f, c.s);
        for (int i = 0; i < kN; ++i)
            EXPECT_FLOAT_EQ(low[static_cast<size_t>(i)], high[static_cast<size_t>(100 - i)]) << i;
    }
    // The low shelf is flat at the full depth below trunc(x - 5 - 15 k) and meets the base line after 80 k + 5.
    const auto shelf = shaped(*view, &AM_EQCurveView::lowShelf, 50.0f, 10.0f, 0.0f);
    EXPECT_EQ(extent(shelf), std::make_pair(0, 100));
    EXPECT_FLOAT_EQ(shelf[29], -10.0f);
    EXPECT_FLOAT_EQ(shelf[30], -10.0f) << "the transition starts at u = 1";
    EXPECT_GT(shelf[60], -10.0f);
    // The low-pass passband is raised by b + 48 and reaches the floor at X + 30 - trunc(0.26 s).
    const auto lp = shaped(*view, &AM_EQCurveView::lowPass, 50.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(lp[10], -48.0f);
    EXPECT_EQ(extent(lp).second, 79);
    // The band-pass is deepest at its centre.
    const auto bp = shaped(*view, &AM_EQCurveView::bandPass, 50.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(bp[50], -48.0f);
    EXPECT_EQ(extent(bp), std::make_pair(21, 79));
}

TEST_F(EQViewTest, WildShapeInputsStayInsideTheCurve)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Shape shapes[] = {&AM_EQCurveView::peak,    &AM_EQCurveView::lowShelf, &AM_EQCurveView::highShelf,
                            &AM_EQCurveView::lowPass, &AM_EQCurveView::highPass, &AM_EQCurveView::bandPass};
    for (Shape shape : shapes)
        for (float x : {-1e30f, -200.0f, 0.0f, 100.0f, 250.0f, 3e9f, inf, nan})
            for (float s : {-1e30f, -16.666667f, -100.0f, 0.0f, 500.0f, nan})
            {
                const auto y = shaped(*view, shape, x, 10.0f, s);
                for (float v : y)
                    ASSERT_TRUE(std::isfinite(v)) << x << " " << s;
            }
}

TEST_F(EQViewTest, CurvesOfTheModes)
{
    // Mode 0 with all gains 0: the straight zero-gain line from x + 10 to x + 210.
    view->buildValueCurve();
    const AM_Point* c = view->valueCurve();
    EXPECT_FLOAT_EQ(c[0].x, 10.0f);
    EXPECT_FLOAT_EQ(c[100].x, 210.0f);
    for (int i = 0; i < kN; ++i)
        ASSERT_FLOAT_EQ(c[i].y, 58.0f) << i;

    // Both curves are drawn as 100 segments each, the meter curve first, then the handles.
    struct LineContext : RectContext
    {
        std::vector<float> reds;
        void drawLine(float, float, float, float, float) override { reds.push_back(getCurrentColour().getRed()); }
    } context;
    AM_Colour meter(nullptr, nullptr, 0x00ff00ffu), value(nullptr, nullptr, 0xff0000ffu);
    view->setColour(&meter, AM_EQCurveView::kColourMeter);
    view->setColour(&value, AM_EQCurveView::kColourValue);
    view->draw(&context);
    ASSERT_EQ(context.reds.size(), 200u);
    EXPECT_EQ(context.reds.front(), 0.0f);
    EXPECT_EQ(context.reds.back(), 1.0f);

    // A +6 peak on band 1 in mode 0 raises the curve by 12 pixels at its frequency; in mode 1 the shelf bands are
    // peaks too; in the filter modes the base line is the floor at y + h - 10.
    set(*view, view->gainPort(1), 6.0f);
    set(*view, view->qPort(1), 100.0f);
    view->buildValueCurve();
    EXPECT_FLOAT_EQ(view->valueCurve()[40].y, 58.0f - 12.0f);
    set(*view, view->gainPort(0), 6.0f);
    view->buildValueCurve();
    EXPECT_FLOAT_EQ(view->valueCurve()[0].y, 58.0f - 12.0f) << "the low shelf is flat below its corner";
    set(*view, view->modePort(), 0.6f);
    ASSERT_EQ(view->getMode(), 1) << "the mode is rounded";
    view->buildValueCurve();
    EXPECT_GT(view->valueCurve()[0].y, 58.0f - 12.0f) << "a peak at 20 has nearly no effect at 0";
    set(*view, view->modePort(), 3.0f);
    set(*view, view->gainPort(0), 0.0f);
    set(*view, view->gainPort(1), 0.0f);
    view->buildValueCurve();
    EXPECT_FLOAT_EQ(view->valueCurve()[0].y, 107.0f) << "far below every band-pass";
    EXPECT_FLOAT_EQ(view->valueCurve()[20].y, 107.0f - 48.0f) << "the centre of the first band-pass";
    view->setColour(nullptr, AM_EQCurveView::kColourMeter);
    view->setColour(nullptr, AM_EQCurveView::kColourValue);
}

TEST_F(EQViewTest, HandleDragsAndTheirLimits)
{
    for (int k = 0; k < 4; ++k)
        eq.values[static_cast<size_t>(EQInterface::kFirst + k)] = 20.0f * static_cast<float>(k + 1);
    bindAll(*view);
    RecordingGraphic handle(12.0f, 12.0f), gainHandle(10.0f, 20.0f);
    for (int k = 1; k <= 4; ++k)
        view->setGraphic(&handle, k);
    view->setGraphic(&gainHandle, 5);
    auto sent = [&](int port) { return eq.values[static_cast<size_t>(EQInterface::kFirst + port)]; };

    struct Case
    {
        const char* what;
        int band;
        uint32_t buttons;
        AM_Point to;
        int port1, port2;
        float value1, value2;
    };
    // Band 1 starts at frequency 40 (x 90), gain 0; the gain handle at the right edge; Q and output start at 0.
    const Case cases[] = {
        {"top-left corner of the inner area", 1, 0, {10, 10}, 1, 5, 0.0f, 24.0f},
        {"beyond the bottom right", 1, 0, {400, 400}, 1, 5, 100.0f, -24.0f},
        {"middle", 2, 0, {110, 58}, 2, 6, 50.0f, 0.0f},
        {"Q up 30 pixels", 0, AM_Input_Secondary, {0, -30}, 8, 8, 30.0f, 30.0f},
        {"Q up past 100", 0, AM_Input_Secondary, {0, -500}, 8, 8, 100.0f, 100.0f},
        {"output up 30 pixels", 4, 0, {0, -30}, 12, 12, 15.0f, 15.0f},
        {"output far down", 4, 0, {0, 500}, 12, 12, -36.0f, -36.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const AM_Point from = centre(view->handleRect(c.band));
        ASSERT_TRUE(view->mouseDown(from, c.buttons));
        EXPECT_EQ(view->getDraggedBand(), c.band);
        // Q and output drags are relative to the press.
        const bool relative = c.band == 4 || (c.buttons & AM_Input_Secondary);
        const AM_Point to = relative ? AM_Point{from.x, from.y + c.to.y} : c.to;
        view->mouseDrag(to, c.buttons);
        view->mouseUp(to, c.buttons);
        EXPECT_EQ(view->getDraggedBand(), -1);
        EXPECT_FLOAT_EQ(view->baseValue(c.port1), c.value1);
        EXPECT_FLOAT_EQ(view->baseValue(c.port2), c.value2);
        EXPECT_FLOAT_EQ(sent(c.port1), c.value1);
        EXPECT_FLOAT_EQ(sent(c.port2), c.value2);
    }

    // An output gain of 30 draws the gain handle at the 28 position; the handles where their values put them.
    set(*view, view->outputPort(), 30.0f);
    set(*view, view->frequencyPort(3), 80.0f);
    set(*view, view->gainPort(3), -10.0f);
    RectContext context;
    handle.draws.clear();
    gainHandle.draws.clear();
    view->draw(&context);
    ASSERT_EQ(gainHandle.draws.size(), 1u);
    EXPECT_TRUE(sameRect(gainHandle.draws[0].rect, {211, 58 - 10 - 56, 10, 20}));
    ASSERT_EQ(handle.draws.size(), 4u);
    EXPECT_TRUE(sameRect(handle.draws[3].rect, {10 + 160 - 6, 58 - 6 + 20, 12, 12}));
    for (int k = 0; k <= 5; ++k)
        view->setGraphic(nullptr, k);
}

TEST_F(EQViewTest, PressesOffTheHandles)
{
    bindAll(*view);
    // A left press on empty space starts no drag and opens nothing.
    EXPECT_FALSE(view->mouseDown({150, 100}, 0));
    EXPECT_EQ(view->getDraggedBand(), -1);
    EXPECT_TRUE(menus.shown.empty());

    // Alt-click: the modulated values become the settings; no drag starts.
    for (int p = 0; p < 13; ++p)
        set(*view, view->meterPort(p), 5.0f + static_cast<float>(p));
    EXPECT_FALSE(view->mouseDown(centre(view->handleRect(1)), AM_Input_Alt));
    EXPECT_EQ(view->getDraggedBand(), -1);
    for (int p = 0; p < 13; ++p)
    {
        EXPECT_FLOAT_EQ(view->baseValue(p), 5.0f + static_cast<float>(p)) << p;
        EXPECT_FLOAT_EQ(eq.values[static_cast<size_t>(EQInterface::kFirst + p)], 5.0f + static_cast<float>(p)) << p;
    }

    // The right button off the handles opens the menu; with the mode port bound it offers the five modes.
    EXPECT_TRUE(view->mouseDown({150, 110}, AM_Input_Secondary));
    EXPECT_EQ(view->getDraggedBand(), -1);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown.back().menuId, 0);
    EXPECT_EQ(menus.shown.back().texts(), (std::vector<std::string>{"copy", "paste", "-", "clear", "-", "EQ", "Peaks",
                                                                    "Filter", "Bandpasses", "panned BPs"}));
    choose(*view, "Filter");
    EXPECT_EQ(view->getMode(), 2);
    EXPECT_FLOAT_EQ(eq.values[EQInterface::kFirst + 26], 2.0f);

    // Without the mode port the modes are not offered; the six-band view offers only "EQ".
    view->connectPort(view->modePort(), nullptr);
    view->mouseDown({150, 110}, AM_Input_Secondary);
    EXPECT_EQ(menus.shown.back().texts(), (std::vector<std::string>{"copy", "paste", "-", "clear"}));
    auto six = editor.make<AM_View_EQ6_View>(AM_Rect{0, 0, 221, 117});
    six->connectPort(six->modePort(), eq.record(EQInterface::kFirst + 26));
    six->mouseDown({150, 110}, AM_Input_Secondary);
    EXPECT_EQ(menus.shown.back().texts(), (std::vector<std::string>{"copy", "paste", "-", "clear", "-", "EQ"}));

    // Plain commands in the design menu are ignored.
    const float before = view->baseValue(0);
    view->handleMenuCommand({}, 0x7fffffff, 1, (2u << 16) | 5u);
    EXPECT_FLOAT_EQ(view->baseValue(0), before);
}

TEST_F(EQViewTest, ClipboardHoldsCopiesPerClass)
{
    // Paste before any copy: the shelves at 20 and 80, the mid bands at 40 and 60, no gain, slopes 50 and Q 25.
    bindAll(*view);
    view->mouseDown({150, 110}, AM_Input_Secondary);
    choose(*view, "paste");
    const float initial[13] = {20, 40, 60, 80, 0, 0, 0, 0, 50, 25, 25, 50, 0};
    for (int p = 0; p < 13; ++p)
        EXPECT_FLOAT_EQ(view->baseValue(p), initial[p]) << p;

    // Copied from a view that is then deleted, pasted into another: the values survive their view.
    {
        auto source = editor.make<AM_View_EQView>(AM_Rect{0, 0, 221, 117});
        for (int p = 0; p < 13; ++p)
            set(*source, p, static_cast<float>(p) - 6.0f);
        source->mouseDown({150, 110}, AM_Input_Secondary);
        choose(*source, "copy");
    }
    view->mouseDown({150, 110}, AM_Input_Secondary);
    choose(*view, "paste");
    for (int p = 0; p < 13; ++p)
    {
        EXPECT_FLOAT_EQ(view->baseValue(p), static_cast<float>(p) - 6.0f) << p;
        EXPECT_FLOAT_EQ(eq.values[static_cast<size_t>(EQInterface::kFirst + p)], static_cast<float>(p) - 6.0f) << p;
    }
    EXPECT_FLOAT_EQ(AM_View_EQ6_View::clipboard()[0], 20.0f) << "each class has its own clipboard";

    // "clear": each bound setting to its parameter's default; unbound ports keep their values.
    view->connectPort(view->outputPort(), nullptr);
    view->mouseDown({150, 110}, AM_Input_Secondary);
    choose(*view, "clear");
    EXPECT_FLOAT_EQ(view->baseValue(0), 10.0f);
    EXPECT_FLOAT_EQ(view->baseValue(view->gainPort(2)), 3.0f);
    EXPECT_FLOAT_EQ(view->baseValue(view->outputPort()), 6.0f);
}

TEST_F(EQViewTest, PortsAndMeterPolling)
{
    auto six = editor.make<AM_View_EQ6_View>(AM_Rect{0, 0, 221, 117});
    struct Case
    {
        AM_EQCurveView* v;
        int port;
        const char* name;
    };
    const Case names[] = {{six.get(), 4, "Freq Mid4"},      {six.get(), 5, "Freq HiShelf"},
                          {six.get(), 12, "S/Q Low"},       {six.get(), 13, "Q Mid1"},
                          {six.get(), 18, "Output Gain"},   {six.get(), 19, "Freq LowShelf M"},
                          {six.get(), 37, "Output Gain M"}, {six.get(), 38, "EQ Mode"},
                          {view.get(), 7, "Gain HiShelf"},  {view.get(), 11, "S/Q High"},
                          {view.get(), 25, "Output Gain M"}, {view.get(), 26, "EQ Mode"}};
    for (const Case& c : names)
    {
        ASSERT_NE(c.v->getPortDesc(c.port), nullptr) << c.name;
        EXPECT_STREQ(c.v->getPortDesc(c.port)->name, c.name);
    }
    EXPECT_EQ(six->getNumPorts(), 39);
    EXPECT_EQ(view->getNumPorts(), 27);
    EXPECT_FLOAT_EQ(six->baseValue(5), 100.0f);
    EXPECT_FLOAT_EQ(six->modulatedValue(4), 20.0f);
    // Only the settings answer getPortValue.
    ASSERT_NE(view->getPortValue(12), nullptr);
    EXPECT_EQ(view->getPortValue(13), nullptr);

    // The timer tick reads the bound meters; a value that is not finite counts as 0.
    bindAll(*view);
    eq.values[EQInterface::kFirst + 13 + 5] = 7.5f;
    eq.values[EQInterface::kFirst + 13 + 0] = std::numeric_limits<float>::quiet_NaN();
    view->timerTick();
    EXPECT_FLOAT_EQ(view->modulatedValue(5), 7.5f);
    EXPECT_FLOAT_EQ(view->modulatedValue(0), 0.0f);
    EXPECT_TRUE(view->isTimerActive());
}
} // namespace
