#include "platform/xdnd_source.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>

namespace platform
{

namespace
{

// The one 32-bit window or number a property holds; false when it holds none.
bool readCardinal(Display* display, Window w, Atom property, Atom wantedType, unsigned long& value)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(display, w, property, 0, 1, False, wantedType, &type, &format, &count, &rest,
                                       &data) == Success &&
                    data && type == wantedType && format == 32 && count == 1;
    if (ok)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return ok;
}

// Drops of this process sent (or decided, waiting for the last answer) and not ended yet, over every connection.
std::atomic<int> dropsWaiting{0};
// The largest property written whole; 0: the server's request size.
std::atomic<size_t> largestPropertyBytes{0};

} // namespace

namespace
{

// The child of parent that the screen shows at the point (parent's coordinates), skipping input-only windows
// (a window manager's invisible input areas); None when no child holds the point.
Window shownChildAt(Display* display, Window parent, Window hit, int x, int y)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, hit, &attributes) || attributes.c_class != InputOnly)
        return hit;
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count))
        return None;
    Window shown = None;
    // Children are listed bottom to top.
    for (unsigned i = count; i-- > 0 && shown == None;)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a) || a.c_class == InputOnly || a.map_state != IsViewable)
            continue;
        const int extent = 2 * a.border_width;
        if (x >= a.x && y >= a.y && x < a.x + a.width + extent && y < a.y + a.height + extent)
            shown = children[i];
    }
    if (children)
        XFree(children);
    return shown;
}

} // namespace

std::vector<Window> windowsAtPoint(Display* display, Window root, int rootX, int rootY)
{
    std::vector<Window> path;
    Window current = root;
    for (int guard = 0; guard < 64; ++guard)
    {
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display, root, current, rootX, rootY, &x, &y, &child) || child == None)
            break;
        child = shownChildAt(display, current, child, x, y);
        if (child == None)
            break;
        path.push_back(child);
        current = child;
    }
    return path;
}

void answerSelectionRequest(Display* display, const XSelectionRequestEvent& r, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(display, r.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

XdndSource::XdndSource(Display* d, Window r) : display(d), root(r)
{
    const char* names[kAtomCount] = {"XdndAware",      "XdndProxy",      "XdndEnter",     "XdndPosition",
                                     "XdndStatus",     "XdndLeave",      "XdndDrop",      "XdndFinished",
                                     "XdndSelection",  "XdndTypeList",   "XdndActionCopy", "XdndActionMove",
                                     "text/uri-list",  "application/x-qdx2-item",         "TARGETS",
                                     "INCR"};
    XInternAtoms(display, const_cast<char**>(names), kAtomCount, False, atoms);
}

XdndSource::~XdndSource()
{
    // A drop already sent is the target's now: it only loses the data it has not fetched yet.
    if (phase != Idle && phase != Dropped)
        leaveTarget();
    if (phase != Idle)
        reset();
    std::vector<Transfer> unfinished;
    unfinished.swap(transfers);
    for (const Transfer& t : unfinished)
        watch(t.requestor);
}

void XdndSource::setLargestProperty(size_t bytes) { largestPropertyBytes = bytes; }

size_t XdndSource::largestProperty() const
{
    if (const size_t set = largestPropertyBytes.load())
        return set;
    // Request sizes count 4-byte units; the request's own fields take a few of them.
    long units = XExtendedMaxRequestSize(display);
    if (units <= 0)
        units = XMaxRequestSize(display);
    return static_cast<size_t>(std::max(units, 1024L)) * 4 - 256;
}

void XdndSource::setPhase(Phase next)
{
    const bool waitingBefore = phase == DropWaiting || phase == Dropped;
    const bool waitingAfter = next == DropWaiting || next == Dropped;
    if (waitingAfter && !waitingBefore)
        ++dropsWaiting;
    else if (waitingBefore && !waitingAfter)
        --dropsWaiting;
    phase = next;
}

long XdndSource::eventsWanted(Window w) const
{
    long mask = NoEventMask;
    if (w == target && phase != Idle)
        mask |= StructureNotifyMask;
    for (const Transfer& t : transfers)
        if (t.requestor == w)
            mask |= PropertyChangeMask;
    return mask;
}

void XdndSource::watch(Window w)
{
    if (!w)
        return;
    XSelectInput(display, w, eventsWanted(w));
}

Window XdndSource::targetAt(int rootX, int rootY, int& targetVersion, Window& messagesTo)
{
    std::vector<Window> path = windowsAtPoint(display, root, rootX, rootY);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
    {
        const Window w = *it;
        if (w == source)
            return 0;
        // A proxy takes the messages when it names itself as its own proxy (a stale one is ignored).
        Window box = w;
        unsigned long proxy = 0;
        unsigned long proxyOfProxy = 0;
        if (readCardinal(display, w, atoms[kProxy], XA_WINDOW, proxy) && proxy &&
            readCardinal(display, static_cast<Window>(proxy), atoms[kProxy], XA_WINDOW, proxyOfProxy) &&
            proxyOfProxy == proxy)
            box = static_cast<Window>(proxy);
        unsigned long aware = 0;
        if (readCardinal(display, box, atoms[kAware], XA_ATOM, aware) && aware >= 3)
        {
            targetVersion = static_cast<int>(std::min<unsigned long>(aware, 5));
            messagesTo = box;
            return w;
        }
    }
    return 0;
}

void XdndSource::send(AtomIndex type, long l1, long l2, long l3, long l4)
{
    if (!target)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = target;
    e.xclient.message_type = atoms[type];
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, targetBox, False, NoEventMask, &e);
    XFlush(display);
}

void XdndSource::sendPosition()
{
    if (phase == Dropped)
        return;
    const long point = (static_cast<long>(pointerX & 0xffff) << 16) | (pointerY & 0xffff);
    send(kPosition, 0, point, CurrentTime, static_cast<long>(atoms[copy ? kActionCopy : kActionMove]));
    positionPending = false;
    waitingStatus = true;
    deadline = Clock::now() + kStatusWait;
}

void XdndSource::sendDrop()
{
    send(kDrop, 0, CurrentTime, 0, 0);
    setPhase(Dropped);
    // Nothing follows a drop but the target's requests and its finish.
    positionPending = false;
    waitingStatus = false;
    deadline = Clock::now() + kFinishWait;
}

void XdndSource::leaveTarget()
{
    if (!target || phase == Dropped)
        return;
    send(kLeave, 0, 0, 0, 0);
    const Window left = target;
    target = 0;
    watch(left);
    targetBox = 0;
    waitingStatus = false;
    accepted = false;
    positionPending = false;
}

void XdndSource::reset()
{
    const Window was = target;
    if (source && XGetSelectionOwner(display, atoms[kSelection]) == source)
        XSetSelectionOwner(display, atoms[kSelection], None, CurrentTime);
    setPhase(Idle);
    source = 0;
    offer = UiDragOffer{};
    target = 0;
    watch(was);
    targetBox = 0;
    waitingStatus = false;
    accepted = false;
    positionPending = false;
    XFlush(display);
}

bool XdndSource::move(Window from, const UiDragOffer& data, int rootX, int rootY, bool wantCopy)
{
    // A drop of this process still waits for its target, which may be fetching its data: the new drag is
    // offered to no one until that drop has ended (the next move after it offers it).
    if (phase == DropWaiting || phase == Dropped || (phase == Idle && dropsWaiting.load() > 0))
        return false;
    if (phase == Dragging && from != source)
    {
        // A drag from another window replaces one that was not dropped.
        leaveTarget();
        reset();
    }
    if (phase == Idle)
    {
        setPhase(Dragging);
        source = from;
        offer = data;
        std::vector<Atom> types;
        if (!offer.ownItem.empty())
            types.push_back(atoms[kOwnItem]);
        if (!offer.uriList.empty())
            types.push_back(atoms[kUriList]);
        XChangeProperty(display, source, atoms[kTypeList], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
        XSetSelectionOwner(display, atoms[kSelection], source, CurrentTime);
    }
    pointerX = rootX;
    pointerY = rootY;
    copy = wantCopy;
    int targetVersion = 5;
    Window box = 0;
    const Window now = targetAt(rootX, rootY, targetVersion, box);
    if (now != target)
    {
        leaveTarget();
        if (now)
        {
            target = now;
            targetBox = box;
            version = targetVersion;
            // The target's window going away ends the drag with it.
            watch(target);
            long types[3] = {0, 0, 0};
            int n = 0;
            if (!offer.ownItem.empty())
                types[n++] = static_cast<long>(atoms[kOwnItem]);
            if (!offer.uriList.empty())
                types[n++] = static_cast<long>(atoms[kUriList]);
            send(kEnter, static_cast<long>(version) << 24, types[0], types[1], types[2]);
        }
    }
    if (!target)
        return true;
    if (waitingStatus)
        positionPending = true;
    else
        sendPosition();
    return true;
}

bool XdndSource::end(bool dropIt)
{
    if (phase != Dragging)
        return false;
    if (dropIt && target && (waitingStatus || positionPending))
    {
        // The drop is decided when the target answers the last position.
        setPhase(DropWaiting);
        deadline = Clock::now() + kStatusWait;
        return true;
    }
    if (dropIt && target && accepted)
    {
        sendDrop();
        return true;
    }
    leaveTarget();
    reset();
    return false;
}

void XdndSource::forget(Window window)
{
    if (phase == Idle || window != source)
        return;
    leaveTarget(); // not after a drop
    reset();
}

void XdndSource::dropExpiredTransfers()
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < transfers.size();)
        if (now >= transfers[i].deadline)
        {
            const Window requestor = transfers[i].requestor;
            transfers.erase(transfers.begin() + static_cast<long>(i));
            watch(requestor);
        }
        else
            ++i;
}

bool XdndSource::tick()
{
    if (!transfers.empty())
        dropExpiredTransfers();
    if (phase == Idle || Clock::now() < deadline)
        return false;
    if (phase == Dragging)
    {
        // A target that does not answer takes nothing; the pointer's next move asks again.
        if (waitingStatus)
        {
            waitingStatus = false;
            accepted = false;
            if (positionPending)
                sendPosition();
        }
        return false;
    }
    if (phase == DropWaiting)
        leaveTarget();
    reset();
    return true;
}

bool XdndSource::handle(const XEvent& e, bool& ended, bool& taken)
{
    ended = false;
    taken = false;
    if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && !transfers.empty())
        return sendNextPart(e.xproperty.window, e.xproperty.atom);
    if (phase == Idle)
        return false;
    if (e.type == SelectionRequest)
    {
        if (e.xselectionrequest.owner != source || e.xselectionrequest.selection != atoms[kSelection])
            return false;
        serve(e.xselectionrequest);
        return true;
    }
    if (e.type == DestroyNotify && target && e.xdestroywindow.window == target)
    {
        // The target went away: a drop it was to take is lost, a drag goes on over what lies below.
        target = 0;
        targetBox = 0;
        waitingStatus = false;
        accepted = false;
        positionPending = false;
        if (phase != Dragging)
        {
            reset();
            ended = true;
        }
        return true;
    }
    if (e.type != ClientMessage || e.xclient.window != source)
        return false;
    const XClientMessageEvent& m = e.xclient;
    if (m.message_type == atoms[kStatus])
    {
        if (!target || static_cast<Window>(m.data.l[0]) != target)
            return true;
        // Answers after the drop change nothing.
        if (phase == Dropped)
            return true;
        waitingStatus = false;
        accepted = (m.data.l[1] & 1) != 0;
        if (phase == DropWaiting)
        {
            // The drop goes where the pointer was released: a newer position is asked about first.
            if (positionPending)
                sendPosition();
            else if (accepted)
                sendDrop();
            else
            {
                leaveTarget();
                reset();
                ended = true;
            }
        }
        else if (positionPending)
            sendPosition();
        return true;
    }
    if (m.message_type == atoms[kFinished])
    {
        if (phase != Dropped || static_cast<Window>(m.data.l[0]) != target)
            return true;
        // Before version 5 a finish carries no result: the target took it.
        taken = version < 5 || (m.data.l[1] & 1) != 0;
        reset();
        ended = true;
        return true;
    }
    return false;
}

void XdndSource::serve(const XSelectionRequestEvent& r)
{
    // An old requestor names no property: the target's name is used.
    Atom property = r.property != None ? r.property : r.target;
    const std::string* text = nullptr;
    if (r.target == atoms[kOwnItem] && !offer.ownItem.empty())
        text = &offer.ownItem;
    else if (r.target == atoms[kUriList] && !offer.uriList.empty())
        text = &offer.uriList;
    const size_t limit = largestProperty();
    if (r.target == atoms[kTargets])
    {
        std::vector<Atom> types{atoms[kTargets]};
        if (!offer.ownItem.empty())
            types.push_back(atoms[kOwnItem]);
        if (!offer.uriList.empty())
            types.push_back(atoms[kUriList]);
        XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    }
    else if (text && text->size() <= limit)
        XChangeProperty(display, r.requestor, property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
    else if (text)
    {
        // Too large for one request: in parts. The requestor's deletion of each part asks for the next; the
        // INCR property tells it the size (at least).
        Transfer t;
        t.requestor = r.requestor;
        t.property = property;
        t.type = r.target;
        t.data = *text;
        t.deadline = Clock::now() + kFinishWait;
        transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                       [&](const Transfer& old) {
                                           return old.requestor == t.requestor && old.property == t.property;
                                       }),
                        transfers.end());
        transfers.push_back(std::move(t));
        watch(r.requestor);
        const long size = static_cast<long>(std::min<size_t>(text->size(), 0x7fffffff));
        XChangeProperty(display, r.requestor, property, atoms[kIncr], 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
    }
    else
        property = None;
    answerSelectionRequest(display, r, property);
}

bool XdndSource::sendNextPart(Window requestor, Atom property)
{
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers.end())
        return false;
    const size_t part = std::min(largestProperty(), it->data.size() - it->offset);
    // The last part is the empty one: the requestor knows then that it has everything.
    XChangeProperty(display, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(part));
    it->offset += part;
    it->deadline = Clock::now() + kFinishWait;
    if (part == 0)
    {
        transfers.erase(it);
        watch(requestor);
    }
    XFlush(display);
    return true;
}

} // namespace platform
