#pragma once
// AM_View_GSwitch: a small button that opens the editor's look menu: one item per installed theme, "make default",
// and the seven GUI sizes with the window size each gives. A choice goes to the engine's GUI parameters
// "PCore" : "GFile" (theme file name, a text block) and "PCore" : "GScale" (size step -3..3), so it is saved with
// the plug-in state, and to the editor, which switches the theme or rescales.
// Themes, scale and popup menus are the editor's (the control's view manager); installed AM_GSwitchServices take
// their place. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

// One item of a popup menu the switch builds: text "-" is a separator.
struct AM_GSwitchMenuItem
{
    char text[64];
    uint32_t command;
    bool checked;
};

// What the switch needs of the editor's look and menus.
class AM_GSwitchServices
{
public:
    virtual ~AM_GSwitchServices() = default;
    // The name of installed theme k (0, 1, ... along the list); null past the last.
    virtual const char* getThemeName(int /*theme*/) { return nullptr; }
    virtual float getGuiScale() { return 1.0f; }
    virtual void setGuiScale(float /*scale*/) {}
    virtual void makeDefault() {}
    virtual void scheduleThemeSwitch(int /*theme*/) {}
    // Shows the menu at the point and hands the chosen item to control->handleMenuCommand; true when one was
    // chosen.
    virtual bool showMenu(AM_ViewControl* /*control*/, const AM_Point& /*point*/, int /*menuId*/,
                          const std::vector<AM_GSwitchMenuItem>& /*items*/)
    {
        return false;
    }
};

class AM_View_GSwitch : public AM_ViewControl
{
public:
    static constexpr int kSizeCount = 7;
    static constexpr uint32_t kSizeGroup = 5;
    static constexpr uint32_t kThemeGroup = 23;
    static constexpr uint32_t kDesignGroup = 16;
    static constexpr uint32_t kMakeDefault = 999;
    static constexpr int kDesignMenu = 0x7fffffff;

    enum Port
    {
        kPortFile = 0,
        kPortScale = 1,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
    };

    struct SizeEntry
    {
        const char* name;
        float scale;
    };
    // Index 1..7 of the look menu is entry 0..6; its GScale value is index - 4.
    static const SizeEntry kSizes[kSizeCount];

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Installs the look services (null: the do-nothing default). Not owned.
    static void setServices(AM_GSwitchServices* services);
    static AM_GSwitchServices* lookServices();

    // Binds both ports to "PCore" : "GFile" and "PCore" : "GScale" when the view interface has them.
    AM_View_GSwitch(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    // The wheel is neither used nor passed on.
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;

    // The look menu as the press shows it: themes, "-", "make default", "-" (with themes), then the sizes.
    std::vector<AM_GSwitchMenuItem> buildLookMenu();

private:
    char sizeLabels[kSizeCount][32] = {};
};
