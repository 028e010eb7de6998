#pragma once
// AM_View_Label: a text on the view: a fixed caption from the GUI script, the text of a text parameter (port 0;
// the current preset's file name "PFile" shows as the preset list names the preset, without the extension),
// or the current preset's description, usage and author as one word-wrapped block ("metaDisplay") that grows its
// own and its parent's height to fit. Also the automatic name label the control base attaches to controls
// (AM_LabelText). Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <string>

class AM_View_Label : public AM_ViewControl, public AM_LabelText
{
public:
    static constexpr int kTextSize = 256;        // text buffer: at most 255 characters
    static constexpr int kShortCapacity = 32;    // parameter capacities above this use the long text
    static constexpr int kMetaCapacity = 2048;   // preset information block
    static constexpr int kOwnMenuGroup = 5;      // own items of the design menu
    static constexpr int kDesignMenu = 0x7fffffff;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Label(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Label() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    // Opens the text entry: in edit mode on the text; in play mode, with port 0 bound, on the parameter's text.
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool keyPressed(int key, uint32_t modifiers, int extra = 0) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The base design items, then "parentClickThrough", "metaDisplay", the three alignments and "hasShadow".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    AM_ViewControl* clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // AM_LabelText
    bool getParentLabel() const { return parentLabel; }
    void setParentLabel(bool on) override { parentLabel = on; }
    void setTextLocked(bool on) { textLocked = on; }
    // Copies at most 254 characters and redraws.
    void setText(const char* newText) override;
    const char* getText() override { return text; }

    void setTextSize(float size);
    void setAlignment(int n);
    void setVAlignment(int n);
    void setVerticalOffset(float offset);
    // Joins the preset's description, usage and author ("PCore" : "MetaA" and the two after it) into the long text.
    void buildMetaText();

    float getTextSize() const { return textSize; }
    int getAlignment() const { return alignment; }
    int getVAlignment() const { return vAlignment; }
    float getVerticalOffset() const { return verticalOffset; }
    bool isForwarding() const { return forwarding; }
    bool isMetaDisplay() const { return metaDisplay; }
    bool hasShadowText() const { return hasShadow; }
    int getLongCapacity() const { return longCapacity; }
    // The long text (parameters above 32 bytes, the meta block); empty when none.
    const char* getLongText() const { return longText ? longText.get() : ""; }
    // The text drawn: the text or the long text, the preset file's name without its extension.
    std::string getShownText();
    float getWrappedHeight() const { return wrappedHeight; }
    // Offset of the shadow copy: text size x 0.1, limited to 1.2 .. 2.5.
    static float shadowOffset(float size);

private:
    void drawTextBlock(AM_Context* context, const AM_Rect& rect);
    void ensureLongText(int capacity);

    char text[kTextSize] = {};
    int32_t alignment = 1;
    int32_t vAlignment = 1;
    float textSize = 9.0f;
    float verticalOffset = -2.0f;
    bool parentLabel = false;
    bool textLocked = false;
    bool forwarding = false;
    bool metaDisplay = false;
    bool hasShadow = false;
    int32_t longCapacity = 0;
    std::unique_ptr<char[]> longText;
    int32_t longTextSize = 0; // bytes allocated for longText
    float wrappedHeight = 0.0f;
};
