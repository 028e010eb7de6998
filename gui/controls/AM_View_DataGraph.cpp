/*
 * Draws data blocks that arrive as raw bytes on the ports: value curves, an oscilloscope line and
 * a spectrum with a fading trail. Curves and oscilloscope are read from their blocks afresh in
 * draw. The spectrum takes a longer way: timerTick calls renderTrace when DoUpdate is not zero,
 * updatePoints and computeSpectrum fill points, and the line is stroked into the offscreen picture
 * trace, which draw later copies to the view. levelY and the offscreen pictures depend on the
 * bounds, so boundsChanged has to bring them up to date.
 */
#include "gui/controls/AM_View_DataGraph.h"

#include "gui/controls/AM_View_Pane.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
const int32_t kBlockTypes[] = {k_complex};
const int32_t kValueTypes[] = {k_integer, k_continuous, k_meter};
const AM_PortDesc kPorts[] = {
    {0, "DataGraph Value", 1, kBlockTypes},
    {1, "Oscilloscope", 1, kBlockTypes},
    {2, "DoUpdate", 3, kValueTypes},
    {3, "Plain Spectrum", 1, kBlockTypes},
    {4, "Blur", 3, kValueTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value", "Value2"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"DataGraphBackground"};

constexpr float kByteScale = 0.003921569f; // 1 / 255
constexpr float kScopeStep = 0.0019569471f; // 1 / 511
constexpr float kBinScale = 1.0f / 1024.0f;  // the analyser's magnitudes are 1024 for full scale
constexpr float kDbPerOctave = 6.0377364f;
constexpr float kLowestHz = 40.0f;
constexpr float kSpanRatio = 500.0f; // 40 Hz x 500 = 20 kHz

// Copied with memcpy because a block is plain bytes and a float inside it need not be aligned.
float readFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int32_t readInt(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// log2 of a positive finite float from its exponent and a quadratic fit of its mantissa.
float approximateLog2(float s)
{
    const uint32_t bits = std::bit_cast<uint32_t>(s);
    const int exponent = static_cast<int>((bits >> 23) & 0xff);
    // The fit gives 1 at t = 1 and 2 at t = 2, so 128 rather than 127 is taken off the exponent
    // and the pieces meet at powers of two. For s = 3 the exponent is 128 and t is 1.5, which
    // gives 1.583; the exact value is 1.585.
    const float t = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u); // mantissa in 1..2
    return static_cast<float>(exponent - 128) + ((2.0f - t / 3.0f) * t - 2.0f / 3.0f);
}

int pixelSize(float size)
{
    const int n = AM_pixelsOf(size);
    return std::clamp(n, 1, AM_Context::kMaxDimension);
}
} // namespace

AM_ControlTypeRecord AM_View_DataGraph::typeRecord = {"DataGraph", 128.0f, 128.0f, 0x1700, AM_View_DataGraph::create,
                                                      nullptr, 0};

AM_ViewControl* AM_View_DataGraph::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_DataGraph(viewMan, bounds);
}

AM_View_DataGraph::AM_View_DataGraph(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "DataGraph %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 5, kPorts, 0, nullptr, 4, kColourSlots, 1, kGraphicSlots, true);
    rebuildLevelTable();
}

AM_View_DataGraph::~AM_View_DataGraph() = default;

AM_Rect AM_View_DataGraph::ownArea() const
{
    return {0.0f, 0.0f, bounds.width, bounds.height};
}

// Byte 0 lies on the bottom edge and 255 on the top edge: with y 10 and height 255, byte 100 gets
// 165. These are absolute positions, so the table must be rebuilt when the view moves or changes
// size.
void AM_View_DataGraph::rebuildLevelTable()
{
    const float bottom = bounds.y + bounds.height;
    for (int i = 0; i < 256; ++i)
        levelY[i] = bottom - static_cast<float>(i) * bounds.height * kByteScale;
}

float AM_View_DataGraph::getColumnLevel(int column) const
{
    return column >= 0 && column < columnCount ? columnLevels[column] : kSilenceDb;
}

bool AM_View_DataGraph::isConnected(int port)
{
    const AM_ControlPort* p = getPort(port);
    return p && p->isBound();
}

// The port's value pointer is taken as the start of the block. declaredBytes is written only when
// a block is returned, so the caller has to initialise it.
const uint8_t* AM_View_DataGraph::blockOf(int port, int minBytes, int* declaredBytes)
{
    const AM_ControlPort* p = getPort(port);
    if (!p || !p->parameter)
        return nullptr;
    // A block is as long as its parameter says, and no longer.
    const float declared = p->parameter->maxValue;
    // The negated test refuses a NaN length too. The cap further down keeps the conversion to int
    // in range.
    if (!(declared >= static_cast<float>(minBytes)))
        return nullptr;
    const auto* block = reinterpret_cast<const uint8_t*>(AM_ViewControl::getPortValue(port, this));
    if (block && declaredBytes)
        *declaredBytes = declared >= 2.0e9f ? 2000000000 : static_cast<int>(declared);
    return block;
}

void AM_View_DataGraph::boundsChanged()
{
    rebuildLevelTable();
    if (trace)
    {
        trace->setSize(pixelSize(bounds.width), pixelSize(bounds.height));
        trace->clear();
        renderTrace();
        invalidate();
    }
    if (background)
        background->setSize(pixelSize(bounds.width), pixelSize(bounds.height));
    // This picture has the size of the graphic, not of the view; drawBackground fits it into the
    // view's area.
    if (blurred)
        if (const AM_Graphic* graphic = getGraphic(kGraphicBackground))
            blurred->setSize(pixelSize(graphic->getWidth()), pixelSize(graphic->getHeight()));
    AM_STD::debugPrint("resize scalescreen");
}

// The countdown is tested before it is lowered, so with reload 2 the ticks see 2, 1, 0 and -1, and
// the last of them redraws. Apart from that, a non-zero DoUpdate renders a new trace on the same
// tick.
void AM_View_DataGraph::timerTick()
{
    const int32_t c = countdown;
    countdown = c - 1;
    if (c < 0)
    {
        countdown = reload;
        invalidate();
    }
    if (!isConnected(kPortDoUpdate))
        return;
    const float* update = AM_ViewControl::getPortValue(kPortDoUpdate, this);
    if (update && *update != 0.0f)
    {
        renderTrace();
        invalidate();
    }
}

bool AM_View_DataGraph::mouseDown(const AM_Point&, uint32_t)
{
    invalidate();
    return false;
}

bool AM_View_DataGraph::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (menuId == 0x7fffffff && itemIndex > 0 && (item & 0xffff) == kOwnMenuGroup)
        return true;
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// Power 0.25 is magnitude 0.5 with log2 -1, so the level is about -6.04. NaN and magnitudes below
// 0.00001 become kSilenceDb, since approximateLog2 needs a positive finite number.
float AM_View_DataGraph::levelOfPower(float power)
{
    const float s = std::sqrt(power);
    if (!(s >= 0.00001f) || !std::isfinite(s))
        return kSilenceDb;
    return kDbPerOctave * approximateLog2(s);
}

// Leaves pointCount at 0 unless a spectrum is computed. Losing the oscilloscope port switches to
// spectrum mode within the same call, and a missing spectrum port switches back, so with neither
// port bound the mode ends as oscilloscope.
void AM_View_DataGraph::updatePoints()
{
    if (mode == kModeOscilloscope)
    {
        if (isConnected(kPortOscilloscope))
            return; // drawn from the raw bytes
        mode = kModeSpectrum;
    }
    if (!isConnected(kPortSpectrum))
    {
        mode = kModeOscilloscope;
        return;
    }
    if (const uint8_t* block = blockOf(kPortSpectrum, kSpectrumBytes))
        computeSpectrum(block);
}

// The block holds the transform size, the sample rate, all real parts and then all imaginary
// parts, four bytes per number. A return before the points are written leaves pointCount at 0, and
// renderTrace then keeps the old picture.
void AM_View_DataGraph::computeSpectrum(const uint8_t* block)
{
    const int32_t fftSize = readInt(block);
    const float sampleRate = readFloat(block + 4);
    const uint8_t* re = block + 8;
    const uint8_t* im = re + 4 * kSpectrumBins;
    const float binsPerHz = static_cast<float>(fftSize) / sampleRate;
    // One below kMaxPoints because the polyline has one point more than there are columns: the
    // first column is entered twice.
    const int width = std::min(AM_pixelsOf(bounds.width), kMaxPoints - 1);
    if (fftSize <= 0 || !(sampleRate > 0.0f) || !std::isfinite(binsPerHz) || width < 1)
        return;

    float power[kSpectrumBins];
    // Bin 0 counts its real part only; the imaginary number stored for it is not read.
    const float r0 = readFloat(re) * kBinScale;
    power[0] = r0 * r0;
    for (int j = 1; j < kSpectrumBins; ++j)
    {
        const float r = readFloat(re + 4 * j) * kBinScale;
        const float i = readFloat(im + 4 * j) * kBinScale;
        power[j] = r * r + i * i;
    }
    auto bin = [](double position) {
        return static_cast<int>(std::clamp(std::floor(position), 0.0, static_cast<double>(kSpectrumBins - 1)));
    };
    auto levelOfBin = [&](int j) { return levelOfPower(power[std::clamp(j, 0, kSpectrumBins - 1)]); };

    // q to the power of width is 500, so the columns run from 40 Hz to 20 kHz. With size 2048,
    // rate 48000 and 200 columns, h starts at 1.71 and q is 1.0316; columns stay narrower than one
    // bin, and are interpolated, up to about bin 32 or 740 Hz.
    const double q = std::pow(static_cast<double>(kSpanRatio), 1.0 / width);
    double h = static_cast<double>(kLowestHz) * binsPerHz;
    for (int column = 0; column < width; ++column, h *= q)
    {
        const double next = h * q;
        float level;
        if (next - h < 1.0)
        {
            const double whole = std::floor(h);
            const int k = whole > kSpectrumBins ? kSpectrumBins : static_cast<int>(whole);
            const float f = static_cast<float>(h - whole);
            const float p0 = levelOfBin(k - 1);
            const float p1 = levelOfBin(k);
            const float p2 = levelOfBin(k + 1);
            const float p3 = levelOfBin(k + 2);
            // A Catmull-Rom cubic through four neighbouring levels, with b as the slope at p1. It
            // gives p1 at f = 0 and nears p2 as f nears 1, so the curve has no step between bins.
            const float b = (p2 - p0) * 0.5f;
            const float a = (p3 - p1) * 0.5f + (p1 - p2 + b + (p1 - p2));
            const float l1 = p1 - p2 + b + a;
            level = ((a * f - l1) * f + b) * f + p1;
        }
        else
        {
            // Covers the bins before the next column's first one: h 31.7 and next 32.7 take bin 31
            // alone. The largest power is kept so that a narrow peak is not lost, and std::max
            // holds the range to one bin at the upper end.
            const int first = bin(h);
            const int last = std::max(first, bin(next) - 1);
            float largest = power[first];
            for (int j = first + 1; j <= last; ++j)
                largest = std::max(largest, power[j]);
            level = levelOfPower(largest);
        }
        columnLevels[column] = level;
    }
    columnCount = width;

    // Level 0 lies on the top edge and -50 on the bottom edge; lower levels fall below the
    // picture. With height 100, -6 gives y 12.
    const float scale = -0.02f * bounds.height;
    points[0] = 0.0f;
    points[1] = scale * columnLevels[0];
    for (int j = 0; j < width; ++j)
    {
        points[2 * (j + 1)] = static_cast<float>(j);
        points[2 * (j + 1) + 1] = scale * columnLevels[j];
    }
    pointCount = width + 1;
}

// Without new points the picture is not touched, so the trail fades only when a spectrum has been
// computed. The new line is stroked after the fade and blur, which therefore reach it only at the
// next update.
void AM_View_DataGraph::renderTrace()
{
    pointCount = 0;
    updatePoints();
    if (pointCount == 0)
        return;
    if (!trace)
    {
        trace.reset(services()->createOffscreenContext(bounds));
        if (!trace)
            return;
        trace->clear();
    }
    trace->beginPaint(); // the clip follows the picture's size
    // The old trace decays: blue and red lose a little each update, so a steady line stays and the rest fades.
    if (uint8_t* pixels = trace->getPixels())
    {
        const int w = trace->getWidth();
        const int h = trace->getHeight();
        for (int x = w - 1; x >= 1; --x)
            for (int y = h - 1; y >= 2; --y)
            {
                uint8_t* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
                if (p[0] > 2)
                    p[0] = static_cast<uint8_t>(p[0] - 2);
                if (p[2] > 2)
                    p[2] = static_cast<uint8_t>(p[2] - 2);
            }
    }
    trace->fade(0.95f);
    trace->blurDirectionalPairs(0.5f, 0.5f, 0.5f, 0.3f, 0.2f, 0.2f, 0.2f, 0.1f);
    if (AM_Colour* value = getColour(kColourValue))
        trace->setPaint(value);
    trace->setOrigin(0.0f, 0.0f);
    trace->strokePolyline(points, pointCount, 1.0f, false);
}

// draw comes here only once trace exists. The graphic is painted and blurred in a picture of its
// own, so the blur does not touch the Background colour beneath it. A Blur value of 30 gives a
// radius of 3.
void AM_View_DataGraph::drawBackground(AM_Context* context)
{
    if (!background)
    {
        background.reset(services()->createOffscreenContext(bounds));
        if (!background)
            return;
    }
    background->beginPaint();
    background->clear();
    if (AM_Colour* colour = getColour(kColourBackground))
    {
        background->setPaint(colour);
        background->fillRect(ownArea());
    }
    if (AM_Graphic* graphic = getGraphic(kGraphicBackground))
    {
        float radius = 0.0f;
        if (isConnected(kPortBlur))
            if (const float* blur = AM_ViewControl::getPortValue(kPortBlur, this))
                radius = *blur * 0.1f;
        const AM_Rect own{0.0f, 0.0f, graphic->getWidth(), graphic->getHeight()};
        if (!blurred)
            blurred.reset(services()->createOffscreenContext(own));
        if (blurred)
        {
            blurred->beginPaint();
            blurred->clear();
            graphic->drawPlain(blurred.get(), own, 1.0f);
            if (radius > 0.0f)
                blurred->gaussianBlur(radius);
            blurred->drawInto(background.get(), ownArea(), 1);
        }
    }
    background->drawInto(context, bounds, 0);
}

// False means that there is no block, and draw then stops. A block without curves or with fewer
// than two points still returns true; that test also keeps k - 1 from being zero in the division.
bool AM_View_DataGraph::drawCurves(AM_Context* context)
{
    int declared = 0;
    const uint8_t* block = blockOf(kPortValue, 8, &declared);
    if (!block)
        return false;
    const int32_t curves = readInt(block);
    const int32_t k = readInt(block + 4);
    if (curves < 1 || k < 2)
        return true;
    const AM_Rect inner{bounds.x + 2.0f, bounds.y + 2.0f, bounds.width - 4.0f, bounds.height - 4.0f};
    const float step = inner.width / static_cast<float>(k - 1);
    for (int c = 0; c < std::min(curves, 2); ++c)
    {
        AM_Colour* colour = getColour(c == 0 ? kColourValue : kColourValue2);
        if (!colour)
            continue;
        // Curve c lies at 8 + c x k floats: only curves wholly inside the declared block are drawn.
        const int64_t end = 8 + (static_cast<int64_t>(c) + 1) * static_cast<int64_t>(k) * 4;
        // Two curves of 100 points end at bytes 408 and 808, so with 500 bytes declared only the
        // first is drawn. The 64-bit sum keeps a large k from overflowing.
        if (end > declared)
            return true;
        const uint8_t* v = block + 8 + static_cast<int64_t>(c) * k * 4;
        context->setPaint(colour);
        for (int i = 0; i + 1 < k; ++i)
        {
            const float x0 = inner.x + static_cast<float>(i) * step;
            // Value 1 lies on the top of the inner area and 0 on its bottom. A segment with a
            // non-finite end is left out, which leaves a gap in the curve.
            const float y0 = inner.y + (1.0f - readFloat(v + 4 * i)) * inner.height;
            const float y1 = inner.y + (1.0f - readFloat(v + 4 * (i + 1))) * inner.height;
            if (std::isfinite(y0) && std::isfinite(y1))
                context->drawLine(x0, y0, x0 + step, y1, 1.0f);
        }
    }
    return true;
}

void AM_View_DataGraph::drawOscilloscope(AM_Context* context, const uint8_t* bytes)
{
    const float left = bounds.x + 2.0f;
    const float step = (bounds.width - 4.0f) * kScopeStep;
    for (int i = 0; i + 1 < kScopeBytes; ++i)
    {
        const float x = left + static_cast<float>(i) * step;
        context->drawLine(x, levelY[bytes[i]], x + step, levelY[bytes[i + 1]], 1.0f);
    }
}

void AM_View_DataGraph::draw(AM_Context* context)
{
    if (!context)
        return;
    const bool scope = isConnected(kPortOscilloscope);
    // Matters for the border alone. Without an oscilloscope the border goes into the trace
    // picture, if there is one, where it fades along with the old lines and reaches the view
    // through drawInto.
    AM_Context* target = scope ? context : (trace ? trace.get() : context);

    AM_Colour* backgroundColour = getColour(kColourBackground);
    AM_Graphic* backgroundGraphic = getGraphic(kGraphicBackground);
    if (backgroundColour || backgroundGraphic)
    {
        if (trace)
            drawBackground(context);
        else
        {
            if (backgroundColour)
            {
                context->setPaint(backgroundColour);
                context->fillRect(bounds);
            }
            if (backgroundGraphic)
                backgroundGraphic->drawPlain(context, bounds, 1.0f);
        }
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        // The trace picture has its own coordinates: the frame goes along its edges there.
        const AM_Rect area = target == context ? bounds : ownArea();
        if (target != context)
            target->beginPaint();
        target->setPaint(border);
        target->frameRect({area.x + 0.5f, area.y + 0.5f, area.width - 1.0f, area.height - 1.0f});
    }
    AM_Colour* value = getColour(kColourValue);
    if (value && isConnected(kPortValue) && !drawCurves(context))
        return; // no data: nothing more to draw
    // A bound oscilloscope port ends the drawing here even when it has no data, so the trace is
    // not laid over it. Without a Value colour, curves and oscilloscope are both skipped.
    if (value && scope)
    {
        if (const uint8_t* bytes = blockOf(kPortOscilloscope, kScopeBytes))
        {
            context->setPaint(value);
            drawOscilloscope(context, bytes);
        }
        return;
    }
    if (trace)
        trace->drawInto(context, bounds, 0);
}
