#pragma once
// Finding a control in an opened editor's tree and the window point a user clicks on it, so the editor tests hold
// for any layout of the GUI script.

#include "AM_Files/AM_PresetList.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/controls/AM_View_PresetManager.h"
#include "gui/controls/AM_View_PresetSelector.h"
#include "gui/render/AM_AGG_ViewMan.h"

#include <cstring>
#include <functional>

namespace editor_walk
{

// The first control of the type in the tree (depth first) that the condition accepts.
template <typename T>
T* findFirst(AM_ViewControl* control, const std::function<bool(T*)>& accept = [](T*) { return true; })
{
    for (AM_ViewControl* c = control ? control->getFirstChildControl() : nullptr; c; c = c->getNextSiblingControl())
    {
        if (T* found = dynamic_cast<T*>(c); found && accept(found))
            return found;
        if (T* found = findFirst<T>(c, accept))
            return found;
    }
    return nullptr;
}

// The first tab strip attached to a pane of several pages.
inline AM_View_LayerSelector* findPageTabs(AM_ViewControl* root)
{
    return findFirst<AM_View_LayerSelector>(root, [](AM_View_LayerSelector* s) {
        return s->getClientPane() && s->getClientPane()->getNumLayers() > 1;
    });
}

// The window point at the middle of a rectangle of GUI points.
inline void windowPoint(AM_AGG_ViewMan* vm, const AM_Rect& r, int& x, int& y)
{
    const float scale = vm->getGuiScale();
    x = static_cast<int>((r.x + r.width * 0.5f) * scale);
    y = static_cast<int>((r.y + r.height * 0.5f) * scale);
}

// The window point at the middle of tab t of a strip laid side by side.
inline void tabPoint(AM_AGG_ViewMan* vm, AM_View_LayerSelector* tabs, int t, int& x, int& y)
{
    const AM_Rect strip = tabs->getBounds();
    const float tab = (strip.width - 2.0f) / static_cast<float>(tabs->drawnTabCount() > 0 ? tabs->drawnTabCount() : 1);
    windowPoint(vm, {strip.x + 1.0f + tab * static_cast<float>(t), strip.y, tab, strip.height}, x, y);
}

// The middle of the item's row in the preset list, at GUI x, as the list answers for its points: its GUI y, or a
// negative value when no point of the list gives the item.
inline float rowCentre(AM_View_PresetSelector* list, PresetListItem* item, float x)
{
    const AM_Rect b = list->getBounds();
    float top = -1.0f;
    float bottom = -1.0f;
    for (float y = b.y; y < b.y + b.height; y += 1.0f)
        if (list->itemAtPoint({x, y}, 0) == item)
        {
            if (top < 0.0f)
                top = y;
            bottom = y;
        }
    return top < 0.0f ? -1.0f : (top + bottom) * 0.5f;
}

// The middle of the folder's row in the folder tree, at GUI x: its GUI y, or a negative value when no point of the
// tree gives a folder of that name.
inline float folderRowCentre(AM_View_PresetManager* tree, const char* name, float x)
{
    const AM_Rect b = tree->getBounds();
    float top = -1.0f;
    float bottom = -1.0f;
    for (float y = b.y; y < b.y + b.height; y += 1.0f)
        if (PresetFolder* f = tree->folderAtPoint({x, y}); f && std::strcmp(f->name, name) == 0)
        {
            if (top < 0.0f)
                top = y;
            bottom = y;
        }
    return top < 0.0f ? -1.0f : (top + bottom) * 0.5f;
}

} // namespace editor_walk
