// A host that loaded the VST 2.4 plug-in with dlopen forks while one of its threads holds a lock of the plug-in
// for long: it handles a message of the object host, writes the debug log to an output that waits, or closes the
// last instance, whose save of a favourite waits for a file's lock that another process keeps. Every child ends, however it ends, and a child that opens an
// instance with its editor and closes them ends too.

#include "vst2_probe_host.h"

#include "support/forked_processes.h"
#include "support/hung_host_close.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{

constexpr forked::Ending kEndings[] = {forked::Ending::Exit, forked::Ending::QuickExit, forked::Ending::Unload,
                                       forked::Ending::Exec};

// Forks the children of the host: one for each way to end, and one that opens and closes an instance with its
// editor. True when every one ended as it should.
bool childrenEnd(Vst2ProbeHost& plugin, const char* scene)
{
    bool ended = true;
    for (forked::Ending ending : kEndings)
        if (!forked::forkedChildEnds(ending, plugin.library()))
        {
            ADD_FAILURE() << scene << ": a child that ends with " << nameOf(ending) << " did not end";
            ended = false;
        }
    const bool used = forked::forkedChildRuns([&plugin] { return plugin.openAndClose(); });
    EXPECT_TRUE(used) << scene << ": a child that opens and closes an instance did not end";
    return ended && used;
}

// Waits until the plug-in began a wait for another process's lock after `before` waits.
void waitForALockWait(Vst2ProbeHost& plugin, int before)
{
    while (plugin.lockWaits() == before)
        std::this_thread::yield();
}

// What one host process keeps between its steps.
struct Host
{
    std::unique_ptr<Vst2ProbeHost> plugin;
    AEffect* effect = nullptr;
    std::thread closing; // the instance's close, when the scene holds a lock in it
    bool closed = false;
};

using Hold = std::function<void(Host&)>;

TEST_F(Vst2Test, AForkedHostsChildrenEndAndUseThePluginWhateverLockAThreadHolds)
{
    // A first session makes the preset and its folder, where the tag file goes.
    ASSERT_TRUE(forked::inOwnProcess([this] {
        Vst2ProbeHost plugin(scratch, 300);
        ASSERT_TRUE(plugin.ready()) << ::dlerror();
        AEffect* e = plugin.open();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(plugin.makeChanges(e, 20));
        plugin.waitForMidi();
        Vst2ProbeHost::closeEditor(e);
        Vst2ProbeHost::close(e);
    }));
    const std::string preset = forked::fileUnder(scratch, "Mine.tvq");
    ASSERT_FALSE(preset.empty());

    struct Scene
    {
        const char* name;
        std::string heldFile; // its folder kept locked by another process; empty: none
        Hold hold;            // in the host: a thread of the plug-in takes the lock and keeps it
        Hold letGo;           // in the host, once the other process let go: the thread ends
    };
    const Scene scenes[] = {
        {"a thread inside a message of the object host", "", [](Host& h) { h.plugin->holdMessage(); },
         [](Host& h) { h.plugin->letMessageGo(); }},
        {"a thread inside a debug-log write that waits (a full pipe)", "", [](Host& h) { h.plugin->holdLogOutput(); },
         [](Host& h) { h.plugin->letLogGo(); }},
        {"the last instance's close, saving a favourite, waiting for the folder of the tag file",
         preset.substr(0, preset.rfind('/')) + "/Favourites.db.txt",
         [](Host& h) {
             h.plugin->makeChanges(h.effect, 22);
             h.plugin->waitForMidi();
             const int before = h.plugin->lockWaits();
             h.closing = std::thread([e = h.effect] {
                 Vst2ProbeHost::closeEditor(e);
                 Vst2ProbeHost::close(e);
             });
             waitForALockWait(*h.plugin, before);
         },
         [](Host& h) {
             h.closing.join();
             h.closed = true;
         }},
    };
    for (const Scene& scene : scenes)
    {
        auto host = std::make_shared<Host>();
        const std::string root = scratch;
        forked::Child process({[host, root, &scene] {
                                   host->plugin = std::make_unique<Vst2ProbeHost>(root, 3600 * 1000);
                                   host->effect = host->plugin->ready() ? host->plugin->open() : nullptr;
                                   if (!host->effect)
                                       return false;
                                   scene.hold(*host);
                                   return childrenEnd(*host->plugin, scene.name);
                               },
                               [host, &scene] {
                                   scene.letGo(*host);
                                   if (!host->closed)
                                   {
                                       Vst2ProbeHost::closeEditor(host->effect);
                                       Vst2ProbeHost::close(host->effect);
                                   }
                                   return host->plugin->unload();
                               }});
        // Made after the host, which would otherwise keep the other process's start line open.
        std::unique_ptr<forked::HungLockHolder> other;
        if (!scene.heldFile.empty())
        {
            other = std::make_unique<forked::HungLockHolder>(scene.heldFile);
            ASSERT_TRUE(other->locked()) << scene.name;
        }
        EXPECT_TRUE(process.step()) << scene.name;
        if (other)
        {
            EXPECT_TRUE(other->release()) << scene.name;
        }
        EXPECT_TRUE(process.step()) << scene.name;
        EXPECT_TRUE(process.join()) << scene.name;
    }
}

} // namespace
