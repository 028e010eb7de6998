/*
 * Shows a small picture that opens a menu of themes and interface sizes when pressed, and carries
 * out the choice. buildLookMenu packs each choice into one 32-bit command, with the group in the
 * low word and the index in the high word; mouseDown shows the items and handleMenuCommand unpacks
 * the one chosen. Themes, scale and menu come from the installed AM_GSwitchServices object if
 * there is one, otherwise from a HostLook wrapped around the editor. A chosen size or theme is
 * also sent through the Scale or File port, which the constructor binds to engine parameters by
 * name.
 */
#include "gui/controls/AM_View_GSwitch.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const int32_t kFileTypes[] = {AM_ParamType_TextBlock};
const int32_t kScaleTypes[] = {k_integer};
const AM_PortDesc kPorts[] = {
    {0, "File", 1, kFileTypes},
    {1, "Scale", 1, kScaleTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"GSwitchBackground"};

// Theme names are sent as a whole text block; a block larger than this is not sent.
constexpr size_t kMaxTextBlock = 4096;

AM_GSwitchServices defaultServices;
// Shared by all switches and not owned here: the installer must keep the object alive until it
// installs another or null.
AM_GSwitchServices* installedServices = nullptr;

// Without installed services the switch asks its editor: its themes, scale and default theme, and the editor's
// menu model (the choice reaches handleMenuCommand when the user makes it).
class HostLook final : public AM_GSwitchServices
{
public:
    // Holds nothing but the editor pointer, so a method can make one on the stack for a single
    // call. No state survives from showing the menu to handling the choice.
    explicit HostLook(AM_ViewControlHost* host_) : host(host_) {}
    const char* getThemeName(int theme) override { return host->getThemeName(theme); }
    float getGuiScale() override { return host->getGuiScale(); }
    void setGuiScale(float scale) override { host->setGuiScale(scale); }
    void makeDefault() override { host->makeDefault(); }
    void scheduleThemeSwitch(int theme) override { host->scheduleThemeSwitch(theme); }
    bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId,
                  const std::vector<AM_GSwitchMenuItem>& items) override
    {
        host->beginMenu(control, point, menuId);
        for (const AM_GSwitchMenuItem& item : items)
        {
            // An item whose text is exactly "-" becomes a separator, so a theme with that name
            // would too.
            const bool separator = std::strcmp(item.text, "-") == 0;
            const uint32_t flags = separator ? 0x80000u : (item.checked ? 0x20000u | 0x40000u : 0u);
            host->addMenuItem(0, item.command, item.text, 0, flags, nullptr);
        }
        return host->showMenu();
    }

private:
    AM_ViewControlHost* host;
};

AM_GSwitchMenuItem menuItem(const char* text, uint32_t command, bool checked = false)
{
    AM_GSwitchMenuItem item{};
    AM_STD::sprintv(item.text, sizeof item.text, "%s", text ? text : "");
    item.command = command;
    item.checked = checked;
    return item;
}

using AM_ValueControlKit::truncated;
} // namespace

const AM_View_GSwitch::SizeEntry AM_View_GSwitch::kSizes[kSizeCount] = {
    {"cute", 0.5f},  {"tiny", 0.6666667f}, {"small", 0.75f},    {"normal", 1.0f},
    {"large", 1.5f}, {"huge", 2.0f},       {"cinematic", 2.5f},
};

AM_ControlTypeRecord AM_View_GSwitch::typeRecord = {"GSwitch", 16.0f, 16.0f, 0x1100, AM_View_GSwitch::create,
                                                    nullptr, 0};

AM_ViewControl* AM_View_GSwitch::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_GSwitch(viewMan, bounds);
}

// Null removes the installed object, and the switches go back to asking their editor.
void AM_View_GSwitch::setServices(AM_GSwitchServices* services)
{
    installedServices = services;
}

// With nothing installed this returns the plain default object, not the HostLook that the menu
// methods use in that case.
AM_GSwitchServices* AM_View_GSwitch::lookServices()
{
    return installedServices ? installedServices : &defaultServices;
}

AM_View_GSwitch::AM_View_GSwitch(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "GSwitch %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, 2, kPorts, 0, nullptr, 2, kColourSlots, 1, kGraphicSlots, false);
    // The switch finds its own parameters, so a script need not connect them. A parameter that is
    // not found leaves its port unbound.
    if (AM_View_Interface* vi = getViewInterface())
    {
        if (AM_ParameterInfo* file = vi->findParameter("PCore", "GFile"))
            AM_ViewControl::connectPort(kPortFile, file);
        if (AM_ParameterInfo* scale = vi->findParameter("PCore", "GScale"))
            AM_ViewControl::connectPort(kPortScale, scale);
    }
}

std::vector<AM_GSwitchMenuItem> AM_View_GSwitch::buildLookMenu()
{
    HostLook hostLook(services());
    AM_GSwitchServices* look = installedServices ? installedServices : &hostLook;
    std::vector<AM_GSwitchMenuItem> items;
    int themes = 0;
    // The theme index travels in the command's high word.
    for (; themes < 0xffff && themes != static_cast<int>(kMakeDefault); ++themes)
    {
        const char* name = look->getThemeName(themes);
        if (!name)
            break;
        items.push_back(menuItem(name, (static_cast<uint32_t>(themes) << 16) + kThemeGroup));
    }
    // Without themes the list begins directly with the sizes.
    if (themes > 0)
    {
        items.push_back(menuItem("-", 0));
        items.push_back(menuItem("make default", (kMakeDefault << 16) + kThemeGroup));
        items.push_back(menuItem("-", 0));
    }

    float w = 0.0f;
    float h = 0.0f;
    // Without a root pane both sizes stay 0 and the labels read "0 x 0", but the entries still
    // work.
    if (AM_ViewControl* root = services()->getRootPane())
    {
        w = root->getBounds().width;
        h = root->getBounds().height;
    }
    const float s = look->getGuiScale();
    for (int i = 0; i < kSizeCount; ++i)
    {
        // For a root pane of 800 x 600 the entry at 1.5 reads "large - 1200 x 900".
        const SizeEntry& entry = kSizes[i];
        AM_STD::sprintv(sizeLabels[i], sizeof sizeLabels[i], "%s - %d x %d", entry.name, truncated(entry.scale * w),
                        truncated(entry.scale * h));
        // The index is stored plus one, so 0 is never a valid size. The tick needs an exact match
        // with the table: at a scale of 1.25 no size is ticked.
        items.push_back(menuItem(sizeLabels[i], (static_cast<uint32_t>(i + 1) << 16) + kSizeGroup, entry.scale == s));
    }
    return items;
}

// Opens the menu for any button. The items are built anew on each press, so they follow the
// current themes, scale and pane size. Menu number 0 is what handleMenuCommand tests for.
bool AM_View_GSwitch::mouseDown(const AM_Point& point, uint32_t)
{
    const std::vector<AM_GSwitchMenuItem> items = buildLookMenu();
    HostLook hostLook(services());
    return (installedServices ? installedServices : &hostLook)->showMenu(this, point, 0, items);
}

bool AM_View_GSwitch::mouseWheel(const AM_Point&, float, uint32_t)
{
    return false;
}

bool AM_View_GSwitch::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    const uint32_t group = item & 0xffff;
    const uint32_t high = item >> 16;
    HostLook hostLook(services());
    AM_GSwitchServices* const look = installedServices ? installedServices : &hostLook;
    if (menuId == 0 && group == kSizeGroup)
    {
        // The high word comes from outside and is used as a table index below, so it is checked
        // against 1..kSizeCount first.
        if (high < 1 || high > kSizeCount)
            return false;
        // The port takes steps around "normal", the fourth entry: "cute" sends -3, "normal" 0 and
        // "cinematic" 3. Inserting or reordering sizes shifts these numbers, so the 4 must follow
        // the position of "normal".
        const float step = static_cast<float>(static_cast<int>(high) - 4);
        setValueFromUser(kPortScale, &step);
        look->setGuiScale(kSizes[high - 1].scale);
        return true;
    }
    if (menuId == 0 && group == kThemeGroup)
    {
        // Tested before the number is used as a theme, since this command shares the themes'
        // group.
        if (high == kMakeDefault)
        {
            look->makeDefault();
            return true;
        }
        const int theme = static_cast<int>(high);
        // The switch is scheduled whether or not the name can be sent below; a missing name, an
        // unbound port or an unsuitable block size only skips the sending.
        look->scheduleThemeSwitch(theme);
        const char* name = look->getThemeName(theme);
        const AM_ControlPort* port = getPort(kPortFile);
        if (name && port && port->parameter)
        {
            // The engine copies the whole block: send the name in a zero-filled buffer of the block's size.
            const float size = port->parameter->maxValue;
            const size_t length = std::strlen(name);
            if (size >= 1.0f && size <= static_cast<float>(kMaxTextBlock))
            {
                // The buffer holds at least the block and at least the whole name, while the copy
                // stops one byte short of the block so that a zero ends it. With a block of 8 and
                // a name of 13 characters, the buffer has 14 bytes and 7 characters are copied.
                std::vector<char> block(std::max(static_cast<size_t>(size), length + 1), '\0');
                std::memcpy(block.data(), name, std::min(length, static_cast<size_t>(size) - 1));
                setValueFromUser(kPortFile, reinterpret_cast<const float*>(block.data()));
            }
        }
        return true;
    }
    // These design menu commands are reported as handled without any action, which keeps them from
    // the base.
    if (menuId == kDesignMenu && ((group == kSizeGroup && high == 1) || group == kDesignGroup))
        return true;
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_GSwitch::buildContextMenu(const AM_Point& point, bool open)
{
    // The name item and the base design items; the design menu itself is the view manager's.
    AM_ViewControl::buildContextMenu(point, open);
}

void AM_View_GSwitch::draw(AM_Context* context)
{
    if (!context)
        return;
    // The background colour is painted after the graphic, so an opaque one covers it.
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
}
