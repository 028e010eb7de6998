#pragma once
// AM_UndoObject: the base of the undo records of the editor, and the group operations with which the view
// manager's undo list prepares, commits, undoes and redoes a group.
//
// A group is a record with its children; in the undo list a group's following siblings are the later groups, and
// the applied groups come first. A record is applied from construction; undoGroup clears and redoGroup sets the
// flag on every record it visits. Records are owned by the tree (a node owns its first child and next sibling).
// Threads: UI thread only.

#include "gui/AM_GuiObject.h"

class AM_UndoObject : public AM_GuiObject
{
public:
    // No view manager, id 0; the name is the text of the step in the undo menu (at most 31 characters).
    explicit AM_UndoObject(const char* text);

    // Called on every record of a group when the group is added. Base: nothing.
    virtual void prepare();
    // Records the state after the change; true when something changed, so the group stays. Base: false.
    virtual bool commit();
    // Restores the state before the change. Base: nothing.
    virtual void undo();
    // Restores the state after the change. Base: nothing.
    virtual void redo();

    bool isApplied() const { return applied; }
    void setApplied(bool value) { applied = value; }

    AM_UndoObject* getNextRecord() const;  // next sibling, when it is an undo record
    AM_UndoObject* getFirstRecord() const; // first child, when it is an undo record

    // `prepare` on the record and on its children (each with its following siblings); unless alone, also on
    // the record's following siblings. NULL does nothing.
    static void prepareGroup(AM_UndoObject* record, bool alone);
    // `commit` on the same records as prepareGroup (every one is called); true when any returned true.
    static bool commitGroup(AM_UndoObject* record, bool alone);
    // `undo` on the record, then its children, then (unless alone) the following siblings; each visited record
    // is marked not applied.
    static void undoGroup(AM_UndoObject* record, bool alone);
    // `redo` in the same order; each visited record is marked applied.
    static void redoGroup(AM_UndoObject* record, bool alone);
    // The last record of the sibling chain from first while the next is applied; NULL when first is NULL or not
    // applied.
    static AM_UndoObject* findLastApplied(AM_UndoObject* first);
    // The first record of the chain from first that is not applied, or NULL.
    static AM_UndoObject* findFirstUnapplied(AM_UndoObject* first);

protected:
    bool applied = true;
};
