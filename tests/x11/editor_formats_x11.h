#pragma once
// One editor scenario in both plug-in formats under Xvfb: a fixture per format with the shipped data folder
// (scripts and presets) beside the library, which opens and closes the editor in the host window as the host
// does, turns the host's idle or run loop, and keeps the edit gestures the host heard ("begin <id>" and
// "end <id>", in order). Typed tests run a scenario on both (EditorFormats).

#include "../vst2/vst2_test_host.h"
#include "vst3_editor_rig.h"

#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vst2_editor_x11_fixture.h"
#include "vst3_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace editor_formats
{

// The shipped data folder copied into the scratch home's "QDX2.data".
inline void copyShippedDataFolder(const std::string& home)
{
    std::filesystem::copy(QDX2_SHIPPED_DATA_DIR, home + "/QDX2.data",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// What a scenario needs of a format.
class EditorHost
{
public:
    virtual ~EditorHost() = default;
    virtual bool openEditor() = 0;
    virtual void closeEditor() = 0;
    // One turn of the host's idle call or run loop (with the host's audio block in VST3).
    virtual void turn() = 0;
    virtual AM_AGG_ViewMan* viewMan() = 0;
    virtual AM_View_Interface* viewInterface() = 0;
    virtual AM_AudioMan* engine() = 0;
    // The host's record of edit gestures, "begin <id>" and "end <id>", in order.
    virtual std::vector<std::string> gestures() = 0;
    virtual x11_test::FakeHostWindow& window() = 0;

    void pump(int turns = 3)
    {
        for (int i = 0; i < turns; ++i)
        {
            x11_test::settle(viewMan());
            turn();
        }
        x11_test::settle(viewMan());
    }
    // The editor's window inside the host's.
    Window editorWindow() { return window().children().at(0); }
    int parameter(const char* module, const char* name)
    {
        const AM_ParameterInfo* info = engine()->findParameter(module, name);
        return info ? info->index : -1;
    }
    float value(int index) { return engine()->getParameterValue(index, false); }
};

// The begin and end lines of a host's edit record.
inline std::vector<std::string> gestureLines(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind("begin ", 0) == 0 || line.rfind("end ", 0) == 0)
            out.push_back(line);
    return out;
}

// "" when every parameter's gestures run begin, end, begin, end ... and end with an end; else what is wrong.
inline std::string unpairedGestures(const std::vector<std::string>& log)
{
    std::map<std::string, int> open;
    for (const std::string& line : log)
    {
        const bool begin = line.rfind("begin ", 0) == 0;
        const std::string id = line.substr(line.find(' ') + 1);
        int& depth = open[id];
        if (begin ? depth != 0 : depth != 1)
            return (begin ? "a second begin for " : "an end without begin for ") + id;
        depth = begin ? 1 : 0;
    }
    for (const auto& [id, depth] : open)
        if (depth != 0)
            return "no end for " + id;
    return "";
}

class Vst2Format : public Vst2EditorX11Test, public EditorHost
{
protected:
    void prepareData() override { copyShippedDataFolder(scratch); }
    bool openEditor() override
    {
        return dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow->window)) == 1;
    }
    void closeEditor() override { dispatch(effect, effEditClose); }
    void turn() override { dispatch(effect, effEditIdle); }
    AM_AGG_ViewMan* viewMan() override { return editor()->getViewMan(); }
    AM_View_Interface* viewInterface() override { return editor()->getViewInterface(); }
    AM_AudioMan* engine() override { return vst->getAudioMan(); }
    std::vector<std::string> gestures() override { return gestureLines(host.editLog); }
    x11_test::FakeHostWindow& window() override { return *hostWindow; }
};

class Vst3Format : public Vst3EditorX11Test, public EditorHost
{
protected:
    void prepareData() override { copyShippedDataFolder(std::getenv("HOME")); }
    AM_VST3_ViewInterface* editorView() { return dynamic_cast<AM_VST3_ViewInterface*>(view.get()); }
    bool openEditor() override
    {
        return view->attached(reinterpret_cast<void*>(hostWindow->window), "X11EmbedWindowID") == Steinberg::kResultOk;
    }
    void closeEditor() override { view->removed(); }
    void turn() override
    {
        frame.runLoop.run();
        handler.deliver(*instance);
    }
    AM_AGG_ViewMan* viewMan() override { return editorView()->getViewMan(); }
    AM_View_Interface* viewInterface() override { return editorView(); }
    AM_AudioMan* engine() override { return instance->engine(); }
    std::vector<std::string> gestures() override { return gestureLines(handler.log); }
    x11_test::FakeHostWindow& window() override { return *hostWindow; }
};

using EditorFormats = ::testing::Types<Vst2Format, Vst3Format>;

// Names the typed tests' formats in the test names.
class FormatName
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, Vst2Format> ? "Vst2" : "Vst3";
    }
};

} // namespace editor_formats
