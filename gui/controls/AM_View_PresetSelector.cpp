/*
 * Shows the presets of one list as rows or columns that can be selected, loaded, tagged, filtered
 * and dragged out as files. The items are a linked chain fetched from the view interface through
 * the list key that connectPort takes from the bound parameter, and they are walked again for each
 * draw, hit test or command. Drawing also computes the geometry (row counts, scroll position,
 * track and thumb) that the mouse, key and message handlers read afterwards, so those depend on an
 * earlier draw. Loading goes through loadItem, while list messages come back through
 * receiveMessage, which selects the current preset again and scrolls to it.
 */
#include "gui/controls/AM_View_PresetSelector.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_PresetSaver.h"

#include "AM_Files/AM_DragPathList.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The base type of the port; connectPort takes text blocks only.
const int32_t kTextBlockTypes[] = {AM_ParamType_TextBlock};
const AM_PortDesc kPorts[] = {{0, "MPreset", 1, kTextBlockTypes}};
// Looked up by position through the kColour constants, so the order here must stay in step with
// them; the constructor passes the length, 14, by hand.
const AM_ViewControl::SlotName kColourSlots[] = {
    "PresetSelectorBackground", "Text",           "HiliteBack", "HiliteText",    "ScrollBorder",
    "ScrollBar",                "FavText",        "FavHiliteText", "FavBack",    "FavHiliteBack",
    "JunkText",                 "JunkHiliteText", "JunkBack",   "JunkHiliteBack"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"PresetSelectorBackground", "FavIcon", "JunkIcon"};

using AM_ValueControlKit::command;
constexpr int kKeyLeft = 28;
constexpr int kKeyRight = 29;
constexpr int kKeyUp = 30;
constexpr int kKeyDown = 31;
// handleMenuCommand reads these back as a low half of 5 with the number in the upper 16 bits, so
// command(3) is 0x00030005. The design menu uses command(1) to command(4) for its column counts,
// and "3 Cols" therefore has the same value as kReveal; only the menu id tells them apart.
constexpr uint32_t kReveal = command(3);
constexpr uint32_t kUnfavourite = command(100);
constexpr uint32_t kFavourite = command(101);
constexpr uint32_t kUnjunk = command(102);
constexpr uint32_t kJunk = command(103);
// The 200 range acts on the whole selection and the 100 range on the one item stored with the menu
// entry.
constexpr uint32_t kUnfavouriteSelected = command(200);
constexpr uint32_t kFavouriteSelected = command(201);
constexpr uint32_t kUnjunkSelected = command(202);
constexpr uint32_t kJunkSelected = command(203);
constexpr uint32_t kToggleJunk = command(300);
constexpr uint32_t kSelectAll = command(400);
constexpr uint32_t kDeselect = command(401);

bool gShowJunk = false; // every editor of the process, UI thread only

using AM_ValueControlKit::truncated;

int ceilDiv(int a, int b)
{
    // Rounds up, so a partly filled last row or column still counts: 50 items in 3 columns give
    // (50 + 2) / 3 = 17 rows. A divisor of zero or less gives 0 instead of dividing.
    return b > 0 ? (a + b - 1) / b : 0;
}
} // namespace

AM_ControlTypeRecord AM_View_PresetSelector::typeRecord = {"PresetSelector", 400.0f, 400.0f, 0,
                                                           AM_View_PresetSelector::create, nullptr, 0};

AM_ViewControl* AM_View_PresetSelector::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_PresetSelector(viewMan, bounds);
}

bool AM_View_PresetSelector::isJunkShown()
{
    return gShowJunk;
}

void AM_View_PresetSelector::setJunkShown(bool on)
{
    // Only the flag changes here and nothing is redrawn; a selector shows the new state the next
    // time it draws.
    gShowJunk = on;
}

AM_View_PresetSelector::AM_View_PresetSelector(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[48];
    AM_STD::sprintv(text, sizeof text, "PresetSelector %d", static_cast<int>(getObjectId()));
    setName(text);
    AM_ControlText::copyText(label, kLabelSize - 1, text, kLabelSize - 2);
    setFactory(create);
    // 1, 14 and 3 are the lengths of kPorts, kColourSlots and kGraphicSlots and have to change
    // together with those tables.
    setup(0, 1, kPorts, 0, nullptr, 14, kColourSlots, 3, kGraphicSlots, false);
    // Gives the text a colour when no Text slot has been set up; paintItem still copes with a null
    // one by painting in a packed colour.
    if (!getColour(kColourText))
        setColour(services()->findColour("black"), kColourText);
}

AM_View_PresetSelector::~AM_View_PresetSelector()
{
    // Ends a drag still hovering over another control, so that control is not left waiting for a
    // leave. receiveMessage clears the pointer when the target is deleted first.
    if (dragTarget)
        dragTarget->dragLeave();
}

void AM_View_PresetSelector::setColumns(int n)
{
    // Anything below 1 becomes 1, since the column count is used as a divisor in drawing and hit
    // testing.
    columns = std::max(1, n);
    if (columns > 1)
        layout = 1;
    invalidate();
}

// ---------------------------------------------------------------------------------------------------------------
// The item chain

PresetListItem* AM_View_PresetSelector::listHead()
{
    // Null without a view interface. The chain is fetched afresh on each call because a rescan
    // frees the items, so a pointer from here should not be kept across a load or a refresh.
    AM_View_Interface* vi = getViewInterface();
    return vi ? vi->getFirstPreset(listKey) : nullptr;
}

PresetListItem* AM_View_PresetSelector::firstShown()
{
    PresetListItem* first = listHead();
    // Only the head needs this test: the later steps go through nextShown, which passes the Junk
    // setting on to getNext.
    if (first && !gShowJunk && first->isJunk())
        first = first->getNext(false);
    return first;
}

PresetListItem* AM_View_PresetSelector::nextShown(PresetListItem* item)
{
    return item ? item->getNext(gShowJunk) : nullptr;
}

PresetListItem* AM_View_PresetSelector::itemAt(int position)
{
    if (position < 0)
        return nullptr;
    // Positions count shown items only, so with Junk hidden the same number can mean a different
    // preset than with Junk shown. The walk is linear, and a position past the end gives null.
    PresetListItem* item = firstShown();
    for (int i = 0; item && i < position; ++i)
        item = nextShown(item);
    return item;
}

std::string AM_View_PresetSelector::displayName(const PresetListItem* item)
{
    if (!item)
        return {};
    // The extension decides the suffix: "Warm" with "fxp" reads "Warm (VST)", with "tvq" just
    // "Warm", and an extension not listed here is appended as it stands, as in "Warm.xyz". This
    // text is for display only; loadItem passes on the bare name.
    const std::string name = AM_ControlText::boundedText(item->name);
    const std::string extension = AM_ControlText::boundedText(item->extension);
    if (extension == "tvq")
        return name;
    if (extension == "aupreset")
        return name + " (AU)";
    if (extension == "vstpreset")
        return name + " (VST3)";
    if (extension == "fxp")
        return name + " (VST)";
    return name + "." + extension;
}

// ---------------------------------------------------------------------------------------------------------------
// Binding

void AM_View_PresetSelector::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == 0 && parameter)
    {
        // A parameter of another type is refused before anything changes, so the earlier list key
        // and the base class's binding both stay.
        if (parameter->type != AM_ParamType_TextBlock)
        {
            AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
            return;
        }
        // The key is the parameter's long name, held as a pointer and not copied. It picks the
        // list in the calls to the view interface and is what receiveMessage compares incoming
        // keys with.
        listKey = parameter->longName;
        if (AM_View_Interface* vi = getViewInterface())
            vi->ensurePresetList(listKey, AM_PresetList_Native);
    }
    AM_ViewControl::connectPort(port, parameter);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void AM_View_PresetSelector::drawCell(AM_Context* context, int column, int row, PresetListItem* item)
{
    // Used by the column layout, whose scroll bar lies along the bottom, so the cells share the
    // full width. 400 pixels in 3 columns give cells of 133.
    const float colWidth = static_cast<float>(truncated(bounds.width) / std::max(1, columns));
    paintItem(context, {bounds.x + static_cast<float>(column) * colWidth,
                        bounds.y + kRowHeight * static_cast<float>(row) + labelTextVOffset, colWidth, kRowHeight},
              item);
}

void AM_View_PresetSelector::paintItem(AM_Context* context, const AM_Rect& cell, PresetListItem* item)
{
    if (!context || !item)
        return;
    const float x = cell.x;
    const float y = cell.y;
    const float colWidth = cell.width;
    const bool favourite = item->isFavourite();
    const bool junk = item->isJunk();
    AM_Colour* back = nullptr;
    if (item->selected)
    {
        // Later tests override earlier ones: the plain highlight, then the favourite one, then the
        // Junk one. An item tagged both ways therefore takes the Junk colour where that slot is
        // set.
        back = getColour(kColourHiliteBack);
        if (favourite && getColour(kColourFavHiliteBack))
            back = getColour(kColourFavHiliteBack);
        if (junk && getColour(kColourJunkHiliteBack))
            back = getColour(kColourJunkHiliteBack);
    }
    // Reached by unselected items, and by selected ones when no highlight colour is set, so that a
    // tagged item keeps its tag background in both cases.
    if (!back || !item->selected)
    {
        if (favourite && getColour(kColourFavBack))
            back = getColour(kColourFavBack);
        if (junk && getColour(kColourJunkBack))
            back = getColour(kColourJunkBack);
    }
    if (back)
    {
        context->setPaint(back);
        context->fillRect({x, y + 3.0f, colWidth, 14.0f});
    }
    AM_Colour* text = getColour(kColourText);
    // Replaces the text colour only if the slot holds one, so an empty slot falls back to the
    // colour chosen before it.
    auto pick = [&](int slot) {
        if (AM_Colour* c = getColour(slot))
            text = c;
    };
    if (item->selected)
    {
        pick(kColourHiliteText);
        if (favourite)
            pick(kColourFavHiliteText);
        if (junk)
            pick(kColourJunkHiliteText);
    }
    else
    {
        if (favourite)
            pick(kColourFavText);
        if (junk)
            pick(kColourJunkText);
    }
    if (text)
        context->setPaint(text);
    else
        context->setColourPacked(0x000000ffu);
    std::string shown = displayName(item);
    // Name and extension must both match the last failed load, so a preset of the same name in
    // another format is not marked. The mark goes away with the next successful load.
    if (!failedName.empty() && failedName == AM_ControlText::boundedText(item->name) &&
        failedExtension == AM_ControlText::boundedText(item->extension))
        shown += " - can't load";
    // The name is cut to what the cell holds right of its 16-pixel icon column, so it ends where the cell does
    // (before the scroll bar, or the next column).
    context->drawText(shown.c_str(), {x + 16.0f, y, std::max(0.0f, colWidth - 16.0f), kRowHeight}, labelTextAlignment,
                      labelTextVAlignment);
    // Here the favourite tag wins over Junk, the reverse of the colours above, because there is
    // room for one icon.
    AM_Graphic* icon = favourite ? getGraphic(kGraphicFavIcon) : junk ? getGraphic(kGraphicJunkIcon) : nullptr;
    if (icon)
        icon->drawPlain(context, {x, y + 1.0f, icon->getWidth(), icon->getHeight()}, 1.0f);
}

void AM_View_PresetSelector::draw(AM_Context* context)
{
    if (!context)
        return;
    context->setFontSize(labelTextSize);
    if (AM_Graphic* g = getGraphic(kGraphicBackground))
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    // The column layout scrolls sideways and has its own drawing; everything below is for the
    // layout that scrolls by rows.
    if (layout)
    {
        drawColumns(context);
        return;
    }
    // 16 pixels on the right are kept for the scroll bar: a width of 400 with 2 columns gives 192
    // each, and the bar starts at 384.
    const int colWidth = (truncated(bounds.width) - 16) / std::max(1, columns);
    const int previousRows = visibleRows;
    // 0.0625 is 1/16, so a height of 320 shows 20 rows. The old value is kept first because 0
    // means that nothing has been drawn yet.
    visibleRows = truncated(bounds.height * 0.0625f);
    PresetListItem* first = firstShown();
    itemCount = first ? first->countItems(gShowJunk) : 0;
    if (!first || itemCount == 0)
    {
        // A zero scale and empty rectangles switch the scroll bar off for mouseDown and mouseDrag,
        // which test them before they divide by the scale.
        rowScale = 0.0f;
        trackRect = thumbRect = AM_Rect{};
        return;
    }
    // The rows of one column, seen or not. 50 items in 2 columns with 20 visible rows give 25, so
    // the second column starts at item 25; a short list is padded to the visible height.
    rowsTotal = std::max(ceilDiv(itemCount, std::max(1, columns)), visibleRows);
    // Enforces the lower end of the scroll range. The wheel, page clicks and keys may push
    // firstRow too far and rely on this: with 25 rows and 20 visible, 9 comes back to 5.
    if (rowsTotal - firstRow < visibleRows)
        firstRow = std::max(0, rowsTotal - visibleRows);
    // receiveMessage ignores list messages while visibleRows is 0, so the first draw that finds
    // items sends itself one. It has to come after the counts above, which the scrolling to the
    // current preset needs.
    if (previousRows == 0)
        receiveMessage(this, AM_Message_PresetListChanged, 0, const_cast<char*>(listKey));

    PresetListItem* item = first;
    // Items run down one column and then on into the next. Those scrolled out of sight are still
    // stepped over, because the next column begins where this one ends.
    for (int c = 0; item && c < columns; ++c)
        for (int r = 0; item && r < rowsTotal; ++r, item = nextShown(item))
        {
            const float y = bounds.y + labelTextVOffset + kRowHeight * static_cast<float>(r - firstRow);
            // Leaves out a row whose top is 8 pixels or more above the bounds, or less than 8
            // pixels above their lower edge; in between, a row may stick out a little.
            if (y > bounds.y - 8.0f && y < bounds.y + bounds.height - 8.0f)
                paintItem(context, {bounds.x + static_cast<float>(c * colWidth), y, static_cast<float>(colWidth), kRowHeight},
                          item);
        }

    drawPresetListScrollBar(context, bounds, bounds.x + static_cast<float>(columns * colWidth), firstRow, visibleRows,
                            rowsTotal, getColour(kColourScrollBorder), getColour(kColourScrollBar), trackRect, thumbRect,
                            rowScale);
}

void AM_View_PresetSelector::drawColumns(AM_Context* context)
{
    const int previousRows = visibleRows;
    // Starts from the full height on each draw; the scrolling branch below takes a row away again,
    // so the reduction never adds up from draw to draw.
    visibleRows = truncated(bounds.height * 0.0625f);
    PresetListItem* first = firstShown();
    itemCount = first ? first->countItems(gShowJunk) : 0;
    if (!first || itemCount == 0)
        return;
    if (previousRows == 0)
        receiveMessage(this, AM_Message_PresetListChanged, 0, const_cast<char*>(listKey));
    int cells = columns * visibleRows;
    const bool scrolling = cells < itemCount;
    int totalColumns = 0;
    if (scrolling)
    {
        // One row of cells makes way for the scroll bar. With 3 columns of 20 rows and 100 items,
        // 60 cells become 57, the columns become 19 high and 6 columns are needed in total. The
        // lower limits keep at least one row and one cell per column in a control less than 16
        // pixels high, so the divisions below never meet a zero.
        cells = std::max(cells - columns, columns);
        visibleRows = std::max(1, visibleRows - 1);
        totalColumns = ceilDiv(itemCount, visibleRows);
        // In this layout firstRow counts whole columns scrolled off to the left. With 6 columns in
        // total and 3 shown it can be 3 at most.
        if (totalColumns < columns + firstRow)
            firstRow = std::max(0, totalColumns - columns);
    }
    else
        firstRow = 0;
    // Skips the columns to the left of the view; each holds visibleRows items, so firstRow 2 with
    // 19 rows starts at item 38.
    PresetListItem* item = first;
    for (int i = 0; item && i < firstRow * visibleRows; ++i)
        item = nextShown(item);
    for (int i = 0; item && i < cells; ++i, item = nextShown(item))
        drawCell(context, i / visibleRows, i % visibleRows, item);
    if (scrolling)
    {
        trackRect = {bounds.x + 0.5f, bounds.y + bounds.height - 12.0f + 0.5f, bounds.width - 1.0f, 11.0f};
        if (AM_Colour* border = getColour(kColourScrollBorder))
        {
            context->setPaint(border);
            context->frameRect(trackRect);
        }
        // Pixels per column along the track, which mouseDrag divides by to turn a mouse distance
        // into columns. A track 399 wide with 6 columns gives about 66.3, and the thumb for 3
        // shown columns is about 199 wide.
        rowScale = (trackRect.width - 1.0f) / static_cast<float>(std::max(1, totalColumns));
        thumbRect = {trackRect.x + 0.5f + static_cast<float>(firstRow) * rowScale, trackRect.y + 0.5f,
                     static_cast<float>(columns) * rowScale, 10.0f};
        if (AM_Colour* bar = getColour(kColourScrollBar))
        {
            context->setPaint(bar);
            context->fillRect(thumbRect);
        }
    }
    else
    {
        // insideRect refuses a rectangle without width, so clearing these turns off hits on a
        // scroll bar that is no longer drawn.
        rowScale = 0.0f;
        trackRect.width = 0.0f;
        thumbRect.width = 0.0f;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Hit tests

PresetListItem* AM_View_PresetSelector::itemAtPoint(const AM_Point& point, uint32_t)
{
    if (layout)
        return itemAtPointColumns(point);
    PresetListItem* first = firstShown();
    // Counted again because the list or the Junk setting may have changed since the last draw.
    itemCount = first ? first->countItems(gShowJunk) : 0;
    if (!first)
        return nullptr;
    const int n = std::max(1, columns);
    const float w = rowsTotal > visibleRows ? bounds.width - 16.0f : bounds.width;
    const int colWidth = truncated(w) / n;
    if (point.x >= bounds.x + w || point.x < bounds.x || point.y < bounds.y || colWidth <= 0)
        return nullptr;
    const int rows = std::max(ceilDiv(itemCount, n), truncated(bounds.height * 0.0625f));
    // Mirrors the drawing order: the column times the rows per column, plus the scroll offset,
    // plus the row under the pointer. With 25 rows per column and firstRow 5, a point in the
    // second column 35 pixels down gives 25 + 5 + 2 = 32.
    const int index = truncated((point.x - bounds.x) / static_cast<float>(colWidth)) * rows + firstRow +
                      truncated((point.y - bounds.y) * 0.0625f);
    if (index < 0 || index >= itemCount)
        return nullptr;
    return itemAt(index);
}

PresetListItem* AM_View_PresetSelector::itemAtPointColumns(const AM_Point& point)
{
    PresetListItem* first = firstShown();
    itemCount = first ? first->countItems(gShowJunk) : 0;
    if (!first || bounds.width <= 0.0f || point.x < bounds.x || point.y < bounds.y)
        return nullptr;
    // The scroll offset is added before the cut to a whole column. At a width of 400 with 3
    // columns and firstRow 2, an offset of 150 gives 3.125 and so column 3; 40 pixels down is row
    // 2, and with 19 rows the index is 3 * 19 + 2 = 59.
    const int index = truncated((point.x - bounds.x) * static_cast<float>(columns) / bounds.width +
                                static_cast<float>(firstRow)) *
                          std::max(1, visibleRows) +
                      truncated((point.y - bounds.y) * 0.0625f);
    if (index < 0 || index >= itemCount)
        return nullptr;
    return itemAt(index);
}

bool AM_View_PresetSelector::insideRect(const AM_Rect& r, const AM_Point& p) const
{
    // Both edges count as inside. The width test makes an empty rectangle miss even at its own
    // corner.
    return r.width > 0.0f && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

bool AM_View_PresetSelector::loadItem(PresetListItem* item, bool touchSelection)
{
    AM_View_Interface* vi = getViewInterface();
    if (!item || !vi)
        return false;
    if (touchSelection)
    {
        int n = 0;
        // Clears the whole chain, hidden Junk items too, so that no unseen item stays selected.
        // The count is only for the debug message, which compares it with the total of the last
        // draw or hit test.
        for (PresetListItem* i = listHead(); i; i = i->next)
        {
            i->selected = false;
            if (gShowJunk || !i->isJunk())
                ++n;
        }
        if (n != itemCount)
            AM_STD::debugPrint("n != numPresets %d, %d", n, static_cast<int>(itemCount));
        // Set before the load, so a preset that fails to load stays selected too. With
        // touchSelection false, as from the Left and Right keys, this function changes no
        // selection flags.
        item->selected = true;
    }
    // Copies: loading rescans nothing, but the messages it sends may.
    const std::string name = AM_ControlText::boundedText(item->name);
    const std::string extension = AM_ControlText::boundedText(item->extension);
    const bool loaded = vi->loadPreset(item, listKey);
    if (!loaded)
    {
        // The sound stays as it was; the row says so.
        AM_STD::debugPrint("preset '%s.%s' could not be loaded", name.c_str(), extension.c_str());
        failedName = name;
        failedExtension = extension;
        invalidate();
        return false;
    }
    failedName.clear();
    failedExtension.clear();
    // Sends the name to this control's own port and, if there is one, to the linked saver. A
    // failed load returns earlier, so both keep the name they had.
    AM_View_PresetSaver::sendName(this, name.c_str());
    if (linkedSaver)
        AM_View_PresetSaver::sendName(linkedSaver, name.c_str());
    invalidate();
    return true;
}

PresetListItem* AM_View_PresetSelector::findCurrentPreset(int& count, int& index, bool select)
{
    AM_View_Interface* vi = getViewInterface();
    const char* name = vi ? vi->getCurrentPresetName(listKey) : nullptr;
    const char* extension = vi ? vi->getCurrentPresetExtension(listKey) : nullptr;
    // Returns without writing count and index, which is why callers set them to 0 and -1
    // beforehand.
    if (!name || !extension)
        return nullptr;
    PresetListItem* first = firstShown();
    if (!first)
    {
        count = 0;
        index = -1;
        return nullptr;
    }
    // Covers hidden items as well, while the search below sees shown ones only. A current preset
    // tagged Junk is therefore not found while Junk is hidden, and nothing ends up selected.
    if (select)
        for (PresetListItem* i = listHead(); i; i = i->next)
            i->selected = false;
    PresetListItem* match = nullptr;
    count = 0;
    index = -1;
    // Runs to the end even after a match because count must become the number of shown items. If
    // two items have the same name and extension, the last one wins.
    for (PresetListItem* i = first; i; i = nextShown(i), ++count)
        if (std::strncmp(i->name, name, sizeof i->name) == 0 &&
            std::strncmp(i->extension, extension, sizeof i->extension) == 0)
        {
            match = i;
            index = count;
        }
    if (select && match)
        match->selected = true;
    return match;
}

// ---------------------------------------------------------------------------------------------------------------
// Mouse

bool AM_View_PresetSelector::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // Forgets the previous press before the tests below, so an early return cannot leave an old
    // drag or item pending.
    dragState = 0;
    pressedItem = nullptr;
    dragOffered = false;
    dragging = false;
    // The scroll bar is tested before the items, because a press on it must not select or load
    // what the hit test would find there.
    if (insideRect(trackRect, point))
    {
        if (rowScale > 0.0f)
        {
            if (insideRect(thumbRect, point))
            {
                dragStart = point;
                dragState = 1;
                return true;
            }
            // A click beside the thumb moves one column in this layout. Only the left end is
            // limited here; the next draw limits the right.
            if (layout)
            {
                if (point.x < thumbRect.x)
                    firstRow = std::max(0, firstRow - 1);
                else
                    ++firstRow;
            }
            else
            {
                // Thumb length divided by pixels per row gives the rows the thumb stands for, so
                // one click moves a page: 80 pixels at 4 per row are 20 rows.
                const int page = std::max(1, truncated(thumbRect.height / rowScale));
                firstRow = point.y < thumbRect.y ? std::max(0, firstRow - page) : firstRow + page;
            }
            invalidate();
        }
        return false;
    }
    PresetListItem* item = itemAtPoint(point, buttons);
    pressedItem = item;
    if (buttons & AM_Input_Secondary)
        return showContextMenu(point, item);
    if (!item)
        return false;
    // Alt flips one item and Shift extends the selection; neither loads a preset.
    if (buttons & AM_Input_Alt)
        item->selected = !item->selected;
    else if (buttons & AM_Input_Shift)
    {
        PresetListItem* first = firstShown();
        bool on = false;
        // Fills from the first selected item above down to the clicked one: with item 2 selected,
        // a Shift-click on 6 selects 2 to 6.
        for (PresetListItem* i = first; i && i != item; i = nextShown(i))
        {
            on = on || i->selected;
            if (on)
                i->selected = true;
        }
        if (!on)
        {
            // With nothing selected above, the range runs down to the next selected item instead:
            // with 8 selected, a click on 5 selects 5 to 8. With none below either, only the
            // clicked item is added.
            PresetListItem* after = nextShown(item);
            while (after && !after->selected)
                after = nextShown(after);
            if (after)
                for (PresetListItem* i = nextShown(item); i && i != after; i = nextShown(i))
                    i->selected = true;
        }
        item->selected = true;
    }
    else
    {
        int selectedCount = 0;
        for (PresetListItem* i = listHead(); i; i = i->next)
            selectedCount += i->selected ? 1 : 0;
        // A plain click on one of several selected items loads nothing and keeps the selection, so
        // that the whole group can be dragged.
        if (!item->selected || selectedCount == 1)
        {
            // The load may rescan the folder: pressedItem must not outlive it.
            loadItem(item, true);
            pressedItem = nullptr;
            item = nullptr;
            // Finds the item again by its selection flag, since the old pointer may have been
            // freed during the load.
            for (PresetListItem* i = listHead(); i; i = i->next)
                if (i->selected)
                    item = i;
            pressedItem = item;
        }
    }
    invalidate();
    if (item && item->selected)
    {
        // The selection can be dragged: the press is tracked until the release.
        dragOffered = true;
        pressPoint = point;
        return true;
    }
    return false;
}

void AM_View_PresetSelector::mouseDoubleClick(const AM_Point& point, uint32_t buttons)
{
    // Lets quick clicks beside the thumb each move a page. A double click on an item does nothing
    // more, as the first press has already dealt with it.
    if (rowScale > 0.0f && insideRect(trackRect, point) && !insideRect(thumbRect, point))
        mouseDown(point, buttons);
}

void AM_View_PresetSelector::mouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (dragState == 1 && rowScale > 0.0f)
    {
        if (!layout)
        {
            // False means that nothing has to be redrawn.
            if (!dragPresetListThumb(dragStart.y, point.y, rowScale, firstRow, visibleRows,
                                     ceilDiv(itemCount, std::max(1, columns))))
                return;
        }
        else
        {
            const int delta = truncated((point.x - dragStart.x) / rowScale);
            if (delta == 0)
                return;
            firstRow = std::max(0, firstRow + delta);
            // Moves the start by whole columns only, so the rest counts towards the next move. At
            // 66 pixels per column, a drag of 100 scrolls one column and keeps 34.
            dragStart.x += static_cast<float>(delta) * rowScale;
        }
        invalidate();
        return;
    }
    if (dragState == 0)
        dragState = -1;
    if (dragOffered)
        dragTo(point, buttons);
}

void AM_View_PresetSelector::mouseUp(const AM_Point& point, uint32_t buttons)
{
    // Only a drag still under way here ends in a drop. handDragOver clears both flags, so a
    // release after the handover does nothing more.
    if (dragOffered && dragging)
        finishDrag(point, buttons);
    dragOffered = false;
    dragging = false;
    invalidate();
}

namespace
{
// The last-drawn (topmost) visible control of the tree whose bounds hold the point, children before parents.
AM_ViewControl* controlUnder(AM_ViewControl* first, const AM_Point& p, int depth)
{
    AM_ViewControl* found = nullptr;
    // Stops at 64 levels of nesting; controls deeper than that are not searched, and the parent
    // found so far is returned.
    for (AM_ViewControl* c = first; c && depth < 64; c = c->getNextSiblingControl())
    {
        if (!c->isVisible(true) || c->isDisposed())
            continue;
        const AM_Rect& b = c->getBounds();
        if (p.x < b.x || p.y < b.y || p.x >= b.x + b.width || p.y >= b.y + b.height)
            continue;
        AM_ViewControl* inner = controlUnder(c->getFirstChildControl(), p, depth + 1);
        // No early exit: a later sibling replaces an earlier one because it is drawn on top. A
        // container is the answer only when none of its children holds the point.
        found = inner ? inner : c;
    }
    return found;
}
} // namespace

AM_ViewControl* AM_View_PresetSelector::dropTargetAt(const AM_Point& point)
{
    AM_ViewControl* root = services()->getRootPane();
    AM_ViewControl* target = root ? root->getControlInPoint(point, false) : nullptr;
    // The tree walk is used only if the root's own search finds nothing.
    if (!target && root)
        target = controlUnder(root->getFirstChildControl(), point, 0);
    // This control is not a target for its own drag, so letting go over the list drops nothing.
    return target == this ? nullptr : target;
}

void AM_View_PresetSelector::dragTo(const AM_Point& point, uint32_t buttons)
{
    if (!dragging)
    {
        const float dx = point.x - pressPoint.x;
        const float dy = point.y - pressPoint.y;
        // Compares squares, which spares a root. Once the threshold is passed the drag stays on,
        // even if the pointer returns to where it was pressed.
        if (dx * dx + dy * dy < kDragThreshold * kDragThreshold)
            return;
        dragging = true;
    }
    if (!isOnEditor(point))
    {
        handDragOver();
        return;
    }
    AM_ViewControl* target = dropTargetAt(point);
    // The old target gets its leave before the new one hears of the drag, so two controls never
    // both take themselves for the target.
    if (target != dragTarget && dragTarget)
        dragTarget->dragLeave();
    dragTarget = target;
    if (target)
        target->dragOver(point, buttons, kDragKind);
}

bool AM_View_PresetSelector::isOnEditor(const AM_Point& point)
{
    // Another window over the editor (another editor's, another program's) hides the editor's controls there.
    AM_ViewControl* root = services()->getRootPane();
    return (!root || insideRect(root->getBounds(), point)) && services()->isPointShown(point);
}

void AM_View_PresetSelector::handDragOver()
{
    // Out of the editor: the view manager carries the drag on, to another editor or another program.
    if (dragTarget)
        dragTarget->dragLeave();
    // Everything is cleared before the handover, so a mouse release that arrives during or after
    // startDragDrop cannot drop the same files a second time.
    dragTarget = nullptr;
    dragOffered = false;
    dragging = false;
    services()->startDragDrop(this, kDragKind, 120, nullptr);
}

void AM_View_PresetSelector::finishDrag(const AM_Point& point, uint32_t buttons)
{
    if (!isOnEditor(point))
    {
        // Released over another window: the drop is that window's, never the controls' beneath it here.
        handDragOver();
        return;
    }
    AM_ViewControl* target = dropTargetAt(point);
    if (dragTarget && dragTarget != target)
        dragTarget->dragLeave();
    // Cleared before the drop, since what the drop sets off should not find a target still
    // recorded.
    dragTarget = nullptr;
    bool completed = false;
    if (target)
    {
        uint32_t length = 0;
        // The buffer lives only to the end of this block, so the target has to copy what it wants
        // to keep. It is null when no shown, selected item has a file; then there is no drop, but
        // the leave is still sent.
        std::unique_ptr<char[]> data(getDragData(&length));
        if (data)
            completed = target->drop(point, buttons, kDragKind, static_cast<int>(length), data.get());
        target->dragLeave();
    }
    if (completed)
        mouseDragDropFinished();
}

void AM_View_PresetSelector::mouseDragDropFinished()
{
    AM_STD::debugPrint("AM_View_PresetSelector::mouseDragDropFinished( %d )", 1);
    // The immediate refresh catches files that have already moved; the timer set up below catches
    // later moves.
    if (AM_View_Interface* vi = getViewInterface())
        vi->refreshCurrentFolder(listKey);
    invalidate();
    // The folder tree moves the files at its next tick, maybe in another editor: look again once it has.
    awaitedDrops = AM_View_PresetManager::finishedDrops();
    refreshWaitTicks = kRefreshWaitTicks;
    setTimerActive(true);
}

void AM_View_PresetSelector::timerTick()
{
    // A changed counter means that a drop has been carried out since the drag ended. The folder is
    // read again and the wait ends; setting the ticks to 0 lets the test below stop the timer.
    if (AM_View_PresetManager::finishedDrops() != awaitedDrops)
    {
        if (AM_View_Interface* vi = getViewInterface())
            vi->refreshCurrentFolder(listKey);
        invalidate();
        refreshWaitTicks = 0;
    }
    // Gives up after kRefreshWaitTicks ticks without a change, so a drop that never moves a file
    // does not keep the timer running.
    if (--refreshWaitTicks <= 0)
        setTimerActive(false);
}

bool AM_View_PresetSelector::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    const int step = truncated(delta);
    // A positive delta scrolls towards the start in the row layout and to the right in the column
    // layout. Only the lower limit is applied here; drawing applies the upper one.
    firstRow = std::max(0, layout ? firstRow + step : firstRow - step);
    invalidate();
    return true;
}

char* AM_View_PresetSelector::getDragData(uint32_t* outLength)
{
    AM_STD::debugPrint("AM_View_PresetSelector::getDragData( UInt32 &outSize )");
    std::string text;
    // The presets shown: Junk ones stay out while Junk is hidden, selected or not.
    for (PresetListItem* i = firstShown(); i; i = nextShown(i))
        if (i->selected && i->file)
        {
            text += AM_DragPathList::encode(i->file->nativePath());
            text += '\n';
        }
    // Set before the test for an empty result, so the caller gets 0 together with the null
    // pointer.
    if (outLength)
        *outLength = static_cast<uint32_t>(text.size());
    if (text.empty())
        return nullptr;
    // Two paths "a" and "b" are collected as "a", line end, "b", line end; the last line end turns
    // into the zero. The reported length, 4 here, therefore includes the terminator.
    text.back() = 0; // the last line end becomes the terminator
    // Allocated with new[] and owned by the caller, as the unique_ptr in finishDrag shows.
    char* out = new char[text.size()];
    std::memcpy(out, text.data(), text.size());
    AM_STD::debugPrint("%s", out);
    AM_STD::debugPrint("done AM_View_PresetSelector::getDragData( UInt32 &outSize )");
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Keys

bool AM_View_PresetSelector::keyPressed(int key, uint32_t, int)
{
    AM_View_Interface* vi = getViewInterface();
    // Up and Down are left to the view interface, which steps through the list itself. The key
    // counts as handled even without one.
    if (key == kKeyUp || key == kKeyDown)
    {
        if (vi)
        {
            if (key == kKeyUp)
                vi->previousPreset(listKey);
            else
                vi->nextPreset(listKey);
        }
        invalidate();
        return true;
    }
    if (key != kKeyLeft && key != kKeyRight)
        return false;
    if (columns <= 1)
        return false;
    int count = 0;
    int p = -1;
    findCurrentPreset(count, p, false);
    // The current preset is not among the shown items, so there is no place to step from; the key
    // is still taken.
    if (p < 0)
        return true;
    int target = -1;
    // One column is visibleRows items, so adding or taking away that many stays in the same row.
    // With 19 rows, Right from item 5 goes to 24, while Left does nothing because 5 - 19 is
    // negative.
    if (key == kKeyLeft && p - visibleRows >= 0)
        target = p - visibleRows;
    else if (key == kKeyRight)
    {
        if (p + visibleRows < count)
            target = p + visibleRows;
        else
        {
            // No item lies one column further, so the view scrolls instead of loading; the next
            // draw limits the position.
            ++firstRow;
            invalidate();
        }
    }
    if (target >= 0)
    {
        PresetListItem* item = itemAt(target);
        if (!item)
            AM_STD::debugPrint("Oh, can't go right... something's wrong!");
        else
            loadItem(item, false);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Menus

bool AM_View_PresetSelector::showContextMenu(const AM_Point& point, PresetListItem* item)
{
    using AM_ValueControlKit::menuItem;
    std::vector<AM_ValueMenuItem> items;
    if (item)
    {
        // The wording follows the clicked item's tags. On a selected item the command then sets or
        // clears the tag for the whole selection, whatever tags the others have.
        if (item->selected)
        {
            items.push_back(item->isFavourite() ? menuItem("un-favourite selected", kUnfavouriteSelected)
                                                : menuItem("make selected favourite", kFavouriteSelected));
            items.push_back(item->isJunk() ? menuItem("un-junk selected", kUnjunkSelected)
                                           : menuItem("mark selected as Junk", kJunkSelected));
        }
        else
        {
            // The item goes along as the entry's data so that the command can find it again;
            // handleMenuCommand does not use the pointer before it has found it in the list.
            items.push_back(item->isFavourite() ? menuItem("un-favourite", kUnfavourite, false, 0, item)
                                                : menuItem("make favourite", kFavourite, false, 0, item));
            items.push_back(item->isJunk() ? menuItem("un-junk", kUnjunk, false, 0, item)
                                           : menuItem("mark as junk", kJunk, false, 0, item));
        }
        items.push_back(menuItem("-", 0));
    }
    if (item || firstShown())
    {
        items.push_back(menuItem("select all", kSelectAll));
        items.push_back(menuItem("deselect", kDeselect));
        items.push_back(menuItem("-", 0));
    }
    items.push_back(menuItem(gShowJunk ? "hide Junk" : "show Junk", kToggleJunk));
    if (item)
    {
        items.push_back(menuItem("-", 0));
        items.push_back(menuItem("show in file manager", kReveal, false, 0, item));
    }
    return AM_ValueControlKit::showMenu(this, point, AM_ValueControlKit::kPlayMenu, items);
}

bool AM_View_PresetSelector::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // No entry was chosen, so there is nothing to do.
    if (itemIndex <= 0)
        return true;
    if (menuId == AM_ValueControlKit::kPlayMenu && (item & 0xffff) == 5)
    {
        AM_View_Interface* vi = getViewInterface();
        ModulePresetList* list = vi ? vi->getPresetList(listKey) : nullptr;
        // The item an entry was made for, when it is still one of the current folder's items.
        PresetListItem* target = nullptr;
        const void* data = nullptr;
        // The stored pointer is only compared with the items now in the list, never followed,
        // because a rescan while the menu was open may have freed it. Without a match target stays
        // null and the single-item commands do nothing.
        if (AM_ValueControlKit::chosenItem(this, itemIndex, item, nullptr, &data))
            for (PresetListItem* i = listHead(); i && data; i = i->next)
                if (i == data)
                    target = i;
        switch (item)
        {
        case kUnfavourite:
        case kFavourite:
            if (list && target)
                list->setTag(target, "Favourites", item == kFavourite);
            break;
        case kUnjunk:
        case kJunk:
            if (list && target)
                list->setTag(target, "Junk", item == kJunk);
            break;
        case kUnfavouriteSelected:
        case kFavouriteSelected:
            if (list)
                list->tagSelected("Favourites", item == kFavouriteSelected);
            break;
        case kUnjunkSelected:
        case kJunkSelected:
            if (list)
                list->tagSelected("Junk", item == kJunkSelected);
            break;
        case kToggleJunk:
            gShowJunk = !gShowJunk;
            break;
        case kSelectAll:
        case kDeselect:
            // The Junk setting goes along with the call, and it starts at the true head of the
            // list, not at the first shown item.
            if (PresetListItem* first = listHead())
                first->setSelectedAll(item == kSelectAll, gShowJunk);
            break;
        case kReveal:
            if (vi && target && target->file)
                vi->revealFile(target->file);
            // Returns directly, since showing a file changes nothing that would need a redraw.
            return true;
        default:
            invalidate();
            return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        }
        invalidate();
        // The base class sees the command as well, but its answer is dropped: the command has
        // already been carried out here.
        AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        return true;
    }
    else if (menuId == AM_ValueControlKit::kDesignMenu && (item & 0xffff) == 5)
    {
        // The upper half carries the column count set in buildContextMenu. Other numbers are
        // ignored here and go on to the base class.
        const int n = static_cast<int>(item >> 16);
        if (n >= 1 && n <= 4)
            setColumns(n);
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_PresetSelector::buildContextMenu(const AM_Point& point, bool open)
{
    using AM_ValueControlKit::menuItem;
    std::vector<AM_ValueMenuItem> items;
    items.push_back(menuItem("-", 0));
    const char* texts[] = {"1 Column", "2 Cols", "3 Cols", "4 Cols"};
    for (int n = 1; n <= 4; ++n)
        items.push_back(menuItem(texts[n - 1], command(static_cast<uint32_t>(n)), n == columns));
    AM_ValueControlKit::designMenu(this, point, open, items);
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void AM_View_PresetSelector::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_TextEntered)
    {
        invalidate();
        return;
    }
    if (message == AM_Message_PresetLoaded ||
        message == AM_Message_PresetListChanged)
    {
        const char* key = static_cast<const char*>(data);
        // A selector with a key reacts only to its own list, and a message without a key does not
        // count as its own. Without a key of its own it accepts them all.
        if (listKey && (!key || std::strcmp(key, listKey) != 0))
            return;
        // Nothing has been drawn yet, so there is no geometry to scroll by; the first draw that
        // finds items sends this message again.
        if (visibleRows == 0)
            return;
        // A rescan frees the items: nothing may keep pointing into the old list.
        pressedItem = nullptr;
        int count = 0;
        int b = -1;
        findCurrentPreset(count, b, true);
        if (b >= 0)
        {
            if (!layout)
            {
                const int rows = std::max(ceilDiv(itemCount, std::max(1, columns)), truncated(bounds.height * 0.0625f));
                // The index runs down the columns, so the remainder is the row on screen: item 32
                // with 25 rows per column is in row 7. If that row is out of sight, the view moves
                // to put it about half way down.
                const int row = rows > 0 ? b % rows : 0;
                if (row >= firstRow + visibleRows || row < firstRow)
                    firstRow = std::max(0, row - visibleRows / 2);
            }
            else if (visibleRows > 0)
            {
                // Item b lies in column b / visibleRows. With 19 rows and firstRow 4, item 40 is
                // left of the view, as 76 is more than 40, and firstRow becomes 2.
                if (firstRow * visibleRows > b)
                    firstRow = b / visibleRows;
                if ((columns + firstRow) * visibleRows <= b)
                    firstRow = (b - columns + 1) / visibleRows;
                firstRow = std::max(0, firstRow);
            }
        }
        invalidate();
        return;
    }
    // The sender passes a byte to be filled in with whether Junk items are to be included.
    if (message == AM_Message_QueryIncludeJunk && data)
        *static_cast<uint8_t*>(data) = gShowJunk ? 1 : 0;
    else if (message == AM_Message_ControlDeleted && sender)
    {
        // Only the addresses are compared, as the sender is on its way out. Clearing the pointers
        // keeps dragTo, loadItem and the destructor from calling a deleted control.
        if (dragTarget && sender == static_cast<AM_Object*>(dragTarget))
            dragTarget = nullptr;
        if (linkedSaver && sender == static_cast<AM_Object*>(static_cast<AM_ViewControl*>(linkedSaver)))
            linkedSaver = nullptr;
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------------------------------------------
// Script

void AM_View_PresetSelector::copySettingsTo(AM_ViewControl* other)
{
    // The cast gives null when the other control has no preset label style.
    copyLabelStyleTo(dynamic_cast<AM_PresetLabelStyle*>(other));
}

void AM_View_PresetSelector::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    writeLabelProperties(file, name);
    // Written only above 1; a script without the property leaves the count as the constructor set
    // it.
    if (file && columns > 1)
        AM_ScriptWriter::writeProperty(file, name, "Columns", 1, std::to_string(static_cast<int>(columns)).c_str());
}

void AM_View_PresetSelector::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (propertyName && std::strcmp(propertyName, "Columns") == 0)
    {
        // Any value the script gives, within what a row of cells can show.
        const int n = std::clamp(truncated(AM_ValueControlKit::readScriptFloat(valueText)), 1, 64);
        columns = n;
        if (n > 1)
            layout = 1;
        invalidate();
        return;
    }
    // Names other than "Columns" are tried as label properties, after the base class has already
    // seen them.
    setLabelProperty(propertyName, valueText);
}
