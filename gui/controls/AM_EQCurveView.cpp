#include "gui/controls/AM_EQCurveView.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value", "Meter"};
constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kPlainCommand = 5;
const char* const kModeNames[] = {"EQ", "Peaks", "Filter", "Bandpasses", "panned BPs"};

// Shape inputs are kept within a range where every index computed from them stays an ordinary int; values inside
// the drag ranges are unchanged.
float shapeInput(float v)
{
    return clampTo(finiteOr(v, 0.0f), -1000.0f, 1000.0f);
}

int clampIndex(int v, int n)
{
    return std::clamp(v, 0, n);
}

bool insideInclusive(const AM_Rect& r, const AM_Point& p)
{
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// The low shelf's flat part and transition on index j, written to write(j).
template <class Write> void shelf(int n, float x, float b, float s, bool mirrored, Write write)
{
    const float k = 1.0f / (1.0f + 5.0f * (s / 100.0f) * (s / 100.0f));
    const int f = mirrored ? clampIndex(100 - truncToInt(x + 5.0f + 15.0f * k), n)
                           : clampIndex(truncToInt(x - 5.0f - 15.0f * k), n);
    const int wd = truncToInt(80.0f * k + 5.0f);
    for (int j = 0; j < f; ++j)
        write(j, b);
    float u = 1.0f;
    const int end = std::min(n, f + wd);
    for (int j = f; j < end; ++j)
    {
        write(j, b * (1.0f - std::cos(kPi * u * (u + 2.0f) / 3.0f)) / 2.0f);
        u -= 1.0f / static_cast<float>(wd);
    }
}

// The low-pass response around X on index j, added through add(j, dy).
template <class Add> void pass(int n, int X, float b, float s, Add add)
{
    const int cut = truncToInt(0.26f * s);
    const int S = clampIndex(X - 30 + cut, n);
    const int C = clampIndex(X, n);
    const int E = clampIndex(X + 30 - cut, n);
    const float L = -(b + 48.0f);
    const float M = L + 6.0f - 24.0f * (s / 100.0f) * (s / 100.0f);
    const float H = (b + 48.0f) / 2.0f;
    const float D = L - M;
    for (int j = 0; j < S; ++j)
        add(j, L);
    if (C - S > 1)
        for (int j = S; j < C; ++j)
        {
            const float u = static_cast<float>(j - S) / static_cast<float>(C - S);
            add(j, L + (H + 2.0f * D) * u * u * u - (H + 3.0f * D) * u * u);
        }
    if (E - C > 1)
        for (int j = C; j < E; ++j)
        {
            const float u = static_cast<float>(j - C) / static_cast<float>(E - C);
            add(j, M + H * u - 2.0f * (M + H) * u * u + (M + H) * u * u * u);
        }
}
const int32_t kContinuousTypes[] = {k_continuous};
const int32_t kMeterTypes[] = {k_meter};
const int32_t kIntegerTypes[] = {k_integer};
} // namespace

void AM_EQCurveView::describePorts(AM_PortDesc* out, int bands)
{
    bands = std::clamp(bands, 2, kMaxBands);
    auto bandName = [bands](int k) -> std::string {
        if (k == 0)
            return "LowShelf";
        if (k == bands - 1)
            return "HiShelf";
        return "Mid" + std::to_string(k);
    };
    std::vector<std::string> names;
    for (int k = 0; k < bands; ++k)
        names.push_back("Freq " + bandName(k));
    for (int k = 0; k < bands; ++k)
        names.push_back("Gain " + bandName(k));
    for (int k = 0; k < bands; ++k)
        names.push_back(k == 0 ? "S/Q Low" : (k == bands - 1 ? "S/Q High" : "Q " + bandName(k)));
    names.push_back("Output Gain");
    const int baseCount = static_cast<int>(names.size());
    for (int p = 0; p < baseCount; ++p)
        names.push_back(names[static_cast<size_t>(p)] + " M");
    names.push_back("EQ Mode");
    for (int p = 0; p < static_cast<int>(names.size()); ++p)
    {
        AM_PortDesc& d = out[p];
        d = AM_PortDesc{};
        d.portIndex = p;
        std::strncpy(d.name, names[static_cast<size_t>(p)].c_str(), sizeof d.name - 1);
        d.acceptedTypeCount = 1;
        d.acceptedTypes = p < baseCount ? kContinuousTypes : (p < 2 * baseCount ? kMeterTypes : kIntegerTypes);
    }
}

AM_EQCurveView::AM_EQCurveView(AM_ViewMan* viewMan, const AM_Rect& b, const Layout& viewLayout)
    : AM_ViewControl(viewMan, b), layout(viewLayout)
{
    layout.bands = std::clamp(layout.bands, 1, kMaxBands);
    setup(0, 2 * basePortCount() + 1, layout.ports, 0, nullptr, 4, kColourSlots, layout.bands + 2, layout.graphicSlots,
          true);
    for (int k = 0; k < layout.bands; ++k)
    {
        base[frequencyPort(k)] = layout.frequencies[k];
        modulated[frequencyPort(k)] = layout.modulatedFrequencies[k];
    }
}

// ---- values ---------------------------------------------------------------------------------------------------

float AM_EQCurveView::baseValue(int port) const
{
    return port >= 0 && port < basePortCount() ? base[port] : 0.0f;
}

float AM_EQCurveView::modulatedValue(int port) const
{
    return port >= 0 && port < basePortCount() ? modulated[port] : 0.0f;
}

const float* AM_EQCurveView::getPortValue(int port, AM_ViewControl*)
{
    return port >= 0 && port < basePortCount() ? &base[port] : nullptr;
}

void AM_EQCurveView::setParameterValue(int port, const float* value)
{
    if (value)
    {
        const float v = finiteOr(*value, 0.0f);
        if (port >= 0 && port < basePortCount())
            base[port] = v;
        else if (port >= basePortCount() && port < modePort())
            modulated[port - basePortCount()] = v;
        else if (port == modePort())
            mode = truncToInt(v + 0.5f);
    }
    AM_ViewControl::setParameterValue(port, value);
}

void AM_EQCurveView::sendBase(int port, float v)
{
    setValueFromUser(port, &v);
}

void AM_EQCurveView::timerTick()
{
    AM_View_Interface* viewInterface = getViewInterface();
    if (!viewInterface)
        return;
    for (int p = 0; p < basePortCount(); ++p)
    {
        const AM_ControlPort* record = getPort(meterPort(p));
        if (!record || !record->parameter)
            continue;
        const float* value = viewInterface->getParameterValue(record->parameter->index, this);
        // An unchanged value would only redraw the same curve.
        if (value && finiteOr(*value, 0.0f) != modulated[p])
            setParameterValue(meterPort(p), value);
    }
}

// ---- shapes ---------------------------------------------------------------------------------------------------

void AM_EQCurveView::peak(AM_Point* points, int n, float x, float b, float s)
{
    x = shapeInput(x);
    s = shapeInput(s);
    const int c = clampIndex(truncToInt(x), n);
    const float k = 1.0f + 0.06f * s;
    const int hw = k > 0.0f ? clampIndex(truncToInt(50.0f / k), n) : 0;
    const float step = 0.02f * k;
    auto lower = [&](int i, float u) { points[i].y -= b * (1.0f - std::cos(kPi * u * u)) / 2.0f; };
    float u = 1.0f;
    const int end = std::min(n, c + hw);
    for (int i = c; i < end; ++i)
    {
        lower(i, u);
        u -= step;
    }
    int start = c - hw;
    u = 0.0f;
    if (start < 0)
    {
        u = static_cast<float>(-start) * step;
        start = 0;
    }
    for (int i = start; i < c; ++i)
    {
        lower(i, u);
        u += step;
    }
}

void AM_EQCurveView::lowShelf(AM_Point* points, int n, float x, float b, float s)
{
    shelf(n, shapeInput(x), b, shapeInput(s), false, [&](int j, float d) { points[j].y -= d; });
}

void AM_EQCurveView::highShelf(AM_Point* points, int n, float x, float b, float s)
{
    shelf(n, shapeInput(x), b, shapeInput(s), true, [&](int j, float d) { points[n - 1 - j].y -= d; });
}

void AM_EQCurveView::lowPass(AM_Point* points, int n, float x, float b, float s)
{
    pass(n, truncToInt(shapeInput(x)), b, shapeInput(s), [&](int j, float d) { points[j].y += d; });
}

void AM_EQCurveView::highPass(AM_Point* points, int n, float x, float b, float s)
{
    pass(n, 100 - truncToInt(shapeInput(x)), b, shapeInput(s), [&](int j, float d) { points[n - 1 - j].y += d; });
}

void AM_EQCurveView::bandPass(AM_Point* points, int n, float x, float b, float s)
{
    x = shapeInput(x);
    s = shapeInput(s);
    const int X = truncToInt(x);
    const int cut = truncToInt(0.24f * s);
    const int C = clampIndex(X, n);
    const int S = clampIndex(X - 30 + cut, n);
    const int E = clampIndex(X + 30 - cut, n);
    const float G = -(b + 48.0f) - 24.0f * (s / 100.0f) * (s / 100.0f);
    if (C - S > 1)
        for (int i = S; i < C; ++i)
        {
            const float u = static_cast<float>(i - S) / static_cast<float>(C - S);
            points[i].y += G * (3.0f * u * u - 2.0f * u * u * u);
        }
    if (E - C > 1)
        for (int i = C; i < E; ++i)
        {
            const float u = static_cast<float>(i - C) / static_cast<float>(E - C);
            points[i].y += G * (1.0f - 3.0f * u * u + 2.0f * u * u * u);
        }
}

// ---- curves ---------------------------------------------------------------------------------------------------

float AM_EQCurveView::baseLine() const
{
    if (mode == 0 || mode == 1)
        return bounds.y + (bounds.height - 1.0f) / 2.0f;
    return bounds.y + bounds.height - 10.0f;
}

void AM_EQCurveView::buildCurve(AM_Point* points, const float* freq, const float* gain, const float* q, float raise)
{
    const int n = kCurvePoints;
    const float line = baseLine() - raise;
    for (int i = 0; i < n; ++i)
        points[i] = {bounds.x + kMargin + 2.0f * static_cast<float>(i), line};
    using Shape = void (AM_EQCurveView::*)(AM_Point*, int, float, float, float);
    auto add = [&](Shape shape, int k) {
        if (k < layout.bands)
            (this->*shape)(points, n, freq[k], 2.0f * gain[k], q[k]);
    };
    const int last = layout.bands - 1;
    switch (mode)
    {
    case 0:
        add(&AM_EQCurveView::lowShelf, 0);
        for (int k = 1; k < last; ++k)
            add(&AM_EQCurveView::peak, k);
        add(&AM_EQCurveView::highShelf, last);
        break;
    case 1:
        for (int k = 0; k < 4; ++k)
            add(&AM_EQCurveView::peak, k);
        break;
    case 2:
        add(&AM_EQCurveView::lowPass, 0);
        add(&AM_EQCurveView::bandPass, 1);
        add(&AM_EQCurveView::bandPass, 2);
        add(&AM_EQCurveView::highPass, 3);
        break;
    case 3:
    case 4:
        for (int k = 0; k < 4; ++k)
            add(&AM_EQCurveView::bandPass, k);
        break;
    default:
        add(&AM_EQCurveView::lowShelf, 0);
        add(&AM_EQCurveView::peak, 1);
        add(&AM_EQCurveView::peak, 2);
        add(&AM_EQCurveView::highShelf, 3);
        break;
    }
}

void AM_EQCurveView::buildValueCurve()
{
    const int B = layout.bands;
    buildCurve(curve, base, base + B, base + 2 * B, 0.0f);
}

// ---- drawing --------------------------------------------------------------------------------------------------

AM_Rect AM_EQCurveView::handleRect(int band) const
{
    const int B = layout.bands;
    if (band < 0 || band > B)
        return {};
    const AM_Graphic* graphic = getGraphic(band + 1);
    const float gw = graphic ? graphic->getWidth() : kPlainHandleSize;
    const float gh = graphic ? graphic->getHeight() : kPlainHandleSize;
    const float middle = bounds.y + (bounds.height - 1.0f) / 2.0f - gh / 2.0f;
    if (band == B)
    {
        float g = base[outputPort()];
        g = g > 24.0f ? 28.0f : (g < -24.0f ? -28.0f : g);
        return {bounds.x + bounds.width - gw, middle - 2.0f * g, gw, gh};
    }
    return {bounds.x + kMargin + 2.0f * base[frequencyPort(band)] - gw / 2.0f, middle - 2.0f * base[gainPort(band)], gw,
            gh};
}

void AM_EQCurveView::drawCurve(AM_Context* context, const AM_Point* points, AM_Colour* colour)
{
    if (!colour)
        return;
    context->setPaint(colour);
    for (int i = 0; i + 1 < kCurvePoints; ++i)
        context->drawLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, 1.0f);
}

void AM_EQCurveView::draw(AM_Context* context)
{
    if (!context)
        return;
    const int B = layout.bands;
    context->pushClip();
    context->clipTo(bounds);
    if (AM_Graphic* background = getGraphic(0))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* colour = getColour(kColourBackground))
    {
        context->setPaint(colour);
        context->fillRect(bounds);
    }
    if (AM_Colour* colour = getColour(kColourBorder))
    {
        context->setPaint(colour);
        context->frameRect(AM_Rect{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }

    // The modulated curve: in the equaliser modes the output gain lifts the whole curve, in the filter modes it
    // adds to every band's gain.
    const float output = modulated[outputPort()];
    if (AM_Colour* colour = getColour(kColourMeter))
    {
        float gains[kMaxBands];
        for (int k = 0; k < B; ++k)
            gains[k] = modulated[gainPort(k)] + (mode >= 2 && mode <= 4 ? output : 0.0f);
        AM_Point meterCurve[kCurvePoints];
        buildCurve(meterCurve, modulated, gains, modulated + 2 * B, mode == 0 || mode == 1 ? 2.0f * output : 0.0f);
        drawCurve(context, meterCurve, colour);
    }
    buildValueCurve();
    drawCurve(context, curve, getColour(kColourValue));

    for (int k = 0; k <= B; ++k)
    {
        const AM_Rect r = handleRect(k);
        if (AM_Graphic* handle = getGraphic(k + 1))
            handle->drawPlain(context, r, 1.0f);
        else if (AM_Colour* colour = getColour(kColourValue))
        {
            context->setPaint(colour);
            context->frameRect(AM_Rect{r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f});
        }
    }
    context->popClip();
}

// ---- gestures -------------------------------------------------------------------------------------------------

bool AM_EQCurveView::mouseDown(const AM_Point& point, uint32_t buttons)
{
    draggedBand = -1;
    if (buttons & AM_Input_Alt)
    {
        // The modulation state becomes the setting.
        for (int p = 0; p < basePortCount(); ++p)
            sendBase(p, modulated[p]);
        return false;
    }
    qDrag = (buttons & AM_Input_Secondary) != 0;
    const int B = layout.bands;
    for (int k = 0; k <= B; ++k)
    {
        AM_Rect r = handleRect(k);
        // Band handles are hit-tested half a pixel lower than drawn (at h / 2 rather than (h - 1) / 2).
        if (k < B)
            r.y += 0.5f;
        if (insideInclusive(r, point))
        {
            draggedBand = k;
            lastY = point.y;
            return true;
        }
    }
    if (!qDrag)
        return false;
    showBackgroundMenu(point);
    return true;
}

void AM_EQCurveView::mouseDrag(const AM_Point& point, uint32_t)
{
    const int B = layout.bands;
    if (draggedBand < 0 || draggedBand > B)
        return;
    if (draggedBand == B || qDrag)
    {
        const float dy = point.y - lastY;
        if (dy == 0.0f || !std::isfinite(dy))
            return;
        lastY = point.y;
        if (draggedBand == B)
            sendBase(outputPort(), clampTo(base[outputPort()] - dy / 2.0f, -36.0f, 36.0f));
        else
            sendBase(qPort(draggedBand), clampTo(base[qPort(draggedBand)] - dy, 0.0f, 100.0f));
        return;
    }
    const float frequency = clampTo((point.x - (bounds.x + kMargin)) / 2.0f, 0.0f, 100.0f);
    const float gain = clampTo(24.0f - (point.y - (bounds.y + kMargin)) / 2.0f, -24.0f, 24.0f);
    const int band = draggedBand;
    sendBase(frequencyPort(band), frequency);
    sendBase(gainPort(band), gain);
}

void AM_EQCurveView::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
    draggedBand = -1;
}

// ---- menus ----------------------------------------------------------------------------------------------------

void AM_EQCurveView::showBackgroundMenu(const AM_Point& point)
{
    std::vector<AM_ValueMenuItem> items = {menuItem("copy", command(kCommandCopy)),
                                           menuItem("paste", command(kCommandPaste)), menuItem("-", 0),
                                           menuItem("clear", command(kCommandClear))};
    const AM_ControlPort* modeRecord = getPort(modePort());
    if (modeRecord && modeRecord->parameter)
    {
        items.push_back(menuItem("-", 0));
        const int count = std::clamp(layout.modeItems, 0, static_cast<int>(std::size(kModeNames)));
        for (int m = 0; m < count; ++m)
            items.push_back(menuItem(kModeNames[m], command(kCommandFirstMode + static_cast<uint32_t>(m))));
    }
    showMenu(this, point, kPlayMenu, items);
}

bool AM_EQCurveView::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    const bool plain = (item & 0xffffu) == kPlainCommand;
    if (menuId == kDesignMenu && plain)
        return true;
    if (menuId != kPlayMenu || !plain)
        return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
    const uint32_t number = item >> 16;
    const int count = basePortCount();
    if (number == kCommandCopy)
        std::copy(base, base + count, layout.clipboard);
    else if (number == kCommandPaste)
    {
        // From a copy of the clipboard: a paste that changes a value may reach code that copies again.
        float values[kMaxBasePorts];
        std::copy(layout.clipboard, layout.clipboard + count, values);
        for (int p = 0; p < count; ++p)
            sendBase(p, values[p]);
    }
    else if (number == kCommandClear)
    {
        for (int p = 0; p < count; ++p)
        {
            const AM_ControlPort* record = getPort(p);
            if (record && record->parameter && record->parameter->baseType() < k_meter)
                sendBase(p, record->parameter->defaultValue);
        }
    }
    else if (number >= kCommandFirstMode && number <= kCommandLastMode)
    {
        const float value = static_cast<float>(number - kCommandFirstMode);
        setValueFromUser(modePort(), &value);
    }
    else
        return false;
    return true;
}
