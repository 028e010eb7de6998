/*
 * Lets a test drive a switch control and then read back what it drew and what it asked for. The
 * context appends each text and line to a vector in call order, while the services object logs
 * calls in vectors or counts them. Constructing the services object installs it for the controls,
 * and destroying it installs null rather than whatever was there before, so two of them must not
 * overlap in lifetime.
 */
#pragma once
// Drawing and service fakes for the switch controls' tests: a context that records fills, frames, lines and texts
// with their colour, and switch services that record actions, MIDI learn and menus.

#include "gui/controls/AM_View_Button.h"

#include "display_test_kit.h"

#include <string>
#include <utility>
#include <vector>

class SwitchContext : public RectContext
{
public:
    struct Text
    {
        std::string text;
        AM_Rect rect;
        float red;
    };
    struct Line
    {
        float x0, y0, x1, y1, width;
    };
    std::vector<Text> texts;
    std::vector<Line> lines;
    float fontSize = 0.0f;

    void setFontSize(float size) override { fontSize = size; }
    void drawText(const char* text, const AM_Rect& rect, int, int) override
    {
        // The colour is read at the moment of the call, so a later colour change does not alter
        // this entry.
        texts.push_back({text, rect, getCurrentColour().getRed()});
    }
    void drawLine(float x0, float y0, float x1, float y1, float width) override
    {
        lines.push_back({x0, y0, x1, y1, width});
    }
};

struct RecordingSwitchServices : AM_SwitchServices
{
    std::vector<std::pair<uint32_t, std::string>> actions; // text "<null>" for none
    std::vector<int> learnStarted, learnStopped;
    int learnMenus = 0, linkMenus = 0, defaultWeb = 0, supportFolder = 0;
    void* itemData = nullptr;

    RecordingSwitchServices() { AM_SwitchServices::install(this); }
    ~RecordingSwitchServices() override { AM_SwitchServices::install(nullptr); }

    void performAction(uint32_t code, const char* text) override { actions.emplace_back(code, text ? text : "<null>"); }
    void startMidiLearn(int index) override { learnStarted.push_back(index); }
    void stopMidiLearn(int index) override { learnStopped.push_back(index); }
    void openLearnMenu(AM_ViewControl*, const AM_Point&) override { ++learnMenus; }
    void openLinkMenu(AM_ViewControl*, const AM_Point&) override { ++linkMenus; }
    void openDefaultWeb() override { ++defaultWeb; }
    void revealSupportFolder() override { ++supportFolder; }
    // Menu and item numbers are ignored: set itemData before the pick under test.
    void* menuItemData(int, int) override { return itemData; }
};
