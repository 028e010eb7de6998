// A host that loads the VST 2.4 plug-in with dlopen and unloads it with dlclose while saves of the user's changes
// are kept for later.

#include "vst2_test_host.h"

#include "support/loaded_library.h"
#include "support/unload_with_kept_saves.h"

#include <string>

namespace
{

constexpr uintptr_t kParent = 0x400001;

class Vst2Unload : public Vst2Test
{
protected:
    bool session(int controller, bool idleAfterLearn, const std::string& errors)
    {
        return forked::inOwnProcess([this, controller, idleAfterLearn, &errors] {
            ASSERT_TRUE(forked::stderrInto(errors));
            forked::LoadedLibrary plugin(QDX2_PLUGIN_PROBE);
            ASSERT_NE(plugin.library(), nullptr) << ::dlerror();
            auto useHome = plugin.entry<void(const char*)>("probeUseHome");
            auto setLockWait = plugin.entry<void(int)>("probeSetLockWaitMs");
            auto pluginMain = plugin.entry<AEffect*(audioMasterCallback)>("VSTPluginMain");
            auto makeChanges = plugin.entry<bool(AEffect*, int)>("probeVst2Changes");
            auto waitForMidi = plugin.entry<void()>("probeWaitForMidiWrites");
            ASSERT_TRUE(useHome && setLockWait && pluginMain && makeChanges && waitForMidi);
            useHome(scratch.c_str());
            setLockWait(300);
            AEffect* e = pluginMain(TestHost::callback);
            ASSERT_NE(e, nullptr);
            dispatch(e, effOpen);
            dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
            dispatch(e, effSetBlockSize, 0, 512);
            dispatch(e, effMainsChanged, 0, 1);
            ASSERT_EQ(dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(kParent)), 1);
            EXPECT_TRUE(makeChanges(e, controller));
            if (idleAfterLearn)
            {
                waitForMidi();
                dispatch(e, effEditIdle);
            }
            dispatch(e, effEditClose);
            dispatch(e, effMainsChanged, 0, 0);
            dispatch(e, effClose);
            EXPECT_TRUE(plugin.unload());
        });
    }
};

TEST_F(Vst2Unload, AnUnloadWithKeptSavesTellsWhatWasNotSavedAndTouchesNothingDestroyed)
{
    forked::expectCleanUnloadsWithKeptSaves(
        scratch, [this](int controller, bool idle, const std::string& errors) { return session(controller, idle, errors); });
}

} // namespace
