// The X11 form of the editor's window system. Every Xlib call of the library is in this file, but those of a drag
// of ours over other programs' windows (xdnd_source.cpp, called from here under the same error trap).
//
// Errors: Xlib's default error handler ends the process. Every operation here installs a handler that records
// the errors of our own connections (and hands any other connection's error to the handler it replaced) and
// restores the previous handler before it returns. Only our code reads our connection, so its errors are always
// read while the handler is installed.

#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/notices.h"
#include "platform/ui_window.h"
#include "platform/xdnd_source.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

// Xlib's record of the current locale (see XlibLocale below). Not a call of Xlib's documented interface: a weak
// reference, so that the plug-in still loads with a libX11 that lacks it (null then; its fall-back is not made).
extern "C" __attribute__((weak)) void* _XlcCurrentLC();

namespace platform
{
namespace
{

// Xlib's record of the current locale as libX11 lays it out: its methods, its name and modifiers (the text
// XSetLocaleModifiers reports, allocated with malloc) and its private data. Xlib has no call that sets the
// modifiers to a text of the caller's choosing (it appends XMODIFIERS to what it is given); the input method's
// fall-back uses this record only when it holds the very text XSetLocaleModifiers reports.
struct XlibLocaleNames
{
    char* name;
    char* modifiers;
};
struct XlibLocale
{
    void* methods;
    XlibLocaleNames* core;
    void* opaque;
};

// ---- error trap --------------------------------------------------------------------------------------------------

// The connections of ours, each with the request number of its latest error (0: none yet), and the lock that
// guards them and the handler below. Made once and never destroyed: a connection may be closed from an exit-time
// destructor of its owner (a host's global object), after every destructible static of this file would be gone.
struct Connections
{
    std::mutex mutex;
    std::map<Display*, unsigned long> displays;
};
Connections& connections()
{
    // In static storage rather than on the heap, so an unloaded library leaves no block behind.
    alignas(Connections) static unsigned char storage[sizeof(Connections)];
    static Connections* const made = ::new (static_cast<void*>(storage)) Connections;
    return *made;
}
std::mutex& connectionsMutex() { return connections().mutex; }
// Made while the library loads (platform/made_at_load.h); a forked child finds the connections whole and their lock
// free, registered once they are made (platform/fork_safety.h).
[[gnu::constructor(kMadeAtLoadPlatform)]] void makeConnectionsAtLoad()
{
    connections();
    guardAcrossFork<&connectionsMutex>();
}
XErrorHandler previousHandler = nullptr;
int trapDepth = 0;

int recordError(Display* display, XErrorEvent* error)
{
    const auto found = connections().displays.find(display);
    if (found != connections().displays.end())
    {
        found->second = std::max(found->second, error->serial);
        return 0;
    }
    if (previousHandler)
        return previousHandler(display, error);
    return 0;
}

// Installs the recording handler for the lifetime of the object; nested traps share one installation. It tells
// whether a request of its connection made since it was set failed; an error of an earlier request that comes in
// meanwhile (a message to a window that is gone, sent without waiting) is not its.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* checked) : display(checked)
    {
        std::lock_guard<std::mutex> lock(connections().mutex);
        if (trapDepth++ == 0)
            previousHandler = XSetErrorHandler(recordError);
        firstRequest = NextRequest(display);
    }
    ~ErrorTrap()
    {
        std::lock_guard<std::mutex> lock(connections().mutex);
        if (--trapDepth == 0)
        {
            XSetErrorHandler(previousHandler);
            previousHandler = nullptr;
        }
    }
    // True when a request of the connection made since the trap was set failed (synced first to see them).
    bool failed()
    {
        XSync(display, False);
        std::lock_guard<std::mutex> lock(connections().mutex);
        const auto found = connections().displays.find(display);
        return found != connections().displays.end() && found->second >= firstRequest;
    }

private:
    Display* display;
    unsigned long firstRequest = 0;
};

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | FocusChangeMask;

// The bytes of a dropped text we take at most: far more than any list of files a user drags (9,000 presets of
// another editor are about 1.1 MB); a larger one is refused whole, with a message saying why.
constexpr size_t kMaxDropBytes = size_t{64} << 20;
// A drop that comes in parts (INCR) is cut off when the next part takes longer than this: the time our own drags
// give a target to ask for each part.
constexpr std::chrono::milliseconds kDropPartWait = XdndSource::kFinishWait;

int shiftOf(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++s;
    }
    return s;
}

// True when the display is on this machine (":0", "unix:0"): only there can the server map our shared memory.
bool isLocalDisplay(const char* name)
{
    if (!name)
        return false;
    const char* colon = std::strrchr(name, ':');
    if (!colon)
        return false;
    const size_t host = static_cast<size_t>(colon - name);
    return host == 0 || (host == 4 && std::strncmp(name, "unix", 4) == 0);
}

// The pixel bits of each 8-bit channel value in a TrueColor visual: the value scaled to the width of the channel's
// mask (5 or 6 bits at depth 16, 8 at 24, 10 at 30), rounded to the nearest step, and moved to the mask's place.
struct PixelFormat
{
    uint32_t red[256] = {};
    uint32_t green[256] = {};
    uint32_t blue[256] = {};

    void setMasks(unsigned long redMask, unsigned long greenMask, unsigned long blueMask)
    {
        fill(red, redMask);
        fill(green, greenMask);
        fill(blue, blueMask);
    }

private:
    static void fill(uint32_t (&table)[256], unsigned long mask)
    {
        mask &= 0xffffffffUL;
        const int shift = shiftOf(mask);
        int bits = 0;
        while (bits < 32 - shift && ((mask >> (shift + bits)) & 1))
            ++bits;
        const uint64_t top = bits > 0 ? (uint64_t{1} << bits) - 1 : 0;
        for (uint64_t v = 0; v < 256; ++v)
            table[v] = static_cast<uint32_t>(((v * top + 127) / 255) << shift);
    }
};

// Converts the rectangle (srcX, srcY, w, h) of the RGBA buffer into 32-bit pixels of the visual, rows of
// `stride` bytes from `out`.
void convertRows(const uint8_t* rgba, int bufferWidth, int srcX, int srcY, int w, int h, char* out, size_t stride,
                 const PixelFormat& format)
{
    for (int row = 0; row < h; ++row)
    {
        const uint8_t* s = rgba + (static_cast<size_t>(srcY + row) * bufferWidth + srcX) * 4;
        uint32_t* d = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride);
        for (int col = 0; col < w; ++col, s += 4)
            d[col] = format.red[s[0]] | format.green[s[1]] | format.blue[s[2]];
    }
}

class UiX11 final : public UiConnection
{
public:
    UiX11(Display* d, bool sharedMemoryWanted) : display(d)
    {
        {
            std::lock_guard<std::mutex> lock(connections().mutex);
            connections().displays[display] = 0;
        }
        ErrorTrap trap(display);
        screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        // A 24-bit TrueColor visual, else the screen's default one (a 16-bit remote session, a 30-bit screen): the
        // picture is converted to the visual's channel widths.
        XVisualInfo info{};
        if (XMatchVisualInfo(display, screen, 24, TrueColor, &info))
        {
            visual = info.visual;
            depth = 24;
        }
        else
        {
            visual = DefaultVisual(display, screen);
            depth = DefaultDepth(display, screen);
        }
        colormap = XCreateColormap(display, root, visual, AllocNone);
        pixelFormat.setMasks(visual->red_mask, visual->green_mask, visual->blue_mask);
        const char* names[] = {"WM_PROTOCOLS",     "WM_DELETE_WINDOW", "_XEMBED_INFO",     "XdndAware",
                               "XdndEnter",        "XdndPosition",     "XdndStatus",       "XdndLeave",
                               "XdndDrop",         "XdndFinished",     "XdndSelection",    "XdndTypeList",
                               "XdndActionCopy",   "XdndActionMove",   "text/uri-list",    "application/x-qdx2-item",
                               "QDX2_DROP",        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
                               "_NET_WM_NAME",     "UTF8_STRING",      "WM_STATE"};
        XInternAtoms(display, const_cast<char**>(names), kAtomCount, False, atoms);
        sharedMemory = sharedMemoryWanted && isLocalDisplay(DisplayString(display)) && XShmQueryExtension(display);
    }

    ~UiX11() override
    {
        {
            ErrorTrap trap(display);
            while (!sharedImages.empty())
                releaseSharedImage(sharedImages.begin()->first);
            // A drag of ours still offered to another program: its target hears that it left.
            dragOut.reset();
            // A drop from another program that was not answered yet: it was not taken.
            if (fetch.pending || answer.pending)
                endIncomingDrop(UiDropResult::Refused);
            closeInputMethod();
            for (Window w : std::set<Window>(windows))
                if (topLevels.count(w))
                    XDestroyWindow(display, w);
            for (Window w : std::set<Window>(windows))
                XDestroyWindow(display, w);
            if (gc)
                XFreeGC(display, gc);
            XFreeColormap(display, colormap);
            XSync(display, False);
            XCloseDisplay(display);
        }
        std::lock_guard<std::mutex> lock(connections().mutex);
        connections().displays.erase(display);
    }

    bool isHeadless() const override { return false; }
    int getFileDescriptor() const override { return ConnectionNumber(display); }

    UiWindow createChild(uint64_t parent, int width, int height) override
    {
        if (parent == 0 || width <= 0 || height <= 0)
            return 0;
        ErrorTrap trap(display);
        Window w = makeWindow(static_cast<Window>(parent), 0, 0, width, height, false);
        if (trap.failed() || !w)
        {
            // The parent does not exist (BadWindow): nothing was made that needs freeing but the id.
            if (w)
                XDestroyWindow(display, w);
            XSync(display, False);
            return 0;
        }
        // Embedding information: version 0, mapped.
        const long embed[2] = {0, 1};
        XChangeProperty(display, w, atom(kXEmbedInfo), atom(kXEmbedInfo), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(embed), 2);
        XMapWindow(display, w);
        XSync(display, False);
        if (trap.failed())
            return 0;
        windows.insert(w);
        takeText(w);
        return w;
    }

    UiWindow createPopup(int screenX, int screenY, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return 0;
        ErrorTrap trap(display);
        const UiRect s = getScreenSize();
        const int x = std::max(0, std::min(screenX, s.width - width));
        const int y = std::max(0, std::min(screenY, s.height - height));
        Window w = makeWindow(root, x, y, width, height, true);
        XMapRaised(display, w);
        XFlush(display);
        if (trap.failed())
            return 0;
        windows.insert(w);
        topLevels.insert(w);
        return w;
    }

    UiWindow createDialog(UiWindow owner, const char* title, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return 0;
        ErrorTrap trap(display);
        UiRect ownerRect{0, 0, 0, 0};
        const UiRect s = getScreenSize();
        int x = (s.width - width) / 2;
        int y = (s.height - height) / 2;
        if (owner && getScreenRect(owner, ownerRect))
        {
            x = ownerRect.x + (ownerRect.width - width) / 2;
            y = ownerRect.y + (ownerRect.height - height) / 2;
        }
        Window w = makeWindow(root, x, y, width, height, false);
        const char* text = title ? title : "";
        XStoreName(display, w, text);
        XChangeProperty(display, w, atom(kNetWmName), atom(kUtf8String), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
        Atom protocols[1] = {atom(kWmDeleteWindow)};
        XSetWMProtocols(display, w, protocols, 1);
        Atom type = atom(kNetWmWindowTypeDialog);
        XChangeProperty(display, w, atom(kNetWmWindowType), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        if (owner)
            XSetTransientForHint(display, w, topLevelOf(static_cast<Window>(owner)));
        XSizeHints hints{};
        hints.flags = PPosition | PMinSize | PMaxSize;
        hints.x = x;
        hints.y = y;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        XSetWMNormalHints(display, w, &hints);
        XMapRaised(display, w);
        XFlush(display);
        if (trap.failed())
            return 0;
        windows.insert(w);
        topLevels.insert(w);
        takeText(w);
        return w;
    }

    void destroyWindow(UiWindow window) override
    {
        const Window w = static_cast<Window>(window);
        if (!windows.count(w))
            return;
        ErrorTrap trap(display);
        // A drop from another program that this window was fetching or carrying out was not taken.
        if ((fetch.pending && fetch.target == w) || (answer.pending && answer.target == w))
            endIncomingDrop(UiDropResult::Refused);
        windows.erase(w);
        topLevels.erase(w);
        if (dragSource && dragTarget == w)
            dragSource = 0;
        releaseSharedImage(w);
        if (dragOut)
            dragOut->forget(w);
        dropInputContext(w);
        // A window whose parent the host already destroyed is gone: BadWindow is trapped here.
        XDestroyWindow(display, w);
        XSync(display, False);
        // Its events still in the queue are dropped by nextEvent (the window is no longer ours).
    }

    void setBounds(UiWindow window, int x, int y, int width, int height) override
    {
        if (!windows.count(static_cast<Window>(window)) || width <= 0 || height <= 0)
            return;
        ErrorTrap trap(display);
        XMoveResizeWindow(display, static_cast<Window>(window), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XFlush(display);
    }

    bool getScreenRect(UiWindow window, UiRect& out) override
    {
        const Window w = static_cast<Window>(window);
        ErrorTrap trap(display);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, w, &attributes))
            return false;
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child))
            return false;
        if (trap.failed())
            return false;
        out = {x, y, attributes.width, attributes.height};
        return true;
    }

    UiWindow getParentWindow(UiWindow window) override
    {
        const Window w = static_cast<Window>(window);
        if (w == 0 || w == root)
            return 0;
        ErrorTrap trap(display);
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == 0 || parent == rootReturn)
            return 0;
        // A window the window manager manages carries WM_STATE; its parent is the manager's frame, not the host's.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool managed = XGetWindowProperty(display, w, atom(kWmState), 0, 0, False, AnyPropertyType, &type,
                                                &format, &items, &after, &data) == Success &&
                             type != 0;
        if (data)
            XFree(data);
        if (managed || trap.failed())
            return 0;
        return parent;
    }

    void setWindowSize(UiWindow window, int width, int height) override
    {
        if (window == 0 || width <= 0 || height <= 0)
            return;
        ErrorTrap trap(display);
        XResizeWindow(display, static_cast<Window>(window), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        // Synced so that a window that is gone shows as an error here, not at a later call.
        XSync(display, False);
    }

    UiRect getScreenSize() override
    {
        return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    }

    bool getPointer(int& screenX, int& screenY) override
    {
        unsigned mask = 0;
        return queryPointer(screenX, screenY, mask);
    }

    uint32_t getModifiers() override
    {
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        return queryPointer(x, y, mask) ? modifiersOf(mask) : 0;
    }

    void setFocus(UiWindow window) override
    {
        if (!windows.count(static_cast<Window>(window)))
            return;
        ErrorTrap trap(display);
        XSetInputFocus(display, static_cast<Window>(window), RevertToParent, CurrentTime);
        XFlush(display);
    }

    bool grabInput(UiWindow window) override
    {
        if (!windows.count(static_cast<Window>(window)))
            return false;
        ErrorTrap trap(display);
        const Window w = static_cast<Window>(window);
        const int pointer = XGrabPointer(display, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        XFlush(display);
        return pointer == GrabSuccess;
    }

    void releaseInput() override
    {
        ErrorTrap trap(display);
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }

    void acceptDrops(UiWindow window) override
    {
        if (!windows.count(static_cast<Window>(window)))
            return;
        ErrorTrap trap(display);
        const long version = 5;
        XChangeProperty(display, static_cast<Window>(window), atom(kXdndAware), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XFlush(display);
    }

    void answerDragOver(UiWindow window, bool takes) override
    {
        if (!status.pending || static_cast<Window>(window) != status.target)
            return;
        ErrorTrap trap(display);
        answerStatus(takes);
    }

    void finishDrop(UiWindow window, UiDropResult result) override
    {
        if (!answer.pending || static_cast<Window>(window) != answer.target)
            return;
        ErrorTrap trap(display);
        endIncomingDrop(result);
    }

    bool typedOnlyWithShift(char32_t character) override
    {
        const KeySym sym = keysymOf(character);
        if (sym == NoSymbol)
            return false;
        ErrorTrap trap(display);
        // The keyboard's current group (layout) only: another layout the user may switch to does not count.
        XkbStateRec state{};
        const unsigned group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        bool shifted = false;
        for (int code = minCode; code <= maxCode; ++code)
        {
            const KeyCode key = static_cast<KeyCode>(code);
            if (XkbKeycodeToKeysym(display, key, group, 0) == sym)
                return false;
            if (XkbKeycodeToKeysym(display, key, group, 1) == sym)
                shifted = true;
        }
        return shifted;
    }

    bool isShownAt(UiWindow window, int screenX, int screenY) override
    {
        if (!windows.count(static_cast<Window>(window)))
            return false;
        ErrorTrap trap(display);
        const std::vector<Window> path = windowsAtPoint(display, root, screenX, screenY);
        return !path.empty() && path.back() == static_cast<Window>(window);
    }

    bool dragOutside(UiWindow source, const UiDragOffer& offer, int screenX, int screenY, bool copy) override
    {
        if (!windows.count(static_cast<Window>(source)))
            return true;
        ErrorTrap trap(display);
        if (!dragOut)
            dragOut = std::make_unique<XdndSource>(display, root);
        return dragOut->move(static_cast<Window>(source), offer, screenX, screenY, copy);
    }

    bool endDragOutside(bool dropIt) override
    {
        if (!dragOut)
            return false;
        ErrorTrap trap(display);
        return dragOut->end(dropIt);
    }

    void blit(UiWindow window, const uint8_t* rgba, int bufferWidth, int bufferHeight, int srcX, int srcY, int w,
              int h, int destX, int destY) override
    {
        const Window target = static_cast<Window>(window);
        if (!windows.count(target) || !rgba || w <= 0 || h <= 0)
            return;
        // Keep the rectangle inside the buffer whatever the caller sent.
        if (srcX < 0 || srcY < 0 || srcX + w > bufferWidth || srcY + h > bufferHeight)
            return;
        ErrorTrap trap(display);
        if (SharedImage* shared = sharedImageFor(target, bufferWidth, bufferHeight))
        {
            putShared(*shared, target, rgba, bufferWidth, srcX, srcY, w, h, destX, destY);
            return;
        }
        putThroughConnection(target, rgba, bufferWidth, srcX, srcY, w, h, destX, destY);
    }

    int countSharedMemoryBlits() const override { return sharedBlits; }

    void flush() override
    {
        ErrorTrap trap(display);
        XFlush(display);
    }

    bool nextEvent(UiEvent& out) override
    {
        ErrorTrap trap(display);
        // A position the editor did not answer (the event went elsewhere) is not taken; a drop whose data or
        // answer does not come in time was not taken.
        if (status.pending)
            answerStatus(false);
        if ((fetch.pending || answer.pending) && Clock::now() >= incomingDeadline)
        {
            if (parts.receiving)
                endStoppedParts();
            else
                endIncomingDrop(UiDropResult::Refused);
        }
        if (dragOut)
        {
            const Window source = dragOut->getSource();
            if (dragOut->tick())
                return dragFinished(source, false, out);
        }
        // The further characters of one key's text (an input method may give several at once).
        while (!pendingKeys.empty())
        {
            out = std::move(pendingKeys.front());
            pendingKeys.pop_front();
            if (windows.count(static_cast<Window>(out.window)))
                return true;
        }
        while (XPending(display) > 0)
        {
            XEvent e;
            XNextEvent(display, &e);
            // The input method's own events, and the keys it takes (a dead key, the keys of a Compose sequence
            // before the last): they are its, not the editor's.
            if (inputMethod && XFilterEvent(&e, None))
                continue;
            if (translate(e, out))
                return true;
        }
        return false;
    }

    int countWindows() const override { return static_cast<int>(windows.size()); }

private:
    enum AtomIndex
    {
        kWmProtocols,
        kWmDeleteWindow,
        kXEmbedInfo,
        kXdndAware,
        kXdndEnter,
        kXdndPosition,
        kXdndStatus,
        kXdndLeave,
        kXdndDrop,
        kXdndFinished,
        kXdndSelection,
        kXdndTypeList,
        kXdndActionCopy,
        kXdndActionMove,
        kUriList,
        kOwnItem,
        kDropProperty,
        kNetWmWindowType,
        kNetWmWindowTypeDialog,
        kNetWmName,
        kUtf8String,
        kWmState,
        kAtomCount
    };
    Atom atom(AtomIndex i) const { return atoms[i]; }

    Window makeWindow(Window parent, int x, int y, int width, int height, bool overrideRedirect)
    {
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        attributes.event_mask = kEventMask;
        attributes.override_redirect = overrideRedirect ? True : False;
        attributes.save_under = overrideRedirect ? True : False;
        return XCreateWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             depth, InputOutput, visual,
                             CWColormap | CWBorderPixel | CWBackPixel | CWEventMask | CWOverrideRedirect |
                                 CWSaveUnder,
                             &attributes);
    }

    // The pointer's screen position and the state of the buttons and modifier keys.
    bool queryPointer(int& screenX, int& screenY, unsigned& mask)
    {
        ErrorTrap trap(display);
        Window rootReturn = 0;
        Window child = 0;
        int windowX = 0;
        int windowY = 0;
        return XQueryPointer(display, root, &rootReturn, &child, &screenX, &screenY, &windowX, &windowY, &mask) ==
               True;
    }

    GC gcFor(Window w)
    {
        if (!gc)
            gc = XCreateGC(display, w, 0, nullptr);
        return gc;
    }

    // ---- the copy of pixels to a window ----

    // A window's image in a shared memory segment, the size of the buffer blitted to it: the server reads the
    // pixels from the segment, only the request goes through the connection.
    struct SharedImage
    {
        XShmSegmentInfo segment{};
        XImage* image = nullptr;
        int bufferWidth = 0;
        int bufferHeight = 0;
    };

    // The window's shared image for a buffer of that size, made (again) when there is none of that size; null when
    // shared memory does not work on this display, which is then not tried again.
    SharedImage* sharedImageFor(Window target, int bufferWidth, int bufferHeight)
    {
        if (!sharedMemory)
            return nullptr;
        auto found = sharedImages.find(target);
        if (found != sharedImages.end())
        {
            if (found->second->bufferWidth == bufferWidth && found->second->bufferHeight == bufferHeight)
                return found->second.get();
            releaseSharedImage(target); // the window's buffer was resized
        }
        auto shared = std::make_unique<SharedImage>();
        if (!attachSharedImage(*shared, bufferWidth, bufferHeight))
        {
            sharedMemory = false;
            return nullptr;
        }
        SharedImage* made = shared.get();
        sharedImages.emplace(target, std::move(shared));
        return made;
    }

    bool attachSharedImage(SharedImage& shared, int bufferWidth, int bufferHeight)
    {
        XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                        &shared.segment, static_cast<unsigned>(bufferWidth),
                                        static_cast<unsigned>(bufferHeight));
        if (!image)
            return false;
        // The pixels are written as 32-bit words in this machine's order (the server is on the same machine).
        if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
        {
            destroySharedXImage(image);
            return false;
        }
        const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
        shared.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shared.segment.shmid < 0)
        {
            destroySharedXImage(image);
            return false;
        }
        void* address = shmat(shared.segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1))
        {
            shmctl(shared.segment.shmid, IPC_RMID, nullptr);
            destroySharedXImage(image);
            return false;
        }
        shared.segment.shmaddr = image->data = static_cast<char*>(address);
        shared.segment.readOnly = False;
        bool attached = false;
        {
            ErrorTrap trap(display);
            attached = XShmAttach(display, &shared.segment) && !trap.failed();
        }
        // Marked for removal at once: the segment goes when both sides have detached, also if we never get to.
        shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        if (!attached)
        {
            shmdt(address);
            destroySharedXImage(image);
            return false;
        }
        shared.image = image;
        shared.bufferWidth = bufferWidth;
        shared.bufferHeight = bufferHeight;
        return true;
    }

    static void destroySharedXImage(XImage* image)
    {
        // The pixels are the segment's and the segment record is ours: only the image record is freed.
        image->data = nullptr;
        image->obdata = nullptr;
        XDestroyImage(image);
    }

    void releaseSharedImage(Window target)
    {
        auto found = sharedImages.find(target);
        if (found == sharedImages.end())
            return;
        std::unique_ptr<SharedImage> shared = std::move(found->second);
        sharedImages.erase(found);
        ErrorTrap trap(display);
        XShmDetach(display, &shared->segment);
        // The server has detached (and read every image sent from it) before we unmap the segment.
        XSync(display, False);
        sharedPutPending = false;
        shmdt(shared->segment.shmaddr);
        destroySharedXImage(shared->image);
    }

    void putShared(SharedImage& shared, Window target, const uint8_t* rgba, int bufferWidth, int srcX, int srcY, int w,
                   int h, int destX, int destY)
    {
        // The server may still be reading an image sent before: wait for it before writing the segment again.
        if (sharedPutPending)
            XSync(display, False);
        XImage* image = shared.image;
        const size_t stride = static_cast<size_t>(image->bytes_per_line);
        convertRows(rgba, bufferWidth, srcX, srcY, w, h, image->data + static_cast<size_t>(srcY) * stride + srcX * 4,
                    stride, pixelFormat);
        XShmPutImage(display, target, gcFor(target), image, srcX, srcY, destX, destY, static_cast<unsigned>(w),
                     static_cast<unsigned>(h), False);
        sharedPutPending = true;
        ++sharedBlits;
    }

    void putThroughConnection(Window target, const uint8_t* rgba, int bufferWidth, int srcX, int srcY, int w, int h,
                              int destX, int destY)
    {
        staging.resize(static_cast<size_t>(w) * h);
        convertRows(rgba, bufferWidth, srcX, srcY, w, h, reinterpret_cast<char*>(staging.data()),
                    static_cast<size_t>(w) * 4, pixelFormat);
        XImage image{};
        image.width = w;
        image.height = h;
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(staging.data());
        image.byte_order = LSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bytes_per_line = w * 4;
        image.bits_per_pixel = 32;
        image.red_mask = visual->red_mask;
        image.green_mask = visual->green_mask;
        image.blue_mask = visual->blue_mask;
        if (!XInitImage(&image))
            return;
        XPutImage(display, target, gcFor(target), &image, 0, 0, destX, destY, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    }

    Window topLevelOf(Window w)
    {
        Window current = w;
        for (int guard = 0; guard < 64; ++guard)
        {
            Window rootReturn = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count))
                return w;
            if (children)
                XFree(children);
            if (parent == rootReturn || parent == 0)
                return current;
            current = parent;
        }
        return w;
    }

    static uint32_t modifiersOf(unsigned state)
    {
        uint32_t m = 0;
        if (state & ShiftMask)
            m |= UiMod_Shift;
        if (state & ControlMask)
            m |= UiMod_Control;
        if (state & Mod1Mask)
            m |= UiMod_Alt;
        return m;
    }

    static UiKey keyOf(KeySym sym)
    {
        switch (sym)
        {
        case XK_Escape: return UiKey::Escape;
        case XK_BackSpace: return UiKey::Backspace;
        case XK_Tab:
        case XK_ISO_Left_Tab: return UiKey::Tab;
        case XK_Return:
        case XK_KP_Enter: return UiKey::Return;
        case XK_Left:
        case XK_KP_Left: return UiKey::Left;
        case XK_Right:
        case XK_KP_Right: return UiKey::Right;
        case XK_Up:
        case XK_KP_Up: return UiKey::Up;
        case XK_Down:
        case XK_KP_Down: return UiKey::Down;
        case XK_Delete:
        case XK_KP_Delete: return UiKey::Delete;
        case XK_Home:
        case XK_KP_Home: return UiKey::Home;
        case XK_End:
        case XK_KP_End: return UiKey::End;
        case XK_Page_Up: return UiKey::PageUp;
        case XK_Page_Down: return UiKey::PageDown;
        case XK_F1: return UiKey::F1;
        case XK_F2: return UiKey::F2;
        case XK_F3: return UiKey::F3;
        case XK_F4: return UiKey::F4;
        case XK_F5: return UiKey::F5;
        default: return UiKey::NoKey;
        }
    }

    // The Unicode character of a keysym (Latin-1 and the 0x01000000 range), 0 for none.
    static char32_t characterOf(KeySym sym)
    {
        if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
            return static_cast<char32_t>(sym);
        if ((sym & 0xff000000ul) == 0x01000000ul)
            return static_cast<char32_t>(sym & 0x00fffffful);
        // The keypad's characters "*", "+", ",", "-", ".", "/" and the digits sit 0xff80 above their ASCII codes.
        if (sym >= XK_KP_Multiply && sym <= XK_KP_9)
            return static_cast<char32_t>(sym - 0xff80);
        return 0;
    }

    // The keysym of a character (Latin-1 directly, other Unicode in the 0x01000000 range); NoSymbol for controls.
    static KeySym keysymOf(char32_t character)
    {
        if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
            return static_cast<KeySym>(character);
        if (character > 0xff && character <= 0x10ffff)
            return static_cast<KeySym>(0x01000000ul | character);
        return NoSymbol;
    }

    // True when Shift is part of how the layout types the pressed key's symbol ("+" is Shift and "=" on a US
    // keyboard): the same key without Shift types another symbol. The keypad's "+" is "+" either way, so Shift with
    // it stays a modifier.
    static bool shiftMadeTheSymbol(XKeyEvent key, KeySym typed)
    {
        if (!(key.state & ShiftMask))
            return false;
        key.state &= ~static_cast<unsigned>(ShiftMask);
        char text[16] = {};
        KeySym plain = NoSymbol;
        XLookupString(&key, text, sizeof text - 1, &plain, nullptr);
        return plain != typed;
    }

    // ---- typed text: the input method ----
    //
    // A window that takes text (the editor's, a dialog) gets an input context of the connection's input method:
    // dead keys and Compose sequences then type the characters they make, and an input method server's text comes
    // as typed. The method is the one the process's locale and modifiers name, as for every X program of the
    // host: Xlib's own (dead keys and the Compose table of the locale's character set: Latin-1's under "C",
    // Unicode's under a UTF-8 locale) unless the modifiers name a server. The locale is the host's and is never
    // set here. Without an input method (none can be opened) keys are read by their symbols alone.

    void takeText(Window w)
    {
        if (!inputMethodTried)
        {
            inputMethodTried = true;
            openInputMethod();
        }
        if (!inputMethod || !inputStyle)
            return;
        XIC context = XCreateIC(inputMethod, XNInputStyle, inputStyle, XNClientWindow, w, XNFocusWindow, w, nullptr);
        if (!context)
            return;
        inputContexts[w] = context;
        // The events the input method needs of the window besides ours.
        unsigned long wanted = 0;
        if (!XGetICValues(context, XNFilterEvents, &wanted, nullptr) &&
            (wanted & ~static_cast<unsigned long>(kEventMask)))
            XSelectInput(display, w, kEventMask | static_cast<long>(wanted));
    }

    void openInputMethod()
    {
        inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
        if (!inputMethod)
        {
            // The modifiers name a server that does not answer (XMODIFIERS names one that is not running): Xlib's
            // own method keeps dead keys and Compose. The modifiers are the process's: they are only read when an
            // input method is opened, which the host does on this same thread, and they are back exactly as they
            // were before this returns.
            char* current = XSetLocaleModifiers(nullptr);
            if (!current || !*current)
                return;
            const std::string previous = current;
            std::string restoring;
            if (!modifiersGiving(previous, restoring))
                inputMethod = openOwnMethodKeeping(display, current);
            else if (XSetLocaleModifiers("@im=none"))
            {
                inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
                XSetLocaleModifiers(restoring.c_str());
            }
            if (!inputMethod)
                return;
        }
        destroyedCallback.client_data = reinterpret_cast<XPointer>(this);
        destroyedCallback.callback = inputMethodDestroyed;
        XSetIMValues(inputMethod, XNDestroyCallback, &destroyedCallback, nullptr);
        // No window of ours shows what is being composed: the styles that need none, else no input contexts.
        XIMStyles* styles = nullptr;
        if (!XGetIMValues(inputMethod, XNQueryInputStyle, &styles, nullptr) && styles)
        {
            for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone})
                for (unsigned short i = 0; i < styles->count_styles && !inputStyle; ++i)
                    if (styles->supported_styles[i] == wanted)
                        inputStyle = wanted;
            XFree(styles);
        }
    }

    // What to give XSetLocaleModifiers for the process's modifiers to become `wanted`: Xlib appends the value of
    // XMODIFIERS to what it is given (and `wanted`, read back from Xlib, holds it already), so the text before that
    // value. False when `wanted` does not end with it (XMODIFIERS changed since the host set the modifiers): they
    // could not be put back that way. The environment is only read, never changed: another thread of the host may
    // read it at any time.
    static bool modifiersGiving(const std::string& wanted, std::string& given)
    {
        const char* fromEnvironment = std::getenv("XMODIFIERS");
        const std::string appended = fromEnvironment ? fromEnvironment : "";
        if (wanted.size() < appended.size() ||
            wanted.compare(wanted.size() - appended.size(), appended.size(), appended) != 0)
            return false;
        given = wanted.substr(0, wanted.size() - appended.size());
        return true;
    }

    // Xlib's own input method when XMODIFIERS changed since the host set its modifiers (which then cannot be set
    // back through XSetLocaleModifiers): Xlib's record of the locale names "@im=none" for the time of the open
    // only, and then holds the host's text again, the same block, untouched. Nothing is done unless the record
    // holds `hostModifiers`, the text XSetLocaleModifiers reports.
    static XIM openOwnMethodKeeping(Display* display, char* hostModifiers)
    {
        if (!_XlcCurrentLC)
            return nullptr;
        auto* locale = static_cast<XlibLocale*>(_XlcCurrentLC());
        if (!locale || !locale->core || locale->core->modifiers != hostModifiers)
            return nullptr;
        // Allocated as Xlib allocates the modifiers, which it frees when they are set while the open runs.
        char* naming = ::strdup("@im=none");
        if (!naming)
            return nullptr;
        locale->core->modifiers = naming;
        XIM opened = XOpenIM(display, nullptr, nullptr, nullptr);
        if (locale->core->modifiers == naming)
        {
            locale->core->modifiers = hostModifiers;
            std::free(naming);
        }
        return opened;
    }

    // An input method server that went away took its input contexts with it: keys are read by their symbols.
    static void inputMethodDestroyed(XIM, XPointer self, XPointer)
    {
        auto* connection = reinterpret_cast<UiX11*>(self);
        connection->inputMethod = nullptr;
        connection->inputContexts.clear();
    }

    void dropInputContext(Window w)
    {
        const auto found = inputContexts.find(w);
        if (found == inputContexts.end())
            return;
        XDestroyIC(found->second);
        inputContexts.erase(found);
    }

    void closeInputMethod()
    {
        while (!inputContexts.empty())
            dropInputContext(inputContexts.begin()->first);
        if (XIM method = inputMethod)
        {
            inputMethod = nullptr;
            XCloseIM(method);
        }
    }

    // The pressed key's symbol (NoSymbol when the input method gives none) and the text it types through the
    // window's input context, without control characters; no text for a window without one.
    std::u32string lookUpKey(XKeyEvent& key, KeySym& sym)
    {
        sym = NoSymbol;
        const auto found = inputContexts.find(key.window);
        if (found == inputContexts.end())
        {
            char text[16] = {};
            XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
            return {};
        }
        std::string text(64, '\0');
        Status status = XLookupNone;
        int length = Xutf8LookupString(found->second, &key, text.data(), static_cast<int>(text.size()), &sym, &status);
        if (status == XBufferOverflow && length > 0)
        {
            text.assign(static_cast<size_t>(length), '\0');
            length = Xutf8LookupString(found->second, &key, text.data(), length, &sym, &status);
        }
        if (status != XLookupKeySym && status != XLookupBoth)
            sym = NoSymbol;
        if ((status != XLookupChars && status != XLookupBoth) || length <= 0)
            return {};
        text.resize(std::min(static_cast<size_t>(length), text.size()));
        return printableCharacters(text);
    }

    // The characters of a UTF-8 text but the control characters; a byte that is not part of a well-formed
    // sequence is skipped.
    static std::u32string printableCharacters(const std::string& text)
    {
        static constexpr unsigned char kLeadBits[4] = {0x7f, 0x1f, 0x0f, 0x07};
        static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        std::u32string out;
        size_t i = 0;
        while (i < text.size())
        {
            const auto lead = static_cast<unsigned char>(text[i]);
            const size_t extra = lead < 0x80   ? 0
                                 : lead < 0xc0 ? 4 // a continuation byte without its lead
                                 : lead < 0xe0 ? 1
                                 : lead < 0xf0 ? 2
                                 : lead < 0xf8 ? 3
                                               : 4;
            bool good = extra < 4 && i + extra < text.size();
            char32_t c = good ? static_cast<char32_t>(lead & kLeadBits[extra]) : 0;
            for (size_t k = 1; good && k <= extra; ++k)
            {
                const auto next = static_cast<unsigned char>(text[i + k]);
                good = (next & 0xc0) == 0x80;
                c = (c << 6) | (next & 0x3f);
            }
            if (!good || c < kLeast[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            {
                ++i;
                continue;
            }
            i += extra + 1;
            if (c >= 0x20 && !(c >= 0x7f && c < 0xa0))
                out.push_back(c);
        }
        return out;
    }

    // The end of a drop offered to another program, for the window the drag started in.
    bool dragFinished(Window source, bool taken, UiEvent& out)
    {
        if (!windows.count(source))
            return false;
        out = UiEvent{};
        out.type = UiEventType::DragFinished;
        out.window = source;
        out.kind = taken ? 1 : 0;
        return true;
    }

    bool translate(XEvent& e, UiEvent& out)
    {
        const Window w = e.xany.window;
        // The sender of a drop in parts went away; the same window may also be the target of a drag of ours,
        // which hears of it below.
        if (e.type == DestroyNotify && parts.sender && e.xdestroywindow.window == parts.sender)
        {
            parts.sender = 0; // gone: nothing to unwatch
            endStoppedParts();
        }
        if (dragOut)
        {
            const Window source = dragOut->getSource();
            bool ended = false;
            bool taken = false;
            if (dragOut->handle(e, ended, taken))
                return ended && dragFinished(source, taken, out);
        }
        if (e.type == SelectionNotify)
            return receiveDrop(e.xselection, out);
        if (e.type == PropertyNotify)
            return receivePart(e.xproperty, out);
        if (!windows.count(w))
            return false;
        out = UiEvent{};
        out.window = w;
        switch (e.type)
        {
        case Expose:
            out.type = UiEventType::Paint;
            out.x = e.xexpose.x;
            out.y = e.xexpose.y;
            out.width = e.xexpose.width;
            out.height = e.xexpose.height;
            return true;
        case ButtonPress:
        case ButtonRelease: {
            const unsigned b = e.xbutton.button;
            out.x = e.xbutton.x;
            out.y = e.xbutton.y;
            out.rootX = e.xbutton.x_root;
            out.rootY = e.xbutton.y_root;
            out.modifiers = modifiersOf(e.xbutton.state);
            out.timeMs = static_cast<uint32_t>(e.xbutton.time);
            if (b >= 4 && b <= 7)
            {
                // The wheel: a press is one step; horizontal steps (6, 7) are not used.
                if (e.type != ButtonPress || b >= 6)
                    return false;
                out.type = UiEventType::Wheel;
                out.delta = b == 4 ? 1 : -1;
                return true;
            }
            if (b < 1 || b > 3)
                return false;
            out.type = e.type == ButtonPress ? UiEventType::ButtonDown : UiEventType::ButtonUp;
            out.button = static_cast<int>(b);
            return true;
        }
        case MotionNotify:
            out.type = UiEventType::Motion;
            out.x = e.xmotion.x;
            out.y = e.xmotion.y;
            out.rootX = e.xmotion.x_root;
            out.rootY = e.xmotion.y_root;
            out.modifiers = modifiersOf(e.xmotion.state);
            out.timeMs = static_cast<uint32_t>(e.xmotion.time);
            return true;
        case KeyPress: {
            KeySym sym = NoSymbol;
            const std::u32string typed = lookUpKey(e.xkey, sym);
            out.type = UiEventType::Key;
            out.key = keyOf(sym);
            out.character = out.key == UiKey::NoKey ? characterOf(sym) : 0;
            out.modifiers = modifiersOf(e.xkey.state);
            if (out.character != 0 && shiftMadeTheSymbol(e.xkey, sym))
                out.modifiers &= ~uint32_t{UiMod_Shift};
            out.timeMs = static_cast<uint32_t>(e.xkey.time);
            // A key whose symbol names no character (a composed letter outside Latin-1, an input method's text):
            // its text, one event a character. Shift, if held, made it.
            if (out.key == UiKey::NoKey && out.character == 0 && !typed.empty())
            {
                out.modifiers &= ~uint32_t{UiMod_Shift};
                out.character = typed[0];
                for (size_t i = 1; i < typed.size(); ++i)
                {
                    pendingKeys.push_back(out);
                    pendingKeys.back().character = typed[i];
                }
            }
            return out.key != UiKey::NoKey || out.character != 0;
        }
        case FocusIn:
        case FocusOut: {
            // The window's input context follows the keyboard focus: only a focused one composes.
            const auto found = inputContexts.find(w);
            if (found != inputContexts.end())
            {
                if (e.type == FocusIn)
                    XSetICFocus(found->second);
                else
                    XUnsetICFocus(found->second);
            }
            return false;
        }
        case DestroyNotify:
            if (e.xdestroywindow.window != w)
                return false;
            dropInputContext(w);
            releaseSharedImage(w);
            windows.erase(w);
            topLevels.erase(w);
            if ((fetch.pending && fetch.target == w) || (answer.pending && answer.target == w))
                endIncomingDrop(UiDropResult::Refused);
            out.type = UiEventType::Destroyed;
            return true;
        case ClientMessage:
            return clientMessage(e.xclient, out);
        default:
            return false;
        }
    }

    bool clientMessage(const XClientMessageEvent& m, UiEvent& out)
    {
        if (m.message_type == atom(kWmProtocols) && static_cast<Atom>(m.data.l[0]) == atom(kWmDeleteWindow))
        {
            out.type = UiEventType::Close;
            return true;
        }
        if (m.message_type == atom(kXdndEnter))
        {
            if (status.pending)
                answerStatus(false);
            dragSource = static_cast<Window>(m.data.l[0]);
            dragTarget = m.window;
            dragType = chooseType(m);
            dragAction = None;
            dragTaken = false;
            out.type = UiEventType::DragEnter;
            out.kind = dragType == atom(kUriList) ? 1 : dragType == atom(kOwnItem) ? 2 : 0;
            return dragType != None;
        }
        if (m.message_type == atom(kXdndPosition))
        {
            const Window source = static_cast<Window>(m.data.l[0]);
            const int rootX = static_cast<int>((m.data.l[2] >> 16) & 0xffff);
            const int rootY = static_cast<int>(m.data.l[2] & 0xffff);
            // An answer still owed to an earlier position is given first: one answer per position.
            if (status.pending)
                answerStatus(false);
            if (dragType == None || source != dragSource || !windows.count(m.window))
            {
                sendStatus(source, m.window, false, None);
                return false;
            }
            dragAction = static_cast<Atom>(m.data.l[4]);
            // The editor says whether the control under the point takes the drop (answerDragOver).
            status = {true, source, m.window};
            out.type = UiEventType::DragOver;
            out.rootX = rootX;
            out.rootY = rootY;
            toWindow(m.window, rootX, rootY, out.x, out.y);
            lastDropX = out.x;
            lastDropY = out.y;
            out.kind = dragType == atom(kUriList) ? 1 : 2;
            return true;
        }
        if (m.message_type == atom(kXdndLeave))
        {
            if (static_cast<Window>(m.data.l[0]) != dragSource)
                return false;
            status.pending = false;
            dragSource = 0;
            dragType = None;
            out.type = UiEventType::DragLeave;
            return true;
        }
        if (m.message_type == atom(kXdndDrop))
        {
            const Window source = static_cast<Window>(m.data.l[0]);
            if (status.pending)
                answerStatus(false);
            const bool ours = source == dragSource && dragType != None;
            // Only a drop where the last position was taken is fetched; one drop at a time.
            if (!ours || !dragTaken || fetch.pending || answer.pending || !windows.count(m.window))
            {
                sendFinished(source, m.window, UiDropResult::Refused);
                if (!ours)
                    return false;
                dragSource = 0;
                dragType = None;
                out.type = UiEventType::DragLeave;
                return true;
            }
            fetch = {true, source, m.window};
            fetchType = dragType;
            fetchTime = static_cast<Time>(m.data.l[2]);
            fetchMove = dragAction == atom(kXdndActionMove);
            incomingDeadline = Clock::now() + std::chrono::milliseconds(kDropAnswerWaitMs);
            dragSource = 0;
            dragType = None;
            XDeleteProperty(display, m.window, atom(kDropProperty));
            XConvertSelection(display, atom(kXdndSelection), fetchType, atom(kDropProperty), m.window, fetchTime);
            XFlush(display);
            return false;
        }
        return false;
    }

    Atom chooseType(const XClientMessageEvent& m)
    {
        std::vector<Atom> offered;
        if (m.data.l[1] & 1)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long rest = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, static_cast<Window>(m.data.l[0]), atom(kXdndTypeList), 0, 64, False,
                                   XA_ATOM, &type, &format, &count, &rest, &data) == Success &&
                data)
            {
                if (format == 32)
                    for (unsigned long i = 0; i < count; ++i)
                        offered.push_back(reinterpret_cast<Atom*>(data)[i]);
                XFree(data);
            }
        }
        else
            for (int i = 2; i <= 4; ++i)
                if (m.data.l[i])
                    offered.push_back(static_cast<Atom>(m.data.l[i]));
        for (Atom wanted : {atom(kOwnItem), atom(kUriList)})
            if (std::find(offered.begin(), offered.end(), wanted) != offered.end())
                return wanted;
        return None;
    }

    void toWindow(Window w, int rootX, int rootY, int& x, int& y)
    {
        Window child = 0;
        if (!XTranslateCoordinates(display, root, w, rootX, rootY, &x, &y, &child))
        {
            x = rootX;
            y = rootY;
        }
    }

    // XdndStatus and XdndFinished: taken or not, and the action (None when not taken).
    void sendXdnd(AtomIndex type, int actionSlot, Window source, Window target, bool accepted, Atom action)
    {
        if (!source)
            return;
        XClientMessageEvent reply{};
        reply.type = ClientMessage;
        reply.display = display;
        reply.window = source;
        reply.message_type = atom(type);
        reply.format = 32;
        reply.data.l[0] = static_cast<long>(target);
        reply.data.l[1] = accepted ? 1 : 0;
        reply.data.l[actionSlot] = accepted ? static_cast<long>(action) : 0;
        XSendEvent(display, source, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
    void sendStatus(Window source, Window target, bool accept, Atom action)
    {
        sendXdnd(kXdndStatus, 4, source, target, accept, action);
    }
    void sendFinished(Window source, Window target, UiDropResult result)
    {
        sendXdnd(kXdndFinished, 2, source, target, result != UiDropResult::Refused,
                 atom(result == UiDropResult::Moved ? kXdndActionMove : kXdndActionCopy));
    }

    // Answers the position waiting for the editor's word. Taken: a move where the drag asks for one (files of the
    // library may be moved), else a copy.
    void answerStatus(bool takes)
    {
        status.pending = false;
        dragTaken = takes && status.source == dragSource && dragType != None;
        const Atom action = dragAction == atom(kXdndActionMove) ? atom(kXdndActionMove) : atom(kXdndActionCopy);
        sendStatus(status.source, status.target, dragTaken, action);
    }

    // The drop being fetched or waiting for the editor's word ends with that answer to its source.
    void endIncomingDrop(UiDropResult result)
    {
        const Peer ending = fetch.pending ? fetch : answer;
        stopParts();
        fetch.pending = false;
        answer.pending = false;
        if (ending.pending)
            sendFinished(ending.source, ending.target, result);
    }

    // Property changes of the window: seen while a drop comes to it in parts.
    void watchProperties(Window w, bool watch)
    {
        XWindowAttributes attributes{};
        if (!windows.count(w) || !XGetWindowAttributes(display, w, &attributes))
            return;
        const long mask = watch ? attributes.your_event_mask | PropertyChangeMask
                                : attributes.your_event_mask & ~PropertyChangeMask;
        XSelectInput(display, w, mask);
    }

    // Ends a transfer in parts: what came is dropped, the window's property changes and the sender's end are no
    // longer seen, and the sender gets no request for a further part.
    void stopParts()
    {
        if (!parts.receiving)
            return;
        parts.receiving = false;
        std::string().swap(parts.text);
        watchProperties(fetch.target, false);
        if (windows.count(fetch.target))
            XDeleteProperty(display, fetch.target, atom(kDropProperty));
        if (const Window sender = parts.sender)
        {
            parts.sender = 0;
            // What a drag of ours still wants of the same window stays selected.
            XSelectInput(display, sender, dragOut ? dragOut->eventsWanted(sender) : NoEventMask);
        }
    }

    // The window that sends the parts (the selection's owner) is watched for its end: a sender that goes away
    // (destroys its window, closes its connection) ends the drop at once, as one that stopped, not after the
    // time a part may take. False when it is gone already. (A drag of ours that selects other events of the same
    // window meanwhile drops the watch: the time limit then ends the drop.)
    bool watchPartsSender()
    {
        const Window owner = XGetSelectionOwner(display, atom(kXdndSelection));
        if (owner == None)
            return false;
        if (owner == root || windows.count(owner))
            return true; // the root or one of ours: no other program's window to watch
        ErrorTrap trap(display);
        XSelectInput(display, owner, StructureNotifyMask | (dragOut ? dragOut->eventsWanted(owner) : NoEventMask));
        if (trap.failed())
            return false; // BadWindow: destroyed meanwhile
        parts.sender = owner;
        return true;
    }

    // The drop in parts ends before its last part: nothing was dropped, and the user hears why.
    void endStoppedParts()
    {
        postNotice("Drop refused", "The program the drop came from stopped sending it before its end: "
                                   "nothing was dropped.");
        endIncomingDrop(UiDropResult::Refused);
    }

    void refuseTooLarge()
    {
        postNotice("Drop refused", "The dropped list is larger than the " + std::to_string(kMaxDropBytes >> 20) +
                                       " MB a drop may carry: drop fewer files at a time.");
        endIncomingDrop(UiDropResult::Refused);
    }

    Atom incrementalType()
    {
        if (incr == None)
            incr = XInternAtom(display, "INCR", False);
        return incr;
    }

    // The data of the drop we asked for. Only the answer to our own request counts: the selection, the type,
    // the window, the property and the time we asked with; any other SelectionNotify (another client may send
    // one at any time, naming any property of our window) is ignored and touches nothing.
    bool receiveDrop(const XSelectionEvent& s, UiEvent& out)
    {
        if (!fetch.pending || parts.receiving || s.requestor != fetch.target || s.selection != atom(kXdndSelection) ||
            s.target != fetchType || s.time != fetchTime ||
            (s.property != None && s.property != atom(kDropProperty)))
            return false;
        const Window target = fetch.target;
        if (!windows.count(target) || s.property == None)
        {
            endIncomingDrop(UiDropResult::Refused);
            return false;
        }
        // Read without deleting: a sender of parts writes the first one when it sees the deletion, and by then
        // the window must show us its property changes.
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long rest = 0;
        unsigned char* data = nullptr;
        std::string text;
        bool tooLarge = false;
        unsigned long announced = 0;
        if (XGetWindowProperty(display, target, s.property, 0, static_cast<long>(kMaxDropBytes / 4), False,
                               AnyPropertyType, &type, &format, &count, &rest, &data) == Success &&
            data)
        {
            // A text longer than we take is refused whole: a cut one ends in a shortened path.
            tooLarge = rest != 0;
            if (type == incrementalType() && format == 32 && count >= 1)
                announced = reinterpret_cast<const unsigned long*>(data)[0];
            else if (format == 8 && !tooLarge)
                text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        if (type == incrementalType() && !tooLarge)
        {
            // In parts: each deletion of the property asks for the next one; the size is announced (at least).
            if (announced > kMaxDropBytes)
            {
                refuseTooLarge();
                return false;
            }
            parts.receiving = true;
            parts.text.clear();
            if (!watchPartsSender())
            {
                endStoppedParts();
                return false;
            }
            watchProperties(target, true);
            XDeleteProperty(display, target, s.property);
            XFlush(display);
            incomingDeadline = Clock::now() + kDropPartWait;
            return false;
        }
        XDeleteProperty(display, target, s.property);
        if (tooLarge)
        {
            refuseTooLarge();
            return false;
        }
        return handOver(std::move(text), out);
    }

    // A part of a drop that comes in parts: appended; the empty one ends it.
    bool receivePart(const XPropertyEvent& p, UiEvent& out)
    {
        if (!parts.receiving || p.window != fetch.target || p.atom != atom(kDropProperty) ||
            p.state != PropertyNewValue)
            return false;
        const size_t room = kMaxDropBytes - parts.text.size();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long rest = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, p.window, p.atom, 0, static_cast<long>(room / 4 + 1), True, AnyPropertyType,
                               &type, &format, &count, &rest, &data) != Success)
            return false;
        const bool bytes = format == 8 && data;
        const bool tooLarge = rest != 0 || (bytes && count > room);
        if (bytes && !tooLarge)
            parts.text.append(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        if (type == None)
            return false; // already read: a change we saw after its deletion
        incomingDeadline = Clock::now() + kDropPartWait;
        if (tooLarge)
        {
            refuseTooLarge();
            return false;
        }
        if (count > 0 && !bytes)
        {
            endIncomingDrop(UiDropResult::Refused); // not text
            return false;
        }
        if (count > 0)
        {
            XFlush(display); // the deletion asks for the next part
            return false;
        }
        std::string text;
        text.swap(parts.text);
        stopParts();
        return handOver(std::move(text), out);
    }

    // The whole text of the drop being fetched goes to the editor as a Drop event.
    bool handOver(std::string text, UiEvent& out)
    {
        const Window target = fetch.target;
        answer = fetch;
        fetch.pending = false;
        if (text.empty())
        {
            endIncomingDrop(UiDropResult::Refused);
            return false;
        }
        // The editor answers with finishDrop once it has done what the drop asks.
        incomingDeadline = Clock::now() + std::chrono::milliseconds(kDropAnswerWaitMs);
        out = UiEvent{};
        out.type = UiEventType::Drop;
        out.window = target;
        out.x = lastDropX;
        out.y = lastDropY;
        out.kind = fetchType == atom(kUriList) ? 1 : 2;
        // Copied unless the drag asked for a move (Control is the editor's copy key).
        if (!fetchMove)
            out.modifiers = UiMod_Control;
        out.data = std::move(text);
        return true;
    }

    Display* display;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 24;
    Colormap colormap = 0;
    GC gc = nullptr;
    PixelFormat pixelFormat; // the visual's pixel bits of each channel value
    Atom atoms[kAtomCount] = {};
    std::set<Window> windows;
    std::set<Window> topLevels;
    std::vector<uint32_t> staging;
    bool sharedMemory = false; // shared memory works on this display (until an attach fails)
    bool sharedPutPending = false;
    int sharedBlits = 0;
    std::map<Window, std::unique_ptr<SharedImage>> sharedImages;
    // Another program's drag over our window: its source, our window, the type we take, the action it asks for,
    // whether the last position was taken.
    Window dragSource = 0;
    Window dragTarget = 0;
    Atom dragType = None;
    int lastDropX = 0;
    int lastDropY = 0;
    Atom dragAction = None;
    bool dragTaken = false;
    using Clock = std::chrono::steady_clock;
    struct Peer
    {
        bool pending = false;
        Window source = 0; // the other program's window
        Window target = 0; // ours
    };
    Peer status; // a position waiting for the editor's answer
    Peer fetch;  // a drop whose data we asked for
    Peer answer; // a drop handed to the editor, waiting for what it did
    Atom fetchType = None;
    Time fetchTime = CurrentTime;
    bool fetchMove = false;
    Atom incr = None;
    // The drop being fetched comes in parts: what came so far, and the sender's window we watch (0: none).
    struct Parts
    {
        bool receiving = false;
        std::string text;
        Window sender = 0;
    };
    Parts parts;
    Clock::time_point incomingDeadline;
    std::unique_ptr<XdndSource> dragOut; // a drag of ours offered to other programs
    // Typed text: the input method (none when it could not be opened or its server went away), the style of its
    // input contexts, the context of each window that takes text, and the characters of a key's text still to be
    // handed out.
    XIM inputMethod = nullptr;
    bool inputMethodTried = false;
    XIMStyle inputStyle = 0;
    XIMCallback destroyedCallback{};
    std::map<Window, XIC> inputContexts;
    std::deque<UiEvent> pendingKeys;
};

} // namespace

std::unique_ptr<UiConnection> UiConnection::openX11(const char* displayName, bool sharedMemory)
{
    const char* name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    return std::make_unique<UiX11>(display, sharedMemory);
}

} // namespace platform
