// A host that loads the VST3 plug-in with dlopen and unloads it with dlclose while saves of the user's changes are
// kept for later.

#include "vst3_editor_rig.h"

#include "support/loaded_library.h"
#include "support/unload_with_kept_saves.h"

#include <cstdlib>
#include <string>

namespace
{
using namespace vst3rig;

// Runs a whole host session in a process of its own: load the library, open the editor, make
// changes, learn a controller, close, unload. The library is reached through entry points looked
// up by name, and the test hands the session function to a shared check that supplies the
// controller, the idle choice and the file for error output.
constexpr uintptr_t kParent = 0x500001;

bool session(int controller, bool idleAfterLearn, const std::string& errors)
{
    return forked::inOwnProcess([controller, idleAfterLearn, &errors] {
        // Redirected before the library is loaded, so messages from its loading and unloading also
        // land in the file.
        ASSERT_TRUE(forked::stderrInto(errors));
        forked::LoadedLibrary plugin(QDX2_PLUGIN_PROBE);
        ASSERT_NE(plugin.library(), nullptr) << ::dlerror();
        auto useHome = plugin.entry<void(const char*)>("probeUseHome");
        auto setLockWait = plugin.entry<void(int)>("probeSetLockWaitMs");
        auto getFactory = plugin.entry<IPluginFactory*()>("GetPluginFactory");
        auto makeChanges = plugin.entry<bool(Steinberg::IPlugView*, IComponent*)>("probeVst3Changes");
        auto waitForMidi = plugin.entry<void()>("probeWaitForMidiWrites");
        ASSERT_TRUE(useHome && setLockWait && getFactory && makeChanges && waitForMidi);
        useHome(std::getenv("HOME"));
        setLockWait(300);
        {
            // This scope ends before the unload: the instance and the view run code from the
            // library, so their references must be released while it is still mapped.
            Instance instance(true, true, getFactory);
            ASSERT_TRUE(instance.component && instance.controller);
            ComponentHandler handler;
            PlugFrame frame;
            IPtr<Steinberg::IPlugView> view = openEditorView(instance, handler, frame);
            ASSERT_TRUE(view);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID"), kResultOk);
            EXPECT_TRUE(makeChanges(view.get(), instance.component.get()));
            ParamChanges changes;
            changes.add(AM_VST3Param_MidiControllerBase + controller, 64.0 / 127.0);
            StereoBlock block(64);
            block.data.inputParameterChanges = &changes;
            EXPECT_EQ(instance.processor->process(block.data), kResultOk);
            // With the flag set, the MIDI writes finish and the run loop turns before the close;
            // without it, the close follows the learn directly.
            if (idleAfterLearn)
            {
                waitForMidi();
                frame.runLoop.run();
            }
            closeEditorView(view);
            instance.close();
        }
        EXPECT_TRUE(plugin.unload());
    });
}

TEST(Vst3Unload, AnUnloadWithKeptSavesTellsWhatWasNotSavedAndTouchesNothingDestroyed)
{
    ScratchDataFolder data;
    forked::expectCleanUnloadsWithKeptSaves(std::getenv("HOME"), session);
}

} // namespace
