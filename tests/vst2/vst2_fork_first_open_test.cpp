// A host loads the VST 2.4 plug-in with dlopen on one thread and opens its first instance with its editor, and forks
// on another right after each fork handler the load or the first open registers: every child ends, whether it
// _exits, runs another program or (in the first open) opens and closes an instance of its own.

#include "vst2_probe_host.h"

#include "support/fork_handler_pauses.h"
#include "support/forked_processes.h"

#include <atomic>
#include <chrono>
#include <memory>

QDX2_PAUSE_AFTER_EACH_FORK_HANDLER_REGISTRATION

namespace
{

TEST_F(Vst2Test, ChildrenEndWhereverTheLoadOrTheFirstOpenJustRegisteredAForkHandler)
{
    EXPECT_TRUE(forked::forkedChildRuns(
        [this] {
            std::unique_ptr<Vst2ProbeHost> plugin;
            std::atomic<bool> opened{false};
            forked::expectChildrenEndAfterEachRegistration(
                [&] {
                    plugin = std::make_unique<Vst2ProbeHost>(scratch, 300);
                    forked::setPhase(forked::TheFirstOpen);
                    opened.store(plugin->ready() && plugin->openAndClose());
                },
                [&plugin] { return plugin->openAndClose(); }, [&plugin] { return plugin->library(); },
                std::chrono::seconds(5));
            EXPECT_TRUE(opened.load()) << ::dlerror();
            EXPECT_TRUE(plugin->unload());
            return !::testing::Test::HasFailure();
        },
        std::chrono::seconds(240)));
}

} // namespace
