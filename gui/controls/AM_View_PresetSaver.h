#pragma once
// AM_View_PresetSaver: a small button for one preset list ("PresetSaver"). Bound to a text parameter it shows the
// current preset name and, when clicked, points the editor's preset browser at its list: the folder tree
// "_PresetFolders", the preset list "_ModulePresets" and the label "_PresetType"; an attached client pane (the
// browser panel) is shown, and hidden by a second click on the same saver. Its right-button menu saves the
// module's settings through the "Save Preset" dialog or loads one of the list's presets. Unbound it is a plain
// save button: a click opens "Save Preset", Alt-click quick-saves the current preset into its own file (after a save, steps
// with Control or Shift; see AM_View_Interface::quickSavePreset). Its design menu's "Attach Pane" lists every container of the editor; the one picked becomes the client
// pane.
//
// Not owned: the client pane, the list key (the view interface's). Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <cstdio>

class AM_View_PresetSaver : public AM_ViewControl
{
public:
    static constexpr int kTextSize = 64; // at most 62 characters are shown

    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder,
        kColourText,
        kColourBackgroundHilite,
        kColourTextHilite,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Hands a preset name to a control's text port 0 (a zero-filled block of the bound parameter's size; an
    // unbound port only shows it).
    static void sendName(AM_ViewControl* control, const char* name);

    AM_View_PresetSaver(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetSaver() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override { mouseDown(point, buttons); }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point&, float, uint32_t) override { return false; }
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    const char* getListKey() const { return listKey; }
    const char* getDisplayText() const { return displayText; }
    AM_ViewControl* getClientPane() const { return clientPane; }
    void setClientPane(AM_ViewControl* pane);
    bool isTuning() const { return tuning; }
    int getFormat() const { return format; }

protected:
    bool portBound();
    const char* boundLongName();
    void linkBrowser();
    // Opens "Save Preset" for the module (null: the main list) through the window back end.
    void openSaveDialog(const char* moduleName);

    AM_ViewControl* clientPane = nullptr;
    const char* listKey = nullptr;
    char displayText[kTextSize] = "...";
    int32_t textAlignment = 1;
    int32_t textVAlignment = 1;
    float textSize = 9.0f;
    float textVOffset = -2.0f;
    int32_t format = 0;
    bool tuning = false;
};
