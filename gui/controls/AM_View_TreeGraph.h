#pragma once
// AM_View_TreeGraph: a design tool listing the controls inside one container, one row per visible child: an eye
// for the child's collapse state, a type icon, a miniature of where it sits in its container, its name (and the
// parameter it shows) and the number of its own children. A click selects (Shift adds or removes), dragging a row
// reorders the children, the right end of a row with children opens it, the header goes up one level; dragging
// over the eye column or over rows repeats the first row's operation on every row passed.
//
// The listed container and the dragged row are not owned (controls of the same editor). UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_TreeGraph : public AM_ViewControl
{
public:
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourText = 2,
        kColourCellBack = 3,
        kColourCellSelected = 4,
    };
    enum PaintMode
    {
        kPaintCollapse = 0,
        kPaintExpand = 1,
        kPaintSelect = 2,
        kPaintDeselect = 3,
        kPaintReorder = 4,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_TreeGraph(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void draw(AM_Context* context) override;
    // Forgets the listed container or the dragged row when it is deleted.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // Lists the children of node (the editor points the tree view at the parent of a clicked control); the scroll
    // starts again at the top when the container changes.
    void showNode(AM_ViewControl* node) override;
    // The container or the dragged row inside the control going away is forgotten, as on a deletion.
    void forgetLinksTo(AM_ViewControl* gone) override;

    // The child shown in the row at y (measured from the top of the rows), or null; pulls the scroll back when
    // the rows run past the last child.
    virtual AM_ViewControl* rowAt(float y);

    void setContainer(AM_ViewControl* control)
    {
        container = control;
        scroll = 0;
    }
    AM_ViewControl* getContainer() const { return container; }
    int getScroll() const { return scroll; }
    int getPaintMode() const { return paintMode; }
    int getRowHeight() const { return rowHeight; }
    int getHeaderHeight() const { return headerHeight; }

private:
    void scrollBy(int rows);
    void select(AM_ViewControl* control, bool on);

    int32_t scroll = 0;
    int32_t rowHeight = 40;
    int32_t headerHeight = 24;
    AM_ViewControl* container = nullptr;
    AM_ViewControl* dragged = nullptr;
    float dragY = 0.0f;
    int32_t paintMode = kPaintCollapse;
};
