/*
 * Holds a colour as float RGBA with a separate HSV cache, and treats its child colours as gradient
 * stops. Packed and byte input is turned into floats, and output is truncated back to bytes. The
 * HSV cache is not kept in step with r, g, b: call toHsv, then adjustHsv, then fromHsv to change a
 * colour that way. Gradient lookups compare the colour itself and its children by location, and
 * script output writes one record per object.
 */
#include "gui/render/AM_Colour.h"

#include "foundation/AM_STD_Format.h"
#include "gui/AM_ScriptReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Both naming constructors take a number even when a name is supplied, so generated names can have
// gaps in their numbering.
std::atomic<int> colourNameCounter{0};

// Unpacking multiplies by this factor (a hair above 1/255), so that packing a byte read back truncates to the
// same byte.
constexpr float kByteToFloat = 0.003921569f;

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// x 255 truncated toward zero, kept in 0..255 (NaN gives 0) so that a colour outside 0..1 cannot spill into the
// neighbouring byte of a packed value or overflow a byte.
uint32_t toByte(float v)
{
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

// The stop colours of setFromGradient, without touching any object.
void gradientAt(const AM_Colour& source, float position, float out[4])
{
    // Looks for the nearest stop on each side of the position. The stops need not be sorted,
    // because the walk compares each one with the best found so far.
    const AM_Colour* first = &source;
    const AM_Colour* lower = first;
    const AM_Colour* upper = first;
    float lowerLocation = 0.0f;
    float upperLocation = 1.0f;

    const AM_Colour* element = first;
    AM_Tree* next = source.getFirstChild();
    while (element)
    {
        const float location = element->location;
        if (location <= position && location > lowerLocation)
        {
            lower = element;
            lowerLocation = location;
        }
        if (location >= position && location <= upperLocation)
        {
            upper = element;
            upperLocation = location;
        }
        // The cast gives null at the end of the list and for a child that is not an AM_Colour;
        // either one ends the walk.
        element = dynamic_cast<const AM_Colour*>(next);
        next = next ? next->getNextSibling() : nullptr;
    }

    // Still holding the initial bound means no stop was found on this side, so the other side's
    // stop serves for both. With stops inside 0..1, a position beyond the outermost one therefore
    // gets that stop's plain colour.
    if (upper->location != upperLocation)
        upper = lower;
    if (lower->location != lowerLocation)
        lower = upper;

    // Two stops at one location would divide by zero; t = 1 takes the upper one instead. With
    // stops at 0 and 1, position 0.25 gives t = 0.25, a quarter of the way to the second colour.
    const float t = (upperLocation != lowerLocation) ? (position - lowerLocation) / (upperLocation - lowerLocation)
                                                     : 1.0f;
    out[0] = lower->r + (upper->r - lower->r) * t;
    out[1] = lower->g + (upper->g - lower->g) * t;
    out[2] = lower->b + (upper->b - lower->b) * t;
    out[3] = lower->a + (upper->a - lower->a) * t;
}

void writeText(FILE* file, const std::string& text)
{
    // Written as raw bytes and not as a format string, so a percent sign in a name comes out
    // unchanged.
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}
} // namespace

AM_Colour::AM_Colour()
    : AM_GuiObject(nullptr)
{
}

AM_Colour::AM_Colour(AM_ViewMan* owner, const char* colourName)
    : AM_GuiObject(owner)
{
    flags |= AM_ObjectFlag_Colour;
    const int number = colourNameCounter.fetch_add(1);
    char generated[kNameCapacity];
    if (colourName && std::strcmp(colourName, "GRADIENT") == 0)
    {
        AM_STD::sprintf(generated, sizeof generated, "Gradient %d", number);
        setName(generated);
    }
    else if (!colourName || !colourName[0])
    {
        AM_STD::sprintf(generated, sizeof generated, "Colour %d", number);
        setName(generated);
    }
    else
    {
        setName(colourName);
    }
}

AM_Colour::AM_Colour(AM_ViewMan* owner, const char* colourName, uint32_t rgba)
    : AM_GuiObject(owner)
{
    flags |= AM_ObjectFlag_Colour;
    const int number = colourNameCounter.fetch_add(1);
    if (!colourName || !colourName[0])
    {
        char generated[kNameCapacity];
        AM_STD::sprintf(generated, sizeof generated, "Colour %d", number);
        setName(generated);
    }
    else
    {
        setName(colourName);
    }
    // In a constructor this virtual call runs AM_Colour's own version, even while a derived object
    // is being built.
    setPacked(rgba);
}

int AM_Colour::getNameCounter()
{
    return colourNameCounter.load();
}

void AM_Colour::receiveMessage(AM_Object* sender, int message, int messageValue, void* data)
{
    // For this message data must be a FILE*; a null one is ignored by writeScript. The base class
    // gets the message in either case.
    if (message == AM_Message_WriteControls && isMutable())
        writeScript(static_cast<FILE*>(data));
    AM_GuiObject::receiveMessage(sender, message, messageValue, data);
}

bool AM_Colour::isGradient() const
{
    return firstChild != nullptr;
}

int AM_Colour::getElementCount() const
{
    int count = 1;
    for (AM_Tree* child = firstChild; child; child = child->getNextSibling())
        ++count;
    return count;
}

AM_Colour* AM_Colour::getElement(int index)
{
    if (index < 0)
        return nullptr;
    if (index == 0)
        return this;
    // Starts at element 1, the first child, so index 2 takes one step to the second child. A child
    // of another type yields null, although getElementCount counts it.
    AM_Tree* child = firstChild;
    for (int i = 1; child && i < index; ++i)
        child = child->getNextSibling();
    return dynamic_cast<AM_Colour*>(child);
}

void AM_Colour::copyColour(const AM_Colour& source)
{
    r = source.r;
    g = source.g;
    b = source.b;
    a = source.a;
}

AM_Colour* AM_Colour::setFromGradient(const AM_Colour& source, float position)
{
    if (!source.isGradient())
    {
        copyColour(source);
        return this;
    }
    // The result is built in a local array before any member is written, so a gradient may be
    // passed as its own source.
    float rgba[4];
    gradientAt(source, position, rgba);
    setFloats(rgba[0], rgba[1], rgba[2], rgba[3]);
    return this;
}

uint8_t* AM_Colour::getRGBA8At(uint8_t out[4], float position) const
{
    float rgba[4] = {r, g, b, a};
    if (isGradient())
        gradientAt(*this, position, rgba);
    // Alpha is cut to a whole byte before multiplying, so a channel of at most 1 cannot end up
    // above it. Red 1 with alpha 0.5 gives 127 for both.
    const float alpha = static_cast<float>(toByte(rgba[3]));
    for (int i = 0; i < 3; ++i)
    {
        const float premultiplied = rgba[i] * alpha;
        out[i] = static_cast<uint8_t>(premultiplied > 0.0f ? std::min(premultiplied, 255.0f) : 0.0f);
    }
    out[3] = static_cast<uint8_t>(alpha);
    return out;
}

void AM_Colour::toHsv()
{
    const float maxC = std::max({r, g, b});
    const float minC = std::min({r, g, b});
    const float delta = maxC - minC;
    value = maxC;
    // Black has no maximum to divide by and gets saturation 0.
    saturation = maxC > 0.0f ? delta / maxC : 0.0f;
    // Greys have no hue. It is reset to 0, so a hue cached earlier is lost here.
    if (delta == 0.0f)
    {
        hue = 0.0f;
        return;
    }
    float h;
    if (r == maxC)
        h = (g - b) / delta;
    else if (g == maxC)
        h = (b - r) / delta + 2.0f;
    else
        h = (r - g) / delta + 4.0f;
    h *= 60.0f;
    // Only the red sector can go negative: (1, 0, 0.5) gives -0.5, then -30, and finally 330.
    if (h < 0.0f)
        h += 360.0f;
    hue = h;
}

void AM_Colour::fromHsv()
{
    // The correction is stored, so the cache changes too. Alpha is left alone.
    if (saturation < 0.0f)
        saturation = 0.0f;
    const float s = saturation;
    const float v = value;
    const float h = (hue >= 360.0f) ? 0.0f : hue / 60.0f;
    // A hue outside the int range (or NaN) takes the last branch instead of an undefined conversion.
    const int i = (h > -7.0f && h < 7.0f) ? static_cast<int>(h) : 6;
    // i is the 60-degree sector and f the place within it. Hue 330 with saturation and value 1
    // gives h = 5.5, i = 5 and q = 0.5, which the last branch turns into (1, 0, 0.5).
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    switch (i)
    {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
}

void AM_Colour::adjustHsv(float hueShift, float saturationFactor, float valueFactor)
{
    // One wrap is enough when the hue starts in 0..360 and the shift is at most one full turn: 350
    // + 20 becomes 10. r, g, b stay as they are until fromHsv runs.
    hue += hueShift;
    if (hue < 0.0f)
        hue += 360.0f;
    else if (hue >= 360.0f)
        hue -= 360.0f;
    saturation = clamp01(saturation * saturationFactor);
    value = clamp01(value * valueFactor);
}

void AM_Colour::tintTowards(const AM_Colour& tint)
{
    const float n = std::sqrt(tint.r * tint.r + tint.g * tint.g + tint.b * tint.b);
    const float m = std::sqrt(r * r + g * g + b * b);
    // k scales the tint to this colour's length; a black tint has no length and uses 1. Colour
    // (0.6, 0, 0) with tint (0, 1, 0) gives k = 0.6, so tint alpha 1 yields (0, 0.6, 0) and alpha
    // 0.5 yields (0.3, 0.3, 0).
    const float k = (n != 0.0f) ? m / n : 1.0f;
    const float w = tint.a;
    r = std::min((1.0f - w) * r + w * k * tint.r, 1.0f);
    g = std::min((1.0f - w) * g + w * k * tint.g, 1.0f);
    b = std::min((1.0f - w) * b + w * k * tint.b, 1.0f);
}

void AM_Colour::setRGBA8(int r8, int g8, int b8, int a8)
{
    r = static_cast<float>(r8 & 0xff) * kByteToFloat;
    g = static_cast<float>(g8 & 0xff) * kByteToFloat;
    b = static_cast<float>(b8 & 0xff) * kByteToFloat;
    a = static_cast<float>(a8 & 0xff) * kByteToFloat;
}

void AM_Colour::setPacked(uint32_t rgba)
{
    // The shifted values still carry the higher bytes; setRGBA8 masks them off. For 0x11223344 the
    // green argument is 0x1122, of which 0x22 is kept.
    setRGBA8(static_cast<int>(rgba >> 24), static_cast<int>(rgba >> 16), static_cast<int>(rgba >> 8),
             static_cast<int>(rgba));
}

void AM_Colour::unpremultiply()
{
    if (a == 0.0f)
        return;
    // Expects premultiplied channels: 0.25 at alpha 0.5 becomes 0.5, and a second call would
    // divide again.
    r /= a;
    g /= a;
    b /= a;
}

void AM_Colour::setFloats(float red, float green, float blue, float alpha)
{
    r = red;
    g = green;
    b = blue;
    a = alpha;
}

uint32_t AM_Colour::getPacked() const
{
    return toByte(r) << 24 | toByte(g) << 16 | toByte(b) << 8 | toByte(a);
}

void AM_Colour::setHsv(float newHue, float newSaturation, float newValue)
{
    // Values are stored without a range check, and r, g, b do not follow until fromHsv is called.
    hue = newHue;
    saturation = newSaturation;
    value = newValue;
}

void AM_Colour::addElement(AM_Colour* stop, float stopLocation)
{
    // A colour appended to itself would make the tree circular.
    if (!stop || stop == this)
        return;
    // The flag makes writeScript write the stop as a COL_ELEMENT that names its parent.
    stop->element = true;
    stop->location = stopLocation;
    appendChild(stop);
}

void AM_Colour::writeScript(FILE* file)
{
    if (!file)
        return;
    std::string record;
    // %x drops leading zeros, so 0x00ff00ff is written as ff00ff, which is still the same number.
    const unsigned packed = getPacked();
    if (element)
    {
        const AM_GuiObject* parentColour = dynamic_cast<const AM_GuiObject*>(parent);
        AM_STD::sprintv(record, "\n\nCOL_ELEMENT name='%s' parent='%s' rgba='%x' location='%.6f'",
                        AM_ScriptReader::quoted(name).c_str(),
                        AM_ScriptReader::quoted(parentColour ? parentColour->getName() : "").c_str(), packed,
                        static_cast<double>(location));
    }
    else if (location == 0.0f)
    {
        // Location 0 is the default and is left out of the record.
        AM_STD::sprintv(record, "\n\nCOLOUR name='%s' rgba='%x'", AM_ScriptReader::quoted(name).c_str(), packed);
    }
    else
    {
        AM_STD::sprintv(record, "\n\nCOLOUR name='%s' rgba='%x' location='%.6f'", AM_ScriptReader::quoted(name).c_str(),
                        packed, static_cast<double>(location));
    }
    writeText(file, record);
}
