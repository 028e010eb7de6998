// The wave order strip on a wave editor: thumbnails flying out from the middle, fetched one per tick, selecting and
// scrubbing, reordering by Control-drag, blending by Alt-drag with the highlighted range shrinking back, the
// right-click menu, Control+Alt copies, attaching by script property and design menu, and each side forgetting the
// other when it is deleted.

#include "gui/controls/AM_View_MultiOrder.h"
#include "gui/controls/AM_View_Multipoint.h"

#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Colour.h"
#include "support/golden_png.h"
#include "support/log_capture.h"
#include "value_control_kit.h"
#include "wave_test_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace wave_test;

struct MultiOrderTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    WaveInterface waves;
    std::unique_ptr<AM_View_Multipoint> wave;
    std::unique_ptr<AM_View_MultiOrder> strip;

    MultiOrderTest()
    {
        editor.host.viewInterface = &waves;
        waves.build(editor.viewMan());
        wave = editor.make<AM_View_Multipoint>(AM_Rect{0, 0, 210, 110});
        wave->connectPort(AM_View_Multipoint::kSelectPort, waves.record(kSelectIndex));
        wave->connectPort(AM_View_Multipoint::kModePort, waves.record(kModeIndex));
        // Point 1's level of wave w is 0.05 w; so is value 5 of wave w.
        AM_WaveCurveBlock b = defaultPoints();
        for (int w = 0; w < 16; ++w)
        {
            b.level[w * 32 + 1] = 0.05f * static_cast<float>(w);
            waves.table().value[w * 128 + 5] = 0.05f * static_cast<float>(w);
        }
        waves.curve() = b;
        wave->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kCurveIndex));
        wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
        // 230 wide: thumbnail i at x = 3.5 + 224 * position, 12.125 wide; at home (i / 16) 14 pixels apart.
        strip = editor.make<AM_View_MultiOrder>(AM_Rect{0, 120, 230, 16});
        strip->attach(wave.get());
        settle();
    }
    // Ticks until every thumbnail is home and fetched.
    void settle()
    {
        for (int k = 0; k < 200; ++k)
            strip->timerTick();
    }
    AM_Point centre(int i) const
    {
        const AM_Rect& r = strip->thumbnailRect(i);
        return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
    }
    float q(int w) { return waves.curve().level[w * 32 + 1]; }
    void choose(const std::string& text)
    {
        ASSERT_FALSE(menus.shown.empty());
        const auto& shown = menus.shown.back();
        for (size_t i = 0; i < shown.items.size(); ++i)
            if (text == shown.itemTexts[i])
            {
                strip->handleMenuCommand({}, shown.menuId, static_cast<int>(i) + 1,
                                         static_cast<uint32_t>(shown.items[i].command));
                return;
            }
        FAIL() << "no item " << text;
    }
};

TEST_F(MultiOrderTest, ThumbnailsFlyOutFromTheMiddle)
{
    strip->setVisible(true, 0xffffffffu, false);
    const float m = AM_View_MultiOrder::kMiddle;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(strip->shownPosition(i), m) << i;
    EXPECT_TRUE(strip->isMarked(0) && strip->isMarked(15)) << "fetched again when shown";
    // Step 0.4 of the distance while it is above 0.01, then 0.005, then the rest.
    strip->timerTick();
    EXPECT_FLOAT_EQ(strip->shownPosition(0), m + 0.4f * (0.0f - m));
    EXPECT_FLOAT_EQ(strip->shownPosition(8), m + 0.4f * (0.5f - m));
    EXPECT_FLOAT_EQ(strip->thumbnailRect(0).x, 3.5f + 224.0f * strip->shownPosition(0));
    float previous = strip->shownPosition(8);
    int ticks = 1;
    while (strip->shownPosition(8) != 0.5f && ticks < 100)
    {
        strip->timerTick();
        const float d = 0.5f - previous;
        const float step = strip->shownPosition(8) - previous;
        if (d > 0.01f)
        {
            EXPECT_NEAR(step, 0.4f * d, 1e-6f) << ticks;
        }
        else if (d >= 0.005f)
        {
            EXPECT_NEAR(step, 0.005f, 1e-6f) << ticks;
        }
        previous = strip->shownPosition(8);
        ++ticks;
    }
    EXPECT_LT(ticks, 20);
    settle();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(strip->shownPosition(i), static_cast<float>(i) / 16.0f) << i;
}

TEST_F(MultiOrderTest, ThumbnailsAreFetchedOnePerTickLowestFirst)
{
    // Value mode, wave 3 all 0.5: its thumbnail heights are 0.5 - 0.5 * 0.4.
    waves.setParameter(kModeIndex, &kTableMode);
    settle();
    for (int s = 0; s < 128; ++s)
        waves.table().value[3 * 128 + s] = 0.5f;
    wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex)); // marks all 16
    settle();
    strip->refreshThumbnail(5);
    strip->refreshThumbnail(3);
    strip->refreshThumbnail(3);
    struct Step
    {
        bool three, five; // still marked after the tick
    };
    const Step steps[] = {{false, true}, {false, false}};
    for (const Step& s : steps)
    {
        strip->timerTick();
        EXPECT_EQ(strip->isMarked(3), s.three);
        EXPECT_EQ(strip->isMarked(5), s.five);
    }
    for (int k = 0; k < 20; ++k)
        EXPECT_FLOAT_EQ(strip->thumbnail(3)[k], 0.3f) << k;
}

TEST_F(MultiOrderTest, ClickSelectsAndDragScrubs)
{
    ASSERT_TRUE(strip->mouseDown(centre(6), 0));
    EXPECT_EQ(strip->getCurrentWave(), 6);
    EXPECT_EQ(wave->getCurrentWave(), 6);
    EXPECT_FLOAT_EQ(waves.values[kSelectIndex], 7.0f) << "the Select parameter starts at 1";
    strip->mouseDrag(centre(9), 0);
    strip->mouseUp(centre(9), 0);
    EXPECT_EQ(strip->getCurrentWave(), 9);
    EXPECT_EQ(strip->getRangeEnd(), 9);
    EXPECT_EQ(wave->getCurrentWave(), 9);
    // The editor's Select port moves the strip too.
    const float select = 3.0f;
    waves.setParameter(kSelectIndex, &select);
    EXPECT_EQ(strip->getCurrentWave(), 2);
    // A press in the gap between thumbnails keeps the current wave.
    ASSERT_TRUE(strip->mouseDown({strip->thumbnailRect(4).x - 1.0f, 128.0f}, 0));
    strip->mouseUp({}, 0);
    EXPECT_EQ(strip->getCurrentWave(), 2);
}

TEST_F(MultiOrderTest, ControlDragReordersTheWaves)
{
    struct Case
    {
        int from;
        float dx; // pixels the thumbnail is dragged
        int slot; // where it lands
    };
    const Case cases[] = {{2, 112.0f, 10}, {12, -1000.0f, 0}, {5, 3.0f, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        const float moved = q(c.from);
        const int sent = waves.blockSends(kCurveIndex);
        ASSERT_TRUE(strip->mouseDown(centre(c.from), AM_Input_Control));
        EXPECT_EQ(strip->getDragKind(), AM_View_MultiOrder::kDragReorder);
        const AM_Point to{centre(c.from).x + c.dx, centre(c.from).y};
        strip->mouseDrag(to, AM_Input_Control);
        strip->mouseUp(to, AM_Input_Control);
        EXPECT_GT(waves.blockSends(kCurveIndex), sent) << "sent, even onto its own slot";
        EXPECT_FLOAT_EQ(q(c.slot), moved);
        EXPECT_EQ(strip->getCurrentWave(), c.slot);
        EXPECT_EQ(wave->getCurrentWave(), c.slot);
        EXPECT_EQ(strip->getDragKind(), AM_View_MultiOrder::kDragSelect);
        settle();
    }
    // Waves in between moved by one: 0.05 w for every other wave, in some order, none lost.
    float sum = 0.0f;
    for (int w = 0; w < 16; ++w)
        sum += q(w);
    EXPECT_NEAR(sum, 0.05f * 120.0f, 1e-4f);
}

TEST_F(MultiOrderTest, AltDragBlendsARangeThatShrinksBack)
{
    ASSERT_TRUE(strip->mouseDown(centre(3), 0));
    strip->mouseUp(centre(3), 0);
    ASSERT_TRUE(strip->mouseDown(centre(3), AM_Input_Alt));
    EXPECT_EQ(strip->getDragKind(), AM_View_MultiOrder::kDragMorph);
    // Waves 4 to 6 differ from a blend before.
    for (int w : {4, 5, 6})
        waves.curve().level[w * 32 + 1] = -0.9f;
    wave->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kCurveIndex));
    strip->mouseDrag(centre(7), AM_Input_Alt);
    EXPECT_EQ(strip->getCurrentWave(), 7);
    EXPECT_EQ(strip->getRangeEnd(), 3);
    strip->mouseUp(centre(7), AM_Input_Alt);
    for (int w : {4, 5, 6})
        EXPECT_NEAR(q(w), 0.15f + 0.05f * static_cast<float>(w - 3), 1e-6f) << w;
    EXPECT_TRUE(strip->isMarked(4) && strip->isMarked(6));
    // The range end walks back to the current wave: the first step two ticks after the release, then one wave a
    // tick.
    const int rangeAfterTick[] = {3, 4, 5, 6, 7, 7};
    for (int expected : rangeAfterTick)
    {
        strip->timerTick();
        EXPECT_EQ(strip->getRangeEnd(), expected);
    }
}

TEST_F(MultiOrderTest, RightClickMenuAndCopies)
{
    ASSERT_TRUE(strip->mouseDown(centre(4), 0));
    strip->mouseUp(centre(4), 0);
    // On the current wave the right button selects like the left one; on another it opens the menu.
    const size_t shown = menus.shown.size();
    EXPECT_TRUE(strip->mouseDown(centre(4), AM_Input_Secondary));
    strip->mouseUp(centre(4), 0);
    EXPECT_EQ(menus.shown.size(), shown);
    strip->mouseDown(centre(5), AM_Input_Secondary);
    ASSERT_EQ(menus.shown.size(), shown + 1);
    EXPECT_EQ(menus.shown.back().texts(), (std::vector<std::string>{"morph", "duplicate", "exchange"}));

    // "morph" with the neighbour changes nothing.
    const int sent = waves.blockSends(kCurveIndex);
    choose("morph");
    EXPECT_EQ(waves.blockSends(kCurveIndex), sent);
    EXPECT_FLOAT_EQ(q(5), 0.25f);
    // "duplicate" copies the current wave onto the menu's.
    strip->mouseDown(centre(9), AM_Input_Secondary);
    choose("duplicate");
    EXPECT_FLOAT_EQ(q(9), 0.2f);
    // "exchange" moves the current wave to the menu wave's place.
    strip->mouseDown(centre(11), AM_Input_Secondary);
    choose("exchange");
    EXPECT_FLOAT_EQ(q(11), 0.2f);
    EXPECT_FLOAT_EQ(q(4), 0.25f);
    EXPECT_TRUE(strip->isMarked(11));
    // Control+Alt copies the current wave onto the clicked one; onto itself it changes nothing.
    const int before = waves.blockSends(kCurveIndex);
    EXPECT_FALSE(strip->mouseDown(centre(4), AM_Input_Control | AM_Input_Alt));
    EXPECT_EQ(waves.blockSends(kCurveIndex), before);
    EXPECT_FALSE(strip->mouseDown(centre(14), AM_Input_Control | AM_Input_Alt));
    EXPECT_FLOAT_EQ(q(14), q(4));
}

TEST_F(MultiOrderTest, AttachingByScriptAndDesignMenu)
{
    LogCapture log;
    wave->setName("Waves");
    editor.host.root = wave.get();
    auto other = editor.make<AM_View_MultiOrder>(AM_Rect{0, 140, 230, 16});
    // A name that matches nothing is logged and leaves no client.
    other->setProperty("clientmultipoint", 1, "Nothing");
    EXPECT_EQ(other->getClient(), nullptr);
    EXPECT_TRUE(log.contains("WOOOPS... " + std::string(other->getName()) + " wants clientpane Nothing"));
    // Found by name: the editor's strip changes and the first strip forgets the editor.
    other->setProperty("clientmultipoint", 1, "Waves");
    EXPECT_EQ(other->getClient(), wave.get());
    EXPECT_EQ(wave->getClient(), other.get());
    EXPECT_EQ(strip->getClient(), nullptr);
    rig::ScriptCapture script;
    other->writeProperties(script.get());
    EXPECT_NE(script.text().find("\nPROPERTY control='" + std::string(other->getName()) +
                                 "' name='clientmultipoint' id='1' value='Waves'"),
              std::string::npos);

    // The design menu offers every wave editor, the client checked; choosing one attaches it.
    strip->buildContextMenu({}, true);
    const auto& menu = menus.shown.back();
    int item = -1;
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (menu.itemTexts[i] == "Waves")
            item = static_cast<int>(i) + 1;
    ASSERT_GT(item, 0);
    strip->handleMenuCommand({}, menu.menuId, item, static_cast<uint32_t>(menu.items[item - 1].command));
    EXPECT_EQ(strip->getClient(), wave.get());
    EXPECT_EQ(other->getClient(), nullptr);
    editor.host.root = nullptr;
}

TEST_F(MultiOrderTest, EachSideForgetsTheOtherWhenDeleted)
{
    strip.reset();
    EXPECT_EQ(wave->getClient(), nullptr);
    wave->moveWave(1, 2); // would tell a deleted strip
    strip = editor.make<AM_View_MultiOrder>(AM_Rect{0, 120, 230, 16});
    strip->attach(wave.get());
    wave.reset();
    EXPECT_EQ(strip->getClient(), nullptr);
    settle();
    ASSERT_TRUE(strip->mouseDown(centre(5), AM_Input_Control));
    strip->mouseDrag(centre(9), AM_Input_Control);
    strip->mouseUp(centre(9), AM_Input_Control);
    EXPECT_EQ(strip->getCurrentWave(), 9) << "without a client the strip still selects and animates";
}

TEST_F(MultiOrderTest, Picture)
{
    // Every thumbnail showing its wave's curve, wave 5 current and the range 5 to 8 highlighted during an Alt-drag.
    AM_WaveCurveBlock b = evenPoints(5);
    for (int w = 0; w < 16; ++w)
        for (int j = 0; j < 5; ++j)
            b.level[w * 32 + j] = (j % 2 ? -1.0f : 1.0f) * 0.8f * static_cast<float>(w + 1) / 16.0f;
    b.level[9 * 32 + 2] = -1.0f;
    waves.curve() = b;
    wave->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kCurveIndex));
    // A larger strip of its own, at the picture's corner.
    strip = editor.make<AM_View_MultiOrder>(AM_Rect{0, 0, 460, 40});
    strip->attach(wave.get());
    settle();
    ASSERT_TRUE(strip->mouseDown(centre(8), 0));
    strip->mouseUp(centre(8), 0);
    ASSERT_TRUE(strip->mouseDown(centre(8), AM_Input_Alt));
    strip->mouseDrag(centre(5), AM_Input_Alt);
    settle();
    ASSERT_EQ(strip->getRangeEnd(), 8);
    ASSERT_EQ(strip->getCurrentWave(), 5);

    AM_Colour fill{nullptr, nullptr, 0x101418ffu}, border{nullptr, nullptr, 0x8890a0ffu},
        selected{nullptr, nullptr, 0xff9020ffu}, tween{nullptr, nullptr, 0xf0e040ffu};
    const int slots[] = {AM_View_MultiOrder::kBackground, AM_View_MultiOrder::kBorder,
                         AM_View_MultiOrder::kSelectBorder, AM_View_MultiOrder::kTweenBorder};
    AM_Colour* colours[] = {&fill, &border, &selected, &tween};
    for (int i = 0; i < 4; ++i)
        strip->setColour(colours[i], slots[i]);
    AM_AGG_Context context(460, 40);
    context.beginPaint();
    strip->draw(&context);
    context.endPaint();
    EXPECT_EQ(golden::compare("tests/gui/controls/golden/wave_order_strip.png", context.getPixels(),
                              context.getWidth(), context.getHeight()),
              "");
    for (int slot : slots)
        strip->setColour(nullptr, slot);
}
} // namespace
