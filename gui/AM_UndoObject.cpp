/*
 * Walks groups of undo records in the GUI object tree and runs one step on each record visited.
 * The four group operations share a single traversal and differ only in the call they make and in
 * whether they set the applied flag. The two find functions search one sibling chain by that flag
 * and do not descend into children.
 */
#include "gui/AM_UndoObject.h"

namespace
{
AM_UndoObject* asRecord(AM_Tree* node)
{
    // Null for a node that is no undo record, so a chain ends at such a node even if records
    // follow it.
    return dynamic_cast<AM_UndoObject*>(node);
}

// Visits record, its subtree and (unless alone) its following siblings with theirs, in that order. Siblings in
// a loop, children by recursion, so a long undo list cannot exhaust the stack.
template <class Visit> void visitGroup(AM_UndoObject* record, bool alone, Visit&& visit)
{
    // For A with children B and C and next sibling D the order is A, B, C, D, or A, B, C when
    // alone. The links are read after the visit, so a visit must not delete its node.
    for (AM_UndoObject* node = record; node; node = alone ? nullptr : node->getNextRecord())
    {
        visit(node);
        visitGroup(node->getFirstRecord(), false, visit);
    }
}
} // namespace

AM_UndoObject::AM_UndoObject(const char* text)
    : AM_GuiObject(nullptr)
{
    setName(text);
}

void AM_UndoObject::prepare()
{
}

bool AM_UndoObject::commit()
{
    return false;
}

void AM_UndoObject::undo()
{
}

void AM_UndoObject::redo()
{
}

AM_UndoObject* AM_UndoObject::getNextRecord() const
{
    return asRecord(nextSibling);
}

AM_UndoObject* AM_UndoObject::getFirstRecord() const
{
    return asRecord(firstChild);
}

void AM_UndoObject::prepareGroup(AM_UndoObject* record, bool alone)
{
    visitGroup(record, alone, [](AM_UndoObject* node) { node->prepare(); });
}

bool AM_UndoObject::commitGroup(AM_UndoObject* record, bool alone)
{
    bool keep = false;
    visitGroup(record, alone, [&keep](AM_UndoObject* node) {
        // The result is collected rather than returned early, because every record has to capture
        // its state.
        if (node->commit())
            keep = true;
    });
    return keep;
}

void AM_UndoObject::undoGroup(AM_UndoObject* record, bool alone)
{
    visitGroup(record, alone, [](AM_UndoObject* node) {
        node->undo();
        node->applied = false;
    });
}

void AM_UndoObject::redoGroup(AM_UndoObject* record, bool alone)
{
    visitGroup(record, alone, [](AM_UndoObject* node) {
        node->redo();
        node->applied = true;
    });
}

AM_UndoObject* AM_UndoObject::findLastApplied(AM_UndoObject* first)
{
    if (!first || !first->applied)
        return nullptr;
    // Relies on the applied groups coming first: the walk stops at the first unapplied one.
    AM_UndoObject* last = first;
    while (AM_UndoObject* next = last->getNextRecord())
    {
        if (!next->applied)
            break;
        last = next;
    }
    return last;
}

AM_UndoObject* AM_UndoObject::findFirstUnapplied(AM_UndoObject* first)
{
    for (AM_UndoObject* node = first; node; node = node->getNextRecord())
    {
        if (!node->applied)
            return node;
    }
    return nullptr;
}
