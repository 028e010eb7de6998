#pragma once
// AM_View_Scale4 ("Scale4"): the editor of a four-point scaling curve held in a 16-byte data-block parameter (type
// word 0x304): a key scale (how a value follows the note number) and, in its "secondary" mode, a velocity scale.
// The block holds four 32-bit words: key x bytes, key y bytes, velocity x bytes, velocity y bytes; point i lives in
// bits 24 - 8i .. 30 - 8i of a word (point 0 in the most significant byte), every byte 0..127.
//
// The curve runs flat from the left edge to point 0, through the four points and flat to the right edge. A point
// is dragged with the mouse (within 7 pixels of the press) and keeps its left-to-right order by swapping with a
// neighbour it passes; every change sends the whole block and shows the point as "Key Scale" ("C2 -> 100") or
// "Velocity Scale" ("Vel64 -> 100") in the value display.
//
// Threads: UI thread only. A block from the engine or a preset is copied only up to its parameter's declared size
// (at most 16 bytes) and every byte is kept to 0..127; a block parameter larger than 16 bytes is sent padded with
// zeros, so the engine never reads past the editor's copy. A block parameter of another kind is refused.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Scale4 : public AM_ViewControl
{
public:
    static constexpr int kBlockSize = 16;
    static constexpr int32_t kScaleTypeWord = 0x304;
    static constexpr float kInset = 5.0f;
    static constexpr float kPickDistanceSquared = 49.0f;

    enum Port
    {
        kPortScale = 0,
        kPortMeter = 1,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourDot = 2,
        kColourLine = 3,
        kColourText = 4,
        kColourSelectDot = 5,
        kColourMeter = 6,
    };
    enum Mode
    {
        kKeyScale = 0,
        kVelocityScale = 1,
    };
    // The design menu's "secondary" item (high word; kind 5).
    static constexpr uint32_t kCommandSecondary = 1;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Scale4(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void sendValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    // The wheel is taken and does nothing.
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeControl(FILE* file) override;
    // "scaleVal" with the value "YES" selects the velocity scale; other values leave the mode.
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    void copySettingsTo(AM_ViewControl* other) override;

    // Screen position of point i (0..3) of the velocity and of the key scale in the inner rectangle.
    virtual AM_Point velocityPoint(int i) const;
    virtual AM_Point keyPoint(int i) const;

    // State, for the editor's users and tests.
    int getMode() const { return mode; }
    void setMode(int newMode) { mode = newMode == kVelocityScale ? kVelocityScale : kKeyScale; }
    int getSelectedPoint() const { return selected; }
    // x and y byte of point i of the current mode's curve.
    int xByte(int i) const;
    int yByte(int i) const;
    const uint32_t* block() const { return words; }
    // The bounds inset by 5 pixels on every side.
    AM_Rect innerRect() const;
    // The value display's text for an x and a y byte in the current mode ("C2 -> 100", "Vel64 -> 100").
    void formatPoint(int x, int y, char* out, int capacity) const;

private:
    static int byteOf(uint32_t word, int i);
    static uint32_t withByte(uint32_t word, int i, int value);
    AM_Point screenPoint(int i) const;
    void setPoint(int i, int x, int y);

    uint32_t words[4] = {0x30405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu};
    int mode = kKeyScale;
    int selected = -1;
    AM_Point lastPointer{};
    AM_Point dragPosition{};
    int shownX = 0;
    int shownY = 0;
};
