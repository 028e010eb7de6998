// The scale editor: picking a point, dragging with the order kept, the key and velocity limits, the drawn
// positions of stored bytes, the value-display text, blocks of other sizes and kinds, and the "scaleVal" property
// with the design menu's "secondary" item.

#include "gui/controls/AM_View_Scale4.h"

#include "gui/control_test_rig.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The rig's interface with scale blocks: 9 a 16-byte scale, 10 a 24-byte one, 11 an 8-byte one, 12 an envelope.
// Like the engine, a block parameter takes as many bytes as it declares.
struct ScaleInterface : rig::BlockViewInterface
{
    ScaleInterface()
    {
        params.push_back(rig::parameter(9, "KScl", "Key Scale", 0x304, 0.0f, 16.0f, 0));
        params.push_back(rig::parameter(10, "Big", "Big Scale", 0x304, 0.0f, 24.0f, 0));
        params.push_back(rig::parameter(11, "Tiny", "Tiny Scale", 0x304, 0.0f, 8.0f, 0));
        params.push_back(rig::parameter(12, "Env", "Envelope", 0x504, 0.0f, 560.0f, 0));
        values.assign(params.size(), 0.0f);
        for (int i = 9; i <= 12; ++i)
            addBlock(i, 560);
    }
    void setWords(int index, std::initializer_list<uint32_t> words)
    {
        std::memcpy(block(index)->data(), std::data(words), words.size() * 4);
    }
    uint32_t word(int index, int w) const
    {
        uint32_t v = 0;
        std::memcpy(&v, block(index)->data() + 4 * w, 4);
        return v;
    }
};

struct ScaleEditorTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    ScaleInterface blocks;
    std::unique_ptr<AM_View_Scale4> scale;

    ScaleEditorTest()
    {
        editor.host.viewInterface = &blocks;
        blocks.build(editor.viewMan());
        // Inner rectangle (5, 5, 122, 58).
        scale = editor.make<AM_View_Scale4>(AM_Rect{0, 0, 132, 68});
    }
    AM_Point point(int i) const
    {
        return scale->getMode() == AM_View_Scale4::kVelocityScale ? scale->velocityPoint(i) : scale->keyPoint(i);
    }
    std::vector<int> xs() const { return {scale->xByte(0), scale->xByte(1), scale->xByte(2), scale->xByte(3)}; }
    // A press on point i, drags by the offsets, release at the last one.
    void drag(int i, std::initializer_list<AM_Point> moves)
    {
        AM_Point at = point(i);
        ASSERT_TRUE(scale->mouseDown(at, 0));
        for (const AM_Point& m : moves)
        {
            at = {at.x + m.x, at.y + m.y};
            scale->mouseDrag(at, 0);
        }
        scale->mouseUp(at, 0);
    }
};

TEST_F(ScaleEditorTest, APressPicksTheNearestPointWithinSevenPixels)
{
    blocks.setWords(9, {0x30405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu});
    scale->connectPort(0, blocks.record(9));
    const AM_Point p0 = scale->keyPoint(0);
    struct Case
    {
        AM_Point at;
        bool taken;
        int selected;
    };
    const Case cases[] = {
        {p0, true, 0},
        {{p0.x, p0.y + 7.0f}, true, 0},           // exactly 7 pixels away
        {{p0.x + 4.9f, p0.y + 4.9f}, true, 0},    // 6.93 pixels
        {{p0.x, p0.y + 7.1f}, false, -1},         // farther than 7
        {{p0.x + 6.0f, p0.y + 6.0f}, false, -1},  // 8.5 pixels
        {scale->keyPoint(3), true, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.at.x) + " " + std::to_string(c.at.y));
        EXPECT_EQ(scale->mouseDown(c.at, 0), c.taken);
        EXPECT_EQ(scale->getSelectedPoint(), c.selected);
        // A click without movement changes nothing (the drawn and the dragged note scales differ slightly).
        scale->mouseUp(c.at, 0);
        EXPECT_EQ(xs(), (std::vector<int>{48, 64, 80, 96}));
    }
    // Two points on the same spot: the first is taken.
    blocks.setWords(9, {0x30303030u, 0x7f7f7f7fu, 0u, 0u});
    scale->connectPort(0, blocks.record(9));
    EXPECT_TRUE(scale->mouseDown(scale->keyPoint(2), 0));
    EXPECT_EQ(scale->getSelectedPoint(), 0);
}

TEST_F(ScaleEditorTest, DraggedPointsKeepTheirOrder)
{
    blocks.setWords(9, {0x30405060u, 0x7f7f7f7fu, 0x30405060u, 0x7f7f7f7fu});
    scale->connectPort(0, blocks.record(9));
    // Point 0 (note 48) 25 pixels right: 21 + trunc(63 / 122 x 88) = 66 passes point 1 (64); the drag goes on with
    // the same point, now number 1, and 30 pixels back left it passes point 0 again.
    const AM_Point start = scale->keyPoint(0);
    ASSERT_TRUE(scale->mouseDown(start, 0));
    scale->mouseDrag({start.x + 25.0f, start.y}, 0);
    EXPECT_EQ(scale->getSelectedPoint(), 1);
    EXPECT_EQ(xs(), (std::vector<int>{64, 66, 80, 96}));
    EXPECT_EQ(blocks.word(9, 0), 0x40425060u) << "each move is sent";
    scale->mouseDrag({start.x - 5.0f, start.y + 29.0f}, 0);
    EXPECT_EQ(scale->getSelectedPoint(), 0);
    EXPECT_EQ(xs(), (std::vector<int>{44, 64, 80, 96}));
    EXPECT_EQ(scale->yByte(0), 127 - static_cast<int>(29.0f / 58.0f * 127.0f));
    scale->mouseUp({start.x - 5.0f, start.y + 29.0f}, 0);
    EXPECT_EQ(blocks.word(9, 0), 0x2c405060u);
    EXPECT_EQ(blocks.word(9, 1), static_cast<uint32_t>(scale->yByte(0)) << 24 | 0x7f7f7fu);
    // A far drag right passes every other point.
    drag(0, {{300.0f, 0.0f}});
    EXPECT_EQ(scale->getSelectedPoint(), 3);
    EXPECT_EQ(xs(), (std::vector<int>{64, 80, 96, 109}));
    // The velocity curve lives in the last two words and leaves the key curve.
    const uint32_t keyY = blocks.word(9, 1);
    scale->setMode(AM_View_Scale4::kVelocityScale);
    drag(1, {{0.0f, 100.0f}});
    EXPECT_EQ(scale->yByte(1), 0);
    EXPECT_EQ(blocks.word(9, 3), 0x7f007f7fu);
    EXPECT_EQ(blocks.word(9, 1), keyY);
}

TEST_F(ScaleEditorTest, LimitsAndDrawnPositions)
{
    scale->connectPort(0, blocks.record(9));
    struct Case
    {
        int mode;
        AM_Point move;
        int x, y;
    };
    const Case cases[] = {
        {AM_View_Scale4::kKeyScale, {-500.0f, -500.0f}, 21, 127},
        {AM_View_Scale4::kKeyScale, {500.0f, 500.0f}, 109, 0},
        {AM_View_Scale4::kVelocityScale, {-500.0f, 500.0f}, 0, 0},
        {AM_View_Scale4::kVelocityScale, {500.0f, -500.0f}, 127, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        scale->setMode(c.mode);
        drag(1, {c.move});
        const int i = scale->getSelectedPoint();
        EXPECT_EQ(scale->xByte(i), c.x);
        EXPECT_EQ(scale->yByte(i), c.y);
    }

    // Key notes below 20 sit at the left edge, above 110 at the right edge; velocity bytes span the width.
    blocks.setWords(9, {0x0a325a78u, 0x007f4020u, 0x00407f7fu, 0u});
    scale->connectPort(0, blocks.record(9));
    const AM_Rect r = scale->innerRect();
    EXPECT_FLOAT_EQ(scale->keyPoint(0).x, r.x);
    EXPECT_FLOAT_EQ(scale->keyPoint(1).x, r.x + 30.0f / 90.0f * r.width);
    EXPECT_FLOAT_EQ(scale->keyPoint(3).x, r.x + r.width);
    EXPECT_FLOAT_EQ(scale->keyPoint(0).y, r.y + r.height);
    EXPECT_FLOAT_EQ(scale->keyPoint(1).y, r.y);
    EXPECT_FLOAT_EQ(scale->velocityPoint(0).x, r.x);
    EXPECT_FLOAT_EQ(scale->velocityPoint(2).x, r.x + r.width);
}

TEST_F(ScaleEditorTest, ValueDisplayText)
{
    struct Case
    {
        int mode, x, y;
        const char* text;
    };
    const Case cases[] = {
        {AM_View_Scale4::kKeyScale, 60, 100, "C2 -> 100"},  {AM_View_Scale4::kKeyScale, 61, 0, "C#2 -> 0"},
        {AM_View_Scale4::kKeyScale, 21, 5, "A-2 -> 5"},     {AM_View_Scale4::kKeyScale, 127, 127, "G7 -> 127"},
        {AM_View_Scale4::kKeyScale, 11, 1, "B-3 -> 1"},     {AM_View_Scale4::kVelocityScale, 64, 100, "Vel64 -> 100"},
    };
    for (const Case& c : cases)
    {
        scale->setMode(c.mode);
        char text[32] = {};
        scale->formatPoint(c.x, c.y, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A press shows the point in the first value-display record.
    blocks.setWords(9, {0x3c405060u, 0x647f7f7fu, 0u, 0u});
    scale->setMode(AM_View_Scale4::kKeyScale);
    scale->connectPort(0, blocks.record(9));
    const int published = editor.host.publishCount;
    ASSERT_TRUE(scale->mouseDown(scale->keyPoint(0), 0));
    EXPECT_EQ(editor.host.publishCount, published + 1);
    EXPECT_STREQ(editor.host.records[0].label, "Key Scale");
    EXPECT_STREQ(editor.host.records[0].text, "C2 -> 100");
}

TEST_F(ScaleEditorTest, BlocksOfOtherSizesAndKinds)
{
    // A larger block parameter: only 16 bytes are read, and what is sent is the scale followed by zeros.
    blocks.setWords(10, {0x01020304u, 0x05060708u, 0x090a0b0cu, 0x0d0e0f10u, 0xffffffffu, 0xffffffffu});
    scale->connectPort(0, blocks.record(10));
    EXPECT_EQ(scale->block()[3], 0x0d0e0f10u);
    drag(3, {{0.0f, 1.0f}});
    EXPECT_EQ(blocks.word(10, 0), scale->block()[0]);
    EXPECT_EQ(blocks.word(10, 4), 0u);
    EXPECT_EQ(blocks.word(10, 5), 0u);

    // A smaller one: only its bytes are read; bytes with the top bit set are kept to 0..127.
    auto fresh = editor.make<AM_View_Scale4>(AM_Rect{0, 0, 132, 68});
    blocks.setWords(11, {0xff8090a0u, 0x80808080u, 0x11111111u});
    fresh->connectPort(0, blocks.record(11));
    EXPECT_EQ(fresh->block()[0], 0x7f001020u);
    EXPECT_EQ(fresh->block()[1], 0u);
    EXPECT_EQ(fresh->block()[2], 0x30405060u) << "past the parameter's 8 bytes";

    // A block of another kind is refused.
    fresh->connectPort(0, blocks.record(12));
    EXPECT_EQ(fresh->getPort(0)->parameter, blocks.record(11));
}

TEST_F(ScaleEditorTest, SecondaryModeInScriptsAndTheDesignMenu)
{
    struct Case
    {
        const char* value;
        int mode;
    };
    for (const Case& c : {Case{"NO", 0}, Case{"yes", 0}, Case{"YES", 1}, Case{"NO", 1}})
    {
        scale->setProperty("scaleVal", 0, c.value);
        EXPECT_EQ(scale->getMode(), c.mode) << c.value;
    }
    rig::ScriptCapture velocity;
    scale->writeControl(velocity.get());
    EXPECT_NE(velocity.text().find("\nPROPERTY control='" + std::string(scale->getName()) +
                                   "' name='scaleVal' id='0' value='YES'"),
              std::string::npos);

    // The design menu's "secondary" item is checked in velocity mode and toggles it.
    scale->buildContextMenu({}, true);
    ASSERT_FALSE(menus.shown.empty());
    const auto& shown = menus.shown.back();
    EXPECT_EQ(shown.menuId, 0x7fffffff);
    EXPECT_EQ(shown.itemTexts.back(), "secondary");
    EXPECT_TRUE(shown.items.back().flags & AM_MenuItem_Checked);
    scale->handleMenuCommand({}, 0x7fffffff, static_cast<int>(shown.items.size()),
                             static_cast<uint32_t>(shown.items.back().command));
    EXPECT_EQ(scale->getMode(), AM_View_Scale4::kKeyScale);
    rig::ScriptCapture key;
    scale->writeControl(key.get());
    EXPECT_EQ(key.text().find("scaleVal"), std::string::npos);
}
} // namespace
