#pragma once
// AM_View_Pane: the general container of the editor ("Pane", "CollPane", "RoundedPane"). Holds up to 32 named
// layers and shows the children of one layer at a time; the current layer follows port 0 ("LayerMem", an integer
// parameter), page names ("#page%d") and hidden children that ask to be shown. Draws a background colour or a
// per-layer background graphic, a border and an optional rounded highlight frame. With useOffscreen it paints
// itself and its children through a cached offscreen buffer, where compositing surfaces (AM_View_Surface),
// image filters, lights and primitives among the children decide what is baked into the cache and what is drawn
// live. It can be movable, hidden at start, collapsible (collapsed while its layer is named "-") or a rack member.
//
// Ownership: owns its offscreen context; children as every control. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_Context;

class AM_View_Pane : public AM_ViewControl
{
public:
    static constexpr int kMaxLayers = 32;
    static constexpr int kLayerNameSize = 32;
    static constexpr int kBlendModeCount = 11; // "selected" .. "colour"
    static constexpr uint32_t kBroadcastControls = 0x800;
    static constexpr int kDesignMenu = 0x7fffffff;

    // Messages the containers send or answer.
    static constexpr int kModuleUsageChanged = 21;      // data: module name; value 1 in use, 0 not
    static constexpr int kLayerChanged = 31;            // value: the new layer
    static constexpr int kEmbedToLayerReply = 45;       // value: the layer mask for the sender
    static constexpr int kToggleGrid = 48;
    static constexpr int kRackMemberModuleChanged = 77; // data: module name

    static AM_ControlTypeRecord paneRecord;
    static AM_ControlTypeRecord collPaneRecord;
    static AM_ControlTypeRecord roundedPaneRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    static AM_ViewControl* createCollapsible(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // A pane whose layer-0 background is the shared rounded rectangle "defaultRoundRect" (made on first use).
    static AM_ViewControl* createRounded(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // The blend-mode keywords, index = mode, ended by an empty entry.
    static const char (*blendModeNames())[32];

    AM_View_Pane(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Pane() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // "CollPane" for a collapsible pane, "Pane" otherwise (a RoundedPane is written as a Pane with its graphic).
    const AM_ControlTypeRecord* getTypeRecord() const override;
    void setParameterValue(int port, const float* value) override;
    // The graphic becomes the current layer's background (the slot argument is not used).
    void setGraphic(AM_Graphic* graphic, int slot) override;
    // In design mode: renames the pane in place through the text entry.
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    // Play menu (0): themes, "make default", GUI sizes. Design menu: the pane's flags, layers, blend mode, helpers.
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void drawBeforeChildren(AM_Context* context) override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    AM_Context* getOffScreenContext() override { return offscreen.get(); }
    void setVisible(bool visible, uint32_t layerMask, bool withSiblings) override;
    void boundsChanged() override;
    // A mask of 0xffffffff means the current layer's bit; a child that is not on the shown layer stays hidden.
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;
    void selectLayer(int layer) override;
    const char* getLayerName(int layer) override;
    // Appends a layer (at most 32) and selects it; the name is kept when given.
    void addLayer(const char* layerName) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    virtual void makeCollapsible() { collapsible = true; }
    virtual void addOffScreenContext();
    // Copies the name (cut to 31 characters); renaming the current layer selects it again.
    virtual void setLayerName(int layer, const char* layerName);

    // The layer-name buffer (32 bytes) of a layer below 32; null otherwise.
    char* layerNameBuffer(int layer);
    bool isCollapsible() const { return collapsible; }
    bool isCollapsed() const { return collapsed; }
    bool isCacheValid() const { return cacheValid; }
    void invalidateCache() { cacheValid = false; }
    int getHighlightLayer() const { return highlightLayer; }

    int32_t blendMode = 1;
    float radius = 12.0f;
    float inset = 0.0f;
    bool movable = false;
    bool hideOnInit = false;
    bool rackMember = false;
    bool useOffscreen = false;
    bool keepOffscreenCached = true;
    bool filtersOnBackground = true;

protected:
    // Hides or shows the parent's room for the pane by the layer's name ("-" collapses).
    void applyCollapse(const char* layerName);
    // Switches the shown layer to the value of port 0 (already stored).
    void showLayer(float value);
    // The play menu of a right click (themes and GUI sizes); its result.
    virtual bool showPlayMenu(const AM_Point& point);
    // Renames the controls from first (its siblings, then their children): prefix, two letters of the type and
    // the counter ("MainKn0"), or the counter first when that would not fit a name.
    static void enumerateChildren(AM_ViewControl* first, const char* prefix, int& counter);
    // Whole-pixel positions and sizes for the controls from first and their children (near-squares made square).
    static void integerizeChildren(AM_ViewControl* first);
    void runDesignCommand(int number);
    // A rack member takes a module: layer 0 is named after it and the parent rack moves it to that layer.
    void takeModule(int moduleId);
    void paintOffscreen(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks);
    // Message 78 from a child: switch to a layer the child is on unless the tracked control would vanish.
    void revealChild(AM_ViewControl* child);
    void showPage(const char* pageName, int value);

    char layerNames[kMaxLayers][kLayerNameSize] = {};
    int32_t highlightLayer = kMaxLayers;
    std::unique_ptr<AM_Context> offscreen;
    bool collapsible = false;
    bool collapsed = false;
    bool parentTracksMouse = false;
    bool cacheValid = false;
    AM_Point dragStart;
    AM_Rect dragStartBounds;
};

// The answer to kEmbedToLayerReply: host takes the sending control as a child on the given layers, unless the
// sender is host itself or one of its ancestors (a cycle), or host lies inside a selection being edited.
void AM_embedChild(AM_ViewControl* host, AM_Object* sender, uint32_t layers);

// The design-mode label of a container with layers: "<name> - Layer <current + 1>" over its top edge.
void AM_drawLayerLabel(AM_Context* context, AM_ViewControl* control);

// Clamped conversions of view sizes from scripts: a whole number of pixels within what a context accepts
// (0 for anything that is not a positive number).
int AM_pixelsOf(float size);
