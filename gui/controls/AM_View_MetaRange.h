#pragma once
// AM_View_MetaRange: edits one slot of the engine's meta modulation (script type "MetaRange"). A slot drives a
// target parameter from an XY-pad axis within a range above (port 0 "Upper", "PCore" "ML<g><s>") and below
// (port 1 "Lower", "MR<g><s>") the target's current value; port 2 "Param" ("MT<g><s>") references the target.
// The editor shows the target's scale slid so that its current value sits on the centre line, two triangles for
// the ranges and a line for how far the pad axis moves the target now.
//
// Threads: UI thread only. A target index from the engine that names no parameter clears the target.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_MetaRange : public AM_ViewControl
{
public:
    static constexpr int kEntrySize = 32;
    enum Port
    {
        kPortUpper = 0,
        kPortLower = 1,
        kPortParam = 2,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
        kColourMetaLine = 3,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicUpper = 1,
        kGraphicLower = 2,
        kGraphicUniPolar = 3,
        kGraphicBiPolar = 4,
    };
    enum DragTarget
    {
        kDragNone = -1,
        kDragUpper = 0,
        kDragLower = 1,
        kDragScale = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_MetaRange(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MetaRange() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;

    // Binds the ports to slot gs (group 1..8, slot 1..9) of "PCore" from a typed number; others are ignored.
    void bindSlot(int number);

    const AM_ParameterInfo* getTarget() const { return target; }
    const AM_ParameterInfo* getAxis() const { return axis; }
    bool isBipolar() const { return bipolar; }
    float getUpper() const { return upperValue; }
    float getLower() const { return lowerValue; }
    float getUpperMinimum() const { return upperMinimum; }
    float getUpperMaximum() const { return upperMaximum; }
    int getDragTarget() const { return dragTarget; }
    // Shared by all meta range editors: the double-click cycle (0, 1, 2).
    static int doubleClickCycle;

private:
    void clearTarget();
    AM_Graphic* scaleGraphic() const;
    AM_Rect scaleRect() const;
    float targetPosition() const;

    float upperMinimum = -100.0f;
    float upperMaximum = 100.0f;
    float upperDefault = 0.0f;
    float upperValue = 0.0f;
    float lowerMinimum = -100.0f;
    float lowerMaximum = 100.0f;
    float lowerDefault = 0.0f;
    float lowerValue = 0.0f;
    int32_t dragTarget = kDragNone;
    AM_ParameterInfo* axis = nullptr;
    float axisValue = 0.0f;
    AM_ParameterInfo* target = nullptr;
    float targetValue = 0.0f;
    float targetValueAtPress = 0.0f;
    bool bipolar = false;
    AM_Point rangePressPoint;
};
