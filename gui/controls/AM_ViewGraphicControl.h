#pragma once
// AM_ViewGraphicControl: a display control without a parameter. It shows a background colour, a background
// graphic and an edit image ("EditImage") that it runs through image filters, scales with a chosen scale
// algorithm and blends with a chosen blend mode, all inside offscreen contexts of its own. The filter settings and
// scale algorithm are changed with the mouse wheel and the context menu and are not saved; the blend mode is
// saved in the GUI script. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AM_ValueMenuItem;

class AM_ViewGraphicControl : public AM_ViewControl
{
public:
    static constexpr int kOwnMenuGroup = 5;
    static constexpr int kDesignMenu = 0x7fffffff;
    static constexpr int kWheelParameterCount = 10;

    enum WheelParameter
    {
        kScale = 0,
        kBlur,
        kContrast,
        kBrightness,
        kGamma,
        kPerlinAlpha,
        kPerlinBeta,
        kPerlinN,
        kWorleySeed,
        kWorleyZoom,
    };
    struct WheelRange
    {
        const char* name;
        float minimum;
        float maximum;
        float step;
    };
    static const WheelRange kWheelRanges[kWheelParameterCount];

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_ViewGraphicControl(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_ViewGraphicControl() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void boundsChanged() override;
    void draw(AM_Context* context) override;
    // Without the context-menu button: redraws and does not track. With it: the menu of the wheel parameters and
    // the "Blendmode" and "Scale Algorithm" submenus, the current choices checked.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    float getWheelValue(int parameter) const;
    void setWheelValue(int parameter, float newValue);
    int getWheelParameter() const { return wheelParameter; }
    int getBlendMode() const { return blendMode; }
    int getScaleAlgorithm() const { return scaleAlgorithm; }
    AM_Context* getPictureContext() const { return picture.get(); }
    AM_Context* getEditContext() const { return edit.get(); }
    // Where the edit image goes in a picture of the given size: the scaled image size, centred, whole pixels.
    static AM_Rect destinationRect(float pictureWidth, float pictureHeight, float imageWidth, float imageHeight,
                                   float scale);

protected:
    // A software context of the rectangle's size for the picture and the edit image.
    virtual AM_Context* createOffscreenContext(const AM_Rect& rect);
    // Noise textures over the edit image (zoom 1 x 1 for the fractal noise; octaves limited as the renderer
    // limits them, the seed to the integer range).
    virtual void renderPerlinNoise(AM_Context* context, float alpha, float beta, int octaves);
    virtual void renderCellNoise(AM_Context* context, float seed, float zoom);

private:
    float* wheelField(int parameter);
    std::vector<AM_ValueMenuItem> buildMenuItems() const;

    float blur = 1.0f;
    float contrast = 0.0f;
    float brightness = 0.0f;
    float gammaValue = 1.0f;
    int32_t scaleAlgorithm = 2;
    float scale = 1.0f;
    float perlinAlpha = 2.0f;
    float perlinBeta = 2.0f;
    float perlinN = 0.0f;
    float worleySeed = 1.0f;
    float worleyZoom = 1.0f;
    int32_t blendMode = 1;
    int32_t wheelParameter = 0;
    std::unique_ptr<AM_Context> picture;
    std::unique_ptr<AM_Context> edit;
};
