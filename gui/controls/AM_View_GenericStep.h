#pragma once
// AM_View_GenericStep ("GenericStep"): the editor of a step sequence, a data-block parameter of up to 128 float
// steps between -1 and 1. It draws the steps as stairs, a polyline or bars with the playing step highlighted, lets
// the user draw values with the mouse (Alt draws zeros; in bar mode a press near the playing step grabs it), and
// offers whole-sequence operations in its popup menu (copy and paste through a clipboard shared by every step
// editor of the process, randomize, soften, normalize, straighten, reset, quantize, the step count). The edited
// step is reported in the value display. While its WaveMode port reads 0 it shows a wave display instead: a short
// fading trail of a point placed by the Meter port at the height of the WaveVal port.
//
// The editor keeps a whole copy of the block and sends it back whole after every edit. Blocks from outside are
// read only as far as their declared size and the 128 steps reach, and every value is made to lie in [-1, 1];
// step counts are kept within 0..128.
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_GenericStep : public AM_ViewControl
{
public:
    static constexpr int kMaxSteps = 128;
    static constexpr int32_t kStepListTypeWord = 0x104;
    static constexpr int kStepTableSize = 18;
    // The step counts a NumSteps parameter in table mode chooses from.
    static const int kStepTable[kStepTableSize];

    enum Port : int
    {
        kSteps, kMeter, kNumSteps, kStepMode, kWaveMode, kWaveVal, kPortCount
    };
    enum Colour : int
    {
        kBackground, kBorder, kDot, kLine, kText, kSelectDot, kMeterColour, kColourCount
    };
    enum Mode : int
    {
        kStairs = 0, kPolyline = 1, kBars = 2
    };
    // Popup command numbers (kind 5).
    enum Command : int
    {
        kCopy = 1, kPaste = 2, kRandomize = 10, kSoften = 11, kNormalize = 12, kStraighten = 13, kReset = 14,
        kQuantizeFirst = 20, kStepCountFirst = 100
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_GenericStep(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int inNumPort, const float* inValue) override;
    void sendValue(int port, const float* value) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;

    // The point of a step for the current plot, and the step and value under a point (neither clamped; the step
    // is -1 while the steps have no width).
    virtual void stepToPoint(int index, float* x, float* y);
    virtual void pointToStep(float x, float y, int* index, float* value);
    virtual void drawPolyline(AM_Context* context);
    virtual void drawStairs(AM_Context* context);
    virtual void drawBars(AM_Context* context);

    // State, for the editor's users and tests.
    const float* getSteps() const { return steps; }
    int getStepCount() const { return stepCount; }
    int getStepMode() const { return stepMode; }
    int getPlayStep() const { return playStep; }
    int getShowSteps() const { return showSteps; }
    bool usesStepTable() const { return useStepTable; }
    // The plot for the current bounds: the bounds inset by 5.
    AM_Rect plot() const;
    // The process-wide step clipboard: filled after "copy".
    static bool clipboardFilled();

private:
    // The copy to the engine, as setValueFromUser on the Steps port.
    void sendSteps();
    bool showPopupMenu(const AM_Point& point);
    void fillLine(int fromStep, float fromValue, int toStep, float toValue);
    int stepsInUse() const;

    AM_Rect plotRect{};
    float steps[kMaxSteps] = {};
    int stepCount = 16;
    bool useStepTable = false;
    int playStep = 0;
    int anchorStep = -1;
    AM_Point lastMouse{};
    int editStep = 0;
    float editValue = 0.0f;
    int stepMode = kBars;
    bool zeroDrag = false;
    float stepWidth = 0.0f;
    int showSteps = 1;
    float wavePhase = 0.0f;
    float waveValue = 0.0f;
    float trailY[8] = {};
    float trailX[8] = {};
};
