#pragma once
// AM_View_MetaXY: a small drag pad (script type "MetaXY") that moves up to four continuous parameters
// horizontally (ports 0 to 3, "MetaX Value1" ..) and up to four vertically (ports 4 to 7, "MetaY Value1" ..) at
// once: a drag adds the same amount to every parameter of an axis, each from its value at the press and within
// its own range. In design mode "Selection 2 X" / "Selection 2 Y" bind the parameters of the selected controls.
// It keeps no port values and does not redraw on parameter changes.
//
// Threads: UI thread only. A port bound to a parameter outside the engine's table is left alone.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_MetaXY : public AM_ViewControl
{
public:
    static constexpr int kPortsPerAxis = 4;
    static constexpr int kPortCount = 8;
    static constexpr int AM_Message_OfferPort = 67;
    static constexpr uint32_t kAssignX = 1;
    static constexpr uint32_t kAssignY = 2;
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicForeground = 1,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_MetaXY(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MetaXY() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;

    std::vector<AM_ValueMenuItem> buildDesignItems();
    float getXScale() const { return xScale; }
    float getYScale() const { return yScale; }

private:
    float startValues[kPortCount] = {};
    float minima[kPortCount] = {-100, -100, -100, -100, -100, -100, -100, -100};
    float maxima[kPortCount] = {100, 100, 100, 100, 100, 100, 100, 100};
    AM_Point padPressPoint;
    AM_Point lastPoint;
    float xScale = 1.0f;
    float yScale = 1.0f;
    bool fine = false;
    int assignAxis = -1; // 0 X, 1 Y while an assignment runs
};
