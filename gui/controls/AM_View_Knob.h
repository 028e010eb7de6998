#pragma once
// AM_View_Knob: the rotary control of the editor (script type "Knob"). Port 0 "Knob Value" holds a continuous
// parameter shown as a pointer sweeping 300 degrees, drawn from up to three graphics; vertical drags, the wheel,
// double-click (default) and Control-click (default) edit it. Port 1 "Menu" may hold an integer parameter with
// value names: the knob then shows the chosen entry as its label, offers the entries in a popup menu and is
// inactive (drawn at its default, not editable, not learnable) while the entry is named "none". Optional grids:
// quantize or modulo steps, a custom drag scale, a sticky snap grid, a dot pointer on the arc.
//
// Owns its menu-name array. Threads: UI thread only. A knob bound to a parameter the engine's table does not hold
// draws and ignores input.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_ValueControlKit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_Knob : public AM_ViewControl
{
public:
    static constexpr int kNameSize = AM_ValueNameTable::kNameSize;
    static constexpr int kMaxMenuNames = AM_ValueNameTable::kMaxRows; // entries kept for the Menu port
    static constexpr int kSnapHoldEvents = 3;

    enum Port
    {
        kPortValue = 0,
        kPortMenu = 1,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicForeground = 1,
        kGraphicPointer = 2,
    };
    // High words of the design menu's own commands.
    enum DesignCommand
    {
        kToggleTouchSelect = 1,
        kValueToCustomScale = 2,
        kValueToCustomSnap = 3,
        kValueToQuantize = 4,
        kValueToModulo = 5,
        kValueToPointerRadius = 6,
        kValueToPointerSize = 7,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Knob(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Knob() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    bool isRound() const override { return true; }
    bool canMidiLearn() override;
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // The pointer position 0..1 the knob draws now (never NaN).
    float knobPosition() const;
    // The menus a press opens.
    std::vector<AM_ValueMenuItem> buildEntryMenu();
    std::vector<AM_ValueMenuItem> buildLearnMenu();
    std::vector<AM_ValueMenuItem> buildDesignItems();

    float getKnobValue() const { return value; }
    float getMinimum() const { return minimum; }
    float getMaximum() const { return maximum; }
    float getDefault() const { return defaultValue; }
    float getDragScale() const { return dragScale; }
    bool isActive() const { return active; }
    bool isFine() const { return fine; }
    int getNumMenuNames() const { return menuTable.count; }
    // The current Menu entry's name; null without names.
    const char* currentEntryName() const;

    float step = 0.0f;
    bool modulo = false;
    float customScale = 0.0f;
    float customSnap = 0.0f;
    float pointerSize = 10.0f;
    float pointerRadius = 50.0f;
    int32_t foregroundBlend = 0;
    int32_t pointerBlend = 0;
    bool touchSelect = true;
    bool pointerNeedsRotation = true;
    bool backgroundNeedsValue = false;

private:
    bool quantizing() const { return step > 0.0f && !modulo; }
    bool moduloing() const { return step > 0.0f && modulo; }
    // Bound to a parameter outside the engine's table: draw only.
    bool inert();
    void send(float v);
    void updateActive();
    void showMenuAt(const AM_Point& point, const std::vector<AM_ValueMenuItem>& items);

    float minimum = 0.0f;
    float maximum = 100.0f;
    float defaultValue = 50.0f;
    float value = 50.0f;
    AM_ValueNameTable menuTable;
    float menuValue = 0.0f;
    float dragStartValue = 0.0f;
    AM_Point knobPressPoint;
    AM_Point lastPoint;
    float dragScale = 1.0f;
    uint8_t snapHold = 0;
    bool fine = false;
    bool active = true;
};
