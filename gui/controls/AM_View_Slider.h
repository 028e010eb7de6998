#pragma once
// AM_View_Slider: one linear fader (script type "Slider") on port 0 "Slider Value" (continuous or integer). It lies
// vertically or horizontally, may run upside down, steps through integer parameters showing their value names in
// the value display, overlays a read-only value polled from port 1 "Feedback" (a meter) and offers MIDI learn on
// a right click. A vertical slider and every slider after a wheel event drag relatively; a horizontal continuous
// slider jumps to the click until then.
//
// Owns its value-name table. Threads: UI thread only. A slider bound to a parameter the engine's table does not
// hold draws and ignores input.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_ValueControlKit.h"

#include <cstdint>
#include <memory>
#include <vector>

class AM_View_Slider : public AM_ViewControl
{
public:
    static constexpr int kMaxNames = AM_ValueNameTable::kMaxRows;

    enum Port
    {
        kPortValue = 0,
        kPortFeedback = 1,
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
        kGraphicValue = 1,
        kGraphicHandle = 2,
    };
    enum DesignCommand
    {
        kToggleVertical = 1,
        kToggleUpsideDown = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Slider(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Slider() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    void setValueFromUser(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    std::vector<AM_ValueMenuItem> buildLearnMenu();
    std::vector<AM_ValueMenuItem> buildDesignItems();

    float getSliderValue() const { return value; }
    float getFeedbackValue() const { return feedbackValue; }
    float getThumbLength() const { return thumbLength; }
    bool isInteger() const { return integer; }
    bool isRelative() const { return relative; }
    int getNumNames() const { return nameTable.count; }

    bool vertical = true;
    bool upsideDown = false;

private:
    bool inert();
    void send(float v);

    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    float feedbackValue = 0.0f;
    float dragStartValue = 0.0f;
    AM_Point dragStartPoint;
    bool fine = false;
    bool relative = false;
    bool integer = false;
    float thumbLength = 0.0f;
    AM_ValueNameTable nameTable; // integer parameters only
};
