/*
 * Draws a column of on/off rows whose number follows from the connected parameters' maxima, and
 * turns clicks into bit flips of those parameters. The cell count is worked out afresh on each
 * draw and click, and both paths use locateCell to turn a row into a port and an index within it.
 * draw reads the values in the port records, while mouseDown starts from the view interface's
 * current value and hands the result to setValueFromUser. A secondary click stores its port in
 * learnPort for handleMenuCommand.
 */
#include "gui/controls/AM_View_Radio.h"

#include "gui/controls/AM_View_Button.h"

#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <bit>
#include <cmath>

namespace
{
const int32_t kIntegerTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {
    {0, "Radio 1", 1, kIntegerTypes}, {1, "Radio 2", 1, kIntegerTypes}, {2, "Radio 3", 1, kIntegerTypes},
    {3, "Radio 4", 1, kIntegerTypes}, {4, "Radio 5", 1, kIntegerTypes}, {5, "Radio 6", 1, kIntegerTypes},
    {6, "Radio 7", 1, kIntegerTypes}, {7, "Radio 8", 1, kIntegerTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"RadioBackground", "RadioForeGround"};
enum
{
    // These values index kColourSlots, so a slot moved or added in that table must be matched here
    // and in the count given to setup.
    kColourBackground = 0,
    kColourBorder = 1,
    kColourText = 2,
    kColourBackgroundHilite = 3,
    kColourTextHilite = 4,
};
constexpr int kLearnCommand = 200;
constexpr int kUnlearnCommand = 201;
constexpr int kOwnMenuGroup = 5;

// A parameter value or maximum as a 32-bit word; NaN and values outside the 32-bit range are clamped so that the
// conversion is defined.
uint32_t toWord(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 4294967296.0f)
        return 0xffffffffu;
    if (v <= -2147483648.0f)
        return 0x80000000u;
    // The step through int64_t drops the fraction and lets negatives wrap: 5.7 becomes 5 and -1
    // becomes 0xffffffff. Casting -1.0f straight to uint32_t would be undefined.
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}
} // namespace

AM_ControlTypeRecord AM_View_Radio::typeRecord = {"Radio/Buttongroup", 30.0f, 100.0f, 0x1700, AM_View_Radio::create,
                                                  nullptr, 0};

AM_ViewControl* AM_View_Radio::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Radio(viewMan, bounds);
}

AM_View_Radio::AM_View_Radio(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "Radio %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, kPortCount, kPorts, 0, nullptr, 5, kColourSlots, 2, kGraphicSlots, false);
}

AM_View_Radio::~AM_View_Radio() = default;

int AM_View_Radio::bitCount(int port)
{
    AM_ControlPort* record = getPort(port);
    if (!record || !record->parameter)
        return 0;
    // Set bits count, not the size of the maximum: 7 gives three cells, 8 gives one.
    return std::popcount(toWord(record->parameter->maxValue));
}

int AM_View_Radio::countCells()
{
    int n = 0;
    for (int i = 0; i < kPortCount; ++i)
        n += bitCount(i);
    return n;
}

// Takes each port's cells off the number until it falls inside one. With 3 cells on port 0 and 2
// on port 1, cell 4 becomes port 1, index 1. On false, port and index are left untouched.
bool AM_View_Radio::locateCell(int cell, int& port, int& index)
{
    if (cell < 0)
        return false;
    for (int i = 0; i < kPortCount; ++i)
    {
        const int bits = bitCount(i);
        if (cell < bits)
        {
            port = i;
            index = cell;
            return true;
        }
        cell -= bits;
    }
    return false;
}

bool AM_View_Radio::cellIsOn(int cell)
{
    int port = 0, index = 0;
    if (!locateCell(cell, port, index))
        return false;
    // Each port's cells show the low bits of its own value, so an out-of-range value cannot spill into the
    // next port's cells.
    return ((toWord(getPort(port)->value) >> index) & 1u) != 0;
}

void AM_View_Radio::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* g = getGraphic(0))
        g->drawPlain(context, bounds, 1.0f);
    const int n = countCells();
    cellCount = n;
    // The state as a fraction of all cells on; summed in double so that any cell count stays in range.
    double state = 0.0, full = 0.0, weight = 1.0;
    // Cell j weighs 2 to the power j. With three cells and cells 0 and 2 on, state is 5 and full
    // is 7, so the foreground graphic gets a fraction of about 0.71.
    for (int j = 0; j < n; ++j, weight *= 2.0)
    {
        full += weight;
        if (cellIsOn(j))
            state += weight;
    }
    if (AM_Graphic* g = getGraphic(1))
    {
        const float fraction = n > 0 ? static_cast<float>(state / full) : 0.0f;
        uint32_t low = 0;
        for (int j = 0; j < n && j < 32; ++j)
            if (cellIsOn(j))
                low |= 1u << j;
        AM_STD::debugPrint("radioStates %X, numBits %d, value %f\n", low, n, static_cast<double>(fraction));
        g->drawPlain(context, bounds, fraction);
    }
    const float pitch = n > 0 ? bounds.height / static_cast<float>(n) : 0.0f;
    AM_Colour* background = getColour(kColourBackground);
    AM_Colour* hilite = getColour(kColourBackgroundHilite);
    // Rows are painted singly only with a hilite colour and at least one cell; otherwise the
    // background colour fills the whole area once.
    if (hilite && n > 0)
    {
        for (int j = 0; j < n; ++j)
        {
            AM_Colour* fill = cellIsOn(j) ? hilite : background;
            if (!fill)
                continue;
            context->setPaint(fill);
            context->fillRect({bounds.x, bounds.y + pitch * static_cast<float>(j), bounds.width, pitch});
        }
    }
    else if (background)
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
        // Starting at 1 means a single cell gets no divider, so the division by n - 1 never meets
        // a zero.
        for (int j = 1; j < n; ++j)
        {
            const float y = bounds.y + 0.5f +
                            (bounds.height - 1.0f) * static_cast<float>(j) / static_cast<float>(n - 1);
            context->drawLine(bounds.x + 1.0f, y, bounds.x + bounds.width - 1.0f, y, 1.0f);
        }
    }
    if (AM_Colour* text = getColour(kColourText))
    {
        context->setFontSize(textSize);
        AM_Colour* textHilite = getColour(kColourTextHilite);
        for (int j = 0; j < n; ++j)
        {
            const bool on = cellIsOn(j);
            context->setPaint(on && textHilite ? textHilite : text);
            context->drawText(on ? "On" : "Off",
                              {bounds.x, bounds.y + pitch * static_cast<float>(j) + verticalOffset, bounds.width,
                               pitch},
                              alignment, vAlignment);
        }
    }
}

bool AM_View_Radio::mouseDown(const AM_Point& point, uint32_t buttons)
{
    const int n = countCells();
    if (n <= 0 || bounds.height <= 0.0f)
        return false;
    // The rows are measured with half a cell more than there are cells: the bottom band is dead.
    const float row = (point.y - bounds.y) / (bounds.height / (static_cast<float>(n) + 0.5f));
    // The negated comparison refuses NaN too. With 4 cells in a height of 90 a row is 20 high: an
    // offset of 50 gives row 2, and from 80 down nothing is hit.
    if (!(row >= 0.0f) || row >= static_cast<float>(n))
        return false;
    int port = 0, index = 0;
    if (!locateCell(static_cast<int>(row), port, index))
        return false;
    if (buttons & AM_Input_Secondary)
    {
        // Stored before the menu opens, because the menu item that comes back does not name a
        // port.
        learnPort = port;
        AM_SwitchServices::forControl(this)->openLearnMenu(this, point);
        return false;
    }
    // The parameter needs no null check: locateCell only yields ports with at least one cell, and
    // bitCount gives 0 without a parameter.
    AM_ControlPort* record = getPort(port);
    uint32_t f = 0;
    // Without a current value f stays 0, and the click sends just the clicked bit.
    if (AM_View_Interface* vi = getViewInterface())
        if (const float* current = vi->getParameterValue(record->parameter->index, this))
            f = toWord(*current);
    // Flip the index-th set bit of the mask, counting from bit 0.
    uint32_t mask = toWord(record->parameter->maxValue);
    // Counts down over set bits only. With a maximum of 13 (binary 1101), index 1 uses up bit 0,
    // skips the clear bit 1 and flips bit 2, so a value of 1 becomes 5.
    int remaining = index;
    bool flipped = false;
    for (int bit = 0; bit < 32; ++bit)
    {
        if (!(mask & (1u << bit)))
            continue;
        if (remaining-- == 0)
        {
            f ^= 1u << bit;
            flipped = true;
            break;
        }
    }
    if (!flipped)
        AM_STD::debugPrint("can't flipBitForMaxValue\n");
    const float v = static_cast<float>(f);
    setValueFromUser(port, &v);
    return false;
}

void AM_View_Radio::mouseDoubleClick(const AM_Point& point, uint32_t buttons)
{
    // Handled as one more press, so a quick second click flips the cell again.
    mouseDown(point, buttons);
}

bool AM_View_Radio::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // The low 16 bits of item hold the group and the high 16 bits the command, so the learn
    // command arrives as 200 * 65536 + 5.
    if (itemIndex >= 0 && static_cast<int>(item & 0xffff) == kOwnMenuGroup)
    {
        AM_ControlPort* record = getPort(learnPort);
        if (record && record->parameter)
        {
            const int command = static_cast<int>(item >> 16);
            if (command == kLearnCommand)
                AM_SwitchServices::forControl(this)->startMidiLearn(record->parameter->index);
            else if (command == kUnlearnCommand)
                AM_SwitchServices::forControl(this)->stopMidiLearn(record->parameter->index);
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Radio::buildContextMenu(const AM_Point& point, bool open)
{
    // The group's design menu has no items of its own: its name first, then the control base's design items.
    AM_ViewControl::buildContextMenu(point, open);
}
