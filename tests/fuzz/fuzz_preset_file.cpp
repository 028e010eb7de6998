// Preset files as the editor loads them from a preset list: ".fxp" (a program header, then the state text) and
// ".vstpreset" (a chunk list whose component chunk holds the state), read from disk by the view interface and
// handed to the real engine. The first byte picks the kind; the rest is the file.

#include "AM_Files/AM_PresetList.h"
#include "fuzz/fuzz_engine.h"
#include "gui/AM_View_Interface.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The adapters' side of the view interface, as far as loading a preset needs it.
class EngineView : public AM_View_Interface {
public:
    explicit EngineView(QDX2_AudioMan& e) : engine(e)
    {
        std::vector<AM_ModuleInfo> modules;
        for (int i = 0; i < engine.getNumModules(); ++i)
            modules.push_back(*engine.getModuleInfo(i));
        setModuleTable(modules.data(), static_cast<int>(modules.size()));
    }
    AM_AudioMan* getAudioMan() override { return &engine; }
    void getProcessDescription(AM_PluginInfo* target) override { *target = *engine.getPluginInfo(); }
    void setStateInfo(char* text, int length, const char*, PresetListItem*) override
    {
        engine.setState(text, length, 0);
    }

private:
    QDX2_AudioMan& engine;
};

EngineView& view()
{
    static EngineView* made = [] {
        auto* v = new EngineView(fuzz::engine());
        v->ensurePresetList("Presets", AM_PresetList_AllFormats);
        return v;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    view();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    EngineView& v = view();
    const char* extension = data[0] & 1 ? "vstpreset" : "fxp";
    fuzz::ScratchHome::writeFile(fuzz::ScratchHome::get().presets() + "/Fuzz." + extension,
                                 std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    v.refreshCurrentFolder("Presets");
    if (PresetListItem* item = v.doesPresetExist("Fuzz", extension, "Presets"))
        v.loadPreset(item, "Presets");
    return 0;
}
