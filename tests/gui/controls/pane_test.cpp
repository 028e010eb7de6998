// The pane: layers from the script and the port, which children each layer shows, hidden-at-start panes,
// collapsing, page names, revealing a hidden child, its script lines, drawing, and painting through its cached
// offscreen buffer with compositing surfaces.

#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Surface.h"

#include "gui/controls/container_test_kit.h"

#include "gui/render/AM_Graphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

using kit::Block;
using kit::ContainerViewMan;

// Returns what one saving pass writes for a control: the second pass (writeProperties) when
// properties is true, otherwise the first (writeControl).
std::string written(AM_ViewControl* control, bool properties)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    if (properties)
        control->writeProperties(file);
    else
        control->writeControl(file);
    // open_memstream sets buffer and size only on a flush or close, so the text is copied after
    // this. The buffer belongs to the caller and is freed by hand.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

class PaneTest : public ::testing::Test
{
protected:
    // Must stay above root, whose initializer already calls it.
    ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(200, 120);
};

TEST_F(PaneTest, LayerPropertiesGrowTheLayersWithinThirtyTwo)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {10, 10, 50, 50});
    EXPECT_EQ(pane->getNumLayers(), 1);
    EXPECT_STREQ(pane->getLayerName(0), "Layer 1");
    // Naming id 3 on a pane with one layer also creates layers 1 and 2. Their default names count
    // from one, so index 1 is "Layer 2".
    pane->setProperty("layer", 3, "Four");
    EXPECT_EQ(pane->getNumLayers(), 4);
    EXPECT_STREQ(pane->getLayerName(1), "Layer 2");
    EXPECT_STREQ(pane->getLayerName(2), "Layer 3");
    EXPECT_STREQ(pane->getLayerName(3), "Four");
    // Out of range ids and a 33rd layer stay within the 32 names.
    pane->setProperty("layer", 32, "x");
    pane->setProperty("layer", -1, "x");
    EXPECT_EQ(pane->getNumLayers(), 4);
    // Id 31 is the last valid one and fills the pane to 32 layers. The 80 letters are cut to 31.
    pane->setProperty("layer", 31, std::string(80, 'n').c_str());
    EXPECT_EQ(pane->getNumLayers(), 32);
    EXPECT_EQ(std::string(pane->getLayerName(31)), std::string(31, 'n'));
    // Adding to a full pane changes nothing.
    pane->addLayer("more");
    EXPECT_EQ(pane->getNumLayers(), 32);
}

TEST_F(PaneTest, PortValuesOutsideTheLayersSelectLayerZero)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {10, 10, 50, 50});
    pane->setProperty("layer", 2, "C");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run in order on the same pane. Fractions are cut (2.9 selects 2), and a value
    // outside 0 to 2 selects 0 instead of the nearest layer. A valid nonzero value before 5, -1
    // and NaN makes the fall back to 0 visible.
    const struct
    {
        float value;
        int layer;
    } cases[] = {{1.0f, 1}, {2.9f, 2}, {5.0f, 0}, {1.0f, 1}, {-1.0f, 0}, {2.0f, 2}, {nan, 0}, {3.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        pane->setParameterValue(0, &c.value);
        EXPECT_EQ(pane->getCurrentLayer(), c.layer);
    }
}

TEST_F(PaneTest, ChildrenShowOnlyOnTheirLayersAndNestedPanesKeepTheirOwn)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    pane->setProperty("layer", 2, "C");
    pane->selectLayer(2);
    // Bit n of a mask stands for layer n, so a child added while layer 2 is current gets 1 << 2 =
    // 0x4.
    Block* onLayer2 = kit::addBlock(pane, {0, 0, 10, 10}, 0xff0000ffu); // mask -1: the current layer
    EXPECT_EQ(onLayer2->getLayerMask(), 0x4u);
    EXPECT_TRUE(onLayer2->isVisible(false));
    Block* onLayer0 = kit::addBlock(pane, {0, 0, 10, 10}, 0xff0000ffu, 0, 0x1);
    EXPECT_FALSE(onLayer0->isVisible(false));
    // A nested pane after a plain sibling: switching the outer layer must not show the inner pane's other layer.
    auto* inner = viewMan.add<AM_View_Pane>("Pane", pane, {0, 0, 50, 50}, 0x5);
    inner->setProperty("layer", 1, "B");
    // The inner pane stays on its layer 0 throughout, so of these two only the first may ever
    // show, and only while the outer pane shows the inner one.
    Block* innerFirst = kit::addBlock(inner, {0, 0, 5, 5}, 0xff, 0, 0x1);
    Block* innerSecond = kit::addBlock(inner, {0, 0, 5, 5}, 0xff, 0, 0x2);
    EXPECT_TRUE(innerFirst->isVisible(false));
    EXPECT_FALSE(innerSecond->isVisible(false));

    pane->selectLayer(0);
    EXPECT_FALSE(onLayer2->isVisible(false));
    EXPECT_TRUE(onLayer0->isVisible(false));
    // The mask 0x5 holds bits 0 and 2, so the inner pane remains visible when the outer one goes
    // from layer 2 to 0.
    EXPECT_TRUE(inner->isVisible(false));
    EXPECT_TRUE(innerFirst->isVisible(false));
    EXPECT_FALSE(innerSecond->isVisible(false));
    // No child has bit 1 set, so layer 1 hides them all. innerFirst vanishes with its pane
    // although its own layer has not changed.
    pane->selectLayer(1);
    EXPECT_FALSE(onLayer0->isVisible(false));
    EXPECT_FALSE(inner->isVisible(false));
    EXPECT_FALSE(innerFirst->isVisible(false));
}

TEST_F(PaneTest, HideOnInitPaneStaysHiddenInSweepsAndShowsOnlyWhenAskedDirectly)
{
    auto* outer = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    outer->setProperty("layer", 1, "B");
    // Mask 0x3 puts the popup on both layers, so only hideOnInit can be what hides it.
    auto* popup = viewMan.add<AM_View_Pane>("Pane", outer, {10, 10, 50, 50}, 0x3);
    popup->setProperty("hideOnInit", 0, "YES");
    Block* after = kit::addBlock(outer, {0, 0, 5, 5}, 0xff, 0, 0x3);
    // The pane hides on this message, sent here by hand in place of a real editor load.
    popup->receiveMessage(root, AM_Message_EditorLoaded, 0, nullptr);
    EXPECT_FALSE(popup->isVisible(false));
    // Two switches there and back would show an ordinary child with this mask again.
    outer->selectLayer(1);
    outer->selectLayer(0);
    EXPECT_FALSE(popup->isVisible(false));
    EXPECT_TRUE(after->isVisible(false)); // the sweep goes on past it
    // A call on the pane itself, unlike a layer switch of its parent, does show it.
    popup->setVisible(true, 0xffffffffu, false);
    EXPECT_TRUE(popup->isVisible(false));
}

TEST_F(PaneTest, CollapsiblePaneAtTheBottomShrinksAndRegrowsItsParent)
{
    auto* holder = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    // Its lower edge, 60 + 40 = 100, meets the holder's, which is what lets the holder shrink with
    // it.
    auto* coll = viewMan.add<AM_View_Pane>("CollPane", holder, {0, 60, 100, 40});
    Block* inside = kit::addBlock(coll, {0, 60, 100, 40}, 0xff0000ffu);
    coll->setProperty("layer", 1, "-");
    // Selecting the layer named "-" collapses the pane, and the holder loses its 40 units: 100 -
    // 40 = 60.
    coll->selectLayer(1);
    EXPECT_TRUE(coll->isCollapsed());
    EXPECT_EQ(holder->getBounds().height, 60.0f);
    // Reset so that the check after the paint counts that paint alone.
    inside->draws = 0;
    viewMan.paint();
    EXPECT_EQ(inside->draws, 0); // the child was on layer 0 only
    coll->selectLayer(0);
    EXPECT_FALSE(coll->isCollapsed());
    EXPECT_EQ(holder->getBounds().height, 100.0f);
    EXPECT_STREQ(coll->getTypeRecord()->name, "CollPane");
}

TEST_F(PaneTest, PageNamesSwitchLayersOrHighlightAndHiddenPanesRevealThemselves)
{
    auto* book = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 200, 120});
    book->setProperty("layer", 0, "front");
    book->setProperty("layer", 1, "back");
    auto* pages = viewMan.add<AM_View_Pane>("Pane", book, {0, 0, 100, 100}, 0x2); // only on "back"
    pages->setProperty("layer", 0, "#page1");
    pages->setProperty("layer", 1, "#page2");
    ASSERT_FALSE(pages->isVisible(true));

    // The page name matches layer 1 of the pane, which switches to it and then asks its parent to
    // reveal it. The book moves to layer 1, the one layer in the pane's mask.
    viewMan.showPage("#page2");
    EXPECT_EQ(pages->getCurrentLayer(), 1);
    EXPECT_EQ(book->getCurrentLayer(), 1); // the hidden pane asked its parent to show it
    EXPECT_TRUE(pages->isVisible(true));

    // With a highlight colour the page highlights instead (layer 0 only highlights).
    auto* tabs = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 20, 20});
    // Colour 2 is the highlight colour; setting it turns page messages into highlights for this
    // pane.
    tabs->setProperty("colours", 2, "red");
    tabs->setProperty("layer", 1, "#page2");
    tabs->setProperty("layer", 0, "#page1");
    viewMan.showPage("#page1");
    // Both pages give highlight layer 1, though "#page1" is the name of layer 0. The current layer
    // is what tells them apart: it stays 0 here and becomes 1 for "#page2".
    EXPECT_EQ(tabs->getHighlightLayer(), 1);
    EXPECT_EQ(tabs->getCurrentLayer(), 0);
    viewMan.showPage("#page2");
    EXPECT_EQ(tabs->getCurrentLayer(), 1);
    EXPECT_EQ(tabs->getHighlightLayer(), 1);
    tabs->receiveMessage(root, AM_Message_ShowPage, 0, const_cast<char*>("#page2")); // the page was left
    // 32 is one past the last possible layer index, 31, so it stands for no highlight.
    EXPECT_EQ(tabs->getHighlightLayer(), 32);
}

TEST_F(PaneTest, RevealRefusedWhenTheTrackedControlWouldVanish)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    pane->setProperty("layer", 1, "B");
    Block* held = kit::addBlock(pane, {0, 0, 10, 10}, 0xff, 0, 0x1);
    Block* hidden = kit::addBlock(pane, {0, 0, 10, 10}, 0xff, 0, 0x2);
    // The tracked control is on layer 0 only. Revealing the other one would switch to layer 1 and
    // hide it in the middle of its use, so the pane refuses.
    viewMan.setTracked(held);
    pane->receiveMessage(hidden, AM_Message_RevealControl, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 0);
    viewMan.setTracked(nullptr);
    // The same message succeeds once nothing is tracked, which shows that tracking was the only
    // obstacle.
    pane->receiveMessage(hidden, AM_Message_RevealControl, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 1);
}

TEST_F(PaneTest, EmbedToLayerMovesTheSenderButNeverAnAncestor)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    pane->setProperty("layer", 1, "B");
    Block* loose = kit::addBlock(root, {20, 20, 10, 10}, 0xff);
    // The sender is the control to be moved, and the message's number is its new layer mask.
    pane->receiveMessage(loose, AM_View_Pane::kEmbedToLayerReply, 0x2, nullptr);
    EXPECT_EQ(loose->getParentControl(), pane);
    EXPECT_EQ(loose->getLayerMask(), 0x2u);
    EXPECT_EQ(loose->getBounds().x, 20.0f); // keeps its place
    // The root is the pane's own parent. Taking it in as a child would close a loop in the control
    // tree, so the message must leave the parent links as they are.
    pane->receiveMessage(root, AM_View_Pane::kEmbedToLayerReply, 0x1, nullptr);
    EXPECT_EQ(pane->getParentControl(), root);
}

TEST_F(PaneTest, ScriptLinesOfBothPasses)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {10, 20, 50, 40});
    pane->setName("Env");
    const std::string first = written(pane, false);
    EXPECT_NE(first.find("CONTROL type='Pane' name='Env' bounds='10.00 20.00 50.00 40.00' parent='Root'"),
              std::string::npos);
    EXPECT_NE(first.find("\nPROPERTY control='Env' name='layer' id='0' value='Layer 1'"), std::string::npos);
    // A switch that is off writes no line.
    EXPECT_EQ(first.find("movable"), std::string::npos);
    // The settings follow the control's own record; the second pass names other controls only.
    EXPECT_NE(first.find("\nPROPERTY control='Env' name='BlendMode' id='0' value='normal'"
                         "\nPROPERTY control='Env' name='Radius' id='0' value='12.00'"),
              std::string::npos);
    EXPECT_EQ(written(pane, true), "");

    pane->setProperty("movable", 0, "YES");
    pane->setProperty("RackMember", 0, "YES");
    pane->setProperty("hideOnInit", 0, "yes"); // only "YES" sets it
    pane->setProperty("BlendMode", 0, "multiply");
    // The script's "OScache" sets the same value that is written back as "keepOffscreenCached", so
    // the check below looks for the other name.
    pane->setProperty("OScache", 0, "NO");
    // Both passes are joined, so the checks do not depend on which of them writes a line.
    const std::string again = written(pane, false) + written(pane, true);
    EXPECT_NE(again.find("name='movable' id='0' value='YES'"), std::string::npos);
    EXPECT_NE(again.find("name='RackMember' id='0' value='YES'"), std::string::npos);
    EXPECT_EQ(again.find("hideOnInit"), std::string::npos);
    EXPECT_NE(again.find("name='BlendMode' id='0' value='multiply'"), std::string::npos);
    EXPECT_NE(again.find("name='keepOffscreenCached' id='0' value='NO'"), std::string::npos);

    // A rounded pane is written as a Pane with the shared shape as its background.
    auto* rounded = viewMan.add<AM_View_Pane>("RoundedPane", root, {0, 0, 30, 30});
    auto* second = viewMan.add<AM_View_Pane>("RoundedPane", root, {0, 0, 30, 30});
    ASSERT_NE(rounded->getGraphic(0), nullptr);
    // The two panes hold the same graphic object, not equal copies.
    EXPECT_EQ(rounded->getGraphic(0), second->getGraphic(0));
    rounded->setName("Round");
    // The type is written as plain "Pane", so the rounded look survives a reload only through the
    // graphics line checked next.
    EXPECT_NE(written(rounded, false).find("CONTROL type='Pane' name='Round'"), std::string::npos);
    EXPECT_NE(written(rounded, false).find("name='graphics' id='0' value='defaultRoundRect'"), std::string::npos);
}

// ---- painting -------------------------------------------------------------------------------------------------

TEST_F(PaneTest, DrawsBackgroundBorderHighlightAndCollapsedNothing)
{
    // Colour 0 is the background, 1 the border and 2 the highlight. The three panes cover a plain
    // fill with border, a lit page, and a rounded shape drawn with an inset.
    root->setProperty("colours", 0, "white");
    auto* plain = viewMan.add<AM_View_Pane>("Pane", root, {10, 10, 80, 50});
    plain->setProperty("colours", 0, "greyC0");
    plain->setProperty("colours", 1, "blue");
    auto* lit = viewMan.add<AM_View_Pane>("Pane", root, {100, 10, 80, 50});
    lit->setProperty("colours", 0, "greyA0");
    lit->setProperty("colours", 2, "orange");
    lit->setProperty("layer", 0, "#page7");
    // The page must be shown after the layer is named "#page7", or the pane would have nothing to
    // match.
    viewMan.showPage("#page7");
    auto* inset = viewMan.add<AM_View_Pane>("RoundedPane", root, {10, 70, 80, 40});
    inset->setProperty("Inset", 0, "4");
    inset->setProperty("colours", 0, "green");
    inset->setProperty("colours", 1, "black");
    viewMan.paint();
    EXPECT_EQ(viewMan.golden("pane_drawing"), "");
}

TEST_F(PaneTest, OffscreenCacheRepaintsOnlyWhatFollowsTheLastEffectChild)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {20, 10, 100, 80});
    pane->setProperty("colours", 0, "grey");
    pane->setProperty("useOffscreen", 0, "YES");
    Block* baked = kit::addBlock(pane, {30, 20, 20, 20}, 0xff0000ffu);
    // The filter flag makes this child the boundary. Children up to and including it are baked
    // into the cached buffer; those added after it are drawn again on every paint.
    Block* filter = kit::addBlock(pane, {20, 10, 1, 1}, 0x00000000u, AM_ObjectFlag_ImageFilter);
    Block* live = kit::addBlock(pane, {60, 20, 20, 20}, 0x0000ffffu);

    viewMan.paint();
    EXPECT_EQ(baked->draws, 1);
    EXPECT_EQ(filter->draws, 1);
    EXPECT_EQ(live->draws, 1);
    EXPECT_TRUE(pane->isCacheValid());
    // The three probes fall in the baked block (30 to 50 across), in the live block (60 to 80) and
    // on the bare grey background.
    EXPECT_EQ(viewMan.pixel(40, 30), (kit::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(viewMan.pixel(70, 30), (kit::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(viewMan.pixel(100, 70), (kit::Pixel{127, 127, 127, 255}));

    baked->rgba = 0x00ff00ffu; // a change the cache does not see
    viewMan.paint();
    EXPECT_EQ(baked->draws, 1);
    EXPECT_EQ(live->draws, 2);
    // Still red although the block is now green, because the pixel comes from the cache.
    EXPECT_EQ(viewMan.pixel(40, 30), (kit::Pixel{255, 0, 0, 255}));

    // Design mode paints directly and drops the cache.
    root->setEditMode(true);
    viewMan.paint();
    EXPECT_EQ(baked->draws, 2);
    EXPECT_FALSE(pane->isCacheValid());
    root->setEditMode(false);
    viewMan.paint();
    // Leaving design mode does not bring the old cache back: it is rebuilt, which costs the third
    // draw and picks up the green.
    EXPECT_EQ(baked->draws, 3);
    EXPECT_EQ(viewMan.pixel(40, 30), (kit::Pixel{0, 255, 0, 255}));
}

TEST_F(PaneTest, OffscreenPaneWithoutChildrenStillShowsItsBackground)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {50, 30, 40, 40});
    pane->setProperty("colours", 0, "red");
    pane->setProperty("useOffscreen", 0, "YES");
    viewMan.paint();
    EXPECT_EQ(viewMan.pixel(60, 40), (kit::Pixel{255, 0, 0, 255}));
    // This point lies left of the pane, which begins at x = 50, so the red must not spill over.
    EXPECT_EQ(viewMan.pixel(40, 40), (kit::Pixel{255, 255, 255, 255}));
    ASSERT_NE(pane->getOffScreenContext(), nullptr);
    // The buffer has the pane's width of 40, not the root's 200.
    EXPECT_EQ(pane->getOffScreenContext()->getWidth(), 40);
}

// ---- surfaces -------------------------------------------------------------------------------------------------

TEST_F(PaneTest, SurfaceKeywordsAndDefaults)
{
    auto* pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
    auto* surface = viewMan.add<AM_View_Surface>("Surface", pane, {5, 5, 32, 32});
    // The surface acts on its whole parent pane, not on its own 32 x 32 box.
    EXPECT_EQ(surface->getEffectBounds(), pane->getBounds());
    EXPECT_EQ(surface->getFlags() & 0x4000, 0x4000);
    // "3" comes right after mode 1, so the 0 shows that text matching no keyword resets the mode
    // instead of leaving it.
    const struct
    {
        const char* text;
        int mode;
    } cases[] = {{"live drawing", 2}, {"offscreen buffer", 1}, {"3", 0}, {"switch blendmode", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        surface->setProperty("compositing", 0, c.text);
        EXPECT_EQ(surface->compositing, c.mode);
    }
    EXPECT_EQ(written(surface, true), "");
    // Without a parent pane, asking for a buffer must leave the surface without one and not crash.
    AM_View_Surface orphan(&viewMan, {0, 0, 32, 32});
    orphan.addOffScreenContext();
    EXPECT_EQ(orphan.getOffScreenContext(), nullptr);
}

class SurfacePaintTest : public PaneTest
{
protected:
    // An offscreen pane: a static block, a surface, an animated block after it.
    void build(int compositing, bool keep)
    {
        // The order of the adds matters. The first block belongs to the pane's static part, while
        // the block added after the surface is the group the surface handles.
        pane = viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 100, 100});
        pane->setProperty("colours", 0, "white");
        pane->setProperty("useOffscreen", 0, "YES");
        before = kit::addBlock(pane, {10, 10, 20, 20}, 0xff0000ffu);
        surface = viewMan.add<AM_View_Surface>("Surface", pane, {0, 0, 32, 32});
        surface->compositing = compositing;
        surface->keepOffscreenCached = keep;
        animated = kit::addBlock(pane, {50, 50, 20, 20}, 0x0000ffffu);
    }
    AM_View_Pane* pane = nullptr;
    Block* before = nullptr;
    AM_View_Surface* surface = nullptr;
    Block* animated = nullptr;
};

TEST_F(SurfacePaintTest, DefaultSurfaceChangesNothing)
{
    build(AM_View_Surface::kSwitchBlendMode, true);
    viewMan.paint();
    // A copy, since the next paint overwrites the window's image.
    const std::vector<uint8_t> withSurface = viewMan.image();
    // Unlinking first takes the surface out of the pane's children, so the delete leaves no
    // dangling child behind.
    surface->unlink();
    delete surface;
    // Forces the second picture to be built anew without the surface; reusing the old buffer would
    // prove nothing.
    pane->invalidateCache();
    viewMan.paint();
    EXPECT_TRUE(withSurface == viewMan.image());
}

TEST_F(SurfacePaintTest, OffscreenGroupFreezesOnceCachedAndRepaintsWithoutTheCache)
{
    build(AM_View_Surface::kOffscreenBuffer, true);
    viewMan.paint();
    viewMan.paint();
    EXPECT_EQ(animated->draws, 1); // painted into the surface once; the cached image stands for it
    EXPECT_TRUE(surface->cacheValid);
    EXPECT_EQ(viewMan.pixel(60, 60), (kit::Pixel{0, 0, 255, 255}));

    // Without the surface's cache each paint draws the group again: 1 + 2 = 3. The static block
    // stays at 1, because the pane's own cache is still valid.
    surface->keepOffscreenCached = false;
    viewMan.paint();
    viewMan.paint();
    EXPECT_EQ(animated->draws, 3);
    EXPECT_EQ(before->draws, 1);
}

TEST_F(SurfacePaintTest, LiveDrawingAfterStaticChildrenUpdatesEveryFrame)
{
    build(AM_View_Surface::kLiveDrawing, true);
    viewMan.paint();
    // Changed after the first paint, so green on screen proves the block is drawn live, while the
    // static red block is drawn once in three paints.
    animated->rgba = 0x00ff00ffu;
    viewMan.paint();
    viewMan.paint();
    EXPECT_EQ(before->draws, 1);
    EXPECT_EQ(animated->draws, 3);
    EXPECT_EQ(viewMan.pixel(60, 60), (kit::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(viewMan.pixel(20, 20), (kit::Pixel{255, 0, 0, 255}));
}

TEST_F(SurfacePaintTest, OffscreenGroupIsCompositedWithTheSurfaceBlendMode)
{
    build(AM_View_Surface::kOffscreenBuffer, true);
    // Colours and blend mode are set before the first paint, because the kept cache would hide
    // later changes.
    pane->setProperty("colours", 0, "grey");
    surface->setProperty("BlendMode", 0, "multiply");
    animated->rgba = 0xff8000ffu;
    viewMan.paint();
    const kit::Pixel p = viewMan.pixel(60, 60);
    // Multiplying scales each channel by 127 / 255: 255 gives 127, 128 gives about 64 and 0 stays
    // 0. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(p[0], 127, 2); // grey x orange
    EXPECT_NEAR(p[1], 64, 2);
    EXPECT_NEAR(p[2], 0, 2);
}

} // namespace
