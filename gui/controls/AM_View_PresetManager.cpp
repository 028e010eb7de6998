/*
 * Shows the preset folders of one list as an indented tree in which the user selects, folds,
 * scrolls, creates folders and drops presets. The folders form a flat linked chain fetched from
 * the view interface, where position and depth alone express the nesting; drawing and hit tests
 * step through it with nextShown, which jumps over folded branches. draw stores the thumb
 * rectangle, row scale and folder count that the mouse handlers use, so thumb dragging depends on
 * an earlier draw. drop merely records a request, and timerTick carries it out after checking the
 * target against the current chain. The scroll bar functions and the label style work without the
 * tree, so the preset list can share them.
 */
#include "gui/controls/AM_View_PresetManager.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/controls/AM_ValueControlKit.h"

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
#include "platform/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The base type of the port; connectPort takes text blocks only.
const int32_t kTextBlockTypes[] = {AM_ParamType_TextBlock};
const AM_PortDesc kPorts[] = {{0, "MPreset", 1, kTextBlockTypes}};
// The position in this table is the slot number draw passes to getColour, so the order goes with
// the kColour constants and the length with the 6 given to setup.
const AM_ViewControl::SlotName kColourSlots[] = {"PresetManagerBackground", "Text", "HiliteBack", "HiliteText",
                                                 "ScrollBorder", "ScrollBar"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"PresetManagerBackground"};

constexpr uint32_t kRefresh = AM_ValueControlKit::command(1);
constexpr uint32_t kCreateFolder = AM_ValueControlKit::command(2);
constexpr uint32_t kShowInFileManager = AM_ValueControlKit::command(3);

using AM_ValueControlKit::truncated;

// A script number read with "%d" / "%f" (0 when it does not read).
int readInt(const char* text)
{
    return truncated(AM_ValueControlKit::readScriptFloat(text));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Scroll bar shared with the preset list

void drawPresetListScrollBar(AM_Context* context, const AM_Rect& listBounds, float x, int first, int visible, int total,
                             AM_Colour* border, AM_Colour* bar, AM_Rect& track, AM_Rect& thumb, float& rowScale)
{
    // With nothing to scroll, the outputs are cleared instead of left over from an earlier draw. A
    // rowScale of 0 is the mark for "no thumb" that the mouse handlers test before they divide by
    // it.
    if (visible <= 0 || total <= visible)
    {
        rowScale = 0.0f;
        track = thumb = AM_Rect{};
        return;
    }
    track = {x + 2.5f, listBounds.y + 2.5f, 11.0f, listBounds.height - 5.0f};
    if (border)
    {
        context->setPaint(border);
        context->frameRect(track);
    }
    // rowScale is the thumb travel in pixels for one row. For a list 160 high with 10 of 40 rows
    // visible, h is 154, the thumb 38.5 and rowScale 115.5 / 30 = 3.85; at first = 30 the thumb
    // starts 115.5 down and ends exactly at 154.
    const float h = track.height - 1.0f;
    const float thumbHeight = h * static_cast<float>(visible) / static_cast<float>(total);
    rowScale = (h - thumbHeight) / static_cast<float>(total - visible);
    thumb = {track.x + 0.5f, track.y + 0.5f + static_cast<float>(first) * rowScale, 10.0f, thumbHeight};
    if (bar)
    {
        context->setPaint(bar);
        context->fillRect(thumb);
    }
}

// Turns pointer movement into whole rows and moves anchor by just the pixels those rows used, so
// the remainder counts towards the next call. With rowScale 3.85, a drag of 10 pixels gives 2 rows
// and advances anchor by 7.7, leaving 2.3. The caller must make sure that rowScale is above 0.
bool dragPresetListThumb(float& anchor, float position, float rowScale, int& first, int visible, int total)
{
    int delta = truncated((position - anchor) / rowScale);
    if (delta == 0)
        return false;
    // Both ends are clamped before anchor moves. Past an end anchor therefore stays with the
    // thumb, and the pointer has to come back to it before the list scrolls the other way.
    if (first + delta < 0)
        delta = -first;
    if (first + visible + delta > total)
        delta = total - visible - first;
    first += delta;
    anchor += static_cast<float>(delta) * rowScale;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Label style shared with the preset list

void AM_PresetLabelStyle::setLabelString(const char* text)
{
    // The last argument limits how many characters are taken, so longer text is cut. Like the
    // other setters, this one ends in labelChanged, which must come after the field is stored.
    AM_ControlText::copyText(label, kLabelSize - 1, text, kLabelSize - 2);
    labelChanged();
}

void AM_PresetLabelStyle::setLabelTextSize(float size)
{
    // A size that is not finite becomes 11, so a bad script number does not reach setFontSize in
    // draw.
    labelTextSize = AM_ValueControlKit::finiteOr(size, 11.0f);
    labelChanged();
}

void AM_PresetLabelStyle::setLabelTextAlignment(int alignment)
{
    labelTextAlignment = alignment;
    labelChanged();
}

void AM_PresetLabelStyle::setLabelTextVAlignment(int alignment)
{
    labelTextVAlignment = alignment;
    labelChanged();
}

void AM_PresetLabelStyle::setLabelTextVOffset(float offset)
{
    // Falls back to -2 for a value that is not finite; draw adds the offset to the y position of
    // each row.
    labelTextVOffset = AM_ValueControlKit::finiteOr(offset, -2.0f);
    labelChanged();
}

void AM_PresetLabelStyle::writeLabelProperties(FILE* file, const char* controlName)
{
    if (!file)
        return;
    // The property names written here must stay the same, letter for letter, as those
    // setLabelProperty compares, or a saved script loses the setting when it is read back.
    std::string text;
    AM_ScriptWriter::addProperty(text, controlName, "labeltext", 0, label);
    AM_ScriptWriter::addProperty(text, controlName, "labelTextAlignment", 0,
                                 std::to_string(static_cast<int>(labelTextAlignment)).c_str());
    AM_ScriptWriter::addProperty(text, controlName, "labelTextVAlignment", 0,
                                 std::to_string(static_cast<int>(labelTextVAlignment)).c_str());
    std::fputs(text.c_str(), file);
    AM_ValueControlKit::writeFloatProperty(file, controlName, "labelTextSize", labelTextSize);
    AM_ValueControlKit::writeFloatProperty(file, controlName, "labelTextVOffset", labelTextVOffset);
}

// Returns whether the name was one of the label properties, so a caller can try other names after
// a false. A null value clears the label text; the other values go through the number readers.
bool AM_PresetLabelStyle::setLabelProperty(const char* propertyName, const char* valueText)
{
    if (!propertyName)
        return false;
    if (std::strcmp(propertyName, "labeltext") == 0)
        setLabelString(valueText ? valueText : "");
    else if (std::strcmp(propertyName, "labelTextAlignment") == 0)
        setLabelTextAlignment(readInt(valueText));
    else if (std::strcmp(propertyName, "labelTextVAlignment") == 0)
        setLabelTextVAlignment(readInt(valueText));
    else if (std::strcmp(propertyName, "labelTextSize") == 0)
        setLabelTextSize(AM_ValueControlKit::readScriptFloat(valueText));
    else if (std::strcmp(propertyName, "labelTextVOffset") == 0)
        setLabelTextVOffset(AM_ValueControlKit::readScriptFloat(valueText));
    else
        return false;
    return true;
}

void AM_PresetLabelStyle::copyLabelStyleTo(AM_PresetLabelStyle* other)
{
    if (!other)
        return;
    // Size, alignments and offset are copied, while the label text stays with its owner. Going
    // through the setters makes the other object run its own labelChanged.
    other->setLabelTextSize(labelTextSize);
    other->setLabelTextAlignment(labelTextAlignment);
    other->setLabelTextVAlignment(labelTextVAlignment);
    other->setLabelTextVOffset(labelTextVOffset);
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

AM_ControlTypeRecord AM_View_PresetManager::typeRecord = {"PresetManager", 400.0f, 400.0f, 0,
                                                          AM_View_PresetManager::create, nullptr, 0};

AM_ViewControl* AM_View_PresetManager::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_PresetManager(viewMan, bounds);
}

AM_View_PresetManager::AM_View_PresetManager(AM_ViewMan* viewMan, const AM_Rect& b) : AM_ViewControl(viewMan, b)
{
    char text[48];
    // The object id in the default name tells several managers apart in a script; the label starts
    // with the same text.
    AM_STD::sprintv(text, sizeof text, "PresetManager %d", static_cast<int>(getObjectId()));
    setName(text);
    // Written straight into the buffer and not through setLabelString, so labelChanged does not
    // run while the object is still being constructed.
    AM_ControlText::copyText(label, kLabelSize - 1, text, kLabelSize - 2);
    setFactory(create);
    setup(0, 1, kPorts, 0, nullptr, 6, kColourSlots, 1, kGraphicSlots, false);
    // Black is filled in just where setup left the text slot empty, so a colour that is already
    // there is kept. This has to follow setup, which declares the slots.
    if (!getColour(kColourText))
        setColour(services()->findColour("black"), kColourText);
}

AM_View_PresetManager::~AM_View_PresetManager() = default;

void AM_View_PresetManager::connectPort(int port, AM_ParameterInfo* parameter)
{
    // A parameter of another type is refused before the base sees it, and the existing connection
    // is left alone. A null parameter passes this test and goes to the base.
    if (port == 0 && parameter && parameter->type != AM_ParamType_TextBlock)
    {
        AM_STD::debugPrint("trying to connect wrong parameter type! %s %d\n", name, port);
        return;
    }
    AM_ViewControl::connectPort(port, parameter);
}

PresetFolder* AM_View_PresetManager::rootFolder()
{
    // Null when there is no view interface, so callers must check the result before walking the
    // chain.
    AM_View_Interface* vi = getViewInterface();
    return vi ? vi->getRootFolder(listKey) : nullptr;
}

bool AM_View_PresetManager::hasSubfolders(PresetFolder* f)
{
    // The chain lists a folder directly before its subfolders, so looking at the next entry is
    // enough. With depths 0, 1, 2, 1 the second entry has subfolders and the last has none.
    return f && f->next && f->next->depth > f->depth;
}

PresetFolder* AM_View_PresetManager::nextShown(PresetFolder* f)
{
    if (!f)
        return nullptr;
    // A folded folder keeps its own row; what is skipped is the run of deeper entries behind it.
    // From a folded folder of depth 1 followed by depths 2, 3, 1, the result is the last of these.
    if (!f->collapsed)
        return f->next;
    PresetFolder* n = f->next;
    while (n && n->depth > f->depth)
        n = n->next;
    return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

void AM_View_PresetManager::draw(AM_Context* context)
{
    if (!context)
        return;
    context->setFontSize(labelTextSize);
    // The graphic is painted first and the background colour over it, so an opaque colour in the
    // slot hides the graphic.
    if (AM_Graphic* g = getGraphic(0))
        g->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    AM_Colour* text = getColour(kColourText);
    auto paintText = [&](AM_Colour* colour) {
        if (colour)
            context->setPaint(colour);
        else
            context->setColourPacked(0x000000ffu);
    };

    // One row for every 16 pixels of height, with a partly visible row not counted: heights 400
    // and 410 both give 25. The same formula is used in the hit test, mouseDown and
    // revealCurrentFolder and has to change in all of them together.
    visibleRows = truncated(bounds.height * 0.0625f);
    PresetFolder* root = rootFolder();
    if (!root)
    {
        AM_STD::debugPrint("presetFolders is NULL\n");
        return;
    }
    folderCount = PresetFolder::countFolders(root, false);
    // Folding or a rescan can leave firstRow too far down, and mouseWheel does not limit it at the
    // lower end, so it is pulled back here. With 30 folders, 25 visible rows and firstRow 10, it
    // becomes 5.
    if (folderCount - firstRow < visibleRows)
        firstRow = std::max(0, folderCount - visibleRows);

    AM_View_Interface* vi = getViewInterface();
    PresetFolder* current = vi ? vi->getCurrentFolder(listKey) : nullptr;
    // The rightmost 16 pixels belong to the scroll bar. mouseDown splits the control at the same
    // x, so the two must agree.
    const float w = static_cast<float>(truncated(bounds.width) - 16);
    PresetFolder* f = root;
    // firstRow counts shown rows, not chain entries, so the start is found by stepping from the
    // root with nextShown.
    for (int row = 0; f && row < firstRow; ++row)
        f = nextShown(f);
    for (int i = 0; f && i < visibleRows; ++i, f = nextShown(f))
    {
        const float x = bounds.x;
        // With the default offset of -2, the highlight at y + 3 starts 1 pixel below the top of
        // the row and, being 15 high, ends at 16.
        const float y = bounds.y + labelTextVOffset + kRowHeight * static_cast<float>(i);
        AM_Colour* nameColour = text;
        if (f == current)
        {
            if (AM_Colour* back = getColour(kColourHiliteBack))
            {
                context->setPaint(back);
                context->fillRect({x, y + 3.0f, w, 15.0f});
            }
            if (AM_Colour* hilite = getColour(kColourHiliteText))
                nameColour = hilite;
        }
        paintText(nameColour);
        if (f == hoverFolder)
            context->frameRect({x + 0.5f, y + 3.5f, w - 1.0f, 14.0f});
        // Each level moves the row 10 pixels to the right. The fold box, filled when folded and
        // hollow when open, ends 10 pixels after the indent and the name starts at 16; mouseDown
        // counts clicks up to 12 pixels after it as clicks on the box.
        const float indent = 10.0f * static_cast<float>(f->depth);
        if (hasSubfolders(f))
        {
            if (f->collapsed)
                context->fillRect({x + indent + 2.0f, y + 5.0f, 8.0f, 8.0f});
            else
                context->frameRect({x + indent + 2.5f, y + 5.5f, 7.0f, 7.0f});
        }
        context->drawText(f->name, {x + indent + 16.0f, y, w, kRowHeight}, labelTextAlignment, labelTextVAlignment);
    }

    // Besides painting, this call refreshes thumbRect and rowScale, which mouseDown and mouseDrag
    // read until the next draw.
    drawPresetListScrollBar(context, bounds, bounds.x + w, firstRow, visibleRows, folderCount,
                            getColour(kColourScrollBorder), getColour(kColourScrollBar), trackRect, thumbRect, rowScale);
}

// ---------------------------------------------------------------------------------------------------------------
// Hit tests and input

PresetFolder* AM_View_PresetManager::folderAtPoint(const AM_Point& point)
{
    visibleRows = truncated(bounds.height * 0.0625f);
    PresetFolder* root = rootFolder();
    if (!root)
        return nullptr;
    const float dy = (point.y - bounds.y) / kRowHeight;
    // Points above the list are rejected before the cut to a whole number, which would otherwise
    // turn -0.5 into 0 and hit the first row.
    if (dy < 0.0f)
        return nullptr;
    // A point 2.5 rows below the top with firstRow 5 lands on row 7. The count of shown folders
    // then rules out the empty space below the last one.
    const int row = firstRow + truncated(dy);
    if (row < 0 || row >= PresetFolder::countFolders(root, false))
        return nullptr;
    PresetFolder* f = root;
    for (int i = 0; f && i < row; ++i)
        f = nextShown(f);
    return f;
}

bool AM_View_PresetManager::mouseDown(const AM_Point& point, uint32_t buttons)
{
    // A drag left from an earlier press is ended first, since a press elsewhere in the control
    // must not go on moving the thumb.
    thumbDragging = false;
    visibleRows = truncated(bounds.height * 0.0625f);
    if (point.x >= bounds.x + static_cast<float>(truncated(bounds.width) - 16))
    {
        if (buttons & AM_Input_Secondary)
            return showFolderMenu(point, nullptr);
        // A positive rowScale means the last draw had a thumb. Presses on the track beside it are
        // not taken.
        if (rowScale > 0.0f && point.x >= thumbRect.x && point.x <= thumbRect.x + thumbRect.width &&
            point.y >= thumbRect.y && point.y <= thumbRect.y + thumbRect.height)
        {
            dragStart = point;
            thumbDragging = true;
            return true;
        }
        return false;
    }
    PresetFolder* folder = folderAtPoint(point);
    if (!folder)
        return false;
    if (buttons & AM_Input_Secondary)
        return showFolderMenu(point, folder);
    // The fold area spans everything left of the name. At depth 2 it reaches 32 pixels from the
    // left edge, and a click there folds or unfolds without changing the current folder.
    if (point.x - bounds.x < 10.0f * static_cast<float>(folder->depth) + 12.0f)
    {
        if (hasSubfolders(folder))
        {
            folder->collapsed = folder->collapsed ? 0 : 1;
            invalidate();
            return false;
        }
        // A folder without subfolders cannot be folded, so its flag is cleared; if it stayed set,
        // nextShown would skip any deeper entries that came to follow it. The click then goes on
        // to select the folder.
        folder->collapsed = 0;
    }
    if (AM_View_Interface* vi = getViewInterface())
        vi->setCurrentFolder(folder, listKey);
    invalidate();
    return false;
}

void AM_View_PresetManager::mouseDoubleClick(const AM_Point& point, uint32_t)
{
    PresetFolder* folder = folderAtPoint(point);
    if (!folder)
        return;
    if (hasSubfolders(folder))
    {
        folder->collapsed = folder->collapsed ? 0 : 1;
        invalidate();
    }
    else
        folder->collapsed = 0;
}

void AM_View_PresetManager::mouseDrag(const AM_Point& point, uint32_t)
{
    // The negated comparison also stops a rowScale that is not a number, which "rowScale <= 0"
    // would let through to the division.
    if (!thumbDragging || !(rowScale > 0.0f))
        return;
    if (dragPresetListThumb(dragStart.y, point.y, rowScale, firstRow, visibleRows, folderCount))
        invalidate();
}

bool AM_View_PresetManager::mouseWheel(const AM_Point&, float delta, uint32_t)
{
    // One unit of delta is one row, and a positive delta scrolls towards the top. Just the upper
    // end is limited here; the next draw limits the other.
    firstRow = std::max(0, firstRow - truncated(delta));
    invalidate();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Menus

bool AM_View_PresetManager::showFolderMenu(const AM_Point& point, PresetFolder* folder)
{
    // folder is null when the click came from the scroll bar strip. The menu then has no "create
    // new folder", and "show in file manager" carries no folder, so choosing it does nothing.
    std::vector<AM_ValueMenuItem> items;
    items.push_back(AM_ValueControlKit::menuItem("refresh", kRefresh));
    if (folder && folder->depth < kMaxMenuDepth)
    {
        items.push_back(AM_ValueControlKit::menuItem("-", 0));
        items.push_back(AM_ValueControlKit::menuItem("create new folder", kCreateFolder, false, 0, folder));
    }
    items.push_back(AM_ValueControlKit::menuItem("show in file manager", kShowInFileManager, false, 0, folder));
    return AM_ValueControlKit::showMenu(this, point, AM_ValueControlKit::kPlayMenu, items);
}

bool AM_View_PresetManager::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex <= 0)
        return true;
    // The low 16 bits select the command group and the comparisons below use the whole value, so
    // the kRefresh family must have 5 in its low word to be reached.
    if (menuId == AM_ValueControlKit::kPlayMenu && (item & 0xffff) == 5)
    {
        AM_View_Interface* vi = getViewInterface();
        if (item == kRefresh)
        {
            if (vi)
                vi->rescanPresets(listKey);
            revealCurrentFolder();
            invalidate();
            return true;
        }
        if (item == kCreateFolder)
        {
            // The text entry works on entryText itself, prefilled with "new"; receiveMessage reads
            // the result from the same buffer when the entry is finished.
            AM_ControlText::copyText(entryText, sizeof entryText, "new", 3);
            services()->openTextEntry(this, kTextEntrySize, entryText, nullptr, false);
            return true;
        }
        if (item == kShowInFileManager)
        {
            // The item's folder as the menu stored it; the chain may have been rebuilt since, so it must still
            // be one of the list's folders.
            const void* data = nullptr;
            AM_ValueControlKit::chosenItem(this, itemIndex, item, nullptr, &data);
            const auto* folder = static_cast<const PresetFolder*>(data);
            // The stored pointer is just compared, not followed, and the directory is read from
            // the entry found in the present chain.
            for (PresetFolder* f = rootFolder(); f && folder; f = f->next)
                if (f == folder)
                {
                    if (vi && f->directory)
                        vi->revealFile(f->directory);
                    break;
                }
            return true;
        }
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void AM_View_PresetManager::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // A rename from the design menu edits the control's name: the base finishes it.
    if (message == AM_Message_TextEntered && data != getName())
    {
        // The message ends here without reaching the base. An empty entry creates no folder.
        AM_STD::debugPrint("New folder '%s'", entryText);
        if (entryText[0] == 0)
            AM_STD::debugPrint("zero length - preset folder creation discarted");
        else if (AM_View_Interface* vi = getViewInterface())
            vi->createPresetFolder(entryText, listKey);
        invalidate();
        return;
    }
    if (message == AM_Message_PresetListChanged)
    {
        // The chain may have been rebuilt: a pending hover or drop target would point into the old one.
        hoverFolder = nullptr;
        // The test looks at folded ancestors, not at the scroll position, so a current folder that
        // is merely scrolled out of view does not make the list jump.
        if (!isCurrentFolderShown())
            revealCurrentFolder();
        invalidate();
    }
    else if (message == AM_Message_EditorLoaded)
        revealCurrentFolder();
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

bool AM_View_PresetManager::isCurrentFolderShown()
{
    AM_View_Interface* vi = getViewInterface();
    PresetFolder* root = rootFolder();
    PresetFolder* current = vi ? vi->getCurrentFolder(listKey) : nullptr;
    if (!root)
    {
        AM_STD::debugPrint("presetFolders is NULL\n");
        return false;
    }
    if (!current)
    {
        AM_STD::debugPrint("currentFolder is NULL\n");
        return false;
    }
    // Going backwards, the first entry with a smaller depth is the parent, and the search goes on
    // from that depth. From depth 3 over previous depths 3, 2, 2, 1, the first 2 is the parent,
    // the second is a sibling of it and is ignored, and the 1 comes next.
    int depth = current->depth;
    for (PresetFolder* f = current->previous; f && depth > 0; f = f->previous)
        if (f->depth < depth)
        {
            if (f->collapsed)
                return false;
            depth = f->depth;
        }
    return true;
}

void AM_View_PresetManager::revealCurrentFolder()
{
    AM_View_Interface* vi = getViewInterface();
    PresetFolder* root = rootFolder();
    PresetFolder* current = vi ? vi->getCurrentFolder(listKey) : nullptr;
    if (!root)
    {
        AM_STD::debugPrint("presetFolders is NULL\n");
        return;
    }
    if (!current)
    {
        AM_STD::debugPrint("currentFolder is NULL\n");
        return;
    }
    // Counts folded folders too, so whether the tree is folded automatically does not depend on
    // its present state.
    const int total = PresetFolder::countFolders(root, true);
    if (total > kFoldThreshold)
    {
        // Walking from the end meets subfolders before the depth-1 folder they belong to. flag
        // turns false once the current folder is met below that level, which keeps its branch
        // open, and is set again for the next branch. For A, a, B, b with depths 1, 2, 1, 2 and b
        // current, B is opened and A is folded.
        bool flag = true;
        for (PresetFolder* f = PresetFolder::getLast(root); f; f = f->previous)
        {
            if (f == current && f->depth != 1)
                flag = false;
            if (f->depth == 1)
            {
                if (f->next && f->next->depth == 2)
                    f->collapsed = flag ? 1 : 0;
                flag = true;
            }
        }
    }
    // Positions among the rows shown, so that the current folder lands on the screen when branches are folded.
    int position = 0;
    // The row of the last entry of depth 0 or 1 before the current folder. For a deeper folder
    // this is the head of its branch.
    int ancestor = 0;
    int row = 0;
    for (PresetFolder* f = root; f; f = nextShown(f), ++row)
    {
        if (f == current)
        {
            position = row;
            break;
        }
        if (f->depth <= 1)
            ancestor = row;
    }
    visibleRows = truncated(bounds.height * 0.0625f);
    // The list starts at the branch head if the current folder still fits on the screen, otherwise
    // at the folder itself. With the head in row 4 and 25 visible rows, position 10 gives firstRow
    // 4 and position 40 gives 40.
    if (ancestor < position)
        firstRow = position - ancestor < visibleRows ? ancestor : position;
    else
        firstRow = position;
    const int shown = PresetFolder::countFolders(root, false);
    // Keeps the last page full, by the same rule as in draw.
    if (shown - firstRow < visibleRows)
        firstRow = std::max(0, shown - visibleRows);
}

// ---------------------------------------------------------------------------------------------------------------
// Drag and drop of presets

bool AM_View_PresetManager::dragOver(const AM_Point& point, uint32_t, int kind)
{
    // Only preset lists are taken.
    PresetFolder* folder = kind == 1 ? folderAtPoint(point) : nullptr;
    // Repaints when the folder under the pointer changes, not for every movement within a row.
    if (folder != hoverFolder)
    {
        hoverFolder = folder;
        invalidate();
    }
    return folder != nullptr;
}

bool AM_View_PresetManager::dragLeave()
{
    if (hoverFolder)
    {
        hoverFolder = nullptr;
        invalidate();
    }
    return false;
}

bool AM_View_PresetManager::drop(const AM_Point& point, uint32_t buttons, int kind, int length, const char* data)
{
    bool taken = false;
    if (kind == 1 && data && length > 0)
    {
        dropTarget = folderAtPoint(point);
        if (dropTarget)
        {
            dropCopy = (buttons & AM_Input_Control) != 0;
            // The payload is a text of length bytes; keep it terminated whatever it ends with.
            dropPaths = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
            // The work is done at a later timer tick, after this call has returned, so the paths
            // are copied instead of keeping the caller's pointer.
            std::memcpy(dropPaths.get(), data, static_cast<size_t>(length));
            dropPaths[static_cast<size_t>(length)] = 0;
            setTimerActive(true);
            taken = true;
            services()->dropCarriedOutLater(); // at the next timer tick
        }
    }
    hoverFolder = nullptr;
    invalidate();
    return taken;
}

namespace
{
// Shared by all preset managers and raised for each request timerTick takes up, including those
// that delivered nothing.
unsigned gFinishedDrops = 0;

// Why a dropped file did not arrive, in the status line's few characters.
const char* refusalReason(int error)
{
    switch (error)
    {
    // A refusal with error 0 has no file system error behind it, so it needs a text of its own.
    case 0: return "not a file path";
    case platform::kFileBadType: return "not a regular file";
    case platform::kFileTooLarge: return "file too large";
    case platform::kFileNotFound:
    case platform::kFilePathNotFound: return "file not found";
    case platform::kFileAccessDenied: return "access denied";
    case platform::kFileNoSpace: return "disk full";
    default: return "not copied";
    }
}
} // namespace

unsigned AM_View_PresetManager::finishedDrops()
{
    return gFinishedDrops;
}

void AM_View_PresetManager::showDropRefusal(const PresetDropReport& report)
{
    AM_ValueDisplayRecord* record = report.refused > 0 ? services()->getValueDisplayRecord(0) : nullptr;
    if (!record)
        return;
    std::string label;
    // Several refusals are shown as a count, a single one by its file name. The reason shown is
    // that of the first refused file in both cases.
    if (report.refused > 1)
        label = std::to_string(report.refused) + " files not dropped";
    else
    {
        // The name as it can be shown on one line.
        label = "Not dropped: ";
        // Control characters become '?', so "a", a line break and "b" read "a?b". The cast matters
        // where char is signed: bytes from 0x80 up would be negative and count as control
        // characters.
        for (const char c : report.firstRefused)
            label += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    AM_STD::debugPrint("%s (%s)", label.c_str(), refusalReason(report.firstError));
    record->source = nullptr;
    AM_ControlText::copyText(record->label, sizeof record->label, label.c_str(), label.size());
    const char* reason = refusalReason(report.firstError);
    AM_ControlText::copyText(record->text, sizeof record->text, reason, std::strlen(reason));
    services()->publishValueDisplay(0, true);
}

void AM_View_PresetManager::timerTick()
{
    if (dropPaths && dropTarget)
    {
        AM_View_Interface* vi = getViewInterface();
        ModulePresetList* list = vi ? vi->getPresetList(listKey) : nullptr;
        // The target must still be a folder of the list's chain (a rescan in between frees the old chain).
        bool known = false;
        // dropTarget is compared by address and followed further down just when known is true,
        // because its memory may have gone with the old chain.
        for (PresetFolder* f = list ? list->presetFolders : nullptr; f && !known; f = f->next)
            known = f == dropTarget;
        // A folder moved or removed by another program since the tree was read takes nothing: the user is told,
        // and the tree is read again so that it leaves.
        const std::string folder = known && dropTarget->directory ? dropTarget->directory->nativePath() : "";
        platform::PathInfo info;
        // A folder without a directory path is not looked up and does not count as gone. Other
        // lookup errors do not count as gone either; they are left to the copy itself.
        const int folderErr = folder.empty() ? 0 : platform::getPathInfo(folder, info);
        const bool gone = folderErr == platform::kFileNotFound || folderErr == platform::kFilePathNotFound;
        // The name is copied now because the message needs it after dropTarget has been cleared.
        const std::string goneName = gone ? dropTarget->name : "";
        PresetDropReport report;
        if (known && !gone)
            report = list->copyPresetsToFolder(dropPaths.get(), dropTarget, dropCopy);
        // The request is cleared before the message and the rescan, so a tick arriving during
        // either would find nothing left to carry out.
        dropPaths.reset();
        dropTarget = nullptr;
        ++gFinishedDrops;
        if (vi && gone)
        {
            AM_STD::debugPrint("drop target folder %s is gone", folder.c_str());
            const std::string text = "The folder \"" + goneName +
                                     "\" is gone: it was moved or removed by another program. Nothing was dropped.";
            services()->showMessage("Presets not dropped", text.c_str());
            vi->rescanPresets(listKey);
        }
        else if (vi)
            vi->refreshCurrentFolder(listKey);
        showDropRefusal(report);
        // arrived includes the moved files, so the difference is the number copied: 5 arrived with
        // 2 moved is reported as 3 copied and 2 moved.
        services()->dropCarriedOut(report.arrived - report.moved, report.moved, report.refused);
    }
    // Runs on every path, which makes the timer a single shot that drop has to start again.
    setTimerActive(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Script

void AM_View_PresetManager::copySettingsTo(AM_ViewControl* other)
{
    // The cast gives null for a control without a label style, and copyLabelStyleTo then does
    // nothing.
    copyLabelStyleTo(dynamic_cast<AM_PresetLabelStyle*>(other));
}

void AM_View_PresetManager::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    writeLabelProperties(file, name);
}

void AM_View_PresetManager::setProperty(const char* propertyName, int id, const char* valueText)
{
    // The base is offered each property first, then the label style; names the label style does
    // not know are ignored there, so its result is not needed.
    AM_ViewControl::setProperty(propertyName, id, valueText);
    setLabelProperty(propertyName, valueText);
}
