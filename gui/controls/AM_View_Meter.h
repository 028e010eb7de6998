#pragma once
// AM_View_Meter: shows levels the engine computes. A bar or pointer for one meter parameter (port 0), up to 8
// level markers of a multi-meter data block (port 1), a 8 x 2 grid of VU cells of a surround VU data block
// (port 2), or one lamp of a running-light chain that lights while the value lies in its own range. It polls its
// parameters in its timer tick and redraws only when what it shows changes. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Meter : public AM_ViewControl
{
public:
    static constexpr int kOwnMenuGroup = 5;
    static constexpr int kLevelCount = 8;
    static constexpr uint8_t kNoLevel = 255;

    enum Port
    {
        kPortValue = 0,
        kPortMultiMeter = 1,
        kPortSurroundVU = 2,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2, // "Value" .. "Value8": slots 2..9
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicValue = 1,
        kGraphicHandle = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Meter(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    void timerTick() override;
    void draw(AM_Context* context) override;
    // Own items 1..4 of the design menu toggle vertical, ModuleUpdate, Dimming and RunningLight.
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    float getShownValue() const { return value; }
    float getMinimum() const { return minimum; }
    float getMaximum() const { return maximum; }
    const uint8_t* getLevels() const { return levels; }
    int getDivisor() const { return divisor; }
    bool isVertical() const { return vertical; }
    bool hasModuleUpdate() const { return moduleUpdate; }
    bool isDimming() const { return dimming; }
    bool isRunningLight() const { return runningLight; }
    float getRunningStep() const { return runningStep; }
    float getRunningRange() const { return runningRange; }
    // Whether a running-light lamp is lit at v: runningStep <= v < runningStep + runningRange.
    bool lampOn(float v) const;

private:
    // Reads a data-block port's 8 level bytes (and the multi-meter divisor); invalidates on a change.
    void pollBlock(int port, bool withDivisor);
    void announceModule(const AM_ParameterInfo* meter);
    void drawBar(AM_Context* context, float c);
    void drawMultiMeter(AM_Context* context);
    void drawSurround(AM_Context* context);

    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    uint8_t levels[kLevelCount] = {};
    int32_t divisor = 0;
    int32_t countdown = 0;
    bool vertical = false;
    bool moduleUpdate = false;
    bool dimming = false;
    bool runningLight = false;
    float runningStep = 0.0f;
    float runningRange = 1.0f;
};
