// The radius dial: ball placement by angle and radius, the endless angle drag, the radius drag that clamps at
// the rim, the polled meters and stray values.

#include "gui/controls/AM_View_RadiusDial.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

struct RadiusDialTest : ::testing::Test
{
    rig::Editor editor;
    RecordingGraphic ball{8, 8};

    // A 64 x 64 dial at (0, 0): angle on "B0" (0..100), radius on "B1" (0..100).
    std::unique_ptr<AM_View_RadiusDial> make(float angle, float radius)
    {
        for (int i : {5, 6})
            editor.viewInterface.record(i)->maxValue = 100;
        editor.viewInterface.values[5] = angle;
        editor.viewInterface.values[6] = radius;
        auto dial = editor.make<AM_View_RadiusDial>(AM_Rect{0, 0, 64, 64});
        dial->connectPort(0, editor.viewInterface.record(5));
        dial->connectPort(1, editor.viewInterface.record(6));
        dial->setGraphic(&ball, AM_View_RadiusDial::kGraphicBall);
        return dial;
    }
    float value(int i) const { return editor.viewInterface.values[static_cast<size_t>(i)]; }
};

TEST_F(RadiusDialTest, BallPlacement)
{
    auto dial = make(0, 0);
    struct Case
    {
        float angle, radius;
        AM_Rect rect;
    };
    // Rim radius (64 - 8) / 2 = 28; angle 0 sits 45 degrees left of twelve o'clock, values run clockwise.
    const float d = 28.0f * 0.70710678f;
    for (const Case& c : {Case{0, 0, {28, 28, 8, 8}}, Case{60, 0, {28, 28, 8, 8}},
                          Case{0, 100, {28 - d, 28 - d, 8, 8}}, Case{25, 100, {28 + d, 28 - d, 8, 8}},
                          Case{std::numeric_limits<float>::quiet_NaN(), 100, {28 - d, 28 - d, 8, 8}}})
    {
        const AM_Rect r = dial->ballRect(c.angle, c.radius, 8, 8);
        EXPECT_TRUE(sameRect(r, c.rect, 1e-3f)) << c.angle << " " << c.radius << ": " << r.x << ", " << r.y;
    }
}

TEST_F(RadiusDialTest, AngleDragIsEndless)
{
    auto dial = make(90, 0); // the ball sits in the middle: a press beside it turns the angle
    EXPECT_FLOAT_EQ(dial->getSensitivity(), 1.0f);
    ASSERT_TRUE(dial->mouseDown({5, 50}, 0));
    dial->mouseDrag({5, 30}, 0); // + 10
    EXPECT_FLOAT_EQ(value(5), 0.0f);
    dial->mouseDrag({5, 20}, 0); // + 15 past the maximum continues from 0
    EXPECT_FLOAT_EQ(value(5), 5.0f);
    dial->mouseUp({5, 70}, 0); // - 10 below 0 wraps to the top
    EXPECT_FLOAT_EQ(value(5), 80.0f);
}

TEST_F(RadiusDialTest, RadiusDragMovesTheBallAndClampsAtTheRim)
{
    auto dial = make(25, 0);
    ASSERT_TRUE(dial->mouseDown({32, 32}, 0)); // on the ball in the middle
    dial->mouseDrag({32, 18}, 0);              // 14 px straight up: half the rim radius at twelve o'clock
    EXPECT_NEAR(value(6), 50.0f, 1e-3f);
    EXPECT_NEAR(value(5), 12.5f, 1e-3f);
    dial->mouseDrag({32, -100}, 0);
    EXPECT_FLOAT_EQ(value(6), 100.0f);
}

TEST_F(RadiusDialTest, MetersArePolledWithThresholds)
{
    auto dial = make(0, 0);
    editor.viewInterface.record(2)->maxValue = 100;
    dial->connectPort(2, editor.viewInterface.record(2));
    editor.viewInterface.values[2] = 0.005f;
    dial->timerTick();
    RecordingGraphic meter(4, 4);
    dial->setGraphic(&meter, AM_View_RadiusDial::kGraphicMeter);
    RectContext context;
    dial->draw(&context);
    ASSERT_EQ(meter.draws.size(), 1u);
    EXPECT_TRUE(sameRect(meter.draws[0].rect, {30, 30, 4, 4})); // below the threshold: not taken
    EXPECT_TRUE(dial->mouseWheel({}, 1.0f, 0));                  // the wheel stops here
}

} // namespace
