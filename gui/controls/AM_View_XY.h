#pragma once
// AM_View_XY: one point in a square edits two continuous parameters at once (script type "XY"): the horizontal
// position sets port 0 "X Value", the vertical one port 1 "Y Value" (top = maximum). A press jumps the point
// there, a drag follows the pointer, a double click returns both to their defaults, a right click offers MIDI
// learn for either axis. The wheel goes to the parent.
//
// Threads: UI thread only. An axis bound to a parameter the engine's table does not hold is drawn and never sent.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_XY : public AM_ViewControl
{
public:
    enum Port
    {
        kPortX = 0,
        kPortY = 1,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicPuck = 1,
    };
    static constexpr int kLearnX = 1;
    static constexpr int kLearnY = 2;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_XY(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_XY() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;

    std::vector<AM_ValueMenuItem> buildLearnMenu();
    float getX() const { return xValue; }
    float getY() const { return yValue; }

private:
    // Sends v on the port unless it is bound to a parameter outside the engine's table.
    void sendAxis(int port, float v);

    float xMinimum = -100.0f;
    float xMaximum = 100.0f;
    float xDefault = 0.0f;
    float xValue = 0.0f;
    float yMinimum = -100.0f;
    float yMaximum = 100.0f;
    float yDefault = 0.0f;
    float yValue = 0.0f;
};
