#pragma once
// AM_View_Radio: a vertical column of on/off cells fed by up to eight integer parameters used as bit masks. Each
// connected port contributes as many cells as its parameter's maximum has set bits (ports in order, unconnected
// ports skipped); a click flips the cell's bit in that parameter. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Radio : public AM_ViewControl
{
public:
    static constexpr int kPortCount = 8;
    static constexpr int kDesignMenu = 0x7fffffff;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Radio(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Radio() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;

    // Cells of a port: the set bits of its parameter's maximum (0 when unconnected).
    int bitCount(int port);
    // The sum of all ports' bit counts.
    int countCells();
    // Whether cell j is on: its bit in its port's current value.
    bool cellIsOn(int cell);
    // The cell count the last draw computed.
    int getCellCount() const { return cellCount; }
    int getLearnPort() const { return learnPort; }

private:
    // Finds the port of a cell and the cell's index within it; false when the cell is out of range.
    bool locateCell(int cell, int& port, int& index);

    int32_t alignment = 1;
    int32_t vAlignment = 1;
    float textSize = 9.0f;
    float verticalOffset = -2.0f;
    int32_t cellCount = 0;
    int32_t learnPort = 0;
};
