#include "vst2/AM_VST_Editor.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "gui/AM_Base_View_Interface.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_View_Interface.h"
#include "vst2/AM_VST_base.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// The view interface of an editor built only to learn its size: it reads the engine and changes nothing in the
// engine or the host.
class MeasuringViewInterface : public AM_Base_View_Interface
{
public:
    using AM_Base_View_Interface::AM_Base_View_Interface;
    void setParameter(int, const float*) override {}
    void setStateInfo(char*, int, const char*, PresetListItem*) override {}
};

// The GUI scale parameter's value (0 without one): the size of a closed editor depends on it.
float guiScaleValue(AM_AudioMan* engine)
{
    const AM_ParameterInfo* scale = engine ? engine->findParameter("PCore", "GScale") : nullptr;
    return scale ? engine->getParameterValue(scale->index, false) : 0.0f;
}

} // namespace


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
    if (!viewMan)
        measureClosedEditor();
    *out = &rect;
    return true;
}

void AM_VST_Editor::measureClosedEditor()
{
    AM_AudioMan* engine = vstEffect ? vstEffect->getAudioMan() : nullptr;
    if (!engine || !engine->getPluginInfo())
        return;
    const float scale = guiScaleValue(engine);
    if (measured && scale == measuredScale)
        return;
    // What open does up to the window: the same scripts, theme and scale give the same size.
    MeasuringViewInterface measuring(engine);
    AM_Rect editorRect{0.0f, 0.0f, 1024.0f, 800.0f};
    {
        AM_AGG_ViewMan probe(&measuring, nullptr, this, 0);
        probe.setProcessDescription(*engine->getPluginInfo());
        probe.setDataFolderPaths();
        probe.openEditor(editorRect);
    }
    const int width = static_cast<int>(editorRect.width);
    const int height = static_cast<int>(editorRect.height);
    if (width <= 0 || height <= 0)
        return;
    rect.right = static_cast<VstInt16>(rect.left + width);
    rect.bottom = static_cast<VstInt16>(rect.top + height);
    measured = true;
    measuredScale = scale;
}

bool AM_VST_Editor::open(void* parent)
{
    close();
    AM_AudioMan* engine = vstEffect ? vstEffect->getAudioMan() : nullptr;
    if (!engine || !engine->getPluginInfo() || !parent)
        return false;
    // A closed editor is measured again: the look or the scale may change while it is open.
    measured = false;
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

    if (!viewMan->openWindow(reinterpret_cast<uintptr_t>(parent), width, height))
    {
        close();
        return false;
    }
    viewMan->setClipboardFormat(1);

    char name[64] = {};
    vstEffect->getProgramName(name);
    name[sizeof name - 1] = 0;
    viewInterface->presentOpenedSound(name);
    vstEffect->setViewLink(viewInterface.get());
    // The host made its window for the size it was last given (getRect): the editor's rectangle until here.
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
    // What the user's clicks and the engine changed meanwhile (a preset, Randomize, a learned controller).
    vstEffect->tellHostOwnChanges();
}

uint64_t AM_VST_Editor::getEditorWindow() const { return viewMan ? viewMan->getChildWindow() : 0; }

bool AM_VST_Editor::onKeyDown(VstKeyCode& keyCode)
{
    AM_STD::debugPrint("onKeyDown (VstKeyCode %d)", static_cast<int>(keyCode.virt));
    // The host gives a plain character in the character field with virtual key 0, and its modifier bits.
    const int key = platform::editorKeyOfHostKey(keyCode.character, keyCode.virt, true);
    const bool used = key != 0 && viewMan &&
                      viewMan->handleKey(key,
                                         platform::editorModifiersOfHostKey(keyCode.character, keyCode.virt,
                                                                            keyCode.modifier, viewMan->getConnection()),
                                         0);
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

bool AM_VST_Editor::resizeWindow(int width, int height)
{
    if (!viewMan)
        return false;
    viewMan->invalidateRect(nullptr);
    if (width <= 0 || height <= 0)
        return false;
    const int previousWidth = rect.right - rect.left;
    const int previousHeight = rect.bottom - rect.top;
    rect.right = static_cast<VstInt16>(rect.left + width);
    rect.bottom = static_cast<VstInt16>(rect.top + height);
    const bool changed = rect.right - rect.left != previousWidth || rect.bottom - rect.top != previousHeight;
    if (vstEffect->canHostDo("sizeWindow") == 1)
    {
        // The host sizes its own window; ours always takes the size.
        vstEffect->sizeWindow(width, height);
        viewMan->setWindowBounds(0, 0, width, height);
        // One host answers the call without sizing its windows.
        const char* hostName = vstEffect->getAudioMan() ? vstEffect->getAudioMan()->getHostName() : nullptr;
        if (!hostName || std::strcmp(hostName, "Orion") != 0)
            return changed;
    }
    sizeEnclosingWindows(width, height, previousWidth, previousHeight);
    return changed;
}

void AM_VST_Editor::sizeEnclosingWindows(int width, int height, int previousWidth, int previousHeight)
{
    platform::UiConnection* ui = viewMan->getConnection();
    if (!ui)
        return;
    // Each window up the chain, up to the host's top-level window, keeps the margin it had around the editor at
    // its previous size: it is sized to the editor plus that margin (a window that was smaller than the editor
    // gets the editor's size). The margins are measured before any window is sized; our own window may have the
    // new size already, so the editor's previous size stands for it.
    struct Level
    {
        platform::UiWindow window;
        int width;
        int height;
    };
    Level chain[kMaxEnclosingWindows];
    int levels = 0;
    for (platform::UiWindow window = viewMan->getChildWindow(); window && levels < kMaxEnclosingWindows;
         window = ui->getParentWindow(window))
    {
        platform::UiRect size{0, 0, previousWidth, previousHeight};
        if (levels > 0 && !ui->getScreenRect(window, size))
            break;
        chain[levels++] = {window, size.width, size.height};
    }
    int extraWidth = 0;
    int extraHeight = 0;
    for (int level = 0; level < levels; ++level)
    {
        if (level > 0)
        {
            extraWidth = std::max(0, extraWidth + chain[level].width - chain[level - 1].width);
            extraHeight = std::max(0, extraHeight + chain[level].height - chain[level - 1].height);
        }
        ui->setWindowSize(chain[level].window, width + extraWidth, height + extraHeight);
    }
    AM_STD::debugPrint("WINDOW SET TO %d %d", width + extraWidth, height + extraHeight);
}
