/*
 * Builds a popup menu as one flat array in which numbers express the nesting. addSubMenu returns
 * an index that later addItem calls pass as their submenu; it ends up in the low byte of their
 * flags. begin starts a new menu but keeps the arrays for reuse.
 */
#include "gui/AM_Menu.h"

#include "foundation/AM_Debug.h"

#include <cstdio>
#include <cstring>

void AM_Menu::begin(int32_t menuId)
{
    if (!items)
    {
        items = std::make_unique<AM_MenuItem[]>(kMaxItems);
        texts = std::make_unique<std::string[]>(kMaxItems);
    }
    itemCount = 0;
    submenuCount = 0;
    lastWasSeparator = false;
    items[0] = AM_MenuItem{};
    store(0, "MainMenu");
    items[0].flags = AM_MenuItem_OpensSubmenu;
    items[0].command = menuId;
}

void AM_Menu::store(int index, const char* text)
{
    texts[index] = text ? text : "";
    // The item points into the string beside it. The arrays are never resized, so the pointer
    // holds until this slot is stored again.
    items[index].text = texts[index].c_str();
}

int AM_Menu::addItem(int submenu, int32_t command, const char* text, int64_t value, uint32_t flags, void* data)
{
    if (!items)
        begin(0);
    const bool separator = (flags & AM_MenuItem_Separator) != 0;
    if (separator && lastWasSeparator)
        return 0;
    lastWasSeparator = separator;
    // Once full, the count stays at 8191 and each further item replaces the last.
    if (++itemCount > kMaxItems - 1)
    {
        AM_STD::debugPrint("WARNING: more than max MenuItems!");
        itemCount = kMaxItems - 1;
    }
    AM_MenuItem& item = items[itemCount];
    store(itemCount, separator ? "-" : text);
    item.flags = flags | (static_cast<uint32_t>(submenu) & AM_MenuItem_SubmenuMask);
    item.command = command;
    item.data = data;
    item.value = value;
    return itemCount;
}

int AM_Menu::addSubMenu(int parent, const char* text, int64_t value)
{
    const int index = addItem(parent, 0, text, value, AM_MenuItem_OpensSubmenu, nullptr);
    if (++submenuCount > kMaxSubmenus)
    {
        AM_STD::debugPrint("WARNING: more than max SubMenus!");
        submenuCount = kMaxSubmenus;
    }
    // The submenu's index is known only now, so it replaces the 0 passed to addItem.
    items[index].command = submenuCount;
    return submenuCount;
}

const AM_MenuItem* AM_Menu::getItem(int index) const
{
    return items && index >= 0 && index <= itemCount ? &items[index] : nullptr;
}

int AM_Menu::findItem(const char* text) const
{
    for (int i = 1; text && items && i <= itemCount; ++i)
        if (std::strcmp(items[i].text, text) == 0)
            return i;
    return -1;
}
