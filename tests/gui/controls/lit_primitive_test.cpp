// Lit primitives and lights inside an offscreen pane of a real view manager: what the scene looks like (golden
// pictures), flat ambient discs without lights, hard and soft shadows, the colour fall-backs, the settings that
// take no part in drawing, and the limits on the lights that shade one pixel and the primitives that shadow it.

#include "gui/controls/AM_ViewLight.h"
#include "gui/controls/AM_ViewPrimitive.h"

#include "container_test_kit.h"

#include <gtest/gtest.h>

namespace
{

using kit::Pixel;

class LitPrimitiveTest : public ::testing::Test
{
protected:
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(120, 80);
    AM_View_Pane* pane = makePane();
    AM_Colour red{nullptr, "red", 0xff0000ffu};
    AM_Colour blue{nullptr, "blue", 0x3050e0ffu};
    AM_Colour gold{nullptr, "gold", 0xffd040ffu};

    AM_View_Pane* makePane()
    {
        auto* p = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 120, 80});
        p->setProperty("colours", 0, "black");
        p->setProperty("useOffscreen", 0, "YES");
        p->setProperty("keepOffscreenCached", 0, "NO"); // every paint traces the scene again
        return p;
    }
    AM_ViewPrimitive* primitive(const AM_Rect& b, int shape)
    {
        auto* p = viewMan.add<AM_ViewPrimitive>("ViewPrimitive", pane, b);
        p->baseShape = shape;
        return p;
    }
    // A thin slab under the whole pane.
    void addSlab()
    {
        auto* slab = primitive({0, 0, 120, 80}, AM_ViewPrimitive::kBox);
        slab->extent1 = 0.5f;
        slab->extent2 = 0.5f;
        slab->extrusion = 2.0f;
    }
    // A tall block standing at (60, 40) and a light low on its right (centre (100, 40)): the block's shadow falls
    // to the left, over (45, 40).
    AM_ViewLight* addBlockAndLamp()
    {
        auto* block = primitive({60, 30, 20, 20}, AM_ViewPrimitive::kBox);
        block->extrusion = 40.0f;
        block->extent2 = 0.5f;
        AM_ViewLight* lamp = light(0, 0, 7); // (60, 40) at height 49
        lamp->setBounds({90, 30, 20, 20});
        return lamp;
    }
    AM_ViewLight* light(float x, float y, float z)
    {
        auto* l = viewMan.add<AM_ViewLight>("ViewLight", pane, {0, 0, 120, 80});
        l->x = x;
        l->y = y;
        l->z = z;
        return l;
    }
};

TEST_F(LitPrimitiveTest, SceneGolden)
{
    auto* sphere = primitive({8, 20, 36, 36}, AM_ViewPrimitive::kSphere);
    sphere->setColour(&red, AM_ViewPrimitive::kColourDiffuse);
    sphere->specular = 20.0f;
    auto* box = primitive({46, 14, 30, 50}, AM_ViewPrimitive::kBox);
    box->setColour(&blue, AM_ViewPrimitive::kColourDiffuse);
    box->bevel = 0.5f;
    box->extent2 = 0.45f;
    auto* cylinder = primitive({80, 24, 32, 32}, AM_ViewPrimitive::kCylinder);
    cylinder->setColour(&gold, AM_ViewPrimitive::kColourDiffuse);
    cylinder->capStyle = 0;
    cylinder->extent2 = 0.45f;
    cylinder->radius = 0.6f;
    light(-6, -6, 8)->softness = 0.5f;
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("lit_scene"), "");
}

TEST_F(LitPrimitiveTest, WithoutLightsASphereIsAFlatAmbientDisc)
{
    auto* sphere = primitive({40, 20, 40, 40}, AM_ViewPrimitive::kSphere);
    sphere->radius = 0.25f; // 10 pixels around (60, 40)
    sphere->setColour(&red, AM_ViewPrimitive::kColourDiffuse); // the empty ambient slot takes the diffuse colour
    viewMan.paint();
    const Pixel ambient{26, 0, 0, 255}; // 0.1 x red
    for (auto [x, y] : {std::pair{60, 40}, {52, 40}, {60, 33}, {66, 45}})
        EXPECT_EQ(viewMan.pixel(x, y), ambient) << x << "," << y;
    for (auto [x, y] : {std::pair{60, 28}, {48, 40}, {10, 10}})
        EXPECT_EQ(viewMan.pixel(x, y), (Pixel{0, 0, 0, 255})) << x << "," << y;
}

TEST_F(LitPrimitiveTest, ColourFallBacks)
{
    // An empty diffuse slot is white: the ambient and specular slots follow it.
    auto* sphere = primitive({40, 20, 40, 40}, AM_ViewPrimitive::kSphere);
    sphere->radius = 0.25f;
    sphere->ambient = 0.5f;
    viewMan.paint();
    EXPECT_EQ(viewMan.pixel(60, 40), (Pixel{128, 128, 128, 255}));
    sphere->setColour(&blue, AM_ViewPrimitive::kColourAmbient);
    viewMan.paint();
    EXPECT_EQ(viewMan.pixel(60, 40), (Pixel{24, 40, 112, 255}));
}

TEST_F(LitPrimitiveTest, ShadowOnTheSlab)
{
    // The light low on the right: the tall block throws its shadow to the left onto the slab, for a hard light
    // and for a larger one alike where the block stands squarely in the way.
    addSlab();
    AM_ViewLight* lamp = addBlockAndLamp();
    for (float size : {1.0f, 3.0f})
    {
        SCOPED_TRACE(size);
        lamp->size = size;
        viewMan.paint();
        EXPECT_EQ(viewMan.pixel(45, 40), (Pixel{26, 26, 26, 255})); // in the shadow: ambient only
        EXPECT_GT(viewMan.pixel(45, 10)[0], 60);                    // beside the shadow: lit
    }
}

TEST_F(LitPrimitiveTest, StoredOnlySettingsChangeNothing)
{
    auto* box = primitive({20, 10, 80, 60}, AM_ViewPrimitive::kBox);
    box->setColour(&blue, AM_ViewPrimitive::kColourDiffuse);
    box->bevel = 0.4f;
    auto* lamp = light(-5, -5, 6);
    viewMan.paint();
    const std::vector<uint8_t> before = viewMan.image();
    box->specDepth = 0.9f;
    box->reflection = 1.0f;
    box->parentBounds = true;
    box->setColour(&red, AM_ViewPrimitive::kColourReflection);
    lamp->fallOff = 0.0f;
    viewMan.paint();
    EXPECT_EQ(viewMan.image(), before);
}

TEST_F(LitPrimitiveTest, AtMostThirtyTwoLightsShadeAPixel)
{
    auto* sphere = primitive({40, 20, 40, 40}, AM_ViewPrimitive::kSphere);
    sphere->radius = 0.25f;
    sphere->ambient = 0.0f;
    sphere->diffuse = 0.005f;
    for (int i = 0; i < 8; ++i)
        light(0, 0, 8);
    const auto brightness = [](const std::vector<uint8_t>& image) {
        long sum = 0;
        for (uint8_t byte : image)
            sum += byte;
        return sum;
    };
    viewMan.paint();
    const std::vector<uint8_t> eight = viewMan.image();
    EXPECT_GT(viewMan.pixel(60, 40)[0], 0);
    for (int i = 0; i < 24; ++i)
        light(0, 0, 8);
    viewMan.paint();
    const std::vector<uint8_t> thirtyTwo = viewMan.image();
    EXPECT_GT(brightness(thirtyTwo), brightness(eight)); // every one of the 32 adds its light
    for (int i = 0; i < 8; ++i)
        light(0, 0, 8);
    viewMan.paint();
    EXPECT_EQ(viewMan.image(), thirtyTwo);
}

TEST_F(LitPrimitiveTest, ThePrimitivesAfterTheThirtySecondStillCastShadows)
{
    addSlab();
    // Forty small boxes in a corner, away from the light's way to the point looked at.
    for (int i = 0; i < 40; ++i)
        primitive({2.0f + static_cast<float>(i % 8), 70.0f + static_cast<float>(i / 8), 1, 1}, AM_ViewPrimitive::kBox);
    addBlockAndLamp();
    viewMan.paint();
    EXPECT_EQ(viewMan.pixel(45, 40), (Pixel{26, 26, 26, 255})); // in the 42nd primitive's shadow
}

TEST_F(LitPrimitiveTest, ScriptSettings)
{
    auto* p = primitive({0, 0, 10, 10}, AM_ViewPrimitive::kCylinder);
    auto* l = light(0, 0, 0);
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    ASSERT_EQ(p->describeProperties(entries), 15);
    EXPECT_STREQ(entries[12].name, "parent bounds");
    ASSERT_EQ(l->describeProperties(entries), 8);
    EXPECT_EQ(p->getFlags() & AM_ObjectFlag_Object3D, AM_ObjectFlag_Object3D);
    EXPECT_EQ(l->getFlags() & AM_ObjectFlag_Object3D, AM_ObjectFlag_Object3D);
    EXPECT_EQ(p->getPortValue(0), nullptr);
    EXPECT_EQ(std::string(p->getName()).rfind("ViewPrimitive ", 0), 0u);
    EXPECT_EQ(std::string(l->getName()).rfind("ViewLight ", 0), 0u);
    EXPECT_EQ(l->getEffectBounds(), pane->getBounds());
}

} // namespace
