/*
 * Keeps windows as records in memory, each with its own RGBA framebuffer, in place of a real
 * window server. New windows take the next handle and go to the end of one vector, whose order
 * also serves as the stacking order; the host's windows lie in a second list without pixels.
 * Drawing goes from blit into the framebuffer, and posted events come out through nextEvent in the
 * order they were posted. Answers to drags and drops are only recorded, to be read back.
 */
#include "platform/ui_window.h"

#include <algorithm>
#include <cstring>

namespace platform
{

std::unique_ptr<UiConnection> UiConnection::openHeadless() { return std::make_unique<UiHeadless>(); }

bool UiHeadless::typedOnlyWithShift(char32_t character)
{
    static constexpr char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
    // strchr also finds the terminating zero of the string, so without the check for character > 0
    // a zero would count as shifted. The bound 0x80 keeps the search to ASCII.
    return (character >= 'A' && character <= 'Z') ||
           (character > 0 && character < 0x80 && std::strchr(kShifted, static_cast<int>(character)));
}

UiHeadless::UiHeadless() = default;
UiHeadless::~UiHeadless() = default;

const UiHeadless::Window* UiHeadless::find(UiWindow window) const
{
    for (const Window& w : windows)
        if (w.handle == window)
            return &w;
    return nullptr;
}

// The pointer leads into the vector, so it holds only until a window is created or destroyed.
UiHeadless::Window* UiHeadless::findMutable(UiWindow window)
{
    for (Window& w : windows)
        if (w.handle == window)
            return &w;
    return nullptr;
}

UiWindow UiHeadless::createChild(uint64_t parent, int width, int height)
{
    // The parent is not looked up: a nonzero handle other than missingParent is accepted.
    if (parent == 0 || parent == missingParent || width <= 0 || height <= 0)
        return 0;
    Window w;
    w.handle = nextHandle++;
    w.parent = parent;
    w.kind = 0;
    w.bounds = {0, 0, width, height};
    w.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    windows.push_back(std::move(w));
    return windows.back().handle;
}

UiWindow UiHeadless::createPopup(int screenX, int screenY, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    Window w;
    w.handle = nextHandle++;
    w.kind = 1;
    // Kept on the screen like the X11 form.
    const int x = std::max(0, std::min(screenX, screen.width - width));
    // The outer max wins, so a popup larger than the screen starts at 0 and hangs over the far
    // edge. On a screen 1080 high, a popup of height 300 asked for at y 900 lands at 780.
    const int y = std::max(0, std::min(screenY, screen.height - height));
    w.bounds = {x, y, width, height};
    w.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    windows.push_back(std::move(w));
    return windows.back().handle;
}

UiWindow UiHeadless::createDialog(UiWindow owner, const char* title, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    Window w;
    w.handle = nextHandle++;
    w.owner = owner;
    w.kind = 2;
    w.title = title ? title : "";
    // Stands when the owner is 0 or gone: the dialog is then centred on the screen, 400 x 200 on
    // 1920 x 1080 at (760, 440).
    UiRect ownerRect{0, 0, screen.width, screen.height};
    if (const Window* o = find(owner))
        ownerRect = o->bounds;
    w.bounds = {ownerRect.x + (ownerRect.width - width) / 2, ownerRect.y + (ownerRect.height - height) / 2, width,
                height};
    w.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    windows.push_back(std::move(w));
    return windows.back().handle;
}

void UiHeadless::destroyWindow(UiWindow window)
{
    // Takes the window and its direct children. Dialogs are tied by owner, not parent, so they
    // outlive their owner here.
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [window](const Window& w) { return w.handle == window || w.parent == window; }),
                  windows.end());
    if (focus == window)
        focus = 0;
    if (grab == window)
        grab = 0;
}

void UiHeadless::setBounds(UiWindow window, int x, int y, int width, int height)
{
    Window* w = findMutable(window);
    if (!w || width <= 0 || height <= 0)
        return;
    // blit finds its rows by bounds.width, so the buffer must change with the size. A new size
    // clears the picture; a mere move keeps it.
    if (w->bounds.width != width || w->bounds.height != height)
        w->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    w->bounds = {x, y, width, height};
}

bool UiHeadless::getScreenRect(UiWindow window, UiRect& out)
{
    const Window* w = find(window);
    if (!w)
        w = findHostWindow(window);
    if (!w)
        return false;
    out = w->bounds;
    return true;
}

const UiHeadless::Window* UiHeadless::findHostWindow(UiWindow window) const
{
    for (const Window& w : hostWindows)
        if (w.handle == window)
            return &w;
    return nullptr;
}

void UiHeadless::setHostWindow(UiWindow handle, UiWindow parent, int width, int height)
{
    // Dropping the old record first keeps one record per handle.
    hostWindows.erase(std::remove_if(hostWindows.begin(), hostWindows.end(),
                                     [handle](const Window& w) { return w.handle == handle; }),
                      hostWindows.end());
    Window w;
    w.handle = handle;
    w.parent = parent;
    w.kind = 3;
    w.bounds = {0, 0, width, height};
    hostWindows.push_back(std::move(w));
}

UiWindow UiHeadless::getParentWindow(UiWindow window)
{
    // Popups and dialogs answer 0, as top-level windows.
    if (const Window* w = find(window))
        return w->kind == 0 ? w->parent : 0;
    const Window* host = findHostWindow(window);
    return host ? host->parent : 0;
}

void UiHeadless::setWindowSize(UiWindow window, int width, int height)
{
    // Our own windows go through setBounds so that the framebuffer follows the size; host windows
    // have only bounds to change.
    if (const Window* w = find(window))
        setBounds(window, w->bounds.x, w->bounds.y, width, height);
    else if (width > 0 && height > 0)
        for (Window& host : hostWindows)
            if (host.handle == window)
                host.bounds = {host.bounds.x, host.bounds.y, width, height};
}

bool UiHeadless::getPointer(int& screenX, int& screenY)
{
    screenX = pointerX;
    screenY = pointerY;
    return true;
}

void UiHeadless::acceptDrops(UiWindow window)
{
    if (Window* w = findMutable(window))
        w->acceptsDrops = true;
}

void UiHeadless::answerDragOver(UiWindow window, bool takes)
{
    if (find(window))
        dragOverAnswers.push_back(takes);
}

void UiHeadless::finishDrop(UiWindow window, UiDropResult result)
{
    if (find(window))
        dropResults.push_back(result);
}

namespace
{
// The right and bottom edges lie outside: x 10 with width 5 holds 10 to 14. An empty rectangle
// holds no point, so the initial outsideTarget is never hit.
bool holds(const UiRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }
} // namespace

bool UiHeadless::isShownAt(UiWindow window, int screenX, int screenY)
{
    const Window* w = find(window);
    if (!w || !holds(w->bounds, screenX, screenY))
        return false;
    // Covers hide every window, whatever the order of creation.
    for (const UiRect& cover : covers)
        if (holds(cover, screenX, screenY))
            return false;
    // Windows made later (menus, dialogs) lie over the earlier ones.
    for (auto it = windows.rbegin(); it != windows.rend() && it->handle != window; ++it)
        if (it->kind != 0 && holds(it->bounds, screenX, screenY))
            return false;
    return true;
}

bool UiHeadless::dragOutside(UiWindow source, const UiDragOffer& offer, int screenX, int screenY, bool copy)
{
    // While held back, the record of the drag stays as it was; no leave is counted.
    if (outsideDropWaiting)
        return false;
    const bool over = holds(outsideTarget, screenX, screenY);
    // Counts a leave only on the step from over to not over, so further moves outside add nothing.
    if (outside.over && !over)
        ++outside.leaves;
    outside.over = over;
    if (!over)
        return true;
    outside.source = source;
    outside.offer = offer;
    outside.copy = copy;
    ++outside.offers;
    return true;
}

bool UiHeadless::endDragOutside(bool dropIt)
{
    if (!outside.over)
        return false;
    // Cleared before either outcome, so a second call returns false and counts nothing more.
    outside.over = false;
    if (!dropIt)
    {
        ++outside.leaves;
        return false;
    }
    ++outside.drops;
    return true;
}

void UiHeadless::blit(UiWindow window, const uint8_t* rgba, int bufferWidth, int bufferHeight, int srcX, int srcY,
                      int w, int h, int destX, int destY)
{
    Window* target = findMutable(window);
    if (!target || !rgba)
        return;
    // Counts the call even when clipping leaves no pixel to copy.
    ++blitCount;
    for (int row = 0; row < h; ++row)
    {
        const int sy = srcY + row;
        const int dy = destY + row;
        // Rows, and columns below, are clipped against both the source buffer and the window, so a
        // rectangle partly outside either copies just the shared part.
        if (sy < 0 || sy >= bufferHeight || dy < 0 || dy >= target->bounds.height)
            continue;
        for (int col = 0; col < w; ++col)
        {
            const int sx = srcX + col;
            const int dx = destX + col;
            if (sx < 0 || sx >= bufferWidth || dx < 0 || dx >= target->bounds.width)
                continue;
            // Four bytes a pixel, rows without padding: in a window 10 wide, pixel (3, 2) starts
            // at byte (2 * 10 + 3) * 4 = 92.
            std::memcpy(&target->pixels[(static_cast<size_t>(dy) * target->bounds.width + dx) * 4],
                        rgba + (static_cast<size_t>(sy) * bufferWidth + sx) * 4, 4);
        }
    }
}

bool UiHeadless::nextEvent(UiEvent& event)
{
    while (!queue.empty())
    {
        // Moved out before the check, so after a false answer event may hold the contents of a
        // dropped event.
        event = std::move(queue.front());
        queue.erase(queue.begin());
        // Events of windows that are gone are dropped, as the server would.
        if (event.window == 0 || find(event.window))
            return true;
    }
    return false;
}

} // namespace platform
