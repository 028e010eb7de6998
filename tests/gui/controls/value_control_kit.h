#pragma once
// Shared by the value controls' tests: menu services that record what a control shows and pick an item, and a
// parameter record the engine's table does not hold.

#include "gui/controls/AM_View_Display.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"

#include <string>
#include <vector>

struct RecordingMenus : AM_DisplayServices
{
    struct Shown
    {
        int menuId;
        std::vector<AM_DisplayMenuItem> items;
        std::vector<std::string> texts() const
        {
            std::vector<std::string> out;
            for (const AM_DisplayMenuItem& item : items)
                out.emplace_back(item.text);
            return out;
        }
    };
    std::vector<Shown> shown;
    std::vector<int> learnStarted;
    std::vector<int> learnStopped;

    RecordingMenus() { AM_View_Display::setServices(this); }
    ~RecordingMenus() override { AM_View_Display::setServices(nullptr); }

    bool showMenu(AM_ViewControl*, const AM_Point&, int menuId, const std::vector<AM_DisplayMenuItem>& items) override
    {
        shown.push_back({menuId, items});
        return false;
    }
    void startMidiLearn(int index) override { learnStarted.push_back(index); }
    void stopMidiLearn(int index) override { learnStopped.push_back(index); }
};

// A record whose index lies past the end of every parameter table the tests use.
inline AM_ParameterInfo strayParameter(int32_t type, float minimum, float maximum)
{
    AM_ParameterInfo p{};
    p.index = 100000;
    p.type = type;
    p.minValue = minimum;
    p.maxValue = maximum;
    p.publishedIndex = -1;
    return p;
}
