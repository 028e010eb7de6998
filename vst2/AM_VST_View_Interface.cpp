/*
 * Carries values both ways between the editor's views and the engine and host. An edit in the
 * editor goes through setParameter: engine first, then the host by way of the effect, then the
 * views. Changes made elsewhere arrive from the effect's deliverEditorChanges and reach the views
 * alone, so they are not sent back as edits. Edit gestures are split over two methods:
 * setEditGesture opens and closes them, setParameter sends the begin.
 */
#include "vst2/AM_VST_View_Interface.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_Editor.h"

#include <cstring>
#include <string>

AM_VST_View_Interface::AM_VST_View_Interface(AM_VST_Editor* owner)
    : AM_Base_View_Interface(owner && owner->getVstEffect() ? owner->getVstEffect()->getAudioMan() : nullptr),
      editor(owner)
{
}

AM_VST_View_Interface::~AM_VST_View_Interface() = default;

void AM_VST_View_Interface::resizeEditor(int width, int height)
{
    if (!editor)
        return;
    // Hosts read the editor's size again when told to redraw; they also mark their project changed then (Ardour),
    // so only a new size is told: an editor that opens at the size the host asked for changes nothing.
    if (editor->resizeWindow(width, height))
        editor->getVstEffect()->updateDisplay();
}

void AM_VST_View_Interface::setParameter(int index, const float* value)
{
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    if (!record || !value)
        return;
    // A complex value goes to the engine as the pointer itself and is never told to the host, even
    // when published.
    if (record->baseType() == k_complex)
        engine->setParameterValueComplex(index, value, 0);
    else
    {
        // Read before the set, so that changed compares what the engine held with what it holds
        // now. tellEditedValue needs this only while the host takes no values.
        const float before = engine->getParameterValue(index, false);
        engine->setParameterValue(index, *value, false);
        if (record->hasFlags(AM_ParamFlag_Published) && record->publishedIndex >= 0)
        {
            const bool changed = engine->getParameterValue(index, false) != before;
            const float range = record->maxValue - record->minValue;
            // With a range of -12 to 12, a value of 6 gives 18 / 24 = 0.75; an empty range gives 0
            // instead of a division by zero.
            const float normalised = range != 0.0f ? (*value - record->minValue) / range : 0.0f;
            AM_VST_base* effect = editor->getVstEffect();
            // The begin has to reach the host before the value that belongs to it.
            if (editGestures.beginDue(index))
                effect->beginEdit(record->publishedIndex);
            effect->tellEditedValue(record->publishedIndex, normalised, changed);
        }
    }
    parameterChanged(index, value);
    if ((record->flags & 0x1000u) && viewMan)
        viewMan->requestRefresh();
}

void AM_VST_View_Interface::setEditGesture(int index, bool begin)
{
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    AM_VST_base* effect = editor->getVstEffect();
    // Returning before open keeps such a gesture out of editGestures altogether, so its close
    // sends no end either.
    if (!record || !record->hasFlags(AM_ParamFlag_Published) || record->publishedIndex < 0 ||
        !effect->takesEditGestures())
        return;
    // The begin goes to the host with the gesture's first value (setParameter).
    if (begin)
        editGestures.open(index);
    else if (editGestures.close(index))
        effect->endEdit(record->publishedIndex);
}

void AM_VST_View_Interface::setParameterAsEdit(int index, const float* value)
{
    // Told as the values of a preset picked in the editor are: automated values, no gesture of the user's around
    // them (a host may take one for a touch of its automation lane).
    setParameter(index, value);
}

void AM_VST_View_Interface::nativePresetChanged(const char* name)
{
    AM_STD::debugPrint("AM_VST_View_Interface::nativePresetChanged( %s )", name ? name : "");
    refreshEditor();
    editor->getVstEffect()->setCurrentProgramName(name ? name : "");
}

// Selecting a module is an ordinary edit of the selector parameter, so engine, host and views
// follow as for any other.
void AM_VST_View_Interface::selectStateModule(int moduleNumber)
{
    const AM_ParameterInfo* selector = findParameter("PCore", "SelMod");
    if (!selector)
    {
        AM_STD::debugPrint("findParameter ( PCore, SelMod ) FAILED\n");
        return;
    }
    const float value = static_cast<float>(moduleNumber);
    setParameter(selector->index, &value);
}

void AM_VST_View_Interface::setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item)
{
    AM_STD::debugPrint("HIERISTES!!!");
    AM_Base_View_Interface::setStateInfo(text, length, moduleName, item);
}

// The pointer carries a window id, not an address, and must not be dereferenced; it is null while
// the editor is closed.
void* AM_VST_View_Interface::getParentWindow()
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(editor ? editor->getEditorWindow() : 0));
}

void AM_VST_View_Interface::presentPresetChanged()
{
    char programName[64] = {};
    editor->getVstEffect()->getProgramName(programName);
    programName[sizeof programName - 1] = 0;
    // The mark swallows one notification: the preset lookup is skipped once, while the refresh
    // below still runs.
    if (ignorePresetNotification)
        ignorePresetNotification = false;
    else
    {
        const std::string name = programName;
        setCurrentPreset(name.c_str(), presetExtension, nullptr);
        char file[kLocationPathSize] = {};
        getPresetFileName(file, sizeof file, true);
        const std::string saved = file;
        if (saved.size() > 4)
        {
            // If the file found is "Pad.fxp" for the program "Pad" and presetExtension is another
            // one, the preset is set again with "fxp", the extension the file really has.
            const size_t dot = saved.find('.');
            if (dot != std::string::npos && saved.substr(0, dot) == name && saved.substr(dot + 1) != presetExtension)
                setCurrentPreset(name.c_str(), saved.substr(dot + 1).c_str(), nullptr);
        }
    }
    refreshEditor();
}

// Reached after the host renamed the program. When a preset change is pending in the same tick,
// this runs before presentPresetChanged.
void AM_VST_View_Interface::externSetPresetName(const char* name)
{
    setCurrentPreset(name, "fxp", nullptr);
    if (viewMan)
        viewMan->showPresetName();
}

// Calls the base's pointer overload directly, not setParameter: the engine is not written again
// and the host is told nothing.
void AM_VST_View_Interface::parameterChanged(int index, float value)
{
    AM_View_Interface::parameterChanged(index, &value);
}
