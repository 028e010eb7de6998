// The view manager's menu under construction, the built-in actions, the undo history and the design options.
#include "gui/AM_ViewMan.h"

#include "foundation/AM_Debug.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Graphic.h"
#include "platform/desktop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Builds the view manager's popup menu, carries out actions chosen by four-character code, keeps
// the undo history and drops references to controls that leave. A menu goes from beginMenu through
// the add calls and showMenu to pickMenuItem, which hands the choice to the menu's owner. Edits of
// the selection gather records in pendingUndo, and commitUndo moves them as one step into
// undoHistory, along which undo and redo shift the border between applied and unapplied steps.
// forgetControl and controlDestroyed clear the pointers those parts share, so that none outlives
// its control.
const AM_ViewMan::ActionRecord kActions[] = {
    {AM_ViewMan::actionCode('n', 'e', 'p', 'r'), "next preset"},
    {AM_ViewMan::actionCode('p', 'v', 'p', 'r'), "prev preset"},
    {AM_ViewMan::actionCode('u', 'n', 'd', 'o'), "undo"},
    {AM_ViewMan::actionCode('r', 'e', 'd', 'o'), "redo"},
    {AM_ViewMan::actionCode('x', 'f', 'r', 'm'), "transform"},
    {AM_ViewMan::actionCode('x', 'a', 'r', 'r'), "array"},
    {AM_ViewMan::actionCode('a', 'l', 'n', 't'), "align top"},
    {AM_ViewMan::actionCode('a', 'l', 'n', 'l'), "align left"},
    {AM_ViewMan::actionCode('a', 'l', 'n', 'r'), "align right"},
    {AM_ViewMan::actionCode('a', 'l', 'n', 'b'), "align bottom"},
    {AM_ViewMan::actionCode('_', 'w', 'e', 'b'), "go website"},
    {0, "EOL"},
};

// True when node is control or lies in its subtree.
bool within(const AM_Tree* node, const AM_ViewControl* control)
{
    // The climb starts at node itself, and a null node gives false, so callers can pass pointers
    // that are not set.
    for (const AM_Tree* n = node; n; n = n->getParent())
        if (n == control)
            return true;
    return false;
}

// Searches root, its following siblings and everything below them. Only addresses are compared and
// nothing is called on control, so the answer comes from the tree alone.
bool inTree(AM_Tree* root, const AM_ViewControl* control)
{
    for (AM_Tree* node = root; node; node = node->getNextSibling())
        if (node == control || inTree(node->getFirstChild(), control))
            return true;
    return false;
}
} // namespace

// The list has no count: a reader stops at the record whose code is 0.
const AM_ViewMan::ActionRecord* AM_ViewMan::getActions()
{
    return kActions;
}

// ---- menus ---------------------------------------------------------------------------------------------------

void AM_ViewMan::beginMenu(AM_ViewControl* owner, const AM_Point& position, int menuId)
{
    menu.begin(menuId);
    menuOwner = owner;
    menuPosition = position;
    menuShown = false;
}

// The command is stored signed, and pickMenuItem casts it back to unsigned, so a four-character
// code comes through unchanged.
int AM_ViewMan::addMenuItem(int submenu, uint32_t command, const char* text, int64_t value, uint32_t itemFlags,
                            void* data)
{
    return menu.addItem(submenu, static_cast<int32_t>(command), text, value, itemFlags, data);
}

int AM_ViewMan::addSubMenu(int parent, const char* text, int64_t value)
{
    return menu.addSubMenu(parent, text, value);
}

// Only marks the menu as open. The false result says nothing about a choice, which arrives later
// through pickMenuItem.
bool AM_ViewMan::showMenu()
{
    menuShown = true;
    return false;
}

bool AM_ViewMan::pickMenuItem(int index)
{
    if (!menuShown || !menuOwner)
        return false;
    // Cleared before the remaining checks, so even a refused pick closes the menu, and before the
    // owner is called, so a new menu opened by its handler stays open.
    menuShown = false;
    // The owner may have gone while the menu was open: that cancels the pick.
    if (!inTree(rootPane, menuOwner))
        return false;
    const AM_MenuItem* item = menu.getItem(index);
    // Separators and submenu openers are no choices. For an index of 0 or below the flags are not
    // tested and the command sent is 0, but getItem must still give an item.
    if (!item || (index > 0 && (item->flags & (AM_MenuItem_Separator | AM_MenuItem_OpensSubmenu))))
        return false;
    const uint32_t command = index > 0 ? static_cast<uint32_t>(item->command) : 0u;
    return menuOwner->handleMenuCommand(menuPosition, menu.getMenuId(), index, command);
}

void AM_ViewMan::addPathMenuItems(int baseSubmenu, uint32_t command)
{
    // Slot 0 is the base submenu and the later slots are filled from the path names, so
    // getNumPathNames() must not exceed 7.
    int pathSubmenus[7] = {baseSubmenu};
    for (int i = 1; i < getNumPathNames(); ++i)
        pathSubmenus[i] = addSubMenu(baseSubmenu, getPathName(i), 0);
    for (AM_Tree* node = graphics; node; node = node->getNextSibling())
    {
        auto* graphic = dynamic_cast<AM_Graphic*>(node);
        if (!graphic || !graphic->isEditable())
            continue;
        const int path = graphic->getPathIndex();
        // A path index from 1 to 6 selects its own submenu. Others, such as 0 or 7, go into the
        // base submenu. The graphic travels as the item's data, since all items share one command.
        addMenuItem(path >= 1 && path < 7 ? pathSubmenus[path] : baseSubmenu, command, graphic->getName(), 0, 0,
                    graphic);
    }
}

// Every item carries the same command, so its data, a pointer to the static table record, tells
// the actions apart. The loop ends at code 0, so a checkedCode of 0 checks nothing.
void AM_ViewMan::addActionMenuItems(int submenu, uint32_t command, int32_t checkedCode)
{
    for (const ActionRecord* record = kActions; record->code != 0; ++record)
        addMenuItem(submenu, command, record->label, 0,
                    record->code == checkedCode ? uint32_t{AM_MenuItem_Checkable | AM_MenuItem_Checked} : 0u,
                    const_cast<ActionRecord*>(record));
}

// ---- actions -------------------------------------------------------------------------------------------------

void AM_ViewMan::performAction(uint32_t code, const char* text, int /*extra*/)
{
    switch (code)
    {
    case actionCode('n', 'e', 'p', 'r'):
        if (viewInterface)
            viewInterface->nextPreset(text);
        break;
    case actionCode('p', 'v', 'p', 'r'):
        if (viewInterface)
            viewInterface->previousPreset(text);
        break;
    case actionCode('u', 'n', 'd', 'o'):
        undo();
        break;
    case actionCode('r', 'e', 'd', 'o'):
        redo();
        break;
    case actionCode('x', 'f', 'r', 'm'):
        transformSelection();
        break;
    case actionCode('x', 'a', 'r', 'r'):
        repeatSelection();
        break;
    case actionCode('a', 'l', 'n', 't'):
        alignSelection(2);
        break;
    case actionCode('a', 'l', 'n', 'l'):
        alignSelection(12);
        break;
    case actionCode('a', 'l', 'n', 'r'):
        alignSelection(24);
        break;
    case actionCode('a', 'l', 'n', 'b'):
        alignSelection(4);
        break;
    case actionCode('_', 'w', 'e', 'b'):
    // This code is not in kActions, so addActionMenuItems does not offer it. It shares the web
    // action's handling.
    case actionCode('_', 'l', 'n', 'k'):
        // Without a link: the product's own web page, as the plug-in information names it.
        openWebLink(text && text[0] ? text : processDescription.webAddress);
        break;
    default:
        break;
    }
}

// Returns a copy, with default settings when there is no root view or it has none, so callers need
// no null check.
AM_DesignSettings AM_ViewMan::designSettings()
{
    AM_DesignSettings* settings = rootView ? rootView->getDesignSettings() : nullptr;
    return settings ? *settings : AM_DesignSettings{};
}

void AM_ViewMan::alignSelection(int anchor)
{
    if (!isMultiSelection())
        return;
    // Recorded before anything moves, while the controls still have their old positions.
    // commitUndo below closes the step.
    selection->recordUndo("move", 0, false, false);
    // The bounds of the first selected control are the reference, copied before alignTo runs.
    const AM_Rect reference = selection->getBounds();
    selection->alignTo(reference, anchor, true);
    commitUndo();
}

void AM_ViewMan::transformSelection()
{
    if (!selection)
        return;
    const AM_DesignSettings s = designSettings();
    // Settings are limited before use: offsets to -100 to 100, scales to 25 to 400 percent. A
    // scaleX of 500 becomes 400 and thus a factor of 4.0.
    const float dx = static_cast<float>(std::clamp(s.offsetX, -100, 100));
    const float dy = static_cast<float>(std::clamp(s.offsetY, -100, 100));
    const int scaleX = std::clamp(s.scaleX, 25, 400);
    const int scaleY = std::clamp(s.scaleY, 25, 400);
    // Tested on the limited values: with both scales at 100 percent the step is a plain move,
    // otherwise it is recorded as a scale that also covers the move.
    if (scaleX == 100 && scaleY == 100)
    {
        selection->recordUndo("move", 1, false, false);
        selection->moveBy(dx, dy, false, true);
    }
    else
    {
        selection->recordUndo("scale", 0, true, false);
        selection->moveBy(dx, dy, false, true);
        selection->scaleBy(static_cast<float>(scaleX) / 100.0f, static_cast<float>(scaleY) / 100.0f, false, true);
    }
    commitUndo();
}

void AM_ViewMan::repeatSelection()
{
    AM_ViewControl* prototype = selection ? selection->getPrototype() : nullptr;
    if (!prototype)
        return;
    // The distance from the prototype to its selected clone is the step of the array: with x at 10
    // and 40, dx is 30.
    const float dx = selection->getBounds().x - prototype->getBounds().x;
    const float dy = selection->getBounds().y - prototype->getBounds().y;
    const int count = std::clamp(designSettings().arrayCount, 2, 16);
    AM_STD::debugPrint("doing %d clones now...", count);
    // The prototype and the selected clone count as the first two, so a count of 5 makes three
    // more and a count of 2 makes none. The selection is tested each round because
    // rebuildSelection runs inside the loop.
    for (int i = 0; i < count - 2 && selection; ++i)
    {
        AM_ViewControl* made = selection->clone(false, nullptr, dx, dy);
        rebuildSelection(nullptr, false);
        if (!made)
            break;
        trackedControl = made;
    }
}

bool AM_ViewMan::openWebLink(const char* link)
{
    if (!link || !link[0])
    {
        AM_STD::debugPrint("no link to open\n");
        return false;
    }
    if (platform::openLink(link))
        return true;
    AM_STD::debugPrint("link refused: %s\n", link);
    return false;
}

// ---- undo history --------------------------------------------------------------------------------------------

void AM_ViewMan::addUndo(AM_UndoObject* record)
{
    if (!record)
        return;
    if (pendingUndo)
        pendingUndo->appendChild(record);
    else
        pendingUndo = record;
    AM_UndoObject::prepareGroup(record, true);
}

void AM_ViewMan::commitUndo()
{
    undoStepOpen = false;
    if (!pendingUndo)
        return;
    // Detached before commitGroup runs, so a record added meanwhile would start a new group
    // instead of joining this one.
    AM_UndoObject* group = pendingUndo;
    pendingUndo = nullptr;
    if (AM_UndoObject::commitGroup(group, true))
    {
        // The history is a sibling list with the applied steps in front. With A, B, C and C
        // undone, committing D deletes C and leaves A, B, D. A group that commitGroup rejects
        // leaves the undone steps in place.
        if (undoHistory && AM_UndoObject::findFirstUnapplied(undoHistory))
        {
            // The steps that were undone and not redone are discarded.
            if (AM_UndoObject* lastApplied = AM_UndoObject::findLastApplied(undoHistory))
            {
                while (AM_Tree* next = lastApplied->getNextSibling())
                {
                    // Unlinking makes the following step the next sibling, which the loop
                    // condition then reads.
                    next->unlink();
                    delete next;
                }
            }
            else
            {
                // No step is applied, so the whole list goes and the new group becomes its head.
                delete undoHistory;
                undoHistory = nullptr;
            }
        }
        if (undoHistory)
            undoHistory->appendSibling(group);
        else
            undoHistory = group;
    }
    else
        delete group;
    updateUndoButtons();
}

void AM_ViewMan::undo()
{
    AM_STD::debugPrint("undo!\n");
    // An unfinished step is committed first, so that it is part of the history when the last
    // applied step is looked up.
    if (undoStepOpen)
        commitUndo();
    if (AM_UndoObject* step = undoHistory ? AM_UndoObject::findLastApplied(undoHistory) : nullptr)
    {
        // Clones do not follow their prototype while a group of several records is taken back.
        const bool history = constructionHistory;
        // A child means that the group has more than one record. The flag is put back afterwards
        // to whatever it was.
        if (step->getFirstChild())
            constructionHistory = false;
        AM_UndoObject::undoGroup(step, true);
        constructionHistory = history;
    }
    if (anythingDirty)
        redraw(nullptr);
    updateUndoButtons();
}

void AM_ViewMan::redo()
{
    AM_STD::debugPrint("redo!\n");
    // If this commit adds a step, it also discards the undone ones, and nothing is left to redo.
    if (undoStepOpen)
        commitUndo();
    if (AM_UndoObject* step = undoHistory ? AM_UndoObject::findFirstUnapplied(undoHistory) : nullptr)
    {
        const bool history = constructionHistory;
        if (step->getFirstChild())
            constructionHistory = false;
        AM_UndoObject::redoGroup(step, true);
        constructionHistory = history;
    }
    if (anythingDirty)
        redraw(nullptr);
    updateUndoButtons();
}

void AM_ViewMan::clearUndo()
{
    delete pendingUndo;
    pendingUndo = nullptr;
    undoStepOpen = false;
    delete undoHistory;
    undoHistory = nullptr;
    updateUndoButtons();
}

// Looks only at committed steps: records still in pendingUndo do not count.
bool AM_ViewMan::canUndo() const
{
    return undoHistory && AM_UndoObject::findLastApplied(undoHistory);
}

bool AM_ViewMan::canRedo() const
{
    return undoHistory && AM_UndoObject::findFirstUnapplied(undoHistory);
}

void AM_ViewMan::updateUndoButtons()
{
    if (!rootPane)
        return;
    // A button that is absent, is no control or has no graphic slot is skipped. Slot 0 shows the
    // highlight while the action is possible and is emptied otherwise.
    auto update = [this](const char* buttonName, const char* highlight, bool possible) {
        auto* button = dynamic_cast<AM_ViewControl*>(rootPane->findByName(buttonName));
        if (!button || button->getNumGraphicSlots() < 1)
            return;
        button->setGraphic(possible ? findGraphic(highlight) : nullptr, 0);
        button->invalidate();
    };
    update("UndoButton", "UndoHighlight", canUndo());
    update("RedoButton", "RedoHighlight", canRedo());
}

// ---- design --------------------------------------------------------------------------------------------------

bool AM_ViewMan::snapToGrid(const AM_Point& target, AM_Point& offset)
{
    const AM_DesignSettings s = designSettings();
    // A size below 1 is refused, which also keeps fmod from dividing by zero.
    if (!s.gridShown || s.gridSize < 1)
        return false;
    bool snapped = false;
    auto axis = [&](float coordinate, float& out) {
        if (!std::isfinite(coordinate) || std::fabs(coordinate) > 1.0e9f)
            return;
        // The remainder past the line toward zero, fraction included (fmod is exact), so that a snapped point
        // lands on the line itself.
        const float remainder = std::fmod(coordinate, static_cast<float>(s.gridSize));
        // With a grid of 50, 103.5 leaves 3.5 and gets the offset -3.5, while 97 leaves 47 and
        // does not snap. With a grid of 8 or less every accepted coordinate snaps.
        if (std::fabs(remainder) < 8.0f)
        {
            out = -remainder;
            snapped = true;
        }
    };
    axis(target.x, offset.x);
    axis(target.y, offset.y);
    return snapped;
}

void AM_ViewMan::openSavePresetDialog(const char* moduleName)
{
    if (viewInterface)
        viewInterface->selectModule(moduleName);
}

void AM_ViewMan::setKeyControl(bool on)
{
    // Scope 1 makes this a user preference, so setPreference also notes it for the next
    // saveUIPrefs.
    setPreference("AllViews", "KeyControl", on ? "YES" : "NO", 0, 1);
}

const char* AM_ViewMan::getThemeName(int theme)
{
    AM_ThemeRecord* record = theme >= 0 ? getTheme(theme) : nullptr;
    return record ? record->name : nullptr;
}

void AM_ViewMan::releaseLinksTo(AM_ViewControl* gone)
{
    // The lambda receives itself as an argument because it cannot name itself. Nodes that are not
    // controls are still descended into, as controls may lie below them.
    const auto walk = [gone](auto& self, AM_Tree* node) -> void {
        for (; node; node = node->getNextSibling())
        {
            if (auto* control = dynamic_cast<AM_ViewControl*>(node))
                control->forgetLinksTo(gone);
            self(self, node->getFirstChild());
        }
    };
    if (gone)
        walk(walk, rootPane);
}

// For a control leaving the tree with its subtree: each pointer is cleared when it points to the
// control or to something below it, unlike in controlDestroyed, which matches the control alone.
void AM_ViewMan::forgetControl(AM_ViewControl* control)
{
    if (!control)
        return;
    releaseLinksTo(control);
    if (within(trackedControl, control))
    {
        trackedControl = nullptr;
        tracking = false;
    }
    if (within(wheelControl, control))
    {
        wheelControl = nullptr;
        wheelCountdown = 0;
    }
    if (within(navigationAnchor, control))
        navigationAnchor = nullptr;
    if (within(menuOwner, control))
    {
        menuOwner = nullptr;
        menuShown = false;
    }
    if (within(textRequester, control))
    {
        textRequester = nullptr;
        textBuffer = nullptr;
        textUserData = nullptr;
        textMaxLength = 0;
    }
    // The status line's design record names controls of the tree only.
    if (within(static_cast<const AM_ViewControl*>(valueDisplays[1].source), control))
        valueDisplays[1].source = nullptr;
    // One selected control inside the subtree is enough to rebuild the whole selection.
    bool inSelection = false;
    for (AM_ViewControl* s = selection; s && !inSelection; s = s->getNextSelected())
        inSelection = within(s, control);
    if (inSelection)
        rebuildSelection(nullptr, false);
}

void AM_ViewMan::controlDestroyed(AM_ViewControl* control)
{
    if (!control)
        return;
    // No tree walks: the tree may be going down around the control. The chains hold only live controls, as every
    // control leaves them here.
    for (AM_ValueDisplayRecord& record : valueDisplays)
        if (record.source == static_cast<const void*>(control))
            record.source = nullptr;
    // Takes control out of a singly linked chain. The head comes by reference so that it can be
    // replaced: removing B from A, B, C makes A point to C. A control that is not in the chain
    // changes nothing.
    const auto unchain = [control](AM_ViewControl*& head, auto next, auto setNext) {
        if (head == control)
        {
            head = (control->*next)();
            return;
        }
        for (AM_ViewControl* c = head; c; c = (c->*next)())
            if ((c->*next)() == control)
            {
                (c->*setNext)((control->*next)());
                return;
            }
    };
    unchain(selection, &AM_ViewControl::getNextSelected, &AM_ViewControl::setNextSelected);
    unchain(timerChain, &AM_ViewControl::getNextInTimerChain, &AM_ViewControl::setNextInTimerChain);
    unchain(displayChain, &AM_ViewControl::getNextInDisplayChain, &AM_ViewControl::setNextInDisplayChain);
    if (overlays)
        registerOverlay(control, false);
    if (trackedControl == control)
    {
        trackedControl = nullptr;
        tracking = false;
    }
    if (wheelControl == control)
    {
        wheelControl = nullptr;
        wheelCountdown = 0;
    }
    if (navigationAnchor == control)
        navigationAnchor = nullptr;
    if (menuOwner == control)
        menuOwner = nullptr;
    // An open menu may carry the control or one of its ports as an item's data: it is cancelled.
    menuShown = false;
    // The text entry edits a buffer of the requester or of the control it renames.
    if (textRequester == control || renamed == control)
    {
        textRequester = nullptr;
        textBuffer = nullptr;
        textUserData = nullptr;
        textMaxLength = 0;
        renamed = nullptr;
    }
    // Several of these fields may name the same control, so the loop goes on after a match.
    for (AM_ViewControl** field : {&rootPane, &rootView, &editRootPane, &messageLabel, &scriptLastControl,
                                   &scriptRootView})
        if (*field == control)
            *field = nullptr;
}
