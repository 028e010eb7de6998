/*
 * Keeps a linked list of control kinds, finds them by name or by factory, and makes controls from
 * them. It also fills a view manager with its starting colours, control kinds and value formatter,
 * and lays out a pane of default controls for one module's parameters. Order matters:
 * setBuiltinTypes has to run before AM_initBuiltins, or that call adds no kinds, and
 * AM_createDefaultControls passes over parameters whose kind the registry does not hold yet.
 */
#include "gui/AM_ControlTypeRegistry.h"

#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "gui/render/AM_Colour.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// The atomic lives inside the function so that it is ready on first use, even when a static
// initialiser of another source file installs the registration function.
std::atomic<AM_ControlTypeRegistry::BuiltinTypes>& builtinTypes()
{
    static std::atomic<AM_ControlTypeRegistry::BuiltinTypes> installed{nullptr};
    return installed;
}
} // namespace

// The low byte is alpha: 0xFF is opaque, 0x80 about half (128 of 255) and 0x00 clear. Keep the
// rows in step with kBuiltinColourCount: with a row too few the array still compiles, but its last
// entry has a null name.
const AM_BuiltinColour kBuiltinColours[kBuiltinColourCount] = {
    {"black", 0x000000FFu},       {"white", 0xFFFFFFFFu},       {"grey", 0x7F7F7FFFu},
    {"red", 0xFF0000FFu},         {"green", 0x00FF00FFu},       {"blue", 0x0000FFFFu},
    {"yellow", 0xFFFF00FFu},      {"orange", 0xFF8800FFu},      {"trans white", 0xFFFFFF80u},
    {"trans black", 0x00000080u}, {"trans red", 0xFF000080u},   {"trans green", 0x00FF0080u},
    {"trans blue", 0x0000FF80u},  {"trans grey", 0x7F7F7F80u},  {"invisible", 0x00000000u},
    {"grey20", 0x202020FFu},      {"grey40", 0x404040FFu},      {"grey60", 0x606060FFu},
    {"greyA0", 0xA0A0A0FFu},      {"greyC0", 0xC0C0C0FFu},
};

const AM_BuiltinColour kWireColours[kWireColourCount] = {
    {"WireC1", 0xFF8800FFu}, {"WireC2", 0x8080FFFFu}, {"WireC3", 0xFF0000FFu},
    {"WireC4", 0xFFFF00FFu}, {"WireC5", 0x60FF60FFu}, {"WireC6", 0xAFAFAFFFu},
};

AM_ControlTypeRegistry::~AM_ControlTypeRegistry()
{
    while (first)
    {
        // The link has to be read before the record that holds it is freed.
        AM_ControlTypeRecord* next = first->next;
        delete first;
        first = next;
    }
    last = nullptr;
}

void AM_ControlTypeRegistry::registerControlType(const AM_ControlTypeRecord* record, int32_t objectSize)
{
    if (!record)
        return;
    auto* copy = new AM_ControlTypeRecord(*record);
    copy->name[kMaxNameLength] = '\0'; // a record filled by hand may lack the terminator
    // The size and the link of the caller's record are replaced; a link copied from it would tie
    // records the registry does not own into the list, and the destructor would delete them.
    copy->objectSize = objectSize;
    copy->next = nullptr;
    // Appending at the tail keeps registration order, which is what lets the earlier of two equal
    // names win in findType.
    if (last)
        last->next = copy;
    else
        first = copy;
    last = copy;
}

const AM_ControlTypeRecord* AM_ControlTypeRegistry::findType(const char* typeName) const
{
    // Script text: look no further than one character past the longest name a record can hold.
    if (!typeName || strnlen(typeName, kMaxNameLength + 1) > static_cast<size_t>(kMaxNameLength))
        return nullptr;
    // strcmp is bounded here because registerControlType terminates each stored name.
    for (const AM_ControlTypeRecord* entry = first; entry; entry = entry->next)
        if (std::strcmp(entry->name, typeName) == 0)
            return entry;
    return nullptr;
}

int AM_ControlTypeRegistry::getControlTypeSize(AM_ControlFactory factory) const
{
    // Without this test a null factory would match the first record that was registered without
    // one.
    if (!factory)
        return 0;
    for (const AM_ControlTypeRecord* entry = first; entry; entry = entry->next)
        if (entry->factory == factory)
            return entry->objectSize;
    return 0;
}

AM_ViewControl* AM_ControlTypeRegistry::createControl(AM_ViewMan* viewMan, const char* typeName,
                                                      const AM_Rect* bounds) const
{
    const AM_ControlTypeRecord* entry = findType(typeName);
    if (!entry || !entry->factory)
        return nullptr;
    // Bounds from the caller are passed on unchanged; the kind's default size counts only when
    // there are none.
    if (bounds)
        return entry->factory(viewMan, *bounds);
    AM_Rect defaultBounds;
    defaultBounds.x = 0.0f;
    defaultBounds.y = 0.0f;
    defaultBounds.width = entry->defaultWidth;
    defaultBounds.height = entry->defaultHeight;
    return entry->factory(viewMan, defaultBounds);
}

int AM_ControlTypeRegistry::getCount() const
{
    int n = 0;
    for (const AM_ControlTypeRecord* entry = first; entry; entry = entry->next)
        ++n;
    return n;
}

void AM_ControlTypeRegistry::setBuiltinTypes(BuiltinTypes registerTypes)
{
    // Pairs with the acquire load in getBuiltinTypes: a thread that reads the new pointer also
    // sees what the installing thread wrote before storing it.
    builtinTypes().store(registerTypes, std::memory_order_release);
}

AM_ControlTypeRegistry::BuiltinTypes AM_ControlTypeRegistry::getBuiltinTypes()
{
    return builtinTypes().load(std::memory_order_acquire);
}

void AM_initBuiltins(AM_ViewMan* viewMan, AM_ControlTypeRegistry& registry)
{
    // A null view manager skips the colours and the formatter, but the control kinds are still
    // registered.
    if (viewMan)
    {
        AM_Colour* firstBuiltin = nullptr;
        for (const AM_BuiltinColour& entry : kBuiltinColours)
        {
            auto* colour = new AM_Colour(viewMan, entry.name, entry.rgba);
            viewMan->registerColour(colour);
            if (!firstBuiltin)
                firstBuiltin = colour;
        }
        // Locks from the first built-in on: colours registered before it (if any) stay as they are.
        firstBuiltin->setEditable(true, true, true);
        // The wire colours come after the lock, so its walk over the siblings has already ended
        // and they keep the flags they were made with.
        for (const AM_BuiltinColour& entry : kWireColours)
            viewMan->registerColour(new AM_Colour(viewMan, entry.name, entry.rgba));
    }
    // Registration appends without looking for duplicates, so a second call with the same registry
    // lists each built-in kind twice.
    if (AM_ControlTypeRegistry::BuiltinTypes registerTypes = AM_ControlTypeRegistry::getBuiltinTypes())
        registerTypes(registry);
    if (viewMan)
        viewMan->registerValueFormatter(new AM_ValueToStringObject(viewMan, "generic"));
}

void AM_createDefaultControls(AM_ViewMan* viewMan, const AM_ControlTypeRegistry& registry, AM_ViewControl* pane,
                              int moduleIndex)
{
    if (!viewMan || !pane)
        return;
    AM_View_Interface* viewInterface = viewMan->getViewInterface();
    if (!viewInterface)
        return;
    constexpr float kMargin = 12.0f;
    constexpr float kRowGap = 24.0f;
    const float paneWidth = pane->getBounds().width;
    const int count = viewInterface->getNumParameters();
    float x = kMargin;
    float y = kMargin;
    float rowHeight = 0.0f;
    AM_ViewControl* previousDisplay = nullptr;
    AM_ViewControl* previousKnob = nullptr;

    // x and y are where the next control goes. They move only once a control exists, so skipped
    // parameters leave no gap in the row.
    for (int index = 0; index < count; ++index)
    {
        AM_STD::debugPrint("ParamID %d", index);
        AM_ParameterInfo* parameter = viewInterface->getParameterInfo(index);
        if (!parameter || parameter->hasFlags(AM_ParamFlag_ModulePresetOnly) || parameter->moduleIndex != moduleIndex)
            continue;
        // The extra zeroed byte terminates the copy even when the short name fills its whole
        // field.
        char shortName[sizeof parameter->shortName + 1] = {}; // the engine's field need not be terminated
        std::memcpy(shortName, parameter->shortName, sizeof parameter->shortName);
        AM_STD::debugPrint("Parameter %s", shortName);

        const AM_ParameterType type = parameter->baseType();
        if (type != k_integer && type != k_continuous && type != k_xyCoordinate)
            continue;
        // Integers become displays; the two other types let through above, continuous and XY
        // coordinate, both become knobs.
        const bool isDisplay = type == k_integer;
        const AM_ControlTypeRecord* kind = registry.findType(isDisplay ? "Display" : "Knob");
        if (!kind || !kind->factory)
            continue;
        const float w = kind->defaultWidth;
        const float h = kind->defaultHeight;
        // Wraps when the control would reach into the right margin. With a pane 200 wide and
        // controls 50 by 60, x runs 12, 74, 136; the third ends at 186, within 188. The next would
        // start at 198, so it goes to x = 12 and y = 12 + 60 + 24 = 96.
        if (paneWidth - kMargin < x + w)
        {
            x = kMargin;
            y += rowHeight + kRowGap;
        }

        // A reference, so that the assignment further down updates the pointer of the matching
        // kind and displays are cloned from displays, knobs from knobs.
        AM_ViewControl*& previous = isDisplay ? previousDisplay : previousKnob;
        AM_ViewControl* control = nullptr;
        // clone is given an offset from the previous control, not a position: with that one at x =
        // 12 and the next due at 74, it gets 62.
        if (previous)
            control = previous->clone(false, pane, x - previous->getRelativeX(), y - previous->getRelativeY());
        if (!control)
        {
            // First of its kind, or a class that cannot clone: a fresh control keeps the layout whole.
            AM_Rect bounds;
            bounds.x = x;
            bounds.y = y;
            bounds.width = w;
            bounds.height = h;
            control = kind->factory(viewMan, bounds);
            if (!control)
                continue;
            pane->addChild(control, 0xffffffffu, true);
            if (kind->flags & 0x3f00u)
                control->addLabel(static_cast<int>(kind->flags & 0x3f00u));
        }
        // Clones are remembered too, so the next offset is measured from the newest control of the
        // kind.
        previous = control;

        control->connectPort(0, parameter);
        control->setEditMode(true);
        control->setVisible(true, 0xffffffffu, true);
        x += w + kMargin;
        rowHeight = std::max(rowHeight, h);
    }
}
