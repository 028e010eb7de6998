// The wave editor: the point limits of its gestures and menus, inserting a point without changing the other waves,
// the curve's tangent weights, the hit test with the right-edge copy of point 0, the Select and Mode ports, the
// strip's wave operations in every mode, drawing into the value table and its filters, the wave-set clipboard,
// moving and selecting points, and blocks from outside taken only up to their declared size and made safe.

#include "gui/controls/AM_View_Multipoint.h"

#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Colour.h"
#include "support/golden_png.h"
#include "support/log_capture.h"
#include "value_control_kit.h"
#include "wave_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kAlt = AM_Input_Alt;
constexpr uint32_t kRight = AM_Input_Secondary;
using namespace wave_test;

struct MultipointTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    WaveInterface waves;
    std::unique_ptr<AM_View_Multipoint> wave;

    MultipointTest()
    {
        editor.host.viewInterface = &waves;
        waves.build(editor.viewMan());
        // Plot 200 x 100 at (5, 5): x = 5 + 200 * position, y = 5 + 50 * (level + 1).
        wave = editor.make<AM_View_Multipoint>(AM_Rect{0, 0, 210, 110});
        wave->connectPort(AM_View_Multipoint::kSelectPort, waves.record(kSelectIndex));
        wave->connectPort(AM_View_Multipoint::kModePort, waves.record(kModeIndex));
        load(defaultPoints());
        wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
    }
    void load(const AM_WaveCurveBlock& b)
    {
        waves.curve() = b;
        wave->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kCurveIndex));
    }
    void setMode(float m) { waves.setParameter(kModeIndex, &m); }
    static AM_Point at(float position, float level) { return {5.0f + 200.0f * position, 55.0f + 50.0f * level}; }
    float level(int w, int j) const { return wave->curveBlock().level[w * 32 + j]; }
    float position(int w, int j) const { return wave->curveBlock().position[w * 32 + j]; }
    void click(AM_Point where, uint32_t flags = 0)
    {
        if (wave->mouseDown(where, flags))
            wave->mouseUp(where, flags);
    }
    void drag(AM_Point from, AM_Point to, uint32_t flags = 0)
    {
        if (wave->mouseDown(from, flags))
        {
            wave->mouseDrag(to, flags);
            wave->mouseUp(to, flags);
        }
    }
    std::vector<std::string> menuAt(AM_Point where)
    {
        const size_t before = menus.shown.size();
        wave->mouseDown(where, kRight);
        return menus.shown.size() > before ? menus.shown.back().texts() : std::vector<std::string>{};
    }
    void choose(const std::string& text, AM_ViewControl* on = nullptr)
    {
        ASSERT_FALSE(menus.shown.empty());
        if (!on)
            on = wave.get();
        const auto& shown = menus.shown.back();
        for (size_t i = 0; i < shown.items.size(); ++i)
            if (text == shown.itemTexts[i])
            {
                on->handleMenuCommand({}, shown.menuId, static_cast<int>(i) + 1,
                                      static_cast<uint32_t>(shown.items[i].command));
                return;
            }
        FAIL() << "no item " << text;
    }
    static bool has(const std::vector<std::string>& texts, const char* text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(MultipointTest, PointLimitsOfGesturesAndMenus)
{
    // A new editor's waves: 4 points each, the second at (0.1, 0.5).
    auto fresh = editor.make<AM_View_Multipoint>(AM_Rect{0, 0, 210, 110});
    EXPECT_EQ(fresh->pointCount(), 4);
    EXPECT_FLOAT_EQ(fresh->curveBlock().position[15 * 32 + 1], 0.1f);
    EXPECT_FLOAT_EQ(fresh->curveBlock().level[15 * 32 + 1], 0.5f);
    struct Case
    {
        int n;
        bool onPoint;
        int expected;   // points after Alt+right-click
        bool menuShown; // the gesture fell through to the menu
    };
    // The menus offer "remove point" from 5 points and "insert point" up to 31; Alt+right-click on point 2 removes
    // it while more than 4 exist, on the background inserts while fewer than 32.
    const Case cases[] = {{4, true, 4, true}, {5, true, 4, false}, {31, false, 32, false}, {32, false, 32, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.n) + (c.onPoint ? " on a point" : " on the background"));
        load(evenPoints(c.n));
        const float x = c.onPoint ? 2.0f / static_cast<float>(c.n) : 0.5f / static_cast<float>(c.n);
        const AM_Point where = at(x, c.onPoint ? 0.0f : -0.7f);
        EXPECT_EQ(has(menuAt(at(x, 0.0f)), "remove point"), c.n >= 5 && c.onPoint);
        EXPECT_EQ(has(menuAt(at(x, -0.7f)), "insert point"), c.n <= 31 || c.onPoint);
        const int sent = waves.blockSends(kCurveIndex);
        const size_t shown = menus.shown.size();
        EXPECT_FALSE(wave->mouseDown(where, kRight | kAlt));
        EXPECT_EQ(wave->pointCount(), c.expected);
        EXPECT_EQ(waves.curve().count, c.expected) << "the engine has the edited block";
        EXPECT_EQ(menus.shown.size() > shown, c.menuShown);
        EXPECT_EQ(waves.blockSends(kCurveIndex) > sent, !c.menuShown);
    }
}

TEST_F(MultipointTest, InsertingKeepsTheShapeOfTheOtherWaves)
{
    struct Case
    {
        int mode;
        float x;
        int index;        // where the new point lands
        float position;   // its position
        float otherLevel; // its level in wave 1, on that wave's old curve
    };
    // Wave 1 runs (0, 0.4), (0.1, 0.5), (0.5, 0), (0.9, -0.5) with straight segments; in one-shot mode the end of
    // the cycle counts as level 0 for this, in cyclic mode it is point 0's level.
    const Case cases[] = {
        {0, 0.3f, 2, 0.3f, 0.25f},    {0, 0.95f, 4, 0.95f, -0.05f}, {1, 0.95f, 4, 0.95f, -0.25f},
        {0, 1.5f, 4, 0.999f, 0.391f}, {0, -1.0f, 1, 0.001f, 0.401f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.x));
        AM_WaveCurveBlock b = defaultPoints();
        b.level[32] = 0.4f;
        load(b);
        setMode(static_cast<float>(c.mode));
        wave->insertPoint(c.x, 0.7f);
        EXPECT_EQ(wave->pointCount(), 5);
        EXPECT_FLOAT_EQ(position(0, c.index), c.position);
        EXPECT_FLOAT_EQ(level(0, c.index), 0.7f) << "the current wave takes the given level";
        EXPECT_TRUE(wave->isSelected(c.index));
        EXPECT_EQ(wave->selectedCount(), 1);
        EXPECT_FLOAT_EQ(position(1, c.index), c.position);
        EXPECT_NEAR(level(1, c.index), c.otherLevel, 1e-5f);
        for (int j = 1; j < 5; ++j)
            EXPECT_LE(position(1, j - 1), position(1, j)) << j;
    }
}

TEST_F(MultipointTest, TangentWeightsShapeTheSegments)
{
    // Points (0, 0), (0.25, -0.5), (0.5, 0.5), (0.75, 1): the middle of segment 1 for each weight preset.
    AM_WaveCurveBlock b = evenPoints(4);
    const float y[4] = {0.0f, -0.5f, 0.5f, 1.0f};
    for (int j = 0; j < 4; ++j)
        b.level[j] = y[j];
    load(b);
    struct Case
    {
        const char* item;
        float middle;
        float weight;
    };
    // linear: the chord; smooth: the central differences (a Catmull-Rom segment); peaks: tangents pushed away from
    // the neighbours.
    const Case cases[] = {{"all linear", 0.0f, 0.0f}, {"all smooth", -0.0625f, 0.33333334f}, {"all peaks", 0.1875f, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.item);
        menuAt(at(0.1f, -0.9f));
        choose(c.item);
        EXPECT_NEAR(wave->waveCurveValue(1, 2, 0, 0.375f), c.middle, 1e-5f);
        EXPECT_NEAR(wave->waveCurveValue(1, 2, 0, 0.25f), -0.5f, 1e-6f) << "the segment starts on its point";
        EXPECT_FLOAT_EQ(waves.curve().inWeight[2], c.weight) << "sent";
    }
}

TEST_F(MultipointTest, HitTestAndTheRightEdgeCopyOfPointZero)
{
    struct Case
    {
        AM_Point pointer;
        int point;
    };
    // Point 1 at (25, 80): its 5 x 5 box from (23, 78), edges included; the copy of point 0 at (205, 55).
    const Case cases[] = {{{25, 80}, 1}, {{27, 82}, 1}, {{23, 78}, 1}, {{29, 80}, -1},
                          {{205, 55}, 0}, {{5, 55}, 0},  {{100, 10}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(wave->findPointAt(c.pointer), c.point) << c.pointer.x << " " << c.pointer.y;
    click({205, 55});
    EXPECT_TRUE(wave->isSelected(0));
    EXPECT_EQ(wave->selectedCount(), 1);
}

TEST_F(MultipointTest, SelectAndModePorts)
{
    struct SelectCase
    {
        float value;
        int wave;
        float position;
    };
    // The Select parameter runs from 1: the position is the value minus 1, the wave its rounding, at most 15.
    const SelectCase selects[] = {{1.0f, 0, 0.0f}, {4.4f, 3, 3.4f}, {4.6f, 4, 3.6f}, {16.5f, 15, 15.5f},
                                  {40.0f, 15, 16.0f}, {-5.0f, 0, 0.0f}};
    for (const SelectCase& c : selects)
    {
        waves.setParameter(kSelectIndex, &c.value);
        EXPECT_EQ(wave->getCurrentWave(), c.wave) << c.value;
        EXPECT_NEAR(wave->getWavePosition(), c.position, 1e-5f) << c.value;
    }
    wave->selectWave(7);
    EXPECT_EQ(wave->getCurrentWave(), 7);
    EXPECT_FLOAT_EQ(waves.values[kSelectIndex], 8.0f) << "sent with the parameter's minimum";

    struct ModeCase
    {
        float value;
        int mode;
    };
    const ModeCase modes[] = {{0.0f, 0}, {1.0f, 1}, {2.0f, 2}, {3.0f, 2}, {0.95f, 1}, {4.0f, 0}, {-1.0f, 0}};
    for (const ModeCase& c : modes)
    {
        setMode(c.value);
        EXPECT_EQ(wave->getMode(), c.mode) << c.value;
    }
}

TEST_F(MultipointTest, WaveOperationsInEveryMode)
{
    // q(w): point 1's level in the point modes, value 5 in the table mode.
    for (int mode : {0, 1, 2})
    {
        SCOPED_TRACE(mode);
        AM_WaveCurveBlock b = defaultPoints();
        AM_WaveTableBlock t{};
        for (int w = 0; w < 16; ++w)
        {
            b.level[w * 32 + 1] = 0.05f * static_cast<float>(w);
            t.value[w * 128 + 5] = 0.05f * static_cast<float>(w);
        }
        load(b);
        waves.table() = t;
        wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
        setMode(static_cast<float>(mode));
        auto q = [&](int w) {
            return mode == 2 ? wave->tableBlock().value[w * 128 + 5] : wave->curveBlock().level[w * 32 + 1];
        };
        auto engineQ = [&](int w) {
            return mode == 2 ? waves.table().value[w * 128 + 5] : waves.curve().level[w * 32 + 1];
        };
        const int port = mode == 2 ? 1 : 0;

        // Neighbours: nothing to blend, nothing sent.
        const int sent = waves.blockSends(kCurveIndex + port);
        wave->morphWaves(3, 4);
        EXPECT_EQ(waves.blockSends(kCurveIndex + port), sent);
        EXPECT_FLOAT_EQ(q(3), 0.15f);
        // (6, 2) rewrites 3, 4 and 5 at 1/4, 2/4 and 3/4 from wave 2 (0.1) to wave 6 (0.3).
        wave->morphWaves(6, 2);
        for (int w = 3; w <= 5; ++w)
            EXPECT_NEAR(engineQ(w), 0.1f + 0.2f * static_cast<float>(w - 2) / 4.0f, 1e-6f) << w;

        // Copies go both ways.
        wave->copyWave(9, 12);
        EXPECT_FLOAT_EQ(engineQ(12), 0.45f);
        wave->copyWave(0, 9);
        EXPECT_FLOAT_EQ(engineQ(9), 0.0f);

        // Moving wave 13 (0.65) to 10: 10 and 11 shift up by one; equal indices change nothing but still send.
        wave->moveWave(13, 10);
        EXPECT_FLOAT_EQ(engineQ(10), 0.65f);
        EXPECT_FLOAT_EQ(engineQ(11), 0.5f);
        EXPECT_FLOAT_EQ(engineQ(12), 0.55f);
        EXPECT_FLOAT_EQ(engineQ(13), 0.45f);
        const int before = waves.blockSends(kCurveIndex + port);
        wave->moveWave(4, 4);
        EXPECT_EQ(waves.blockSends(kCurveIndex + port), before + 1);
        // The other block is left alone.
        if (mode == 2)
            EXPECT_FLOAT_EQ(wave->curveBlock().level[13 * 32 + 1], 0.65f);
        else
            EXPECT_FLOAT_EQ(wave->tableBlock().value[13 * 128 + 5], 0.65f);
        EXPECT_FLOAT_EQ(q(10), engineQ(10));
    }
}

TEST_F(MultipointTest, DrawingIntoTheValueTable)
{
    setMode(2);
    // Sample s under the pointer while dragging: x = 5 + (s + 0.5) * 200 / 128; value = (55 - y) / 50.
    auto sx = [](int s) { return 5.0f + (static_cast<float>(s) + 0.5f) * 200.0f / 128.0f; };
    auto v = [&](int s) { return waves.table().value[s]; };

    // A plain drag draws and fills the samples it skipped on a straight line.
    drag({sx(10), 55.0f - 50.0f * 0.2f}, {sx(20), 55.0f - 50.0f * 0.7f});
    EXPECT_NEAR(v(10), 0.2f, 1e-5f);
    EXPECT_NEAR(v(15), 0.45f, 1e-5f);
    EXPECT_NEAR(v(20), 0.7f, 1e-5f);
    // Control draws lines from the first sample: after a detour to 30 the line from 10 to 5 is drawn, 30 stays.
    ASSERT_TRUE(wave->mouseDown({sx(10), 55.0f}, AM_Input_Control));
    wave->mouseDrag({sx(30), 55.0f - 50.0f * 0.5f}, AM_Input_Control);
    wave->mouseUp({sx(4), 55.0f - 50.0f * 0.6f}, AM_Input_Control);
    EXPECT_NEAR(v(10), 0.0f, 1e-6f);
    EXPECT_NEAR(v(7), 0.3f, 1e-5f);
    EXPECT_NEAR(v(20), 0.25f, 1e-5f) << "the Control line to 30 passed here";
    // Alt erases; beyond the plot nothing is drawn, and values clamp to -1..1.
    drag({sx(20), 55.0f}, {sx(40), 0.0f}, kAlt);
    EXPECT_FLOAT_EQ(v(20), 0.0f);
    EXPECT_FLOAT_EQ(v(30), 0.0f);
    drag({sx(50), 55.0f}, {sx(50), 200.0f});
    EXPECT_FLOAT_EQ(v(50), -1.0f);
    drag({sx(60), 55.0f}, {400.0f, 20.0f});
    EXPECT_FLOAT_EQ(v(127), 0.0f);
}

TEST_F(MultipointTest, TableFilters)
{
    setMode(2);
    struct Case
    {
        const char* item;
        std::vector<std::pair<int, float>> input;    // sample, value; the rest 0
        std::vector<std::pair<int, float>> expected; // sample, value after
    };
    const Case cases[] = {
        // An all-zero wave stays zero (no scaling).
        {"blur", {}, {{0, 0.0f}, {64, 0.0f}}},
        {"sharpen", {}, {{0, 0.0f}, {64, 0.0f}}},
        // Two passes of 1/4, 1/2, 1/4 spread a spike over 5 samples (1, 4, 6, 4, 1)/16, rescaled to its height;
        // at sample 0 the spread wraps to 126 and 127.
        {"blur", {{0, 0.8f}}, {{0, 0.8f}, {1, 0.8f * 4.0f / 6.0f}, {127, 0.8f * 4.0f / 6.0f}, {126, 0.8f / 6.0f}}},
        // Sharpening keeps the largest magnitude too.
        {"sharpen", {{10, -0.5f}}, {{10, -0.5f}}},
        // maximize: -0.2..0.6 becomes -1..1 around its middle.
        {"maximize", {{3, 0.6f}, {4, -0.2f}, {5, 0.2f}}, {{3, 1.0f}, {4, -1.0f}, {5, 0.0f}, {6, -0.5f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.item);
        AM_WaveTableBlock t{};
        for (auto [s, value] : c.input)
            t.value[s] = value;
        waves.table() = t;
        wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
        const auto texts = menuAt({100, 50});
        EXPECT_EQ(texts[0], "blur");
        choose(c.item);
        for (auto [s, value] : c.expected)
            EXPECT_NEAR(waves.table().value[s], value, 1e-5f) << s;
    }
}

TEST_F(MultipointTest, WaveSetClipboardHoldsACopy)
{
    AM_WaveCurveBlock b = evenPoints(6);
    b.level[3] = -0.75f;
    load(b);
    waves.table().value[7] = 0.5f;
    wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
    {
        auto source = editor.make<AM_View_Multipoint>(AM_Rect{0, 0, 210, 110});
        // The source is a second editor holding a copy of the engine's blocks; it copies and is deleted.
        source->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kCurveIndex));
        source->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
        source->mouseDown({100, 10}, kRight);
        choose("copy waveset", source.get());
        EXPECT_TRUE(AM_View_Multipoint::clipboardFilled());
    }
    load(defaultPoints());
    waves.table().value[7] = 0.0f;
    wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
    click(at(0.5f, 0.0f));
    ASSERT_EQ(wave->selectedCount(), 1);
    EXPECT_TRUE(has(menuAt({100, 10}), "paste waveset"));
    choose("paste waveset");
    EXPECT_EQ(waves.curve().count, 6);
    EXPECT_FLOAT_EQ(waves.curve().level[3], -0.75f);
    EXPECT_FLOAT_EQ(waves.table().value[7], 0.5f);
    EXPECT_EQ(wave->selectedCount(), 0);
}

TEST_F(MultipointTest, MovingAndSelectingPoints)
{
    // Point 2 (0.5, 0) dragged right past point 3 (0.9) swaps with it and stays selected at its new index.
    drag(at(0.5f, 0.0f), at(0.95f, 0.2f));
    EXPECT_NEAR(waves.curve().position[3], 0.95f, 1e-5f);
    EXPECT_NEAR(waves.curve().level[3], 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(waves.curve().position[2], 0.9f);
    EXPECT_TRUE(wave->isSelected(3));
    EXPECT_FALSE(wave->isSelected(2));
    EXPECT_FLOAT_EQ(position(1, 2), 0.5f) << "the other waves keep their points";
    // The pointer counts as held inside the allowed area: far right stops at 1, far down at level 1.
    drag(at(0.95f, 0.2f), {900, 900});
    EXPECT_FLOAT_EQ(waves.curve().position[3], 1.0f);
    EXPECT_FLOAT_EQ(waves.curve().level[3], 1.0f);
    // Point 0 keeps its position.
    drag(at(0.0f, 0.0f), at(0.3f, -0.4f));
    EXPECT_FLOAT_EQ(position(0, 0), 0.0f);
    EXPECT_NEAR(level(0, 0), -0.4f, 1e-5f);
    // Control drags the in-weight of the selection: 10 pixels up (toward -1) takes 0.1 off.
    drag(at(0.1f, 0.5f), {at(0.1f, 0.5f).x, at(0.1f, 0.5f).y - 10.0f}, AM_Input_Control);
    EXPECT_NEAR(waves.curve().inWeight[1], -0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(waves.curve().outWeight[1], 0.0f);
    EXPECT_FLOAT_EQ(level(0, 1), 0.5f);

    // A rubber band over everything selects the 4 points once (the right-edge copy is point 0); Shift toggles.
    drag({1, 1}, {209, 109});
    EXPECT_EQ(wave->selectedCount(), 4);
    click(at(0.1f, 0.5f), AM_Input_Shift);
    EXPECT_EQ(wave->selectedCount(), 3);
    EXPECT_FALSE(wave->isSelected(1));
    // A click on the background clears the selection.
    click({100, 10});
    EXPECT_EQ(wave->selectedCount(), 0);
}

TEST_F(MultipointTest, PointMenuCommands)
{
    AM_WaveCurveBlock b = evenPoints(5);
    const float y[5] = {0.2f, -0.4f, 0.6f, 0.1f, -0.9f};
    for (int j = 0; j < 5; ++j)
    {
        b.position[j] = 0.05f * static_cast<float>(j * j);
        b.level[j] = y[j];
    }
    load(b);
    // "distribute all": 1/5 steps.
    menuAt({100, 5});
    choose("distribute all");
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(waves.curve().position[j], 0.2f * static_cast<float>(j), 1e-6f) << j;
    // "line up selected" with 3 selected: those after the first lie on the line from the first to the last.
    for (int j : {1, 2, 4})
        click(at(0.2f * static_cast<float>(j), y[j]), AM_Input_Shift);
    ASSERT_EQ(wave->selectedCount(), 3);
    auto texts = menuAt({100, 5});
    EXPECT_TRUE(has(texts, "smooth selected"));
    choose("line up selected");
    EXPECT_NEAR(waves.curve().level[2], -0.4f + (-0.9f + 0.4f) / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(waves.curve().level[3], 0.1f) << "not selected";
    // Only the selection gets the weights.
    menuAt({100, 5});
    choose("peaks selected");
    EXPECT_FLOAT_EQ(waves.curve().outWeight[1], -1.0f);
    EXPECT_FLOAT_EQ(waves.curve().outWeight[3], 0.0f);
    // "remove point" on point 3, then "clear" (at most 2 selected) levels everything with point 0.
    menuAt(at(0.6f, 0.1f));
    choose("remove point");
    EXPECT_EQ(waves.curve().count, 4);
    EXPECT_NEAR(waves.curve().position[3], 0.8f, 1e-6f);
    click({100, 5});
    menuAt({100, 5});
    choose("clear");
    for (int j = 1; j < 4; ++j)
        EXPECT_FLOAT_EQ(waves.curve().level[j], 0.2f) << j;
    // "insert point" where the menu was opened.
    menuAt(at(0.3f, -0.5f));
    choose("insert point");
    EXPECT_EQ(waves.curve().count, 5);
    EXPECT_NEAR(waves.curve().position[2], 0.3f, 1e-5f);
    EXPECT_NEAR(waves.curve().level[2], -0.5f, 1e-5f);
}

TEST_F(MultipointTest, BlocksFromOutsideAreBoundedAndMadeSafe)
{
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int32_t count;
        int expected;
    };
    for (const Case& c : {Case{99, 32}, Case{-5, 4}, Case{0, 4}, Case{17, 17}})
    {
        AM_WaveCurveBlock b = evenPoints(4);
        b.count = c.count;
        b.level[1] = nan;
        b.position[2] = 7.0f;
        b.outWeight[3] = -std::numeric_limits<float>::infinity();
        load(b);
        EXPECT_EQ(wave->pointCount(), c.expected) << c.count;
        EXPECT_FLOAT_EQ(level(0, 1), 0.0f);
        EXPECT_FLOAT_EQ(position(0, 2), 1.0f);
        EXPECT_FLOAT_EQ(wave->curveBlock().outWeight[3], -1.0f);
        EXPECT_EQ(wave->findPointAt({-50, -50}), -1) << "the hit test stays within the points";
    }

    // A value block declared larger than the editor's: logged, 8192 bytes taken, sent back padded with zeros.
    auto& big = *waves.block(kBigTableIndex);
    std::fill(big.begin(), big.end(), 0x3f);
    wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kBigTableIndex));
    EXPECT_TRUE(log.contains("oops... Wavevalues size is 9000"));
    setMode(2);
    menuAt({100, 50});
    choose("maximize");
    EXPECT_EQ(big[8192], 0) << "nothing from beyond the editor's copy";
    EXPECT_EQ(big[8999], 0);

    // A point block declared shorter than the editor's: only its bytes are read, the rest of the copy stays.
    setMode(0);
    load(defaultPoints());
    std::vector<uint8_t>& shortBlock = *waves.block(kShortCurveIndex);
    std::vector<float> first(25, 0.25f);
    std::memcpy(shortBlock.data(), first.data(), 100);
    wave->connectPort(AM_View_Multipoint::kCurvePort, waves.record(kShortCurveIndex));
    EXPECT_FLOAT_EQ(position(0, 24), 0.25f);
    EXPECT_FLOAT_EQ(position(0, 25), 0.0f);
    EXPECT_EQ(wave->pointCount(), 4);

    // Another kind of block is refused; a port without a parameter logs.
    AM_ParameterInfo text = *waves.record(kCurveIndex);
    text.type = 0x604;
    wave->connectPort(AM_View_Multipoint::kCurvePort, &text);
    EXPECT_EQ(wave->getPort(AM_View_Multipoint::kCurvePort)->parameter, waves.record(kShortCurveIndex));
    wave->connectPort(AM_View_Multipoint::kTablePort, nullptr);
    wave->setParameterValue(AM_View_Multipoint::kTablePort, waves.getParameterValue(kTableIndex, nullptr));
    EXPECT_TRUE(log.contains("value NULL"));
}

TEST_F(MultipointTest, Picture)
{
    // Left: the point editor at Select position 2.5 (wave 3 current, the blend of waves 2 and 3 behind it) with
    // six points, smooth and peaked segments and one point selected. Right: the value editor at the same position,
    // wave 2's values as stems and the blend of waves 2 (a sine) and 3 (a saw) as a line.
    AM_WaveCurveBlock b = evenPoints(6);
    const float levels[2][6] = {{0.0f, -0.8f, -0.3f, 0.6f, 0.9f, 0.2f}, {0.0f, -0.4f, 0.5f, -0.6f, 0.3f, 0.7f}};
    for (int w = 0; w < 16; ++w)
        for (int j = 0; j < 6; ++j)
        {
            b.level[w * 32 + j] = levels[w == 3 ? 1 : 0][j];
            b.inWeight[w * 32 + j] = b.outWeight[w * 32 + j] = j < 3 ? 0.33333334f : -0.5f;
        }
    b.position[3 * 32 + 2] = 0.45f;
    load(b);
    AM_WaveTableBlock t{};
    for (int s = 0; s < 128; ++s)
    {
        t.value[2 * 128 + s] = 0.8f * std::sin(6.2831853f * static_cast<float>(s) / 128.0f);
        t.value[3 * 128 + s] = 0.9f - 1.8f * static_cast<float>(s) / 127.0f;
    }
    waves.table() = t;
    wave->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
    const float select = 3.5f;
    waves.setParameter(kSelectIndex, &select);
    click(at(0.5f, -0.6f));
    ASSERT_EQ(wave->selectedCount(), 1);

    auto table = editor.make<AM_View_Multipoint>(AM_Rect{220, 0, 210, 110});
    table->connectPort(AM_View_Multipoint::kTablePort, waves.record(kTableIndex));
    table->connectPort(AM_View_Multipoint::kSelectPort, waves.record(kSelectIndex));
    const float two = 2.0f;
    table->setParameterValue(AM_View_Multipoint::kModePort, &two);

    struct Slot
    {
        int index;
        uint32_t rgba;
    };
    const Slot slots[] = {{AM_View_Multipoint::kBackground, 0x1c2024ffu}, {AM_View_Multipoint::kBorder, 0x707880ffu},
                          {AM_View_Multipoint::kDot, 0xffffffffu},        {AM_View_Multipoint::kLine, 0x40c0ffffu},
                          {AM_View_Multipoint::kText, 0x2c343cffu},       {AM_View_Multipoint::kSelectDot, 0xff5040ffu},
                          {AM_View_Multipoint::kMorphCurve, 0x808040ffu}};
    std::vector<std::unique_ptr<AM_Colour>> colours;
    for (const Slot& slot : slots)
    {
        colours.push_back(std::make_unique<AM_Colour>(nullptr, nullptr, slot.rgba));
        wave->setColour(colours.back().get(), slot.index);
        table->setColour(colours.back().get(), slot.index);
    }
    AM_AGG_Context context(430, 110);
    context.beginPaint();
    wave->draw(&context);
    table->draw(&context);
    context.endPaint();
    EXPECT_EQ(golden::compare("tests/gui/controls/golden/wave_editor.png", context.getPixels(), context.getWidth(),
                              context.getHeight()),
              "");
}
} // namespace
