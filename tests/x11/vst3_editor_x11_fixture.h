#pragma once
// The VST3 plug-in's editor view made by its controller, with a host window on the X server (Xvfb) and the host's
// plug frame and component handler, for editor tests. SetUp prepares the data folder (prepareData), makes the
// window, the plug-in and its view and gives the view the frame; TearDown removes the view before the plug-in and
// the window go.

#include "vst3_editor_rig.h"

#include <memory>

#include "x11_test_kit.h"

class Vst3EditorX11Test : public ::testing::Test
{
protected:
    explicit Vst3EditorX11Test(int windowWidth = 1100, int windowHeight = 900)
        : windowWidth(windowWidth), windowHeight(windowHeight)
    {
    }
    void SetUp() override
    {
        QDX2_REQUIRE_XVFB();
        prepareData();
        hostWindow = std::make_unique<x11_test::FakeHostWindow>(windowWidth, windowHeight);
        ASSERT_NE(hostWindow->display, nullptr);
        instance = std::make_unique<vst3rig::Instance>();
        view = vst3rig::openEditorView(*instance, handler, frame);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        vst3rig::closeEditorView(view);
        instance.reset();
        hostWindow.reset();
    }
    // What the data folder holds before the plug-in is made: nothing beyond the scratch folder unless overridden.
    virtual void prepareData() {}

    vst3rig::ScratchDataFolder data;
    std::unique_ptr<x11_test::FakeHostWindow> hostWindow;
    std::unique_ptr<vst3rig::Instance> instance;
    vst3rig::ComponentHandler handler;
    vst3rig::PlugFrame frame;
    Steinberg::IPtr<Steinberg::IPlugView> view;

private:
    int windowWidth;
    int windowHeight;
};
