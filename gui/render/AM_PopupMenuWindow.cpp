/*
 * Turns a flat list of entries into rows grouped by menu and shows them as a stack of popup
 * windows, root first and deepest submenu last. build must run before open, because openLevel
 * refuses a menu without rows. open puts up the root and grabs the input; handle then maps events
 * to a stack level and a row, redraws the highlight and pushes or pops levels. rowTop is the
 * shared layout rule: window height, hit testing and drawing take their positions from it and so
 * agree. A choice or a cancel ends in finish, which empties the stack before calling the answer.
 */
#include "gui/render/AM_PopupMenuWindow.h"

#include "gui/render/AM_AGG_Context.h"

#include <algorithm>

namespace
{
constexpr float kFontSize = 12.0f;
// Leaves room left of the text for the check mark, which draw puts at x 7 to 13.
constexpr int kTextLeft = 20;
constexpr int kMinWidth = 80;
} // namespace

// Constructor and destructor are defined here because Open holds a unique_ptr to AM_AGG_Context,
// which the header only forward declares; deleting it needs the full type.
AM_PopupMenuWindow::AM_PopupMenuWindow() = default;

AM_PopupMenuWindow::~AM_PopupMenuWindow() { closeFrom(0); }

void AM_PopupMenuWindow::build(const std::vector<Entry>& items)
{
    // Open levels refer to their menu by index, so they must be gone before the lists are
    // replaced.
    closeFrom(0);
    menus.assign(1, {});
    // For example, "File" with flags 0x10000 followed by "Open" with flags 1 gives a root row with
    // submenu 1, and "Open" as item 2 in menu 1.
    for (size_t i = 0; i < items.size(); ++i)
    {
        const Entry& e = items[i];
        size_t target = e.flags & 0xff;
        if (target >= menus.size())
            target = 0;
        Row row;
        row.item = static_cast<int>(i) + 1;
        row.text = e.text;
        if (e.text == "-")
        {
            row.separator = true;
            row.item = 0;
        }
        else if ((e.flags & kOpensSubmenu) && menus.size() <= kMaxSubmenus)
        {
            // menus.size() counts the root too, so the test above lets submenu numbers run from 1
            // to 255, the highest the low byte can name. Past that, an entry with the submenu flag
            // becomes a plain command.
            row.submenu = static_cast<int>(menus.size());
            menus.emplace_back();
        }
        else
            row.checked = (e.flags & kChecked) != 0;
        // The target is looked up by index here because emplace_back may have moved the lists; a
        // reference taken earlier could dangle.
        menus[target].push_back(std::move(row));
    }
}

// Sums the heights of the rows above, below a 2-pixel margin. With a command, a separator and a
// command, row 2 starts at 2 + 18 + 7 = 27. Passing the row count gives the bottom of the last
// row, 45 here, from which openLevel gets the window height 47.
int AM_PopupMenuWindow::rowTop(int menu, int row) const
{
    int y = 2;
    const auto& rows = menus[static_cast<size_t>(menu)];
    for (int i = 0; i < row && i < static_cast<int>(rows.size()); ++i)
        y += rows[static_cast<size_t>(i)].separator ? kSeparatorHeight : kRowHeight;
    return y;
}

// Gives -1 in the margins above the first and below the last row. Separators are hit like other
// rows, so callers have to test for them.
int AM_PopupMenuWindow::rowAt(const Open& open, int y) const
{
    const auto& rows = menus[static_cast<size_t>(open.menu)];
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const int top = rowTop(open.menu, i);
        const int h = rows[static_cast<size_t>(i)].separator ? kSeparatorHeight : kRowHeight;
        if (y >= top && y < top + h)
            return i;
    }
    return -1;
}

platform::UiWindow AM_PopupMenuWindow::getOpenWindow(int level) const
{
    return level >= 0 && level < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(level)]->window : 0;
}

bool AM_PopupMenuWindow::rowCentre(int level, int row, int& x, int& y) const
{
    if (level < 0 || level >= static_cast<int>(windows.size()))
        return false;
    const Open& o = *windows[static_cast<size_t>(level)];
    if (row < 0 || row >= static_cast<int>(menus[static_cast<size_t>(o.menu)].size()))
        return false;
    x = o.bounds.width / 2;
    y = rowTop(o.menu, row) + kRowHeight / 2;
    return true;
}

// The level joins the stack only after its window exists, so a failure leaves the stack as it was.
bool AM_PopupMenuWindow::openLevel(int menu, int screenX, int screenY)
{
    if (!connection || menu < 0 || menu >= static_cast<int>(menus.size()) || menus[static_cast<size_t>(menu)].empty())
        return false;
    auto open = std::make_unique<Open>();
    open->menu = menu;
    // Width from the longest text; a measuring context is enough.
    AM_AGG_Context measure(1, 1);
    measure.setFontSize(kFontSize);
    float widest = 0.0f;
    for (const Row& row : menus[static_cast<size_t>(menu)])
        if (!row.separator)
            widest = std::max(widest, measure.getTextWidth(row.text.c_str()));
    // A widest text of 100.6 gives 100 + 20 + 24 = 144 pixels; texts narrower than 36 pixels end
    // up at the minimum of 80.
    const int width = std::max(kMinWidth, static_cast<int>(widest) + kTextLeft + 24);
    const int height = rowTop(menu, static_cast<int>(menus[static_cast<size_t>(menu)].size())) + 2;
    open->window = connection->createPopup(screenX, screenY, width, height);
    if (!open->window)
        return false;
    // The window may have been placed elsewhere than asked, so its real position is read back. The
    // size is then set to the one computed here, because the pixel map and the blit in draw use
    // it.
    if (!connection->getScreenRect(open->window, open->bounds))
        open->bounds = {screenX, screenY, width, height};
    open->bounds.width = width;
    open->bounds.height = height;
    open->context = std::make_unique<AM_AGG_Context>(width, height);
    draw(*open);
    windows.push_back(std::move(open));
    return true;
}

bool AM_PopupMenuWindow::open(platform::UiConnection* uiConnection, int screenX, int screenY, Answer answerFunction)
{
    // Has to come before the new connection is stored: windows and grab of an earlier showing
    // belong to the old one.
    closeFrom(0);
    connection = uiConnection;
    answer = std::move(answerFunction);
    if (!openLevel(0, screenX, screenY))
        return false;
    grabbed = connection->grabInput(windows.front()->window);
    return true;
}

void AM_PopupMenuWindow::closeFrom(size_t level)
{
    // Goes from the deepest level upwards, so a submenu disappears before its parent. Level 0
    // empties the stack and is the one case that also gives back the input grab.
    while (windows.size() > level)
    {
        if (connection && windows.back()->window)
            connection->destroyWindow(windows.back()->window);
        windows.pop_back();
    }
    if (level == 0 && grabbed && connection)
    {
        connection->releaseInput();
        grabbed = false;
    }
}

void AM_PopupMenuWindow::cancel()
{
    if (isOpen())
        finish(0);
}

void AM_PopupMenuWindow::finish(int chosen)
{
    closeFrom(0);
    // The answer is moved out and the member cleared before the call, so the callback can open
    // this menu again without its new answer being wiped. Nothing of the object is touched after
    // the call.
    Answer call = std::move(answer);
    answer = nullptr;
    if (call)
        call(chosen);
}

int AM_PopupMenuWindow::levelOf(platform::UiWindow window) const
{
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i]->window == window)
            return static_cast<int>(i);
    return -1;
}

bool AM_PopupMenuWindow::handle(const platform::UiEvent& event)
{
    if (!isOpen())
        return false;
    using T = platform::UiEventType;
    const int level = levelOf(event.window);
    switch (event.type)
    {
    case T::Paint:
        if (level < 0)
            return false;
        draw(*windows[static_cast<size_t>(level)]);
        return true;
    case T::Destroyed:
        if (level < 0)
            return false;
        // The window is already gone; clearing the handle keeps closeFrom from destroying it a
        // second time.
        windows[static_cast<size_t>(level)]->window = 0;
        finish(0);
        return true;
    case T::Motion: {
        if (level < 0)
            return true;
        // This reference stays valid while levels are pushed below, since the stack holds pointers
        // and only the pointers move.
        Open& o = *windows[static_cast<size_t>(level)];
        const int row = rowAt(o, event.y);
        // Acting only on a change of row keeps an open submenu in place while the pointer moves
        // within its parent row.
        if (row != o.hover)
        {
            o.hover = row;
            draw(o);
            closeFrom(static_cast<size_t>(level) + 1);
            if (row >= 0)
            {
                const Row& r = menus[static_cast<size_t>(o.menu)][static_cast<size_t>(row)];
                if (r.submenu > 0)
                {
                    openLevel(r.submenu, o.bounds.x + o.bounds.width - 2, o.bounds.y + rowTop(o.menu, row) - 2);
                    // A submenu that does not fit on the right goes to the left of its parent.
                    Open& sub = *windows.back();
                    // The size test tells whether openLevel really added a level; otherwise sub is
                    // the parent itself. A left edge smaller than the one asked for means the
                    // window was shifted. For a parent at x 900, 100 wide, a 120 wide submenu is
                    // asked for at 998; if it lands at 904 it moves to 900 - 120 + 2 = 782.
                    if (windows.size() > static_cast<size_t>(level) + 1 && sub.bounds.x < o.bounds.x + o.bounds.width - 2)
                    {
                        const int x = std::max(0, o.bounds.x - sub.bounds.width + 2);
                        connection->setBounds(sub.window, x, sub.bounds.y, sub.bounds.width, sub.bounds.height);
                        sub.bounds.x = x;
                    }
                }
            }
        }
        return true;
    }
    case T::ButtonDown:
        if (level < 0)
            finish(0); // a press outside every menu
        return true;
    case T::ButtonUp: {
        if (level < 0)
            return true;
        Open& o = *windows[static_cast<size_t>(level)];
        const int row = rowAt(o, event.y);
        // rowAt looks at y alone, so a release beside the window at the height of a row has to be
        // rejected by x.
        if (row < 0 || event.x < 0 || event.x >= o.bounds.width)
            return true;
        const Row& r = menus[static_cast<size_t>(o.menu)][static_cast<size_t>(row)];
        if (!r.separator && r.submenu < 0)
            finish(r.item);
        return true;
    }
    case T::Wheel:
        return true;
    case T::Key: {
        using K = platform::UiKey;
        if (event.key == K::Escape)
        {
            finish(0);
            return true;
        }
        // Keys act on the deepest open level, whichever window the event names.
        Open& o = *windows.back();
        const auto& rows = menus[static_cast<size_t>(o.menu)];
        if (event.key == K::Up || event.key == K::Down)
        {
            const int n = static_cast<int>(rows.size());
            int row = o.hover;
            // Steps over separators and wraps at the ends: with a command, a separator and a
            // command, Down goes from row 0 to 2 and then back to 0. The limit of n steps ends the
            // search when there are only separators.
            for (int step = 0; step < n; ++step)
            {
                row = event.key == K::Down ? (row + 1 + n) % n : (row - 1 + n) % n;
                if (!rows[static_cast<size_t>(row)].separator)
                    break;
            }
            o.hover = row;
            draw(o);
        }
        else if (event.key == K::Left && windows.size() > 1)
            closeFrom(windows.size() - 1);
        else if ((event.key == K::Return || event.key == K::Right) && o.hover >= 0)
        {
            const Row& r = rows[static_cast<size_t>(o.hover)];
            if (r.submenu > 0)
                openLevel(r.submenu, o.bounds.x + o.bounds.width - 2, o.bounds.y + rowTop(o.menu, o.hover) - 2);
            else if (event.key == K::Return && !r.separator)
                finish(r.item);
        }
        return true;
    }
    default:
        return level >= 0;
    }
}

void AM_PopupMenuWindow::draw(Open& o)
{
    if (!connection || !o.window || !o.context)
        return;
    AM_AGG_Context& c = *o.context;
    const float w = static_cast<float>(o.bounds.width);
    const float h = static_cast<float>(o.bounds.height);
    c.beginPaint();
    c.setFontSize(kFontSize);
    c.setColour(0.97f, 0.97f, 0.97f, 1.0f);
    c.fillRect({0.0f, 0.0f, w, h});
    c.setColour(0.45f, 0.45f, 0.45f, 1.0f);
    c.frameRect({0.0f, 0.0f, w - 1.0f, h - 1.0f});
    const auto& rows = menus[static_cast<size_t>(o.menu)];
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const Row& r = rows[static_cast<size_t>(i)];
        const float top = static_cast<float>(rowTop(o.menu, i));
        if (r.separator)
        {
            c.setColour(0.7f, 0.7f, 0.7f, 1.0f);
            c.fillRect({4.0f, top + kSeparatorHeight / 2, w - 8.0f, 1.0f});
            continue;
        }
        if (i == o.hover)
        {
            c.setColour(0.25f, 0.45f, 0.8f, 1.0f);
            c.fillRect({2.0f, top, w - 4.0f, static_cast<float>(kRowHeight)});
            c.setColour(1.0f, 1.0f, 1.0f, 1.0f);
        }
        else
            c.setColour(0.0f, 0.0f, 0.0f, 1.0f);
        c.drawText(r.text.c_str(), {static_cast<float>(kTextLeft), top, w - kTextLeft - 14.0f, static_cast<float>(kRowHeight)}, 0, 1);
        // The mark and the submenu arrow take the colour set for the text, white on the
        // highlighted row and black elsewhere.
        if (r.checked)
            c.fillRect({7.0f, top + 6.0f, 6.0f, 6.0f});
        if (r.submenu > 0)
        {
            const float points[6] = {w - 12.0f, top + 5.0f, w - 7.0f, top + 9.0f, w - 12.0f, top + 13.0f};
            c.fillPolygon(points, 3);
        }
    }
    c.endPaint();
    connection->blit(o.window, c.getPixelMap().bits(), o.bounds.width, o.bounds.height, 0, 0, o.bounds.width,
                     o.bounds.height, 0, 0);
    connection->flush();
}
