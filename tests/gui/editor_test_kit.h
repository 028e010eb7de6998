#pragma once
// A headless editor for tests: a scratch home (support folder, themes, preferences file) with a scripts folder,
// the product engine behind a view interface filled as the host adapters fill it, and a view manager that draws
// into an offscreen anti-aliased context.

#include "AM_Files/AM_SpecialFolders.h"
#include "gui/AM_Base_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_AGG_Graphic.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "support/process_rate.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace editor_test
{
inline int removeEntry(const char* p, const struct stat*, int, struct FTW*)
{
    return ::remove(p);
}

// HOME and XDG_DATA_HOME in a fresh temporary folder (no data folder beside the library), restored after.
class ScratchHome
{
public:
    ScratchHome()
    {
        char pattern[] = "/tmp/qdx2_editor_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        root = made;
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
        platform::setModulePathOverride(root + "/lib/QDX2.so");
        resetFolderDiscoveryForTesting();
        // A new home is a new process to the editors: no preferences or author left by an earlier test.
        AM_ViewMan::resetProcessPreferencesForTesting();
        ::mkdir(scripts().c_str(), 0777);
    }
    ~ScratchHome()
    {
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment)
        {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (!root.empty())
            nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    // The scripts folder the adapter names as path 3 (with a trailing "/").
    std::string scripts() const { return root + "/Scripts/"; }
    // The maker's support folder of the product.
    std::string support() const { return root + "/share/Varnel/Support/"; }

    std::string root;

private:
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

inline void makeFolders(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i < path.size(); ++i)
    {
        partial += path[i];
        if (path[i] == '/')
            ::mkdir(partial.c_str(), 0777);
    }
    ::mkdir(path.c_str(), 0777);
}

// The view interface the adapters build on (the engine's tables, values set and read in the engine, state texts),
// with the window size requests kept.
class EngineInterface : public AM_Base_View_Interface
{
public:
    explicit EngineInterface(AM_AudioMan* audioMan) : AM_Base_View_Interface(audioMan) {}
    using AM_Base_View_Interface::engine;

    void resizeEditor(int width, int height) override { resized.push_back({width, height}); }

    // Sets a parameter of "PCore" by short name: a number, or a text for a text parameter.
    void setCore(const char* name, float value)
    {
        if (AM_ParameterInfo* record = findParameter("PCore", name))
            setParameter(record->index, &value);
    }
    void setCoreText(const char* name, const char* text)
    {
        AM_ParameterInfo* record = findParameter("PCore", name);
        if (record == nullptr)
            return;
        float block[64] = {};
        std::strncpy(reinterpret_cast<char*>(block), text, 63);
        setParameter(record->index, block);
    }

    std::vector<std::pair<int, int>> resized;
};

// A view manager that draws into an offscreen context (what would reach the window is its pixels).
class HeadlessViewMan : public AM_ViewMan
{
public:
    explicit HeadlessViewMan(AM_View_Interface* viewInterface) : AM_ViewMan(viewInterface, nullptr, nullptr) {}
    AM_Context* getContext() override { return context.get(); }
    // The PNG files of the images folder become graphics, as in the real editor (sub-folders are not looked at).
    void scanImageFolder(const char* folder, int theme) override
    {
        std::error_code error;
        if (!folder)
            return;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        {
            const std::string fileName = entry.path().filename().string();
            if (!entry.is_regular_file() || entry.path().extension() != ".png" ||
                findGraphicInTheme(entry.path().stem().string().c_str(), theme))
                continue;
            registerGraphic(new AM_AGG_Graphic(this, entry.path().string().c_str(), fileName.c_str(), theme));
        }
    }

    // Sizes the context to the editor rectangle at the GUI scale and draws the whole editor.
    void render(const AM_Rect& editorRect)
    {
        context->setSize(static_cast<int>(editorRect.width), static_cast<int>(editorRect.height));
        context->setScale(getGuiScale(), editorRect.width, editorRect.height);
        redrawAll();
    }

    std::unique_ptr<AM_AGG_Context> context = std::make_unique<AM_AGG_Context>(1, 1);
};

// The control of that name in the view manager's open editor when it is a T; nullptr otherwise.
template <class T> T* findControl(AM_ViewMan& viewMan, const char* name)
{
    AM_ViewControl* root = viewMan.getRootPane();
    return root ? dynamic_cast<T*>(root->findByName(name)) : nullptr;
}

// A parameter's index by module and short name; -1 when there is none.
inline int parameterIndex(AM_View_Interface& viewInterface, const char* module, const char* parameter)
{
    const AM_ParameterInfo* record = viewInterface.findParameter(module, parameter);
    return record ? record->index : -1;
}

// The product engine, its view interface and a headless editor on them, with the adapter's paths set.
struct Editor
{
    explicit Editor(const ScratchHome& home) : scratch(home)
    {
        engine = std::make_unique<QDX2_AudioMan>(static_cast<AM_ProductCode>(0x51445832));
        engine->setup();
        makeEditor();
    }
    ~Editor() { closeEditor(); }
    // The host closes the editor and opens a new one on the same engine (a new view interface and view manager,
    // as the adapters make them); open() then builds it.
    void reopen()
    {
        closeEditor();
        makeEditor();
    }
    AM_Rect open(AM_Rect rect = AM_Rect{0.0f, 0.0f, 600.0f, 400.0f})
    {
        viewMan->openEditor(rect);
        return rect;
    }

    std::unique_ptr<QDX2_AudioMan> engine;
    std::unique_ptr<EngineInterface> viewInterface;
    std::unique_ptr<HeadlessViewMan> viewMan;

private:
    void makeEditor()
    {
        viewInterface = std::make_unique<EngineInterface>(engine.get());
        viewMan = std::make_unique<HeadlessViewMan>(viewInterface.get());
        viewMan->setProcessDescription(*engine->getPluginInfo());
        viewMan->setPath(3, scratch.scripts().c_str());
        viewMan->setPath(4, (scratch.root + "/Images/").c_str());
        viewMan->setPath(5, (scratch.root + "/Fonts/").c_str());
    }
    void closeEditor()
    {
        viewMan.reset(); // before the interface it is attached to
        viewInterface.reset();
    }

    const ScratchHome& scratch;
};

// Opens the editor in design mode, as the developer option "!EDITOR" of a state text does: the engine's description
// asks for it.
inline AM_Rect openInDesignMode(Editor& editor, const AM_Rect& rect)
{
    editor.engine->setDebugFlag(0, 1);
    editor.viewMan->setProcessDescription(*editor.engine->getPluginInfo());
    return editor.open(rect);
}

// The engine at 48 kHz, 120 BPM in 4/4, reset, with the first envelope timed in seconds and in use (the first
// line's filter follows it, so the engine runs it).
inline void runFirstEnvelope(Editor& editor)
{
    AM_ProcessInfo* info = editor.engine->getProcessInfo();
    setProcessRate(*info, 48000.0f);
    info->tempo = 120.0;
    info->beatsPerBar = 4.0f;
    editor.engine->reset();
    editor.engine->setParameterValue(editor.viewInterface->findParameter("MSEG1", "TmUn")->index, 0.0f, false);
    editor.engine->setParameterValue(editor.viewInterface->findParameter("QDXc1", "FS1")->index,
                                     static_cast<float>(editor.engine->getModSourceIndex("MSEG1")), false);
}

// Silent stereo blocks of 64 samples through the engine.
class SilentBlocks
{
public:
    void render(AM_AudioMan& engine)
    {
        AM_ProcessInfo* info = engine.getProcessInfo();
        info->frames = kFrames;
        info->inputs[0] = in.data();
        info->inputs[1] = in.data();
        info->outputs[0] = outL.data();
        info->outputs[1] = outR.data();
        engine.process();
    }

private:
    static constexpr int kFrames = 64;
    std::vector<float> in = std::vector<float>(kFrames, 0.0f);
    std::vector<float> outL = std::vector<float>(kFrames);
    std::vector<float> outR = std::vector<float>(kFrames);
};

// Copies every file of a scripts folder (the shipped one: the script the editor opens, the default-theme file and
// the look they name) into the scratch home's scripts folder, and the images of the "Images" folder beside it
// (the pictures the look names) into the scratch home's images folder.
inline void copyScripts(const std::string& from, const ScratchHome& home)
{
    for (const auto& entry : std::filesystem::directory_iterator(from))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), home.scripts() + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path images = std::filesystem::path(from).parent_path() / "Images";
    if (!std::filesystem::is_directory(images))
        return;
    std::filesystem::create_directories(home.root + "/Images");
    for (const auto& entry : std::filesystem::directory_iterator(images))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), home.root + "/Images/" + entry.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
}
} // namespace editor_test
