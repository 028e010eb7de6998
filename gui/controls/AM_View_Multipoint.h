#pragma once
// AM_View_Multipoint ("MultiPoint"): the editor of a set of 16 single-cycle waves held by an engine module in two
// block parameters: the point block (port "Curve"), in which every wave is a curve through 4 to 32 points with a
// tangent weight at each end of each segment, and the wave-value block (port "Wavetables") of 128 values per wave.
// "Select" (a continuous parameter) chooses the current wave and the blend between neighbours; "Mode" chooses
// cyclic points (0), one-shot points (1) or drawing the values directly (2). The editor keeps a whole copy of each
// block, edits the copy and sends it back whole; blocks from the engine or a preset are taken only up to the size
// their parameter declares and made safe before they are drawn or edited (point count 4..32, finite values).
//
// Gestures in the point modes: select (click, Shift toggles, rubber band), drag the selection (Control shapes the
// in-weights, Alt the out-weights), Alt+right-click inserts or removes a point in every wave; the right button
// opens the point menu. In the value mode: draw, Control draws a line from the first sample, Alt erases; the right
// button opens the table menu (blur, sharpen, maximize). Both menus copy and paste whole wave sets through a
// clipboard shared by every wave editor of the process.
//
// A wave order strip (AM_View_MultiOrder) attached as client shows the waves as thumbnails and reorders, copies
// and blends them through selectWave, moveWave, copyWave and morphWaves. Each side forgets the other when it is
// deleted.
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstddef>
#include <cstdint>

class AM_View_MultiOrder;

// The point block: per wave w, point j at index w * 32 + j; levels -1 (top) to +1 (bottom); weights -1 to 1.
struct AM_WaveCurveBlock
{
    static constexpr int kWaves = 16;
    static constexpr int kMaxPoints = 32;
    static constexpr int kMinPoints = 4;
    float position[kWaves * kMaxPoints];
    float level[kWaves * kMaxPoints];
    float inWeight[kWaves * kMaxPoints];
    float outWeight[kWaves * kMaxPoints];
    int32_t count; // points in use in every wave
};
static_assert(sizeof(AM_WaveCurveBlock) == 8196);
static_assert(offsetof(AM_WaveCurveBlock, level) == 2048);
static_assert(offsetof(AM_WaveCurveBlock, count) == 8192);

// The wave-value block: value s of wave w at w * 128 + s, -1 to 1 (+1 drawn at the top).
struct AM_WaveTableBlock
{
    static constexpr int kSamples = 128;
    float value[AM_WaveCurveBlock::kWaves * kSamples];
};
static_assert(sizeof(AM_WaveTableBlock) == 8192);

class AM_View_Multipoint : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    static constexpr int kWaves = AM_WaveCurveBlock::kWaves;
    static constexpr int kMaxPoints = AM_WaveCurveBlock::kMaxPoints;
    static constexpr int kMinPoints = AM_WaveCurveBlock::kMinPoints;
    static constexpr int kSamples = AM_WaveTableBlock::kSamples;
    static constexpr int kThumbnailSamples = 256;
    static constexpr int32_t kCurveTypeWord = 0x204;
    static constexpr int32_t kTableTypeWord = 0x404;
    enum Port : int
    {
        kCurvePort, kTablePort, kSelectPort, kModePort
    };
    enum Mode : int
    {
        kCyclic, kOneShot, kTable
    };
    enum Colour : int
    {
        kBackground, kBorder, kDot, kLine, kText, kSelectDot, kMorphCurve, kColourCount
    };
    // Menu commands (the item's number; owner code 5).
    enum Command : uint32_t
    {
        kCopyWaveset = 32, kPasteWaveset = 33, kInsertPoint = 35, kRemovePoint = 36, kSmooth = 40, kLinear = 41,
        kPeaks = 42, kDistribute = 45, kLineUp = 46, kBlur = 50, kSharpen = 51, kMaximize = 52
    };

    AM_View_Multipoint(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Multipoint() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int inNumPort, const float* inValue) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void draw(AM_Context* context) override;

    // The strip's operations. Waves outside 0..15 are ignored.
    virtual int getCurrentWave() const { return current; }
    // Makes w current and sends it (plus the Select parameter's minimum) on the Select port.
    virtual void selectWave(int wave);
    // Takes wave from out and puts it at to (the waves between shift by one); sends the block of the mode.
    virtual void moveWave(int from, int to);
    // Copies wave from onto wave to (nothing when equal); sends the block of the mode.
    virtual void copyWave(int from, int to);
    // Rewrites the waves strictly between a and b as straight blends of the two; sends the block of the mode.
    virtual void morphWaves(int a, int b);
    // Remembers the strip (null detaches) and tells it the current wave.
    virtual void setClient(AM_View_MultiOrder* strip);
    // The wave's thumbnail: count (1..256) values, each the sample of the largest magnitude of its share of the
    // 256 rendered samples. Points into a buffer shared by every wave editor, valid until the next call.
    virtual const float* getWaveThumbnail(int wave, int count);
    // Renders wave w (negated, so +1 is the top) into the shared 256-sample buffer.
    virtual void renderWave(int wave);

    // One undo step for an edit of the blocks that no press of this editor covers (its menu commands, the strip's
    // operations): begin records the bound blocks as they are, end closes the step (dropped when nothing changed).
    void beginBlockEdit(const char* undoText);
    void endBlockEdit();

    // Point editing, on every wave at once. insertPoint takes the position clamped to 0.001..0.999; callers insert
    // only while fewer than 32 points exist.
    void insertPoint(float position, float level);
    void removePoint(int index);
    void swapPoints(int a, int b, int wave);
    // The point whose 5 x 5 box holds the pointer (the right-edge copy answers 0); -1 none.
    int findPointAt(const AM_Point& pointer) const;
    // The curve of wave between start and end (end = the point count for the end of the cycle) at position, as
    // used to keep the shape of the other waves when a point is inserted: in one-shot mode the end counts as 0.
    float waveCurveValue(int start, int end, int wave, float position) const;

    // State, for the editor's users and tests.
    const AM_WaveCurveBlock& curveBlock() const { return curve; }
    const AM_WaveTableBlock& tableBlock() const { return table; }
    int pointCount() const { return curve.count; }
    int getMode() const { return mode; }
    float getWavePosition() const { return wavePosition; }
    bool isSelected(int point) const { return point >= 0 && point < kMaxPoints && selection[point] != 0; }
    int selectedCount() const { return selected; }
    AM_View_MultiOrder* getClient() const { return strip; }
    // The curve's area: the bounds inset by 5.
    AM_Rect plotRect() const;
    // Pixel of point j of the current wave as the hit test sees it (j = count: point 0's copy at the right edge).
    AM_Point pointPixel(int j) const;
    // The process-wide wave-set clipboard: filled after "copy waveset".
    static bool clipboardFilled();

private:
    void sendCurve();
    void sendTable();
    void sendModeBlock();
    void refreshThumbnail(int wave);
    void refreshAllThumbnails();
    void clearSelection();
    void setAllWeights(float weight);
    void dragStep(const AM_Point& point);
    void drawStep(const AM_Point& point);
    float tableValueAt(float y) const;
    bool showPointMenu(const AM_Point& point, int p);
    bool showTableMenu(const AM_Point& point);
    void filterTable(float side, float middle);
    void drawPoint(AM_Context* context, int j);
    void drawSegment(AM_Context* context, int j);
    void drawMorphSegment(AM_Context* context, int j, const AM_WaveCurveBlock& blend);

    AM_WaveCurveBlock curve{};
    AM_WaveTableBlock table{};
    AM_Rect plot{};
    AM_Point lastPointer{};
    int selection[kMaxPoints] = {};
    int selected = 0;
    int lastSample = -1;
    int current = 0;
    float wavePosition = 0.0f;
    int subMode = 0;
    AM_Rect area{};
    bool rubberBand = false;
    int mode = kCyclic;
    AM_View_MultiOrder* strip = nullptr;
    int menuPoint = -1;
    float menuPosition = 0.0f;
    float menuLevel = 0.0f;
};
