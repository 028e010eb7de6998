// A host that loaded the VST3 plug-in with dlopen forks while a thread of the plug-in handles a message of the
// object host for long: every child ends, however it ends, and a child that makes both halves of an instance and
// its editor view and closes them ends too.

#include "vst3_editor_rig.h"

#include "support/forked_processes.h"
#include "support/hung_host_close.h"
#include "support/loaded_library.h"

#include <cstdlib>

namespace
{
using namespace vst3rig;

constexpr uintptr_t kParent = 0x500001;

TEST(Vst3ForkedHost, ChildrenEndAndUseThePluginWhileAThreadHandlesAMessage)
{
    ScratchDataFolder data;
    EXPECT_TRUE(forked::inOwnProcess([] {
        forked::LoadedLibrary plugin(QDX2_PLUGIN_PROBE);
        ASSERT_NE(plugin.library(), nullptr) << ::dlerror();
        auto useHome = plugin.entry<void(const char*)>("probeUseHome");
        auto getFactory = plugin.entry<IPluginFactory*()>("GetPluginFactory");
        auto holdMessage = plugin.entry<void()>("probeHoldObjectHostMessage");
        auto letMessageGo = plugin.entry<void()>("probeLetMessageGo");
        ASSERT_TRUE(useHome && getFactory && holdMessage && letMessageGo);
        useHome(std::getenv("HOME"));
        holdMessage();
        for (forked::Ending ending :
             {forked::Ending::Exit, forked::Ending::QuickExit, forked::Ending::Unload, forked::Ending::Exec})
            EXPECT_TRUE(forked::forkedChildEnds(ending, plugin.library())) << nameOf(ending);
        EXPECT_TRUE(forked::forkedChildRuns([getFactory] {
            Instance instance(true, true, getFactory);
            ComponentHandler handler;
            PlugFrame frame;
            IPtr<Steinberg::IPlugView> view = instance.controller ? openEditorView(instance, handler, frame) : nullptr;
            const bool opened =
                view && view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID") == kResultOk;
            closeEditorView(view);
            instance.close();
            return opened;
        })) << "a child that makes an instance and its editor view";
        letMessageGo();
        EXPECT_TRUE(plugin.unload());
    }));
}

} // namespace
