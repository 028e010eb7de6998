#include "gui/controls/AM_ValueControlKit.h"

#include "gui/AM_ViewControlHost.h"

#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_View_Display.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace AM_ValueControlKit
{
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

float clampTo(float v, float low, float high)
{
    if (high < low)
        std::swap(low, high);
    if (!(v == v))
        return low;
    return std::clamp(v, low, high);
}

float position01(float v, float low, float high)
{
    const float span = high - low;
    if (!std::isfinite(span) || span == 0.0f || !std::isfinite(v))
        return 0.0f;
    const float p = (v - low) / span;
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

int truncToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

float roundToHundredth(float v)
{
    if (!std::isfinite(v))
        return v;
    return static_cast<float>(std::round(static_cast<double>(v) * 100.0) / 100.0);
}

AM_ParameterInfo* usableParameter(AM_ViewControl* control, int port)
{
    AM_ControlPort* record = control ? control->getPort(port) : nullptr;
    if (!record || !record->parameter)
        return nullptr;
    AM_View_Interface* viewInterface = control->getViewInterface();
    if (!viewInterface)
        return nullptr;
    const int index = record->parameter->index;
    if (index < 0 || index >= viewInterface->getNumParameters(false))
        return nullptr;
    return record->parameter;
}

float readScriptFloat(const char* text)
{
    float v = 0.0f;
    if (text)
        SScanf(text, "%f", &v);
    return std::isfinite(v) ? v : 0.0f;
}

void writeFloatProperty(FILE* file, const char* controlName, const char* property, float v)
{
    char number[48];
    AM_STD::sprintv(number, sizeof number, "%.2f", static_cast<double>(v));
    writeTextProperty(file, controlName, property, number);
}

void writeTextProperty(FILE* file, const char* controlName, const char* property, const char* text)
{
    if (!file)
        return;
    std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='0' value='%s'", controlName ? controlName : "",
                 property, text ? text : "");
}

AM_ValueMenuItem menuItem(const char* text, uint32_t commandWord, bool checked, int64_t value, const void* data)
{
    AM_ValueMenuItem item{};
    if (text)
    {
        const size_t n = std::min(std::strlen(text), sizeof item.text - 1);
        std::memcpy(item.text, text, n);
    }
    item.command = commandWord;
    item.checked = checked;
    item.value = value;
    item.data = data;
    return item;
}

namespace
{
// The menu shown last (one menu is open at a time, UI thread only).
std::vector<AM_ValueMenuItem>& lastMenu()
{
    static std::vector<AM_ValueMenuItem> items;
    return items;
}
} // namespace

bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId, const std::vector<AM_ValueMenuItem>& items)
{
    lastMenu() = items;
    std::vector<AM_DisplayMenuItem> shown;
    shown.reserve(items.size());
    for (const AM_ValueMenuItem& item : items)
    {
        AM_DisplayMenuItem display{};
        std::memcpy(display.text, item.text, sizeof display.text);
        display.command = item.command;
        display.checked = item.checked;
        display.submenu = item.submenu;
        display.level = item.level;
        shown.push_back(display);
    }
    if (AM_View_Display::displayServices()->showMenu(control, point, menuId, shown))
        return true;
    // The editor's own menu: built item by item in the same order (so the chosen index finds its item here) and
    // shown by the view manager; the choice reaches control->handleMenuCommand when the user makes it.
    AM_ViewControlHost* host = control ? AM_ViewControlHost::of(control->getViewMan()) : nullptr;
    if (!host)
        return false;
    host->beginMenu(control, point, menuId);
    int submenuAt[256] = {};
    for (const AM_ValueMenuItem& item : items)
    {
        const int parent = submenuAt[item.level];
        const size_t n = strnlen(item.text, sizeof item.text);
        const std::string text(item.text, n);
        if (item.submenu)
        {
            const int made = host->addSubMenu(parent, text.c_str(), item.value);
            if (item.level < 255)
                submenuAt[item.level + 1] = made;
            continue;
        }
        uint32_t flags = 0;
        if (text == "-")
            flags |= 0x80000u;
        else if (item.checked)
            flags |= 0x20000u | 0x40000u;
        host->addMenuItem(parent, item.command, text.c_str(), item.value, flags, const_cast<void*>(item.data));
    }
    host->showMenu();
    return false;
}

const AM_ValueMenuItem* chosenItem(int itemIndex, uint32_t commandWord)
{
    const std::vector<AM_ValueMenuItem>& items = lastMenu();
    if (itemIndex < 1 || static_cast<size_t>(itemIndex) > items.size())
        return nullptr;
    const AM_ValueMenuItem& item = items[static_cast<size_t>(itemIndex) - 1];
    return item.command == commandWord ? &item : nullptr;
}

void startMidiLearn(int parameterIndex)
{
    AM_View_Display::displayServices()->startMidiLearn(parameterIndex);
}

void stopMidiLearn(int parameterIndex)
{
    AM_View_Display::displayServices()->stopMidiLearn(parameterIndex);
}
} // namespace AM_ValueControlKit
