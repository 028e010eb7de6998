#pragma once
// AM_View_Display: shows the current entry of an integer parameter as its value name, or the target of a
// parameter-reference parameter as "module: parameter", and lets the user pick the entry from a popup menu, step
// through the entries by clicking ("iterate") or roll them with the wheel. The GUI script may name entries itself
// ("entryName"), where the engine names a value only by its number. A second port polls a meter parameter
// for a value graphic. A display can drive a client pane, whose layer follows the entry index.
// Popup menus, MIDI learn and the display preferences belong to units of the view manager reached through
// AM_DisplayServices (a do-nothing default until one is installed). Threads: UI thread only.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_ValueControlKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One item of a popup menu the display builds: text "-" is a separator; a submenu item opens the following items
// of level 1 (up to the next item of level 0).
struct AM_DisplayMenuItem
{
    char text[64];
    uint32_t command;
    bool checked;
    bool submenu;
    uint8_t level;
};

// The display's text settings (preferences "Display": displayTextAlignment, displayTextVAlignment,
// displayTextSize, displayTextVOffset).
struct AM_DisplayTextSettings
{
    int32_t alignment = 1;
    int32_t verticalAlignment = 1;
    float size = 9.0f;
    float verticalOffset = -2.0f;
};

class AM_DisplayServices
{
public:
    virtual ~AM_DisplayServices() = default;
    // Shows the menu at the point and hands the chosen item to control->handleMenuCommand; true when one was
    // chosen.
    virtual bool showMenu(AM_ViewControl* /*control*/, const AM_Point& /*point*/, int /*menuId*/,
                          const std::vector<AM_DisplayMenuItem>& /*items*/)
    {
        return false;
    }
    virtual void startMidiLearn(int /*parameterIndex*/) {}
    virtual void stopMidiLearn(int /*parameterIndex*/) {}
    // Fills what the preferences set; the defaults stay otherwise.
    virtual void readTextSettings(AM_DisplayTextSettings& /*settings*/) {}
};

class AM_View_Display : public AM_ViewControl
{
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxEntries = 1024; // entry names kept for one parameter
    static constexpr uint32_t kLearnGroup = 5;
    static constexpr uint32_t kEntryGroup = 23;
    static constexpr uint32_t kPaneGroup = 16;
    static constexpr uint32_t kNoTarget = 0xffff;
    static constexpr int kDesignMenu = 0x7fffffff;

    enum Port
    {
        kPortInteger = 0,
        kPortMeter = 1,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourText = 2,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicValue = 1,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Installs the services (null: the do-nothing default). Not owned.
    static void setServices(AM_DisplayServices* services);
    static AM_DisplayServices* displayServices();

    AM_View_Display(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Display() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // A deleted control (message 24) that is the client pane is dropped.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void setValueFromUser(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void copySettingsTo(AM_ViewControl* other) override;
    void writeControl(FILE* file) override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;
    // Appends one item per entry (command (k << 16) + 23, the current one checked); nothing without names.
    virtual void addEntryItems(std::vector<AM_DisplayMenuItem>& menu);

    // The menus a press shows.
    std::vector<AM_DisplayMenuItem> buildEntryMenu();
    std::vector<AM_DisplayMenuItem> buildTargetMenu();
    std::vector<AM_DisplayMenuItem> buildLearnMenu();
    // The design menu's own part after the base items: "Attach Pane" (a submenu the containers fill when the menu
    // is built), "iterate", "invisible Default".
    std::vector<AM_ValueMenuItem> buildDesignItems();

    // The text drawn now ("" when nothing would be drawn).
    void getShownText(char* out, int capacity);

    bool isIterating() const { return iterate; }
    bool isInvisibleDefault() const { return invisibleDefault; }
    float getShownValue() const { return value; }
    int getNumEntries() const { return entryCount; }
    const char* getEntryName(int k) const;
    // The look's own name for entry k (from the minimum), script property "entryName" with id k: it stands for the
    // engine's text of that value, which for values past the engine's names is only the number.
    void setOwnEntryName(int k, const char* name);
    float getMeterValue() const { return meterValue; }
    AM_ViewControl* getClientPane() const { return clientPane; }
    void setClientPane(AM_ViewControl* pane) { clientPane = pane; }
    const AM_DisplayTextSettings& getTextSettings() const { return text; }

private:
    bool isIntegerPort() const;
    bool isReferencePort() const;
    // value + 1, wrapping to the minimum past the maximum, sent as a user edit.
    void step();
    void followPane(float v);
    // Puts the look's own names over the engine's in the entry names.
    void applyOwnEntryNames();

    bool iterate = false;
    bool invisibleDefault = false;
    AM_DisplayTextSettings text;
    float minimum = 0.0f;
    float maximum = 16.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    std::unique_ptr<char[][kNameSize]> entryNames;
    int entryCount = 0;
    std::map<int, std::string> ownEntryNames; // entry index -> the look's name
    float meterValue = 0.0f;
    float meterMinimum = 0.0f;
    float meterMaximum = 0.0f;
    AM_ViewControl* clientPane = nullptr;
};
