#pragma once
// AM_View_MultiStage ("MultiStage"): the editor of up to four multi-stage envelopes. Each envelope is one 560-byte
// block parameter of an envelope module ("MSEG1", ...) bound to ports 0 to 3; the editor keeps a copy of each,
// edits the current one and sends it back whole through the view interface after every change. Ports 4 to 7 are
// the envelopes' play positions (meters). The curves are drawn with the envelope module's own segment curve, so
// what is drawn is what plays. Blocks that arrive from the engine or a preset are made safe before they are drawn
// or edited (point count, loop marks, times, levels and curvatures).
//
// Gestures: drag a point (edit mode 0 free within its neighbours, 1 later points follow, 2 paints levels), Alt-click
// inserts or removes a point, drag a segment to bend it (click straightens it), drag the background to zoom and
// scroll, drag the loop markers in the top strip, double-click zooms to fit; the right button opens the point or
// background menu (copy/paste through a clipboard shared by every envelope editor of the process, scaling, snaps,
// spacing, the play-position pointer).
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"
#include "product/AM_MultiStage.h"

class AM_View_MultiStage : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    static constexpr int kEnvelopeCount = 4;
    static constexpr int kBlockSize = 560;
    static constexpr int32_t kEnvelopeTypeWord = 0x504;
    static constexpr float kMaxTime = 128.0f;
    // Drag kinds.
    enum Drag : int
    {
        kDragNone = -1,
        kDragMove = 0,
        kDragView = 1,
        kDragBend = 2,
        kDragPaint = 3,
        kDragErase = 4,
        kDragLoopStart = 10,
        kDragLoopEnd = 11
    };
    // Colour slots.
    enum Colour : int
    {
        kBackground, kBorder, kDot, kLine, kText, kSelectDot, kGrid, kSelectLoop, kLoopRegion, kShadeEnv, kLoopPoint,
        kPhaseLine, kOffLine, kColourCount
    };

    AM_View_MultiStage(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int inNumPort, const float* inValue) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;
    void setVisible(bool visible, uint32_t layerMask, bool withSiblings) override;

    void setZoom(float span, float start);
    void sendEditSettings();
    int findPointAt(const AM_Point& pointer);
    int findSegmentAt(const AM_Point& pointer);
    // Insert (clamped to 0..128 and 0..1) and remove (index 1..n) on the current envelope; the callers keep the
    // point count within 1..32 segments.
    void insertPoint(float time, float level);
    void removePoint(int index);

    // State, for the editor's users and tests.
    const AM_MSEGData& envelope(int e) const { return slots[e & 3]; }
    AM_MSEGData& currentSlot() { return slots[current]; }
    int getCurrentEnvelope() const { return current; }
    float getViewSpan() const { return viewSpan; }
    float getViewStart() const { return viewStart; }
    int getDragMode() const { return dragMode; }
    int getDragKind() const { return dragKind; }
    float getUnitSnap() const { return unitSnap; }
    float getValueSnap() const { return valueSnap; }
    int getPointerMode() const { return pointerMode; }
    int getHotPoint() const { return hotPoint; }
    // Whether envelope e's module is in use (drawn in the line colour, else in the colour of unused envelopes).
    bool isInUse(int e) const { return inUse[e & 3] != 0; }
    // The curve's area for the current bounds: x + 5, y + 12, w - 10, h - 28.
    AM_Rect plotRect() const;
    // View mapping of the current plot and view.
    float pixelX(float time) const;
    float pixelY(float level) const;
    float timeAt(float x) const;
    float levelAt(float y) const;
    // The process-wide envelope clipboard: filled after "copy".
    static bool clipboardFilled();

private:
    void sendBlock();
    void takeSettings();
    int segments() const;
    void drawBackground(AM_Context* context);
    void drawSegment(AM_Context* context, int segment, int e);
    void drawPoint(AM_Context* context, int p);
    void drawModeButton(AM_Context* context, int i);
    bool showPointMenu(const AM_Point& point, int p);
    bool showBackgroundMenu(const AM_Point& point);

    AM_MSEGData slots[kEnvelopeCount];
    int inUse[kEnvelopeCount] = {};
    AM_Rect modeButtons[3] = {};
    bool modeButtonDrawn[3] = {};
    float viewSpan = 16.0f;
    float viewStart = 0.0f;
    float requestedSpan = 16.0f;
    float requestedStart = 0.0f;
    float unitSnap = 0.0f;
    float valueSnap = 0.0f;
    int pointerMode = 1;
    float lastPhase = -1.0f;
    bool snapSuppressed = false;
    AM_Point downPoint{};
    int current = 0;
    int hotPoint = -1;
    AM_Point grabOffset{};
    int hotSegment = -1;
    int dragKind = kDragNone;
    int dragMode = 1;
    bool allSegments = false;
    float bendS = 0.0f, bendB = 0.0f;
    bool moved = false;
};
