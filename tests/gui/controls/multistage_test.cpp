// The envelope editor: point limits, moving points (neighbours, the ends, edit mode 1, snaps), the point and
// segment hit tests, bending and straightening segments, zoom and zoom to fit, the loop markers, the menus with
// their commands and the clipboard shared between envelopes, and blocks from outside made safe before use.

#include "gui/controls/AM_View_MultiStage.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kAlt = AM_Input_Alt;

// The rig's interface with envelope blocks: parameters 9 and 10 are 560-byte envelope blocks (11 a bigger block).
struct BlockInterface : rig::BlockViewInterface
{
    BlockInterface()
    {
        params.push_back(rig::parameter(9, "Env", "Envelope", 0x504, 0.0f, 560.0f, 0));
        params.push_back(rig::parameter(10, "Env", "Envelope", 0x504, 0.0f, 560.0f, 1));
        params.push_back(rig::parameter(11, "Big", "Big Envelope", 0x504, 0.0f, 600.0f, 1));
        values.assign(params.size(), 0.0f);
        for (int i = 9; i <= 11; ++i)
            addBlock(i, 600);
    }
    AM_MSEGData& envelope(int index) { return *reinterpret_cast<AM_MSEGData*>(block(index)->data()); }
};

// An envelope of n segments, point i at time i (or the given times), level 0.5, straight segments.
AM_MSEGData straight(int n, std::vector<float> times = {})
{
    AM_MSEGData e{};
    e.lastPoint = n;
    e.loopStart = 0;
    e.loopEnd = n;
    for (int i = 0; i <= n; ++i)
        e.points[i] = {i < static_cast<int>(times.size()) ? times[static_cast<size_t>(i)] : static_cast<float>(i), 0.5f,
                       0.0f, 0.0f};
    return e;
}

struct MultiStageTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    BlockInterface blocks;
    std::unique_ptr<AM_View_MultiStage> env;

    MultiStageTest()
    {
        editor.host.viewInterface = &blocks;
        blocks.build(editor.viewMan());
        // Plot 190 x 72 at (5, 12); 16 units across: 11.875 px per unit.
        env = editor.make<AM_View_MultiStage>(AM_Rect{0, 0, 200, 100});
    }
    // Binds envelope port e to parameter index after storing the block there.
    void load(const AM_MSEGData& e, int port = 0, int index = 9)
    {
        blocks.envelope(index) = e;
        env->connectPort(port, blocks.record(index));
    }
    AM_Point at(float time, float level) const { return {env->pixelX(time), env->pixelY(level)}; }
    const AM_MSEGData& cur() const { return env->envelope(env->getCurrentEnvelope()); }
    void click(AM_Point where, uint32_t flags = 0)
    {
        if (env->mouseDown(where, flags))
            env->mouseUp(where, flags);
    }
    void drag(AM_Point from, AM_Point to, uint32_t flags = 0)
    {
        if (env->mouseDown(from, flags))
        {
            env->mouseDrag(to, flags);
            env->mouseUp(to, flags);
        }
    }
    // Chooses the item of the last menu with that text.
    void choose(const std::string& text)
    {
        ASSERT_FALSE(menus.shown.empty());
        const auto& shown = menus.shown.back();
        for (size_t i = 0; i < shown.items.size(); ++i)
            if (text == shown.itemTexts[i])
            {
                env->handleMenuCommand({}, shown.menuId, static_cast<int>(i) + 1,
                                       static_cast<uint32_t>(shown.items[i].command));
                return;
            }
        FAIL() << "no item " << text;
    }
    std::vector<std::string> lastMenu() const { return menus.shown.back().texts(); }
};

TEST_F(MultiStageTest, PointLimitsOfInsertAndRemove)
{
    struct Case
    {
        int n;
        bool onPoint;
        int expectedN;
    };
    // Alt-click on empty space inserts while fewer than 32 segments; on a point removes while 2 or more remain.
    const Case cases[] = {{16, false, 17}, {31, false, 32}, {32, false, 32}, {1, true, 1}, {2, true, 1}, {5, true, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.n) + (c.onPoint ? " on a point" : " on empty space"));
        AM_MSEGData e = straight(c.n, std::vector<float>(33, 0.0f));
        for (int i = 0; i <= c.n; ++i)
            e.points[i].time = static_cast<float>(i) * 0.4f;
        load(e);
        const int sent = blocks.allBlockSends();
        env->mouseDown(c.onPoint ? at(0.4f, 0.5f) : at(0.2f, 0.9f), kAlt);
        env->mouseUp({}, 0);
        EXPECT_EQ(cur().lastPoint, c.expectedN);
        EXPECT_EQ(blocks.envelope(9).lastPoint, c.expectedN) << "the engine has the edited block";
        EXPECT_GT(blocks.allBlockSends(), sent);
    }
}

TEST_F(MultiStageTest, InsertAndRemoveKeepTheLoopMarks)
{
    AM_MSEGData e = straight(6);
    e.loopStart = 2;
    e.loopEnd = 4;
    load(e);
    env->insertPoint(2.5f, 0.8f); // lands at index 3, a copy of point 2's curvature
    EXPECT_EQ(cur().lastPoint, 7);
    EXPECT_FLOAT_EQ(cur().points[3].time, 2.5f);
    EXPECT_FLOAT_EQ(cur().points[3].value, 0.8f);
    EXPECT_EQ(cur().loopStart, 2);
    EXPECT_EQ(cur().loopEnd, 5);
    env->insertPoint(-5.0f, 2.0f); // clamped to time 0, level 1: after point 0
    EXPECT_FLOAT_EQ(cur().points[1].time, 0.0f);
    EXPECT_FLOAT_EQ(cur().points[1].value, 1.0f);
    EXPECT_EQ(cur().loopStart, 3);
    env->removePoint(0); // point 0 stays
    EXPECT_EQ(cur().lastPoint, 8);
    env->removePoint(3); // the loop start itself: the start keeps its index, the end moves down
    EXPECT_EQ(cur().loopStart, 3);
    EXPECT_EQ(cur().loopEnd, 5);
    AM_MSEGData sustain = straight(4);
    sustain.loopStart = sustain.loopEnd = 2;
    load(sustain);
    env->removePoint(2);
    EXPECT_EQ(cur().loopStart, 1);
    EXPECT_EQ(cur().loopEnd, 1);
}

TEST_F(MultiStageTest, MovingPointsKeepsTheirOrderAndSnaps)
{
    load(straight(4));
    // Point 0 stays at time 0.
    drag(at(0, 0.5f), at(3, 0.2f));
    EXPECT_FLOAT_EQ(cur().points[0].time, 0.0f);
    EXPECT_NEAR(cur().points[0].value, 0.2f, 1e-4f);
    // A middle point in mode 0 stops at its neighbours.
    drag(at(2, 0.5f), at(9, 0.5f));
    EXPECT_FLOAT_EQ(cur().points[2].time, 3.0f);

    // The last point stops at 128.
    AM_MSEGData far = straight(2, {0, 100, 120});
    load(far);
    env->setZoom(128.0f, 0.0f);
    drag(at(120, 0.5f), at(140, 0.5f));
    EXPECT_FLOAT_EQ(cur().points[2].time, 128.0f);

    // Edit mode 1: dragging point 2 right by one unit moves every later point by one unit.
    AM_MSEGData modeOne = straight(4);
    modeOne.editorSettings = 1;
    load(modeOne);
    ASSERT_EQ(env->getDragMode(), 1);
    env->setZoom(16.0f, 0.0f);
    drag(at(2, 0.5f), at(3, 0.5f));
    for (int i = 2; i <= 4; ++i)
        EXPECT_NEAR(cur().points[i].time, static_cast<float>(i + 1), 1e-3f) << i;
    EXPECT_FLOAT_EQ(cur().points[1].time, 1.0f);

    // Unit snap 4: 1.13 lands on 1.25; Shift leaves 1.13.
    AM_MSEGData snapped = straight(3, {0, 1, 2, 3});
    snapped.editorSettings = 4 << 8;
    load(snapped);
    ASSERT_EQ(env->getUnitSnap(), 4.0f);
    drag(at(1, 0.5f), at(1.13f, 0.5f));
    EXPECT_FLOAT_EQ(cur().points[1].time, 1.25f);
    drag(at(1.25f, 0.5f), at(1.13f, 0.5f), AM_Input_Shift);
    EXPECT_NEAR(cur().points[1].time, 1.13f, 1e-4f);
}

TEST_F(MultiStageTest, HitTests)
{
    // Segment under the pointer: none before the first point's time, at or after the last, or off the curve.
    load(straight(3, {1, 2, 4, 6}));
    struct Case
    {
        float time, level;
        int segment;
    };
    const Case cases[] = {{0.5f, 0.5f, -1}, {1.5f, 0.5f, 0}, {3.0f, 0.5f, 1}, {5.0f, 0.52f, 2},
                          {5.0f, 0.9f, -1}, {6.0f, 0.5f, -1}, {7.0f, 0.5f, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(env->findSegmentAt(at(c.time, c.level)), c.segment) << c.time << " " << c.level;
    // No segments: one point and no curve.
    load(straight(0));
    EXPECT_EQ(env->findSegmentAt(at(0.0f, 0.5f)), -1);
    EXPECT_EQ(env->findPointAt(at(0.0f, 0.5f)), 0);
    // Two points at the same distance: the lower index wins.
    AM_MSEGData twin = straight(2, {0, 1, 1.2f});
    load(twin);
    const AM_Point between{(env->pixelX(1.0f) + env->pixelX(1.2f)) * 0.5f, env->pixelY(0.5f)};
    EXPECT_EQ(env->findPointAt(between), 1);
    EXPECT_EQ(env->findPointAt(at(8, 0.5f)), -1);
}

TEST_F(MultiStageTest, BendingAndStraighteningSegments)
{
    AM_MSEGData e = straight(3);
    for (int i = 0; i < 3; ++i)
        e.points[i] = {static_cast<float>(i), 0.5f, 0.2f, -0.6f};
    load(e);
    // A press keeps only the stronger curvature; dragging up bends.
    ASSERT_TRUE(env->mouseDown(at(1.5f, 0.5f), 0));
    EXPECT_FLOAT_EQ(cur().points[1].curveA, 0.0f);
    env->mouseDrag({at(1.5f, 0.5f).x, at(1.5f, 0.5f).y - 20.0f}, 0);
    env->mouseUp({}, 0);
    EXPECT_NEAR(cur().points[1].curveB, -0.4f, 1e-4f);
    EXPECT_FLOAT_EQ(cur().points[0].curveB, -0.6f) << "other segments keep their shape";
    // A click without moving straightens it; with Control every segment.
    click(at(1.5f, 0.5f));
    EXPECT_FLOAT_EQ(cur().points[1].curveB, 0.0f);
    EXPECT_FLOAT_EQ(cur().points[0].curveB, -0.6f);
    click(at(0.5f, 0.5f), AM_Input_Control);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cur().points[i].curveA == 0.0f && cur().points[i].curveB == 0.0f) << i;
}

TEST_F(MultiStageTest, ZoomBounds)
{
    // 16 units on 190 px: 11.875 px per unit round to 12, so the span becomes 15.8333.
    env->setZoom(16.0f, 0.0f);
    EXPECT_NEAR(env->getViewSpan(), 15.8333f, 1e-3f);
    EXPECT_FLOAT_EQ(env->getViewStart(), 0.0f);
    // Zoom to fit: the last point at 2.3 gives 4 (at least), 9.5 gives 10, 12 gives 12.
    for (auto [last, span] : {std::pair{2.3f, 4.0f}, std::pair{9.5f, 10.0f}, std::pair{12.0f, 12.0f}})
    {
        load(straight(2, {0, last * 0.5f, last}));
        env->mouseDoubleClick({}, 0);
        const float pixels = std::round(190.0f / span);
        EXPECT_NEAR(env->getViewSpan(), span * (190.0f / span) / pixels, 1e-4f) << last;
    }
    // Dragging the background down far zooms in to at most 1 unit; up far out to at most 128, scrolled to 0.
    load(straight(2, {0, 1, 2}));
    drag({100, 70}, {100, 70 + 1000});
    EXPECT_NEAR(env->getViewSpan(), 1.0f, 0.05f);
    drag({100, 70}, {100, 70 - 4000});
    // 128 units asked for: a whole pixel per unit on the 190-pixel plot shows 190.
    EXPECT_NEAR(env->getViewSpan(), 190.0f, 0.01f);
    EXPECT_NEAR(env->getViewStart(), 0.0f, 0.5f);
    EXPECT_EQ(env->getDragKind(), AM_View_MultiStage::kDragNone);
}

TEST_F(MultiStageTest, LoopMarkersFollowTheirDrag)
{
    AM_MSEGData e = straight(6);
    e.loopStart = 2;
    e.loopEnd = 4;
    load(e);
    // The end marker dragged right past point 5 takes point 5; the start marker dragged left before 1 takes 1.
    drag({env->pixelX(4) + 3.0f, 4}, {env->pixelX(5.5f), 4});
    EXPECT_EQ(cur().loopEnd, 5);
    drag({env->pixelX(2) - 3.0f, 4}, {env->pixelX(0.5f), 4});
    EXPECT_EQ(cur().loopStart, 1);
    EXPECT_EQ(blocks.envelope(9).loopStart, 1);
}

TEST_F(MultiStageTest, MenusAndTheirCommands)
{
    load(straight(4, {0, 2, 5, 7, 8}));
    // The point menu of point 0 offers no removal.
    env->mouseDown(at(0, 0.5f), AM_Input_Secondary);
    EXPECT_EQ(lastMenu(), (std::vector<std::string>{"loop start"}));
    env->mouseDown(at(2, 0.5f), AM_Input_Secondary);
    EXPECT_EQ(lastMenu(), (std::vector<std::string>{"remove point", "loop start", "loop end"}));
    choose("remove point");
    EXPECT_EQ(cur().lastPoint, 3);

    // "even spacing": last point at 8 with n = 4 gives 0, 2, 4, 6, 8.
    load(straight(4, {0, 1, 5, 7, 8}));
    env->mouseDown(at(3, 0.1f), AM_Input_Secondary);
    auto texts = lastMenu();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "double size"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "quantize to snap"), texts.end()) << "no snap is on";
    choose("even spacing");
    for (int i = 0; i <= 4; ++i)
        EXPECT_FLOAT_EQ(cur().points[i].time, 2.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(blocks.envelope(9).points[1].time, 2.0f);

    // "double size" only while the last point's time is at most 64; "upside down" turns the levels over.
    AM_MSEGData longer = straight(2, {0, 30, 65});
    longer.points[1].value = 0.2f;
    load(longer);
    env->mouseDown(at(15, 0.1f), AM_Input_Secondary);
    texts = lastMenu();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "double size"), texts.end());
    choose("upside down");
    EXPECT_FLOAT_EQ(cur().points[1].value, 0.8f);
    EXPECT_FLOAT_EQ(blocks.envelope(9).points[1].value, 0.8f);

    // Snap items write the settings word and send it.
    env->mouseDown(at(15, 0.1f), AM_Input_Secondary);
    choose("Unit snap 6");
    choose("Value snap 12");
    EXPECT_EQ(blocks.envelope(9).editorSettings, 6 * 256 + 12 * 65536);
    env->mouseDown(at(15, 0.1f), AM_Input_Secondary);
    texts = lastMenu();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "quantize to snap"), texts.end());
    choose("Pointer off");
    EXPECT_EQ(env->getPointerMode(), 0);
}

TEST_F(MultiStageTest, ClipboardCopiesBetweenTheTwoEnvelopes)
{
    load(straight(3, {0, 1, 2, 3}), 0, 9);
    AM_MSEGData second = straight(5);
    second.points[2].value = 0.9f;
    load(second, 1, 10);
    ASSERT_EQ(env->getCurrentEnvelope(), 0) << "the lowest connected port is current";
    // Envelope 2 shown through the layer mask, copied; envelope 1 pasted over.
    env->setVisible(true, 0x2, false);
    ASSERT_EQ(env->getCurrentEnvelope(), 1);
    env->mouseDown(at(6, 0.1f), AM_Input_Secondary);
    choose("copy");
    EXPECT_TRUE(AM_View_MultiStage::clipboardFilled());
    env->setVisible(true, 0x1, false);
    ASSERT_EQ(env->getCurrentEnvelope(), 0);
    env->mouseDown(at(6, 0.1f), AM_Input_Secondary);
    choose("paste");
    EXPECT_EQ(blocks.envelope(9).lastPoint, 5);
    EXPECT_FLOAT_EQ(blocks.envelope(9).points[2].value, 0.9f);
    // The clipboard holds a copy: editing envelope 2 afterwards leaves it.
    env->setVisible(true, 0x2, false);
    env->insertPoint(0.5f, 0.1f);
    env->setVisible(true, 0x1, false);
    env->mouseDown(at(6, 0.1f), AM_Input_Secondary);
    choose("paste");
    EXPECT_EQ(blocks.envelope(9).lastPoint, 5);
}

TEST_F(MultiStageTest, BlocksFromOutsideAreMadeSafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AM_MSEGData bad = straight(4);
    bad.lastPoint = 99;
    bad.loopStart = -3;
    bad.loopEnd = 1000;
    bad.editorSettings = 7 | 0x7f << 8;
    bad.points[1].time = nan;
    bad.points[2] = {0.5f, nan, 5.0f, -9.0f};
    load(bad);
    const AM_MSEGData& e = cur();
    EXPECT_EQ(e.lastPoint, 32);
    EXPECT_EQ(e.loopStart, 0);
    EXPECT_EQ(e.loopEnd, 32);
    EXPECT_EQ(env->getDragMode(), 2) << "a mode above 2 reads as 2";
    for (int i = 0; i <= 32; ++i)
    {
        EXPECT_TRUE(std::isfinite(e.points[i].time) && std::isfinite(e.points[i].value)) << i;
        if (i > 0)
        {
            EXPECT_GE(e.points[i].time, e.points[i - 1].time) << i;
        }
    }
    EXPECT_FLOAT_EQ(e.points[2].curveA, 1.0f);
    EXPECT_FLOAT_EQ(e.points[2].curveB, -1.0f);
    // Drawing and hit-testing the repaired block is safe.
    EXPECT_GE(env->findSegmentAt(at(3.5f, 0.5f)), -1);

    // A block parameter larger than the envelope copies only the envelope's 560 bytes.
    AM_MSEGData small = straight(2);
    std::memcpy(blocks.block(11)->data(), &small, sizeof small);
    std::memset(blocks.block(11)->data() + 560, 0x7f, 40);
    env->connectPort(2, blocks.record(11));
    env->setVisible(true, 0x4, false);
    EXPECT_EQ(cur().lastPoint, 2);

    // A block of another kind is refused.
    AM_ParameterInfo text = *blocks.record(9);
    text.type = 0x604;
    env->connectPort(3, &text);
    EXPECT_EQ(env->getPort(3)->parameter, nullptr);
}
} // namespace
