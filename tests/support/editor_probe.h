#pragma once
// A control for the adapters' editor tests: bound to one engine parameter through a value port, hit inside its
// bounds, it turns a vertical drag into user values (100 px for the whole range) inside one edit gesture, as a
// value control does, and records the values the view interface shows it.

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "gui/AM_ControlPort.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <string>
#include <vector>


class EditorProbe : public AM_ViewControl
{
public:
    EditorProbe(AM_ViewMan* viewMan, const AM_Rect& bounds, int parameterIndex) : AM_ViewControl(viewMan, bounds)
    {
        stateFlags = 0;
        static const int32_t types[] = {0, 1, 2, 3};
        static const AM_PortDesc ports[] = {{0, "Value", 4, types}};
        setup(0, 1, ports, 0, nullptr, 0, nullptr, 0, nullptr, false);
        AM_View_Interface* vi = viewMan->getViewInterface();
        parameter = vi ? vi->getParameterInfo(parameterIndex, false) : nullptr;
        getPort(0)->parameter = parameter;
        if (vi && parameter)
            vi->registerListener(getPort(0), parameterIndex, true);
    }
    // Puts the probe into the open editor's tree.
    static EditorProbe* addTo(AM_ViewMan* viewMan, const AM_Rect& bounds, int parameterIndex)
    {
        auto* probe = new EditorProbe(viewMan, bounds, parameterIndex);
        AM_ViewControl* root = viewMan->getRootPane();
        if (root)
            root->addChild(probe, 0xffffffffu, false);
        probe->setVisible(true, 0xffffffffu, false);
        return probe;
    }

    // True when a press at the window point reaches the probe through the editor's hit testing.
    bool reachableAt(float x, float y)
    {
        AM_ViewMan* vm = getViewMan();
        return vm && vm->findControlAt({x, y}) == this;
    }

    AM_ViewControl* getControlInPoint(const AM_Point& p, bool) override
    {
        const AM_Rect& b = getBounds();
        return p.x >= b.x && p.x < b.x + b.width && p.y >= b.y && p.y < b.y + b.height ? this : nullptr;
    }
    bool mouseDown(const AM_Point& p, uint32_t flags) override
    {
        if (flags & 2)
        {
            ++secondaryPresses;
            return false;
        }
        // The control base opens and closes the edit gesture around the press and the release.
        startY = p.y;
        startValue = getValue(0);
        return true;
    }
    void mouseDrag(const AM_Point& p, uint32_t) override
    {
        if (!parameter)
            return;
        float v = startValue + (startY - p.y) / 100.0f * (parameter->maxValue - parameter->minValue);
        v = v < parameter->minValue ? parameter->minValue : (v > parameter->maxValue ? parameter->maxValue : v);
        setValueFromUser(0, &v);
    }
    bool dragOver(const AM_Point&, uint32_t, int) override { return true; }
    bool drop(const AM_Point&, uint32_t, int kind, int length, const char* text) override
    {
        drops.push_back(std::to_string(kind) + " " + std::string(text, static_cast<size_t>(length)));
        return true;
    }
    void setParameterValue(int port, const float* value) override
    {
        if (value)
            shown.push_back(*value);
        AM_ViewControl::setParameterValue(port, value);
    }

    AM_ParameterInfo* parameter = nullptr;
    std::vector<float> shown;
    std::vector<std::string> drops; // "<kind> <text>"

    int secondaryPresses = 0;
    float startY = 0.0f;
    float startValue = 0.0f;
};
