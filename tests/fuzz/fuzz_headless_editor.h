#pragma once
// The headless editor the GUI fuzz targets drive: the real engine behind the view interface as the adapters fill
// it, and a view manager drawing into an offscreen context.

#include "fuzz/fuzz_engine.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_AGG_Context.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

// The view interface as the adapters fill it: the engine's module table, values set and read in the engine.
class EngineView : public AM_View_Interface {
public:
    explicit EngineView(QDX2_AudioMan& e) : engine(e) {}
    void attach(AM_ViewMan* manager) override
    {
        std::vector<AM_ModuleInfo> modules;
        for (int i = 0; i < engine.getNumModules(); ++i)
            modules.push_back(*engine.getModuleInfo(i));
        setModuleTable(modules.data(), static_cast<int>(modules.size()));
        AM_View_Interface::attach(manager);
    }
    AM_AudioMan* getAudioMan() override { return &engine; }
    void setParameter(int index, const float* value) override
    {
        const AM_ParameterInfo* record = getParameterInfo(index, false);
        if (record == nullptr || value == nullptr)
            return;
        if (record->baseType() == k_complex)
            engine.setParameterValueComplex(index, value, 0);
        else
            engine.setParameterValue(index, *value, false);
        parameterChanged(index, value);
    }
    const float* getParameterValue(int index, AM_ViewControl*) override
    {
        const AM_ParameterInfo* record = getParameterInfo(index, false);
        if (record == nullptr)
            return nullptr;
        if (record->baseType() == k_complex)
            return static_cast<const float*>(engine.getParameterValueComplex(index));
        value = engine.getParameterValue(index, false);
        return &value;
    }
    void getProcessDescription(AM_PluginInfo* target) override { *target = *engine.getPluginInfo(); }

private:
    QDX2_AudioMan& engine;
    float value = 0.0f;
};

// A view manager drawing into an offscreen context.
class HeadlessViewMan : public AM_ViewMan {
public:
    explicit HeadlessViewMan(AM_View_Interface* viewInterface) : AM_ViewMan(viewInterface, nullptr, nullptr) {}
    AM_Context* getContext() override { return &context; }
    AM_AGG_Context context{1, 1};
};

// The scripts folder of the scratch home (made at the first call), as the adapters name it to the editor.
inline std::string scriptsFolder()
{
    static const std::string folder = [] {
        std::string made = ScratchHome::get().root() + "/Scripts/";
        ::mkdir(made.c_str(), 0700);
        return made;
    }();
    return folder;
}

// An editor on the engine with the scratch home's folders, not opened yet.
struct Editor
{
    Editor() : view(engine()), viewMan(&view)
    {
        viewMan.setProcessDescription(*engine().getPluginInfo());
        viewMan.setPath(3, scriptsFolder().c_str());
        const std::string root = ScratchHome::get().root();
        viewMan.setPath(4, (root + "/Images/").c_str());
        viewMan.setPath(5, (root + "/Fonts/").c_str());
    }
    void open()
    {
        AM_Rect rect{0.0f, 0.0f, 160.0f, 120.0f};
        viewMan.openEditor(rect);
    }
    EngineView view;
    HeadlessViewMan viewMan; // after the view it is attached to, so destroyed before it
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A broken round trip is a finding: the message names what differs, then the run stops.
inline void requireSame(const std::string& first, const std::string& second, const char* what)
{
    if (first == second)
        return;
    std::fprintf(stderr, "%s changed when read and written again:\n--- first\n%s\n--- second\n%s\n", what,
                 first.c_str(), second.c_str());
    std::abort();
}

} // namespace fuzz
