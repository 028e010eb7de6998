#include "gui/AM_ViewControlHost.h"

#include "gui/AM_UndoObject.h"

#include <atomic>

namespace
{
std::atomic<AM_ViewControlHost::Resolver> hostResolver{nullptr};

// The services of a control without view manager: nothing to find, nothing to tell. Made before the library runs
// (constant initialisation) and never destroyed: a control may ask for them from an exit-time destructor, or from the
// default object host's destructor when a forked child unloads the library.
union NeutralHost
{
    constexpr NeutralHost() : host() {}
    ~NeutralHost() {}
    AM_ViewControlHost host;
};
constinit NeutralHost neutral;

AM_ViewControlHost& neutralHost()
{
    return neutral.host;
}
} // namespace

AM_ViewControlHost* AM_ViewControlHost::of(AM_ViewMan* viewMan)
{
    if (viewMan)
    {
        if (Resolver resolve = hostResolver.load(std::memory_order_acquire))
        {
            if (AM_ViewControlHost* host = resolve(viewMan))
                return host;
        }
    }
    return &neutralHost();
}

void AM_ViewControlHost::setResolver(Resolver resolver)
{
    hostResolver.store(resolver, std::memory_order_release);
}

void AM_ViewControlHost::addUndo(AM_UndoObject* record)
{
    // Nobody keeps the history: the record goes at once.
    delete record;
}
