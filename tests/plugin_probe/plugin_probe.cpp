// The plug-in's own code as a host loads it (dlopen), with entries for the tests that unload it or fork the process
// that loaded it: they make the changes a user makes in the editor (a favourite, a preference, a MIDI learn), which
// a host cannot reach through the plug-in's interfaces, and keep the threads of the library busy as a host does.

#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_Processor.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_Object.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/file_lock.h"
#include "platform/module_path.h"
#include "platform/pending_writes.h"
#include "platform/ui_window.h"
#include "product/QDX2_AudioMan.h"
#include "support/learn_controller.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"
#include "vst2/AM_VST_base.h"

#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

// The user's changes in one editor: "Mine" saved when it is not there yet, else made a favourite; the preference
// AllViews:KeyControl YES; controller `controller` learnt for line 1's delay time (sent as a host would, by send).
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
    return armLearnOfLineOneDelay(engine) && send(controller);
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

// The log's output, held by a thread of the library until the test lets it go.
std::atomic<bool> outputEntered{false};
std::atomic<bool> outputReleased{false};
std::thread* loggingThread = nullptr;
pid_t outputHolder = 0;

void heldOutput(const char*, int)
{
    if (::getpid() != outputHolder)
        return; // a forked child's own lines
    outputEntered.store(true);
    outputEntered.notify_all();
    outputReleased.wait(false);
}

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

// A thread of the library writes a debug-log line to an output that does not return until probeLetLogGo (as a
// write to a full pipe): returns once the thread is inside that write.
PROBE_EXPORT void probeHoldLogOutput()
{
    outputHolder = ::getpid();
    AM_Debug::setDebuggerOutput(heldOutput);
    loggingThread = new std::thread([] { AM_STD::debugPrint("a line that waits for its output"); });
    outputEntered.wait(false);
}

PROBE_EXPORT void probeLetLogGo()
{
    outputReleased.store(true);
    outputReleased.notify_all();
    loggingThread->join();
    delete loggingThread;
    loggingThread = nullptr;
    AM_Debug::setDebuggerOutput(nullptr);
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
                       [e](int cc) {
                           sendControllerToEffect(e, cc);
                           return true;
                       });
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

// What a thread that is making an editor has made at any moment: its view manager, and a control read from the
// editor's script that is not in the editor's tree yet, so still in the process-wide object host (which tells it
// when it goes). Made by probeLeaveHalfMadeEditor for a fork to find, ended by probeEndHalfMadeEditor.
namespace
{
AM_ViewMan* halfMadeViewMan = nullptr;
AM_ViewControl* halfMadeControl = nullptr;
} // namespace

PROBE_EXPORT void probeLeaveHalfMadeEditor()
{
    halfMadeViewMan = new AM_ViewMan(nullptr, nullptr, nullptr);
    halfMadeControl = new AM_ViewControl(halfMadeViewMan, AM_Rect{0.0f, 0.0f, 20.0f, 20.0f});
}

PROBE_EXPORT void probeEndHalfMadeEditor()
{
    delete halfMadeControl;
    halfMadeControl = nullptr;
    delete halfMadeViewMan;
    halfMadeViewMan = nullptr;
}

// Waits until the MIDI learns of the process are written or kept for later.
PROBE_EXPORT void probeWaitForMidiWrites() { AM_MidiSupportFiles::waitUntilWritten(); }

// Replaces the longest wait for another process's lock (platform/file_lock.h).
PROBE_EXPORT void probeSetLockWaitMs(int milliseconds) { platform::setFileLockWaitForTesting(milliseconds); }
