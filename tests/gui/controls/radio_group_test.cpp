// The radio group: cells from the set bits of each port's maximum, clicks that flip one bit of one parameter, the
// dead band below the last cell, MIDI learn per port and the cell drawing.

#include "gui/controls/AM_View_Radio.h"

#include "gui/control_test_rig.h"
#include "switch_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Integer parameters 9 (0..7), 10 (0..3), 11 (mask 5: bits 0 and 2) and 12 (the full 32-bit mask).
class BitsViewInterface : public rig::FakeViewInterface
{
public:
    BitsViewInterface()
    {
        params.push_back(rig::parameter(9, "Seven", "Seven", k_integer, 0, 7, 0));
        params.push_back(rig::parameter(10, "Three", "Three", k_integer, 0, 3, 0));
        params.push_back(rig::parameter(11, "Gap", "Gap", k_integer, 0, 5, 0));
        params.push_back(rig::parameter(12, "Wide", "Wide", k_integer, 0, 4294967295.0f, 0));
        values.assign(params.size(), 0.0f);
    }
};

struct RadioTest : ::testing::Test
{
    BitsViewInterface engine;
    rig::Editor editor;
    RecordingSwitchServices services;
    RecordingGraphic foreground{30, 110};
    AM_Colour background{nullptr, "background", 0x101010ffu};
    AM_Colour hilite{nullptr, "hilite", 0xf0f0f0ffu};
    AM_Colour border{nullptr, "border", 0x303030ffu};
    AM_Colour text{nullptr, "text", 0x202020ffu};

    RadioTest()
    {
        editor.host.viewInterface = &engine;
        engine.build(editor.viewMan());
    }
    // 30 x 110 at (0, 0): click rows are 110 / (n + 0.5) high.
    std::unique_ptr<AM_View_Radio> make()
    {
        auto radio = editor.make<AM_View_Radio>(AM_Rect{0, 0, 30, 110});
        radio->setColour(&background, 0);
        radio->setColour(&border, 1);
        radio->setColour(&text, 2);
        radio->setColour(&hilite, 3);
        radio->setGraphic(&foreground, 1);
        return radio;
    }
    void set(int index, float v) { engine.setParameter(index, &v); }
    float value(int index) const { return engine.values[static_cast<size_t>(index)]; }
};

TEST_F(RadioTest, ClicksFlipTheCellsBitInItsPort)
{
    auto radio = make();
    radio->connectPort(0, engine.record(9));  // cells 0..2
    radio->connectPort(3, engine.record(10)); // cells 3..4; ports 1 and 2 give none
    ASSERT_EQ(radio->countCells(), 5);

    struct Click
    {
        float y;
        int parameter;
        float expected;
    };
    // Rows are 20 high; the band below y = 100 is dead.
    const Click clicks[] = {
        {65, 10, 1},  // fourth cell: bit 0 of the second port
        {85, 10, 3},  // fifth cell: bit 1
        {5, 9, 1},    // first cell
        {45, 9, 5},   // third cell: bit 2
        {65, 10, 2},  // flips back
        {101, 10, 2}, // dead band
        {-1, 9, 5},   // above the control
    };
    for (const Click& c : clicks)
    {
        EXPECT_FALSE(radio->mouseDown({10, c.y}, 0));
        EXPECT_FLOAT_EQ(value(c.parameter), c.expected) << c.y;
    }
    EXPECT_EQ(engine.sent.size(), 5u);

    // A non-contiguous mask: its second cell is bit 2.
    auto gap = make();
    gap->connectPort(0, engine.record(11));
    gap->mouseDoubleClick({10, 60}, 0); // two cells: rows 44 high
    EXPECT_FLOAT_EQ(value(11), 4.0f);
}

TEST_F(RadioTest, DrawsCellsSeparatorsAndStateFraction)
{
    auto radio = make();
    radio->connectPort(0, engine.record(9));
    radio->connectPort(1, engine.record(10));
    set(9, 5);  // cells 0 and 2
    set(10, 2); // cell 4
    SwitchContext context;
    radio->draw(&context);
    EXPECT_EQ(radio->getCellCount(), 5);

    const auto fills = context.fills();
    ASSERT_EQ(fills.size(), 5u);
    for (int j = 0; j < 5; ++j)
    {
        const bool on = j == 0 || j == 2 || j == 4;
        EXPECT_TRUE(sameRect(fills[static_cast<size_t>(j)].rect, {0, 22.0f * static_cast<float>(j), 30, 22})) << j;
        EXPECT_FLOAT_EQ(fills[static_cast<size_t>(j)].red, on ? hilite.getRed() : background.getRed()) << j;
        EXPECT_EQ(context.texts[static_cast<size_t>(j)].text, on ? "On" : "Off") << j;
        EXPECT_FLOAT_EQ(context.texts[static_cast<size_t>(j)].rect.y, 22.0f * static_cast<float>(j) - 2.0f);
    }
    ASSERT_EQ(context.lines.size(), 4u);
    for (int j = 1; j < 5; ++j)
    {
        const auto& line = context.lines[static_cast<size_t>(j - 1)];
        EXPECT_FLOAT_EQ(line.y0, 0.5f + 109.0f * static_cast<float>(j) / 4.0f) << j;
        EXPECT_FLOAT_EQ(line.x0, 1.0f);
        EXPECT_FLOAT_EQ(line.x1, 29.0f);
    }
    ASSERT_EQ(foreground.draws.size(), 1u);
    EXPECT_FLOAT_EQ(foreground.draws[0].value, 21.0f / 31.0f); // 5 + (2 << 3) of 2^5 - 1
}

TEST_F(RadioTest, EmptyAndOversizedGroupsStayInRange)
{
    auto empty = make();
    SwitchContext context;
    empty->draw(&context);
    EXPECT_EQ(empty->getCellCount(), 0);
    ASSERT_EQ(context.fills().size(), 1u); // the whole bounds in the background colour
    EXPECT_TRUE(sameRect(context.fills()[0].rect, {0, 0, 30, 110}));
    EXPECT_TRUE(context.lines.empty());
    EXPECT_FLOAT_EQ(foreground.draws.back().value, 0.0f);
    EXPECT_FALSE(empty->mouseDown({10, 5}, 0));
    EXPECT_TRUE(engine.sent.empty());

    // Eight full 32-bit masks: 256 cells, far beyond one state word.
    auto wide = make();
    for (int i = 0; i < AM_View_Radio::kPortCount; ++i)
        wide->connectPort(i, engine.record(12));
    set(12, 4294967295.0f);
    SwitchContext wideContext;
    wide->draw(&wideContext);
    EXPECT_EQ(wide->getCellCount(), 256);
    const float fraction = foreground.draws.back().value;
    EXPECT_TRUE(std::isfinite(fraction));
    EXPECT_GE(fraction, 0.0f);
    EXPECT_LE(fraction, 1.0f);
}

TEST_F(RadioTest, RightClickLearnsThePortOfTheCell)
{
    auto radio = make();
    radio->connectPort(0, engine.record(9));
    radio->connectPort(1, engine.record(10));
    radio->mouseDown({10, 85}, AM_Input_Secondary); // fifth cell: second port
    EXPECT_EQ(radio->getLearnPort(), 1);
    EXPECT_EQ(services.learnMenus, 1);
    EXPECT_TRUE(engine.sent.empty());
    radio->handleMenuCommand({}, 0, 0, (200u << 16) + 5);
    radio->handleMenuCommand({}, 0, 1, (201u << 16) + 5);
    EXPECT_EQ(services.learnStarted, std::vector<int>{10});
    EXPECT_EQ(services.learnStopped, std::vector<int>{10});
}

} // namespace
