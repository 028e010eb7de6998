#pragma once
// The product engine, its view interface and the window back end's view manager on them, with the paths the
// adapters give it (the scratch home's scripts, images and fonts), for tests that drive the editor's windows
// (dialogs, menus) on whatever window system the test installed.

#include "editor_test_kit.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "platform/ui_window.h"

#include <memory>
#include <string>

namespace editor_test
{
// The path of the main preset list's root folder (the user's presets), ending in '/'; empty without one.
inline std::string userPresetFolder(AM_View_Interface& vi)
{
    PresetFolder* top = vi.getRootFolder(nullptr);
    if (top == nullptr || top->directory == nullptr)
        return "";
    std::string path = top->directory->nativePath();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

struct WindowEditor
{
    explicit WindowEditor(const ScratchHome& home)
    {
        engine = std::make_unique<QDX2_AudioMan>(static_cast<AM_ProductCode>(0x51445832));
        engine->setup();
        vi = std::make_unique<EngineInterface>(engine.get());
        vm = std::make_unique<AM_AGG_ViewMan>(vi.get(), nullptr, nullptr, 0x42);
        vm->setProcessDescription(*engine->getPluginInfo());
        vm->setPath(3, home.scripts().c_str());
        vm->setPath(4, (home.root + "/Images/").c_str());
        vm->setPath(5, (home.root + "/Fonts/").c_str());
    }

    std::unique_ptr<QDX2_AudioMan> engine;
    std::unique_ptr<EngineInterface> vi;
    std::unique_ptr<AM_AGG_ViewMan> vm;
};
// A key typed into a dialog window of the editor, as the headless window system delivers it.
inline void typeKey(AM_AGG_ViewMan& vm, AM_DialogWindow* dialog, platform::UiKey key, char32_t character = 0)
{
    platform::UiEvent e;
    e.type = platform::UiEventType::Key;
    e.window = dialog->getWindow();
    e.key = key;
    e.character = character;
    static_cast<platform::UiHeadless*>(vm.getConnection())->post(e);
    vm.pump();
}
} // namespace editor_test
