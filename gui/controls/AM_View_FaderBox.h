#pragma once
// AM_View_FaderBox: a bank of up to 16 faders side by side in one rectangle (script type "FaderBox16"), fader i on
// port i + 1 ("Value 1" .. "Value 16", continuous). Port 0 "Hilite Step" (a meter polled on the timer tick) picks
// the highlighted fader: its value truncated, modulo the fader count (a negative step highlights none). Every drag
// event sets the fader under the pointer, so a sweep across the box draws a curve over the faders; the one-pixel
// gaps between faders belong to none.
//
// Threads: UI thread only. A fader bound to a parameter the engine's table does not hold draws and ignores input.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_FaderBox : public AM_ViewControl
{
public:
    static constexpr int kMaxFaders = 16;

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
        kColourHilite = 3,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicValue = 1,
        kGraphicHandle = 2,
    };
    static constexpr int kToggleVertical = 1;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // faderCount is cut to 1 .. 16.
    AM_View_FaderBox(AM_ViewMan* viewMan, const AM_Rect& bounds, int faderCount = kMaxFaders);
    ~AM_View_FaderBox() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    // The stored value of the port's fader; port 0 as the base.
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // The cell of fader i (view coordinates).
    AM_Rect cellRect(int i) const;
    // The fader whose cell holds the point along the row, or -1.
    int faderAt(const AM_Point& point) const;
    int getNumFaders() const { return faderCount; }
    int getHighlighted() const { return highlighted; }
    float getFaderValue(int i) const { return i >= 0 && i < faderCount ? values[i] : 0.0f; }

    bool vertical = true;

private:
    int32_t faderCount = kMaxFaders;
    float minimum[kMaxFaders];
    float maximum[kMaxFaders];
    float defaults[kMaxFaders];
    float values[kMaxFaders];
    float dragValue = 0.0f;
    int32_t highlighted = -1;
};
