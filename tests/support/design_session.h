#pragma once
// A design session over the shipped look through the editor's windows, as a user makes it in either plug-in format
// (the editor opened in design mode): a control chosen with a right press (the status line shows its bounds), Redo
// and Undo several times, the control clicked, moved, deleted (the deletion taken back and done again), the look
// saved, edit mode left and the look read again through the look menu. After every step the status line's design
// record names a control of the editor's tree or nothing, and the status line is drawn: a record left on a freed
// control would be drawn from freed memory.

#include "gui/AM_ViewControl.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/ui_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace design_session
{

inline bool inTree(const AM_ViewControl* root, const void* wanted)
{
    for (const AM_ViewControl* c = root; c; c = c->getNextSiblingControl())
        if (c == wanted || inTree(c->getFirstChildControl(), wanted))
            return true;
    return false;
}

// The editor's windows as a user drives them; turn is one idle call or run-loop turn of the host.
class User
{
public:
    User(AM_AGG_ViewMan& vm, platform::UiHeadless& connection, std::function<void()> turn)
        : vm(vm), connection(connection), turn(std::move(turn))
    {
    }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName(name));
    }
    // A press and release of the button at the middle of the control; each a pixel away from the last, so that
    // two never make a double click.
    void click(AM_ViewControl* c, int button = 1)
    {
        const AM_Rect b = c->getBounds();
        x = static_cast<int>((b.x + b.width * 0.5f) * vm.getGuiScale()) + (clicks++ % 2);
        y = static_cast<int>((b.y + b.height * 0.5f) * vm.getGuiScale());
        ASSERT_EQ(vm.findControlAt({static_cast<float>(x), static_cast<float>(y)}), c) << c->getName();
        post(platform::UiEventType::ButtonDown, button);
        post(platform::UiEventType::ButtonUp, button);
        step();
    }
    // A press at the control's middle dragged by (dx, dy) window pixels.
    void drag(int dx, int dy)
    {
        post(platform::UiEventType::ButtonDown, 1);
        x += dx;
        y += dy;
        post(platform::UiEventType::Motion, 0);
        post(platform::UiEventType::ButtonUp, 1);
        step();
    }
    void key(platform::UiKey k, char32_t character = 0, uint32_t modifiers = 0)
    {
        platform::UiEvent e = event(platform::UiEventType::Key, 0);
        e.key = k;
        e.character = character;
        e.modifiers = modifiers;
        connection.post(e);
        step();
    }
    void undo() { key(platform::UiKey::NoKey, U'u', platform::UiMod_Alt); }
    void redo() { key(platform::UiKey::NoKey, U'r', platform::UiMod_Alt); }
    // Chooses the row of the open menu with that text, as a click on it does.
    void choose(const std::string& text)
    {
        AM_PopupMenuWindow* menu = vm.getOpenMenu();
        ASSERT_TRUE(menu && menu->getOpenCount() > 0) << text;
        int row = -1;
        for (size_t r = 0; r < menu->getRows(0).size(); ++r)
            if (menu->getRows(0)[r].text == text)
                row = static_cast<int>(r);
        ASSERT_GE(row, 0) << text;
        int px = 0;
        int py = 0;
        ASSERT_TRUE(menu->rowCentre(0, row, px, py));
        for (platform::UiEventType type :
             {platform::UiEventType::Motion, platform::UiEventType::ButtonDown, platform::UiEventType::ButtonUp})
        {
            platform::UiEvent e;
            e.type = type;
            e.window = menu->getOpenWindow(0);
            e.x = px;
            e.y = py;
            e.button = 1;
            connection.post(e);
        }
        step();
    }
    // Turns the host's loop; the status line has been drawn and its design record names a control of the tree or
    // nothing.
    void step()
    {
        for (int i = 0; i < 3; ++i)
            turn();
        const AM_ValueDisplayRecord* record = vm.getValueDisplayRecord(1);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(!record->source || inTree(vm.getRootPane(), record->source))
            << "the status line names a control that left the editor";
    }

private:
    platform::UiEvent event(platform::UiEventType type, int button) const
    {
        platform::UiEvent e;
        e.type = type;
        e.window = vm.getChildWindow();
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    }
    void post(platform::UiEventType type, int button) { connection.post(event(type, button)); }

    AM_AGG_ViewMan& vm;
    platform::UiHeadless& connection;
    std::function<void()> turn;
    int x = 0;
    int y = 0;
    int clicks = 0;
};

// The session; the editor is open in design mode on the shipped look.
inline void selectUndoDeleteSaveReload(User& user, AM_AGG_ViewMan& vm)
{
    AM_ViewControl* knob = user.control("Time1");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(user.control("Info"), nullptr) << "the look's status line";
    user.click(knob, 3); // its design menu, and its bounds in the status line
    EXPECT_EQ(vm.getValueDisplayRecord(1)->source, knob);
    user.key(platform::UiKey::Escape);
    for (int i = 0; i < 3; ++i)
    {
        user.redo();
        user.undo();
    }
    user.click(knob);
    ASSERT_TRUE(knob->isSelected());
    user.drag(20, 10);
    for (int i = 0; i < 2; ++i)
    {
        user.undo();
        user.redo();
    }
    user.key(platform::UiKey::Backspace); // deletes the selection
    EXPECT_EQ(user.control("Time1"), nullptr);
    user.undo();
    EXPECT_EQ(user.control("Time1"), knob);
    user.redo();
    EXPECT_EQ(user.control("Time1"), nullptr);

    // "save changes" of the root's design menu: the save ends the undo history, which held the deleted knob.
    vm.getRootView()->buildContextMenu({1.0f, 1.0f}, true);
    user.choose("save changes");
    EXPECT_FALSE(vm.canUndo());
    // The look read again, as its menu offers it out of edit mode ("check out").
    vm.getRootView()->buildContextMenu({1.0f, 1.0f}, true);
    user.choose("check out");
    ASSERT_FALSE(vm.isEditMode());
    AM_ViewControl* look = user.control("Look");
    ASSERT_NE(look, nullptr);
    user.click(look);
    user.choose("Standard");
    user.step();
    EXPECT_EQ(user.control("Time1"), nullptr) << "the saved look has no knob Time1";
    EXPECT_NE(user.control("Time2"), nullptr);
}

} // namespace design_session
