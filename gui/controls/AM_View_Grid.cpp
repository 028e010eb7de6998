/*
 * Shows a grid of module slots and lets the user rearrange and switch them, working on a private
 * copy of the block. setParameterValue fills that copy from an incoming block and passes the
 * module states on to the rack and the marks. The mouse and menu handlers change cells of the copy
 * and then hand all of it back through sendGrid, which stays silent until a block with the right
 * tag has arrived. Geometry, hit-testing and drawing share the clamped counts shownColumns and
 * shownRows, while the drag and hover cells use -1 for none. draw reads this state and changes
 * none of it.
 */
#include "gui/controls/AM_View_Grid.h"

#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace AM_ValueControlKit;

namespace
{
// The names stand in the order of enum Colour, whose values draw passes to getColour, and the
// graphic names below follow enum Graphic in the same way. A new slot needs its name and its
// enumerator at the same position, before the count.
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border",       "Dot",          "Line",
                                                 "Text",       "Moduleback",   "Moduleborder", "Moduleshade",
                                                 "ModuleSelect", "TextSelect", "TextOff"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background", "ModuleBG", "ModuleBGSelect"};
const int32_t kBlockTypes[] = {AM_View_Grid::kGridTypeWord};
const AM_PortDesc kPorts[] = {{0, "Grid Structure", 1, kBlockTypes}};

// Low 16 bits of an item picked from the design menu's attach lists; handleMenuCommand leaves
// every other kind in that menu to the base class.
constexpr int kAttachItems = 16;
constexpr uint32_t kCheckItem = 0x20000;
constexpr uint32_t kCheckedItem = 0x60000;
constexpr uint32_t kSeparator = 0x80000;

using GridObject = AM_GridStructure::GridObject;

// The object's name as a terminated string (names fill 8 bytes when they are 8 characters long).
struct NameText
{
    explicit NameText(const GridObject& object)
    {
        // All 8 bytes are copied, so a shorter name ends at its own zero and a full one at the
        // ninth byte. A temporary NameText dies at the end of the statement that makes it, so its
        // text pointer must not be stored.
        std::memcpy(text, object.name, GridObject::kNameSize);
        text[GridObject::kNameSize] = 0;
    }
    char text[GridObject::kNameSize + 1];
};

uint32_t checkFlags(bool checked)
{
    return checked ? kCheckedItem : kCheckItem;
}

void outline(AM_Context* context, const AM_Rect& r, float width)
{
    const float points[8] = {r.x, r.y, r.x + r.width, r.y, r.x + r.width, r.y + r.height, r.x, r.y + r.height};
    context->strokePolyline(points, 4, width, true);
}
} // namespace

AM_ControlTypeRecord AM_View_Grid::typeRecord = {"Grid", 200.0f, 100.0f, 0x1700, AM_View_Grid::create, nullptr, 0};

AM_ViewControl* AM_View_Grid::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Grid(viewMan, bounds);
}

AM_View_Grid::AM_View_Grid(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[32];
    AM_STD::sprintv(text, sizeof text, "Grid %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(0, 1, kPorts, 0, nullptr, kColourCount, kColourSlots, kGraphicCount, kGraphicSlots, false);
}

// ---- geometry -------------------------------------------------------------------------------------------------

AM_Rect AM_View_Grid::cellRect(int column, int row) const
{
    // Each slot is inset by 4 at the left and right and by 3 at the top and bottom, which leaves a
    // gap for the connections. With bounds.x 0, width 200 and 4 columns, column 1 starts at 54 and
    // is 42 wide. Cells narrower than 8 or lower than 6 give negative sizes.
    const float w = cellWidth();
    const float h = cellHeight();
    return AM_Rect{bounds.x + static_cast<float>(column) * w + 4.0f, bounds.y + static_cast<float>(row) * h + 3.0f,
                   w - 8.0f, h - 6.0f};
}

void AM_View_Grid::cellAt(const AM_Point& point, int* column, int* row) const
{
    // Scales the point to cell units, with an empty view giving 0 instead of a division by zero.
    // At width 200 and 4 columns, x 60 gives 1.2 and so column 1. Points outside the view land on
    // the nearest edge cell, x 250 giving 5 and then column 3, so callers can index the grid
    // without a check.
    const float fx = bounds.width > 0.0f ? (point.x - bounds.x) * static_cast<float>(shownColumns) / bounds.width : 0.0f;
    const float fy = bounds.height > 0.0f ? (point.y - bounds.y) * static_cast<float>(shownRows) / bounds.height : 0.0f;
    *column = std::clamp(truncToInt(fx), 0, shownColumns - 1);
    *row = std::clamp(truncToInt(fy), 0, shownRows - 1);
}

// ---- value intake and sending ---------------------------------------------------------------------------------

void AM_View_Grid::connectPort(int port, AM_ParameterInfo* parameter)
{
    // Only blocks of the envelope kind, the word grid blocks carry; the tag tells a grid from an envelope.
    if (parameter && port == 0 && parameter->type != kGridTypeWord)
    {
        // A mismatched parameter is dropped before the base class sees it. A null parameter skips
        // this check and is passed on.
        AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
        return;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Grid::setParameterValue(int port, const float* value)
{
    if (port != 0)
        return;
    // The base class gets the value first, even when the tag check below then rejects the block
    // for this view.
    AM_ViewControl::setParameterValue(port, value);
    AM_ControlPort* record = getPort(0);
    if (!record || !record->parameter || !value)
    {
        AM_STD::debugPrint("AM_View_Grid::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    // Only as many bytes as the parameter declares are read: a block too small for the tag is no grid.
    const float size = record->parameter->maxValue;
    // maxValue serves as the block's size in bytes, limited to 0..780. A size below 4 leaves the
    // tag at 0, so the block is refused. A block of 12 bytes passes with its tag and counts, and
    // the cells then keep what the copy held before.
    const int bytes = size >= 1.0f ? (size < static_cast<float>(kBlockSize) ? static_cast<int>(size) : kBlockSize) : 0;
    uint32_t tag = 0;
    if (bytes >= static_cast<int>(sizeof tag))
        std::memcpy(&tag, value, sizeof tag);
    if (tag != AM_GridStructure::kTag)
    {
        AM_STD::debugPrint("AM_View_Grid::setParameterValue encountered non-Grid parameter structure\n");
        return;
    }
    // The value may be this view's own copy, and memcpy must not be given overlapping memory.
    if (reinterpret_cast<const void*>(value) != &grid)
        std::memcpy(&grid, value, static_cast<size_t>(bytes));
    // Only the shown counts are clamped; the copy keeps the raw ones, so a block with 40 rows is
    // shown with 16 and sent back with 40. The lower limit of 1 also keeps cellWidth and
    // cellHeight from dividing by zero.
    shownColumns = std::clamp(static_cast<int>(grid.columns), 1, AM_GridStructure::kMaxColumns);
    shownRows = std::clamp(static_cast<int>(grid.rows), 1, AM_GridStructure::kMaxRows);
    // The new block may hold another module in the dragged cell or show fewer cells, so a drag in
    // progress is dropped. Otherwise mouseUp would swap cells by an outdated position.
    dragColumn = dragRow = -1;
    applyToRack();
    invalidate();
}

void AM_View_Grid::applyToRack()
{
    AM_View_Interface* vi = getViewInterface();
    // Walks all 64 cells, including those outside the shown area, so that modules hidden by
    // smaller counts are switched off too. The row length is 4 whatever the shown count: cell 6 is
    // row 1, column 2, which counts as off when only 2 columns are shown. If a name occurs twice,
    // the later cell is reported last.
    for (int i = 0; i < AM_GridStructure::kCells; ++i)
    {
        const GridObject& object = grid.cells[i];
        if (!object.named())
            continue;
        const int row = i / AM_GridStructure::kMaxColumns;
        const int column = i % AM_GridStructure::kMaxColumns;
        const bool on = object.active() && row < shownRows && column < shownColumns;
        tellRack(object, on ? 1 : 0);
        if (vi)
            vi->setModuleMark(NameText(object).text, on);
    }
}

void AM_View_Grid::tellRack(const GridObject& object, int state)
{
    // The link is held as a plain control and setProperty accepts any control found by name, so
    // the type is checked here. Without a rack the call does nothing.
    if (auto* rack = dynamic_cast<AM_View_Rack*>(clientRack))
        rack->setLayerState(NameText(object).text, state);
}

void AM_View_Grid::sendGrid()
{
    // Nothing goes back before a grid came in: an empty copy must never overwrite the engine's block.
    if (grid.tag != AM_GridStructure::kTag)
        return;
    // The whole structure goes out whatever size came in, so the cells beyond the shown area
    // travel back unchanged.
    AM_ValueControlKit::sendBlock(this, 0, &grid, sizeof grid);
    invalidate();
}

// ---- selection ------------------------------------------------------------------------------------------------

void AM_View_Grid::setSelectedCell(const GridObject* object)
{
    // The old page is left before selectedName is overwritten, because the message carries that
    // buffer as its data. Choosing the same module again therefore sends a leave and then a show.
    if (selectedName[0] != 0)
        sendMessage(AM_View_Pane::kBroadcastControls, AM_Message_ShowPage, 0, selectedName);
    if (object)
    {
        // The name is copied instead of keeping the pointer, since cells are swapped and
        // overwritten while the selection lasts. The selection thus follows a module to its new
        // place.
        std::memcpy(selectedName, object->name, GridObject::kNameSize);
        selectedName[GridObject::kNameSize] = 0;
        sendMessage(AM_View_Pane::kBroadcastControls, AM_Message_ShowPage, 1, selectedName);
    }
    else
    {
        selectedName[0] = 0;
    }
}

// Changes the copy, the rack and the selection but sends nothing, so callers must follow it with
// sendGrid. Switching any module off clears the selection, even if another module was selected.
void AM_View_Grid::toggleActive(GridObject& object)
{
    if (object.active())
    {
        tellRack(object, 0);
        setSelectedCell(nullptr);
        object.flags &= ~GridObject::kActive;
    }
    else
    {
        tellRack(object, 1);
        object.flags |= GridObject::kActive;
        setSelectedCell(&object);
    }
}

// ---- mouse ----------------------------------------------------------------------------------------------------

bool AM_View_Grid::mouseDown(const AM_Point& point, uint32_t buttons)
{
    int column = 0, row = 0;
    cellAt(point, &column, &row);
    // grabOffset is the way from the pointer to the centre of the pressed cell, and lastMouse
    // tracks that centre during a drag. The drop cell is thus the one under the module's centre,
    // not under the pointer. With cells 50 wide, a press at x 60 gives centre 75 and offset 15;
    // moving to 95 puts the centre at 110, in column 2.
    const AM_Point centre{bounds.x + (static_cast<float>(column) + 0.5f) * cellWidth(),
                          bounds.y + (static_cast<float>(row) + 0.5f) * cellHeight()};
    grabOffset = {centre.x - point.x, centre.y - point.y};
    lastMouse = centre;
    // A removed module still has its name in the cell but is not placed, so its cell counts as
    // empty here and offers the insert menu, whatever the button.
    GridObject& object = grid.at(column, row);
    if (!object.placed())
        return showInsertMenu(point, column, row);

    // Set before the object menu opens, because its "same" command takes the slot's column from
    // dragColumn. handleMenuCommand resets both when it has carried out a command.
    dragColumn = column;
    dragRow = row;
    if (buttons & AM_Input_Secondary)
        return showObjectMenu(point, row * AM_GridStructure::kMaxColumns + column);
    invalidate();
    const uint32_t modifiers = buttons & (AM_Input_Shift | AM_Input_Control | AM_Input_Alt);
    if (modifiers == 0)
    {
        if (object.active())
        {
            // An active module that is pressed gets state 2, a value used only here; switching on
            // and off uses 1 and 0. An inactive module can still be dragged but is not selected.
            tellRack(object, 2);
            setSelectedCell(&object);
        }
        return true;
    }
    if (modifiers == AM_Input_Alt)
    {
        toggleActive(object);
        sendGrid();
        return false;
    }
    // Shift, Control and combinations of modifiers start no drag, so the cell stored above is
    // cleared again.
    dragColumn = dragRow = hoverColumn = hoverRow = -1;
    return false;
}

void AM_View_Grid::mouseDrag(const AM_Point& point, uint32_t)
{
    lastMouse = {point.x + grabOffset.x, point.y + grabOffset.y};
    // The hover cell comes from the module's centre, exactly as mouseUp finds its target, so the
    // highlighted place is the one the module will drop into.
    cellAt(lastMouse, &hoverColumn, &hoverRow);
    invalidate();
}

void AM_View_Grid::mouseUp(const AM_Point& point, uint32_t)
{
    lastMouse = {point.x + grabOffset.x, point.y + grabOffset.y};
    if (dragColumn >= 0 && dragRow >= 0)
    {
        int column = 0, row = 0;
        cellAt(lastMouse, &column, &row);
        GridObject& target = grid.at(column, row);
        // After the swap, target holds the dragged module, and whatever was in that place, even a
        // removed module, sits in the old cell. Dropping a module on its own cell swaps it with
        // itself, which changes no place.
        std::swap(target, grid.at(dragColumn, dragRow));
        // A module marked kSame takes its input from the column it now stands in. Dropped in
        // column 2, its input bits become 0x100 << 2, which is 0x400.
        if (target.flags & GridObject::kSame)
            target.flags = (target.flags & ~GridObject::kInputMask) | (0x100 << column);
        sendGrid();
    }
    dragColumn = dragRow = hoverColumn = hoverRow = -1;
    invalidate();
}

void AM_View_Grid::mouseDoubleClick(const AM_Point& point, uint32_t)
{
    int column = 0, row = 0;
    cellAt(point, &column, &row);
    GridObject& object = grid.at(column, row);
    if (!object.placed())
        return;
    toggleActive(object);
    sendGrid();
}

// ---- menus ----------------------------------------------------------------------------------------------------

bool AM_View_Grid::showObjectMenu(const AM_Point& point, int cell)
{
    AM_ViewControlHost* host = services();
    GridObject* object = &grid.cells[cell];
    const int32_t f = object->flags;
    host->beginMenu(this, point, kPlayMenu);
    static const char* const kInputs[] = {"Input 1", "Input 2", "Input 3", "Input 4"};
    // The command numbers depend on the column count: with 3 columns, 0 to 2 choose an input and 3
    // means "same". handleMenuCommand decodes them with the same shownColumns. With at most 4
    // columns they stay below kRemove at 10. While kSame is set no input is checked, although the
    // input bits still hold a column.
    for (int k = 0; k < shownColumns; ++k)
        host->addMenuItem(0, command(static_cast<uint32_t>(k)), kInputs[k], cell,
                          checkFlags((f & GridObject::kSame) == 0 && (f & (0x100 << k)) != 0), object);
    host->addMenuItem(0, command(static_cast<uint32_t>(shownColumns)), "same", cell,
                      checkFlags((f & GridObject::kSame) != 0), object);
    // The side-chain group appears only for modules that have the flag, and it offers all 4
    // columns even when fewer are shown.
    if (f & GridObject::kHasSideChain)
    {
        static const char* const kSideChains[] = {"SideChain 1", "SideChain 2", "SideChain 3", "SideChain 4"};
        host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
        for (int k = 0; k < AM_GridStructure::kMaxColumns; ++k)
            host->addMenuItem(0, command(static_cast<uint32_t>(kSideChainFirst + k)), kSideChains[k], cell,
                              checkFlags((f & (0x4000 << k)) != 0), object);
    }
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(kActiveToggle), "active", cell, checkFlags(object->active()), object);
    host->addMenuItem(0, 0, "-", 0, kSeparator, nullptr);
    host->addMenuItem(0, command(kRemove), "remove", cell, 0, object);
    return host->showMenu();
}

bool AM_View_Grid::showInsertMenu(const AM_Point& point, int column, int row)
{
    AM_ViewControlHost* host = services();
    AM_View_Interface* vi = getViewInterface();
    // The number carries the target place, and every item of this menu shares it; the item's cell
    // tells which module to insert. Row 2, column 1 with 4 columns gives 8 + 1 + 100 = 109. The
    // highest is 163, so it fits the 16 bits that handleMenuCommand reads.
    const uint32_t code = static_cast<uint32_t>(row * shownColumns + column + kInsertFirst);
    host->beginMenu(this, point, kPlayMenu);
    AM_STD::debugPrint("AM_View_Grid::mouseDown 1");
    // Removed modules the engine knows, each module once, in module order.
    std::vector<std::pair<int, int>> removed; // (module index, cell)
    for (int i = 0; i < AM_GridStructure::kCells; ++i)
    {
        const GridObject& object = grid.cells[i];
        // Without a view interface there are no module indices to look up, so the list stays
        // empty.
        if (!object.named() || (object.flags & GridObject::kRemoved) == 0 || !vi)
            continue;
        if (const AM_ViewModuleInfo* module = vi->getModuleInfo(NameText(object).text))
            removed.emplace_back(module->moduleIndex, i);
    }
    AM_STD::debugPrint("AM_View_Grid::mouseDown 2");
    // The sort is stable, so among cells with the same module index the one with the lowest cell
    // number comes first, and the loop below keeps that one.
    std::stable_sort(removed.begin(), removed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int lastModule = -1;
    // Without this flag a first entry whose module index is -1 would equal the initial lastModule
    // and be skipped.
    bool first = true;
    for (const auto& [module, cell] : removed)
    {
        if (!first && module == lastModule)
            continue;
        first = false;
        lastModule = module;
        host->addMenuItem(0, command(code), NameText(grid.cells[cell]).text, cell, 0, &grid.cells[cell]);
    }
    AM_STD::debugPrint("AM_View_Grid::mouseDown 3");
    return host->showMenu();
}

bool AM_View_Grid::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex <= 0)
        return true;
    // The low half of the item is its kind and the high half its command number: 0x006D0005 is
    // kind 5 with number 109.
    const int kind = static_cast<int>(item & 0xffff);
    const int code = static_cast<int>(item >> 16);
    if (menuId == kDesignMenu)
    {
        if (kind != kAttachItems)
            return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        // The kind is the same for both attach lists, so the type of the chosen control decides
        // which link is set; other types change nothing. The cast is valid only if the item's data
        // was stored as an AM_ViewControl pointer.
        const AM_MenuItem* chosen = services()->getMenuItem(itemIndex);
        auto* control = chosen ? static_cast<AM_ViewControl*>(chosen->data) : nullptr;
        const AM_ControlTypeRecord* type = control ? control->getTypeRecord() : nullptr;
        if (type && std::strcmp(type->name, AM_View_Rack::typeRecord.name) == 0)
            clientRack = control;
        else if (type && std::strcmp(type->name, "Pane") == 0)
            clientPane = control;
        invalidate();
        return true;
    }
    if (kind != 5)
        return true;
    // The item names its slot by index into the copy; the copy itself is never referred to from outside.
    int64_t cell = -1;
    const void* data = nullptr;
    // The cell number is checked before it indexes the copy. On failure the drag cell is reset as
    // well, since showObjectMenu may have been opened with it set.
    if (!chosenItem(this, itemIndex, item, &cell, &data) || cell < 0 || cell >= AM_GridStructure::kCells)
    {
        dragColumn = dragRow = -1;
        return true;
    }
    GridObject& object = grid.cells[cell];
    if (code < shownColumns)
    {
        // All input bits and kSame are cleared first, so one main input remains. Flags of 0x1200
        // with "Input 1" chosen become 0x100.
        object.flags = (object.flags & ~(GridObject::kInputMask | GridObject::kSame)) | (0x100 << code);
        sendGrid();
    }
    else if (code == shownColumns)
    {
        // dragColumn is the column of the slot whose menu was opened; if it has been reset to -1,
        // the clamp gives column 0.
        const int column = std::clamp(dragColumn, 0, AM_GridStructure::kMaxColumns - 1);
        object.flags = (object.flags & ~GridObject::kInputMask) | (0x100 << column) | GridObject::kSame;
        sendGrid();
    }
    else if (code >= kSideChainFirst && code < kSideChainFirst + AM_GridStructure::kMaxColumns)
    {
        object.flags = (object.flags & ~GridObject::kSideChainMask) | (0x4000 << (code - kSideChainFirst));
        sendGrid();
    }
    else if (code >= kInsertFirst)
    {
        // Undoes the numbering of showInsertMenu: 109 gives 9, and with 4 columns that is column
        // 1, row 2. The clamps keep the place inside the shown area.
        const int e = code - kInsertFirst;
        const int column = std::clamp(e % shownColumns, 0, shownColumns - 1);
        const int row = std::clamp(e / shownColumns, 0, shownRows - 1);
        AM_STD::debugPrint("inserting GridObject at %d - %d\n", column, row);
        // The flags must be set before the swap, while object still refers to the removed module.
        // Afterwards that reference holds what was in the target place, which is why the selection
        // below reads the target cell instead.
        object.flags = (object.flags & ~(GridObject::kInputMask | GridObject::kRemoved)) | (0x100 << column) |
                       GridObject::kActive;
        std::swap(object, grid.at(column, row));
        sendGrid();
        setSelectedCell(&grid.at(column, row));
        AM_STD::debugPrint("done that");
    }
    else if (code == kRemove)
    {
        // The name stays in the cell and only the flags change. showInsertMenu finds removed
        // modules by exactly that name and flag, so clearing the cell would make the module
        // impossible to insert again.
        object.flags = (object.flags & ~GridObject::kActive) | GridObject::kRemoved;
        sendGrid();
    }
    else if (code == kActiveToggle)
    {
        // Unlike toggleActive, switching a module off here leaves the selection as it is.
        if (object.active())
        {
            tellRack(object, 0);
            object.flags &= ~GridObject::kActive;
        }
        else
        {
            tellRack(object, 1);
            object.flags |= GridObject::kActive;
            setSelectedCell(&object);
        }
        sendGrid();
    }
    dragColumn = dragRow = -1;
    invalidate();
    return true;
}

void AM_View_Grid::buildContextMenu(const AM_Point& point, bool open)
{
    // The attach lists must be added between the begin and end calls, which both get the same open
    // flag.
    AM_ValueControlKit::beginDesignMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
    AM_ValueControlKit::attachTypeMenu(this, "Attach Rack", AM_View_Rack::typeRecord.name, clientRack);
    AM_ValueControlKit::attachMenu(this, "Attach Pane", AM_Message_OfferLayerTarget, clientPane);
    AM_ValueControlKit::endDesignMenu(this, open);
}

void AM_View_Grid::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // Never keep a link to a control that is gone.
    if (message == AM_Message_ControlDeleted && sender)
    {
        if (sender == clientRack)
            clientRack = nullptr;
        if (sender == clientPane)
            clientPane = nullptr;
    }
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

// ---- drawing --------------------------------------------------------------------------------------------------

int AM_View_Grid::findSource(int row, int column, int k) const
{
    // Columns to the left of the slot are searched from its own row, because their cells come
    // earlier in row-major order; its own column and those to the right start one row higher. For
    // row 2, column 1, column 0 starts at row 2 and column 3 at row 1. In row 0 the latter finds
    // nothing and gives -1.
    for (int s = k < column ? row : row - 1; s >= 0; --s)
    {
        const GridObject& source = grid.at(k, s);
        if (source.placed() && source.active())
            return s;
    }
    return -1;
}

void AM_View_Grid::drawConnection(AM_Context* context, float tx, float ty, float sx, float sy, bool straight)
{
    if (straight)
    {
        context->drawLine(sx + 0.5f, sy, sx + 0.5f, ty, 1.0f);
        return;
    }
    const float h = cellHeight();
    // The outer points of a Catmull-Rom curve from the target (tx, ty) to the source (sx, sy).
    // Their x values are crossed, which makes the curve vertical at both ends. The distance of 5
    // cells makes it leave the target upwards and reach the source from below, even when both are
    // in the same row and the source's bottom edge lies lower than the target's top.
    const float p0x = sx, p0y = ty + 5.0f * h;
    const float p3x = tx, p3y = sy - 5.0f * h;
    // Gives about one segment for every 2 units of straight distance: 50 units make 25 segments
    // and 26 points. Ends closer than 2 units give no segment, and nothing is drawn.
    const int n = truncToInt(std::hypot(tx - sx, ty - sy) / 2.0f);
    if (n < 1)
        return;
    std::vector<float> line;
    line.reserve(static_cast<size_t>(n + 1) * 2);
    line.push_back(tx);
    line.push_back(ty);
    for (int i = 1; i <= n; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float t2 = t * t, t3 = t2 * t;
        const auto at = [&](float p0, float p1, float p2, float p3) {
            return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                           (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
        };
        // At t = 0 the formula yields the target and at t = 1 the source, so the line meets both
        // modules exactly.
        line.push_back(at(p0x, tx, sx, p3x));
        line.push_back(at(p0y, ty, sy, p3y));
    }
    context->strokePolyline(line.data(), n + 1, 1.0f, false);
}

void AM_View_Grid::draw(AM_Context* context)
{
    const AM_Rect& b = bounds;
    if (AM_Colour* background = getColour(kBackground))
    {
        context->setPaint(background);
        context->fillRect(b);
    }
    if (AM_Colour* border = getColour(kBorder))
    {
        context->setPaint(border);
        outline(context, AM_Rect{b.x + 0.5f, b.y + 0.5f, b.width - 1.0f, b.height - 1.0f}, 0.8f);
    }
    if (AM_Graphic* graphic = getGraphic(kBackgroundGraphic))
        graphic->drawPlain(context, b, 1.0f);

    const float w = cellWidth();
    const float h = cellHeight();
    context->setFontSize(9.0f);
    for (int row = 0; row < shownRows; ++row)
    {
        for (int column = 0; column < shownColumns; ++column)
        {
            const GridObject& object = grid.at(column, row);
            const AM_Rect r = cellRect(column, row);
            // The half-unit shift puts the edges of a stroke 1 wide on whole coordinates when the
            // rectangle's own are whole.
            const AM_Rect shifted{r.x + 0.5f, r.y + 0.5f, r.width, r.height};
            // The dragged module's cell is drawn like an empty place, because the module itself is
            // drawn at the pointer at the end.
            if (!object.placed() || (column == dragColumn && row == dragRow))
            {
                if (AM_Colour* frame = getColour(kModuleBorder))
                {
                    context->setPaint(frame);
                    outline(context, shifted, 1.0f);
                }
            }
            else
            {
                // The compare stops after 8 bytes because a full name has no terminator. With
                // nothing selected it cannot match, as a placed module's first byte is never 0.
                const bool selected = std::strncmp(object.name, selectedName, GridObject::kNameSize) == 0;
                AM_Graphic* graphic = getGraphic(kModuleGraphic);
                if (selected && getGraphic(kModuleSelectGraphic))
                    graphic = getGraphic(kModuleSelectGraphic);
                if (object.active() && graphic)
                    graphic->drawPlain(context, r, 1.0f);
                AM_Colour* back = getColour(kModuleBack);
                if (back && selected && getColour(kModuleSelect))
                    back = getColour(kModuleSelect);
                if (back)
                {
                    context->setPaint(back);
                    if (object.active())
                        context->fillRect(r);
                    else
                        outline(context, r, 0.5f);
                }
                if (AM_Colour* text = getColour(kText))
                {
                    // The selection colour wins over the colour for switched-off modules, and
                    // without either slot filled the normal text colour remains.
                    if (selected && getColour(kTextSelect))
                        text = getColour(kTextSelect);
                    else if (!object.active() && getColour(kTextOff))
                        text = getColour(kTextOff);
                    context->setPaint(text);
                    context->drawText(NameText(object).text, AM_Rect{r.x, r.y - 1.0f, r.width, r.height}, 1, 1);
                }
            }
            if (column == hoverColumn && row == hoverRow)
            {
                if (AM_Colour* shade = getColour(kModuleShade))
                {
                    context->setPaint(shade);
                    outline(context, shifted, 1.0f);
                }
            }
        }
    }

    if (AM_Colour* line = getColour(kLine))
    {
        context->setPaint(line);
        // Each column's output below its lowest active module.
        for (int column = 0; column < shownColumns; ++column)
        {
            for (int row = shownRows - 1; row >= 0; --row)
            {
                const GridObject& object = grid.at(column, row);
                if (object.placed() && object.active())
                {
                    const float x = (static_cast<float>(column) + 0.5f) * w + b.x + 0.5f;
                    context->drawLine(x, static_cast<float>(row + 1) * h + b.y - 3.0f, x, b.y + b.height, 1.0f);
                    break;
                }
            }
        }
        for (int row = 0; row < shownRows; ++row)
        {
            for (int column = 0; column < shownColumns; ++column)
            {
                const GridObject& object = grid.at(column, row);
                if (!object.placed() || !object.active())
                    continue;
                // The 3 units here and in sy match the inset of cellRect, so the lines end at the
                // edges of the modules.
                const float ty = static_cast<float>(row) * h + b.y + 3.0f;
                for (int k = 0; k < AM_GridStructure::kMaxColumns; ++k)
                {
                    const bool mainInput = (object.flags & (0x100 << k)) != 0;
                    const bool side = (object.flags & (0x4000 << k)) != 0;
                    if (!mainInput && !side)
                        continue;
                    // Main and side-chain inputs from one column share the same source. An input
                    // with no active module before it draws no line.
                    const int s = findSource(row, column, k);
                    if (s < 0)
                        continue;
                    const float sx = (static_cast<float>(k) + 0.5f) * w + b.x;
                    const float sy = static_cast<float>(s + 1) * h + b.y - 3.0f;
                    if (mainInput)
                    {
                        const float tx = (static_cast<float>(column) + 0.5f) * w + b.x;
                        drawConnection(context, tx, ty, sx, sy, k == column);
                    }
                    if (side)
                    {
                        // Side-chain lines end a quarter cell beside the main input, on the side
                        // they come from. With cells 50 wide and bounds.x 0, column 1 takes its
                        // main input at 75, a side chain from column 3 at 87.5 and one from column
                        // 0 at 62.5.
                        const float offset = k >= column ? 0.25f : -0.25f;
                        const float tx = (static_cast<float>(column) + 0.5f + offset) * w + b.x;
                        drawConnection(context, tx, ty, sx, sy, false);
                    }
                }
            }
        }
    }

    if (dragColumn >= 0 && dragRow >= 0)
    {
        // Drawn last so that the moving module lies above cells and connections. The rectangle is
        // centred on lastMouse and slightly larger than a resting slot.
        const GridObject& dragged = grid.at(dragColumn, dragRow);
        const AM_Rect r{lastMouse.x - w / 2.0f + 3.0f, lastMouse.y - h / 2.0f + 1.0f, w - 6.0f, h - 2.0f};
        if (AM_Colour* back = getColour(kModuleBack))
        {
            context->setPaint(back);
            context->fillRect(r);
        }
        if (AM_Colour* text = getColour(kText))
        {
            context->setPaint(text);
            context->drawText(NameText(dragged).text, r, 1, 1);
        }
    }
}

// ---- script ---------------------------------------------------------------------------------------------------

void AM_View_Grid::writeProperties(FILE* file)
{
    AM_ViewControl::writeProperties(file);
    writeControlReference(file, name, "clientRack", clientRack);
    writeControlReference(file, name, "clientPane", clientPane);
}

void AM_View_Grid::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName)
        return;
    const bool rack = std::strcmp(propertyName, "clientRack") == 0;
    if (!rack && std::strcmp(propertyName, "clientPane") != 0)
        return;
    // The link is stored as a control's name and looked up at once, so the named control must
    // already exist under the root pane. A name that is not found clears the link instead of
    // keeping the old one.
    AM_ViewControl* root = services()->getRootPane();
    auto* found = root && valueText ? dynamic_cast<AM_ViewControl*>(root->findByName(valueText)) : nullptr;
    (rack ? clientRack : clientPane) = found;
    if (found)
        sendGrid();
    else
        AM_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name,
                           valueText ? valueText : "");
}
