/*
 * Checks text measuring and drawing in AM_AGG_Context, taking FreeType's own metrics as the
 * independent reference for widths. The drawing tests set a font size, call beginPaint() and
 * drawText(), then reduce the buffer to the bounding box of its dark pixels and compare that box
 * with the expected pen start, width and baseline. Font size, font folder and resolved font paths
 * are static state that outlives a context, so the fixture resets it around every test, and the
 * font lookup test also resets it between its steps.
 */
#include "gui/render/AM_AGG_Context.h"

#include "png_test_writer.h"
#include "support/log_capture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>

namespace
{
constexpr const char* kVera = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";

// What FreeType itself says the text is wide: hinted advances plus kerning at the whole pixel size the font engine
// asks for (size x supersampling), divided by the supersampling.
double freeTypeWidth(const char* text, double pixelSize, double supersampling)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, kVera, 0, &face), 0);
    // Converts to 1/64 pixel units and drops the fraction, so size 10.5 becomes 672 and then 10
    // whole pixels. Rounding up instead would give the widths of an 11 pixel font.
    const auto whole = static_cast<FT_UInt>(static_cast<unsigned>(pixelSize * 64.0) >> 6);
    FT_Set_Pixel_Sizes(face, whole, whole);
    long x = 0;
    FT_UInt previous = 0;
    for (const char* p = text; *p; ++p)
    {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*p));
        // Glyph index 0 stands for "no glyph", so neither the first character nor one that follows
        // a missing glyph is kerned.
        if (previous)
        {
            FT_Vector kern{};
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern);
            x += kern.x;
        }
        FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
        x += face->glyph->advance.x;
        previous = index;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The sum is in 1/64 pixels at the enlarged size: 1920 is 30 pixels, or a width of 6 at
    // supersampling 5.
    return static_cast<double>(x) / 64.0 / supersampling;
}

// The bounds are inclusive, so a height is bottom - top + 1. They start inverted, which lets the
// first dark pixel set all four and leaves right at -1 if none is found.
struct InkBox
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

InkBox inkOf(const AM_AGG_Context& c)
{
    InkBox box;
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = 0; x < c.getWidth(); ++x)
        {
            uint8_t p[4];
            c.getPixel(p, x, y);
            // The text is dark on a light ground, so one channel is enough. The threshold ignores
            // faint antialiased fringes, which would otherwise widen the box.
            if (p[0] < 200)
            {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

class AggText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also done before the test, because it relies on no size being set and no font being
        // resolved yet.
        AM_AGG_Context::resetTextStateForTesting();
        ASSERT_TRUE(std::filesystem::exists(kVera));
    }
    void TearDown() override { AM_AGG_Context::resetTextStateForTesting(); }
};

TEST_F(AggText, WidthIsTheSumOfFreeTypeAdvancesAndKerning)
{
    const struct
    {
        // Size 10 and below is expected at five times its size and 10.5 at its own, so the cases
        // lie on both sides of the switch. Size 6 is measured at 30 pixels and divided by 5.
        float size;
        double supersampling;
    } cases[] = {{12, 1}, {24, 1}, {10, 5}, {10.5f, 1}, {6, 5}};
    AM_AGG_Context c(10, 10);
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.size);
        c.setFontSize(k.size);
        // The capitals in "AVATAR" form pairs that are usually kerned, so a plain sum of advances
        // would not be enough.
        for (const char* text : {"Hello", "AVATAR Type"})
            EXPECT_NEAR(c.getTextWidth(text), freeTypeWidth(text, k.size * k.supersampling, k.supersampling), 1e-4)
                << text;
    }
    EXPECT_EQ(c.getTextWidth(""), 0.0f);
    EXPECT_EQ(c.getTextWidth(nullptr), 0.0f);
}

TEST_F(AggText, WidthNeedsAUsableSize)
{
    AM_AGG_Context c(10, 10);
    EXPECT_EQ(AM_AGG_Context::getProcessFontSize(), 0.0f);
    EXPECT_EQ(c.getTextWidth("Hello"), 0.0f) << "no size set yet";
    // A negative size, one far too large and one that is not a number must all measure as 0
    // instead of reaching the font engine as a pixel size.
    for (float size : {-3.0f, 5000.0f, std::nanf("")})
    {
        c.setFontSize(size);
        EXPECT_EQ(c.getTextWidth("Hello"), 0.0f) << size;
    }
}

TEST_F(AggText, TextIsInkedInsideItsBox)
{
    const float size = 20;
    const AM_Rect rect{10, 10, 260, 40};
    struct Case
    {
        // Horizontal alignment 1 centres and 2 aligns right; 0 and the undefined value 7 both
        // start at the left edge.
        int hAlign, vCentre;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {7, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << "hAlign " << k.hAlign << " vCentre " << k.vCentre);
        AM_AGG_Context c(300, 70);
        c.beginPaint();
        c.setFontSize(size);
        // The expected start uses the width in whole pixels, so a fractional width does not shift
        // centred or right-aligned text by part of a pixel.
        const float w = std::floor(c.getTextWidth("Hello"));
        c.drawText("Hello", rect, k.hAlign, k.vCentre);
        const float startX = k.hAlign == 1 ? rect.x + (rect.width - w) / 2 : k.hAlign == 2 ? rect.x + rect.width - w
                                                                                          : rect.x;
        // At size 20 the baseline is 10 + 20 = 30 for text at the top and 10 + (20 + 40) / 2 = 40
        // for centred text. No letter of "Hello" goes below it, so the last inked row is 29 or 39.
        const float baseline = k.vCentre ? rect.y + (size + rect.height) / 2 : rect.y + size;
        const InkBox ink = inkOf(c);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, startX);
        EXPECT_LE(ink.left, startX + 4); // the left bearing of "H"
        EXPECT_LE(ink.right, startX + w + 1);
        EXPECT_GE(ink.right, startX + w - 4);
        EXPECT_EQ(ink.bottom, baseline - 1) << "Hello sits on the baseline";
        EXPECT_GE(ink.top, baseline - size);
        EXPECT_LE(ink.top, baseline - size * 0.6f);
    }
}

// The glyph cache holds 32 fonts (a font is a face at one size and scale): an editor drawn at several GUI sizes
// uses more, and text keeps drawing the same after the cache has had to make room.
TEST_F(AggText, MoreFontsThanTheCacheHoldsKeepDrawing)
{
    auto inkAt = [](float size) {
        AM_AGG_Context c(300, 70);
        c.beginPaint();
        c.setFontSize(size);
        c.drawText("Hello", AM_Rect{10, 10, 260, 40}, 0, 0);
        return inkOf(c);
    };
    const InkBox before = inkAt(20);
    ASSERT_FALSE(before.empty());
    // These are 50 sizes, 40 of them after size 20, which is more than the cache's 32 places. The
    // final drawing at 20 therefore cannot count on the font left by the first one.
    for (int size = 11; size <= 60; ++size)
        EXPECT_FALSE(inkAt(static_cast<float>(size)).empty()) << size;
    const InkBox after = inkAt(20);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(AggText, EveryGlyphRenderingModeInksTheSameBox)
{
    // The last value is no defined mode and must still give usable text.
    const int modes[] = {AM_AGG_Glyph_NativeMono, AM_AGG_Glyph_NativeGrey8, AM_AGG_Glyph_Outline,
                         AM_AGG_Glyph_AggMono,    AM_AGG_Glyph_AggGrey8,    99};
    for (int mode : modes)
    {
        SCOPED_TRACE(mode);
        AM_AGG_Context c(200, 40);
        c.setGlyphRendering(mode);
        c.beginPaint();
        c.setFontSize(16);
        const float w = c.getTextWidth("Hello");
        // The tolerance is a whole pixel here, since the modes need not agree on fractions of an
        // advance.
        EXPECT_NEAR(w, freeTypeWidth("Hello", 16, 1), 1.0);
        c.drawText("Hello", {4, 4, 190, 30}, 0, 0);
        const InkBox ink = inkOf(c);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, 4);
        EXPECT_LE(ink.right, 4 + w + 1);
        EXPECT_NEAR(ink.bottom, 4 + 16 - 1, 1);
        EXPECT_GE(ink.top, 4);
    }
}

TEST_F(AggText, BlanksMoveThePenAndDrawNothing)
{
    // A blank glyph has no pixels; drawing it to the right of the origin once overflowed its empty bounds.
    const int modes[] = {AM_AGG_Glyph_NativeMono, AM_AGG_Glyph_NativeGrey8, AM_AGG_Glyph_Outline,
                         AM_AGG_Glyph_AggMono, AM_AGG_Glyph_AggGrey8};
    for (int mode : modes)
    {
        SCOPED_TRACE(mode);
        AM_AGG_Context c(200, 40);
        c.setGlyphRendering(mode);
        c.beginPaint();
        c.setFontSize(16);
        // Two blanks in the middle test the pen movement, and the one at the end tests that it
        // adds no ink: the upper bound below is measured without it.
        c.drawText("H  H ", {30, 4, 160, 30}, 0, 0);
        const InkBox ink = inkOf(c);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, 30);
        // The second H stands after both blanks.
        EXPECT_GT(ink.right, 30 + c.getTextWidth("H  "));
        EXPECT_LE(ink.right, 30 + c.getTextWidth("H  H") + 1);
    }
}

TEST_F(AggText, SupersampledSizesAreDrawnAtTheirOwnSize)
{
    // FreeType's own rasterisers do not scale down, so they are not supersampled; the outline mode is emboldened
    // by its contour.
    const struct
    {
        int mode;
        int maxHeight;
    } cases[] = {{AM_AGG_Glyph_AggGrey8, 8},    {AM_AGG_Glyph_AggMono, 8},    {AM_AGG_Glyph_Outline, 10},
                 {AM_AGG_Glyph_NativeGrey8, 8}, {AM_AGG_Glyph_NativeMono, 8}};
    for (const auto& [mode, maxHeight] : cases)
    {
        SCOPED_TRACE(mode);
        AM_AGG_Context c(100, 30);
        c.setGlyphRendering(mode);
        c.beginPaint();
        c.setFontSize(8); // rasterised at 40 and scaled down by 5
        c.drawText("Hello", {2, 2, 90, 20}, 0, 0);
        const InkBox ink = inkOf(c);
        ASSERT_FALSE(ink.empty());
        // Text left at 40 pixels would be far taller than the limit. The lower bound of 5 rows
        // catches the opposite error, scaling down a glyph that was never enlarged.
        EXPECT_LE(ink.bottom - ink.top + 1, maxHeight);
        EXPECT_GE(ink.bottom - ink.top + 1, 5);
        EXPECT_LE(ink.right, 2 + c.getTextWidth("Hello") + 1);
    }
}

TEST_F(AggText, TextFollowsTheScaleAndTheBufferOrigin)
{
    AM_AGG_Context c(300, 100);
    // The buffer begins at view x 50, so the label at view x 60 starts at pixel (60 - 50) * 2 =
    // 20.
    c.setBufferRect({50, 0, 300, 100});
    c.setScale(2.0f);
    c.beginPaint();
    c.setFontSize(20);
    const float w = c.getTextWidth("Hello");
    c.drawText("Hello", {60, 5, 120, 40}, 0, 0);
    const InkBox ink = inkOf(c);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 28);
    // Widths are returned in view units and therefore count twice in pixels at scale 2.
    EXPECT_NEAR(ink.right, 20 + 2 * w, 6);
    EXPECT_EQ(ink.bottom, 2 * (5 + 20) - 1);
}

// An offscreen buffer of a pane at (300, 100): the pane's clip and its label's rectangle are in view units.
TEST_F(AggText, TextInAnOffscreenBufferAwayFromTheOriginIsClippedInViewUnits)
{
    for (const float clipWidth : {200.0f, 4.0f}) // the whole buffer; a clip the label lies right of
    {
        AM_AGG_Context c(200, 40);
        c.setOrigin(-300, -100);
        c.beginPaint();
        // The label begins at view x 305. The narrow clip ends at 304 and hides it completely;
        // with the wide one the ink starts at buffer x 305 - 300 = 5 plus the bearing of "H".
        c.clipTo({300, 100, clipWidth, 40});
        c.setFontSize(14);
        c.drawText("Hello", {305, 105, 100, 20}, 0, 0);
        const InkBox ink = inkOf(c);
        if (clipWidth < 5.0f)
        {
            EXPECT_TRUE(ink.empty());
            continue;
        }
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, 5);
        EXPECT_LE(ink.left, 8);
    }
}

TEST_F(AggText, TextOutsideTheClipOrWithoutGlyphsDrawsNothing)
{
    AM_AGG_Context c(100, 40);
    c.beginPaint();
    c.setFontSize(14);
    c.clipTo({0, 0, 50, 40});
    LogCapture log;
    ::testing::internal::CaptureStdout();
    // The text starts at x 60, right of the clip's edge at 50. Vera has its glyphs, so this call
    // must not add to the log either.
    c.drawText("Hello", {60, 0, 40, 20}, 0, 0);
    c.drawText("\xE4\xB8\x80\xE4\xB8\x80", {0, 0, 50, 20}, 0, 0); // two characters Vera lacks
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // One message for each of the two missing characters. The log is read before the width call
    // below, so output from that call would not be counted here.
    EXPECT_EQ(log.collected(), "no glyph...\nno glyph...\n");
    EXPECT_TRUE(inkOf(c).empty());
    EXPECT_EQ(c.getTextWidth("\xE4\xB8\x80"), 0.0f);
}

// Replacing "e" by its accented form may change the width only by the difference between the two
// letters, which holds if the two bytes are read as one character.
TEST_F(AggText, Utf8TextMeasuresByCharacter)
{
    AM_AGG_Context c(10, 10);
    c.setFontSize(14);
    // "e" with an acute accent, as UTF-8 and as the single character it stands for.
    EXPECT_FLOAT_EQ(c.getTextWidth("caf\xC3\xA9"), c.getTextWidth("cafe") - c.getTextWidth("e") +
                                                       c.getTextWidth("\xC3\xA9"));
    EXPECT_GT(c.getTextWidth("\xC3\xA9"), 0.0f);
    // Measured one by one, the two bytes count as separate characters; together they must be
    // narrower than that sum.
    EXPECT_LT(c.getTextWidth("\xC3\xA9"), c.getTextWidth("\xC3") + c.getTextWidth("\xA9"));
}

// Measuring resolves the font, so every step sets a size and calls getTextWidth() before it asks
// for the path. The reset between steps keeps a path found earlier from answering for the next
// setup.
TEST_F(AggText, FontsResolveToTheFolderVeraThenTheSystemVera)
{
    ScratchFolder folder;
    std::filesystem::copy_file(kVera, folder.file("Vera.ttf"));
    {
        AM_AGG_Context c(10, 10);
        c.setFontFolder((folder.path + "/").c_str());
        c.setFontSize(12);
        c.setFontFileName("VeraMono.ttf"); // a plain name is never looked up: the folder's Vera it is
        EXPECT_GT(c.getTextWidth("Hello"), 0.0f);
        EXPECT_EQ(std::string(AM_AGG_Context::getResolvedFontPath(false)), folder.file("Vera.ttf"));
        // Measuring and drawing keep separate paths, and nothing has been drawn yet, so this one
        // is still empty.
        EXPECT_EQ(std::string(AM_AGG_Context::getResolvedFontPath(true)), "") << "drawing resolves on its own";
    }
    AM_AGG_Context::resetTextStateForTesting();
    {
        AM_AGG_Context c(10, 10);
        c.setFontFolder(folder.path.c_str()); // without the trailing separator
        c.setFontSize(12);
        // Called for its side effect of resolving the font; the width itself does not matter.
        c.getTextWidth("x");
        EXPECT_EQ(std::string(AM_AGG_Context::getResolvedFontPath(false)), folder.file("Vera.ttf"));
    }
    AM_AGG_Context::resetTextStateForTesting();
    {
        AM_AGG_Context c(10, 10);
        // A folder without a Vera.ttf leads to the system font, so the width must match FreeType's
        // for that file.
        c.setFontFolder("/nonexistent/fonts/");
        c.setFontSize(12);
        EXPECT_NEAR(c.getTextWidth("Hello"), freeTypeWidth("Hello", 12, 1), 1e-4);
        EXPECT_EQ(std::string(AM_AGG_Context::getResolvedFontPath(false)), kVera);
    }
    AM_AGG_Context::resetTextStateForTesting();
    {
        AM_AGG_Context c(10, 10);
        c.setFontFileName("#VeraMono.ttf"); // "#" names are looked up among the system fonts
        c.setFontSize(12);
        EXPECT_GT(c.getTextWidth("Hello"), 0.0f);
        const std::string path = AM_AGG_Context::getResolvedFontPath(false);
        EXPECT_EQ(std::filesystem::path(path).filename(), "VeraMono.ttf");
    }
    AM_AGG_Context::resetTextStateForTesting();
    {
        AM_AGG_Context c(10, 10);
        // A "#" name containing a parent folder step is not found as such, and the result is the
        // plain path of the system Vera.
        c.setFontFileName("#../Vera.ttf");
        c.setFontSize(12);
        c.getTextWidth("x");
        EXPECT_EQ(std::string(AM_AGG_Context::getResolvedFontPath(false)), kVera);
    }
    const std::string longFolder(400, 'f');
    AM_AGG_Context c(10, 10);
    c.setFontFolder(longFolder.c_str());
    // A folder name of 400 characters is kept only up to 259. The fixture's TearDown() clears it
    // again for the following tests.
    EXPECT_EQ(std::string(AM_AGG_Context::getFontFolder()).size(), 259u);
}
} // namespace
