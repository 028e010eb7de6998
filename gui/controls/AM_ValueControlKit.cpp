/*
 * Bounds floats before they become ints, positions or table rows, copies data blocks between a
 * control and its parameter, and builds popup menus through the control's host. The menu functions
 * share the one menu the host has under construction: it is begun first, then filled by
 * appendMenuItems and the attach functions, and shown last. The name table uses the number helpers
 * to turn a parameter's range into a row count.
 */
#include "gui/controls/AM_ValueControlKit.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_ViewControlText.h"
#include "gui/controls/AM_View_Pane.h"

#include "gui/AM_View_Interface.h"
#include "gui/AM_Menu.h"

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
    // std::clamp is undefined when its low bound exceeds its high one, so reversed bounds are put
    // in order first.
    if (high < low)
        std::swap(low, high);
    // NaN is unequal to itself. It is caught here because std::clamp would hand it back unchanged.
    if (!(v == v))
        return low;
    return std::clamp(v, low, high);
}

float position01(float v, float low, float high)
{
    const float span = high - low;
    // Two finite bounds can still give an infinite span, for example -3e38 and 3e38, so the span
    // itself is tested.
    if (!std::isfinite(span) || span == 0.0f || !std::isfinite(v))
        return 0.0f;
    // A reversed range works too: 2 in 10..0 gives -8 / -10 = 0.8. A tiny span can overflow the
    // quotient, which then counts as 0.
    const float p = (v - low) / span;
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

int truncToInt(float v)
{
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2^31; the next one does not fit an int, and casting it
    // would be undefined.
    if (v >= 2147483520.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

int truncated(float v, int fallback)
{
    if (std::isnan(v))
        return fallback;
    // Two values at the limit add up to 2e9, still below 2147483647.
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

float roundToHundredth(float v)
{
    if (!std::isfinite(v))
        return v;
    // The product is formed in double so that a large float does not overflow. 0.125 becomes 12.5,
    // then 13, then 0.13; -0.125 gives -0.13.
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
    AM_ScriptWriter::writeProperty(file, controlName, property, 0, text);
}

void writeControlReference(FILE* file, const char* controlName, const char* property, const AM_ViewControl* target)
{
    if (!file || !target)
        return;
    AM_ScriptWriter::writeProperty(file, controlName, property, 1, target->getName());
}

AM_ValueMenuItem menuItem(const char* text, uint32_t commandWord, bool checked, int64_t value, const void* data)
{
    // The item starts zeroed and at most 63 bytes are copied into it, so a long text is cut and
    // still ends in a terminator.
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

AM_ValueMenuItem toggleItem(const char* text, uint32_t commandWord, bool on)
{
    AM_ValueMenuItem item = menuItem(text, commandWord, on);
    item.checkable = true;
    return item;
}

void appendMenuItems(AM_ViewControl* control, const std::vector<AM_ValueMenuItem>& items)
{
    if (!control)
        return;
    AM_ViewControlHost* host = control->services();
    // The submenu each level's items go into: a submenu item opens the items of the next level after it.
    int submenuAt[256] = {};
    for (const AM_ValueMenuItem& item : items)
    {
        // Level 0 maps to index 0, the menu itself. So does a deeper level that no submenu item
        // has opened yet.
        const int parent = submenuAt[item.level];
        const std::string text(item.text, strnlen(item.text, sizeof item.text));
        if (item.submenu)
        {
            // A level 0 submenu stores its index for level 1, so the level 1 items after it go
            // there until the next level 0 submenu replaces the entry. Level 255 has no slot below
            // it.
            const int made = host->addSubMenu(parent, text.c_str(), item.value);
            if (item.level < 255)
                submenuAt[item.level + 1] = made;
        }
        else if (text == "-")
            host->addMenuItem(parent, 0, "-", 0, AM_MenuItem_Separator, nullptr);
        else
        {
            uint32_t flags = item.checkable || item.checked ? uint32_t{AM_MenuItem_Checkable} : 0u;
            if (item.checked)
                flags |= AM_MenuItem_Checked;
            host->addMenuItem(parent, item.command, text.c_str(), item.value, flags, const_cast<void*>(item.data));
        }
    }
}

size_t copyBlockIn(const AM_ParameterInfo* parameter, const float* value, void* copy, size_t copySize)
{
    if (!parameter || !value || !copy)
        return 0;
    const float declared = parameter->maxValue;
    // Written as a negation so that a NaN size is refused along with sizes below 1.
    if (!(declared >= 1.0f))
        return 0;
    // The comparison is made in float before the cast, so a huge declared size is never converted.
    // A declared 100 with a 64-byte copy takes 64.
    const size_t bytes = declared < static_cast<float>(copySize) ? static_cast<size_t>(declared) : copySize;
    if (reinterpret_cast<const void*>(value) != copy)
        std::memmove(copy, value, bytes);
    return bytes;
}

void sendBlock(AM_ViewControl* control, int port, const void* copy, size_t copySize)
{
    AM_ControlPort* record = control ? control->getPort(port) : nullptr;
    const float declared = record && record->parameter ? record->parameter->maxValue : 0.0f;
    if (declared > 65536.0f)
        return;
    if (declared > static_cast<float>(copySize))
    {
        // A declared 100 with a 64-byte copy sends 64 bytes and 36 zeros. The buffer is freed at
        // the end of this branch, so its pointer is valid during the call and not after it.
        std::vector<uint8_t> padded(static_cast<size_t>(declared), 0);
        std::memcpy(padded.data(), copy, copySize);
        control->setValueFromUser(port, reinterpret_cast<const float*>(padded.data()));
    }
    else
    {
        control->setValueFromUser(port, static_cast<const float*>(copy));
    }
}

bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId, const std::vector<AM_ValueMenuItem>& items)
{
    if (!control)
        return false;
    control->services()->beginMenu(control, point, menuId);
    appendMenuItems(control, items);
    return control->services()->showMenu();
}

void beginDesignMenu(AM_ViewControl* control, const AM_Point& point, bool open,
                     const std::vector<AM_ValueMenuItem>& ownItems)
{
    if (!control)
        return;
    AM_ViewControlHost* host = control->services();
    if (open)
    {
        host->beginMenu(control, point, kDesignMenu);
        host->addMenuItem(0, 0, control->getName(), 0, 0, nullptr);
    }
    // The qualified name bypasses virtual dispatch: an override that calls this helper would
    // otherwise be entered again. It passes false because the menu has already been begun, here or
    // by the caller.
    control->AM_ViewControl::buildContextMenu(point, false);
    appendMenuItems(control, ownItems);
}

void endDesignMenu(AM_ViewControl* control, bool open)
{
    if (control && open)
        control->services()->showMenu();
}

int attachMenu(AM_ViewControl* control, const char* text, int offerMessage, AM_ViewControl* current)
{
    if (!control)
        return -1;
    // The submenu has to exist before the broadcast, which carries its index to the controls that
    // add themselves.
    const int submenu = control->services()->addSubMenu(0, text, 0);
    control->sendMessage(AM_View_Pane::kBroadcastControls, offerMessage, submenu, current);
    return submenu;
}

int attachTypeMenu(AM_ViewControl* control, const char* text, const char* typeName, AM_ViewControl* current)
{
    if (!control)
        return -1;
    const int submenu = control->services()->addSubMenu(0, text, 0);
    // The offer lives on this stack frame, so a receiver must not keep its address. Zeroing it
    // keeps the name terminated, since strncpy may fill up to the last byte but one.
    AM_TypeTargetOffer offer{};
    std::strncpy(offer.typeName, typeName ? typeName : "", sizeof offer.typeName - 1);
    offer.current = current;
    control->sendMessage(AM_View_Pane::kBroadcastControls, AM_Message_OfferTypeTarget, submenu, &offer);
    return submenu;
}

void designMenu(AM_ViewControl* control, const AM_Point& point, bool open, const std::vector<AM_ValueMenuItem>& ownItems)
{
    beginDesignMenu(control, point, open, ownItems);
    endDesignMenu(control, open);
}

bool chosenItem(AM_ViewControl* control, int itemIndex, uint32_t commandWord, int64_t* value, const void** data)
{
    const AM_MenuItem* item = control ? control->services()->getMenuItem(itemIndex) : nullptr;
    // On a mismatch the caller's value and data are left untouched.
    if (!item || static_cast<uint32_t>(item->command) != commandWord)
        return false;
    if (value)
        *value = item->value;
    if (data)
        *data = item->data;
    return true;
}

void startMidiLearn(AM_ViewControl* control, int parameterIndex)
{
    if (control)
        control->services()->startMidiLearn(parameterIndex);
}

void stopMidiLearn(AM_ViewControl* control, int parameterIndex)
{
    if (control)
        control->services()->stopMidiLearn(parameterIndex);
}
} // namespace AM_ValueControlKit

void AM_ValueNameTable::fill(AM_View_Interface* viewInterface, const AM_ParameterInfo* parameter)
{
    using namespace AM_ValueControlKit;
    // The old rows go first, so a null parameter leaves an empty table, though the range fields
    // keep their earlier values.
    names.reset();
    count = 0;
    if (!parameter)
        return;
    minimum = finiteOr(parameter->minValue, 0.0f);
    maximum = finiteOr(parameter->maxValue, minimum);
    defaultValue = finiteOr(parameter->defaultValue, minimum);
    // Both ends count: 0..16 gives 17 rows and 0..2.5 gives 3. A non-finite maximum has become the
    // minimum and gives one row, while 5..3 gives -1 and leaves the table empty.
    const int rows = std::min(truncToInt(maximum - minimum) + 1, kMaxRows);
    if (rows <= 0)
        return;
    names = std::make_unique<char[][kNameSize]>(static_cast<size_t>(rows));
    count = rows;
    for (int i = 0; i < rows; ++i)
    {
        const float entry = minimum + static_cast<float>(i);
        // The whole text first, so a long name is cut on a character boundary rather than mid-character.
        char text[AM_View_Interface::kTextSize] = {};
        if (viewInterface)
            viewInterface->getParameterText(parameter->index, &entry, text, sizeof text);
        else
            AM_STD::sprintv(text, sizeof text, "%d", truncToInt(entry));
        AM_ControlText::copyText(names[i], kNameSize, text, sizeof text);
    }
}
