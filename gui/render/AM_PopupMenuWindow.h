#pragma once
// AM_PopupMenuWindow: a popup menu with cascading submenus, drawn by our own drawing context into popup windows of
// the editor's window system and run by the editor's event pump (no nested event loop).
//
// Items are given in menu order, each with its text and flags word: the low byte names the menu the item goes into
// (0 the root, n the n-th submenu created so far), a text of exactly "-" is a separator of that menu, flag 0x10000
// opens a new submenu (the next submenu number) under the item's text, any other item is a command whose number is
// its position in the list (from 1), checked with flag 0x40000. Pointing at a submenu item opens the submenu beside
// it, kept on the screen; releasing the button on a command chooses it; a press outside every menu window, Escape
// or the loss of the windows cancels. The choice (0 for a cancel) goes to the answer function once.
//
// Ownership: owns its windows (destroyed when the menu closes or with the object) and their drawing contexts; the
// connection is borrowed and must outlive the menu. Threads: the editor's UI thread only.

#include "platform/ui_window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AM_AGG_Context;

class AM_PopupMenuWindow
{
public:
    static constexpr uint32_t kOpensSubmenu = 0x10000;
    static constexpr uint32_t kChecked = 0x40000;
    static constexpr int kMaxSubmenus = 255;
    static constexpr int kRowHeight = 18;
    static constexpr int kSeparatorHeight = 7;

    struct Entry
    {
        std::string text;
        uint32_t flags = 0;
    };
    using Answer = std::function<void(int chosen)>;

    AM_PopupMenuWindow();
    ~AM_PopupMenuWindow();
    AM_PopupMenuWindow(const AM_PopupMenuWindow&) = delete;
    AM_PopupMenuWindow& operator=(const AM_PopupMenuWindow&) = delete;

    // Builds the menus from the items (numbered from 1 in order). Items naming a menu not created yet go to the
    // root.
    void build(const std::vector<Entry>& items);
    // Opens the root menu at the screen point and takes the pointer; false when nothing can be shown.
    bool open(platform::UiConnection* connection, int screenX, int screenY, Answer answer);
    bool isOpen() const { return !windows.empty(); }
    // Takes every pointer and key event while open (a press outside the menus cancels); false for other events.
    bool handle(const platform::UiEvent& event);
    // Closes without a choice (answer 0).
    void cancel();

    // ---- what the menu holds (tests) ----
    struct Row
    {
        int item = 0;      // the item's number (1..), 0 for a separator
        bool separator = false;
        int submenu = -1;  // the submenu it opens
        bool checked = false;
        std::string text;
    };
    int getMenuCount() const { return static_cast<int>(menus.size()); }
    const std::vector<Row>& getRows(int menu) const { return menus[static_cast<size_t>(menu)]; }
    // The windows open now: the root first, then each open submenu.
    int getOpenCount() const { return static_cast<int>(windows.size()); }
    platform::UiWindow getOpenWindow(int level) const;
    // The window-relative centre of a row of an open level (tests drive clicks with it); false when absent.
    bool rowCentre(int level, int row, int& x, int& y) const;

private:
    struct Open
    {
        int menu = 0;
        platform::UiWindow window = 0;
        platform::UiRect bounds;
        int hover = -1;
        std::unique_ptr<AM_AGG_Context> context;
    };

    int rowTop(int menu, int row) const;
    int rowAt(const Open& open, int y) const;
    bool openLevel(int menu, int screenX, int screenY);
    void closeFrom(size_t level);
    void draw(Open& open);
    void finish(int chosen);
    int levelOf(platform::UiWindow window) const;

    std::vector<std::vector<Row>> menus;
    std::vector<std::unique_ptr<Open>> windows;
    platform::UiConnection* connection = nullptr;
    Answer answer;
    bool grabbed = false;
};
