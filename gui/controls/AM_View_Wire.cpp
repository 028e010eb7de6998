/*
 * Draws cables between source and target sockets and turns cable gestures into values of a
 * target's selector parameter. The value is the connection: setParameterValue looks up the source
 * named "Wire@" plus the value's name, and connecting gestures end in setSelector, mostly through
 * the "WireUp!" property and connectTo. A target can also have a proxy, another target on the same
 * source where its cable starts, and the registry target stores these links as text. WireState
 * holds the gesture flags and the lists of live sockets, which the destructors walk to clear
 * pointers to a socket that goes away.
 */
#include "gui/controls/AM_View_Wire.h"

#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "platform/made_at_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AM_ValueControlKit;

namespace
{
const AM_ViewControl::SlotName kOutColourSlots[] = {"Ring", "Inner", "Wire"};
const AM_ViewControl::SlotName kInColourSlots[] = {"Ring", "Inner", "Outer", "Wire"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"WirePlug"};
// These indices follow the order of the slot tables above: "Wire" comes third for a source but
// fourth for a target. "Ring" and "Inner" lead both tables, which lets drawSocket serve both
// kinds.
constexpr int kOutWireSlot = 2;
constexpr int kInWireSlot = 3;
constexpr int kRingSlot = 0;
constexpr int kInnerSlot = 1;

const int32_t kIntegerTypes[] = {k_integer};
const int32_t kBlockTypes[] = {AM_ParamType_TextBlock};
const AM_PortDesc kInPorts[] = {{0, "Wire Param", 1, kIntegerTypes}, {1, "WireSeqText", 1, kBlockTypes}};

constexpr uint32_t kCreateClonesCommand = command(1);
constexpr int kSourceMenuKind = 23;
constexpr int kMaxSelectorRange = 4096; // value names kept for at most this many values

// Process-wide wire state (UI thread).
struct WireState
{
    int colourCounter = 0;
    int defaultStyle = AM_WireCable::kDefaultStyle;
    // Set while a cable is pulled out of an unconnected target, so that drawOverlay shows it
    // although there is no source.
    bool newCable = false;
    // Set while a Shift-drag on a connected target is passed on to its source, which then draws
    // and finishes the cable.
    bool cloning = false;
    // Set by a target's primary press and cleared on release; while it is set, arriving connection
    // text is stored but not queued for parsing.
    bool dragging = false;
    // The target whose source menu was built last. A source socket's design menu offers the value
    // names of this one.
    AM_View_WireIn* menuOwner = nullptr;
    std::vector<AM_View_WireIn*> targets; // every live target socket, to drop links to a destroyed one
    std::vector<AM_View_WireOut*> sources;
};
WireState& state()
{
    // A local static is constructed on first use, so a caller that runs before makeAtLoad still
    // gets a complete object.
    static WireState s;
    return s;
}

// Made while the library loads (platform/made_at_load.h).
[[gnu::constructor(platform::kMadeAtLoadGuiControls)]] void makeAtLoad() { state(); }

AM_Colour* nextCableColour(AM_ViewControlHost* host)
{
    if (!host)
        return nullptr;
    ++state().colourCounter;
    char name[16];
    // The double modulo keeps the number between 1 and 6 even for a negative counter: 6 gives
    // WireC1, and -1 gives (-1 + 6) % 6 + 1, so WireC6.
    AM_STD::sprintv(name, sizeof name, "WireC%d", (state().colourCounter % 6 + 6) % 6 + 1);
    return host->findColour(name);
}

// Cables are drawn in the view manager's overlay pass; an editor without one draws none.
void overlay(AM_ViewControl* control, bool on)
{
    if (auto* manager = dynamic_cast<AM_ViewMan*>(AM_ViewControlHost::of(control->getViewMan())))
        manager->registerOverlay(control, on);
}

AM_Point centreOf(const AM_ViewControl* control)
{
    const AM_Rect& b = control->getBounds();
    return {b.x + b.width * 0.5f, b.y + b.height * 0.5f};
}

void invalidatePoints(AM_ViewControl* control, const AM_Point* pts, int count)
{
    if (count < 1)
        return;
    // The margin of 8 on each side covers the cable's thickness, which a box around its points
    // leaves out.
    AM_Rect r = AM_WireCable::cableBounds(pts, count);
    r.x -= 8.0f;
    r.y -= 8.0f;
    r.width += 16.0f;
    r.height += 16.0f;
    AM_ViewControlHost::of(control->getViewMan())->invalidateRect(r);
}

void invalidateLine(AM_ViewControl* control, const AM_Point& a, const AM_Point& b)
{
    const AM_Point both[2] = {a, b};
    invalidatePoints(control, both, 2);
}

void drawSocket(AM_ViewControl* control, AM_Context* context)
{
    const AM_Rect& b = control->getBounds();
    if (AM_Graphic* plug = control->getGraphic(0))
        plug->drawPlain(context, b, 1.0f);
    if (AM_Colour* ring = control->getColour(kRingSlot))
    {
        context->setPaint(ring);
        context->fillRect(b);
    }
    if (AM_Colour* inner = control->getColour(kInnerSlot))
    {
        context->setPaint(inner);
        context->frameRect(AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f});
    }
}

bool inside(const AM_Rect& r, const AM_Point& p)
{
    // The right and bottom edges do not belong to the rectangle, so two sockets that touch cannot
    // both contain one point.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The control under the point: a wire socket the editor's hit test finds, else the topmost visible wire socket
// of the same editor under the point (a container's hit test may answer itself), else what the hit test found.
AM_ViewControl* controlUnder(AM_ViewControl* self, const AM_Point& point)
{
    AM_ViewControl* root = AM_ViewControlHost::of(self->getViewMan())->getRootPane();
    AM_ViewControl* hit = root ? root->getControlInPoint(point, false) : nullptr;
    if (dynamic_cast<AM_View_WireIn*>(hit) || dynamic_cast<AM_View_WireOut*>(hit))
        return hit;
    AM_ViewControl* found = hit;
    // A later match replaces an earlier one, so among overlapping sockets the one created last
    // wins, and a target wins over a source because the targets are walked second.
    auto consider = [&](AM_ViewControl* socket) {
        if (socket->getViewMan() == self->getViewMan() && socket->isVisible(true) && inside(socket->getBounds(), point))
            found = socket;
    };
    for (AM_View_WireOut* socket : state().sources)
        consider(socket);
    for (AM_View_WireIn* socket : state().targets)
        consider(socket);
    return found;
}

// Searches from the editor's root pane. The result is null without a root pane, without an object
// of that name, or when the object found is not a control.
AM_ViewControl* controlNamed(AM_ViewControl* self, const char* name)
{
    AM_ViewControl* root = AM_ViewControlHost::of(self->getViewMan())->getRootPane();
    return root ? dynamic_cast<AM_ViewControl*>(root->findByName(name)) : nullptr;
}

AM_Rect dirtyArea(AM_Context* context)
{
    return context->getClipRect();
}
} // namespace

namespace AM_Wires
{
int defaultStyle()
{
    return state().defaultStyle;
}
void setDefaultStyle(int style)
{
    // A style out of range leaves the current default in place.
    if (style >= 0 && style < AM_WireCable::kStyleCount)
        state().defaultStyle = style;
}
} // namespace AM_Wires

// ---- source socket --------------------------------------------------------------------------------------------

AM_ControlTypeRecord AM_View_WireOut::typeRecord = {"Wire Out", 24.0f, 24.0f, 0x1700, AM_View_WireOut::create,
                                                    nullptr, 0};

AM_ViewControl* AM_View_WireOut::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_WireOut(viewMan, bounds);
}

AM_View_WireOut::AM_View_WireOut(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "WireOut %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 0, nullptr, 0, nullptr, 3, kOutColourSlots, 1, kGraphicSlots, false);
    style = state().defaultStyle;
    // Listed for controlUnder, which looks for sockets under the mouse here; the destructor takes
    // the entry out again.
    state().sources.push_back(this);
}

AM_View_WireOut::~AM_View_WireOut()
{
    overlay(this, false);
    auto& sources = state().sources;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    // Targets keep plain pointers to their source, so those connected here must let go before this
    // object is gone.
    for (AM_View_WireIn* target : state().targets)
        if (target->getSource() == this)
            target->forgetSource();
}

AM_Point AM_View_WireOut::centre() const
{
    return centreOf(this);
}

void AM_View_WireOut::setWireColour(AM_Colour* colour)
{
    setColour(colour, kOutWireSlot);
}

AM_Colour* AM_View_WireOut::getWireColour() const
{
    return getColour(kOutWireSlot);
}

void AM_View_WireOut::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Wires::kMessageWireStyle && value >= 0 && value < AM_WireCable::kStyleCount)
        style = value;
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// Marks the cable's area for redrawing, after computing new points if asked. mouseDrag calls it
// with false before moving the end and with true afterwards; without the first call the old cable
// would stay on screen.
void AM_View_WireOut::updateRubberBand(bool recompute)
{
    if (recompute)
        pointCount = AM_WireCable::computeCablePoints(points, cableStart, cableEnd);
    invalidatePoints(this, points, pointCount);
}

// A primary press pulls out a new cable in the next colour. A secondary press starts a probe, a
// straight line that on release moves the wires of this source to another one. Both are drawn in
// the overlay, so both register for it.
bool AM_View_WireOut::mouseDown(const AM_Point& point, uint32_t buttons)
{
    cableStart = centre();
    cableEnd = point;
    probe = (buttons & AM_Input_Secondary) != 0;
    if (probe)
    {
        int32_t count = 0;
        // Each target connected to this socket adds one through the pointer, so count is complete
        // when the call returns.
        sendMessage(0, AM_Wires::kMessageCountWires, 0, &count);
        AM_STD::debugPrint("numWires: %d", static_cast<int>(count));
    }
    else
    {
        if (AM_Colour* colour = nextCableColour(services()))
            setWireColour(colour);
        updateRubberBand(true);
        invalidate();
    }
    overlay(this, true);
    return true;
}

void AM_View_WireOut::mouseDrag(const AM_Point& point, uint32_t)
{
    if (probe)
    {
        // The line is marked at its old end and again at its new one, since it covers a different
        // area after the move.
        invalidateLine(this, cableStart, cableEnd);
        cableEnd = point;
        invalidateLine(this, cableStart, cableEnd);
        return;
    }
    updateRubberBand(false);
    cableEnd = point;
    updateRubberBand(true);
}

void AM_View_WireOut::mouseUp(const AM_Point& point, uint32_t)
{
    AM_ViewControl* target = controlUnder(this, point);
    if (!probe)
    {
        updateRubberBand(true);
        // The source does not change the target's value itself. It hands over its name, and the
        // target looks for the value that goes with it. A cable dropped anywhere else just
        // disappears.
        if (auto* in = dynamic_cast<AM_View_WireIn*>(target))
        {
            in->setWireColour(getWireColour());
            in->setProperty("WireUp!", 0, name);
        }
    }
    else
    {
        invalidateLine(this, cableStart, cableEnd);
        AM_STD::debugPrint("GO!");
        auto* out = dynamic_cast<AM_View_WireOut*>(target);
        // Targets wired to this socket connect to the name they are sent. When the drop was not on
        // a source the pointer is null, and they unplug instead.
        sendMessage(0, AM_Wires::kMessageMoveWires, 0, out ? const_cast<char*>(out->getName()) : nullptr);
    }
    // The probe ends with its gesture: a target moving a cable's loose end later releases through this socket too.
    probe = false;
    pointCount = 0;
    overlay(this, false);
}

void AM_View_WireOut::drawOverlay(AM_Context* context)
{
    AM_Colour* colour = getWireColour();
    if (colour)
        context->setPaint(colour);
    // A probe has no computed points and is drawn as a straight line between its two ends.
    if (!probe && pointCount > 0)
        AM_WireCable::drawCable(dirtyArea(context), context, points, pointCount, colour, style);
    else
        context->drawLine(cableStart.x, cableStart.y, cableEnd.x, cableEnd.y, 5.0f);
}

void AM_View_WireOut::draw(AM_Context* context)
{
    drawSocket(this, context);
}

void AM_View_WireOut::buildContextMenu(const AM_Point& point, bool open)
{
    // The base design items, then the source names of the last source menu that have no socket yet.
    menuNames.clear();
    AM_View_WireIn* owner = state().menuOwner;
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("-", 0));
    // Without an owner the loop does not run, and the menu has only the separator besides the base
    // items.
    for (int v = owner ? owner->getMinimum() : 0; owner && v <= owner->getMaximum(); ++v)
    {
        const char* valueText = owner->valueName(v);
        if (!valueText)
            continue;
        char wanted[64];
        AM_STD::sprintv(wanted, sizeof wanted, "Wire@%s", valueText);
        if (controlNamed(this, wanted))
        {
            AM_STD::debugPrint("%s already exists", wanted);
            continue;
        }
        // The item carries an index into menuNames and not the value, because skipped values leave
        // gaps: with values 0 to 3 and a socket already there for 1, value 3 gets index 2.
        items.push_back(menuItem(valueText, command(1), false, static_cast<int64_t>(menuNames.size())));
        menuNames.emplace_back(valueText);
    }
    designMenu(this, point, open, items);
}

bool AM_View_WireOut::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return true;
    if (menuId == kDesignMenu && item == command(1))
    {
        int64_t chosen = -1;
        // The index returned by the menu is checked against menuNames before it is used.
        if (chosenItem(this, itemIndex, item, &chosen, nullptr) && chosen >= 0 &&
            static_cast<size_t>(chosen) < menuNames.size())
        {
            char newName[64];
            AM_STD::sprintv(newName, sizeof newName, "Wire@%s", menuNames[static_cast<size_t>(chosen)].c_str());
            // The name is what connects: once it is "Wire@" plus a value name, findSource on a
            // target finds this socket for that value.
            setName(newName);
            AM_STD::debugPrint("%s", name);
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// ---- target socket --------------------------------------------------------------------------------------------

AM_ControlTypeRecord AM_View_WireIn::typeRecord = {"Wire In", 24.0f, 24.0f, 0x1700, AM_View_WireIn::create, nullptr,
                                                   0};

AM_ViewControl* AM_View_WireIn::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_WireIn(viewMan, bounds);
}

AM_View_WireIn::AM_View_WireIn(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "WireIn %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 2, kInPorts, 0, nullptr, 4, kInColourSlots, 1, kGraphicSlots, false);
    style = state().defaultStyle;
    if (AM_Colour* colour = nextCableColour(services()))
        setWireColour(colour);
    // Listed for controlUnder and for the destructors of both socket kinds, which walk this list
    // to clear links.
    state().targets.push_back(this);
}

AM_View_WireIn::~AM_View_WireIn()
{
    overlay(this, false);
    WireState& s = state();
    if (s.menuOwner == this)
        s.menuOwner = nullptr;
    // Taken out of the list first, so the loop below visits only the other targets. Each of them
    // may refer to this socket as its proxy, as its registry or in its id table.
    s.targets.erase(std::remove(s.targets.begin(), s.targets.end(), this), s.targets.end());
    for (AM_View_WireIn* other : s.targets)
    {
        if (other->proxy == this)
            other->proxy = nullptr;
        if (other->registry == this)
            other->registry = nullptr;
        for (IdRecord& record : other->idTable)
            if (record.socket == this)
                record.socket = nullptr;
    }
}

AM_Point AM_View_WireIn::centre() const
{
    return centreOf(this);
}

// Names are stored from minimum upwards: with minimum 2, value 5 is entry 3. A value outside the
// stored names gives null, which findSource relies on to report that there is no source.
const char* AM_View_WireIn::valueName(int value) const
{
    const long i = static_cast<long>(value) - minimum;
    if (i < 0 || static_cast<size_t>(i) >= valueNames.size())
        return nullptr;
    return valueNames[static_cast<size_t>(i)].data();
}

bool AM_View_WireIn::hasBoundParameter()
{
    return usableParameter(this, kPortWireParam) != nullptr;
}

void AM_View_WireIn::setWireColour(AM_Colour* colour)
{
    setColour(colour, kInWireSlot);
}

// Steps to the next colour and gives it to the end that counts at the moment: a connected source
// socket, the "Wire" slot of a source of another kind, or this socket when nothing is connected.
void AM_View_WireIn::nextWireColour()
{
    AM_Colour* colour = nextCableColour(services());
    if (!colour)
        return;
    if (auto* out = dynamic_cast<AM_View_WireOut*>(source))
        out->setWireColour(colour);
    else if (source)
        source->setColourByName(colour, "Wire");
    else
        setWireColour(colour);
}

void AM_View_WireIn::enterOverlay(bool on)
{
    overlay(this, on);
}

void AM_View_WireIn::invalidateArea(const AM_Point* pts, int count)
{
    invalidatePoints(this, pts, count);
}

// The integer parameter supplies the selector's range and one stored name per value, which
// connectTo and findSource use to get from names to values and back. The text block supplies the
// size of the connection buffer and starts the timer that applies incoming text.
void AM_View_WireIn::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == kPortWireParam && parameter && parameter->baseType() == k_integer)
    {
        valueNames.clear();
        minimum = truncToInt(parameter->minValue);
        maximum = truncToInt(parameter->maxValue);
        defaultValue = truncToInt(parameter->defaultValue);
        // A range that is too wide is cut to 4096 values, so 0 to 9999 becomes 0 to 4095. An
        // inverted range gets minimum - 1 as its upper end, which makes the loop below run zero
        // times and leaves no names.
        if (maximum < minimum || static_cast<long>(maximum) - minimum >= kMaxSelectorRange)
            maximum = std::max(minimum - 1, std::min(maximum, minimum + kMaxSelectorRange - 1));
        AM_View_Interface* vi = getViewInterface();
        for (int v = minimum; v <= maximum; ++v)
        {
            std::array<char, 32> text{};
            // Cleared for each value, so without an interface the name is an empty string and not
            // the text of the value before.
            char buffer[AM_View_Interface::kTextSize] = {};
            const float value = static_cast<float>(v);
            if (vi)
                vi->getParameterText(parameter->index, &value, buffer, sizeof buffer);
            buffer[sizeof buffer - 1] = 0;
            // The name is cut to the room of a value name, on a character boundary.
            AM_Utf8::copyBounded(text.data(), text.size(), buffer);
            valueNames.push_back(text);
        }
    }
    else if (port == kPortWireSeqText && parameter)
    {
        const float size = parameter->maxValue;
        // A size that is not finite, below 1 or above 65536 gives an empty buffer, which
        // setParameterValue and writeConnections take to mean that no text is kept.
        const int bytes = std::isfinite(size) && size >= 1.0f && size <= 65536.0f ? static_cast<int>(size) : 0;
        connectionText.assign(static_cast<size_t>(bytes), 0);
        setTimerActive(true);
    }
    AM_ViewControl::connectPort(port, parameter);
}

AM_ViewControl* AM_View_WireIn::findSource(int value)
{
    const char* valueText = valueName(value);
    if (!valueText)
        return nullptr;
    char wanted[64];
    AM_STD::sprintv(wanted, sizeof wanted, "Wire@%s", valueText);
    return controlNamed(this, wanted);
}

// Turns a new selector value into a cable: the source is looked up, the old cable's area is
// marked, the overlay is entered or left, and then the new cable is computed and marked.
void AM_View_WireIn::setParameterValue(int port, const float* value)
{
    AM_ViewControl::setParameterValue(port, value);
    if (port == kPortWireParam && value)
    {
        // Adding 0.5 before the floor rounds to the nearest whole number, so 2.9 gives 3 and -0.2
        // gives 0. The range test that follows keeps the cast to int defined.
        const float v = finiteOr(*value, 0.0f) + 0.5f;
        sourceIndex = v > -2.0e9f && v < 2.0e9f ? static_cast<int>(std::floor(v)) : 0;
        source = findSource(sourceIndex);
        // Value 0 stands for unplugged, so only other values without a socket count as missing;
        // the lookup is repeated for them once the editor has loaded.
        sourceMissing = !source && sourceIndex != 0;
        // Must come before updateCable, which overwrites the points that describe the old cable's
        // area.
        invalidateArea(points, pointCount);
        if (sourceIndex != 0 && source)
            enterOverlay(true);
        else
        {
            enterOverlay(false);
            proxy = nullptr;
        }
        updateCable(true);
        invalidateCable();
    }
    else if (port == kPortWireSeqText && value && !connectionText.empty())
    {
        std::fill(connectionText.begin(), connectionText.end(), 0);
        // For this port the pointer leads to characters, not to a float. The scan below stops at a
        // zero or one byte before the end of the buffer, so the copy stays terminated.
        const char* text = reinterpret_cast<const char*>(value);
        const size_t room = connectionText.size() - 1;
        size_t n = 0;
        while (n < room && text[n])
            ++n;
        std::memcpy(connectionText.data(), text, n);
        // Parsing waits for timerTick. During a drag it is not requested at all, so the proxies do
        // not change in the middle of a gesture; empty text does not request it either.
        if (n > 0 && !state().dragging)
            reparsePending = true;
    }
}

// A loose or unconnected cable runs between the points set by the mouse handlers, while a
// connected one takes its ends from the sockets' centres. Only the first case marks the area for
// redrawing; for a connected cable that is left to invalidateCable.
void AM_View_WireIn::updateCable(bool recompute)
{
    if (!source || looseEnd)
    {
        if (recompute)
            pointCount = AM_WireCable::computeCablePoints(points, cableStart, cableEnd);
        invalidateArea(points, pointCount);
        return;
    }
    if (!recompute)
        return;
    // A proxy is of use only while it has the same source. Once it is wired elsewhere the link is
    // dropped and the cable starts at the source itself.
    if (proxy && proxy->source == source)
        cableStart = proxy->centre();
    else
    {
        proxy = nullptr;
        cableStart = centreOf(source);
    }
    cableEnd = centre();
    pointCount = AM_WireCable::computeCablePoints(points, cableStart, cableEnd);
}

void AM_View_WireIn::invalidateCable()
{
    if (source)
        invalidateArea(points, pointCount);
}

void AM_View_WireIn::boundsChanged()
{
    updateCable(true);
}

void AM_View_WireIn::draw(AM_Context* context)
{
    drawSocket(this, context);
}

void AM_View_WireIn::drawOverlay(AM_Context* context)
{
    if (pointCount < 1)
        return;
    if (source)
    {
        // Both ends must be showing, or the cable would lead to a socket that cannot be seen.
        if (isVisible(true) && source->isVisible(true))
            AM_WireCable::drawCable(dirtyArea(context), context, points, pointCount, getColour(kInWireSlot), style);
    }
    else if (state().newCable && isVisible(true))
    {
        AM_WireCable::drawCable(dirtyArea(context), context, points, pointCount, getColour(kInWireSlot), style);
    }
}

void AM_View_WireIn::setSelector(float value)
{
    setValueFromUser(kPortWireParam, &value);
}

// Notes this target as the owner for the design menu of source sockets and returns the position of
// the current value: with minimum 1 and sourceIndex 4 it is 3.
int AM_View_WireIn::buildSourceMenu()
{
    state().menuOwner = this;
    return sourceIndex - minimum;
}

// A primary press has three cases. On a connected target it lifts this end of the cable, or with
// Shift pulls a further cable out of the same source; on an unconnected target it starts a new
// cable. Without a bound parameter nothing starts, since a connection would have no value to be
// kept in.
bool AM_View_WireIn::mouseDown(const AM_Point& point, uint32_t buttons)
{
    WireState& s = state();
    s.newCable = false;
    looseEnd = false;
    if (!hasBoundParameter())
        return false;
    if (buttons & AM_Input_Secondary)
    {
        buildSourceMenu();
        std::vector<AM_ValueMenuItem> items;
        // Each command carries the value's distance from minimum, which cannot be negative;
        // handleMenuCommand adds minimum again.
        for (int v = minimum; v <= maximum; ++v)
            items.push_back(menuItem(valueName(v), command(static_cast<uint32_t>(v - minimum), kSourceMenuKind),
                                     v == sourceIndex));
        items.push_back(menuItem("-", 0));
        for (int st = 0; st < AM_WireCable::kStyleCount; ++st)
            items.push_back(menuItem(AM_WireCable::styleName(st), command(static_cast<uint32_t>(st)), st == style));
        items.push_back(menuItem("-", 0));
        items.push_back(menuItem("MidiLearn", kLearnCommand));
        items.push_back(menuItem("MidiUnLearn", kUnlearnCommand));
        return showMenu(this, point, kPlayMenu, items);
    }
    s.dragging = true;
    s.cloning = false;
    if (source)
    {
        if (buttons & AM_Input_Shift)
        {
            AM_STD::debugPrint("cloning Wire form source");
            s.cloning = true;
            nextWireColour();
            // Passing no buttons makes the source start a plain cable and not a probe.
            return source->mouseDown(point, 0);
        }
        // If the cable is dropped on another target, the source's mouseUp copies its own colour to
        // it, so the source takes on this cable's colour first.
        if (auto* out = dynamic_cast<AM_View_WireOut*>(source))
            out->setWireColour(getColour(kInWireSlot));
        // From here updateCable leaves both ends as the mouse handlers set them, so the start
        // stays at the proxy or source and the end follows the mouse.
        looseEnd = true;
        cableStart = proxy ? proxy->centre() : centreOf(source);
    }
    else
    {
        s.newCable = true;
        proxy = nullptr;
        nextWireColour();
        enterOverlay(true);
        cableStart = centre();
    }
    cableEnd = point;
    return true;
}

void AM_View_WireIn::mouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (state().cloning)
    {
        // The cable being drawn belongs to the source; this socket's own cable stays where it is.
        if (source)
            source->mouseDrag(point, buttons);
        return;
    }
    invalidateArea(points, pointCount);
    cableEnd = point;
    updateCable(true);
}

// Decides by what lies under the release point. A lifted cable goes to another target, is
// unplugged, or stays if it was released on its own socket. A new cable needs a source there, or
// another target whose source it can share. The gesture flags are cleared at the end in each case.
void AM_View_WireIn::mouseUp(const AM_Point& point, uint32_t buttons)
{
    WireState& s = state();
    const bool wasNewCable = s.newCable;
    looseEnd = false;
    AM_ViewControl* target = controlUnder(this, point);
    if (source)
    {
        auto* targetIn = dynamic_cast<AM_View_WireIn*>(target);
        // The other target already has this source, so dropping the lifted end there connects
        // nothing. Clearing both pointers treats it as a drop on empty space, and the cable is
        // unplugged.
        if (targetIn && targetIn != this && targetIn->source == source)
        {
            AM_STD::debugPrint("circular, eh?");
            target = nullptr;
            targetIn = nullptr;
        }
        AM_ViewControl* from = source;
        // The source connects the target under the point first, while this socket is still wired;
        // only afterwards is this end taken off. A cloned cable is released through the source
        // even over nothing, so that its drag state ends.
        if (auto* out = dynamic_cast<AM_View_WireOut*>(from); out && target)
            out->mouseUp(point, buttons);
        else if (auto* out2 = dynamic_cast<AM_View_WireOut*>(from); out2 && s.cloning)
            out2->mouseUp(point, buttons);
        if (!s.cloning)
        {
            // Press and release on the socket itself keep the connection and only step the colour.
            if (inside(bounds, point))
            {
                nextWireColour();
                updateCable(true);
                invalidateCable();
            }
            else
            {
                invalidateArea(points, pointCount);
                // Sent while source and proxy are still set, because the target that takes over
                // reads this socket's proxy. Targets whose cables start here move on to that
                // target, or are unplugged when the pointer is null.
                sendMessage(0, AM_Wires::kMessageWireUnplugged, 0, targetIn);
                source = nullptr;
                proxy = nullptr;
                setSelector(0.0f);
            }
        }
    }
    else if (wasNewCable)
    {
        updateCable(true);
        if (auto* out = dynamic_cast<AM_View_WireOut*>(target))
        {
            proxy = nullptr;
            setProperty("WireUp!", 0, out->getName());
        }
        else if (auto* in = dynamic_cast<AM_View_WireIn*>(target); in && in != this)
        {
            // The cable starts at the other target but uses that target's source. The proxy is set
            // before the property, so a cable computed while connecting can already start there;
            // if the other target has no source, there is nothing to share.
            proxy = in;
            if (in->source)
                setProperty("WireUp!", 0, in->source->getName());
            else
                proxy = nullptr;
        }
        // No connection came about, so the loose cable is taken off the screen.
        if (!source)
        {
            invalidateArea(points, pointCount);
            pointCount = 0;
            enterOverlay(false);
        }
    }
    else if (!inside(bounds, point))
    {
        setSelector(0.0f);
    }
    s.newCable = false;
    // Comes last, when source and proxy have settled. A clone is left out because it does not
    // change this socket's links.
    if (!s.cloning && registry)
        registry->writeConnections(this);
    s.cloning = false;
    s.dragging = false;
}

void AM_View_WireIn::mouseDoubleClick(const AM_Point&, uint32_t)
{
    if (!hasBoundParameter() || !source)
        return;
    invalidateCable();
    enterOverlay(false);
    setSelector(0.0f);
}

void AM_View_WireIn::connectTo(const char* sourceName)
{
    // A shorter name has no room for the five characters skipped below. The prefix itself is not
    // compared: "Wire@LFO 1" matches a value named "LFO 1" by the rest alone.
    if (!sourceName || std::strlen(sourceName) < 5)
        return;
    const char* wanted = sourceName + 5; // past the "Wire@" of a source socket's name
    // The first value with a matching name is taken; without a match the connection stays as it
    // is. setProperty has made sure that the names are there.
    for (int v = minimum; v <= maximum; ++v)
    {
        if (std::strcmp(valueName(v), wanted) == 0)
        {
            setSelector(static_cast<float>(v));
            return;
        }
    }
}

// Used when the source is destroyed. The parameter keeps its value, so a value other than 0 is
// noted as missing and can find a socket of that name again when the editor has loaded.
void AM_View_WireIn::forgetSource()
{
    enterOverlay(false);
    source = nullptr;
    proxy = nullptr;
    sourceMissing = sourceIndex != 0;
}

// "WireUp!" works as a command: its text is the name of a source socket, and the target connects
// to it if it has value names and a bound parameter.
void AM_View_WireIn::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (propertyName && std::strcmp(propertyName, "WireUp!") == 0 && !valueNames.empty() && hasBoundParameter())
        connectTo(valueText);
}

bool AM_View_WireIn::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return true;
    // The low 16 bits hold the kind and the high bits the number. The fourth value in the source
    // menu has number 3 and kind 23, so its item is 3 * 65536 + 23 = 196631.
    const uint32_t kind = item & 0xffff;
    const int number = static_cast<int>(item >> 16);
    if (menuId == kPlayMenu && kind == kSourceMenuKind)
    {
        const int value = number + minimum;
        if (value <= maximum && value != sourceIndex && hasBoundParameter())
            setSelector(static_cast<float>(value));
        return true;
    }
    if (menuId == kPlayMenu && kind == 5)
    {
        // Compared by their whole value before the number is read as a cable style.
        if (item == kLearnCommand || item == kUnlearnCommand)
        {
            if (AM_ParameterInfo* p = usableParameter(this, kPortWireParam))
            {
                if (item == kLearnCommand)
                    startMidiLearn(this, p->index);
                else
                    stopMidiLearn(this, p->index);
            }
            return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        }
        if (number >= 0 && number < AM_WireCable::kStyleCount)
        {
            // The default covers sockets made later, the message reaches those that exist, and the
            // preference brings the style back when an editor is loaded.
            AM_Wires::setDefaultStyle(number);
            if (number != style)
            {
                sendMessage(0, AM_Wires::kMessageWireStyle, number, nullptr);
                invalidateCable();
            }
            style = number;
            services()->setPreference("Wire In", "Wire Style", AM_WireCable::styleName(number), 0, 0);
            return true;
        }
    }
    if (menuId == kDesignMenu && item == kCreateClonesCommand && source)
    {
        for (int v = minimum; v <= maximum; ++v)
        {
            char wanted[64];
            AM_STD::sprintv(wanted, sizeof wanted, "Wire@%s", valueName(v));
            // Values that already have a source are passed over, so repeating the command adds
            // only what is still missing.
            if (controlNamed(this, wanted))
                continue;
            AM_ViewControl* copy = source->clone(false, nullptr, 0.0f, 0.0f);
            if (!copy)
                continue;
            copy->setName(wanted);
            copy->setLabelText(valueName(v));
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_WireIn::buildContextMenu(const AM_Point& point, bool open)
{
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("-", 0));
    if (source)
        items.push_back(menuItem("Create WireSource clones", kCreateClonesCommand));
    designMenu(this, point, open, items);
}

// Text that arrives several times between two ticks is parsed once, in its latest form.
void AM_View_WireIn::timerTick()
{
    if (reparsePending)
        applyConnections();
    reparsePending = false;
}

// Gives this socket a three-character id and enters it in the first free row of the sender's
// table. The id comes from the names of the parameter and its module, so the same sockets get the
// same ids again and stored text can find them, as long as clashes are met in the same order.
void AM_View_WireIn::takeId(AM_View_WireIn* sender, IdRecord* table, int count)
{
    registry = sender;
    uint32_t hash = 0;
    AM_ParameterInfo* p = getParamInfo(kPortWireParam);
    auto mix = [&hash](const char* text, size_t size) {
        // Going through signed char makes bytes above 127 count the same on platforms where plain
        // char is unsigned, which stored ids depend on. The text "AB" gives 65 * 37 + 66 = 2471.
        for (size_t i = 0; i < size && text[i]; ++i)
            hash = hash * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    };
    if (p)
    {
        mix(p->longName, sizeof p->longName);
        if (AM_View_Interface* vi = getViewInterface())
            if (AM_ViewModuleInfo* module = vi->getModuleInfoByID(p->moduleIndex))
                mix(module->longName, sizeof module->longName);
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A clash moves on to the next hash. A table of count rows can block at most count ids, so one
    // more attempt than that is enough while count is far below the 62 * 62 * 62 ids there are.
    for (int attempt = 0; attempt <= count; ++attempt, ++hash)
    {
        uint32_t h = hash;
        for (int d = 0; d < 3; ++d)
        {
            // The lowest digit comes first: 2471 gives 53, then 39, then 0, which reads "RD0".
            wireId[d] = kDigits[h % 62u];
            h /= 62u;
        }
        wireId[3] = 0;
        bool taken = false;
        for (int i = 0; i < count; ++i)
            if (table[i].socket && std::strcmp(table[i].id, wireId) == 0)
                taken = true;
        if (!taken)
            break;
    }
    for (int i = 0; i < count; ++i)
    {
        if (!table[i].socket)
        {
            std::memcpy(table[i].id, wireId, 4);
            table[i].socket = this;
            return;
        }
    }
}

void AM_View_WireIn::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    AM_ViewControl::receiveMessage(sender, message, value, data);
    auto* senderIn = dynamic_cast<AM_View_WireIn*>(sender);
    switch (message)
    {
    case AM_Message_EditorLoaded:
    {
        AM_ControlPort* textPort = getPort(kPortWireSeqText);
        if (textPort && textPort->parameter)
        {
            // Starts at 1 for this socket, and with 99 the targets that receive the message add
            // themselves whether connected or not. The table gets its full size before ids are
            // handed out, because the receivers write into it through a plain pointer.
            int32_t count = 1;
            sendMessage(0, AM_Wires::kMessageCountWires, 99, &count);
            idTable.assign(static_cast<size_t>(std::max(count, 1)), IdRecord{});
            takeId(this, idTable.data(), static_cast<int>(idTable.size()));
            sendMessage(0, AM_Wires::kMessageAssignWireIds, static_cast<int>(idTable.size()), idTable.data());
        }
        nextWireColour();
        const int preferred = AM_WireCable::styleFromName(services()->findPreference("Wire In", "Wire Style", 0));
        if (preferred >= 0)
            AM_Wires::setDefaultStyle(preferred);
        style = AM_Wires::defaultStyle();
        // The value can arrive before the source socket has been made or named, so the lookup by
        // name is tried again now.
        if (sourceMissing)
        {
            source = findSource(sourceIndex);
            if (source)
            {
                sourceMissing = false;
                updateCable(true);
                invalidateCable();
                if (sourceIndex != 0)
                    enterOverlay(true);
            }
            else
            {
                AM_STD::debugPrint("oopsie, still no Wiresource: %s - Wire@%s", name,
                                   valueName(sourceIndex) ? valueName(sourceIndex) : "");
            }
        }
        // Runs after the ids and this socket's source are settled, since the stored links are
        // matched by id and by selector value.
        applyConnections();
        break;
    }
    case AM_Wires::kMessageCountWires:
        // With 99 each receiving target counts; with another value only those wired to the sender
        // do.
        if (data && (value == 99 || (sender != nullptr && sender == source)))
            ++*static_cast<int32_t*>(data);
        break;
    case AM_Wires::kMessageAssignWireIds:
        // The sender has already taken its own id, so it skips its own message.
        if (senderIn && senderIn != this && data && value > 0)
            takeId(senderIn, static_cast<IdRecord*>(data), value);
        break;
    case AM_Wires::kMessageMoveWires:
        if (sender != nullptr && sender == source && hasBoundParameter())
        {
            if (data)
                setProperty("WireUp!", 0, static_cast<const char*>(data));
            else
                setSelector(0.0f);
        }
        break;
    case AM_Wires::kMessageWireUnplugged:
        // This cable started at the sender, which is being unplugged. It moves its start to the
        // target that took over, or is unplugged too if there is none or that one has no source.
        if (senderIn && senderIn == proxy)
        {
            auto* to = static_cast<AM_View_WireIn*>(data);
            AM_STD::debugPrint("from %s", proxy->name);
            if (to)
            {
                AM_STD::debugPrint("to %s", to->name);
                proxy = to;
                if (to->sourceIndex != sourceIndex)
                    AM_STD::debugPrint("Proxy error!?! %s %d <-> %s %d", name, sourceIndex, to->name, to->sourceIndex);
            }
            if (to && to->source)
                setProperty("WireUp!", 0, to->source->getName());
            else
            {
                proxy = nullptr;
                source = nullptr;
                if (hasBoundParameter())
                    setSelector(0.0f);
            }
        }
        else if (senderIn && data == this)
        {
            // This socket has taken over the sender's cable and with it the place where that cable
            // started. If that place was this socket, keeping it would make the socket its own
            // proxy, so the cable starts at the source instead.
            proxy = senderIn->proxy == this ? nullptr : senderIn->proxy;
            if (proxy && proxy->sourceIndex != sourceIndex)
                AM_STD::debugPrint("Proxy error? %s %d <-> %s %d", name, sourceIndex, proxy->name, proxy->sourceIndex);
            updateCable(true);
            invalidateCable();
        }
        break;
    case AM_Wires::kMessageWireStyle:
        if (value >= 0 && value < AM_WireCable::kStyleCount)
            style = value;
        invalidateCable();
        break;
    default:
        break;
    }
}

AM_View_WireIn* AM_View_WireIn::findWireById(const char* id)
{
    for (const IdRecord& record : idTable)
        if (record.socket && id && std::strncmp(record.id, id, sizeof record.id) == 0)
            return record.socket;
    return nullptr;
}

// Builds the text from the whole id table, not just from the socket that changed, and sends it as
// the value of the text port. Targets without a proxy are left out, as their cables start at the
// source.
void AM_View_WireIn::writeConnections(AM_View_WireIn*)
{
    if (idTable.empty() || connectionText.empty())
        return;
    std::fill(connectionText.begin(), connectionText.end(), 0);
    size_t used = 0;
    for (const IdRecord& record : idTable)
    {
        if (!record.socket || !record.socket->proxy)
            continue;
        char pair[32];
        const int n = AM_STD::sprintv(pair, sizeof pair, "%s>%s:", record.socket->wireId, record.socket->proxy->wireId);
        // A pair that would leave no room for the final zero is dropped whole, since a cut id
        // could not be found again. In a buffer of 16 the first pair of 8 characters fits, and the
        // second would reach 16 and is skipped.
        if (n <= 0 || used + static_cast<size_t>(n) >= connectionText.size())
            continue;
        std::memcpy(connectionText.data() + used, pair, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
    }
    AM_STD::debugPrint("%s", connectionText.data());
    setValueFromUser(kPortWireSeqText, reinterpret_cast<const float*>(connectionText.data()));
}

// Clears the proxies of the listed sockets, then sets them again from the text, so a link that is
// not in the text is gone afterwards.
void AM_View_WireIn::applyConnections()
{
    for (IdRecord& record : idTable)
    {
        if (!record.socket || !record.socket->proxy)
            continue;
        // Marked before and after the change, because the cable covers another area once it starts
        // at the source.
        record.socket->invalidateCable();
        record.socket->proxy = nullptr;
        record.socket->updateCable(true);
        record.socket->invalidateCable();
    }
    if (connectionText.empty())
        return;
    const std::string text(connectionText.data(), strnlen(connectionText.data(), connectionText.size()));
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find(':', at);
        // Text after the last colon is read as a pair too, so a missing final colon does no harm.
        // A piece without an arrow is skipped.
        const std::string pair = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t arrow = pair.find('>');
        if (arrow == std::string::npos)
            continue;
        AM_View_WireIn* a = findWireById(pair.substr(0, arrow).c_str());
        AM_View_WireIn* b = findWireById(pair.substr(arrow + 1).c_str());
        // A link needs two different sockets that are both present and have the same selector
        // value. Otherwise it is passed over and the cable keeps starting at its source.
        if (!a || !b || a == b || a->sourceIndex != b->sourceIndex)
            continue;
        a->proxy = b;
        a->updateCable(true);
        a->invalidateCable();
    }
}
