#pragma once
// The undo records of control edits. Each is created when the change starts, joins the view manager's pending
// group (addUndo), and records the state after the change when the group is committed:
// - AM_ViewControl_ParameterUndo: a parameter's value (or data block) before and after a user gesture;
// - AM_ViewControl_BoundsUndo: a control's bounds before and after a move or resize;
// - AM_ViewControl_DeleteUndo: a control taken out of the tree; the deletion happens at commit, undo puts the
//   control back where it was.
//
// Ownership: the records belong to the undo history. A delete record owns its control while the deletion is in
// effect and destroys it with itself. The other records keep plain pointers to controls that outlive the history
// (the view manager clears the history before a tree is rebuilt).
// Threads: UI thread only.

#include "gui/AM_Rect.h"
#include "gui/AM_UndoObject.h"

#include <cstdint>
#include <memory>

struct AM_ParameterInfo;
class AM_ViewControl;
class AM_View_Interface;

class AM_ViewControl_ParameterUndo : public AM_UndoObject
{
public:
    // Largest data block a record copies; a bigger block is not kept.
    static constexpr int kMaxBlockBytes = 1 << 20;

    AM_ViewControl_ParameterUndo(AM_ViewMan* viewMan, const char* text, AM_ParameterInfo* parameter,
                                 AM_ViewControl* control);
    bool commit() override;
    void undo() override;
    void redo() override;

    AM_ParameterInfo* getParameter() const { return parameter; }
    float getBefore() const { return before; }
    float getAfter() const { return after; }

private:
    void apply(bool useBefore);
    int blockSize() const;
    // The parameter's current value: the recording control's port bound to it, else the view interface's.
    const float* currentValue(AM_View_Interface* vi) const;

    AM_ParameterInfo* parameter;
    AM_ViewControl* control;
    float before = 0.0f;
    float after = 0.0f;
    std::unique_ptr<uint8_t[]> blockBefore;
    std::unique_ptr<uint8_t[]> blockAfter;
};

class AM_ViewControl_BoundsUndo : public AM_UndoObject
{
public:
    AM_ViewControl_BoundsUndo(AM_ViewControl* control, const char* text, bool resize);
    bool commit() override;
    void undo() override;
    void redo() override;

private:
    void restore(const AM_Rect& target);

    AM_ViewControl* control;
    AM_Rect before;
    AM_Rect after;
    bool resize;
};

class AM_ViewControl_DeleteUndo : public AM_UndoObject
{
public:
    AM_ViewControl_DeleteUndo(AM_ViewControl* control, const char* text);
    // Destroys the control when its deletion is in effect.
    ~AM_ViewControl_DeleteUndo() override;
    bool commit() override;
    void undo() override;
    void redo() override;

    bool isDeletionInEffect() const { return deleted; }

private:
    void takeOut();

    AM_ViewControl* control;
    AM_ViewControl* parentControl;
    AM_ViewControl* previousSibling;
    bool deleted = false;
};
