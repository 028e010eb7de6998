#include "vst2/AM_VST_Editor.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_View_Interface.h"
#include "vst2/AM_VST_base.h"

#include <algorithm>
#include <cstring>
#include <string>


AM_VST_Editor::AM_VST_Editor(AM_VST_base* effect) : AEffEditor(effect), vstEffect(effect)
{
    AM_STD::debugPrint("AM_VST_Editor::AM_VST_Editor (AudioEffect* effect) : AEffEditor ( effect ) ");
    if (effect)
        effect->setEditor(this);
}

AM_VST_Editor::~AM_VST_Editor()
{
    // The effect is being destroyed (it closed an open editor first): only our own parts go.
    viewMan.reset();
    viewInterface.reset();
}

bool AM_VST_Editor::getRect(ERect** out)
{
    if (!out)
        return false;
    *out = &rect;
    return true;
}

bool AM_VST_Editor::open(void* parent)
{
    close();
    AM_AudioMan* engine = vstEffect ? vstEffect->getAudioMan() : nullptr;
    if (!engine || !engine->getPluginInfo() || !parent)
        return false;
    systemWindow = parent;
    const AM_PluginInfo info = *engine->getPluginInfo();

    viewInterface = std::make_unique<AM_VST_View_Interface>(this);
    viewMan = std::make_unique<AM_AGG_ViewMan>(viewInterface.get(), nullptr, this,
                                               reinterpret_cast<uintptr_t>(parent));
    viewMan->setProcessDescription(info);
    viewMan->setDataFolderPaths();

    AM_Rect editorRect{0.0f, 0.0f, 1024.0f, 800.0f};
    viewMan->openEditor(editorRect);
    const int width = static_cast<int>(editorRect.width);
    const int height = static_cast<int>(editorRect.height);
    rect.right = static_cast<VstInt16>(rect.left + width);
    rect.bottom = static_cast<VstInt16>(rect.top + height);

    if (!viewMan->openWindow(reinterpret_cast<uintptr_t>(parent), width, height))
    {
        close();
        return false;
    }
    viewMan->setClipboardFormat(1);

    char name[64] = {};
    vstEffect->getProgramName(name);
    name[sizeof name - 1] = 0;
    if (std::strcmp(name, "...") == 0)
        std::strcpy(name, "initialize");
    if (std::strcmp(name, "initialize") == 0)
        viewInterface->externSetPresetName(name);
    else
    {
        viewInterface->presentPresetChanged();
        viewMan->showPresetName();
    }
    vstEffect->setViewLink(viewInterface.get());
    resizeWindow(width, height);
    return true;
}

void AM_VST_Editor::close()
{
    if (vstEffect)
        vstEffect->setViewLink(nullptr);
    // The view manager (and its windows) before the view interface it is attached to.
    viewMan.reset();
    viewInterface.reset();
    systemWindow = nullptr;
}

void AM_VST_Editor::idle()
{
    if (!viewMan)
        return;
    vstEffect->deliverEditorChanges();
    viewMan->pump();
    if (viewMan)
        viewMan->idle();
}

uint64_t AM_VST_Editor::getEditorWindow() const { return viewMan ? viewMan->getChildWindow() : 0; }

int AM_VST_Editor::editorKeyOfVirtualKey(int virtualKey)
{
    return platform::editorKeyOfHostKey(0, virtualKey, true);
}

bool AM_VST_Editor::handleKey(int key, uint32_t modifiers)
{
    return viewMan && viewMan->handleKey(key, modifiers, 0);
}

bool AM_VST_Editor::onKeyDown(VstKeyCode& keyCode)
{
    AM_STD::debugPrint("onKeyDown (VstKeyCode %d)", static_cast<int>(keyCode.virt));
    // The host gives a plain character in the character field with virtual key 0, and its modifier bits.
    const int key = platform::editorKeyOfHostKey(keyCode.character, keyCode.virt, true);
    const bool used =
        key != 0 && handleKey(key, platform::editorModifiersOfHostKey(keyCode.character, keyCode.virt, keyCode.modifier,
                                                                      viewMan ? viewMan->getConnection() : nullptr));
    keys.pressed(key, used);
    if (used)
    {
        AM_STD::debugPrint("key handled by Varnel plugin");
        return true;
    }
    AM_STD::debugPrint("Varnel plugin doesn't use key, returns false (VST) or jumps to default key handler (WindowProc)");
    return false;
}

bool AM_VST_Editor::onKeyUp(VstKeyCode& keyCode)
{
    return keys.released(platform::editorKeyOfHostKey(keyCode.character, keyCode.virt, true));
}

bool AM_VST_Editor::onWheel(float distance)
{
    if (!viewMan || !viewMan->getConnection())
        return true;
    int x = 0;
    int y = 0;
    platform::UiRect window;
    platform::UiConnection* ui = viewMan->getConnection();
    if (ui->getPointer(x, y) && ui->getScreenRect(viewMan->getChildWindow(), window))
        viewMan->handleMouseWheel({static_cast<float>(x - window.x), static_cast<float>(y - window.y)},
                                  ui->getModifiers(), distance);
    return true;
}

void AM_VST_Editor::resizeWindow(int width, int height)
{
    if (!viewMan)
        return;
    viewMan->invalidateRect(nullptr);
    if (width <= 0 || height <= 0)
        return;
    rect.right = static_cast<VstInt16>(rect.left + width);
    rect.bottom = static_cast<VstInt16>(rect.top + height);
    if (vstEffect->canHostDo("sizeWindow") == 1)
    {
        // The host sizes its own window; ours always takes the size.
        vstEffect->sizeWindow(width, height);
        viewMan->setWindowBounds(0, 0, width, height);
        // One host answers the call without sizing its windows.
        const char* hostName = vstEffect->getAudioMan() ? vstEffect->getAudioMan()->getHostName() : nullptr;
        if (!hostName || std::strcmp(hostName, "Orion") != 0)
            return;
    }
    // Our window is sized first in the chain, after its margin to the host's window was taken at its old size.
    sizeEnclosingWindows(width, height);
}

void AM_VST_Editor::sizeEnclosingWindows(int width, int height)
{
    platform::UiConnection* ui = viewMan->getConnection();
    if (!ui)
        return;
    // Each window up the chain is sized to the editor plus the margins the windows between it and the editor
    // had around them, up to the host's top-level window (the window manager sizes its frame). Margins of more
    // than kMaxMargin mean the host's windows hold more than the editor: those are left as they are.
    constexpr int kMaxMargin = 80;
    int extraWidth = 0;
    int extraHeight = 0;
    platform::UiWindow window = viewMan->getChildWindow();
    for (int depth = 0; window && depth < kMaxEnclosingWindows; ++depth)
    {
        const platform::UiWindow parent = ui->getParentWindow(window);
        platform::UiRect windowRect;
        platform::UiRect parentRect;
        if (!parent || !ui->getScreenRect(window, windowRect) || !ui->getScreenRect(parent, parentRect))
            break;
        ui->setWindowSize(window, width + extraWidth, height + extraHeight);
        extraWidth = std::max(0, extraWidth + parentRect.width - windowRect.width);
        extraHeight = std::max(0, extraHeight + parentRect.height - windowRect.height);
        if (extraWidth > kMaxMargin || extraHeight > kMaxMargin)
            return;
        window = parent;
    }
    AM_STD::debugPrint("WINDOW SET TO %d %d", width + extraWidth, height + extraHeight);
    ui->setWindowSize(window, width + extraWidth, height + extraHeight);
}
