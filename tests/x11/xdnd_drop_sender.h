#pragma once
// Another program that drags a file list to the editor, on an X connection of its own: with our own XDND drag
// source (as one of our editors in another host does), the drag goes to a screen point and is dropped there; or
// a sender of parts (INCR) that stops or goes away before its end. A partner process runs such a program while
// the test's process serves its editors.

#include "platform/xdnd_source.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x11_test_kit.h"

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

// Waits in the partner process until the condition holds or the time is up, serving its connection.
template <typename Serve, typename Done>
bool awaitIn(Serve serve, Done done, int ms = 8000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
    {
        serve();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    serve();
    return done();
}

// Runs the body in a process of its own (forked, with its own connections to the server), while this process
// turns its editors; answers what the body reported, or "(no answer)" when it did not end within the time.
inline std::string runPartner(const std::function<std::string()>& body, const std::function<void()>& turn,
                              int seconds = 40)
{
    int report[2] = {-1, -1};
    if (::pipe(report) != 0)
        return "(no pipe)";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "(no fork)";
    if (pid == 0)
    {
        ::close(report[0]);
        const std::string text = body();
        size_t written = 0;
        while (written < text.size())
        {
            const ssize_t n = ::write(report[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ended && std::chrono::steady_clock::now() < until)
    {
        turn();
        for (pollfd ready{report[0], POLLIN, 0}; ::poll(&ready, 1, 0) > 0; ready.revents = 0)
        {
            char buffer[4096];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
            {
                ended = true;
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(report[0]);
    return ended ? text : "(no answer)";
}

// Another program that drops a file list at the screen point of the window and sends it in parts (INCR): it
// announces `announced` bytes, sends `parts` parts of 64 KB and then nothing more; `sending` (-1: none) hears a
// byte when the first part was read. Answers "taken" or "not taken" when the drop was answered within waitMs,
// else "no end". One that vanishes destroys its window and closes its connection right after its last part
// instead, and answers "gone <its window>".
inline std::string dropInPartsThatStop(Window to, int x, int y, long announced, int parts, int sending, int waitMs,
                                       bool vanishes = false)
{
    Display* own = XOpenDisplay(nullptr);
    if (!own)
        return "no display";
    std::string result = "no end";
    {
        XdndSource files(own, {"text/uri-list"}, "");
        files.enter(to);
        files.position(to, x, y);
        if (!awaitIn([&] { files.serve(); }, [&] { return files.statuses > 0; }) || !files.accepted)
            result = "not accepted at the point";
        else
        {
            files.dropOn(to);
            const Atom finishedType = XInternAtom(own, "XdndFinished", False);
            const std::string part(64 * 1024, 'x');
            Window requestor = 0;
            Atom property = None;
            Atom type = None;
            int sent = 0;
            bool finished = false;
            bool accepted = false;
            bool gone = false;
            const auto lastPartSent = [&] {
                if (vanishes && sent == parts)
                    gone = true;
            };
            const auto serve = [&] {
                while (!gone && XPending(own))
                {
                    XEvent e;
                    XNextEvent(own, &e);
                    if (e.type == SelectionRequest)
                    {
                        const XSelectionRequestEvent& r = e.xselectionrequest;
                        requestor = r.requestor;
                        property = r.property;
                        type = r.target;
                        XSelectInput(own, requestor, PropertyChangeMask);
                        XChangeProperty(own, requestor, property, XInternAtom(own, "INCR", False), 32,
                                        PropModeReplace, reinterpret_cast<const unsigned char*>(&announced), 1);
                        platform::answerSelectionRequest(own, r, r.property);
                        lastPartSent();
                    }
                    else if (e.type == PropertyNotify && e.xproperty.window == requestor &&
                             e.xproperty.atom == property && e.xproperty.state == PropertyDelete)
                    {
                        if (sent == 1 && sending >= 0)
                            (void)::write(sending, "r", 1);
                        if (sent < parts)
                        {
                            XChangeProperty(own, requestor, property, type, 8, PropModeReplace,
                                            reinterpret_cast<const unsigned char*>(part.data()),
                                            static_cast<int>(part.size()));
                            ++sent;
                            lastPartSent();
                        }
                        else
                            ++sent;
                    }
                    else if (e.type == ClientMessage && e.xclient.message_type == finishedType)
                    {
                        finished = true;
                        accepted = e.xclient.data.l[1] & 1;
                    }
                    XSync(own, False);
                }
            };
            if (awaitIn(serve, [&] { return finished || gone; }, waitMs))
                result = gone ? "gone " + std::to_string(files.window) : accepted ? "taken" : "not taken";
        }
    } // the window goes
    XCloseDisplay(own);
    return result;
}

} // namespace x11_test
