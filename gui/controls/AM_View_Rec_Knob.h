#pragma once
// AM_View_Rec_Knob: a graphic knob with a recording mode (script type "Rec_Knob"). Normally vertical drags edit
// port 0 "Value"; after an Alt-click the dragged value is recorded into a row of parameters, one per step: port 2
// "RecParam" is the row's first parameter, consecutive steps lie "recParamOffset" parameters apart, and port 3
// "RecStep" (a meter polled on the timer tick) says which step is current. Port 1 "Menu" names what the knob
// controls and is shown in its label ("..." for an entry named "none").
//
// Owns its menu names. Threads: UI thread only. A step whose parameter lies outside the engine's table is not
// written; a knob bound to a parameter outside it draws and ignores input.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_ValueControlKit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_Rec_Knob : public AM_ViewControl
{
public:
    static constexpr int kNameSize = AM_ValueNameTable::kNameSize;
    static constexpr int kMaxMenuNames = AM_ValueNameTable::kMaxRows;
    static constexpr int kMaxOffsetItem = 16;
    static constexpr uint32_t kOffsetCommand = 1;

    enum Port
    {
        kPortValue = 0,
        kPortMenu = 1,
        kPortRecParam = 2,
        kPortRecStep = 3,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicForeground = 1,
    };
    enum RecordMode
    {
        kRecordOff = 0,
        kRecordArmed = 1,
        kRecording = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Rec_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Rec_Knob() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    // Writes the record value into the current step's parameter when step or value changed (recording only).
    virtual void recordStep();

    // The foreground position 0..1 drawn now (never NaN).
    float knobPosition() const;
    std::vector<AM_ValueMenuItem> buildDesignItems();

    float getKnobValue() const { return value; }
    float getSensitivity() const { return sensitivity; }
    int getRecordMode() const { return recordMode; }
    int getStep() const { return step; }
    bool isMenuNameShown() const { return menuNameShown; }

    int32_t recordParameterOffset = 0;

private:
    bool inert();
    const char* currentMenuName() const;
    void showMenuName();

    float minimum = 0.0f;
    float maximum = 100.0f;
    float defaultValue = 50.0f;
    float value = 50.0f;
    AM_ValueNameTable menuTable;
    float menuValue = 0.0f;
    float dragStartValue = 0.0f;
    AM_Point knobPressPoint;
    float sensitivity = 1.0f;
    bool fine = false;
    bool menuNameShown = true;
    float recordValue = 0.0f;
    int32_t step = 0;
    int32_t recordMode = kRecordOff;
    float lastRecordedValue = 0.0f;
    int32_t lastRecordedStep = 0;
};
