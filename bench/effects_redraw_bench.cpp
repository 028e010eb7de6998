// Cost of a full redraw of an editor-sized window (400 x 300 GUI units) whose panes carry the image effects a GUI
// script may use: a pane with a standard filter (blur, hue) and a shadow, a pane with fractal noise and a bump,
// a pane with two lit primitives under a light, and a composite view with a shadow and a bump layer effect. At
// GUI scale 1 and 2 (the window context is scaled; the panes' buffers stay in GUI units). Every redraw runs every
// effect (the panes' caches are off).
//
// Budget: 300 ms of CPU per redraw at either scale in the sanitizer build (measured about 200 ms on the shared
// build machine); an optimised build stays well below. Scripts cannot push it far beyond: filter radii, noise
// octaves, the lights shading a pixel and the primitives casting shadows are capped.

#ifdef QDX2_BENCH_GUI

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_BuiltinControls.h"
#include "gui/controls/AM_CompositeView.h"
#include "gui/controls/AM_ViewLight.h"
#include "gui/controls/AM_ViewPrimitive.h"
#include "gui/controls/AM_View_BumpFilter.h"
#include "gui/controls/AM_View_PNoise.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Shadow.h"
#include "gui/controls/AM_View_StandardFilter.h"
#include "gui/render/AM_AGG_Context.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Fills its bounds: the content the effects work on.
class Patch : public AM_ViewControl
{
public:
    Patch(AM_ViewMan* viewMan, const AM_Rect& b, uint32_t rgba) : AM_ViewControl(viewMan, b), rgba(rgba)
    {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context* context) override
    {
        context->setColourPacked(rgba);
        context->fillArc(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 0.0f,
                         std::min(bounds.width, bounds.height) / 2, 0.0f, 360.0f);
    }
    uint32_t rgba;
};

class EffectsEditor : public AM_ViewMan
{
public:
    explicit EffectsEditor(float scale) : AM_ViewMan(nullptr, nullptr, nullptr)
    {
        AM_installBuiltinControls();
        initBuiltins();
        root = static_cast<AM_View_Pane*>(createControl("Pane", nullptr));
        root->setBounds({0, 0, 400, 300});
        addRootPane(root, false);
        window = std::make_unique<AM_AGG_Context>(static_cast<int>(400 * scale), static_cast<int>(300 * scale));
        window->setScale(scale);

        AM_View_Pane* filters = pane({0, 0, 200, 150});
        patch(filters, {20, 20, 80, 80}, 0xf08c1affu);
        auto* standard = add<AM_View_StandardFilter>("StandardFilter", filters);
        standard->gauss = 3.0f;
        standard->hue = 0.2f;
        auto* shadow = add<AM_View_Shadow>("Shadow", filters);
        shadow->highLight = 1.0f;
        shadow->shade = 1.0f;
        shadow->depth = 0.5f;
        shadow->softness = 0.5f;

        AM_View_Pane* textured = pane({200, 0, 200, 150});
        patch(textured, {220, 20, 100, 100}, 0x3050e0ffu);
        add<AM_View_PNoise>("PNoise", textured);
        add<AM_View_BumpFilter>("BumpFilter", textured);

        AM_View_Pane* lit = pane({0, 150, 200, 150});
        auto* sphere = add<AM_ViewPrimitive>("ViewPrimitive", lit, {20, 170, 60, 60});
        sphere->baseShape = AM_ViewPrimitive::kSphere;
        auto* box = add<AM_ViewPrimitive>("ViewPrimitive", lit, {100, 180, 60, 80});
        box->baseShape = AM_ViewPrimitive::kBox;
        box->bevel = 0.5f;
        auto* light = add<AM_ViewLight>("ViewLight", lit, {0, 150, 200, 150});
        light->x = -6;
        light->y = -6;
        light->z = 8;
        light->size = 3;

        auto* composite = add<AM_CompositeView>("CompositeView", root, {200, 150, 200, 150});
        composite->addChild(new Patch(this, {220, 170, 90, 90}, 0xf08c1affu), 1u, false);
        composite->layer(0).effectType[0] = AM_CompositeView::kEffectShadow;
        composite->layer(0).effectParameter[0][0] = 40;
        composite->layer(0).effectParameter[0][1] = 30;
        composite->layer(0).effectParameter[0][2] = 30;
        composite->layer(0).effectParameter[0][3] = 80;
        composite->layer(0).effectType[1] = AM_CompositeView::kEffectBump;
        composite->layer(0).effectParameter[1][2] = 100;

        root->setEditMode(false);
        root->setVisible(true, 0xffffffffu, false);
    }
    ~EffectsEditor() override
    {
        delete rootPane;
        rootPane = nullptr;
    }
    AM_Context* getContext() override { return window.get(); }

    void redraw()
    {
        window->beginPaint();
        root->paintTree(window.get(), root->getBounds(), true, true, true);
    }

private:
    AM_View_Pane* pane(const AM_Rect& b)
    {
        auto* p = add<AM_View_Pane>("Pane", root, b);
        p->setProperty("useOffscreen", 0, "YES");
        p->setProperty("keepOffscreenCached", 0, "NO"); // every redraw runs the effects
        return p;
    }
    void patch(AM_ViewControl* parent, const AM_Rect& b, uint32_t rgba)
    {
        auto* p = new Patch(this, b, rgba);
        p->setStateFlags(p->getStateFlags() & ~AM_State_EditMode);
        parent->addChild(p, 0xffffffffu, false);
    }
    template <class T> T* add(const char* type, AM_ViewControl* parent, const AM_Rect* b = nullptr)
    {
        AM_ViewControl* control = createControl(type, b ? b : &parent->getBounds());
        control->setStateFlags(control->getStateFlags() & ~AM_State_EditMode);
        parent->addChild(control, 0xffffffffu, false);
        return static_cast<T*>(control);
    }
    template <class T> T* add(const char* type, AM_ViewControl* parent, const AM_Rect& b)
    {
        return add<T>(type, parent, &b);
    }

    AM_View_Pane* root = nullptr;
    std::unique_ptr<AM_AGG_Context> window;
};

void effectsRedraw(benchmark::State& state)
{
    EffectsEditor editor(static_cast<float>(state.range(0)));
    for (auto _ : state)
        editor.redraw();
}
BENCHMARK(effectsRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace

#endif
