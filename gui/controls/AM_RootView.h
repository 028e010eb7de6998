#pragma once
// AM_RootView: the control named "root" at the top of the editor's tree in design mode. It carries the design
// settings (the snapping grid, the transform tool's offset and scale, the array count and the cloning mode), draws
// the design-mode background and grid, sets the text rendering of the editor's context from its listener ports,
// writes its LISTENER lines even outside edit mode, and offers the design menu of the whole editor.
//
// Not made from scripts (no control type). Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_RootView : public AM_ViewControl
{
public:
    static constexpr int kDesignMenu = 0x7fffffff;
    static constexpr int kCloneModeCount = 18;
    static constexpr int kListenerCount = 6;

    AM_RootView(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_RootView() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void listenerValueChanged(int i, const float* value) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void drawBeforeChildren(AM_Context* context) override;
    void drawAfterChildren(AM_Context* context) override;
    AM_DesignSettings* getDesignSettings() override { return &settings; }

    int getCloneMode() const { return cloneMode; }
    // The clone-mode names, index = mode ("empty instance", "Param +1" .. "Param +16", "next Module").
    static const char (*cloneModeNames())[32];
    // The font file of a FontFace value: i = trunc(v x -12.5) picks a face by -i, anything else "Vera.ttf".
    static const char* fontFaceOf(float value);

private:
    // Binds the design tool fields ("*i*GridMenu", "*i*TF_x" and the others) to the settings they edit.
    void bindToolFields();

    AM_DesignSettings settings;
    int32_t cloneMode = 0;
};
