/*
 * Captures the state of an edit when its record is built, captures it again at commit, and writes
 * one or the other back on undo and redo. For parameters and bounds, a false commit means that
 * nothing changed or nothing could be captured. Parameter changes go back through the view
 * interface, bounds as differences from where the control stands now. Deletion works the other way
 * round: the constructor just notes the place in the tree, commit does the removal, and the
 * unlinked control stays allocated so that undo can link it in again.
 */
#include "gui/AM_ViewControlUndo.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_Interface.h"

#include <cstring>

namespace
{
// Looked up at each use instead of being kept in the record; the callers treat null as nothing to
// do.
AM_View_Interface* interfaceOf(AM_ViewMan* viewMan)
{
    return AM_ViewControlHost::of(viewMan)->getViewInterface();
}
} // namespace

// ---- parameter ---------------------------------------------------------------------------------------------------

AM_ViewControl_ParameterUndo::AM_ViewControl_ParameterUndo(AM_ViewMan* owner, const char* text,
                                                           AM_ParameterInfo* parameter_, AM_ViewControl* control_)
    : AM_UndoObject(text), parameter(parameter_), control(control_)
{
    viewMan = owner;
    AM_View_Interface* vi = interfaceOf(viewMan);
    if (!parameter || !vi)
        return;
    const int type = parameter->baseType();
    // A meter is never captured: commit accepts it at once and apply skips it.
    if (type == k_meter)
        return;
    const float* current = currentValue(vi);
    if (type == k_complex)
    {
        // For a complex parameter the float pointer is just the address of a raw block, copied as
        // bytes. Without a usable size or address blockBefore stays empty, which makes commit
        // return false.
        const int size = blockSize();
        if (size > 0 && current)
        {
            blockBefore = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
            std::memcpy(blockBefore.get(), current, static_cast<size_t>(size));
        }
        return;
    }
    if (current)
        before = *current;
}

// Returns a pointer into live storage, so callers copy from it at once and test it for null. The
// constructor and commit share this lookup, which keeps before and after comparable. The parameter
// must not be null here.
const float* AM_ViewControl_ParameterUndo::currentValue(AM_View_Interface* vi) const
{
    // A plain value as the recording control holds it: what the user set and sees. A VST3 host takes the change
    // to the engine only at its next block, after the gesture has ended.
    if (control && parameter->baseType() != k_complex)
        for (int i = 0; i < control->getNumPorts(); ++i)
            if (const AM_ControlPort* port = control->getPort(i); port && port->parameter == parameter)
                return &port->value;
    return vi->getParameterValue(parameter->index, control);
}

int AM_ViewControl_ParameterUndo::blockSize() const
{
    // The size comes from the parameter table; a size beyond what a block can hold is not copied.
    const float size = parameter ? parameter->maxValue : 0.0f;
    // The negated test also turns away NaN. A maxValue of 64 gives 64 bytes; 0.5 and 1048577 both
    // give 0.
    if (!(size >= 1.0f) || size > static_cast<float>(kMaxBlockBytes))
        return 0;
    return static_cast<int>(size);
}

bool AM_ViewControl_ParameterUndo::commit()
{
    AM_View_Interface* vi = interfaceOf(viewMan);
    if (!parameter || !vi)
        return false;
    const int type = parameter->baseType();
    if (type == k_meter)
        return true;
    const float* current = currentValue(vi);
    if (type == k_complex)
    {
        const int size = blockSize();
        if (size < 1 || !current || !blockBefore)
            return false;
        // A gesture that ends on the same bytes it started from leaves blockAfter empty.
        if (std::memcmp(blockBefore.get(), current, static_cast<size_t>(size)) == 0)
            return false;
        blockAfter = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
        std::memcpy(blockAfter.get(), current, static_cast<size_t>(size));
        return true;
    }
    if (!current)
        return false;
    after = *current;
    // A drag from 0.25 to 0.5 and back to 0.25 returns false here.
    return after != before;
}

void AM_ViewControl_ParameterUndo::apply(bool useBefore)
{
    AM_View_Interface* vi = interfaceOf(viewMan);
    if (!parameter || !vi || parameter->baseType() == k_meter)
        return;
    if (parameter->baseType() == k_complex)
    {
        // A redo without a successful commit finds no blockAfter and changes nothing.
        const uint8_t* block = useBefore ? blockBefore.get() : blockAfter.get();
        if (!block)
            return;
        vi->setParameter(parameter->index, reinterpret_cast<const float*>(block));
    }
    else
    {
        // One edit of the host's, told as the format tells the editor's own changes.
        const float value = useBefore ? before : after;
        vi->setParameterAsEdit(parameter->index, &value);
    }
    // A control on a hidden layer asks its containers to show it.
    if (control && !control->isVisible(true))
        if (AM_ViewControl* parentControl = control->getParentControl())
            parentControl->receiveMessage(control, AM_Message_RevealControl, 0, nullptr);
}

void AM_ViewControl_ParameterUndo::undo()
{
    apply(true);
}

void AM_ViewControl_ParameterUndo::redo()
{
    apply(false);
}

// ---- bounds ------------------------------------------------------------------------------------------------------

AM_ViewControl_BoundsUndo::AM_ViewControl_BoundsUndo(AM_ViewControl* control_, const char* text, bool resize_)
    : AM_UndoObject(text), control(control_), resize(resize_)
{
    // Both start equal, so a restore before commit has the starting bounds as its target.
    if (control)
        before = after = control->getBounds();
}

bool AM_ViewControl_BoundsUndo::commit()
{
    if (!control)
        return false;
    after = control->getBounds();
    return !(after == before);
}

// Works from the present bounds, so restoring twice leaves nothing to change the second time.
void AM_ViewControl_BoundsUndo::restore(const AM_Rect& target)
{
    if (!control)
        return;
    const AM_Rect now = control->getBounds();
    // Each resize argument is how far one edge goes outwards. From x 20, width 50 to x 10, width
    // 100, the left edge gives 10 and the right edge 110 - 70 = 40, and 50 + 10 + 40 = 100.
    if (resize)
        control->resizeBy(now.x - target.x, now.y - target.y, target.x + target.width - (now.x + now.width),
                          target.y + target.height - (now.y + now.height), false);
    else
        control->moveBy(target.x - now.x, target.y - now.y, false, false);
}

void AM_ViewControl_BoundsUndo::undo()
{
    restore(before);
}

void AM_ViewControl_BoundsUndo::redo()
{
    restore(after);
}

// ---- delete ------------------------------------------------------------------------------------------------------

AM_ViewControl_DeleteUndo::AM_ViewControl_DeleteUndo(AM_ViewControl* control_, const char* text)
    : AM_UndoObject(text), control(control_), parentControl(control_ ? control_->getParentControl() : nullptr),
      previousSibling(control_ ? dynamic_cast<AM_ViewControl*>(control_->getPrevSibling()) : nullptr)
{
}

AM_ViewControl_DeleteUndo::~AM_ViewControl_DeleteUndo()
{
    if (deleted && control)
    {
        // The services are reached through the control, so they must forget it before it is
        // deleted.
        control->services()->forgetControl(control);
        delete control;
    }
}

void AM_ViewControl_DeleteUndo::takeOut()
{
    // The flag makes a repeated call harmless, as commit and redo both come through here.
    if (!control || deleted)
        return;
    control->invalidate();
    control->unlink();
    control->setDisposed(true, false);
    deleted = true;
    if (parentControl)
        parentControl->invalidate();
    // The control lives on outside the tree, so pointers held to it are dropped and both chains
    // are rebuilt from a tree that no longer contains it.
    control->services()->forgetControl(control);
    control->services()->updateTimerChain();
    control->services()->updateDisplayChain();
}

bool AM_ViewControl_DeleteUndo::commit()
{
    takeOut();
    return true;
}

void AM_ViewControl_DeleteUndo::undo()
{
    if (!control || !deleted)
        return;
    // The old neighbour may have left this parent since. With children A, B, C, a deleted B
    // returns after A; a deleted A has no neighbour and goes before the first child.
    if (previousSibling && previousSibling->getParent() == parentControl)
        control->insertAfter(previousSibling);
    else if (parentControl)
    {
        if (AM_Tree* first = parentControl->getFirstChild())
            control->insertBefore(first);
        else
            parentControl->appendChild(control);
    }
    // From here the destructor leaves the control alone, as the tree holds it again.
    deleted = false;
    control->setDisposed(false, false);
    control->services()->updateTimerChain();
    control->services()->updateDisplayChain();
    control->invalidate();
}

void AM_ViewControl_DeleteUndo::redo()
{
    takeOut();
}
