// The image-filter controls: what each does to the test image (golden pictures), what leaves the image alone
// (neutral settings, design mode, transparent areas), paint order among siblings, script settings, and settings
// from scripts far outside their ranges.

#include "gui/controls/AM_View_BumpFilter.h"
#include "gui/controls/AM_View_Shadow.h"
#include "gui/controls/AM_View_StandardFilter.h"

#include "effect_test_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Paints filters over a small test pane and compares the pixels with stored pictures, with an
// unfiltered painting or with a second set of settings. Tests add filters to a TestPane, set their
// fields or script properties, paint, then read the buffer. A filter works on what is already in
// the buffer, so the order in which children are added decides what it affects. Tests that compare
// several paintings make a new pane for each, so that filters do not pile up.
struct ImageFilterTest : ::testing::Test
{
    rig::Editor editor;
    std::unique_ptr<effects::TestPane> pane = editor.make<effects::TestPane>(AM_Rect{0, 0, 72, 48});

    std::vector<uint8_t> unfiltered()
    {
        effects::TestPane plain(editor.viewMan(), pane->getBounds());
        plain.paint();
        return plain.pixels();
    }
};

TEST_F(ImageFilterTest, GoldenPictures)
{
    struct Case
    {
        const char* golden;
        // A plain function pointer is enough because the lambdas below capture nothing; all they
        // need comes in through the pane.
        void (*setUp)(effects::TestPane&);
    };
    const Case cases[] = {
        {"standard_filter", [](effects::TestPane& p) {
             // The filter's own rectangle covers only a corner of the pane, but by default the
             // effect spans the parent's bounds.
             auto* f = p.add<AM_View_StandardFilter>({0, 0, 10, 10});
             f->gauss = 3.0f;
             f->hue = 0.25f;
             f->brightness = 0.1f;
         }},
        {"bump_filter", [](effects::TestPane& p) {
             auto* f = p.add<AM_View_BumpFilter>({0, 0, 10, 10});
             f->highLight = 2.0f;
             f->shade = 2.0f;
         }},
        {"shadow", [](effects::TestPane& p) {
             auto* f = p.add<AM_View_Shadow>({0, 0, 10, 10});
             f->highLight = 2.0f;
             f->shade = 2.0f;
             f->depth = 0.6f;
             f->softness = 0.5f;
             f->distance = 4.0f;
             f->blur = 0.6f;
         }},
    };
    for (const Case& c : cases)
    {
        // Names the picture in each failure message, since the cases share the same check.
        SCOPED_TRACE(c.golden);
        auto own = editor.make<effects::TestPane>(pane->getBounds());
        c.setUp(*own);
        own->paint();
        EXPECT_EQ(effects::matchesGolden(c.golden, *own), "");
    }
}

TEST_F(ImageFilterTest, NeutralSettingsAndDesignModeChangeNothing)
{
    const std::vector<uint8_t> plain = unfiltered();
    {
        auto own = editor.make<effects::TestPane>(pane->getBounds());
        own->add<AM_View_StandardFilter>({0, 0, 10, 10});
        // At alpha 0 the shadow must add nothing, whatever its other settings are.
        own->add<AM_View_Shadow>({0, 0, 10, 10})->alpha = 0.0f; // inside on or off changes nothing either
        own->paint();
        EXPECT_EQ(own->pixels(), plain);
    }
    {
        auto own = editor.make<effects::TestPane>(pane->getBounds());
        auto* shadow = own->add<AM_View_Shadow>({0, 0, 10, 10});
        shadow->blur = 1.0f; // the smoothing keeps nothing of the offset alpha
        shadow->inside = true;
        own->paint();
        EXPECT_EQ(own->pixels(), plain);
    }
    {
        auto own = editor.make<effects::TestPane>(pane->getBounds());
        // Outside design mode this alpha would fade the picture, so equal pixels show that the
        // filter was skipped.
        own->add<AM_View_StandardFilter>({0, 0, 10, 10})->alpha = 0.2f;
        own->add<AM_View_BumpFilter>({0, 0, 10, 10});
        own->add<AM_View_Shadow>({0, 0, 10, 10})->highLight = 1.0f;
        own->setEditMode(true);
        own->paint(false); // the filters only; design frames are drawn on top of everything
        EXPECT_EQ(own->pixels(), plain);
        own->paint(true);
        EXPECT_NE(own->pixels(), plain);
        // Painting again without frames must give the plain picture, which shows that the frames
        // of the last painting do not stay in the buffer.
        own->paint(false);
        EXPECT_EQ(own->pixels(), plain);
    }
}

TEST_F(ImageFilterTest, TransparentAreasStayTransparentUnderTheBump)
{
    // With the image off nothing is drawn, so the strong bump settings have only empty pixels to
    // work on.
    pane->drawsImage = false;
    auto* bump = pane->add<AM_View_BumpFilter>({0, 0, 10, 10});
    bump->highLight = 10.0f;
    bump->shade = 10.0f;
    pane->paint();
    for (uint8_t b : pane->pixels())
        ASSERT_EQ(b, 0);
}

TEST_F(ImageFilterTest, SiblingsPaintedAfterAFilterStayUnfiltered)
{
    pane->add<AM_View_StandardFilter>({0, 0, 10, 10})->alpha = 0.5f;
    pane->add<effects::Painter>({50, 2, 10, 6});
    pane->paint();
    uint8_t px[4];
    // The point lies inside the painter's area, x 50 to 60 and y 2 to 8. The painter was added
    // after the filter, so it keeps full alpha.
    pane->buffer.getPixel(px, 55, 5); // the painter, drawn after the fade
    EXPECT_EQ(px[3], 255);
    pane->buffer.getPixel(px, 20, 20); // the rectangle drawn before: half faded
    // Half of 255 is 127.5, and the tolerance of 2 leaves room for rounding. The point is also
    // outside the filter's own 10 x 10 rectangle, so the fade covers the whole parent.
    EXPECT_NEAR(px[3], 127, 2);
}

TEST_F(ImageFilterTest, FiltersNeedATarget)
{
    // Without a parent there is no buffer to work on: painting goes on and nothing breaks.
    AM_View_StandardFilter loose(editor.viewMan(), {0, 0, 10, 10});
    // Visible and out of design mode, so that the missing parent is the only reason left for the
    // filter to do nothing.
    loose.setVisible(true, 0xffffffffu, false);
    loose.setEditMode(false);
    // Alpha 0 would wipe the pixel from 255 to 0 if the filter acted, so even a partial effect
    // shows.
    loose.alpha = 0.0f;
    AM_AGG_Context other(20, 20);
    other.beginPaint();
    other.setColour(1, 1, 1, 1);
    other.fillRect({0, 0, 20, 20});
    loose.paintTree(&other, {0, 0, 20, 20}, true, true, false);
    uint8_t px[4];
    EXPECT_EQ(other.getPixel(px, 5, 5)[3], 255);

    // A painted context of the parent's size is worked on directly.
    auto* fade = pane->add<AM_View_StandardFilter>({0, 0, 10, 10});
    fade->alpha = 0.0f;
    // The same size as the pane, 72 x 48. The filter is painted into it directly, without the
    // pane's own paint().
    AM_AGG_Context window(72, 48);
    window.beginPaint();
    window.setColour(1, 1, 1, 1);
    window.fillRect({0, 0, 72, 48});
    fade->paintTree(&window, {0, 0, 72, 48}, true, true, false);
    EXPECT_EQ(window.getPixel(px, 5, 5)[3], 0);
}

TEST_F(ImageFilterTest, ScriptSettings)
{
    // Room for the largest table a control may describe, because describeProperties fills the
    // array it is given.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    struct Case
    {
        AM_ViewControl* control;
        int count;
        std::vector<std::string> written; // "name=value" of the values a fresh control writes
    };
    auto* standard = pane->add<AM_View_StandardFilter>({0, 0, 10, 10});
    auto* bump = pane->add<AM_View_BumpFilter>({0, 0, 10, 10});
    auto* shadow = pane->add<AM_View_Shadow>({0, 0, 10, 10});
    const Case cases[] = {
        // A fresh filter blends its overlay with "overlay", though the table's default is "selected".
        {standard, 10, {"Colour BlendMode=overlay"}},
        {bump, 2, {"highLight=1.00", "shade=1.00"}},
        // A fresh shadow holds depth and softness 0, which differs from the table's 0.5, and "inside" off.
        {shadow, 10, {"inside=NO", "depth=0.00", "softness=0.00"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control->getName());
        const int n = c.control->describeProperties(entries);
        // The loop below reads n entries, so a wrong count ends the test here.
        ASSERT_EQ(n, c.count);
        std::vector<std::string> written;
        for (int i = 0; i < n; ++i)
        {
            std::string text;
            // Keeps only values that differ from the table's default and can be written as text.
            // Their order is that of the table, and the comparison depends on it.
            if (!entries[i].isDefault() && entries[i].formatValue(text))
                written.push_back(std::string(entries[i].name) + "=" + text);
        }
        EXPECT_EQ(written, c.written);
    }
    EXPECT_EQ(std::string(standard->getName()).rfind("Standard Filter ", 0), 0u);
    EXPECT_EQ(std::string(bump->getName()).rfind("Bump ", 0), 0u);
    EXPECT_EQ(std::string(shadow->getName()).rfind("Shadow ", 0), 0u);
    // Comparing the masked value with the flag itself also holds if the flag has more than one
    // bit.
    EXPECT_EQ(standard->getFlags() & AM_ObjectFlag_ImageFilter, AM_ObjectFlag_ImageFilter);

    standard->setProperty("Colour BlendMode", 0, "multiply");
    EXPECT_EQ(standard->blendMode, 2);
    shadow->setProperty("ParentBounds", 0, "NO");
    // With "NO" the effect shrinks to the shadow's own 10 x 10 rectangle; "YES" brings back the
    // pane's 72 x 48.
    EXPECT_EQ(shadow->getEffectBounds(), shadow->getBounds());
    shadow->setProperty("ParentBounds", 0, "YES");
    EXPECT_EQ(shadow->getEffectBounds(), pane->getBounds());
}

TEST_F(ImageFilterTest, SettingsFarOutsideTheirRangesActAsTheirLimits)
{
    // Settings go in as text through setProperty, the way a script sets them, not through the
    // fields. The pixels are returned by value, so they outlive the pane made here.
    auto paintWith = [&](const char* distance, const char* highLight, const char* gauss) {
        auto own = editor.make<effects::TestPane>(pane->getBounds());
        auto* shadow = own->add<AM_View_Shadow>({0, 0, 10, 10});
        shadow->setProperty("distance", 0, distance);
        shadow->setProperty("highLight", 0, highLight);
        // A fresh shadow has depth 0, so depth gets a value here, the same in all four paintings.
        shadow->setProperty("depth", 0, "0.5");
        own->add<AM_View_StandardFilter>({0, 0, 10, 10})->setProperty("gauss", 0, gauss);
        // The distance text also serves as the bump's shade, so one argument tests the limits of
        // two settings.
        own->add<AM_View_BumpFilter>({0, 0, 10, 10})->setProperty("shade", 0, distance);
        own->paint();
        return own->pixels();
    };
    // The upper limits give the same picture as the huge values: 20 for distance, 4 for highLight,
    // 10 for gauss.
    EXPECT_EQ(paintWith("1000000000", "1000000000", "1000000000"), paintWith("20", "4", "10"));
    // The lower limit of gauss is 1, not 0, so -7 must paint like 1.
    EXPECT_EQ(paintWith("-1000000000", "-5", "-7"), paintWith("0", "0", "1"));
}

} // namespace
