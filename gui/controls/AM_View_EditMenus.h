#pragma once
// AM_View_EditMenus: the small value field the design tools are built from. Bound at run time to one setting of
// another control (its owner): an integer with a range and optional keywords, a colour, graphic or port slot (shown
// by name), a text, one component of a colour (0..255), a layer name, or a float or boolean property. It shows the
// current value, follows changes made elsewhere on every timer tick, and edits by press (toggle), drag (one step per
// 5 px), wheel and double-click; every edit is written straight into the owner's setting and reported to the owner
// (message 87).
//
// The owner must outlive the binding (the inspector rebinds its fields whenever the selection changes). UI thread
// only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_Colour;

class AM_View_EditMenus : public AM_ViewControl, public AM_InspectorRow
{
public:
    static constexpr int kMessageFieldEdited = 87;
    static constexpr int kTextSize = 64;

    enum Kind
    {
        kValue = 0,
        kColourSlot = 1,
        kGraphicSlot = 2,
        kPortSlot = 3,
        kText = 4,
        kColourComponent = 6,
        kLayer = 7,
        kProperty = 8,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourText = 2,
        kColourHiLite = 3,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_EditMenus(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    // Ends the drag's undo step.
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    // Value menu (menu 0): the keyword chosen becomes the value. Design menu: "iterate" toggles the flag.
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // Design menu: the control base's items, then "iterate".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // The inspector binds its rows through these (a null control leaves a slot row showing "no ... object").
    void showColourSlot(AM_ViewControl* control, int slot) override { bindColour(control, slot); }
    void showGraphicSlot(AM_ViewControl* control, int slot) override { bindGraphic(control, slot); }
    void showPort(AM_ViewControl* control, int port) override { bindPort(control, port); }
    void showProperty(AM_ViewControl* control, const AM_PropertyDesc& entry) override { bindProperty(control, entry); }
    void showText(AM_ViewControl* control, char* newText, int maxLength, const char* label) override
    {
        bindText(control, newText, maxLength, label);
    }
    // A binding to the control or its subtree ends: the field shows nothing and edits nothing of it (an open text
    // entry on it is cancelled).
    void forgetLinksTo(AM_ViewControl* gone) override;

    // Bindings (a label, where given, becomes the text of the field's name label).
    virtual void bindProperty(AM_ViewControl* owner, const AM_PropertyDesc& description);
    virtual void bindValue(AM_ViewControl* owner, const char* label, int32_t* setting,
                           const char (*keywordList)[AM_PropertyDesc::kKeywordSize], int minimum, int maximum);
    virtual void bindColour(AM_ViewControl* owner, int slot);
    // component: 0 red, 1 green, 2 blue, 3 alpha, 4 the gradient location.
    virtual void bindColourComponent(AM_ViewControl* owner, AM_Colour* colour, int component);
    virtual void bindGraphic(AM_ViewControl* owner, int slot);
    virtual void bindPort(AM_ViewControl* owner, int port);
    virtual void bindLayer(AM_ViewControl* owner, int layer);
    virtual void bindText(AM_ViewControl* owner, char* text, int maxLength, const char* label);
    // The shown text of the slot and text kinds.
    virtual void refreshText();
    // Writes the edited value into the owner's setting and tells the owner.
    virtual void commitValue();
    // One item per keyword of the range (the current value checked) in the menu being built; the menu number of
    // the current value's item (0 when it has none).
    virtual int addValueItems();

    int getKind() const { return kind; }
    using AM_ViewControl::getValue;
    int getValue() const { return value; }
    const char* getText() const { return textBuffer; }
    bool isIterate() const { return iterate; }

private:
    // An edit of the bound integer, float, boolean or text opens an undo step that records the setting before
    // the change; endEdit closes it, so undo puts the owner's setting back (also where the editor ends an edit of
    // this control: this control has no wheel gesture of its own to end).
    void beginEdit();
    void endEdit() override;
    // The owner's design menu for the bound colour, graphic or port slot, shown at the point; false when the owner
    // has no such slot.
    bool openSlotMenu(const AM_Point& point);
    // Binds a colour, graphic or port slot of the owner; the label is the slot's name, noOwnerText without an owner,
    // "n/a" for a slot the owner lacks.
    void bindSlot(AM_ViewControl* newOwner, int newSlot, Kind newKind, const char* noOwnerText, const char* slotName);
    // The owner's object in the bound slot (colour, graphic or parameter), or null.
    const void* slotObject() const;
    // The keyword for the shown value, or null.
    const char* keywordForValue() const;

    bool iterate = false;
    int32_t kind = kValue;
    AM_ViewControl* owner = nullptr;
    const void* boundObject = nullptr;
    char* text = nullptr;
    int32_t maxTextLength = 64;
    int32_t slot = 0;
    int32_t* valuePointer = nullptr;
    AM_Colour* colour = nullptr;
    int32_t component = 0;
    int32_t hAlign = 1;
    int32_t vAlign = 1;
    float fontSize = 9.0f;
    float textOffsetY = -2.0f;
    int32_t minimum = 0;
    int32_t maximum = 16;
    int32_t value = 0;
    char textBuffer[kTextSize] = {};
    const char (*keywords)[AM_PropertyDesc::kKeywordSize] = nullptr;
    AM_Point lastMouse;
    AM_PropertyDesc property = {};
    bool editOpen = false;
};
