#pragma once
// A VST 2.4 effect opened through the test host, with a host window on the X server (Xvfb), for editor tests.
// SetUp prepares the data folder (prepareData), opens the effect and makes the host window; TearDown closes the
// effect before the window goes.

#include "../vst2/vst2_test_host.h"

#include "vst2/AM_VST_Editor.h"

#include <filesystem>
#include <memory>
#include <string>

#include "x11_test_kit.h"

class Vst2EditorX11Test : public Vst2Test
{
protected:
    explicit Vst2EditorX11Test(int windowWidth = 1100, int windowHeight = 900)
        : windowWidth(windowWidth), windowHeight(windowHeight)
    {
    }
    void SetUp() override
    {
        QDX2_REQUIRE_XVFB();
        Vst2Test::SetUp();
        prepareData();
        effect = openEffect();
        ASSERT_NE(effect, nullptr);
        vst = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(effect));
        hostWindow = std::make_unique<x11_test::FakeHostWindow>(windowWidth, windowHeight);
        ASSERT_NE(hostWindow->display, nullptr);
    }
    void TearDown() override
    {
        if (effect)
            closeEffect(effect);
        hostWindow.reset();
        Vst2Test::TearDown();
    }
    // What the data folder holds before the effect opens: nothing beyond the empty folder unless overridden.
    virtual void prepareData() {}
    // The data folder's GUI scripts as they ship.
    void copyShippedScripts()
    {
        const std::filesystem::path scripts = scratch + "/QDX2.data/Data/Scripts";
        std::filesystem::create_directories(scripts);
        std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts);
    }

    AM_VST_Editor* editor() { return static_cast<AM_VST_Editor*>(vst->getEditor()); }
    // Opens the editor in the host window; true when the effect answers 1.
    bool open() { return dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)) == 1; }
    // Lets the X server settle and gives the editor its idle call, that many times.
    void idle(int times = 3)
    {
        for (int i = 0; i < times; ++i)
        {
            x11_test::settle(editor() ? editor()->getViewMan() : nullptr);
            dispatch(effect, effEditIdle);
        }
        x11_test::settle(editor() ? editor()->getViewMan() : nullptr);
    }

    AEffect* effect = nullptr;
    AM_VST_base* vst = nullptr;
    std::unique_ptr<x11_test::FakeHostWindow> hostWindow;

private:
    int windowWidth;
    int windowHeight;
};

// The shipped look (the data folder's GUI scripts) open in the host window.
class Vst2ShippedEditorX11Test : public Vst2EditorX11Test
{
protected:
    void prepareData() override { copyShippedScripts(); }
    void SetUp() override
    {
        Vst2EditorX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(open());
        idle(4);
    }
};
