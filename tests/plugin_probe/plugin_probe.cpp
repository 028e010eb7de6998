// The plug-in's own code as a host loads it (dlopen), with entries for the tests that unload it or fork the process
// that loaded it: they make the changes a user makes in the editor (a favourite, a preference, a MIDI learn), which
// a host cannot reach through the plug-in's interfaces, and keep the threads of the library busy as a host does.

#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_Processor.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "foundation/AM_Object.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/file_lock.h"
#include "platform/module_path.h"
#include "platform/pending_writes.h"
#include "platform/ui_window.h"
#include "product/QDX2_AudioMan.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"
#include "vst2/AM_VST_base.h"

#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

// Controller `controller` learnt for QDXc1:MS as the editor arms the learn and the host sends the controller (send).
template <typename Send>
bool learn(AM_AudioMan* engine, int controller, Send send)
{
    AM_ParameterInfo* target = engine ? engine->findParameter("QDXc1", "MS") : nullptr;
    if (!target)
        return false;
    engine->setParameterValue(engine->findParameter("PCore", "MidiL")->index, 1.0f, false); // normal
    engine->setParameterValue(engine->findParameter("PCore", "MidiT")->index, 2.0f, false); // 7 bits
    engine->startMIDILearn(target->index);
    return send(controller);
}

// The user's changes in one editor: "Mine" saved when it is not there yet, else made a favourite; the preference
// AllViews:KeyControl YES; and the learn of controller.
template <typename Editor, typename Send>
bool makeChanges(Editor* editor, AM_AGG_ViewMan* viewMan, AM_AudioMan* engine, int controller, Send send)
{
    if (!editor || !viewMan || !engine)
        return false;
    editor->rescanPresets(nullptr);
    PresetListItem* mine = editor->doesPresetExist("Mine", "tvq", "Presets");
    if (!mine)
    {
        if (!editor->savePreset("Mine", nullptr, false))
            return false;
    }
    else
    {
        editor->getPresetList("Presets")->setTag(mine, "Favourites", true);
        viewMan->setPreference("AllViews", "KeyControl", "YES", 0, 1);
    }
    return learn(engine, controller, send);
}

// Sends controller to the VST 2.4 effect e as a host sends MIDI.
bool sendController(AEffect* e, int controller)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.midiData[0] = static_cast<char>(0xB0);
    event.midiData[1] = static_cast<char>(controller);
    event.midiData[2] = 64;
    struct
    {
        VstEvents events;
        VstEvent* more[1];
    } block{};
    block.events.numEvents = 1;
    block.events.events[0] = reinterpret_cast<VstEvent*>(&event);
    e->dispatcher(e, effProcessEvents, 0, 0, &block.events, 0.0f);
    return true;
}

// A message of the object host that its receiver handles until the test lets it go.
constexpr int kHeldMessage = 7001;

class HoldingReceiver : public AM_Object
{
public:
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message != kHeldMessage)
            return AM_Object::receiveMessage(sender, message, value, data);
        inside.store(true);
        inside.notify_all();
        released.wait(false);
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> released{false};
};

struct HeldMessage
{
    HoldingReceiver receiver;
    AM_Object sender;
    std::thread thread;
};
HeldMessage* heldMessage = nullptr;

} // namespace

// A thread of the library broadcasts a message through the process-wide object host, and its receiver handles it
// until probeLetMessageGo: returns once the receiver is inside (the thread holds the host's lock).
PROBE_EXPORT void probeHoldObjectHostMessage()
{
    heldMessage = new HeldMessage;
    heldMessage->thread = std::thread([] { heldMessage->sender.sendMessage(0, kHeldMessage, 0, nullptr); });
    heldMessage->receiver.inside.wait(false);
}

PROBE_EXPORT void probeLetMessageGo()
{
    heldMessage->receiver.released.store(true);
    heldMessage->receiver.released.notify_all();
    heldMessage->thread.join();
    delete heldMessage;
    heldMessage = nullptr;
}

// The waits for other processes' locks the library began (platform/pending_writes.h).
PROBE_EXPORT int probeLockWaits() { return platform::lockWaitsForTesting(); }

// Points the library at root: its home, and the folder its data folder is looked for in; editors open headless.
PROBE_EXPORT void probeUseHome(const char* root)
{
    ::setenv("HOME", root, 1);
    ::setenv("XDG_DATA_HOME", (std::string(root) + "/share").c_str(), 1);
    platform::setModulePathOverride(std::string(root) + "/QDX2.so");
    resetFolderDiscoveryForTesting();
    AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
}

// VST 2.4: the changes of makeChanges in the editor of effect e, which the host opened (effEditOpen).
PROBE_EXPORT bool probeVst2Changes(AEffect* e, int controller)
{
    auto* effect = static_cast<AM_VST_base*>(AudioEffect::fromAeffect(e));
    auto* editor = effect ? static_cast<AM_VST_Editor*>(effect->getEditor()) : nullptr;
    if (!editor || !editor->getViewInterface())
        return false;
    return makeChanges(editor->getViewInterface(), editor->getViewMan(), effect->getAudioMan(), controller,
                       [e](int cc) { return sendController(e, cc); });
}

// VST3: the changes of makeChanges in the editor view the host attached; the learn is armed, and the host sends
// the controller to the processor of component next.
PROBE_EXPORT bool probeVst3Changes(Steinberg::IPlugView* view, Steinberg::Vst::IComponent* component)
{
    auto* editor = dynamic_cast<AM_VST3_ViewInterface*>(view);
    auto* processor = dynamic_cast<AM_VST3_Processor*>(component);
    if (!editor || !processor)
        return false;
    return makeChanges(editor, editor->getViewMan(), processor->getAudioMan(), 0, [](int) { return true; });
}

// Waits until the MIDI learns of the process are written or kept for later.
PROBE_EXPORT void probeWaitForMidiWrites() { AM_MidiSupportFiles::waitUntilWritten(); }

// Replaces the longest wait for another process's lock (platform/file_lock.h).
PROBE_EXPORT void probeSetLockWaitMs(int milliseconds) { platform::setFileLockWaitForTesting(milliseconds); }
