// The meter: bar geometry for unipolar and bipolar ranges, running-light chains, polling and redraw economy,
// multi-meter markers, surround VU cells, module re-announcement and its script properties.

#include "gui/controls/AM_View_Meter.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Block parameter 4 reads from a byte buffer; parameterChanged calls are recorded.
class MeterViewInterface : public rig::FakeViewInterface
{
public:
    // Bytes 0 to 7 hold the levels and bytes 8 to 11 the divisor, as setBlock lays them out; the
    // last four bytes stay zero.
    uint8_t block[16] = {};
    std::vector<int> announced;

    const float* getParameterValue(int index, AM_ViewControl* caller) override
    {
        // The bytes travel through the float pointer of the general interface, so the receiver has
        // to treat them as raw block data and not as a number. Other indices keep the base
        // behaviour.
        if (index == 4)
            return reinterpret_cast<const float*>(block);
        return rig::FakeViewInterface::getParameterValue(index, caller);
    }
    void parameterChanged(int index, const float* value, bool hostNumbering) override
    {
        // The index is recorded before the call is passed on, so the list holds the announcements
        // in calling order; tests clear it just before the tick they examine.
        announced.push_back(index);
        rig::FakeViewInterface::parameterChanged(index, value, hostNumbering);
    }
    void setBlock(const uint8_t (&levels)[8], int32_t divisor)
    {
        std::memcpy(block, levels, 8);
        std::memcpy(block + 8, &divisor, 4);
    }
};

struct MeterTest : ::testing::Test
{
    // Declared before the editor, so it is destroyed after it: the editor's host keeps a pointer
    // to this object from the constructor on.
    MeterViewInterface engine;
    rig::Editor editor;
    // Colours are written as red, green, blue, alpha from the high byte down. The alpha here is
    // 0xc0, below full, so that the dimming test can see the colour's own alpha multiplied in.
    AM_Colour value{nullptr, "value", 0xff0000c0u};
    AM_Colour value2{nullptr, "value2", 0x00ff00ffu};

    MeterTest()
    {
        // Replaces the rig's own interface before any meter exists, so that meters made later poll
        // this engine's values and block.
        editor.host.viewInterface = &engine;
        engine.build(editor.viewMan());
    }
    // Bounds 102 x 18 at (0, 0): the inner rectangle is (1, 1, 100, 16).
    std::unique_ptr<AM_View_Meter> make(AM_Rect b = {0, 0, 102, 18})
    {
        auto meter = editor.make<AM_View_Meter>(b);
        meter->setColour(&value, AM_View_Meter::kColourValue);
        return meter;
    }
    size_t dirtyCount() const { return editor.host.dirty.size(); }
};

TEST_F(MeterTest, BarGrowsFromTheZeroLine)
{
    struct Case
    {
        float minimum, maximum, value;
        bool vertical;
        AM_Rect bar;
    };
    // The bar spans the distance between the zero line and the value. For -0.5 in -1..1 the zero
    // line is at 1 + 50 = 51 and the value at 1 + 25 = 26, which gives x 26 and width 25. For the
    // vertical 0.25 the bar is 16 * 0.25 = 4 high and ends at the bottom edge 17, so it starts at
    // 13.
    const Case cases[] = {
        {0, 1, 1.2f, false, {1, 1, 100, 16}},   // beyond the range: full bar
        {-1, 1, -0.5f, false, {26, 1, 25, 16}}, // bipolar: from the middle leftward
        {-1, 1, 0.5f, false, {51, 1, 25, 16}},
        {0, 1, 0.25f, true, {1, 13, 100, 4}},   // vertical: upward from the bottom
        {-1, 1, -1.0f, true, {1, 9, 100, 8}},   // bipolar vertical: downward from the middle
        {0, 1, -3.0f, false, {1, 1, 0, 16}},    // below the range: empty
    };
    for (const Case& c : cases)
    {
        engine.record(0)->minValue = c.minimum;
        engine.record(0)->maxValue = c.maximum;
        // A new meter for each case, because the direction set by a vertical case would otherwise
        // carry over into the horizontal one that follows.
        auto meter = make();
        meter->connectPort(0, engine.record(0));
        if (c.vertical)
            meter->setProperty("direction", 0, "vertical");
        meter->setParameterValue(0, &c.value);
        RectContext context;
        meter->draw(&context);
        const auto fills = context.fills();
        // Exactly one fill is expected even for the empty bar, which is issued with width 0 and
        // not left out.
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_TRUE(sameRect(fills[0].rect, c.bar))
            << c.value << ": " << fills[0].rect.x << "," << fills[0].rect.y << " " << fills[0].rect.width << "x"
            << fills[0].rect.height;
        // The stored value is limited as well as the drawing: 1.2 has to be held at 1 and -3 at 0.
        EXPECT_GE(meter->getShownValue(), c.minimum);
        EXPECT_LE(meter->getShownValue(), c.maximum);
    }
}

TEST_F(MeterTest, HandleKeepsItsAspectAcrossTheShortSide)
{
    RecordingGraphic handle(10, 20);
    const float half = 0.5f;
    auto horizontal = make({0, 0, 102, 18});
    horizontal->connectPort(0, engine.record(2));
    horizontal->setGraphic(&handle, AM_View_Meter::kGraphicHandle);
    horizontal->setParameterValue(0, &half);
    RectContext context;
    horizontal->draw(&context);
    ASSERT_EQ(handle.draws.size(), 1u);
    // The 10 x 20 graphic is scaled to the full height of 18, which makes it 9 wide. It travels
    // over the remaining 102 - 9 = 93 pixels, and half of that is 46.5. The outer bounds count
    // here, not the inner rectangle of the bar.
    EXPECT_TRUE(sameRect(handle.draws[0].rect, {46.5f, 0, 9, 18}));
    EXPECT_EQ(handle.draws[0].value, 0.5f);

    const float quarter = 0.25f;
    auto upright = make({0, 0, 18, 102});
    upright->setProperty("direction", 0, "vertical");
    upright->connectPort(0, engine.record(2));
    upright->setGraphic(&handle, AM_View_Meter::kGraphicHandle);
    upright->setParameterValue(0, &quarter);
    upright->draw(&context);
    ASSERT_EQ(handle.draws.size(), 2u);
    // Scaled to the width of 18 the handle is 36 high, leaving 66 pixels of travel. A quarter up
    // from the bottom is three quarters down from the top: 66 * 0.75 = 49.5.
    EXPECT_TRUE(sameRect(handle.draws[1].rect, {0, 49.5f, 18, 36}));
}

TEST_F(MeterTest, ClonedLampsFormARunningLightChain)
{
    auto first = make();
    first->connectPort(0, engine.record(0));
    first->setProperty("RunningLight", 0, "Yes");
    first->setProperty("runningRange", 0, "0.25");
    auto second = make();
    auto third = make();
    // Each copy takes over the range and the port binding and places its step one range after its
    // source. Copying from the previous lamp, not from the first, is what gives 0, 0.25 and 0.5.
    first->copySettingsTo(second.get());
    second->copySettingsTo(third.get());
    EXPECT_EQ(second->getRunningStep(), 0.25f);
    EXPECT_EQ(third->getRunningStep(), 0.5f);
    EXPECT_EQ(third->getRunningRange(), 0.25f);
    ASSERT_TRUE(third->getPort(0)->isBound());

    const float v = 0.3f;
    std::vector<size_t> lit;
    for (AM_View_Meter* lamp : {first.get(), second.get(), third.get()})
    {
        lamp->setParameterValue(0, &v);
        RectContext context;
        lamp->draw(&context);
        lit.push_back(context.fills().size());
    }
    // 0.3 falls only into the second lamp's window, 0.25 to 0.5. An unlit lamp issues no fill at
    // all.
    EXPECT_EQ(lit, (std::vector<size_t>{0, 1, 0}));

    second->setProperty("Dimming", 0, "No"); // any value sets it
    ASSERT_TRUE(second->isDimming());
    RectContext context;
    second->draw(&context);
    ASSERT_EQ(context.fills().size(), 1u);
    // 0.3 lies 0.2 of the way into the window from 0.25 to 0.5, which leaves 0.8 of the colour's
    // alpha of 192/255. The lamp still fills the whole inner rectangle, so dimming changes the
    // alpha and not the size.
    EXPECT_NEAR(context.fills()[0].alpha, (192.0f / 255.0f) * 0.8f, 1e-3f);
    EXPECT_TRUE(sameRect(context.fills()[0].rect, {1, 1, 100, 16}));
}

TEST_F(MeterTest, PollingRedrawsOnlyWhenTheShownStateChanges)
{
    auto meter = make();
    meter->connectPort(0, engine.record(2));
    // A change of 0.005 is too small to count: it must neither cause a redraw nor move the shown
    // value away from 0.
    engine.values[2] = 0.005f;
    size_t before = dirtyCount();
    meter->timerTick();
    EXPECT_EQ(dirtyCount(), before);
    EXPECT_EQ(meter->getShownValue(), 0.0f);
    engine.values[2] = 0.5f;
    meter->timerTick();
    EXPECT_GT(dirtyCount(), before);
    EXPECT_EQ(meter->getShownValue(), 0.5f);

    // With a value graphic only a change of frame counts (one frame: never).
    RecordingGraphic graphic(10, 10);
    meter->setGraphic(&graphic, AM_View_Meter::kGraphicValue);
    engine.values[2] = 0.9f;
    // Counted after the graphic is set, so that only a redraw caused by the tick itself can fail
    // the check.
    before = dirtyCount();
    meter->timerTick();
    EXPECT_EQ(dirtyCount(), before);

    // An invisible meter does not poll.
    meter->setVisible(false, 0xffffffffu, false);
    engine.values[2] = 0.0f;
    // The graphic goes first, so that its frame rule cannot be the reason why the value stays put;
    // only the visibility is left to stop the poll.
    meter->setGraphic(nullptr, AM_View_Meter::kGraphicValue);
    meter->timerTick();
    // Still 0.5: neither the 0.9 polled under the one-frame graphic nor the 0 set while invisible
    // was taken over.
    EXPECT_EQ(meter->getShownValue(), 0.5f);
}

TEST_F(MeterTest, RunningLampRedrawsWhenItTurnsOnOrOff)
{
    auto lamp = make();
    lamp->connectPort(0, engine.record(2));
    lamp->setProperty("RunningLight", 0, "Yes");
    lamp->setProperty("runningStep", 0, "0.25");
    lamp->setProperty("runningRange", 0, "0.25");
    struct Step
    {
        float v;
        bool redraw;
    };
    // The lamp is lit from 0.25 up to, but not including, 0.5. It starts dark, so 0.1 changes
    // nothing, 0.3 lights it, 0.4 keeps it lit and 0.5 turns it off again.
    for (const Step s : {Step{0.1f, false}, Step{0.3f, true}, Step{0.4f, false}, Step{0.5f, true}})
    {
        engine.values[2] = s.v;
        const size_t before = dirtyCount();
        lamp->timerTick();
        EXPECT_EQ(dirtyCount() > before, s.redraw) << s.v;
        // The shown value follows each poll even when no redraw is due, unlike under a value
        // graphic.
        EXPECT_EQ(lamp->getShownValue(), s.v);
    }
}

TEST_F(MeterTest, MultiMeterMarkersAndPollingRhythm)
{
    auto meter = make({0, 0, 255, 10});
    meter->setColour(&value2, AM_View_Meter::kColourValue + 1);
    meter->connectPort(1, engine.record(4));
    // A level of 255 stands for no marker: five of the eight bytes hold it and only three fills
    // are expected below.
    engine.setBlock({0, 127, 254, 255, 255, 255, 255, 255}, 0);
    meter->timerTick();
    EXPECT_EQ(meter->getLevels()[1], 127);

    RectContext context;
    meter->draw(&context); // divisor 0: scaled by 1/254
    const auto fills = context.fills();
    ASSERT_EQ(fills.size(), 3u);
    // A marker is one pixel wide, so it travels over 255 - 1 = 254 pixels. With the scale of 1/254
    // each level lands on the pixel of its own number.
    EXPECT_NEAR(fills[0].rect.x, 0.0f, 1e-3f);
    EXPECT_NEAR(fills[1].rect.x, 127.0f, 1e-3f);
    EXPECT_NEAR(fills[2].rect.x, 254.0f, 1e-3f);
    EXPECT_EQ(fills[2].rect.width, 1.0f);
    EXPECT_EQ(fills[2].rect.height, 10.0f);
    EXPECT_EQ(fills[0].red, 1.0f); // "Value"
    EXPECT_EQ(fills[1].red, 0.0f); // "Value2"

    // Unchanged blocks are read again only every fifth tick.
    meter->timerTick(); // unchanged: the next read follows five ticks later
    engine.block[0] = 10;
    int readsAt = -1;
    // The loop runs one tick past the expected five, so a read that comes late shows up as 6 and a
    // missing one as -1.
    for (int tick = 1; tick <= 6 && readsAt < 0; ++tick)
    {
        meter->timerTick();
        if (meter->getLevels()[0] == 10)
            readsAt = tick;
    }
    EXPECT_EQ(readsAt, 5);
    engine.block[0] = 11; // changing: read on the next tick
    meter->timerTick();
    EXPECT_EQ(meter->getLevels()[0], 11);

    engine.setBlock({100, 255, 255, 255, 255, 255, 255, 255}, 200);
    // Six ticks outlast the longest wait between reads, so the new block is taken whichever rhythm
    // the meter is in.
    for (int i = 0; i < 6; ++i)
        meter->timerTick();
    EXPECT_EQ(meter->getDivisor(), 200);
    RectContext scaled;
    meter->draw(&scaled);
    ASSERT_EQ(scaled.fills().size(), 1u);
    // The block's own divisor now sets the scale: 100 / 200 puts the marker halfway along the 254
    // pixels.
    EXPECT_NEAR(scaled.fills()[0].rect.x, 0.5f * 254.0f, 1e-3f);
}

TEST_F(MeterTest, SurroundCellsShowBothNibbles)
{
    auto meter = make({0, 0, 80, 20});
    RecordingGraphic cell(10, 10);
    meter->setGraphic(&cell, AM_View_Meter::kGraphicValue);
    meter->connectPort(2, engine.record(4));
    // Each byte makes a column of two cells, the high nibble above the low one, drawn in that
    // order and scaled by 1/15. Byte i therefore gives draws 2i and 2i + 1: 0x35 is byte 2, and
    // its high nibble 3 becomes draw 4 at x = 20.
    engine.setBlock({0xF0, 0x0F, 0x35, 0, 0, 0, 0, 0}, 0);
    meter->timerTick();
    RectContext context;
    meter->draw(&context);
    ASSERT_EQ(cell.draws.size(), 16u);
    EXPECT_EQ(cell.draws[0].value, 1.0f);
    EXPECT_EQ(cell.draws[1].value, 0.0f);
    EXPECT_TRUE(sameRect(cell.draws[1].rect, {0, 10, 10, 10}));
    EXPECT_EQ(cell.draws[2].value, 0.0f);
    EXPECT_EQ(cell.draws[3].value, 1.0f);
    EXPECT_NEAR(cell.draws[4].value, 3.0f / 15.0f, 1e-6f);
    EXPECT_TRUE(sameRect(cell.draws[4].rect, {20, 0, 10, 10}));
}

TEST_F(MeterTest, ShortDataBlocksAreNotRead)
{
    // A copy is changed, so the engine's own record keeps its declared size.
    AM_ParameterInfo small = *engine.record(4);
    small.maxValue = 4; // smaller than the 8 level bytes
    auto meter = make();
    meter->connectPort(1, &small);
    engine.setBlock({1, 2, 3, 4, 5, 6, 7, 8}, 1);
    meter->timerTick();
    EXPECT_EQ(meter->getLevels()[0], 0);
}

TEST_F(MeterTest, ModuleUpdateReannouncesTheModuleParameters)
{
    engine.record(1)->flags = 0x400; // skipped
    auto meter = make();
    meter->connectPort(0, engine.record(2));
    meter->setProperty("ModuleUpdate", 0, "Yes");
    engine.values[2] = 0.7f;
    engine.announced.clear();
    meter->timerTick();
    // Parameter 2 is the meter's own and is not announced again, and 1 is left out because of its
    // flag. Comparing whole lists also checks the order and that nothing is announced twice.
    EXPECT_EQ(engine.announced, (std::vector<int>{0, 3, 4}));
    engine.announced.clear();
    meter->timerTick(); // unchanged
    EXPECT_TRUE(engine.announced.empty());
}

TEST_F(MeterTest, ScriptPropertiesAndMenuToggles)
{
    auto meter = make();
    rig::ScriptCapture plain;
    meter->writeControl(plain.get());
    EXPECT_NE(plain.text().find("name='direction' id='0' value='horizontal'"), std::string::npos);
    EXPECT_EQ(plain.text().find("RunningLight"), std::string::npos);

    meter->setProperty("direction", 0, "vertical");
    // As with Dimming, setting the property turns it on whatever the text says, and the script
    // below writes it back as Yes.
    meter->setProperty("RunningLight", 0, "No");
    meter->setProperty("runningStep", 0, "0.5");
    meter->setProperty("runningRange", 0, "0.125");
    rig::ScriptCapture text;
    meter->writeControl(text.get());
    const std::string name = meter->getName();
    EXPECT_NE(text.text().find("\nPROPERTY control='" + name + "' name='direction' id='0' value='vertical'"),
              std::string::npos);
    EXPECT_NE(text.text().find("name='RunningLight' id='0' value='Yes'"), std::string::npos);
    EXPECT_NE(text.text().find("name='runningStep' id='0' value='0.50'"), std::string::npos);
    // 0.125 is a tie at two decimals and is expected to go to the even digit. A formatter that
    // rounds ties up would write 0.13 and fail here.
    EXPECT_NE(text.text().find("name='runningRange' id='0' value='0.12'"), std::string::npos);

    // The upper 16 bits of the command select the entry: 1 switches the direction back to
    // horizontal, 3 turns dimming on, and 7 is reported as handled.
    EXPECT_TRUE(meter->handleMenuCommand({}, 0, 0, 1u << 16 | 5));
    EXPECT_FALSE(meter->isVertical());
    EXPECT_TRUE(meter->handleMenuCommand({}, 0, 0, 3u << 16 | 5));
    EXPECT_TRUE(meter->isDimming());
    EXPECT_TRUE(meter->handleMenuCommand({}, 0, 0, 7u << 16 | 5)); // swallowed
    EXPECT_STREQ(meter->getTypeRecord()->name, "Meter");
    EXPECT_EQ(meter->getTypeRecord()->defaultWidth, 103.0f);
}

} // namespace
