#pragma once
// AM_View_PresetManager: the folder tree of one preset list ("PresetManager"). Rows of 16 pixels, indented by
// depth, with collapsible branches and a vertical scrollbar; a press makes the folder the list's current folder; a
// right press offers "refresh", "create new folder" and "show in file manager"; presets dragged from a preset list
// onto a folder are moved there (copied with Control) at the next timer tick.
//
// The folders belong to the view interface; the control reads the chain on every drawing and hit test and writes
// only the folders' collapsed flags. Its list key (not owned) is set by a preset saver; null shows the first list.
//
// AM_PresetLabelStyle: the label text and the row text style shared with the preset list, with their script
// properties. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class PresetFolder;
struct PresetDropReport;

class AM_Colour;
class AM_Context;

// The vertical scroll bar of a preset list showing `visible` of `total` rows from row `first`, its track at `x`
// beside the list. Sets the track, the thumb and the pixels per row; with nothing to scroll all three are cleared.
void drawPresetListScrollBar(AM_Context* context, const AM_Rect& listBounds, float x, int first, int visible, int total,
                             AM_Colour* border, AM_Colour* bar, AM_Rect& track, AM_Rect& thumb, float& rowScale);

// Dragging that scroll bar's thumb from `anchor` to `position`: moves `first` by whole rows, kept within the list,
// and the anchor with it. False when not a whole row was dragged.
bool dragPresetListThumb(float& anchor, float position, float rowScale, int& first, int visible, int total);

class AM_PresetLabelStyle
{
public:
    static constexpr int kLabelSize = 64; // at most 62 characters are kept

    virtual ~AM_PresetLabelStyle() = default;
    virtual void setLabelString(const char* text);
    virtual const char* getLabelString() { return label; }
    virtual void setLabelTextSize(float size);
    virtual void setLabelTextAlignment(int alignment);
    virtual void setLabelTextVAlignment(int alignment);
    virtual void setLabelTextVOffset(float offset);

    float getLabelTextSize() const { return labelTextSize; }
    int getLabelTextAlignment() const { return labelTextAlignment; }
    int getLabelTextVAlignment() const { return labelTextVAlignment; }
    float getLabelTextVOffset() const { return labelTextVOffset; }

protected:
    // The five label lines of the script (control name given).
    void writeLabelProperties(FILE* file, const char* controlName);
    // True when the property was one of the five.
    bool setLabelProperty(const char* propertyName, const char* valueText);
    void copyLabelStyleTo(AM_PresetLabelStyle* other);
    virtual void labelChanged() = 0;

    char label[kLabelSize] = {};
    int32_t labelTextAlignment = 0;
    int32_t labelTextVAlignment = 1;
    float labelTextSize = 11.0f;
    float labelTextVOffset = -2.0f;
};

class AM_View_PresetManager : public AM_ViewControl, public AM_PresetLabelStyle
{
public:
    static constexpr float kRowHeight = 16.0f;
    static constexpr int kMaxMenuDepth = 5; // "create new folder" below this depth only
    static constexpr int kFoldThreshold = 20;
    static constexpr int kTextEntrySize = 64;

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourText,
        kColourHiliteBack,
        kColourHiliteText,
        kColourScrollBorder,
        kColourScrollBar,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_PresetManager(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetManager() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // Text blocks only; a value arriving only redraws.
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    bool dragOver(const AM_Point& point, uint32_t buttons, int kind) override;
    bool dragLeave() override;
    bool drop(const AM_Point& point, uint32_t buttons, int kind, int length, const char* data) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    virtual PresetFolder* folderAtPoint(const AM_Point& point);
    virtual bool showFolderMenu(const AM_Point& point, PresetFolder* folder);

    bool isCurrentFolderShown();
    void revealCurrentFolder();

    void setListKey(const char* key) { listKey = key; }
    const char* getListKey() const { return listKey; }
    int getFirstRow() const { return firstRow; }
    void setFirstRow(int row) { firstRow = row; }
    int getFolderCount() const { return folderCount; }
    PresetFolder* getHoverFolder() const { return hoverFolder; }
    bool isDropPending() const { return dropPaths != nullptr; }
    // Process-wide: the number of drops whose files were moved or copied (whether or not all arrived).
    static unsigned finishedDrops();
    const AM_Rect& getThumbRect() const { return thumbRect; }
    // The text-entry buffer of "create new folder".
    char* getEntryText() { return entryText; }

protected:
    void labelChanged() override { invalidate(); }
    PresetFolder* rootFolder();
    // The folder after f among the rows shown (a collapsed folder skips the folders inside it).
    static PresetFolder* nextShown(PresetFolder* f);
    static bool hasSubfolders(PresetFolder* f);
    // Tells the user, in the status line, which dropped files did not arrive and why.
    void showDropRefusal(const PresetDropReport& report);

    int32_t folderCount = 0;
    int32_t firstRow = 0;
    int32_t visibleRows = 0;
    bool thumbDragging = false;
    AM_Point dragStart{};
    AM_Rect trackRect{};
    AM_Rect thumbRect{};
    float rowScale = 0.0f;
    const char* listKey = nullptr;
    PresetFolder* hoverFolder = nullptr;
    PresetFolder* dropTarget = nullptr;
    std::unique_ptr<char[]> dropPaths;
    bool dropCopy = false;
    char entryText[kTextEntrySize] = {};
};
