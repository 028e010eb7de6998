// GUI scripts: the input is a script text read by a fresh headless editor on the real engine (controls, colours,
// graphics, properties, listeners, defaults, preferences, includes within the scripts folder), which then draws
// itself once. The first byte picks whether the script is read as editable; the rest is the text, read from a
// buffer of exactly its size.

#include "fuzz/fuzz_engine.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_AGG_Context.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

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

std::string scriptsFolder()
{
    return fuzz::ScratchHome::get().root() + "/Scripts/";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::engine();
    ::mkdir(scriptsFolder().c_str(), 0700);
    // The product script the editor opens with, and one an input may include.
    fuzz::ScratchHome::writeFile(scriptsFolder() + "QDX2.txt", "// an editor without controls\n");
    fuzz::ScratchHome::writeFile(scriptsFolder() + "Part.txt",
                                 "COLOUR name='partColour' rgba='336699ff'\n"
                                 "CONTROL type='Label' name='FromPart' bounds='4 4 40 12' parent='root'\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 0;
    QDX2_AudioMan& engine = fuzz::engine();
    EngineView view(engine);
    {
        HeadlessViewMan viewMan(&view);
        viewMan.setProcessDescription(*engine.getPluginInfo());
        viewMan.setPath(3, scriptsFolder().c_str());
        const std::string root = fuzz::ScratchHome::get().root();
        viewMan.setPath(4, (root + "/Images/").c_str());
        viewMan.setPath(5, (root + "/Fonts/").c_str());
        AM_Rect rect{0.0f, 0.0f, 160.0f, 120.0f};
        viewMan.openEditor(rect);

        const std::vector<char> script(data + 1, data + size);
        viewMan.parseScript(script.data(), static_cast<int>(script.size()), (data[0] & 1) != 0);

        viewMan.context.setSize(160, 120);
        viewMan.context.setScale(viewMan.getGuiScale(), 160.0f, 120.0f);
        viewMan.redrawAll();
    }
    return 0;
}
