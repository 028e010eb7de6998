#pragma once
// AM_View_Grid ("Grid"): the editor of a routing grid of modules. The grid is one data-block parameter (tag 'GRID')
// that places up to 16 rows of 4 module slots; each slot names a module and says whether it is switched on and
// from which column it takes its main and side-chain input. The editor keeps a whole copy of the block, draws the
// slots and the signal connections between them, and sends the copy back whole after every edit: dragging a
// module to another place, switching it on and off (double-click, Alt-click, menu), choosing its inputs, removing
// it and inserting a removed module into an empty place. After every block it keeps a client rack and the view
// interface's module marks in step: the layer of every active module in the used area is shown, the others are
// hidden. Selecting a module shows its page (page messages to every control).
//
// Blocks from the engine are read only as far as their declared size and the structure reach; names are read as
// at most 8 bytes, terminated or not; column and row counts outside 1..4 and 1..16 are drawn and hit-tested
// clamped (the block keeps them as they are).
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

// The routing grid block (780 bytes, little-endian, as the engine stores it).
struct AM_GridStructure
{
    static constexpr uint32_t kTag = 0x47524944; // 'GRID'
    static constexpr int kMaxColumns = 4;
    static constexpr int kMaxRows = 16;
    static constexpr int kCells = kMaxColumns * kMaxRows;

    // One module slot.
    struct GridObject
    {
        static constexpr int kNameSize = 8;
        enum Flags : int32_t
        {
            kActive = 0x1,
            kRemoved = 0x2,
            kInputShift = 8,       // main input from column k: 0x100 << k
            kInputMask = 0xF00,
            kSame = 0x1000,        // the main input follows the slot's own column when moved
            kHasSideChain = 0x2000,
            kSideChainShift = 14,  // side-chain input from column k: 0x4000 << k
            kSideChainMask = 0x3C000,
        };
        char name[kNameSize]; // zero-terminated when shorter; first byte 0 or above 127: an empty place
        int32_t flags;

        // A module is named (first byte neither 0 nor above 127) and not removed.
        bool named() const { return static_cast<signed char>(name[0]) > 0; }
        bool placed() const { return named() && (flags & kRemoved) == 0; }
        bool active() const { return (flags & kActive) != 0; }
    };

    uint32_t tag;
    int32_t columns; // 1..4 in use
    int32_t rows;    // 1..16 in use
    GridObject cells[kCells]; // row-major, 4 per row whatever columns says

    GridObject& at(int column, int row) { return cells[row * kMaxColumns + column]; }
    const GridObject& at(int column, int row) const { return cells[row * kMaxColumns + column]; }
};
static_assert(sizeof(AM_GridStructure::GridObject) == 12);
static_assert(sizeof(AM_GridStructure) == 780);

class AM_View_Grid : public AM_ViewControl
{
public:
    using GridObject = AM_GridStructure::GridObject;
    static constexpr int32_t kGridTypeWord = 0x504;
    static constexpr int kBlockSize = static_cast<int>(sizeof(AM_GridStructure));

    enum Colour : int
    {
        kBackground, kBorder, kDot, kLine, kText, kModuleBack, kModuleBorder, kModuleShade, kModuleSelect,
        kTextSelect, kTextOff, kColourCount
    };
    enum Graphic : int
    {
        kBackgroundGraphic, kModuleGraphic, kModuleSelectGraphic, kGraphicCount
    };
    // Popup command numbers (kind 5).
    enum Command : int
    {
        kRemove = 10,
        kActiveToggle = 11,
        kSideChainFirst = 50,
        kInsertFirst = 100,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Grid(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int inNumPort, const float* inValue) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The design menu: the base's items, then "Attach Rack" and "Attach Pane".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // Leaves the page of the selected module and shows the page of the given one (none: nothing selected).
    virtual void setSelectedCell(const GridObject* object);

    // State, for the editor's users and tests.
    const AM_GridStructure& structure() const { return grid; }
    int getShownColumns() const { return shownColumns; }
    int getShownRows() const { return shownRows; }
    const char* getSelectedName() const { return selectedName; }
    AM_ViewControl* getClientRack() const { return clientRack; }
    AM_ViewControl* getClientPane() const { return clientPane; }
    // The place of a column and row, and the column and row under a point (clamped to the used area).
    AM_Rect cellRect(int column, int row) const;
    void cellAt(const AM_Point& point, int* column, int* row) const;

private:
    float cellWidth() const { return bounds.width / static_cast<float>(shownColumns); }
    float cellHeight() const { return bounds.height / static_cast<float>(shownRows); }
    // Hands the copy to the engine and applies it to the rack and the module marks.
    void sendGrid();
    // The rack and the module marks follow the copy.
    void applyToRack();
    void tellRack(const GridObject& object, int state);
    void toggleActive(GridObject& object);
    bool showObjectMenu(const AM_Point& point, int cell);
    bool showInsertMenu(const AM_Point& point, int column, int row);
    // The nearest active module in column k before (row, column) in row-major order; its row or -1.
    int findSource(int row, int column, int k) const;
    void drawConnection(AM_Context* context, float tx, float ty, float sx, float sy, bool straight);

    AM_ViewControl* clientRack = nullptr;
    AM_ViewControl* clientPane = nullptr;
    AM_Point lastMouse{};
    char selectedName[GridObject::kNameSize + 1] = {};
    AM_GridStructure grid{};
    int shownColumns = AM_GridStructure::kMaxColumns;
    int shownRows = AM_GridStructure::kMaxRows;
    int dragColumn = -1, dragRow = -1;
    int hoverColumn = -1, hoverRow = -1;
    AM_Point grabOffset{};
};
