#pragma once
// An editor for the container tests: a real view manager with the built-in colours and control kinds, an
// anti-aliased window context to paint into, a root pane, and a small control that fills its bounds with a colour
// and counts its draws (optionally marked as an image filter or a 3-D object).

#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_BuiltinControls.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Colour.h"
#include "support/golden_png.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kit
{

class ContainerViewMan : public AM_ViewMan
{
public:
    explicit ContainerViewMan(AM_View_Interface* vi = nullptr) : AM_ViewMan(vi, nullptr, nullptr)
    {
        previousBuiltins = AM_ControlTypeRegistry::getBuiltinTypes();
        AM_installBuiltinControls();
        initBuiltins();
    }
    ~ContainerViewMan() override
    {
        delete rootPane;
        rootPane = nullptr;
        AM_ControlTypeRegistry::setBuiltinTypes(previousBuiltins);
    }
    AM_Context* getContext() override { return context.get(); }
    void setTracked(AM_ViewControl* control) { trackedControl = control; }

    // A root pane of the size, in play mode, visible, and a window context of the same size.
    AM_View_Pane* makeRoot(float w, float h)
    {
        auto* root = static_cast<AM_View_Pane*>(createControl("Pane", nullptr));
        root->setBounds({0, 0, w, h});
        root->setName("Root");
        addRootPane(root, false);
        root->setEditMode(false);
        root->setVisible(true, 0xffffffffu, false);
        context = std::make_unique<AM_AGG_Context>(static_cast<int>(w), static_cast<int>(h));
        return root;
    }
    // A control of a registered kind under the parent, in play mode.
    template <class T = AM_ViewControl>
    T* add(const char* type, AM_ViewControl* parent, const AM_Rect& b, uint32_t mask = 0xffffffffu)
    {
        AM_ViewControl* control = createControl(type, &b);
        control->setStateFlags(control->getStateFlags() & ~AM_State_EditMode);
        parent->addChild(control, mask, false);
        return static_cast<T*>(control);
    }
    // Paints the whole tree into the window context.
    void paint()
    {
        context->beginPaint();
        const AM_Rect all = rootPane->getBounds();
        rootPane->paintTree(context.get(), all, true, true, true);
    }
    std::array<uint8_t, 4> pixel(int x, int y) const
    {
        const uint8_t* p = context->getPixelMap().bits() + (static_cast<size_t>(y) * context->getWidth() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint8_t> image() const
    {
        const uint8_t* bits = context->getPixelMap().bits();
        return std::vector<uint8_t>(bits, bits + context->getPixelMap().byteSize());
    }
    // Empty when the window context matches the golden picture tests/gui/controls/golden/<name>.png.
    std::string golden(const char* name) const
    {
        return golden::compare(std::string("tests/gui/controls/golden/") + name + ".png",
                               context->getPixelMap().bits(), context->getWidth(), context->getHeight());
    }

    std::unique_ptr<AM_AGG_Context> context;

private:
    AM_ControlTypeRegistry::BuiltinTypes previousBuiltins = nullptr;
};

// Fills its bounds with its colour and counts its draws.
class Block : public AM_ViewControl
{
public:
    Block(AM_ViewMan* viewMan, const AM_Rect& b, uint32_t rgba, int32_t kind = 0)
        : AM_ViewControl(viewMan, b), rgba(rgba)
    {
        setup(kind, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        stateFlags &= ~AM_State_EditMode;
    }
    void draw(AM_Context* context) override
    {
        ++draws;
        context->setColourPacked(rgba);
        context->fillRect(bounds);
    }
    uint32_t rgba;
    int draws = 0;
};

inline Block* addBlock(AM_ViewControl* parent, const AM_Rect& b, uint32_t rgba, int32_t kind = 0,
                       uint32_t mask = 0xffffffffu)
{
    auto* block = new Block(parent->getViewMan(), b, rgba, kind);
    parent->addChild(block, mask, false);
    return block;
}

using Pixel = std::array<uint8_t, 4>;

} // namespace kit
