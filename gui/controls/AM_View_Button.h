#pragma once
// AM_View_Button: an on/off switch on one integer parameter (port 0). A click sends the "on" value, or the minimum
// when the button is already on; a push-only button sends the minimum again on release. A button can also show and
// hide a pane (its client pane), run one of the view manager's actions by four-character code, or be the master or
// a slave of a group of buttons on one parameter (each slave stands for one value; the master tells its slaves the
// current value with AM_Message_MasterButtonSwitched). Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

// What the switch controls need of the editor (actions, MIDI learn, play menus, the support folder). Without
// installed services the control's own editor answers (forControl).
class AM_SwitchServices
{
public:
    virtual ~AM_SwitchServices() = default;
    // Runs a view-manager action ('_lnk' opens text as a web link).
    virtual void performAction(uint32_t /*code*/, const char* /*text*/) {}
    virtual void startMidiLearn(int /*parameterIndex*/) {}
    virtual void stopMidiLearn(int /*parameterIndex*/) {}
    // Opens the play menu with "MidiLearn" and "MidiUnLearn" for the control at the point.
    virtual void openLearnMenu(AM_ViewControl* /*control*/, const AM_Point& /*point*/) {}
    // Opens the '_web' link menu (items 616 .. 621) for the button at the point.
    virtual void openLinkMenu(AM_ViewControl* /*control*/, const AM_Point& /*point*/) {}
    // The default web action (the configured default address).
    virtual void openDefaultWeb() {}
    // Finds the maker's support folder and reveals it.
    virtual void revealSupportFolder() {}
    // The configured link of a '_web' menu item (617 forum .. 620 social pages); null: a built-in name.
    virtual const char* linkText(int /*command*/) { return nullptr; }
    // The data stored with a menu item (an action code, a pane); null when none.
    virtual void* menuItemData(int /*menuId*/, int /*itemIndex*/) { return nullptr; }

    // Never null: a do-nothing instance when none is installed.
    static AM_SwitchServices* get();
    // The installed services, else the control's editor (actions, MIDI learn, the learn menu, menu item data, and
    // the link menu with the pages the plug-in information names and the maker's support folder).
    static AM_SwitchServices* forControl(AM_ViewControl* control);
    // Null removes the installed services.
    static void install(AM_SwitchServices* services);
};

constexpr uint32_t AM_FourCC(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

class AM_View_Button : public AM_ViewControl
{
public:
    static constexpr int AM_Message_MasterButtonSwitched = 32;
    static constexpr int kMessageOfferPane = 36;  // asks panes for an "Attach Pane" item
    static constexpr int kTextSize = 128;
    static constexpr int kDesignMenu = 0x7fffffff;
    static constexpr int kOwnMenuGroup = 5;
    static constexpr int kPaneMenuGroup = 16;
    static constexpr int kLearnCommand = 200;
    static constexpr int kUnlearnCommand = 201;
    static constexpr int kPushOnlyCommand = 100;
    static constexpr int kFirstActionCommand = 1; // the editor's action items of the design menu
    static constexpr int kFirstLinkCommand = 616;  // 616 .. 621: the '_web' menu
    static constexpr int kLastLinkCommand = 621;
    static constexpr uint32_t kActionWeb = AM_FourCC('_', 'w', 'e', 'b');
    static constexpr uint32_t kActionLink = AM_FourCC('_', 'l', 'n', 'k');

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Button(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Button() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    AM_ViewControl* clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy) override;
    void writeControl(FILE* file) override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    int describeProperties(AM_PropertyDesc* entries) override;

    // Stores the pane (not owned), redraws it when there is one, then the button.
    virtual void setClientPane(AM_ViewControl* pane);

    AM_ViewControl* getClientPane() const { return clientPane; }
    AM_View_Button* getMaster() const { return master; }
    void setMaster(AM_View_Button* button) { master = button; }
    bool isMaster() const { return masterFlag; }
    void setIsMaster(bool on) { masterFlag = on; }
    float getCurrentValue() const { return value; }
    float getOnValue() const { return onValue; }
    void setOnValue(float v) { onValue = v; }
    bool isPushOnly() const { return pushOnly != 0; }
    void setPushOnly(bool on) { pushOnly = on ? 1 : 0; }
    uint32_t getActionCode() const { return actionCode; }
    void setActionCode(uint32_t code) { actionCode = code; }
    // Texts are cut to 127 bytes.
    void setOffText(const char* text);
    void setOnText(const char* text);
    const char* getOffText() const { return offText; }
    const char* getOnText() const { return onText; }
    // The value shown: the pane's visibility with a client pane, the master's value for a slave.
    float shownValue() const;

private:
    bool isOn() const { return value == onValue; }
    bool press(const AM_Point& point, uint32_t buttons);
    void runLinkCommand(int command);

    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    float onValue = 1.0f;
    char offText[kTextSize] = "Off";
    char onText[kTextSize] = "On";
    int32_t alignment = 1;
    int32_t vAlignment = 1;
    float textSize = 9.0f;
    float verticalOffset = -2.0f;
    int32_t pushOnly = 0;
    uint32_t actionCode = 0;
    AM_ViewControl* clientPane = nullptr;
    bool masterFlag = false;
    AM_View_Button* master = nullptr;
};
