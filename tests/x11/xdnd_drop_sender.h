#pragma once
// Another program that drags a file list with our own XDND drag source (as one of our editors in another host
// does), on an X connection of its own: the drag goes to a screen point and is dropped there.

#include "platform/xdnd_source.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <X11/Xlib.h>

namespace x11_test
{

// Drags the URI list to the screen point and drops it: "taken", "not taken", or "no end" when the target has not
// answered within the time. Data larger than largestProperty bytes (0: the server's request size) goes in
// parts. between runs after each round of the sender's events (the target's pump when it is in this process).
inline std::string dropWithOurSource(const std::string& uriList, int x, int y, size_t largestProperty,
                                     const std::function<void()>& between = {}, int seconds = 40)
{
    Display* own = XOpenDisplay(nullptr);
    if (!own)
        return "no display";
    platform::XdndSource::setLargestProperty(largestProperty);
    // The sender's own errors (a target window gone) end nothing.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 10, 10, 0, 0, 0);
    bool ended = false;
    bool taken = false;
    {
        platform::XdndSource drag(own, DefaultRootWindow(own));
        platform::UiDragOffer offer;
        offer.uriList = uriList;
        drag.move(window, offer, x, y, true);
        drag.end(true); // dropped once the target has answered the position
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!ended && std::chrono::steady_clock::now() < until)
        {
            while (!ended && XPending(own))
            {
                XEvent e;
                XNextEvent(own, &e);
                drag.handle(e, ended, taken);
            }
            ended = ended || drag.tick();
            if (between)
                between();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    XDestroyWindow(own, window);
    XCloseDisplay(own);
    XSetErrorHandler(previous);
    platform::XdndSource::setLargestProperty(0);
    return !ended ? "no end" : taken ? "taken" : "not taken";
}

} // namespace x11_test
