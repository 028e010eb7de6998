#pragma once
// AM_EQCurveView: what the two EQ curve views ("EQView" with four bands, "EQ6_View" with six) share. A band has a
// frequency (curve units 0..100, two pixels per unit), a gain (two pixels per unit) and a Q or shelf slope
// (0..100); an output gain follows the bands. The view draws two response curves over 101 points built from six
// shape operations: the set values ("Value" colour) and the modulated values the engine reports through meter
// parameters ("Meter" colour, polled on the timer tick). The curve follows the "EQ Mode" port (equaliser, peaks,
// filter, band-passes).
//
// Ports, for B bands: 0..B-1 frequencies, B..2B-1 gains, 2B..3B-1 Q or slope, 3B output gain (the base ports);
// 3B+1 .. 6B+1 the same as meters (" M"); 6B+2 the mode.
//
// Gestures: drag a band's handle to set its frequency and gain, drag it with the right button to set its Q, drag
// the handle at the right edge to set the output gain; Alt-click takes the modulated values as the new settings; a
// right click on empty space opens copy, paste, clear and (with the mode port bound) the modes. The clipboard of
// each class is one process-wide array of values (a copy, never a pointer into a view).
//
// Threads: UI thread only. Values from the engine or a script that are not finite are taken as 0; shape inputs far
// outside their ranges never index outside the curve.

#include "gui/AM_ViewControl.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

class AM_EQCurveView : public AM_ViewControl
{
public:
    static constexpr int kCurvePoints = 101;
    static constexpr int kMaxBands = 6;
    static constexpr int kMaxBasePorts = 3 * kMaxBands + 1;
    static constexpr float kMargin = 10.0f;
    // Side of the square handle drawn (in the "Value" colour) and hit-tested when a band has no handle graphic.
    static constexpr float kPlainHandleSize = 9.0f;

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
        kColourMeter = 3,
    };
    // Menu commands (high word; kind 5).
    enum Command : uint32_t
    {
        kCommandCopy = 1,
        kCommandPaste = 2,
        kCommandClear = 3,
        kCommandFirstMode = 4,
        kCommandLastMode = 11,
    };

    // What a concrete view declares once.
    struct Layout
    {
        int bands;
        const AM_PortDesc* ports;       // 6 x bands + 3 entries
        const SlotName* graphicSlots;   // background, one handle per band, the gain handle
        int modeItems;                  // mode entries offered in the menu
        float* clipboard;               // the class's 3 x bands + 1 values
        const float* frequencies;       // initial set frequency of each band
        const float* modulatedFrequencies; // initial modulated frequency of each band
    };

    // What a concrete view of that many bands keeps once per class: its port table and its clipboard, which holds
    // the initial values until the first copy.
    template <int Bands> struct ClassData
    {
        static constexpr int kBasePorts = 3 * Bands + 1;
        explicit ClassData(const float (&initial)[kBasePorts]) : initialClipboard(initial)
        {
            describePorts(ports, Bands);
            resetClipboard();
        }
        void resetClipboard() { std::copy(std::begin(initialClipboard), std::end(initialClipboard), clipboard); }

        AM_PortDesc ports[2 * kBasePorts + 1] = {};
        float clipboard[kBasePorts] = {};
        const float (&initialClipboard)[kBasePorts];
    };

    AM_EQCurveView(AM_ViewMan* viewMan, const AM_Rect& bounds, const Layout& layout);

    // Fills the 6 x bands + 3 port descriptions of a view with that many bands ("Freq LowShelf", "Freq Mid1", ...,
    // "Freq HiShelf", the gains, "S/Q Low", "Q Mid1", ..., "S/Q High", "Output Gain", the same followed by " M",
    // "EQ Mode").
    static void describePorts(AM_PortDesc* out, int bands);

    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    // The wheel is taken and does nothing (it does not scroll the parent).
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;

    // Shape operations: add one band's contribution to the y coordinates of n curve points (screen y grows
    // downward, so subtracting raises the curve). x is the centre in curve units, b the depth in pixels (twice a
    // gain), s the Q or slope (0..100).
    virtual void peak(AM_Point* points, int n, float x, float b, float s);
    virtual void lowShelf(AM_Point* points, int n, float x, float b, float s);
    virtual void highShelf(AM_Point* points, int n, float x, float b, float s);
    virtual void lowPass(AM_Point* points, int n, float x, float b, float s);
    virtual void highPass(AM_Point* points, int n, float x, float b, float s);
    virtual void bandPass(AM_Point* points, int n, float x, float b, float s);

    // Port numbers.
    int bandCount() const { return layout.bands; }
    int basePortCount() const { return 3 * layout.bands + 1; }
    int frequencyPort(int band) const { return band; }
    int gainPort(int band) const { return layout.bands + band; }
    int qPort(int band) const { return 2 * layout.bands + band; }
    int outputPort() const { return 3 * layout.bands; }
    int meterPort(int basePort) const { return basePortCount() + basePort; }
    int modePort() const { return 2 * basePortCount(); }

    // State, for the view's users and tests.
    float baseValue(int port) const;
    float modulatedValue(int port) const;
    int getMode() const { return mode; }
    int getDraggedBand() const { return draggedBand; }
    bool isQDrag() const { return qDrag; }
    // The value curve as last built (by draw or buildValueCurve).
    const AM_Point* valueCurve() const { return curve; }
    void buildValueCurve();
    // The rectangle of band k's handle (k == bandCount() is the gain handle) as drawn and hit-tested.
    AM_Rect handleRect(int band) const;

protected:
    // Builds a curve: every point on the base line, then the shapes of the current mode. freq, gain and q hold one
    // value per band; raise lifts the base line by that many pixels.
    void buildCurve(AM_Point* points, const float* freq, const float* gain, const float* q, float raise);
    float baseLine() const;
    void drawCurve(AM_Context* context, const AM_Point* points, AM_Colour* colour);
    void showBackgroundMenu(const AM_Point& point);
    // Sends a base value on its port (stored even when the port is unbound).
    void sendBase(int port, float v);

private:
    Layout layout;
    float base[kMaxBasePorts] = {};
    float modulated[kMaxBasePorts] = {};
    int mode = 0;
    int draggedBand = -1;
    bool qDrag = false;
    float lastY = 0.0f;
    AM_Point curve[kCurvePoints] = {};
};
