// A host that loads the VST 2.4 plug-in with dlopen and unloads it with dlclose while saves of the user's changes
// are kept for later, or after an editor was open: the unload leaves no block of the library behind.

#include "vst2_probe_host.h"

#include "support/unload_with_kept_saves.h"

#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace
{

class Vst2Unload : public Vst2Test
{
protected:
    bool session(int controller, bool idleAfterLearn, const std::string& errors)
    {
        return forked::inOwnProcess([this, controller, idleAfterLearn, &errors] {
            ASSERT_TRUE(forked::stderrInto(errors));
            Vst2ProbeHost plugin(scratch, 300);
            ASSERT_TRUE(plugin.ready()) << ::dlerror();
            AEffect* e = plugin.open();
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(plugin.makeChanges(e, controller));
            if (idleAfterLearn)
            {
                plugin.waitForMidi();
                Vst2ProbeHost::dispatch(e, effEditIdle);
            }
            Vst2ProbeHost::closeEditor(e);
            Vst2ProbeHost::close(e);
            EXPECT_TRUE(plugin.unload());
        });
    }
};

TEST_F(Vst2Unload, AnUnloadWithKeptSavesTellsWhatWasNotSavedAndTouchesNothingDestroyed)
{
    forked::expectCleanUnloadsWithKeptSaves(
        scratch, [this](int controller, bool idle, const std::string& errors) { return session(controller, idle, errors); });
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(Vst2Unload, AnUnloadAfterAnEditorWasOpenLeavesNoBlockBehind)
{
    EXPECT_TRUE(forked::inOwnProcess([this] {
        // Blocks only the threads of the test's process held (they are not in this one) would count as lost too.
        if (__lsan_do_recoverable_leak_check() != 0)
            GTEST_SKIP() << "blocks count as lost before the load";
        Vst2ProbeHost plugin(scratch, 300);
        ASSERT_TRUE(plugin.ready()) << ::dlerror();
        AEffect* e = plugin.open();
        ASSERT_NE(e, nullptr);
        Vst2ProbeHost::closeEditor(e);
        Vst2ProbeHost::close(e);
        ASSERT_TRUE(plugin.unload());
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }));
}
#endif

} // namespace
