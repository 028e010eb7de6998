/*
 * Puts the plug-in's editor into an X11 window of the host and links it to the controller.
 * attached builds the view manager and registers on the host's run loop; the descriptor and timer
 * callbacks then drive it until detach undoes both. A control's edit of a host parameter goes
 * through setParameter to the controller and the host, not to the engine, so getParameterValue
 * asks the controller for a held value first. resizeEditor, onSize and takeScale share the shown
 * and the refused scale, so that the editor is not drawn larger than the window the host grants.
 */
#include "AM_VST3/AM_VST3_ViewInterface.h"

#include "AM_VST3/AM_VST3_Controller.h"
#include "AM_VST3/AM_VST3_Guard.h"
#include "AM_VST3/VarnelParameter.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "gui/render/AM_AGG_ViewMan.h"

#include <cstring>

using namespace Steinberg;

AM_VST3_ViewInterface::AM_VST3_ViewInterface(AM_VST3_Controller* owner, AM_AudioMan* audioMan)
    : AM_Base_View_Interface(audioMan), controller(owner)
{
}

// Takes the handlers off the run loop first, which would otherwise keep calling a deleted object.
AM_VST3_ViewInterface::~AM_VST3_ViewInterface() { detach(); }

tresult PLUGIN_API AM_VST3_ViewInterface::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // Each interface is a separate base with its own address, so the cast decides which pointer
    // the host gets. FUnknown is answered through IPlugView so that its identity is the same
    // pointer every time.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugView::iid))
        *obj = static_cast<IPlugView*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid))
        *obj = static_cast<Linux::IEventHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid))
        *obj = static_cast<Linux::ITimerHandler*>(this);
    else
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The reference belongs to the caller, who gives it back with release.
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API AM_VST3_ViewInterface::addRef() { return static_cast<uint32>(++referenceCount); }

uint32 PLUGIN_API AM_VST3_ViewInterface::release()
{
    // The new count is kept in a local because no member may be read after the delete. A count
    // below zero is answered as 0 and deletes nothing.
    const int32_t left = --referenceCount;
    if (left == 0)
        delete this;
    return static_cast<uint32>(left < 0 ? 0 : left);
}

tresult PLUGIN_API AM_VST3_ViewInterface::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AM_VST3_ViewInterface::attached(void* parent, FIDString type)
{
    return AM_VST3_guard("AM_VST3_ViewInterface::attached", kResultFalse, [&]() -> tresult {
        if (isPlatformTypeSupported(type) != kResultTrue || !parent)
            return kResultFalse;
        // A host may attach again without calling removed: the old window and its run loop
        // registrations go before new ones are made.
        detach();
        return attachTo(reinterpret_cast<uintptr_t>(parent)) ? kResultOk : kResultFalse;
    });
}

// Builds the editor for attached and for setAudioMan. On false no editor is left: aggViewMan is
// null, which the callbacks test. sizeSettled stays false until the end, so the size request made
// while opening cannot count as a refused change of scale.
bool AM_VST3_ViewInterface::attachTo(uint64_t parent)
{
    if (!engine || !engine->getPluginInfo())
        return false;
    parentWindow = parent;
    const AM_PluginInfo info = *engine->getPluginInfo();
    aggViewMan = std::make_unique<AM_AGG_ViewMan>(this, nullptr, controller, static_cast<uintptr_t>(parent));
    aggViewMan->setProcessDescription(info);
    aggViewMan->setDataFolderPaths();
    // The rectangle is read again after openEditor, so a size written there becomes the size of
    // the window; 800 x 590 is only what goes in.
    AM_Rect rect{0.0f, 0.0f, 800.0f, 590.0f};
    aggViewMan->openEditor(rect);
    guiX = 0.0f;
    guiY = 0.0f;
    guiWidth = rect.width;
    guiHeight = rect.height;
    if (!aggViewMan->openWindow(parent, static_cast<int>(guiWidth), static_cast<int>(guiHeight)))
    {
        aggViewMan.reset();
        parentWindow = 0;
        return false;
    }
    // The host's run loop drives the editor: events when the connection has data, the idle tick every 50 ms.
    if (frame && frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) == kResultOk &&
        runLoop)
    {
        // runLoop now holds a reference from queryInterface, which detach releases.
        const int fd = aggViewMan->getFileDescriptor();
        // Without a descriptor the timer alone still pumps the events, once per tick.
        if (fd >= 0)
            fdRegistered =
                runLoop->registerEventHandler(static_cast<Linux::IEventHandler*>(this), fd) == kResultOk;
        timerRegistered = runLoop->registerTimer(static_cast<Linux::ITimerHandler*>(this), kTimerMs) == kResultOk;
        // Tied to the timer and not to the descriptor, because only the tick calls
        // tellHostOwnChanges when the user does nothing.
        if (controller)
            controller->setEditorTellsHost(timerRegistered);
    }
    else
    {
        // detach releases any run loop that is not null, so a pointer left by a failed query must
        // not stay.
        runLoop = nullptr;
        AM_STD::debugPrint("AM_VST3_ViewInterface: the host gives no run loop; the editor is not driven");
    }
    // The sound the host plays, named as the VST 2.4 editor names it (a new instance's: "initialize").
    presentOpenedSound(getCurrentPresetName(nullptr));
    // With sizeSettled still false the host's answer is ignored here; noteShownScale then records
    // the scale that later refusals fall back to.
    resizeEditor(static_cast<int>(guiWidth), static_cast<int>(guiHeight));
    noteShownScale();
    sizeSettled = true;
    return true;
}

// Undoes attachTo and may be called with nothing attached. The handlers are unregistered before
// the view manager goes, since the run loop watches a descriptor that came from it.
void AM_VST3_ViewInterface::detach()
{
    if (runLoop)
    {
        if (fdRegistered)
            runLoop->unregisterEventHandler(static_cast<Linux::IEventHandler*>(this));
        if (timerRegistered)
            runLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
        runLoop->release();
    }
    runLoop = nullptr;
    fdRegistered = false;
    // Reads timerRegistered once more, so the flag is cleared only after this.
    if (timerRegistered && controller)
        controller->setEditorTellsHost(false);
    timerRegistered = false;
    aggViewMan.reset();
    viewMan = nullptr;
    parentWindow = 0;
    sizeSettled = false;
    // Zero means that no refused size is waiting for onSize.
    refusedScale = 0.0f;
}

// Cuts the view off from a controller that goes while the host still holds the view. detach comes
// first because it still speaks to the controller; afterwards the null tests elsewhere leave the
// view without effect on it.
void AM_VST3_ViewInterface::forgetController()
{
    detach();
    controller = nullptr;
    AM_Base_View_Interface::setAudioMan(nullptr);
}

tresult PLUGIN_API AM_VST3_ViewInterface::removed()
{
    return AM_VST3_guard("AM_VST3_ViewInterface::removed", kResultFalse, [&]() -> tresult {
        detach();
        return kResultOk;
    });
}

void AM_VST3_ViewInterface::setAudioMan(AM_AudioMan* audioMan)
{
    if (audioMan == engine)
        return;
    // The controls hold records of the old engine: an open editor is rebuilt on the new one.
    const uint64_t parent = parentWindow;
    // The parent and this flag are taken before detach clears both. With a null engine attachTo
    // answers false and the editor stays closed.
    const bool wasAttached = aggViewMan != nullptr;
    detach();
    AM_Base_View_Interface::setAudioMan(audioMan);
    if (wasAttached && parent)
        attachTo(parent);
}

void PLUGIN_API AM_VST3_ViewInterface::onFDIsSet(Linux::FileDescriptor)
{
    AM_VST3_guard("AM_VST3_ViewInterface::onFDIsSet", kResultFalse, [&]() -> tresult {
        if (aggViewMan)
            aggViewMan->pump();
        // What the user's clicks changed (a preset, Randomize): the host hears of it at once.
        if (controller)
            controller->tellHostOwnChanges();
        return kResultOk;
    });
}

void PLUGIN_API AM_VST3_ViewInterface::onTimer()
{
    AM_VST3_guard("AM_VST3_ViewInterface::onTimer", kResultFalse, [&]() -> tresult {
        if (controller)
            controller->deliverEngineChanges();
        if (aggViewMan)
            aggViewMan->pump();
        // Tested again because events handled in pump can reach the host through an edit or a size
        // request, and the host may remove the view in answer.
        if (aggViewMan)
            aggViewMan->idle();
        // What the engine changed itself meanwhile (a learned MIDI controller on the audio thread) and what the
        // user's clicks changed: told to the host here, on its UI thread.
        if (controller)
            controller->tellHostOwnChanges();
        return kResultOk;
    });
}

tresult PLUGIN_API AM_VST3_ViewInterface::onWheel(float) { return kResultOk; }

int AM_VST3_ViewInterface::editorKeyOf(int keyCode)
{
    return platform::editorKeyOfHostKey(0, keyCode, false);
}

// The answer tells the host whether the editor used the key; one it did not use stays free for the
// host's own shortcuts. A key that maps to 0 is not passed to the editor.
tresult PLUGIN_API AM_VST3_ViewInterface::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return AM_VST3_guard("AM_VST3_ViewInterface::onKeyDown", kResultFalse, [&]() -> tresult {
        // A plain character comes as the character with key code 0.
        const int editorKey = platform::editorKeyOfHostKey(key, keyCode, false);
        const bool used =
            editorKey && aggViewMan &&
            aggViewMan->handleKey(editorKey,
                                  platform::editorModifiersOfHostKey(key, keyCode, modifiers, aggViewMan->getConnection()),
                                  0);
        // Remembered so that onKeyUp can answer for the release according to what happened to the
        // press.
        keys.pressed(editorKey, used);
        return used ? kResultOk : kResultFalse;
    });
}

tresult PLUGIN_API AM_VST3_ViewInterface::onKeyUp(char16 key, int16 keyCode, int16)
{
    return keys.released(platform::editorKeyOfHostKey(key, keyCode, false)) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API AM_VST3_ViewInterface::getSize(ViewRect* size)
{
    AM_STD::debugPrint("tresult PLUGIN_API AM_VST3_ViewInterface::getSize(Steinberg::ViewRect* Rect)");
    if (!size)
        return kInvalidArgument;
    // The right and bottom edges are position plus size, so an editor at 0, 0 of 800 x 590 gives
    // 0, 0, 800, 590.
    size->left = static_cast<int32>(guiX);
    size->top = static_cast<int32>(guiY);
    size->right = static_cast<int32>(guiX + guiWidth);
    size->bottom = static_cast<int32>(guiY + guiHeight);
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_ViewInterface::onSize(ViewRect* r)
{
    if (!r)
        return kInvalidArgument;
    AM_STD::debugPrint("onSize. %d %d %d %d", r->left, r->right, r->top, r->bottom);
    guiX = static_cast<float>(r->left);
    guiY = static_cast<float>(r->top);
    guiWidth = static_cast<float>(r->right - r->left);
    guiHeight = static_cast<float>(r->bottom - r->top);
    if (aggViewMan)
        aggViewMan->setWindowBounds(r->left, r->top, r->right - r->left, r->bottom - r->top);
    // A host that refused a size and gives it now: the editor takes the scale it was asked for.
    if (aggViewMan && sizeSettled && refusedScale > 0.0f && r->right - r->left == refusedWidth &&
        r->bottom - r->top == refusedHeight)
    {
        const float scale = refusedScale;
        // Cleared before takeScale, so a further onSize arriving during the change does not take
        // the scale a second time.
        refusedScale = 0.0f;
        takeScale(scale, refusedStep);
    }
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_ViewInterface::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API AM_VST3_ViewInterface::setFrame(IPlugFrame* newFrame)
{
    // attachTo asks this frame for the run loop, so it has to be set before attached; otherwise
    // nothing drives the editor.
    frame = newFrame;
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_ViewInterface::canResize() { return kResultFalse; }

tresult PLUGIN_API AM_VST3_ViewInterface::checkSizeConstraint(ViewRect*) { return kResultOk; }

void AM_VST3_ViewInterface::getGuiRect(float& x, float& y, float& w, float& h) const
{
    x = guiX;
    y = guiY;
    w = guiWidth;
    h = guiHeight;
}

// Asks the host for a size and goes back to the shown scale when it refuses. Example: shown 800 x
// 590 at scale 1, wanted 1200 x 885 at 1.5. If the host declines and guiWidth is still 800, scale
// 1 returns and 1200 x 885 is remembered; an onSize with that size later brings 1.5 back.
void AM_VST3_ViewInterface::resizeEditor(int width, int height)
{
    // takingScale stops the request that a change made by takeScale itself could cause.
    if (!frame || width <= 0 || height <= 0 || takingScale)
        return;
    ViewRect rect(0, 0, width, height);
    const tresult answer = frame->resizeView(this, &rect);
    // The host may have removed the view during resizeView, hence the new test of aggViewMan.
    if (!aggViewMan || !sizeSettled)
        return;
    // A refusal needs all three: an answer other than kResultOk, a changed scale, and a size the
    // window does not have. A host that declines but has already given the size through onSize
    // counts as having accepted.
    const float scale = aggViewMan->getGuiScale();
    if (answer == kResultOk || scale == shownScale ||
        (width == static_cast<int>(guiWidth) && height == static_cast<int>(guiHeight)))
    {
        refusedScale = 0.0f;
        noteShownScale();
        return;
    }
    // The host keeps its window: drawn at the new scale the editor would be cut off (and its size switch perhaps
    // out of reach). It stays at the scale the window shows, and so does the state.
    AM_STD::debugPrint("AM_VST3_ViewInterface: the host refused %d x %d; the editor keeps the scale %f", width, height,
                       static_cast<double>(shownScale));
    // The refused step is read before takeScale overwrites the parameter with the shown one.
    const AM_ParameterInfo* gscale = findParameter("PCore", "GScale");
    const float* step = gscale ? getParameterValue(gscale->index) : nullptr;
    refusedWidth = width;
    refusedHeight = height;
    refusedScale = scale;
    refusedStep = step ? *step : 0.0f;
    takeScale(shownScale, shownStep);
}

// Records the scale together with the parameter value that belongs to it, since resizeEditor has
// to restore both.
void AM_VST3_ViewInterface::noteShownScale()
{
    if (!aggViewMan)
        return;
    shownScale = aggViewMan->getGuiScale();
    const AM_ParameterInfo* gscale = findParameter("PCore", "GScale");
    const float* step = gscale ? getParameterValue(gscale->index) : nullptr;
    shownStep = step ? *step : 0.0f;
}

// Moves the GScale parameter and the drawn scale together, so the saved state agrees with the
// window. takingScale covers both calls, as either may lead back to resizeEditor.
void AM_VST3_ViewInterface::takeScale(float scale, float step)
{
    if (!aggViewMan || takingScale)
        return;
    takingScale = true;
    if (const AM_ParameterInfo* gscale = findParameter("PCore", "GScale"))
    {
        const float* current = getParameterValue(gscale->index);
        // An unchanged value is not set again, which spares the host an edit that changes nothing.
        if (!current || *current != step)
        {
            setEditGesture(gscale->index, true);
            setParameter(gscale->index, &step);
            setEditGesture(gscale->index, false);
        }
    }
    aggViewMan->setGuiScale(scale);
    takingScale = false;
    noteShownScale();
}

// Takes one of three ways. Complex values and the editor's own parameters go straight into the
// engine; the others go to the controller and the host, and reach the engine with the processor's
// next block. An unknown index or a null value changes nothing.
void AM_VST3_ViewInterface::setParameter(int index, const float* value)
{
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    if (!record || !value)
        return;
    if (record->baseType() == k_complex)
        engine->setParameterValueComplex(index, value, 0);
    else if (record->isEditorOwn())
    {
        // Not the host's (it ignores what a host sends for it): straight to the engine, as the VST 2.4 editor does.
        engine->setParameterValue(index, *value, false);
        if (controller)
        {
            // The controller's copy follows, but without performEdit, so the host gets no edit to
            // record.
            const VarnelParameter parameter(*record);
            controller->EditControllerEx1::setParamNormalized(parameter.getInfo().id, parameter.toNormalized(*value));
        }
    }
    else if (controller)
    {
        const VarnelParameter parameter(*record);
        const Vst::ParamID id = parameter.getInfo().id;
        const double normalised = parameter.toNormalized(*value);
        // The controller's own value follows, without echoing back to this editor; the host takes the change to
        // the processor's next block.
        controller->EditControllerEx1::setParamNormalized(id, normalised);
        // Noted before the host is told, because a host may call back into the controller from
        // within performEdit.
        controller->noteEdit(index);
        if (editGestures.beginDue(index))
            controller->beginEdit(id);
        controller->performEdit(id, normalised);
    }
    parameterChanged(index, value);
    if ((record->flags & 0x1000u) && viewMan)
        viewMan->requestRefresh();
}

// A held value is returned through valueBuffer, which the next call may overwrite: copy the number
// before reading another parameter.
const float* AM_VST3_ViewInterface::getParameterValue(int index, AM_ViewControl* caller)
{
    // An edit reaches the engine with the processor's next block: until then the controller's value is the one
    // the host shows, and the one every refresh of the editor has to show as well.
    if (controller && controller->getHeldValue(index, valueBuffer))
        return &valueBuffer;
    return AM_Base_View_Interface::getParameterValue(index, caller);
}

// Opening a gesture tells the host nothing yet. A drag over two values gives beginEdit, two
// performEdit and endEdit; a press and release without a value gives none of them, because close
// then answers false.
void AM_VST3_ViewInterface::setEditGesture(int index, bool begin)
{
    AM_STD::debugPrint("Gesture for %d %d", index, begin ? 1 : 0);
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    // Kept in step with setParameter: these values never reach performEdit, so a gesture around
    // them would be empty.
    if (!record || record->baseType() == k_complex || record->isEditorOwn() || !controller)
        return;
    // Hosts record automation between the two: every edit gesture of a host's parameter that carries a value is
    // reported, its begin with its first value (setParameter).
    if (begin)
        editGestures.open(index);
    else if (editGestures.close(index))
        controller->endEdit(VarnelParameter(*record).getInfo().id);
}

// This is the editor's own child window, not the host's window kept in parentWindow; null while no
// editor is open.
void* AM_VST3_ViewInterface::getParentWindow()
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(aggViewMan ? aggViewMan->getChildWindow() : 0));
}

std::unique_ptr<char[]> AM_VST3_ViewInterface::getStateInfo(const char* moduleName, int* length)
{
    // Edits made since the last block are still only in the controller; without this step a state
    // saved with the transport stopped would lack them.
    if (controller)
        controller->handHeldValuesToEngine();
    return AM_Base_View_Interface::getStateInfo(moduleName, length);
}

std::unique_ptr<char[]> AM_VST3_ViewInterface::getProgramChunk(AM_File* file, int* length)
{
    // The same handover as in getStateInfo, so the program chunk holds the values the editor
    // shows.
    if (controller)
        controller->handHeldValuesToEngine();
    return AM_Base_View_Interface::getProgramChunk(file, length);
}

void AM_VST3_ViewInterface::setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item)
{
    // Pending edits go in before the text is loaded: handed over later, they would overwrite
    // values of the new preset.
    if (controller)
        controller->handHeldValuesToEngine();
    AM_Base_View_Interface::setStateInfo(text, length, moduleName, item);
    // Only after the load, when the engine holds the new values.
    if (controller)
        controller->notePresetLoaded();
}
