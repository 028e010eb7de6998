/*
 * Common behaviour of the vector shapes, on which the concrete kinds build. draw checks the
 * rectangle, settles the colours for this one drawing and hands over to the kind's drawShape.
 * writeScript and setProperty are the two directions of the script format: both deal with the
 * colour slots here and leave other values to writeValues and setValue. Changes to colours or
 * parameters end in announceModified, so that controls showing the shape hear of them.
 * AM_ShapeTableKind replaces hand-written parameter code with a table of ranges plus a pointer to
 * the field behind each row.
 */
#include "gui/render/AM_Shape.h"

#include "foundation/AM_STD_Format.h"
#include "gui/AM_PropertyDesc.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_ShapeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AM_ShapeMath;

namespace
{
// Copies text into a display field of capacity bytes, cut and terminated.
void copyDisplayText(char* out, int capacity, const char* text)
{
    // Looks at no more than capacity - 1 bytes, which leaves room for the terminator: with a
    // capacity of 32, a 40-byte text is cut to 31 bytes and a zero. The capacity must be at least
    // 1.
    const size_t n = strnlen(text, static_cast<size_t>(capacity - 1));
    std::memcpy(out, text, n);
    out[n] = 0;
}
void writeText(FILE* file, const std::string& text)
{
    // Written as raw bytes and not as a format, so percent signs in names come out unchanged.
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// AM_Shape

AM_Shape::AM_Shape(AM_ViewMan* owner, int theme)
    : AM_Graphic(owner, theme)
{
    kind = AM_GraphicKind_Shape;
    flags |= AM_ObjectFlag_Shape;
}

AM_Colour* AM_Shape::lookUpColour(const char* colourName) const
{
    return AM_ViewControlHost::of(viewMan)->findColour(colourName);
}

void AM_Shape::showValue(const char* label, const char* text) const
{
    AM_ViewControlHost* services = AM_ViewControlHost::of(viewMan);
    // A NULL label or text leaves that field of the record as it was. Publishing follows even when
    // there is no record.
    if (AM_ValueDisplayRecord* record = services->getValueDisplayRecord(1))
    {
        if (label)
            copyDisplayText(record->label, AM_ValueDisplayRecord::kTextSize, label);
        if (text)
            copyDisplayText(record->text, AM_ValueDisplayRecord::kTextSize, text);
    }
    services->publishValueDisplay(1, false);
}

void AM_Shape::announceModified()
{
    sendMessage(AM_ObjectFlag_Control, AM_Message_GraphicModified, 0, this);
}

void AM_Shape::setNameFromPattern(const char* pattern)
{
    char generated[kNameCapacity];
    AM_STD::sprintf(generated, sizeof generated, pattern, getNameCounter());
    setName(generated);
}

void AM_Shape::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == kMessageColourModified && data)
    {
        // Only the slots the kind declares are searched, so a colour stored in a higher slot
        // causes no redraw. The min guards the array against a kind that declares more than 16.
        const int used = std::min(getColourCount(), kColourSlots);
        for (int i = 0; i < used; ++i)
        {
            if (colours[i] && colours[i] == data)
            {
                announceModified();
                // One announcement is enough, even if the same colour sits in several slots.
                break;
            }
        }
    }
    AM_Graphic::receiveMessage(sender, message, value, data);
}

void AM_Shape::setColour(int index, AM_Colour* colour)
{
    if (index < 0 || index >= kColourSlots)
        return;
    colours[index] = colour;
    announceModified();
}

AM_Colour* AM_Shape::getColour(int index) const
{
    return index >= 0 && index < kColourSlots ? colours[index] : nullptr;
}

int AM_Shape::getParameterCount()
{
    return 0;
}

const char* AM_Shape::getParameterName(int)
{
    return "huh?";
}

void AM_Shape::changeParameter(int, float)
{
    adjustParameter(nullptr, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
}

// The field is stored before the message goes out, so a receiver that reads the shape sees the new
// value. For example, a field at 0.5 moved by 0.25 with hi 0.6 becomes 0.6 and is shown as
// "border: 0.60" when that is the parameter's name.
void AM_Shape::adjustParameter(float* field, float change, float lo, float hi, const char* label,
                               const char* parameterName)
{
    if (!field)
    {
        // No such parameter: the display is published as it stands and the controls are told.
        showValue(nullptr, nullptr);
        announceModified();
        return;
    }
    *field = clampTo(*field + change, lo, hi);
    char text[64];
    AM_STD::sprintf(text, sizeof text, "%s: %.2f", parameterName ? parameterName : "", static_cast<double>(*field));
    showValue(label, text);
    announceModified();
}

int AM_Shape::getOutline(float*, const AM_Rect&, float, int)
{
    return 0;
}

void AM_Shape::draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha,
                    AM_Colour* colour0, AM_Colour* colour1)
{
    (void)angle;
    (void)alpha;
    if (!context || !isDrawable(rect))
        return;
    // The overrides go into a copy, so the shape's own slots stay as they are and no change is
    // announced in the middle of drawing. A NULL override keeps the shape's own colour.
    AM_Colour* used[kColourSlots];
    std::copy(std::begin(colours), std::end(colours), used);
    if (colour0)
        used[0] = colour0;
    if (colour1)
        used[1] = colour1;
    drawShape(context, rect, value, used);
}

void AM_Shape::drawShape(AM_Context*, const AM_Rect&, float, AM_Colour* const*)
{
}

void AM_Shape::writeScript(FILE* file)
{
    if (!file)
        return;
    // The base lines go straight to the file and so must come first; the rest is gathered in text
    // and written after them in one go.
    AM_Graphic::writeScript(file);
    std::string text, line;
    const int used = std::min(getColourCount(), kColourSlots);
    for (int i = 0; i < used; ++i)
    {
        // An empty slot gets no line, so a script cannot tell the reader to clear a slot that the
        // kind's constructor fills.
        if (!colours[i])
            continue;
        AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='colour' id='%d' value='%s'",
                        AM_ScriptReader::quoted(name).c_str(), i, AM_ScriptReader::quoted(colours[i]->getName()).c_str());
        text += line;
    }
    writeValues(text);
    writeText(file, text);
}

void AM_Shape::writeValues(std::string&)
{
}

// Two decimals are kept, so 0.333 is read back as 0.33. The property name goes in as given, unlike
// the graphic's name, which passes through quoted.
void AM_Shape::appendValueLine(std::string& text, const char* propertyName, int id, float value) const
{
    std::string line;
    AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='%s' id='%d' value='%.2f'",
                    AM_ScriptReader::quoted(name).c_str(), propertyName, id, static_cast<double>(value));
    text += line;
}

void AM_Shape::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (!propertyName || !valueText)
        return;
    // The base sees each name first, including those handled below.
    AM_Graphic::setProperty(propertyName, id, valueText);
    if (std::strcmp(propertyName, "colour") == 0)
    {
        // A name that finds no colour gives NULL and therefore clears the slot.
        if (id >= 0 && id < kColourSlots)
            setColour(id, lookUpColour(valueText));
        // Returns even for a bad id, so setValue of a kind is not asked about "colour".
        return;
    }
    setValue(propertyName, id, valueText);
}

bool AM_Shape::setValue(const char*, int, const char*)
{
    return false;
}

int AM_Shape::roundRectOutline(float* points, const AM_Rect& rect, float radius)
{
    if (!points)
        return 0;
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // Written as a negation so that a NaN radius also takes the square corners.
    if (!(radius >= 2.0f))
    {
        const float corners[8] = {x, y, x, y + h, x + w, y + h, x + w, y};
        std::copy(std::begin(corners), std::end(corners), points);
        return 4;
    }
    // The cap limits the number of points, not the radius: a radius of 100 still draws arcs of 100
    // pixels, with 63 points each and 252 in total. Arcs overlap when the radius exceeds half a
    // side, so callers have to keep it within that.
    const int n = clampInt(truncToInt(radius), 2, 63);
    const float r = radius;
    // Dividing by n - 1 puts a point on both ends of the quarter circle; the lower limit of 2
    // keeps the divisor above zero. A radius of 2 gives a step of 90 degrees and 8 points in
    // total.
    const float step = (kPi / 2.0f) / static_cast<float>(n - 1);
    // Each corner has its own run of 2n floats, so one loop can fill the four arcs while the array
    // still reads in path order. The top left arc runs from (x, y + r) to (x + r, y), and the last
    // arc ends at (x, y + h - r), leaving the left edge to close the polygon.
    float* topLeft = points;
    float* topRight = points + 2 * n;
    float* bottomRight = points + 4 * n;
    float* bottomLeft = points + 6 * n;
    for (int k = 0; k < n; ++k)
    {
        const float t = static_cast<float>(k) * step;
        const float c = r * std::cos(t), s = r * std::sin(t);
        topLeft[2 * k] = x + r - c;
        topLeft[2 * k + 1] = y + r - s;
        topRight[2 * k] = x + w - r + s;
        topRight[2 * k + 1] = y + r - c;
        bottomRight[2 * k] = x + w - r + c;
        bottomRight[2 * k + 1] = y + h - r + s;
        bottomLeft[2 * k] = x + r - s;
        bottomLeft[2 * k + 1] = y + h - r + c;
    }
    return 4 * n;
}

// The comparison is exact, including case and spaces. The strings are the same as those returned
// by getTypeName, and a new kind has to be added here before it can be made by name.
AM_Shape* AM_Shape::createByTypeName(AM_ViewMan* owner, const char* typeName, int theme)
{
    if (!typeName)
        return nullptr;
    if (std::strcmp(typeName, "circ") == 0)
        return new AM_ShapeCirc(owner, theme);
    if (std::strcmp(typeName, "rotate tri") == 0)
        return new AM_ShapeRotateTri(owner, theme);
    if (std::strcmp(typeName, "rounded rect") == 0)
        return new AM_RoundRect(owner, theme);
    if (std::strcmp(typeName, "lolli rect") == 0)
        return new AM_LolliRect(owner, theme);
    if (std::strcmp(typeName, "captioned rect") == 0)
        return new AM_CaptionRect(owner, theme);
    if (std::strcmp(typeName, "star shape") == 0)
        return new AM_ShapeStar(owner, theme);
    if (std::strcmp(typeName, "tick ring") == 0)
        return new AM_ShapeTickRing(owner, theme);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// AM_ShapeTableKind

int AM_ShapeTableKind::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    int count = 0;
    const TableEntry* table = getTable(count);
    // Rows beyond kMaxProperties are left out of the entries, though getParameterCount still
    // counts them.
    count = std::min(count, AM_PropertyDesc::kMaxProperties);
    for (int i = 0; i < count; ++i)
    {
        AM_PropertyDesc& entry = entries[i];
        // Clearing the entry first also supplies the terminator, since strncpy below copies at
        // most kNameSize - 1 bytes and may add none.
        entry = {};
        entry.kind = AM_PropertyKind_Float;
        std::strncpy(entry.name, table[i].name, AM_PropertyDesc::kNameSize - 1);
        entry.keywords = nullptr;
        // Points straight at the shape's own field, so the entries must not be used after the
        // shape is gone. A write through it skips the clamp and the message of changeParameter.
        entry.setting = parameterField(i);
        entry.minimum = table[i].minimum;
        entry.maximum = table[i].maximum;
        entry.defaultValue = table[i].defaultValue;
        entry.step = table[i].step;
    }
    return count;
}

int AM_ShapeTableKind::getParameterCount()
{
    int count = 0;
    getTable(count);
    return count;
}

const char* AM_ShapeTableKind::getParameterName(int index)
{
    int count = 0;
    const TableEntry* table = getTable(count);
    return index >= 0 && index < count ? table[index].name : "none";
}

void AM_ShapeTableKind::changeParameter(int index, float delta)
{
    int count = 0;
    const TableEntry* table = getTable(count);
    // Has to precede parameterField, which expects an index within the table.
    if (index < 0 || index >= count)
        return;
    // delta counts steps: with a step of 5 and a maximum of 150, moving 145 by 2 gives 155, which
    // is held at 150. Unlike adjustParameter, this leaves the value display alone.
    float* field = parameterField(index);
    *field = clampTo(*field + delta * table[index].step, table[index].minimum, table[index].maximum);
    announceModified();
}
