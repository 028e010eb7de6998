// Noise textures: the renderers through the alpha of what a buffer holds (transparent stays transparent, octaves 0
// gives black, the same seed the same cells), the noise control in a pane (golden pictures, equal settings equal
// textures) and the limits on script settings.

#include "gui/controls/AM_View_PNoise.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Noise.h"

#include "effect_test_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<uint8_t> pixelsOf(AM_Context& c)
{
    const uint8_t* p = static_cast<const AM_Context&>(c).getPixels();
    return {p, p + static_cast<size_t>(c.getWidth()) * c.getHeight() * 4};
}

// An opaque white buffer of w x h with a transparent left quarter.
std::unique_ptr<AM_AGG_Context> ground(int w, int h)
{
    auto c = std::make_unique<AM_AGG_Context>(w, h);
    c->clear();
    c->beginPaint();
    c->setColour(1, 1, 1, 1);
    c->fillRect({static_cast<float>(w / 4), 0, static_cast<float>(w - w / 4), static_cast<float>(h)});
    return c;
}

TEST(NoiseRenderers, TextureFollowsTheAlphaAlreadyThere)
{
    auto perlin = ground(40, 30);
    AM_Noise::renderPerlinNoise(perlin.get(), 1, 1, 2, 2, 8);
    auto cells = ground(40, 30);
    AM_Noise::renderCellNoise(cells.get(), 3, 4);
    for (AM_Context* c : {static_cast<AM_Context*>(perlin.get()), static_cast<AM_Context*>(cells.get())})
    {
        uint8_t px[4];
        int distinct = 0;
        int last = -1;
        for (int x = 10; x < 40; ++x)
        {
            c->getPixel(px, x, 15);
            EXPECT_EQ(px[3], 255);
            EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]); // grey
            distinct += px[0] != last;
            last = px[0];
        }
        EXPECT_GT(distinct, 5); // a texture, not a flat fill
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(c->getPixel(px, x, y)[3], 0);
    }
}

TEST(NoiseRenderers, EdgeCases)
{
    // No octaves: constant noise, every pixel black with its alpha kept.
    auto flat = ground(20, 10);
    AM_Noise::renderPerlinNoise(flat.get(), 1, 1, 2, 2, 0);
    uint8_t px[4];
    EXPECT_EQ(flat->getPixel(px, 15, 5)[0], 0);
    EXPECT_EQ(px[3], 255);

    // Cells: the same seed and zoom repeat, another seed differs.
    auto a = ground(32, 32);
    auto b = ground(32, 32);
    auto c = ground(32, 32);
    AM_Noise::renderCellNoise(a.get(), 7, 3);
    AM_Noise::renderCellNoise(b.get(), 7, 3);
    AM_Noise::renderCellNoise(c.get(), 8, 3);
    EXPECT_EQ(pixelsOf(*a), pixelsOf(*b));
    EXPECT_NE(pixelsOf(*a), pixelsOf(*c));

    // A buffer without pixels is left alone; octaves beyond the limit sum as many as the limit allows.
    AM_AGG_Context empty(0, 0);
    AM_Noise::renderPerlinNoise(&empty, 1, 1, 2, 2, 8);
    AM_Noise::renderCellNoise(&empty, 1, 1);
    EXPECT_EQ(AM_Noise::perlinNoise2D(0.3, 0.7, 2, 2, 1000000), AM_Noise::perlinNoise2D(0.3, 0.7, 2, 2, 9));
    EXPECT_EQ(AM_Noise::perlinNoise2D(0.3, 0.7, 2, 2, 0), 0.0);
    // Huge zooms keep the lattice arithmetic in range.
    auto far = ground(8, 8);
    AM_Noise::renderPerlinNoise(far.get(), 1.0e30f, 1.0e30f, 2, 9, 9);
    AM_Noise::renderCellNoise(far.get(), 2000000000, 1.0e30f);
}

TEST(NoiseRenderers, CellNoiseGolden)
{
    // The test pane's image (a rectangle and a disc) filled with cells.
    rig::Editor editor;
    auto pane = editor.make<effects::TestPane>(AM_Rect{0, 0, 72, 48});
    pane->paint();
    AM_Noise::renderCellNoise(&pane->buffer, 5, 3.0f);
    EXPECT_EQ(effects::matchesGolden("cell_noise", *pane), "");
}

struct NoiseControlTest : ::testing::Test
{
    rig::Editor editor;
};

TEST_F(NoiseControlTest, GoldenPictures)
{
    AM_Colour gradient{nullptr, "gradient", 0x1030a0ffu};
    gradient.addElement(new AM_Colour(nullptr, "top", 0xffe060ffu), 1.0f); // the gradient owns its stops
    struct Case
    {
        const char* golden;
        AM_Colour* colour;
    };
    for (const Case& c : {Case{"perlin_noise", nullptr}, Case{"perlin_noise_gradient", &gradient}})
    {
        SCOPED_TRACE(c.golden);
        auto pane = editor.make<effects::TestPane>(AM_Rect{0, 0, 72, 48});
        auto* noise = pane->add<AM_View_PNoise>({0, 0, 10, 10});
        noise->octaves = 5;
        noise->zoomX = 4.0f;
        noise->zoomY = 4.0f;
        noise->setColour(c.colour, AM_View_PNoise::kColourNoiseGradient);
        pane->paint();
        EXPECT_EQ(effects::matchesGolden(c.golden, *pane), "");
    }
}

TEST_F(NoiseControlTest, EqualSettingsDrawEqualTexturesAndDesignModeNone)
{
    auto a = editor.make<effects::TestPane>(AM_Rect{0, 0, 40, 30});
    auto b = editor.make<effects::TestPane>(AM_Rect{0, 0, 40, 30});
    a->add<AM_View_PNoise>({0, 0, 10, 10});
    b->add<AM_View_PNoise>({5, 5, 10, 10});
    a->paint();
    b->paint();
    EXPECT_EQ(a->pixels(), b->pixels());

    auto plain = editor.make<effects::TestPane>(AM_Rect{0, 0, 40, 30});
    plain->paint();
    b->setEditMode(true);
    b->paint(false); // without the design frames
    EXPECT_EQ(b->pixels(), plain->pixels());
}

TEST_F(NoiseControlTest, ScriptSettings)
{
    auto pane = editor.make<effects::TestPane>(AM_Rect{0, 0, 40, 30});
    auto* noise = pane->add<AM_View_PNoise>({0, 0, 10, 10});
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    ASSERT_EQ(noise->describeProperties(entries), 6);
    const char* names[] = {"Octaves", "Alpha", "Beta", "zoomX", "zoomY", "ParentBounds"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(entries[i].name, names[i]);
        EXPECT_TRUE(entries[i].isDefault()) << names[i];
    }
    EXPECT_EQ(std::string(noise->getName()).rfind("PNoise ", 0), 0u);
    EXPECT_EQ(noise->getEffectBounds(), pane->getBounds());
    noise->setProperty("ParentBounds", 0, "NO");
    EXPECT_EQ(noise->getEffectBounds(), noise->getBounds());

    // Octaves from a script beyond the limit draw what the limit draws.
    auto other = editor.make<effects::TestPane>(AM_Rect{0, 0, 40, 30});
    auto* many = other->add<AM_View_PNoise>({0, 0, 10, 10});
    noise->setProperty("Octaves", 0, "9");
    many->setProperty("Octaves", 0, "2000000000");
    pane->paint();
    other->paint();
    EXPECT_EQ(pane->pixels(), other->pixels());
}

} // namespace
