#pragma once
// The dragging side of XDND (version 5) for the X11 form of the window system: a drag of ours that has left our
// editors is offered to the drop target of another program under the pointer. Used by ui_x11.cpp on its own
// connection, on the connection's thread, always with the connection's error trap installed.
//
// Never waits for the other program: the status and finish answers, the target's requests for the data and the
// target's window going away are events handed to handle(); tick() gives up on a target that stays silent.
// At most one position message is unanswered at a time (a newer position waits for the answer). A drag ends only
// as the protocol allows: after a drop, no leave and no position; the target gets the data of the drag it took
// until it finishes (or its time is up), and until then no new drag of this process is offered to anyone (the
// selection that carries the data is one for the whole display). Data larger than one request of the server
// (its extended size where it has one) goes in parts (INCR).

#include "platform/ui_window.h"

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform
{

// The windows that hold the screen point, from the root's child down to the deepest: what the screen shows there
// (mapped windows in stacking order; input-only windows, which show nothing, are looked through). Empty when the
// server cannot tell.
std::vector<Window> windowsAtPoint(Display* display, Window root, int rootX, int rootY);

// The selection owner's answer to a conversion request: the data is in the property named (None: refused).
void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, Atom property);

class XdndSource
{
public:
    XdndSource(Display* display, Window root);
    // A drag still running or waiting to drop: its target hears that it left.
    ~XdndSource();
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // The drag of source is at the screen point: enters, moves over or leaves drop targets as the pointer goes.
    // False when it is held back: a drop of this process still waits for its target.
    bool move(Window source, const UiDragOffer& offer, int rootX, int rootY, bool copy);
    // The release (dropIt) or the cancel: true when a drop was sent or waits for the target's answer to be sent;
    // its end then comes from handle() or tick().
    bool end(bool dropIt);
    // The window of ours that is going away: a drag from it ends without a report.
    void forget(Window window);
    // An event that belongs to the drag (an answer of the target, its request for the data, its window gone):
    // true when it was one. ended is set when the drop ended (taken: the target took the data).
    bool handle(const XEvent& event, bool& ended, bool& taken);
    // The time limits: true when a drop ended by waiting too long (never taken).
    bool tick();
    // The window of ours the drag started in (0 when none runs or waits).
    Window getSource() const { return source; }
    // The events the drag wants of another program's window (NoEventMask when none): its connection may want
    // others of the same window and selects the union.
    long eventsWanted(Window w) const;

    // How long a target may take to answer a position, and to take a drop.
    static constexpr std::chrono::milliseconds kStatusWait{2000};
    static constexpr std::chrono::milliseconds kFinishWait{10000};
    // The largest property written whole (bytes); 0 (the default) takes it from the server. Larger data goes in
    // parts of that size.
    static void setLargestProperty(size_t bytes);

private:
    enum Phase
    {
        Idle,
        Dragging,
        DropWaiting, // released while the target's answer to a position is outstanding
        Dropped,     // the drop was sent; waiting for the target to finish
    };
    enum AtomIndex
    {
        kAware,
        kProxy,
        kEnter,
        kPosition,
        kStatus,
        kLeave,
        kDrop,
        kFinished,
        kSelection,
        kTypeList,
        kActionCopy,
        kActionMove,
        kUriList,
        kOwnItem,
        kTargets,
        kIncr,
        kAtomCount
    };

    // The drop target at the point: the first window from the deepest up that takes XDND; its version.
    Window targetAt(int rootX, int rootY, int& version, Window& messagesTo);
    void send(AtomIndex type, long l1, long l2, long l3, long l4);
    void sendPosition();
    void sendDrop();
    void leaveTarget();
    void reset();
    void setPhase(Phase next);
    void serve(const XSelectionRequestEvent& request);
    size_t largestProperty() const;
    // The events we want of another program's window: its going away while it is the target, its property
    // deletions while data goes to it in parts.
    void watch(Window w);
    // Data in parts (INCR) to a requestor: the next part once it has deleted the last one, an empty one at the end.
    bool sendNextPart(Window requestor, Atom property);
    void dropExpiredTransfers();

    using Clock = std::chrono::steady_clock;

    Display* display;
    Window root;
    Atom atoms[kAtomCount] = {};
    Phase phase = Idle;
    Window source = 0;
    UiDragOffer offer;
    Window target = 0;     // the window that takes the drop
    Window targetBox = 0;  // the window its messages go to (its proxy, or itself)
    int version = 5;
    bool waitingStatus = false;
    bool accepted = false;
    bool positionPending = false; // a newer position than the one sent
    int pointerX = 0;
    int pointerY = 0;
    bool copy = false;
    Clock::time_point deadline;

    struct Transfer
    {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string data; // the drag's data as it was asked for
        size_t offset = 0;
        Clock::time_point deadline;
    };
    std::vector<Transfer> transfers;
};

} // namespace platform
