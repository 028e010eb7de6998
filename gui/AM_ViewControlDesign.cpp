// The interactive editing and design-mode operations of AM_ViewControl that the base answers neutrally: play-mode
// dispatch goes straight to the class's own handlers; gestures, typed entry, menus, the design frame, hit tests,
// selection, undo records, cloning and module reassignment do nothing here.
#include "gui/AM_ViewControl.h"

void AM_ViewControl::handleEditMessage(AM_Object*, int, int, void*) {}

void AM_ViewControl::beginWheelEdit()
{
    wheelGesture = true;
}

void AM_ViewControl::endEdit()
{
    wheelGesture = false;
}

bool AM_ViewControl::keyPressed(int, uint32_t)
{
    return false;
}

bool AM_ViewControl::handleMenuCommand(const AM_Point&, int, int, uint32_t)
{
    return false;
}

bool AM_ViewControl::dispatchMouseDown(const AM_Point& point, uint32_t buttons)
{
    typing = false;
    pressPoint = point;
    pressButtons = buttons;
    return isEditMode() ? false : mouseDown(point, buttons);
}

void AM_ViewControl::dispatchMouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (!isEditMode())
        mouseDrag(point, buttons);
}

void AM_ViewControl::dispatchMouseUp(const AM_Point& point, uint32_t buttons)
{
    if (!isEditMode())
        mouseUp(point, buttons);
}

void AM_ViewControl::buildContextMenu(const AM_Point&, bool) {}

void AM_ViewControl::addAssignMenuItems(void*) {}

void AM_ViewControl::drawBeforeChildren(AM_Context*) {}

bool AM_ViewControl::canMidiLearn()
{
    return false;
}

void AM_ViewControl::showValueInfo() {}

AM_ViewControl* AM_ViewControl::getControlInPoint(const AM_Point&, bool)
{
    return nullptr;
}

AM_ViewControl* AM_ViewControl::getControlInRect(const AM_Rect&, bool)
{
    return nullptr;
}

void AM_ViewControl::collectSelection(AM_ViewControl**, AM_ViewControl*, bool, bool) {}

void AM_ViewControl::onSelected() {}

void AM_ViewControl::showBoundsInfo() {}

void AM_ViewControl::recordUndo(const char*, int, bool, bool) {}

AM_ViewControl* AM_ViewControl::clone(bool, AM_ViewControl*, float, float)
{
    return nullptr;
}

void AM_ViewControl::deleteControl() {}

void AM_ViewControl::reassignModule(int, bool) {}
