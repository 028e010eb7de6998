#pragma once
// AM_View_DataGraph: a display of data the engine publishes as data blocks. Up to two curves from a float table
// ("DataGraph Value"), an oscilloscope trace from a 512-byte level array ("Oscilloscope"), or a spectrum computed
// from FFT data ("Plain Spectrum") on a 40 Hz to 20 kHz logarithmic axis from 0 dB (top) to -50 dB (bottom),
// drawn into a trace picture that fades and glows from update to update ("DoUpdate" not 0 recomputes it). No
// editing. It polls its ports in the timer tick.
//
// Owns its three offscreen contexts (trace, background, blurred background graphic). Every data block is read only
// within the size its parameter declares: a block shorter than its layout needs draws nothing.
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_View_DataGraph : public AM_ViewControl
{
public:
    static constexpr int kOwnMenuGroup = 5;
    static constexpr int kMaxPoints = 1024;     // so the spectrum works for controls up to 1023 pixels wide
    static constexpr int kScopeBytes = 512;
    static constexpr int kSpectrumBins = 1024;
    static constexpr int kSpectrumBytes = 8 + 2 * kSpectrumBins * 4; // size, sample rate, real and imaginary parts
    static constexpr float kSilenceDb = -120.0f;

    enum Port
    {
        kPortValue = 0,
        kPortOscilloscope = 1,
        kPortDoUpdate = 2,
        kPortSpectrum = 3,
        kPortBlur = 4,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
        kColourValue2 = 3,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
    };
    enum Mode
    {
        kModeOscilloscope = 0,
        kModeSpectrum = 1,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_DataGraph(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_DataGraph() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void boundsChanged() override;
    // Every third tick a redraw; with "DoUpdate" connected and not 0, the spectrum trace is recomputed.
    void timerTick() override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;

    // Fills the point list from the current data (the spectrum source only; the oscilloscope draws its bytes).
    virtual void updatePoints();
    // Fades the trace picture and strokes the current points into it.
    virtual void renderTrace();
    // The background colour and the (blurred) background graphic, through the background picture.
    virtual void drawBackground(AM_Context* context);

    int getMode() const { return mode; }
    int getPointCount() const { return pointCount; }
    const float* getPoints() const { return points; }    // x, y pairs in the trace picture's coordinates
    float getColumnLevel(int column) const;              // dB of a spectrum column; the silence level out of range
    float getLevelY(int byte) const { return levelY[byte & 0xff]; }
    AM_Context* getTraceContext() const { return trace.get(); }

    // A spectrum level: -120 dB below a magnitude of 0.00001, else about 20 x log10 of the magnitude.
    static float levelOfPower(float power);

private:
    // The data block of a bound port when its parameter declares at least minBytes; null otherwise.
    const uint8_t* blockOf(int port, int minBytes, int* declaredBytes = nullptr);
    bool isConnected(int port);
    void rebuildLevelTable();
    void computeSpectrum(const uint8_t* block);
    // False when the table cannot be read (which ends the drawing).
    bool drawCurves(AM_Context* context);
    void drawOscilloscope(AM_Context* context, const uint8_t* bytes);
    AM_Rect ownArea() const; // the control's size at (0, 0)

    int32_t mode = kModeOscilloscope;
    int32_t countdown = 0;
    int32_t reload = 1;
    float levelY[256] = {};
    float columnLevels[kMaxPoints] = {};
    int32_t columnCount = 0;
    int32_t pointCount = 0;
    float points[2 * kMaxPoints] = {};
    std::unique_ptr<AM_Context> trace;
    std::unique_ptr<AM_Context> background;
    std::unique_ptr<AM_Context> blurred;
};
