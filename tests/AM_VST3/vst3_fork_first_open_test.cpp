// A host that loaded the plug-in with dlopen forks while another thread opens the plug-in's first instance and its
// editor, or while a thread is making an editor. The plug-in makes every process-wide object while the library
// loads (platform/made_at_load.h), so no fork can land inside a first making: every child opens and closes an
// instance with its editor, exits, or unloads the library, and uses no freed memory doing so. A fork right after the
// load or the first open registered a fork handler of the plug-in: its children end (no handler of the plug-in waits
// for an object still being made).
//
// Under each build: a release build proves this against glibc's malloc, as a host meets it. An AddressSanitizer build
// proves the same, and that no child uses freed memory, with the sanitizer's own allocator held still across each
// fork by the test program (tests/support/sanitizer_fork.cpp; the runtime does not do it itself): a child that waits
// here waits for the plug-in, never for an allocation another thread of the host was making at the fork.

#include "vst3_editor_rig.h"

#include "support/fork_handler_pauses.h"
#include "support/forked_processes.h"
#include "support/loaded_library.h"
#include "support/static_guards.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocation hooks (its allocator_interface.h, which GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

QDX2_PAUSE_AFTER_EACH_FORK_HANDLER_REGISTRATION

namespace
{
using namespace vst3rig;

constexpr uintptr_t kParent = 0x500001;
// A child that waits for a making of its parent's other thread never ends: it is killed then, and fails. So is a host
// whose fork waits for one (a fork handler that uses an object being made).
constexpr std::chrono::seconds kChildTimeout{30};
constexpr std::chrono::seconds kHostTimeout{240};

// Runs body in a host process of its own (which starts with the library not loaded yet), ended in kHostTimeout.
bool inHostProcess(const std::function<void()>& body)
{
    return forked::forkedChildRuns(
        [&body] {
            body();
            return !::testing::Test::HasFailure();
        },
        kHostTimeout);
}

// Makes both halves of an instance and its editor view, attaches the view and closes them all, as a host does.
bool openAndClose(IPluginFactory* (*getFactory)())
{
    Instance instance(true, true, getFactory);
    ComponentHandler handler;
    PlugFrame frame;
    IPtr<Steinberg::IPlugView> view = instance.controller ? openEditorView(instance, handler, frame) : nullptr;
    const bool opened = view && view->attached(reinterpret_cast<void*>(kParent), "X11EmbedWindowID") == kResultOk;
    closeEditorView(view);
    instance.close();
    return opened;
}

// The plug-in loaded in a host process, pointed at the test's home (ready() false when that failed).
struct HostedPlugin
{
    HostedPlugin()
    {
        auto useHome = plugin.entry<void(const char*)>("probeUseHome");
        if (useHome && getFactory)
            useHome(std::getenv("HOME"));
        loaded = useHome && getFactory;
    }
    bool ready() const { return loaded; }
    void* library() const { return plugin.library(); }

    forked::LoadedLibrary plugin{QDX2_PLUGIN_PROBE};
    IPluginFactory* (*getFactory)() = plugin.entry<IPluginFactory*()>("GetPluginFactory");
    bool loaded = false;
};

// Children forked at this moment: one opens and closes an instance with its editor, one exits, one unloads the
// library. Each must end in time and well (a sanitizer's report ends it badly).
void forkChildren(const HostedPlugin& plugin, const std::string& moment)
{
    void* library = plugin.library();
    EXPECT_TRUE(forked::forkedChildRuns([&plugin] { return openAndClose(plugin.getFactory); }, kChildTimeout))
        << moment << ": a child that opens and closes an instance with its editor";
    EXPECT_TRUE(forked::forkedChildEnds(forked::Ending::Exit, library, kChildTimeout)) << moment << ": exit";
    EXPECT_TRUE(forked::forkedChildEnds(forked::Ending::Unload, library, kChildTimeout)) << moment << ": dlclose";
}

// The thread that opens the first instance stops inside every first making it runs (while the runtime marks a
// guard of the library pending, at its next allocation), until the test forked its children there.
std::vector<forked::StaticGuard>* watchedGuards = nullptr;
std::vector<char>* stoppedIn = nullptr;
std::atomic<pthread_t> watchedThread{};
std::atomic<bool> watching{false};
std::atomic<int> stoppedGuard{-1}; // the making the thread waits in; -1: it runs

[[maybe_unused]] void stopInsideAMaking(const volatile void*, size_t)
{
    if (!watching.load() || !pthread_equal(::pthread_self(), watchedThread.load()))
        return;
    for (size_t i = 0; i < watchedGuards->size(); ++i)
        if (!(*stoppedIn)[i] && (*watchedGuards)[i].beingMade())
        {
            (*stoppedIn)[i] = 1;
            stoppedGuard.store(static_cast<int>(i));
            while (stoppedGuard.load() >= 0)
                stoppedGuard.wait(static_cast<int>(i));
            return;
        }
}
[[maybe_unused]] void onFree(const volatile void*) {}

TEST(Vst3ForkDuringFirstOpen, NoObjectOfTheProcessIsLeftToMakeOnceTheLibraryIsLoaded)
{
    struct Library
    {
        const char* path;
        const char* madeByTheSelfChecks; // the objects of the self-checks' framework, which UnitTestMain makes
    };
    // The plug-in's code as the tests load it, and the plug-in library as it ships (with the self-checks).
    for (const Library& row : {Library{QDX2_PLUGIN_PROBE, nullptr}, Library{QDX2_PLUGIN_LIBRARY, "boost::"}})
    {
        SCOPED_TRACE(row.path);
        // In a process of its own: the loaded library's state stays there.
        EXPECT_TRUE(forked::forkedChildRuns([&row] {
            forked::LoadedLibrary plugin(row.path);
            const std::vector<forked::StaticGuard> guards = forked::staticGuardsOf(plugin.library());
            // The default object host's guard at least: a library without a symbol table is not what this reads.
            EXPECT_FALSE(guards.empty()) << ::dlerror();
            for (const forked::StaticGuard& guard : guards)
            {
                const bool selfChecks =
                    row.madeByTheSelfChecks && guard.name.find(row.madeByTheSelfChecks) != std::string::npos;
                if (!guard.made() && !selfChecks)
                    ADD_FAILURE() << guard.name << " is made after the library loaded";
            }
            return !::testing::Test::HasFailure();
        }));
    }
}

TEST(Vst3ForkDuringFirstOpen, ChildrenOpenAnInstanceExitAndUnloadWhateverTheFirstOpenMakes)
{
    ScratchDataFolder data;
    EXPECT_TRUE(inHostProcess([] {
        HostedPlugin plugin;
        ASSERT_TRUE(plugin.ready()) << ::dlerror();
        std::vector<forked::StaticGuard> guards = forked::staticGuardsOf(plugin.library());
        std::vector<char> stopped(guards.size(), 0);
        watchedGuards = &guards;
        stoppedIn = &stopped;
#if defined(__SANITIZE_ADDRESS__)
        ASSERT_TRUE(__sanitizer_install_malloc_and_free_hooks(stopInsideAMaking, onFree));
#endif
        std::atomic<bool> opened{false};
        std::atomic<bool> done{false};
        std::thread first([&] {
            watchedThread.store(::pthread_self());
            watching.store(true);
            opened.store(openAndClose(plugin.getFactory));
            watching.store(false);
            done.store(true);
        });
        // Children are forked while the thread runs, one set after another, and inside each first making it stops in.
        for (;;)
        {
            if (const int making = stoppedGuard.load(); making >= 0)
            {
                const std::string& name = guards[static_cast<size_t>(making)].name;
                ADD_FAILURE() << name << " is made by the first open, after the library loaded";
                forkChildren(plugin, "inside the making of " + name);
                stoppedGuard.store(-1);
                stoppedGuard.notify_all();
                continue;
            }
            if (done.load())
                break;
            forkChildren(plugin, "while another thread opens the first instance");
        }
        first.join();
        EXPECT_TRUE(opened.load());
        forkChildren(plugin, "after the first open");
        EXPECT_TRUE(plugin.plugin.unload());
    }));
}

TEST(Vst3ForkDuringFirstOpen, ChildrenEndWhereverTheLoadOrTheFirstOpenJustRegisteredAForkHandler)
{
    ScratchDataFolder data;
    EXPECT_TRUE(inHostProcess([] {
        std::unique_ptr<HostedPlugin> plugin;
        std::atomic<bool> opened{false};
        forked::expectChildrenEndAfterEachRegistration(
            [&] {
                plugin = std::make_unique<HostedPlugin>();
                forked::setPhase(forked::TheFirstOpen);
                opened.store(plugin->ready() && openAndClose(plugin->getFactory));
            },
            [&plugin] { return openAndClose(plugin->getFactory); }, [&plugin] { return plugin->library(); },
            std::chrono::seconds(5));
        EXPECT_TRUE(opened.load()) << ::dlerror();
        EXPECT_TRUE(plugin->plugin.unload());
    }));
}

TEST(Vst3ForkDuringFirstOpen, AChildExitsOrUnloadsTheLibraryWhileAnotherThreadMakesAnEditor)
{
    ScratchDataFolder data;
    EXPECT_TRUE(inHostProcess([] {
        HostedPlugin plugin;
        auto leaveHalfMade = plugin.plugin.entry<void()>("probeLeaveHalfMadeEditor");
        auto endHalfMade = plugin.plugin.entry<void()>("probeEndHalfMadeEditor");
        ASSERT_TRUE(plugin.ready() && leaveHalfMade && endHalfMade) << ::dlerror();
        // An instance with its editor was open and closed before: the objects an editor uses are all made.
        ASSERT_TRUE(openAndClose(plugin.getFactory));
        leaveHalfMade();
        forkChildren(plugin, "while an editor is half made");
        endHalfMade();
        EXPECT_TRUE(plugin.plugin.unload());
    }));
}

} // namespace
