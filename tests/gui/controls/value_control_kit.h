#pragma once
// Shared by the value controls' tests: menu services that record what a control shows and pick an item, and a
// parameter record the engine's table does not hold.

#include "gui/AM_Menu.h"
#include "gui/control_test_rig.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"

#include <string>
#include <vector>

// What the controls showed in the editor's menu and which MIDI learn they started, as the fake host recorded it.
struct RecordingMenus
{
    struct Shown
    {
        int menuId;
        std::vector<AM_MenuItem> items;
        std::vector<std::string> itemTexts;
        std::vector<std::string> texts() const { return itemTexts; }
    };
    std::vector<Shown> shown;
    std::vector<int>& learnStarted;
    std::vector<int>& learnStopped;
    rig::FakeHost& host;

    explicit RecordingMenus(rig::Editor& editor)
        : learnStarted(editor.host.learnStarted)
        , learnStopped(editor.host.learnStopped)
        , host(editor.host)
    {
        host.onShowMenu = [this] {
            Shown menu{host.menuId, {}, {}};
            for (size_t i = 1; i < host.menuItems.size(); ++i)
            {
                menu.items.push_back(host.menuItems[i]);
                menu.itemTexts.push_back(host.menuTexts[i]);
            }
            shown.push_back(menu);
        };
    }
    ~RecordingMenus() { host.onShowMenu = nullptr; }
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
