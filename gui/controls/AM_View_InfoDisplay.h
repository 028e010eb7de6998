#pragma once
// AM_View_InfoDisplay: the editor's status line (script type "InfoDisplay"). While the user touches or hovers a
// control it shows the published value-display record: module and parameter name with the value large on the
// right (record 0), or the edited object's name and bounds (record 1, design mode). When nothing has been
// published for a while it returns to its idle view: the current preset name, or the product's version text, over
// a faint watermark of the output channel mode (port 0). A display built with the editor (opening, theme switch)
// starts in its idle view once the editor has loaded. Its popup menu lists the presets of the current folder,
// the MIDI-learn mode and type, the MIDI-pages switch and the channel layout and surround options.
//
// A member of the display chain (message 46 reaches it and it passes the message on) and of the timer chain.
// Owns its name arrays and a copy of the announced preset name. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AM_ValueMenuItem;
class PresetListItem;

class AM_View_InfoDisplay : public AM_ViewControl
{
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxNames = 1024;
    static constexpr int kPresetNameSize = 64;
    static constexpr int kShowTicks = 100;
    static constexpr int kQuietTicks = 10;
    static constexpr int kPollTicks = 50;
    static constexpr int AM_Message_PresetNameShown = 47;

    enum Port
    {
        kPortMode = 0,
        kPortLearnMode = 1,
        kPortLearnType = 2,
        kPortPages = 3,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourText = 2,
    };
    static constexpr int kGraphicBackground = 0;
    // Design-menu commands (high words).
    static constexpr uint32_t kParameterInfo = 1;
    static constexpr uint32_t kEditInfo = 2;
    static constexpr uint32_t kChannelInfo = 100;
    // Play-menu commands (high words of kind 5).
    static constexpr uint32_t kLoadPreset = 2;
    static constexpr uint32_t kFirstLayout = 200;
    static constexpr uint32_t kFirstSurround = 300;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_InfoDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_InfoDisplay() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    // The wheel stops here: it is not passed to the parent.
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void setVisible(bool visible, uint32_t layerMask, bool withSiblings) override;
    AM_ViewControl* getControlInPoint(const AM_Point& point, bool relative) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    // Reads port 0's current value (visible and connected only).
    virtual void pollPort0();
    // The product's version text from the engine's plug-in description.
    virtual void copyVersionText();

    // The menu a press with these flags opens (empty: none).
    std::vector<AM_ValueMenuItem> buildPressMenu(uint32_t buttons);
    std::vector<AM_ValueMenuItem> buildDesignItems();

    int getShowCountdown() const { return showCountdown; }
    int getQuietCountdown() const { return quietCountdown; }
    int getRecordIndex() const { return recordIndex; }
    int getPort0Value() const { return port0Value; }
    const char* getVersionText() const { return versionText; }
    const char* getPresetName() const { return hasPresetName ? presetName : nullptr; }
    // Mode name k of port 0 ("%s mode", the last "%s mode (native)"); null outside.
    const char* getModeName(int k) const;

    uint32_t infoMask = 0xffff;
    bool channelInfo = false;

private:
    void buildNames(std::unique_ptr<char[][kNameSize]>& names, int& count, AM_ParameterInfo* parameter,
                    bool modeNames);
    void passOn(AM_Object* sender, int message, int value, void* data);

    char versionText[kNameSize] = {};
    char presetName[kPresetNameSize] = {};
    bool hasPresetName = false;
    int32_t showCountdown = kQuietTicks;
    int32_t quietCountdown = kQuietTicks;
    int32_t recordIndex = 1;
    int32_t port0Maximum = 0;
    int32_t port0Value = 0;
    int32_t pollCountdown = 0;
    std::unique_ptr<char[][kNameSize]> modeNames;
    int modeCount = 0;
    std::unique_ptr<char[][kNameSize]> learnModeNames;
    int learnModeCount = 0;
    std::unique_ptr<char[][kNameSize]> learnTypeNames;
    int learnTypeCount = 0;
};
