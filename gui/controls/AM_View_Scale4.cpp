/*
 * Edits a four-point curve whose coordinates are packed as 7-bit bytes in four 32-bit words,
 * converting between those bytes and screen positions. The words are the shared state:
 * setParameterValue fills them, screenPoint turns them into positions for both drawing and
 * picking, and a drag rewrites them and sends the whole block. The mode decides which pair of
 * words is edited, while the other pair stays stored and is sent along. A gesture depends on its
 * order: mouseDown picks the point and its starting position, mouseDrag moves it, and mouseUp
 * applies the final pointer position as one more drag. The gesture code sets shownX and shownY
 * before it sends, because sendValue builds the display text from them.
 */
#include "gui/controls/AM_View_Scale4.h"

#include "gui/AM_ViewControlText.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace AM_ValueControlKit;

namespace
{
const int32_t kBlockTypes[] = {AM_View_Scale4::kScaleTypeWord};
const int32_t kMeterTypes[] = {k_meter};
const AM_PortDesc kPorts[] = {{0, "Scale", 1, kBlockTypes}, {1, "Meter", 1, kMeterTypes}};
// The order must follow the ColourSlot enum, since draw looks colours up by those indices.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Dot", "Line", "Text", "SelectDot", "Meter"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Clears the top bit of all four bytes of a word at once, so a byte 0xff becomes 0x7f and 0x80
// becomes 0.
constexpr uint32_t kByteMask = 0x7f7f7f7fu;
} // namespace

AM_ControlTypeRecord AM_View_Scale4::typeRecord = {"Scale4", 132.0f, 68.0f, 0x1700, AM_View_Scale4::create, nullptr, 0};

AM_ViewControl* AM_View_Scale4::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Scale4(viewMan, bounds);
}

AM_View_Scale4::AM_View_Scale4(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Scale4 %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The counts 2, 7 and 1 are the lengths of kPorts, kColourSlots and kGraphicSlots; a new table
    // entry needs its count raised here too.
    setup(0, 2, kPorts, 0, nullptr, 7, kColourSlots, 1, kGraphicSlots, false);
}

// ---- the block ------------------------------------------------------------------------------------------------

int AM_View_Scale4::byteOf(uint32_t word, int i)
{
    // Index 0 is the most significant byte: for 0x30405060 and i = 1 the shift is 16 and the
    // result 0x40, which is 64. The mask on i keeps the shift within 0..24.
    return static_cast<int>((word >> (24 - 8 * (i & 3))) & 0x7fu);
}

uint32_t AM_View_Scale4::withByte(uint32_t word, int i, int value)
{
    const int shift = 24 - 8 * (i & 3);
    // Clears all eight bits before inserting seven, so the top bit of the byte ends up 0. A value
    // above 127 wraps instead of saturating (128 becomes 0), so callers clamp first.
    return (word & ~(0xffu << shift)) | (static_cast<uint32_t>(value & 0x7f) << shift);
}

int AM_View_Scale4::xByte(int i) const
{
    // Mode 0 takes its x bytes from word 0 and its y bytes from word 1; mode 1 uses words 2 and 3.
    return byteOf(words[2 * mode], i);
}

int AM_View_Scale4::yByte(int i) const
{
    return byteOf(words[2 * mode + 1], i);
}

// Changes the local words only; the caller sends the block once all its swaps are done.
void AM_View_Scale4::setPoint(int i, int x, int y)
{
    words[2 * mode] = withByte(words[2 * mode], i, x);
    words[2 * mode + 1] = withByte(words[2 * mode + 1], i, y);
}

// ---- values ---------------------------------------------------------------------------------------------------

void AM_View_Scale4::connectPort(int port, AM_ParameterInfo* parameter)
{
    // Another kind of block would be read as a scale and overwritten by one.
    if (port == kPortScale && parameter && parameter->baseType() == k_complex && parameter->type != kScaleTypeWord)
    {
        // Returning before the base class call leaves the port's present connection as it was. A
        // null parameter does not get here and goes on to the base class.
        AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
        return;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Scale4::setParameterValue(int port, const float* value)
{
    if (port == kPortScale)
    {
        const AM_ControlPort* record = getPort(port);
        // The port record supplies the parameter that describes the incoming block; without a
        // record a null parameter is handed over.
        copyBlockIn(record ? record->parameter : nullptr, value, words, sizeof words);
        // Masking the stored words, and not just the bytes read from them, keeps what block()
        // returns and what is later sent equal to what byteOf shows.
        for (uint32_t& word : words)
            word &= kByteMask;
    }
    else if (port != kPortMeter)
        return;
    AM_ViewControl::setParameterValue(port, value);
}

void AM_View_Scale4::formatPoint(int x, int y, char* out, int capacity) const
{
    if (!out || capacity <= 0)
        return;
    // A negative x would give a negative index into kNoteNames, hence the clamp. In key mode x =
    // 60 gives 60 % 12 = 0 and 60 / 12 - 3 = 2, so the text starts with "C2"; x = 0 gives "C-3".
    x = std::clamp(x, 0, 127);
    if (mode == kVelocityScale)
        AM_STD::sprintv(out, static_cast<size_t>(capacity), "Vel%d -> %d", x, y);
    else
        AM_STD::sprintv(out, static_cast<size_t>(capacity), "%s%d -> %d", kNoteNames[x % 12], x / 12 - 3, y);
}

void AM_View_Scale4::sendValue(int port, const float* value)
{
    // The value goes out first for every port; only the scale port goes on to the display text
    // below.
    AM_ViewControl::sendValue(port, value);
    if (port != kPortScale)
        return;
    // The point last pressed or dragged is shown in the value display.
    AM_ValueDisplayRecord* display = value ? valueDisplayFor(port) : nullptr;
    if (!display)
        return;
    AM_ControlText::copyText(display->label, AM_ValueDisplayRecord::kTextSize,
                             mode == kVelocityScale ? "Velocity Scale" : "Key Scale", AM_ValueDisplayRecord::kTextSize);
    // The text is complete before the display is published below.
    formatPoint(shownX, shownY, display->text, AM_ValueDisplayRecord::kTextSize);
    services()->publishValueDisplay(0, true);
}

// ---- geometry -------------------------------------------------------------------------------------------------

AM_Rect AM_View_Scale4::innerRect() const
{
    // At the default size of 132 x 68 this gives 122 x 58. Bounds less than 10 pixels wide or high
    // give a negative size, which mouseDrag tests for before it divides.
    return {bounds.x + kInset, bounds.y + kInset, bounds.width - 2.0f * kInset, bounds.height - 2.0f * kInset};
}

AM_Point AM_View_Scale4::velocityPoint(int i) const
{
    // Reads words 2 and 3 whatever the mode is. Screen y grows downwards, so the fraction is
    // inverted: a y byte of 127 lies on the top edge and 0 on the bottom edge.
    const AM_Rect r = innerRect();
    const float x = static_cast<float>(byteOf(words[2], i));
    const float y = static_cast<float>(byteOf(words[3], i));
    return {r.x + x / 127.0f * r.width, r.y + (1.0f - y / 127.0f) * r.height};
}

AM_Point AM_View_Scale4::keyPoint(int i) const
{
    const AM_Rect r = innerRect();
    // With the initial block, point 0 holds 0x30 = 48, so e is 28 and the point lies 28/90, about
    // 31 percent, across the inner width.
    const int note = byteOf(words[0], i);
    // Notes 20 to 110 span the width; those outside sit at the edges.
    const int e = note > 110 ? 90 : (note < 20 ? 0 : note - 20);
    const float y = static_cast<float>(byteOf(words[1], i));
    return {r.x + static_cast<float>(e) / 90.0f * r.width, r.y + (1.0f - y / 127.0f) * r.height};
}

AM_Point AM_View_Scale4::screenPoint(int i) const
{
    // Goes through the virtual methods, so a subclass that moves the points changes drawing and
    // picking together.
    return mode == kVelocityScale ? velocityPoint(i) : keyPoint(i);
}

// ---- drawing --------------------------------------------------------------------------------------------------

void AM_View_Scale4::draw(AM_Context* context)
{
    if (!context)
        return;
    // Layers are painted back to front, and a colour or graphic that is not set just drops its
    // layer. The background graphic comes after fill and border and can cover both; lines come
    // before dots so the dots stay on top.
    if (AM_Colour* colour = getColour(kColourBackground))
    {
        context->setPaint(colour);
        context->fillRect(bounds);
    }
    if (AM_Colour* colour = getColour(kColourBorder))
    {
        context->setPaint(colour);
        // The half-pixel inset puts the stroke on pixel centres, inside the bounds: at x = 0 and a
        // width of 132 it runs from 0.5 to 131.5.
        const float x0 = bounds.x + 0.5f, y0 = bounds.y + 0.5f;
        const float x1 = x0 + bounds.width - 1.0f, y1 = y0 + bounds.height - 1.0f;
        const float frame[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        context->strokePolyline(frame, 4, 0.8f, true);
    }
    if (AM_Graphic* background = getGraphic(0))
        background->drawPlain(context, bounds, 1.0f);
    const AM_Rect r = innerRect();
    AM_Point p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = screenPoint(i);
    if (AM_Colour* colour = getColour(kColourLine))
    {
        context->setPaint(colour);
        context->drawLine(r.x, p[0].y, p[0].x, p[0].y, 0.8f);
        for (int i = 0; i < 3; ++i)
            context->drawLine(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, 0.8f);
        context->drawLine(p[3].x, p[3].y, r.x + r.width, p[3].y, 0.8f);
    }
    if (AM_Colour* colour = getColour(kColourDot))
    {
        context->setPaint(colour);
        // Truncating first keeps the 5 x 5 square on whole pixels: a point at x = 37.9 covers 35
        // to 40, with pixel 37 in the middle.
        for (const AM_Point& point : p)
            context->fillRect(AM_Rect{std::trunc(point.x) - 2.0f, std::trunc(point.y) - 2.0f, 5.0f, 5.0f});
    }
}

// ---- gestures -------------------------------------------------------------------------------------------------

bool AM_View_Scale4::mouseDown(const AM_Point& point, uint32_t)
{
    lastPointer = point;
    int nearest = -1;
    float nearestDistance = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const AM_Point p = screenPoint(i);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y);
        // The strict comparison lets the lowest index win when points lie on top of each other.
        if (nearest < 0 || d < nearestDistance)
        {
            nearest = i;
            nearestDistance = d;
        }
    }
    // Compares squared distances, so no root is needed. The negated form also treats a NaN
    // distance as a miss.
    if (!(nearestDistance <= kPickDistanceSquared))
    {
        // With -1 the drag and release of this press do nothing.
        selected = -1;
        return false;
    }
    selected = nearest;
    // Starts from the drawn point, not from the pointer, so a press a few pixels off does not make
    // the point jump.
    dragPosition = screenPoint(nearest);
    shownX = xByte(nearest);
    shownY = yByte(nearest);
    // The words are unchanged here; sending them lets the value display show the pressed point
    // before it moves.
    sendBlock(this, kPortScale, words, sizeof words);
    return true;
}

void AM_View_Scale4::mouseDrag(const AM_Point& point, uint32_t)
{
    if (selected < 0 || selected > 3)
        return;
    // Without movement nothing changes: the drawn and the dragged note scales differ slightly, so recomputing the
    // bytes of a point that was only clicked would move it.
    if (point.x == lastPointer.x && point.y == lastPointer.y)
        return;
    // The position is accumulated as floats, so slow movements smaller than one byte step add up
    // instead of being rounded away. It is not clamped: a pointer that overshot the edge must come
    // back by the same distance before the point leaves it.
    dragPosition.x += point.x - lastPointer.x;
    dragPosition.y += point.y - lastPointer.y;
    lastPointer = point;
    const AM_Rect r = innerRect();
    if (!(r.width > 0.0f) || !(r.height > 0.0f))
        return;
    const float fx = (dragPosition.x - r.x) / r.width;
    const int y = std::clamp(127 - truncToInt((dragPosition.y - r.y) / r.height * 127.0f), 0, 127);
    // Halfway across, fx = 0.5 gives note 21 + 44 = 65; halfway down, y is 127 - 63 = 64. In key
    // mode a stored note outside 21..109 enters that range on its first drag.
    const int x = mode == kVelocityScale ? std::clamp(truncToInt(fx * 127.0f), 0, 127)
                                         : std::clamp(21 + truncToInt(fx * 88.0f), 21, 109);
    setPoint(selected, x, y);
    // The points stay in left-to-right order: a point that passes a neighbour swaps places with it.
    while (selected < 3 && xByte(selected + 1) < x)
    {
        // With x bytes 48, 64, 80, 96 and point 0 dragged to 70, one swap gives 64, 70, 80, 96 and
        // selected becomes 1, so the drag keeps hold of the same point. Equal x bytes do not swap.
        const int nx = xByte(selected + 1), ny = yByte(selected + 1);
        setPoint(selected + 1, x, y);
        setPoint(selected, nx, ny);
        ++selected;
    }
    // Does nothing after a swap to the right, because the left neighbour is then one just found to
    // be smaller than x.
    while (selected > 0 && xByte(selected - 1) > x)
    {
        const int px = xByte(selected - 1), py = yByte(selected - 1);
        setPoint(selected - 1, x, y);
        setPoint(selected, px, py);
        --selected;
    }
    shownX = x;
    shownY = y;
    sendBlock(this, kPortScale, words, sizeof words);
}

void AM_View_Scale4::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // Has no effect when the last drag already reached this position or the press missed. The
    // selection outlives the release.
    mouseDrag(point, buttons);
}

// ---- menus, script --------------------------------------------------------------------------------------------

void AM_View_Scale4::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open,
               {menuItem("-", 0), menuItem("secondary", command(kCommandSecondary), mode == kVelocityScale)});
}

bool AM_View_Scale4::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // Must test the same command value that buildContextMenu puts in the item.
    if (itemIndex != 0 && menuId == kDesignMenu && item == command(kCommandSecondary))
    {
        // Only the view switches: both curves stay in words and nothing is sent.
        mode = mode == kVelocityScale ? kKeyScale : kVelocityScale;
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Scale4::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    // Key scale is the initial mode, so it is recognised by the property being absent when the
    // script is read back.
    if (file && mode == kVelocityScale)
        writeTextProperty(file, name, "scaleVal", "YES");
}

void AM_View_Scale4::setProperty(const char* propertyName, int id, const char* valueText)
{
    if (propertyName && std::strcmp(propertyName, "scaleVal") == 0)
    {
        if (valueText && std::strcmp(valueText, "YES") == 0)
            mode = kVelocityScale;
        // The property counts as handled whatever its value, so the base class does not see it.
        return;
    }
    AM_ViewControl::setProperty(propertyName, id, valueText);
}

void AM_View_Scale4::copySettingsTo(AM_ViewControl* other)
{
    // A null pointer or a control of another type fails the cast and is left alone.
    if (auto* scale = dynamic_cast<AM_View_Scale4*>(other))
    {
        scale->mode = mode;
        // Copies both curves, not just the one in view, into the other control's words without
        // sending them.
        std::memcpy(scale->words, words, sizeof words);
    }
}
