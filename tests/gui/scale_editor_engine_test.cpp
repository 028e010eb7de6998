// The scale editor on the engine: the product itself declares no scale block, so an engine of the audio framework
// holds a module with a 16-byte key/velocity scale block (and a 24-byte one), behind the adapters' view interface.
// A GUI script binds a key-scale editor and a velocity-scale editor (property "scaleVal") to the same block. Points
// dragged through the editor's input reach the module's block, each editor in its own half; the other editor
// follows; the state written by the engine carries the edit; a larger block receives zeros after the scale. A
// golden picture shows both editors.

#include "AudioModulesFrame/audio_manager_test_product.h"
#include "editor_test_kit.h"
#include "gui/controls/AM_View_Scale4.h"
#include "gui/render/AM_Colour.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace editor_test;

namespace
{
class ScaleModule : public AM_AudioObject
{
public:
    struct State
    {
        uint8_t scale[16];
        uint8_t wide[24];
    };

    ScaleModule(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name)
    {
        configure(0, 2, 2, 0, 0);
        describe(0, "KScl", "Key Scale", 16.0f);
        describe(1, "Wide", "Wide Scale", 24.0f);
    }
    int getStateSize() override { return static_cast<int>(sizeof(State)); }
    const AM_ParameterInfo* getParameterDescriptor(int i) override { return i == 0 || i == 1 ? &records[i] : nullptr; }
    void* getParameterAddress(int i) override
    {
        State* s = state();
        if (!s)
            return nullptr;
        return i == 0 ? static_cast<void*>(s->scale) : (i == 1 ? static_cast<void*>(s->wide) : nullptr);
    }
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo*) override { return run; }
    static void run(int*, int*, AM_ModuleRunRecord*, AM_ProcessInfo*) {}
    State* state() { return reinterpret_cast<State*>(stateMemory); }
    uint32_t word(int w) const
    {
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const State*>(stateMemory)->scale + 4 * w, 4);
        return v;
    }

private:
    void describe(int i, const char* shortName, const char* longName, float size)
    {
        AM_ParameterInfo& p = records[i];
        p = AM_ParameterInfo{};
        p.index = i;
        std::strncpy(p.shortName, shortName, 7);
        std::strncpy(p.longName, longName, 59);
        p.type = AM_View_Scale4::kScaleTypeWord;
        p.maxValue = size;
        p.moduleIndex = -1;
        p.localIndex = i;
        p.publishedIndex = -1;
    }
    AM_ParameterInfo records[2];
};

const char kScript[] = "CONTROL type='Scale4' name='Keys' bounds='10 10 132 68' parent='root'\n"
                       "PARAMETER control='Keys' port='Scale' module='Scale1' parameter='KScl'\n"
                       "CONTROL type='Scale4' name='Velocities' bounds='160 10 132 68' parent='root'\n"
                       "PROPERTY control='Velocities' name='scaleVal' id='0' value='YES'\n"
                       "PARAMETER control='Velocities' port='Scale' module='Scale1' parameter='KScl'\n"
                       "CONTROL type='Scale4' name='Wide' bounds='310 10 132 68' parent='root'\n"
                       "PARAMETER control='Wide' port='Scale' module='Scale1' parameter='Wide'\n";

class ScaleEditorOnTheEngine : public ::testing::Test
{
protected:
    ScaleEditorOnTheEngine()
    {
        writeFile(home.scripts() + "ScaleTest.txt", kScript);
        module = dynamic_cast<ScaleModule*>(engine->getModuleByName("Scale1"));
        // The block as a preset would leave it: the initial key and velocity curves.
        const uint32_t initial[4] = {0x30405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu};
        if (module)
            std::memcpy(module->state()->scale, initial, sizeof initial);
        viewMan.setProcessDescription(*engine->getPluginInfo());
        viewMan.setPath(3, home.scripts().c_str());
        viewMan.setPath(4, (home.root + "/Images/").c_str());
        viewMan.setPath(5, (home.root + "/Fonts/").c_str());
        AM_Rect rect{0.0f, 0.0f, 450.0f, 90.0f};
        viewMan.openEditor(rect);
    }
    static std::unique_ptr<amtest::TestProduct> makeEngine()
    {
        auto made = std::make_unique<amtest::TestProduct>(
            [](amtest::TestProduct& p) { p.addModule(new ScaleModule(&p, "Scale1: Scale1")); });
        made->setup();
        made->prepare();
        // The editor reads the script named after the product, in play mode as a shipped product opens it.
        AM_PluginInfo* info = made->getPluginInfo();
        std::snprintf(info->productName, sizeof info->productName, "%s", "ScaleTest");
        info->editorFlag = 0;
        return made;
    }
    AM_View_Scale4* editorNamed(const char* name) { return findControl<AM_View_Scale4>(viewMan, name); }
    void gesture(AM_Point from, AM_Point to)
    {
        viewMan.handleMouseDown({std::round(from.x), std::round(from.y)}, 0);
        viewMan.handleMouseDrag({std::round(to.x), std::round(to.y)}, 0);
        viewMan.handleMouseUp({std::round(to.x), std::round(to.y)}, 0);
    }

    LogCapture log;
    ScratchHome home;
    std::unique_ptr<amtest::TestProduct> engine = makeEngine();
    ScaleModule* module = nullptr;
    EngineInterface viewInterface{engine.get()};
    HeadlessViewMan viewMan{&viewInterface};
};

TEST_F(ScaleEditorOnTheEngine, PointsDraggedInEitherEditorReachTheEnginesBlock)
{
    ASSERT_NE(module, nullptr);
    AM_View_Scale4* keys = editorNamed("Keys");
    AM_View_Scale4* velocities = editorNamed("Velocities");
    ASSERT_TRUE(keys && velocities);
    ASSERT_EQ(velocities->getMode(), AM_View_Scale4::kVelocityScale);
    ASSERT_EQ(keys->xByte(1), 64) << "the editor shows the engine's block";

    // Key point 1 (note 64) dragged right and down: a new note and level in the first two words only.
    const AM_Point k = keys->keyPoint(1);
    gesture(k, {k.x + 20.0f, k.y + 20.0f});
    const int note = keys->xByte(1), level = keys->yByte(1);
    EXPECT_GT(note, 64);
    EXPECT_LT(level, 127);
    EXPECT_EQ(module->word(0), 0x30005060u | static_cast<uint32_t>(note) << 16);
    EXPECT_EQ(module->word(1), 0x7f007f7fu | static_cast<uint32_t>(level) << 16);
    EXPECT_EQ(module->word(2), 0x30405060u);
    EXPECT_EQ(velocities->block()[0], module->word(0)) << "the other editor follows the block";

    // Velocity point 3 dragged to the bottom left passes the three others.
    const AM_Point v = velocities->velocityPoint(3);
    gesture(v, {v.x - 200.0f, v.y + 200.0f});
    EXPECT_EQ(module->word(2), 0x00304050u);
    EXPECT_EQ(module->word(3), 0x007f7f7fu);
    EXPECT_EQ(module->word(0), keys->block()[0]);
    EXPECT_EQ(keys->block()[2], 0x00304050u);

    // The engine's state carries the edited block.
    int length = 0;
    const char* text = engine->getState(&length);
    ASSERT_NE(text, nullptr);
    const std::string state(text, static_cast<size_t>(length));
    std::memset(module->state()->scale, 0, 16);
    engine->setState(const_cast<char*>(state.c_str()), length, 0);
    EXPECT_EQ(module->word(2), 0x00304050u);

    // A block parameter larger than the scale gets zeros after it.
    std::memset(module->state()->wide, 0x55, 24);
    AM_View_Scale4* wide = editorNamed("Wide");
    ASSERT_NE(wide, nullptr);
    const AM_Point w = wide->keyPoint(0);
    gesture(w, {w.x, w.y + 10.0f});
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(module->state()->wide[i], 0) << i;
}

TEST_F(ScaleEditorOnTheEngine, Picture)
{
    AM_View_Scale4* keys = editorNamed("Keys");
    AM_View_Scale4* velocities = editorNamed("Velocities");
    ASSERT_TRUE(keys && velocities);
    const uint32_t curves[4] = {0x243c5a6eu, 0x10507f60u, 0x08305070u, 0x20406a7fu};
    std::memcpy(module->state()->scale, curves, sizeof curves);
    AM_ParameterInfo* record = viewInterface.findParameter("Scale1", "KScl");
    ASSERT_NE(record, nullptr);
    viewInterface.parameterChanged(record->index, viewInterface.getParameterValue(record->index, nullptr));
    AM_Colour background(nullptr, nullptr, 0x20262cffu), border(nullptr, nullptr, 0x8890a0ffu),
        line(nullptr, nullptr, 0x60d0ffffu), dot(nullptr, nullptr, 0xffffffffu);
    for (AM_View_Scale4* s : {keys, velocities})
    {
        s->setColour(&background, AM_View_Scale4::kColourBackground);
        s->setColour(&border, AM_View_Scale4::kColourBorder);
        s->setColour(&line, AM_View_Scale4::kColourLine);
        s->setColour(&dot, AM_View_Scale4::kColourDot);
    }
    const AM_Rect rect{0.0f, 0.0f, 300.0f, 90.0f};
    viewMan.context->clear();
    viewMan.render(rect);
    AM_AGG_Context& picture = *viewMan.context;
    EXPECT_EQ(golden::compare("tests/gui/golden/scale_editors.png", picture.getPixels(), picture.getWidth(),
                              picture.getHeight()),
              "");
    for (AM_View_Scale4* s : {keys, velocities})
        for (int slot = 0; slot < 4; ++slot)
            s->setColour(nullptr, slot);
}
} // namespace
