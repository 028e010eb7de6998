#pragma once
// AM_View_PresetSelector: the presets of the current folder of one preset list ("PresetSelector"), in 16-pixel
// rows, as one column scrolled vertically or as several columns scrolled horizontally. A press loads a preset;
// Shift and Alt extend or toggle the selection; the right button tags favourites and Junk, selects, hides or
// shows Junk and reveals the file; the selected presets can be dragged onto a folder of the folder tree; the
// arrow keys step through the presets.
//
// The items belong to the view interface's list; the control reads the chain on every drawing and hit test and
// writes only the items' selected flags. The show-Junk flag is one for the whole process (false at load).
// A preset that fails to load leaves the sound as it was, and its row says so until another preset loads.
//
// Threads: UI thread only.

#include "gui/controls/AM_View_PresetManager.h"

#include <cstdint>
#include <string>

class PresetListItem;
class AM_View_PresetSaver;

class AM_View_PresetSelector : public AM_ViewControl, public AM_PresetLabelStyle
{
public:
    static constexpr float kRowHeight = 16.0f;
    static constexpr int kDragKind = 1;
    static constexpr float kDragThreshold = 4.0f; // pixels a press moves before it becomes a drag

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourText,
        kColourHiliteBack,
        kColourHiliteText,
        kColourScrollBorder,
        kColourScrollBar,
        kColourFavText,
        kColourFavHiliteText,
        kColourFavBack,
        kColourFavHiliteBack,
        kColourJunkText,
        kColourJunkHiliteText,
        kColourJunkBack,
        kColourJunkHiliteBack,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicFavIcon,
        kGraphicJunkIcon,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // The process-wide show-Junk flag.
    static bool isJunkShown();
    static void setJunkShown(bool on);

    AM_View_PresetSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetSelector() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    // Refreshes the list now and once more when the folder tree has moved the files (within a few seconds).
    void mouseDragDropFinished() override;
    void timerTick() override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    // The path list (AM_DragPathList) of the selected presets shown (Junk ones only while Junk is shown), one
    // entry a line, zero-terminated (new[]: the caller deletes it); the length counts each entry's bytes plus one.
    // Null when nothing is selected.
    char* getDragData(uint32_t* outLength) override;
    bool keyPressed(int key, uint32_t modifiers, int extra = 0) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    bool canMidiLearn() override { return true; }
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // count: items walked; index: position of the last match (-1 none). Positions count the items shown.
    virtual PresetListItem* findCurrentPreset(int& count, int& index, bool select);
    virtual PresetListItem* itemAtPoint(const AM_Point& point, uint32_t flags);
    virtual PresetListItem* itemAtPointColumns(const AM_Point& point);
    virtual void drawCell(AM_Context* context, int column, int row, PresetListItem* item);
    virtual void drawColumns(AM_Context* context);

    // The text drawn for an item (the name, or the name with its format).
    static std::string displayName(const PresetListItem* item);

    void setListKey(const char* key) { listKey = key; }
    const char* getListKey() const { return listKey; }
    void setLinkedSaver(AM_View_PresetSaver* saver) { linkedSaver = saver; }
    AM_View_PresetSaver* getLinkedSaver() const { return linkedSaver; }
    int getColumns() const { return columns; }
    void setColumns(int n);
    bool isColumnLayout() const { return layout != 0; }
    int getFirstRow() const { return firstRow; }
    int getVisibleRows() const { return visibleRows; }
    int getItemCount() const { return itemCount; }
    // The first item shown (a hidden Junk head skipped); null without items.
    PresetListItem* firstShown();
    // The item after item among those shown.
    static PresetListItem* nextShown(PresetListItem* item);
    // Name of the preset whose load failed last ("" when the last load worked).
    const std::string& getFailedName() const { return failedName; }
    // Loads the item as a press does (selection reset, port and linked saver told).
    bool loadItem(PresetListItem* item, bool touchSelection);

protected:
    void labelChanged() override { invalidate(); }
    PresetListItem* listHead();
    // The item at position p among those shown; null past the end.
    PresetListItem* itemAt(int position);
    void paintItem(AM_Context* context, const AM_Rect& cell, PresetListItem* item);
    bool showContextMenu(const AM_Point& point, PresetListItem* item);
    // A drag of the selected presets: the control under the point is told; a release drops there.
    void dragTo(const AM_Point& point, uint32_t buttons);
    void finishDrag(const AM_Point& point, uint32_t buttons);
    // True when the point is in the editor and the screen shows the editor there.
    bool isOnEditor(const AM_Point& point);
    // Gives the running drag to the view manager, which carries it beyond the editor.
    void handDragOver();
    AM_ViewControl* dropTargetAt(const AM_Point& point);
    bool insideRect(const AM_Rect& r, const AM_Point& p) const;

    int32_t itemCount = 0;
    int32_t firstRow = 0;
    uint8_t layout = 0;
    int32_t columns = 1;
    int32_t rowsTotal = 0;
    int32_t visibleRows = 0;
    int32_t dragState = 0;
    AM_Point dragStart{};
    AM_Rect trackRect{};
    AM_Rect thumbRect{};
    float rowScale = 0.0f;
    const char* listKey = nullptr;
    AM_View_PresetSaver* linkedSaver = nullptr;
    PresetListItem* pressedItem = nullptr;

    // The drag of presets in progress (press on a selected item).
    bool dragOffered = false;
    bool dragging = false;
    AM_Point pressPoint{};
    AM_ViewControl* dragTarget = nullptr;
    // After a drop: the folder tree's count of finished drops then, and the ticks left to wait for the next one.
    static constexpr int kRefreshWaitTicks = 100;
    unsigned awaitedDrops = 0;
    int refreshWaitTicks = 0;
    std::string failedName;
    std::string failedExtension;
};
