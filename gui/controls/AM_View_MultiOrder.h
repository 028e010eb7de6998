#pragma once
// AM_View_MultiOrder ("MultiOrder"): the wave order strip. A row of 16 thumbnails of the waves of one wave editor
// (its client, AM_View_Multipoint): a click selects the current wave (dragging scrubs across the row), Control-drag
// moves a wave to another place, Alt-drag blends the waves between the press and the release, Control+Alt copies
// the current wave onto the clicked one, and the right button offers "morph", "duplicate" and "exchange". Every
// change goes through the client's operations; the strip keeps only its thumbnails, their places and the
// highlighted range, and animates moving thumbnails in its timer tick (one thumbnail fetched per tick).
//
// The client is attached through the design menu ("Attach MultiPoint") or the script property "clientmultipoint";
// a name that matches no control is logged and leaves the strip without a client. The ports are there for script
// binding only: the strip ignores their values. Without a client it draws, selects and animates, but changes
// nothing. Each side forgets the other when it is deleted.
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <array>

class AM_View_Multipoint;

class AM_View_MultiOrder : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    static constexpr int kWaves = 16;
    static constexpr int kHeights = 20;
    static constexpr float kMiddle = 0.47058824f; // where every thumbnail starts when the strip is shown
    enum Drag : int
    {
        kDragSelect, kDragReorder, kDragMorph
    };
    enum Colour : int
    {
        kBackground, kBorder, kDot, kLine, kText, kSelectBorder, kTweenBorder, kColourCount
    };
    enum Command : uint32_t
    {
        kMorph = 1, kDuplicate = 2, kExchange = 3
    };

    AM_View_MultiOrder(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MultiOrder() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void setParameterValue(int, const float*) override {}
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return true; }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void setVisible(bool visible, uint32_t layerMask, bool withSiblings) override;
    void boundsChanged() override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // Lays out thumbnail i from the bounds and its shown position.
    virtual void layoutThumbnail(int wave);
    // Marks the thumbnail to be fetched from the client at a later tick.
    virtual void refreshThumbnail(int wave);
    // The client's current wave changed: it becomes current and the highlighted range ends.
    virtual void setCurrentWave(int wave);

    // Attaches a wave editor (null detaches), telling the old and the new one.
    void attach(AM_View_Multipoint* editor);
    // The client is going away: forget it without calling it.
    void clientGone(AM_View_Multipoint* editor);

    // State, for the editor's users and tests.
    AM_View_Multipoint* getClient() const { return client; }
    int getCurrentWave() const { return current; }
    int getRangeEnd() const { return rangeEnd; }
    int getDragKind() const { return dragKind; }
    float shownPosition(int wave) const { return shown[wave & 15]; }
    float targetPosition(int wave) const { return target[wave & 15]; }
    const AM_Rect& thumbnailRect(int wave) const { return rects[wave & 15]; }
    bool isMarked(int wave) const { return marked[wave & 15] != 0; }
    const float* thumbnail(int wave) const { return heights[wave & 15].data(); }

private:
    int thumbnailAt(const AM_Point& point, bool edgesCount) const;
    void markBetween(int a, int b);

    float shown[kWaves];
    float target[kWaves];
    AM_Rect rects[kWaves] = {};
    int marked[kWaves] = {};
    AM_Point downPoint{};
    int menuWave = 0;
    int current = 0;
    int rangeEnd = 0;
    int dropSlot = 0;
    int dragKind = kDragSelect;
    int countdown = 0;
    AM_View_Multipoint* client = nullptr;
    std::array<float, kHeights> heights[kWaves];
};
