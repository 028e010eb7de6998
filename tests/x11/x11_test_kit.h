#pragma once
// What the editor tests under X11 need of a display and of a host: the test program's Xvfb server (or a skip when
// Xvfb is not installed), a top-level window standing for the host's window, synthetic pointer events sent to a
// window, the windows inside a window, and a screenshot of a window as RGBA pixels.

// Include it after every other header: Xlib's macros (None, Bool, Status) clash with C++ names.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_window.h"
#include "platform/xdnd_source.h"
#include "support/xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#define QDX2_REQUIRE_XVFB()                                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!x11_test::Xvfb::instance().ok())                                                                          \
            GTEST_SKIP() << x11_test::Xvfb::instance().why();                                                          \
    } while (0)

namespace x11_test
{

// Xlib's default error handler ends the process. Calls on the windows of other clients (the editors' connections,
// another process), which may go away at any moment, run while an object of this class lives: the errors of its
// display are counted instead, those of other displays go to the handler it replaced. Traps may nest; they live on
// the test's thread.
class TrappedErrors
{
public:
    explicit TrappedErrors(Display* d) : display(d), outer(innermost())
    {
        XSync(display, False); // errors of earlier calls are not this trap's
        if (!outer)
            replaced() = XSetErrorHandler(record);
        innermost() = this;
    }
    ~TrappedErrors()
    {
        XSync(display, False);
        innermost() = outer;
        if (!outer)
            XSetErrorHandler(replaced());
    }
    TrappedErrors(const TrappedErrors&) = delete;
    TrappedErrors& operator=(const TrappedErrors&) = delete;

    // True when a call made since the trap was set failed.
    bool failed()
    {
        XSync(display, False);
        return errors != 0;
    }

private:
    static int record(Display* d, XErrorEvent* error)
    {
        for (TrappedErrors* trap = innermost(); trap; trap = trap->outer)
            if (trap->display == d)
            {
                ++trap->errors;
                return 0;
            }
        return replaced() ? replaced()(d, error) : 0;
    }
    static TrappedErrors*& innermost()
    {
        static TrappedErrors* trap = nullptr;
        return trap;
    }
    static XErrorHandler& replaced()
    {
        static XErrorHandler handler = nullptr;
        return handler;
    }

    Display* display;
    TrappedErrors* outer;
    int errors = 0;
};

// True while the window exists (asked on the display given).
inline bool windowExists(Display* display, Window w)
{
    TrappedErrors trap(display);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, w, &attributes) != 0 && !trap.failed();
}

// The deepest window the screen shows at the point; windows that go away meanwhile end the walk where it is.
inline Window topWindowAt(Display* display, int rootX, int rootY)
{
    TrappedErrors trap(display);
    Window current = DefaultRootWindow(display), child = 0;
    int x = 0, y = 0;
    while (XTranslateCoordinates(display, DefaultRootWindow(display), current, rootX, rootY, &x, &y, &child) &&
           child)
        current = child;
    return current;
}

// The host's side: its own connection and a top-level window the editor goes into.
class FakeHostWindow
{
public:
    // On the display named (DISPLAY's when null).
    FakeHostWindow(int width = 1100, int height = 900, const char* displayName = nullptr)
    {
        display = XOpenDisplay(displayName);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x303030);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~FakeHostWindow()
    {
        if (display)
        {
            if (window)
                XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    // The host destroys its window first.
    void destroy()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    // The windows inside the window (the host window's when 0): none when it is gone.
    std::vector<Window> children(Window of = 0) const
    {
        TrappedErrors trap(display);
        std::vector<Window> out;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, of ? of : window, &root, &parent, &list, &count) && list)
        {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    }
    // Top-level windows that are mapped override-redirect windows (popup menus) or have a title.
    std::vector<Window> popups() const
    {
        TrappedErrors trap(display); // other clients' windows may go while they are looked at
        std::vector<Window> out;
        for (Window w : children(DefaultRootWindow(display)))
        {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, w, &a) && a.override_redirect && a.map_state == IsViewable)
                out.push_back(w);
        }
        return out;
    }
    bool geometry(Window w, int& x, int& y, int& width, int& height) const
    {
        TrappedErrors trap(display);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, w, &a))
            return false;
        x = a.x;
        y = a.y;
        width = a.width;
        height = a.height;
        return true;
    }
    // A pointer event at (x, y) of the target window, with the screen point the server would give it.
    void send(Window target, int type, int x, int y, unsigned button = 1, unsigned state = 0)
    {
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
        XEvent e{};
        e.type = type;
        if (type == MotionNotify)
        {
            e.xmotion.window = target;
            e.xmotion.x = x;
            e.xmotion.y = y;
            e.xmotion.x_root = rootX;
            e.xmotion.y_root = rootY;
            e.xmotion.state = state;
            e.xmotion.same_screen = True;
        }
        else
        {
            e.xbutton.window = target;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.x_root = rootX;
            e.xbutton.y_root = rootY;
            e.xbutton.button = button;
            e.xbutton.state = state;
            e.xbutton.same_screen = True;
        }
        const long mask = type == MotionNotify ? PointerMotionMask
                          : type == ButtonPress ? ButtonPressMask
                                                : ButtonReleaseMask;
        XSendEvent(display, target, True, mask, &e);
        XSync(display, False);
    }
    void click(Window target, int x, int y, unsigned button = 1)
    {
        send(target, ButtonPress, x, y, button);
        send(target, ButtonRelease, x, y, button, button == 1 ? Button1Mask : Button3Mask);
    }
    // The window's pixels as RGBA rows, each channel scaled from its width in the window's visual to 8 bits.
    std::vector<uint8_t> screenshot(Window w, int& width, int& height) const
    {
        std::vector<uint8_t> rgba;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, w, &a))
            return rgba;
        width = a.width;
        height = a.height;
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return rgba;
        const Channel red(a.visual->red_mask), green(a.visual->green_mask), blue(a.visual->blue_mask);
        rgba.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* d = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                d[0] = red.of(p);
                d[1] = green.of(p);
                d[2] = blue.of(p);
                d[3] = 255;
            }
        XDestroyImage(image);
        return rgba;
    }

    Display* display = nullptr;
    Window window = 0;

private:
    // One channel of a TrueColor pixel: its bits under the mask, scaled to 0..255 (rounded).
    struct Channel
    {
        explicit Channel(unsigned long m) : mask(m)
        {
            while (mask && !((mask >> shift) & 1))
                ++shift;
            top = mask >> shift;
        }
        uint8_t of(unsigned long pixel) const
        {
            if (top == 0)
                return 0;
            return static_cast<uint8_t>((((pixel & mask) >> shift) * 255 + top / 2) / top);
        }
        unsigned long mask;
        int shift = 0;
        unsigned long top = 0;
    };
};

// Open file descriptors of the process.
inline int countOpenFiles()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd"))
    {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Waits until the server has handled what the editors sent, and each has in its queue what came for it: a round
// trip on each editor's connection (a pointer query, which waits for the server's answer). An event the host sent
// an editor (the host's sends wait for the server), or a window an editor asked for, is then there for the next
// turn. Each editor is a view manager (null when its editor is not open). The host's connection is not used: a
// forked second process may share it.
template <typename... ViewMans>
void settle(ViewMans*... editors)
{
    const auto roundTrip = [](platform::UiConnection* connection) {
        if (connection)
            connection->getModifiers();
    };
    (roundTrip(editors ? editors->getConnection() : nullptr), ...);
}

// Turns (a host's idle call, a run of its loop, serving another program) until done() holds; false when it still
// does not after the limit, which only keeps a fault from holding up the run. For what takes its own time: another
// process, or an answer the editor gives up waiting for.
template <typename Turn, typename Done>
bool turnUntil(Turn turn, Done done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        turn();
    }
    return true;
}

} // namespace x11_test

namespace x11_test
{

// Another program dragging over a window with the XDND protocol (version 5): it offers the given types, and
// answers the conversion request of a drop with the text.
class XdndSource
{
public:
    XdndSource(Display* d, std::vector<std::string> offered, std::string text)
        : display(d), types(std::move(offered)), content(std::move(text))
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        std::vector<Atom> atoms;
        for (const std::string& t : types)
            atoms.push_back(XInternAtom(display, t.c_str(), False));
        XChangeProperty(display, window, XInternAtom(display, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), window, CurrentTime);
        XSync(display, False);
    }
    ~XdndSource() { XDestroyWindow(display, window); }

    void message(Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = XInternAtom(display, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XSync(display, False);
    }
    void enter(Window target) { message(target, "XdndEnter", (5L << 24) | 1, 0, 0, 0); }
    void position(Window target, int rootX, int rootY, const char* action = "XdndActionCopy")
    {
        message(target, "XdndPosition", 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                static_cast<long>(XInternAtom(display, action, False)));
    }
    void leave(Window target) { message(target, "XdndLeave", 0, 0, 0, 0); }
    void dropOn(Window target) { message(target, "XdndDrop", 0, CurrentTime, 0, 0); }
    // Serves waiting conversion requests and reads the target's status and finish answers.
    void serve()
    {
        XSync(display, False);
        while (XPending(display))
        {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest)
            {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(content.data()),
                                static_cast<int>(content.size()));
                platform::answerSelectionRequest(display, r, r.property);
                XSync(display, False);
            }
            else if (e.type == ClientMessage)
            {
                const std::string name = atomName(e.xclient.message_type);
                if (name == "XdndStatus")
                {
                    accepted = e.xclient.data.l[1] & 1;
                    statusAction = atomName(static_cast<Atom>(e.xclient.data.l[4]));
                    ++statuses;
                }
                else if (name == "XdndFinished")
                {
                    finished = true;
                    finishedAccepted = e.xclient.data.l[1] & 1;
                    finishedAction = atomName(static_cast<Atom>(e.xclient.data.l[2]));
                }
            }
        }
    }

    Display* display;
    Window window = 0;
    std::vector<std::string> types;
    std::string content;
    bool accepted = false;
    int statuses = 0;
    std::string statusAction;
    bool finished = false;
    bool finishedAccepted = false;
    std::string finishedAction;

private:
    std::string atomName(Atom a)
    {
        char* n = a ? XGetAtomName(display, a) : nullptr;
        std::string s = n ? n : "";
        if (n)
            XFree(n);
        return s;
    }
};

// Another program's drop target (XDND version 5) on a connection of its own: a top-level window that records the
// types a drag offers, answers its positions with the action asked (accepting when wanted), and on a drop fetches
// the data of each type in `fetch` in turn (also in parts, INCR) and then finishes. A slow one answers positions
// statusDelay late, answers once more right after a drop, and fetches fetchDelay after the drop.
class XdndTarget
{
public:
    XdndTarget(int x, int y, int width, int height, std::vector<std::string> toFetch, bool accept = true)
        : fetch(std::move(toFetch)), accepting(accept)
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x204060);
        const long version = 5;
        XChangeProperty(display, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~XdndTarget()
    {
        if (!display)
            return;
        if (window)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The window goes away (the target program closes).
    void destroy()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    // Handles what arrived.
    void serve()
    {
        if (display)
            XSync(display, False);
        while (display && XPending(display))
        {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionNotify)
                received(e.xselection);
            else if (e.type == ClientMessage)
                message(e.xclient);
            else if (e.type == PropertyNotify && incremental && e.xproperty.state == PropertyNewValue &&
                     e.xproperty.atom == atom("QDX2_TEST_DROP"))
                part();
        }
        if (display && !silent)
            due();
    }

    Display* display = nullptr;
    Window window = 0;
    std::vector<std::string> fetch;
    bool accepting = true;
    bool silent = false; // reads what comes but never answers (a program that hangs)
    std::vector<std::string> offered; // the types of the last enter
    std::string action;               // the action of the last position
    int entered = 0;
    int positions = 0;
    int left = 0;
    int dropped = 0;
    std::vector<std::pair<std::string, std::string>> data; // type, text fetched
    bool finished = false;
    std::vector<std::string> log; // the XDND messages in the order they came
    int parts = 0;                // data parts received in INCR transfers
    std::chrono::milliseconds statusDelay{0};
    std::chrono::milliseconds fetchDelay{0};

private:
    using Clock = std::chrono::steady_clock;
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    std::string name(Atom a)
    {
        char* n = a ? XGetAtomName(display, a) : nullptr;
        std::string s = n ? n : "";
        if (n)
            XFree(n);
        return s;
    }
    void reply(const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent r{};
        r.xclient.type = ClientMessage;
        r.xclient.window = source;
        r.xclient.message_type = atom(type);
        r.xclient.format = 32;
        r.xclient.data.l[0] = static_cast<long>(window);
        r.xclient.data.l[1] = l1;
        r.xclient.data.l[2] = l2;
        r.xclient.data.l[3] = l3;
        r.xclient.data.l[4] = l4;
        XSendEvent(display, source, False, NoEventMask, &r);
        XSync(display, False);
    }
    void message(const XClientMessageEvent& m)
    {
        const std::string type = name(m.message_type);
        if (type == "XdndEnter")
        {
            ++entered;
            source = static_cast<Window>(m.data.l[0]);
            offered.clear();
            if (m.data.l[1] & 1)
            {
                Atom actual = None;
                int format = 0;
                unsigned long count = 0, rest = 0;
                unsigned char* list = nullptr;
                if (XGetWindowProperty(display, source, atom("XdndTypeList"), 0, 64, False, XA_ATOM, &actual,
                                       &format, &count, &rest, &list) == Success && list)
                {
                    for (unsigned long i = 0; i < count; ++i)
                        offered.push_back(name(reinterpret_cast<Atom*>(list)[i]));
                    XFree(list);
                }
            }
            else
                for (int i = 2; i <= 4; ++i)
                    if (m.data.l[i])
                        offered.push_back(name(static_cast<Atom>(m.data.l[i])));
        }
        else if (type == "XdndPosition")
        {
            ++positions;
            action = name(static_cast<Atom>(m.data.l[4]));
            statusDue.push_back(Clock::now() + statusDelay);
        }
        else if (type == "XdndLeave")
            ++left;
        else if (type == "XdndDrop")
        {
            ++dropped;
            next = 0;
            if (statusDelay.count() > 0 && !silent)
                reply("XdndStatus", accepting ? 1 : 0, 0, 0, accepting ? static_cast<long>(atom(action.c_str())) : 0);
            fetchDue = Clock::now() + fetchDelay;
            fetchWaiting = true;
        }
        if (type.rfind("Xdnd", 0) == 0)
            log.push_back(type);
    }
    // Answers and fetches that are due.
    void due()
    {
        const Clock::time_point now = Clock::now();
        while (!statusDue.empty() && statusDue.front() <= now)
        {
            statusDue.erase(statusDue.begin());
            reply("XdndStatus", accepting ? 1 : 0, 0, 0, accepting ? static_cast<long>(atom(action.c_str())) : 0);
        }
        if (fetchWaiting && fetchDue <= now)
        {
            fetchWaiting = false;
            requestNext();
        }
    }
    void requestNext()
    {
        if (next < fetch.size())
        {
            XConvertSelection(display, atom("XdndSelection"), atom(fetch[next].c_str()), atom("QDX2_TEST_DROP"),
                              window, CurrentTime);
            XSync(display, False);
            return;
        }
        finished = true;
        reply("XdndFinished", 1, static_cast<long>(atom(action.c_str())), 0, 0);
    }
    // Reads and deletes the drop property: its type, and its bytes.
    std::string take(Atom& actual)
    {
        std::string text;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* bytes = nullptr;
        actual = None;
        if (XGetWindowProperty(display, window, atom("QDX2_TEST_DROP"), 0, 1 << 24, True, AnyPropertyType, &actual,
                               &format, &count, &rest, &bytes) == Success && bytes)
        {
            text.assign(reinterpret_cast<const char*>(bytes), format == 8 ? count : count * sizeof(long));
            XFree(bytes);
        }
        XSync(display, False);
        return text;
    }
    void received(const XSelectionEvent& s)
    {
        std::string text = "(refused)";
        if (s.property != None)
        {
            // In parts: our deletion of the INCR property asks for the first one.
            XSelectInput(display, window, PropertyChangeMask);
            Atom actual = None;
            text = take(actual);
            if (actual == atom("INCR"))
            {
                incremental = true;
                incrementalType = name(s.target);
                collected.clear();
                return;
            }
            XSelectInput(display, window, NoEventMask);
        }
        data.emplace_back(name(s.target), text);
        ++next;
        requestNext();
    }
    void part()
    {
        Atom actual = None;
        const std::string text = take(actual);
        if (!text.empty())
        {
            ++parts;
            collected += text;
            return;
        }
        incremental = false;
        XSelectInput(display, window, NoEventMask);
        data.emplace_back(incrementalType, collected);
        ++next;
        requestNext();
    }

    Window source = 0;
    size_t next = 0;
    std::vector<Clock::time_point> statusDue;
    Clock::time_point fetchDue;
    bool fetchWaiting = false;
    bool incremental = false;
    std::string incrementalType;
    std::string collected;
};

} // namespace x11_test
