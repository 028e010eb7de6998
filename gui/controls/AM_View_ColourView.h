#pragma once
// AM_View_ColourView: the designer's colour editor. It shows one colour of the view manager's colour list as a
// swatch (a gradient as a gradient), pushes the colour's red, green, blue and alpha to the controls linked to its
// four ports and takes their edits back, steps through the colour list with the wheel, and cooperates with the
// other colour editors and the shape lab through messages: 85 offers a colour (value -1 from another editor, a slot
// number from a requester), 86 hands the chosen colour back to the requester. Every change of the edited colour is
// announced (message 42), so every control using that colour redraws with it.
//
// The edited colour and the requester are references, never owned. UI thread only.

#include "gui/AM_ViewControl.h"

class AM_View_ColourView : public AM_ViewControl
{
public:
    static constexpr int kMessageSelectColour = 85;

    enum Port
    {
        kPortRed = 0,
        kPortGreen = 1,
        kPortBlue = 2,
        kPortAlpha = 3,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_ColourView(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // A linked control moved one of the four components: the edited colour takes it.
    void setParameterValue(int port, const float* value) override;
    // A plain click on an editor that is not linked to sliders offers its colour to every colour editor; otherwise
    // the editor's menu opens: create a colour or a gradient, rename the colour, add a gradient element, or pick
    // one of the editable colours.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    // Design menu: the control base's items, then the "MainEditor" toggle.
    void buildContextMenu(const AM_Point& point, bool open) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The control that asked for a colour slot goes (it leaves the tree or is deleted): no choice reaches it.
    void forgetLinksTo(AM_ViewControl* gone) override;
    // The next (up) or previous (down) colour of the view manager's list.
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void draw(AM_Context* context) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // Pushes the colour to the linked controls, shows it in the value display and announces the change. The main
    // editor also lays out the gradient sliders "*i*ColSlider_<element>_<component>" (elements 1..16,
    // components 1..5: red, green, blue, alpha, location), cloned from "*i*ColSlider_1_1", one group per element
    // of the edited colour, and unbinds and hides the others.
    virtual void validateColourChange();

    static constexpr int kMaxSliderElements = 16;
    static constexpr int kSliderComponents = 5;
    static constexpr float kSliderSpacing = 18.0f;

    // The user chose a colour (null: a new one, registered with the view manager): it is edited, offered to the
    // other colour editors, and handed to the control that asked for a colour slot.
    void chooseColour(AM_Colour* colour);
    // Makes a colour the edited one (null: none) and announces it.
    void editColour(AM_Colour* colour);
    AM_Colour* getEditedColour() const { return edited; }
    bool isMainEditor() const { return mainEditor; }

    static constexpr int kNameLength = 32; // longest colour name the rename entry takes

private:
    bool openMenu(const AM_Point& point);
    void layOutGradientSliders();
    // The edited colour becomes a gradient's new last element.
    void addGradientElement();
    // Port 0 is linked to a slider (or bound).
    bool linked();
    void showValue();

    AM_Colour* edited = nullptr;
    AM_ViewControl* requester = nullptr;
    int requestedSlot = 0;
    bool mainEditor = false;
    // The rename entry edits this copy; the colour takes it when the entry is confirmed.
    char renameBuffer[kNameLength + 1] = {};
};
