#pragma once
// The one popup menu an editor builds at a time: controls fill it item by item (AM_ViewMan::beginMenu,
// addMenuItem, addSubMenu) and the window back end shows it. Item 0 is the header; items 1..8191 are in use up to
// the item count. Each item carries a command word that goes back to the owner's handleMenuCommand when the user
// picks it, plus the caller's data pointer and value.
//
// Texts are copied into the menu, so a pick that arrives after the builder returned still reads valid text.
// Threads: UI thread only.

#include <cstdint>
#include <memory>
#include <string>

enum AM_MenuItemFlags : uint32_t
{
    AM_MenuItem_SubmenuMask = 0xff,   // index of the submenu the item belongs to (0 the main menu)
    AM_MenuItem_OpensSubmenu = 0x10000,
    AM_MenuItem_Checkable = 0x20000,
    AM_MenuItem_Checked = 0x40000,
    AM_MenuItem_Separator = 0x80000, // text "-"
};

struct AM_MenuItem
{
    const char* text = nullptr;
    uint32_t flags = 0;
    int32_t command = 0; // for an item that opens a submenu: the submenu's index
    void* data = nullptr;
    int64_t value = 0;
};

class AM_Menu
{
public:
    static constexpr int kMaxItems = 8192;   // item 0 is the header
    static constexpr int kMaxSubmenus = 255;

    // Clears the menu; item 0 becomes {"MainMenu", 0x10000, menuId}.
    void begin(int32_t menuId);
    // The new item's index; 0 for a separator right after a separator. Beyond 8191 items the last one is
    // overwritten (with a warning on the standard output).
    int addItem(int submenu, int32_t command, const char* text, int64_t value, uint32_t flags, void* data);
    // Adds the item that opens a new submenu under parent; the new submenu's index (at most 255).
    int addSubMenu(int parent, const char* text, int64_t value);

    int getItemCount() const { return itemCount; }
    int getSubmenuCount() const { return submenuCount; }
    int32_t getMenuId() const { return items ? items[0].command : 0; }
    // Item 0..itemCount; null otherwise.
    const AM_MenuItem* getItem(int index) const;
    // The index of the first item (1..count) with that text, or -1.
    int findItem(const char* text) const;

private:
    void store(int index, const char* text);

    std::unique_ptr<AM_MenuItem[]> items; // made on the first begin
    std::unique_ptr<std::string[]> texts;
    int itemCount = 0;
    int submenuCount = 0;
    bool lastWasSeparator = false;
};
