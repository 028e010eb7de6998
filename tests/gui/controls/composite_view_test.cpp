// The composite view: layers composed with opacity, hidden flags and mask modes, the effect chain of a layer
// (golden pictures of each effect, and the settings that must leave a layer alone), the script lines of layers and
// effects, and the "comp" graphic that shows the picture to other controls.

#include "gui/controls/AM_CompositeView.h"
#include "gui/controls/AM_View_EditMenus.h"
#include "gui/render/AM_CompositeGraphic.h"

#include "container_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using kit::Pixel;

// Masks scale by alpha / 256: a byte may come out one or two below.
::testing::AssertionResult near(const Pixel& actual, const Pixel& expected)
{
    // Compares the four channels one by one and accepts a difference of up to 3 either way, so 252
    // passes for 255 and 251 fails. The failure message prints only the actual pixel; the expected
    // one is visible at the call.
    for (int i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > 3)
            return ::testing::AssertionFailure() << int(actual[0]) << "," << int(actual[1]) << "," << int(actual[2])
                                                 << "," << int(actual[3]);
    return ::testing::AssertionSuccess();
}

// A disc filling the middle of its bounds.
class Disc : public AM_ViewControl
{
public:
    Disc(AM_ViewMan* viewMan, const AM_Rect& b, uint32_t rgba) : AM_ViewControl(viewMan, b), rgba(rgba)
    {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        // Clears the edit-mode bit after setup, as kit::Block does and as the kit does for
        // controls it creates by type name, so the disc enters the tree in play mode like its
        // neighbours.
        stateFlags &= ~AM_State_EditMode;
    }
    void draw(AM_Context* context) override
    {
        context->setColourPacked(rgba);
        // The disc touches the shorter side of its bounds. In addImage the bounds {20, 12, 22, 22}
        // give the centre (31, 23) and the radius 11.
        context->fillArc(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 0.0f,
                         std::min(bounds.width, bounds.height) / 2, 0.0f, 360.0f);
    }
    uint32_t rgba;
};

class CompositeViewTest : public ::testing::Test
{
protected:
    kit::ContainerViewMan viewMan;
    // Built through viewMan, so it has to be declared after it. The width of 340 holds the seven
    // 48-wide views of the golden test, which end at 336.
    AM_View_Pane* root = viewMan.makeRoot(340, 48);

    AM_CompositeView* makeView(const AM_Rect& b)
    {
        // The kit creates the control by its registered name and casts it unchecked, so the name
        // and the class must agree.
        return viewMan.add<AM_CompositeView>("CompositeView", root, b);
    }
    // The test image on layer `index`: an orange square and a blue disc overlapping it.
    void addImage(AM_CompositeView* view, int index)
    {
        const AM_Rect b = view->getBounds();
        // Layer membership is a bit mask: index 0 gives mask 1, index 1 gives mask 2. The probe
        // point (10, 14) used below lies in this square (x 6 to 28, y 8 to 28) and clear of the
        // disc, while (2, 2) lies outside both shapes.
        view->addChild(new kit::Block(&viewMan, {b.x + 6, b.y + 8, 22, 20}, 0xf08c1aff), 1u << index, false);
        view->addChild(new Disc(&viewMan, {b.x + 20, b.y + 12, 22, 22}, 0x2a5ae6e6), 1u << index, false);
    }
    // A white window, then the whole tree.
    void paint()
    {
        // The kit's paint calls beginPaint a second time. The tests count on the white fill
        // lasting through that, since they expect exact white where a view adds nothing.
        viewMan.context->beginPaint();
        viewMan.context->setColour(1.0f, 1.0f, 1.0f, 1.0f);
        viewMan.context->fillRect(root->getBounds());
        viewMan.paint();
    }
    Pixel at(const AM_CompositeView* view, int x, int y)
    {
        // Adds the view's corner to turn view coordinates into window coordinates, then reads the
        // finished window and not the view's own buffer. The white background is therefore already
        // mixed in.
        return viewMan.pixel(static_cast<int>(view->getBounds().x) + x, static_cast<int>(view->getBounds().y) + y);
    }
};

TEST_F(CompositeViewTest, EffectGolden)
{
    // One view per effect kind, side by side: shadow, blur, sharpen, noise, tint, HSV, bump.
    struct Effect
    {
        int type;
        int parameters[4];
    };
    // A row has a value for the four parameter slots; the ones set to 0 at the end of a row are
    // fillers. Changing a value or the order of the rows changes the picture, which then no longer
    // matches the stored one.
    const Effect effects[] = {
        {AM_CompositeView::kEffectShadow, {40, 30, 30, 80}}, {AM_CompositeView::kEffectBlur, {70, 0, 0, 0}},
        {AM_CompositeView::kEffectSharpen, {20, 0, 0, 0}},   {AM_CompositeView::kEffectNoise, {60, 7, 0, 0}},
        {AM_CompositeView::kEffectTint, {30, 80, 0, 0}},     {AM_CompositeView::kEffectHsv, {50, 50, 60, 0}},
        {AM_CompositeView::kEffectBump, {50, 40, 100, 0}},
    };
    float x = 0;
    for (const Effect& e : effects)
    {
        // The bounds have to be right before addImage runs, because it places the square and the
        // disc relative to them.
        auto* view = makeView({x, 0, 48, 44});
        addImage(view, 0);
        view->layer(0).effectType[0] = e.type;
        for (int i = 0; i < 4; ++i)
            view->layer(0).effectParameter[0][i] = e.parameters[i];
        x += 48.0f;
    }
    paint();
    // The comparison yields an empty string on a match. Testing against "" instead of a bool puts
    // the returned text into the failure output.
    EXPECT_EQ(viewMan.golden("composite_effects"), "");
}

TEST_F(CompositeViewTest, LayersLeftOutOrMasked)
{
    auto* view = makeView({0, 0, 48, 44});
    addImage(view, 0);
    // Mask 2 is the bit of layer 1. The block covers the view completely, so any pixel of the view
    // can tell whether the green layer took part.
    view->addChild(new kit::Block(&viewMan, {0, 0, 48, 44}, 0x00ff00ffu), 2u, false); // layer 1: all green
    view->setProperty("layer", 1, "Green");
    paint();
    // Layer 1 is composed over layer 0. At (2, 2) the image has nothing, so green here comes from
    // layer 1 alone.
    EXPECT_TRUE(near(at(view, 2, 2), Pixel{0, 255, 0, 255}));

    // Hidden or at opacity 0, the green layer contributes nothing.
    view->layer(1).hidden = 1;
    paint();
    EXPECT_EQ(at(view, 2, 2), (Pixel{255, 255, 255, 255}));
    // Shown again before the opacity drops to 0, so that the second white pixel can only be the
    // work of the opacity.
    view->layer(1).hidden = 0;
    view->layer(1).opacity = 0;
    paint();
    EXPECT_EQ(at(view, 2, 2), (Pixel{255, 255, 255, 255}));

    // "masked": the green shows only where the image below is opaque; "behind" only where it is not.
    view->layer(1).opacity = 100;
    view->layer(1).maskMode = AM_CompositeView::kMaskMasked;
    paint();
    EXPECT_EQ(at(view, 2, 2), (Pixel{255, 255, 255, 255}));
    // The orange square is opaque at (10, 14), so the mask lets the green through there and it
    // covers the orange.
    EXPECT_TRUE(near(at(view, 10, 14), Pixel{0, 255, 0, 255}));
    view->layer(1).maskMode = AM_CompositeView::kMaskBehind;
    paint();
    EXPECT_TRUE(near(at(view, 2, 2), Pixel{0, 255, 0, 255}));
    // 0xf08c1a is 240, 140, 26: the untouched orange, because "behind" drops the green where the
    // image below is opaque. The match is exact, unlike the masked pixels, which get a tolerance.
    EXPECT_EQ(at(view, 10, 14), (Pixel{240, 140, 26, 255}));

    // "mask only" at layer 0: never shown, but the green layer masked by it shows the image's outline.
    view->layer(0).maskMode = AM_CompositeView::kMaskOnly;
    // Layer 0 no longer appears itself but still supplies the mask. If it were drawn as well, the
    // result at (10, 14) would look the same, so the test depends on the green layer being cut off
    // at (2, 2).
    view->layer(1).maskMode = AM_CompositeView::kMaskMasked;
    paint();
    EXPECT_TRUE(near(at(view, 10, 14), Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(view, 2, 2), (Pixel{255, 255, 255, 255}));

    // "masked" at index 0 has no earlier mask: only its opacity fades it.
    view->layer(0).maskMode = AM_CompositeView::kMaskMasked;
    view->layer(0).opacity = 50;
    // The green layer would otherwise cover the faded orange, as it is masked by the same image.
    view->layer(1).hidden = 1;
    paint();
    uint8_t half[4];
    // Read from the view's own buffer because the window would show the half orange blended with
    // white. The view sits at the origin, so its buffer and the window share coordinates here.
    view->getOffScreenContext()->getPixel(half, 10, 14); // the picture: orange at half, premultiplied
    // Half of 240, 140, 26 and 255, rounded down, is 120, 70, 13 and 127. The colour channels are
    // halved too because they are premultiplied by alpha.
    EXPECT_TRUE(near({half[0], half[1], half[2], half[3]}, Pixel{120, 70, 13, 127}));
    EXPECT_EQ(at(view, 2, 2), (Pixel{255, 255, 255, 255}));
}

TEST_F(CompositeViewTest, EffectsThatLeaveALayerAlone)
{
    // An opaque rectangle on whole pixels: its outline has no partly covered pixels.
    auto* plain = makeView({0, 0, 48, 44});
    plain->addChild(new kit::Block(&viewMan, {6, 8, 22, 20}, 0xf08c1aff), 1u, false);
    paint();
    // A copy of the window's bytes, so the later paints into the same context cannot change it.
    const std::vector<uint8_t> before = viewMan.image();
    struct Case
    {
        const char* what;
        int type;
        int parameters[4];
    };
    // The first case fills the parameters but selects no effect, which shows that parameters alone
    // do nothing. The other two run the shadow with zero offsets and then with a last parameter of
    // 0.
    const Case cases[] = {
        {"all none", 0, {100, 100, 100, 100}},
        {"shadow right under the layer", AM_CompositeView::kEffectShadow, {0, 0, 0, 100}},
        {"shadow without alpha", AM_CompositeView::kEffectShadow, {50, 50, 50, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int slot = 0; slot < 4; ++slot)
        {
            // The same effect goes into all four slots, so a chain of four has to leave the layer
            // alone and not just a single effect. The slots are overwritten for each case, and
            // nothing carries over.
            plain->layer(0).effectType[slot] = c.type;
            for (int i = 0; i < 4; ++i)
                plain->layer(0).effectParameter[slot][i] = c.parameters[i];
        }
        paint();
        // Compares the whole window byte for byte, so a stray pixel outside the view would fail as
        // well.
        EXPECT_EQ(viewMan.image(), before);
    }
    // A bump leaves the inside of an opaque area alone: only alpha edges (the buffer's border counts as one) light
    // or shade.
    auto* flat = makeView({100, 0, 48, 44});
    // Placed at x 100, clear of the first view. The grey fills the view to its edges, which leaves
    // the buffer's border as the only alpha edge.
    flat->addChild(new kit::Block(&viewMan, {100, 0, 48, 44}, 0x808080ffu), 1u, false);
    paint();
    // Taken from a paint without the effect, so the test compares the renderer with itself and
    // needs no fixed grey value.
    const Pixel grey = at(flat, 20, 20);
    flat->layer(0).effectType[0] = AM_CompositeView::kEffectBump;
    flat->layer(0).effectParameter[0][2] = 100;
    paint();
    EXPECT_EQ(at(flat, 20, 20), grey);
    // The corner pixel lies on the border and has to change. Without this check a bump that did
    // nothing at all would pass.
    EXPECT_NE(at(flat, 0, 0), grey);
}

TEST_F(CompositeViewTest, ParametersAbove100ActAs100)
{
    auto* a = makeView({0, 0, 48, 44});
    auto* b = makeView({100, 0, 48, 44});
    addImage(a, 0);
    addImage(b, 0);
    a->setProperty("FX_0_type", 0, "shadow");
    b->setProperty("FX_0_type", 0, "shadow");
    for (const char* p : {"FX_0_param_1", "FX_0_param_2", "FX_0_param_3", "FX_0_param_4"})
    {
        a->setProperty(p, 0, "100");
        // 2000000000 still fits a 32-bit int (the largest is 2147483647), so the test is about
        // limiting the value to 100 and not about a number too large to parse.
        b->setProperty(p, 0, "2000000000");
    }
    paint();
    // Walks the 48 by 44 = 2112 pixels in view coordinates, so the 100 pixels between the two
    // views cancel out. ASSERT stops at the first difference instead of reporting thousands.
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(at(a, x, y), at(b, x, y)) << x << "," << y;
}

TEST_F(CompositeViewTest, ScriptRoundTrip)
{
    auto* view = makeView({0, 0, 48, 44});
    view->setName("Comp");
    view->setProperty("layer", 5, "Sixth");
    // Naming layer 5 also brings the layers before it into being, and they get default names: ids
    // count from 0, so six layers exist.
    EXPECT_EQ(view->getNumLayers(), 6);
    view->setProperty("layer", 40, "Beyond"); // ids outside 0..31 are ignored
    view->setProperty("layer", 0, "A name much longer than thirty-one characters");
    view->setProperty("BlendMode", 1, "multiply");
    view->setProperty("MaskMode", 1, "cut out");
    view->setProperty("FX_2_type", 1, "bump");
    view->setProperty("FX_2_param_2", 1, "40");
    view->setProperty("rayDepth", 3, "2");
    // The value text does not matter for this flag: "whatever" switches it on, and the script
    // writes it back as YES.
    view->setProperty("enable_specular", 3, "whatever");
    // Set straight in the layer because these two are not part of the script. The values differ
    // from the defaults, so the copy at the end can show that they were left behind.
    view->layer(1).opacity = 30;
    view->layer(2).hidden = 1;
    EXPECT_EQ(view->getNumLayers(), 6);
    // A layer name holds 31 characters plus the terminator, so the longer text is cut and not
    // refused.
    EXPECT_EQ(std::string(view->getLayerName(0)).size(), 31u);

    rig::ScriptCapture script;
    view->writeControl(script.get());
    const std::string text = script.text();
    // Ids start at 0 but default names at 1, hence 'Layer 3' for id 2. A chosen effect also writes
    // parameters nobody set, as FX_2_param_1 with value 0 shows.
    for (const char* line : {"\nPROPERTY control='Comp' name='layer' id='5' value='Sixth'",
                             "\nPROPERTY control='Comp' name='layer' id='2' value='Layer 3'",
                             "\nPROPERTY control='Comp' name='BlendMode' id='1' value='multiply'",
                             "\nPROPERTY control='Comp' name='MaskMode' id='1' value='cut out'",
                             "\nPROPERTY control='Comp' name='FX_2_type' id='1' value='bump'",
                             "\nPROPERTY control='Comp' name='FX_2_param_1' id='1' value='0'",
                             "\nPROPERTY control='Comp' name='FX_2_param_2' id='1' value='40'",
                             "\nPROPERTY control='Comp' name='rayDepth' id='3' value='2'",
                             "\nPROPERTY control='Comp' name='enable_specular' id='3' value='YES'"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Beyond"), std::string::npos);
    EXPECT_EQ(text.find("opacity"), std::string::npos);
    // No graphic was published for this view, so its line must be missing altogether and not
    // written with an empty name.
    EXPECT_EQ(text.find("CompositeGraphic"), std::string::npos);

    // Reading the lines back into a new view keeps everything written; opacity and hidden start afresh.
    auto* copy = makeView({0, 0, 48, 44});
    // From here on this offset hides the fixture's at() method in the rest of the test.
    size_t at = 0;
    while ((at = text.find("\nPROPERTY control='Comp' name='", at)) != std::string::npos)
    {
        // 31 is the length of the searched prefix, counting the line break. Skipping it puts the
        // offset on the property name and keeps the next search from finding the same line again.
        at += 31;
        const size_t nameEnd = text.find('\'', at);
        const std::string property = text.substr(at, nameEnd - at);
        const size_t idStart = text.find("id='", nameEnd) + 4;
        // stoi stops at the closing quote, so the rest of the line can stay in the substring.
        const int id = std::stoi(text.substr(idStart));
        const size_t valueStart = text.find("value='", idStart) + 7;
        // The value ends at the next quote, so this small reader only works for values without
        // one, which holds for the values set above.
        const std::string value = text.substr(valueStart, text.find('\'', valueStart) - valueStart);
        copy->setProperty(property.c_str(), id, value.c_str());
    }
    EXPECT_EQ(copy->getNumLayers(), 6);
    EXPECT_STREQ(copy->getLayerName(5), "Sixth");
    // "multiply" is number 2 in the layer's blend modes.
    EXPECT_EQ(copy->layer(1).blendMode, 2);
    EXPECT_EQ(copy->layer(1).maskMode, AM_CompositeView::kMaskCutOut);
    EXPECT_EQ(copy->layer(1).effectType[2], AM_CompositeView::kEffectBump);
    // Script names count parameters from 1 and effects from 0: FX_2_param_2 is
    // effectParameter[2][1].
    EXPECT_EQ(copy->layer(1).effectParameter[2][1], 40);
    EXPECT_EQ(copy->layer(1).opacity, 100);
    EXPECT_EQ(copy->layer(2).hidden, 0);
    EXPECT_EQ(copy->layer(3).enable[2], 1);
}

TEST_F(CompositeViewTest, PublishedGraphicShowsThePicture)
{
    auto* view = makeView({0, 0, 48, 44});
    view->setName("Comp");
    addImage(view, 0);
    view->setProperty("CompositeGraphic", 0, "compPicture");
    // The property both makes the graphic and registers it under the name. The dynamic_cast gives
    // null for a missing graphic as well as for one of another kind.
    auto* graphic = dynamic_cast<AM_CompositeGraphic*>(viewMan.findGraphic("compPicture"));
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(view->getCompositeGraphic(), graphic);
    EXPECT_STREQ(graphic->getTypeName(), "comp");
    EXPECT_EQ(graphic->getWidth(), 48.0f);
    // The view has to be painted before its graphic is drawn, as the graphic shows the picture
    // made by that paint.
    paint();

    AM_AGG_Context other(48, 44);
    other.beginPaint();
    graphic->draw(&other, {0, 0, 48, 44}, 0, 0, 1, nullptr, nullptr);
    uint8_t px[4];
    // The other context was never filled with white, so an alpha of 255 can only come from the
    // opaque orange square in the picture.
    EXPECT_EQ(other.getPixel(px, 10, 14)[3], 255);

    rig::ScriptCapture script;
    view->writeControl(script.get());
    EXPECT_NE(script.text().find("\nPROPERTY control='Comp' name='CompositeGraphic' id='0' value='compPicture'"),
              std::string::npos);

    // The view goes first: the graphic stays registered and draws nothing.
    auto* loose = static_cast<AM_CompositeView*>(viewMan.createControl("CompositeView", nullptr));
    // This view has no parent, so no pane deletes it and the test has to do so itself.
    loose->setProperty("CompositeGraphic", 0, "loosePicture");
    auto* orphan = dynamic_cast<AM_CompositeGraphic*>(viewMan.findGraphic("loosePicture"));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->getSourceView(), loose);
    delete loose;
    // The deleted view must have cleared the graphic's pointer to it. Otherwise the draw below
    // would reach freed memory; that draw has no expectation of its own and only has to return.
    EXPECT_EQ(orphan->getSourceView(), nullptr);
    orphan->draw(&other, {0, 0, 48, 44}, 0, 0, 1, nullptr, nullptr);
}

TEST_F(CompositeViewTest, DesignMenuRenamesTheLayerAndPublishesTheGraphic)
{
    auto* view = makeView({0, 0, 48, 44});
    viewMan.setEditMode(true);
    // The menu is built anew for each pick because its items depend on the view's state, such as
    // the layer name in "rename". A missing item has a negative index, which makes the pick false.
    auto pick = [&](const char* text) {
        view->buildContextMenu({5, 5}, true);
        const int index = viewMan.getMenu().findItem(text);
        return index > 0 && viewMan.pickMenuItem(index);
    };
    const std::string rename = std::string("rename ") + view->getLayerName(0);
    ASSERT_TRUE(pick(rename.c_str()));
    // Compares addresses and not text: the entry edits the layer's name in place. Its limit of 32
    // therefore counts the terminator.
    ASSERT_EQ(viewMan.getTextEntryBuffer(), view->layer(0).name);
    EXPECT_EQ(viewMan.getTextEntryMaxLength(), 32);
    std::strcpy(viewMan.getTextEntryBuffer(), "Glow");
    viewMan.finishTextEntry();
    EXPECT_STREQ(view->getLayerName(0), "Glow");

    ASSERT_TRUE(pick("hasShadow"));
    EXPECT_TRUE(view->hasShadow);

    // The composite graphic is named through the text entry and made when it completes; then it is not offered.
    ASSERT_TRUE(pick("add Composite Graphic"));
    // Here the typed text only becomes the graphic's name once the entry is finished, so the
    // graphic is looked up after finishTextEntry.
    std::strcpy(viewMan.getTextEntryBuffer(), "compMenu");
    viewMan.finishTextEntry();
    ASSERT_NE(view->getCompositeGraphic(), nullptr);
    EXPECT_EQ(viewMan.findGraphic("compMenu"), view->getCompositeGraphic());
    view->buildContextMenu({5, 5}, true);
    EXPECT_LT(viewMan.getMenu().findItem("add Composite Graphic"), 0);
    EXPECT_GT(viewMan.getMenu().findItem("rename Glow"), 0);
}

TEST_F(CompositeViewTest, InspectorFieldsEditTheLayers)
{
    auto* view = makeView({0, 0, 48, 44});
    view->setProperty("layer", 1, "Glow"); // a second layer
    // The inspector recognises its fields by name, so setName is what ties a field to its job.
    // They can share the same bounds because the test calls them directly instead of clicking
    // through the window.
    auto field = [&](const char* fieldName) {
        auto* made = viewMan.add<AM_View_EditMenus>("EditMenus", root, {100, 0, 60, 12});
        made->setName(fieldName);
        return made;
    };
    AM_View_EditMenus* selector2 = field("*i*Comp_LayerSelector2");
    AM_View_EditMenus* eye1 = field("*i*CompLayer_Eye1");
    AM_View_EditMenus* layerName = field("*i*CompLayerName");
    AM_View_EditMenus* alpha = field("*i*CompLayerAlpha");
    AM_View_EditMenus* blend = field("*i*CompLayerBlend");
    AM_View_EditMenus* fx = field("*i*CompFX1");
    AM_View_EditMenus* fxParameter = field("*i*CompFX1_P1");
    AM_View_EditMenus* fxLast = field("*i*CompFX1_P4");
    view->layer(0).opacity = 80;
    view->layer(1).opacity = 30;
    // The opacities were written straight into the layers. Selecting the layer is what brings its
    // values into the fields.
    view->selectLayer(0);
    EXPECT_EQ(alpha->getValue(), 80);
    EXPECT_EQ(blend->getKind(), AM_View_EditMenus::kValue);

    // The wheel on the opacity field edits the current layer; undo takes it back.
    alpha->mouseWheel({}, -5.0f, 0);
    // A wheel move of -5 takes 5 from 80. Undo has to restore both the layer's value and not
    // merely the field.
    EXPECT_EQ(view->layer(0).opacity, 75);
    viewMan.undo();
    EXPECT_EQ(view->layer(0).opacity, 80);

    // The eye hides its layer; the selector of layer 2 makes it current and the fields follow.
    eye1->mouseDown({}, 0);
    EXPECT_EQ(view->layer(0).hidden, 1);
    selector2->mouseDown({}, 0);
    // Field names count layers from 1 and the view from 0, so selector 2 makes layer 1 current.
    EXPECT_EQ(view->getCurrentLayer(), 1);
    EXPECT_EQ(alpha->getValue(), 30);
    EXPECT_STREQ(layerName->getText(), "Glow");

    // The effect type decides which parameter fields are shown.
    view->layer(1).effectType[0] = AM_CompositeView::kEffectNone;
    view->updateInspector();
    // Mask 4 puts the field on a layer that is not shown, and mask 1 brings it back, so fields are
    // hidden without being deleted.
    EXPECT_EQ(fxParameter->getLayerMask(), 4u);
    view->layer(1).effectType[0] = AM_CompositeView::kEffectShadow;
    view->updateInspector();
    EXPECT_EQ(fx->getValue(), AM_CompositeView::kEffectShadow);
    EXPECT_EQ(fxParameter->getLayerMask(), 1u);
    fxParameter->mouseWheel({}, 7.0f, 0);
    // The parameter starts at 0, so a wheel move of 7 gives 7. It lands in layer 1, the current
    // one, at slot 0 and parameter 0, which the field names call FX1 and P1.
    EXPECT_EQ(view->layer(1).effectParameter[0][0], 7);
    // The expected mask follows the effect table, so the check stays right if the shadow's number
    // of parameters changes.
    EXPECT_EQ(fxLast->getLayerMask(),
              AM_CompositeView::kEffects[AM_CompositeView::kEffectShadow].parameterCount >= 4 ? 1u : 4u);
}

TEST_F(CompositeViewTest, LayerPanesAreClonedFromTheFirst)
{
    auto* view = makeView({0, 0, 48, 44});
    view->setProperty("layer", 2, "Third"); // three layers
    auto* pane1 = viewMan.add<AM_View_Pane>("Pane", root, {100, 0, 120, 14});
    // The number at the end of the name is what the clones change: pane 1, selector 1 and eye 1
    // lead to the same names with 2 and 3.
    pane1->setName("*i*CompLayer_Pane1");
    auto* selector1 = viewMan.add<AM_View_EditMenus>("EditMenus", pane1, {100, 0, 60, 12});
    selector1->setName("*i*Comp_LayerSelector1");
    viewMan.add<AM_View_EditMenus>("EditMenus", pane1, {160, 0, 12, 12})->setName("*i*CompLayer_Eye1");
    view->updateInspector();
    for (int k = 2; k <= 3; ++k)
    {
        const std::string n = std::to_string(k);
        ASSERT_NE(root->findByName(("*i*CompLayer_Pane" + n).c_str()), nullptr) << k;
        auto* selector = dynamic_cast<AM_View_EditMenus*>(root->findByName(("*i*Comp_LayerSelector" + n).c_str()));
        auto* eye = dynamic_cast<AM_View_EditMenus*>(root->findByName(("*i*CompLayer_Eye" + n).c_str()));
        ASSERT_NE(selector, nullptr) << k;
        ASSERT_NE(eye, nullptr) << k;
        EXPECT_EQ(selector->getKind(), AM_View_EditMenus::kLayer);
        // Clicking a cloned eye has to hide its own layer, k - 1. A clone still tied to the first
        // layer would leave this one visible.
        eye->mouseDown({}, 0);
        EXPECT_EQ(view->layer(k - 1).hidden, 1);
    }
    // Three layers call for panes up to 3, so the cloning must stop there.
    EXPECT_EQ(root->findByName("*i*CompLayer_Pane4"), nullptr);
}

} // namespace
