#pragma once
// AM_CompositeView: a container that renders its children into up to 32 named layers (a child belongs to the
// layers whose bits its layer mask holds) and composites them, each with its opacity, blend mode, mask mode and
// chain of four effects, into one picture. The picture is shown in the control's bounds and can be published as a
// graphic of type "comp" (AM_CompositeGraphic) that other controls draw like any image. Layers and effects are
// written to the GUI script as PROPERTY lines keyed by the layer index.
//
// Ownership: the view owns its four offscreen contexts (picture, layer, scratch, mask) and its children; the view
// manager owns the published graphic, which the view and the graphic unlink from each other whichever goes first.
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_CompositeGraphic;

class AM_CompositeView : public AM_ViewControl
{
public:
    static constexpr int kMaxLayers = 32;
    static constexpr int kEffectSlots = 4;
    static constexpr int kEffectParameters = 4;
    static constexpr int kEffectKinds = 8;

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourText = 1,
        kColourHighlight = 2,
    };
    enum MaskMode
    {
        kMaskNormal = 0,
        kMaskMasked = 1,
        kMaskBehind = 2,
        kMaskOnly = 3,
        kMaskIntersect = 4,
        kMaskCutOut = 5,
    };
    enum EffectKind
    {
        kEffectNone = 0,
        kEffectShadow = 1,
        kEffectBlur = 2,
        kEffectSharpen = 3,
        kEffectNoise = 4,
        kEffectTint = 5,
        kEffectHsv = 6,
        kEffectBump = 7,
    };

    struct Layer
    {
        char name[32];
        int32_t blendMode;
        int32_t maskMode;
        int32_t opacity; // percent
        int32_t effectType[kEffectSlots];
        int32_t effectParameter[kEffectSlots][kEffectParameters]; // 0..100 each
        int32_t effectBlendMode[kEffectSlots];
        int32_t effectPhase[kEffectSlots];
        int32_t hidden;
        int32_t rayDepth;     // stored and written back only
        int32_t oversampling; // stored and written back only
        uint8_t enable[6];    // stored and written back only
    };

    // One row of the effect table: the name the script uses and the parameters the effect declares.
    struct EffectInfo
    {
        char name[20];
        int32_t parameterCount;
        char parameterNames[kEffectParameters][16];
    };
    static const EffectInfo kEffects[kEffectKinds];

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_CompositeView(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_CompositeView() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // The value of the "Anim" port is not used.
    void setParameterValue(int port, const float* value) override;
    // Presses go to the parent; drags and the release follow when the parent took the press.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool keyPressed(int key, uint32_t modifiers, int extra = 0) override;
    // Tells the controls showing the published graphic that the picture changed.
    void timerTick() override;
    void draw(AM_Context* context) override;
    void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings) override;
    // The picture.
    AM_Context* getOffScreenContext() override { return picture.get(); }
    void boundsChanged() override;
    // A layer mask of all bits (-1) puts the child on the current layer only.
    void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset) override;
    void selectLayer(int layer) override;
    const char* getLayerName(int i) override;
    void addLayer(const char* layerName) override;
    // After the control base's rows: binds the composite inspector's value fields by name to the layer selectors
    // and eyes of every layer in use, the current layer's name, blend mode, opacity and mask mode, and its effect
    // types and parameters (parameter fields and labels beyond an effect's count move off the shown layer).
    void updateInspector() override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    // Design menu: the control base's items, then "rename <layer>", "hasShadow" and, while no composite graphic
    // exists, "add Composite Graphic" (both names through the editor's text entry).
    void buildContextMenu(const AM_Point& point, bool open) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;

    // Builds the picture from every layer in use that is not hidden.
    virtual void recompose();
    virtual void composeLayer(int index);
    virtual void applyLayerEffects(int index);
    // Publishes the picture as the "comp" graphic of the stored name (reusing a registered one of that name).
    virtual void attachCompositeGraphic();
    virtual void detachCompositeGraphic();

    Layer& layer(int index) { return layers[index]; }
    AM_CompositeGraphic* getCompositeGraphic() const { return compositeGraphic; }
    const char* getCompositeGraphicName() const { return compositeGraphicName; }
    AM_Context* getLayerBuffer() const { return layerBuffer.get(); }
    bool hasShadow = false;

private:
    void applyShadow(const Layer& l, int slot, const float* p);
    // The blend mode for compositing one of the view's own buffers into another: "selected" (0) is the target's
    // mode, spelled out so that the premultiplied buffers are composited as such.
    static int internalMode(const AM_Context* target, int mode);
    void applyBump(const float* p);

    Layer layers[kMaxLayers] = {};
    bool forwardingMouse = false;
    bool pictureChanged = false;
    std::unique_ptr<AM_Context> picture;
    std::unique_ptr<AM_Context> layerBuffer;
    std::unique_ptr<AM_Context> scratch;
    std::unique_ptr<AM_Context> maskBuffer;
    AM_CompositeGraphic* compositeGraphic = nullptr;
    char compositeGraphicName[32] = {};
};
