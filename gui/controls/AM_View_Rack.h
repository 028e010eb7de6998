#pragma once
// AM_View_Rack: a scrolling container ("Rack") that stacks its children vertically like units in a rack. Each
// child belongs to one of up to 32 named layers (usually named after an engine module); the open layers follow
// module usage, the grid editor and page selection. Every idle tick the rack lays the children of the open layers
// out top to bottom, easing large moves, hides what lies outside its area and offers a scroll bar and the wheel;
// a selected layer can be scrolled to the middle ("auto scroll") or moved to the top ("selected on top").
//
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Rack : public AM_ViewControl
{
public:
    static constexpr int kMaxLayers = 32;
    static constexpr int kLayerNameSize = 32;
    static constexpr float kScrollBarWidth = 12.0f;
    static constexpr int kDesignMenu = 0x7fffffff;

    enum RevealMode : int32_t
    {
        kRevealNone = 0,
        kRevealAutoScroll = 1,
        kRevealOnTop = 2,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Rack(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Rack() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The design menu: "embed to Layer" for a selection, renaming the current layer, "movable", "hideOnInit".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void drawBeforeChildren(AM_Context* context) override;
    void drawAfterChildren(AM_Context* context) override;
    void setVisible(bool visible, uint32_t layerMask, bool withSiblings) override;
    // A mask of 0xffffffff puts the child into a new layer (or the last one when 32 exist).
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;
    void selectLayer(int layer) override;
    const char* getLayerName(int layer) override;
    void addLayer(const char* layerName) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // Stacks the children of the open layers; one easing step per call.
    virtual void layoutLayers();
    // State 0 closes the named layer, 1 opens it, 2 shows it as the current page and reveals it.
    virtual void setLayerState(const char* layerName, int state);

    // The layer of that name among the 32, or -1.
    int findLayer(const char* layerName) const;
    uint32_t getOpenLayers() const { return openLayers; }
    float getContentHeight() const { return contentHeight; }
    float getScrollOffset() const { return scrollOffset; }
    float getEasing() const { return easing; }
    bool contentFitsInside() const { return contentFits; }
    const char* getShownPage() const { return shownPage; }

    bool movable = false;
    bool allowSwapping = true;
    bool hideOnInit = false;
    int32_t revealMode = kRevealAutoScroll;

protected:
    // The play menu of a right click ("auto scroll", "selected on top"); its result.
    virtual bool showPlayMenu(const AM_Point& point);

private:
    void reveal(int layer);
    void clampScroll();

    char layerNames[kMaxLayers][kLayerNameSize] = {};
    uint32_t openLayers = 0xffffffffu;
    bool contentFits = false;
    float contentHeight = 0.0f;
    float scrollOffset = 0.0f;
    float easing = 0.75f;
    AM_Point press;
    char shownPage[kLayerNameSize] = {}; // as wide as a layer name, so every name compares whole
};
