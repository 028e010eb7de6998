// The snapshot dial: rim positions, choosing a snapshot re-binds the listed parameters' controls by the snapshot
// stride, the endless drag with auto select, and the parameter list in the script.

#include "gui/controls/AM_View_SnapshotDial.h"

#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct SnapshotDialTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};

    // A 129 x 129 dial at (0, 0) on "Gain" with maximum 8 (eight snapshots).
    std::unique_ptr<AM_View_SnapshotDial> make()
    {
        editor.viewInterface.record(0)->maxValue = 8;
        auto dial = editor.make<AM_View_SnapshotDial>(AM_Rect{0, 0, 129, 129});
        dial->connectPort(0, editor.viewInterface.record(0));
        return dial;
    }
};

TEST_F(SnapshotDialTest, RimPositionsRunClockwiseFromTwelve)
{
    auto dial = make();
    struct Case
    {
        AM_Point point;
        int position;
    };
    for (const Case& c : {Case{{64.5f, 2}, 0}, Case{{127, 64.5f}, 2}, Case{{64.5f, 127}, 4}, Case{{2, 64.5f}, 6},
                          Case{{110, 19}, 1}, Case{{64.5f, 64.5f}, -1}, Case{{64.5f, 30}, -1}})
        EXPECT_EQ(dial->positionAt(c.point), c.position) << c.point.x << ", " << c.point.y;
}

TEST_F(SnapshotDialTest, ChoosingASnapshotRebindsTheListedParameters)
{
    auto dial = make();
    dial->setHost(&editor.host.objects);
    // "B0" (5) with its second-snapshot copy "B1" (6): stride 1. "Pan" (3) without an alias.
    dial->setProperty("s_parameter", 0, "Bank:B0");
    dial->setProperty("s_offset", 0, "Bank:B1");
    dial->setProperty("s_parameter", 1, "Main:Pan");
    dial->setProperty("s_parameter", 70, "Main:Pan"); // beyond the list: ignored
    ASSERT_EQ(dial->getParameterCount(), 2);
    auto follower = editor.make(AM_Rect{0, 0, 10, 10});
    follower->connectPort(0, editor.viewInterface.record(5));
    auto unaliased = editor.make(AM_Rect{0, 0, 10, 10});
    unaliased->connectPort(0, editor.viewInterface.record(3));

    EXPECT_FALSE(dial->mouseDown({127, 64.5f}, 0)); // three o'clock: snapshot 2
    EXPECT_EQ(dial->getSelected(), 2);
    EXPECT_EQ(follower->getPort(0)->parameter, editor.viewInterface.record(7));
    EXPECT_EQ(unaliased->getPort(0)->parameter, editor.viewInterface.record(3));
    dial->mouseDown({64.5f, 2}, 0); // back to snapshot 0
    EXPECT_EQ(follower->getPort(0)->parameter, editor.viewInterface.record(5));
    // A snapshot whose copy would lie past the engine's table leaves the controls where they are.
    dial->mouseDown({2, 64.5f}, 0); // snapshot 6: 5 + 6 > the last parameter (8)
    EXPECT_EQ(follower->getPort(0)->parameter, editor.viewInterface.record(5));

    rig::ScriptCapture script;
    dial->writeControl(script.get());
    const std::string name = dial->getName();
    EXPECT_NE(script.text().find("\nPROPERTY control='" + name + "' name='s_parameter' id='0' value='Bank:B0'"),
              std::string::npos);
    EXPECT_NE(script.text().find("name='s_offset' id='0' value='Bank:B1'"), std::string::npos);
    EXPECT_NE(script.text().find("name='s_parameter' id='1' value='Main:Pan'"), std::string::npos);
}

TEST_F(SnapshotDialTest, DragTurnsEndlesslyAndSelects)
{
    auto dial = make();
    ASSERT_TRUE(dial->mouseDown({64.5f, 64.5f}, 0));
    dial->mouseDrag({64.5f, 64.5f - 84}, 0); // a quarter turn: position 2
    EXPECT_FLOAT_EQ(editor.viewInterface.values[0], 2.0f);
    EXPECT_EQ(dial->getSelected(), 2);
    dial->mouseDrag({64.5f, 64.5f - 84 - 336}, 0); // one more full turn: the same position
    EXPECT_NEAR(editor.viewInterface.values[0], 2.0f, 1e-4f);
    dial->handleMenuCommand({}, 0, 1, (1u << 16) | 5u); // auto select off
    dial->mouseDrag({64.5f, 64.5f - 84 - 336 - 42}, 0);
    EXPECT_NEAR(editor.viewInterface.values[0], 3.0f, 1e-4f);
    EXPECT_EQ(dial->getSelected(), 2);
    EXPECT_TRUE(dial->mouseWheel({}, 1.0f, 0));
}

// A parameter whose maximum holds no whole position (0.5) gives the dial no rim positions; a drag turns it as an
// unset count does (eight positions) instead of dividing by a count of 0.
TEST_F(SnapshotDialTest, MaximumBelowOneActsAsAnUnsetCount)
{
    editor.viewInterface.record(0)->maxValue = 0.5f;
    auto dial = editor.make<AM_View_SnapshotDial>(AM_Rect{0, 0, 129, 129});
    dial->connectPort(0, editor.viewInterface.record(0));
    EXPECT_EQ(dial->positionAt({127, 64.5f}), -1);
    ASSERT_TRUE(dial->mouseDown({64.5f, 64.5f}, 0));
    dial->mouseDrag({64.5f, 64.5f - 84}, 0);
    dial->mouseUp({64.5f, 64.5f - 84}, 0);
    EXPECT_EQ(dial->getSelected(), 2);
    EXPECT_EQ(dial->positionAt({127, 64.5f}), 2);
}

} // namespace
