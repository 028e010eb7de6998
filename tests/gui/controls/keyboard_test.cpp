// The on-screen keyboard: key geometry per key count, the note and velocity under a click, the order of what a
// click sends (the previous note released first, a held key released alone), polling of the engine's played note
// and held-key map (read only within its declared size), what is drawn for the played and held notes, its design
// menu, and a golden picture.

#include "gui/controls/AM_View_Keyboard.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "gui/render/AM_Shape.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{

enum Parameter
{
    kNote = 9,
    kVelocity = 10,
    kRemoteNote = 11,
    kRemoteVel = 12,
    kHeld = 13,
};

class KeyboardViewInterface : public rig::FakeViewInterface
{
public:
    uint8_t held[16] = {};

    KeyboardViewInterface()
    {
        params.push_back(rig::parameter(kNote, "Note", "Note", k_meter, 0.0f, 127.0f, 0));
        params.push_back(rig::parameter(kVelocity, "Vel", "Velocity", k_meter, 0.0f, 127.0f, 0));
        params.push_back(rig::parameter(kRemoteNote, "RNote", "RemoteNote", k_integer, 0.0f, 127.0f, 0));
        params.push_back(rig::parameter(kRemoteVel, "RVel", "RemoteVel", k_integer, 0.0f, 127.0f, 0));
        params.push_back(rig::parameter(kHeld, "KeyP", "KeyPressed", 0x104, 0.0f, 16.0f, 0));
        values.assign(params.size(), 0.0f);
    }
    const float* getParameterValue(int index, AM_ViewControl* caller) override
    {
        if (index == kHeld)
            return reinterpret_cast<const float*>(held);
        return rig::FakeViewInterface::getParameterValue(index, caller);
    }
    void hold(int note) { held[note / 8] |= static_cast<uint8_t>(1u << (note % 8)); }
};

class LineContext : public RectContext
{
public:
    struct Line
    {
        float x0, y0, x1, y1, width;
    };
    std::vector<Line> lines;
    void drawLine(float x0, float y0, float x1, float y1, float width) override
    {
        lines.push_back({x0, y0, x1, y1, width});
    }
};

class KeyboardTest : public ::testing::Test
{
protected:
    KeyboardTest()
    {
        editor.host.viewInterface = &engine;
        engine.build(editor.viewMan());
    }
    std::unique_ptr<AM_View_Keyboard> make(AM_Rect b = {10, 20, 720, 108})
    {
        auto keys = editor.make<AM_View_Keyboard>(b);
        keys->setEditMode(false); // playing, not designing
        return keys;
    }
    void bindAll(AM_View_Keyboard& keys)
    {
        keys.connectPort(AM_View_Keyboard::kPortKeyMeter, engine.record(kNote));
        keys.connectPort(AM_View_Keyboard::kPortVelMeter, engine.record(kVelocity));
        keys.connectPort(AM_View_Keyboard::kPortRemoteKey, engine.record(kRemoteNote));
        keys.connectPort(AM_View_Keyboard::kPortRemoteVel, engine.record(kRemoteVel));
        keys.connectPort(AM_View_Keyboard::kPortKeyPressed, engine.record(kHeld));
    }

    KeyboardViewInterface engine;
    rig::Editor editor;
};

TEST_F(KeyboardTest, KeyCountsGiveWhiteAndBlackKeys)
{
    struct Case
    {
        int keys, white, black;
    };
    const Case cases[] = {{61, 36, 25}, {13, 8, 5}, {12, 7, 5}, {1, 1, 0}, {8, 5, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        auto keys = make();
        keys->setKeyCount(c.keys);
        EXPECT_EQ(keys->getWhiteKeyCount(), c.white);
        EXPECT_EQ(keys->getBlackKeyCount(), c.black);
        EXPECT_FLOAT_EQ(keys->getWhiteKeyWidth(), 720.0f / static_cast<float>(c.white));
    }
    // 61 keys over 720 pixels: white keys of 20, an octave of 140, black keys of 13, black-key band of 70.
    auto keys = make();
    EXPECT_FLOAT_EQ(keys->getBlackKeyWidth(), 140.0f * 0.0785714f + 2.0f);
    EXPECT_EQ(keys->getBlackKeyHeight(), 70);
    EXPECT_FLOAT_EQ(keys->getKeyEdge(1), 140.0f * 0.0928571f);
    EXPECT_FLOAT_EQ(keys->getKeyEdge(5), 60.0f);
    EXPECT_FLOAT_EQ(keys->getKeyEdge(11), 140.0f * 0.8214286f + keys->getBlackKeyWidth());
}

TEST_F(KeyboardTest, NoteAndVelocityUnderTheClick)
{
    // The keyboard sits at (10, 20): points are given relative to its corner.
    struct Case
    {
        const char* what;
        float x, y;
        int note, velocity;
    };
    const Case cases[] = {
        {"first white key near its far end", 10, 107.5f, 36, 128 - 126},
        {"white key just below the black keys", 10, 71, 36, 128 - 83},
        {"left part of the black-key band", 5, 10, 36, 128 - 11},
        {"C sharp, half way down", 14, 35, 37, 128 - 63},
        {"E of the second octave", 190, 100, 52, 128 - 117},
        {"the top edge of a black key", 14, 0, 37, 127},
        {"the last key", 715, 100, 96, 128 - 117},
    };
    auto keys = make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int note = -1;
        int velocity = -1;
        ASSERT_TRUE(keys->noteAt({10 + c.x, 20 + c.y}, &note, &velocity));
        EXPECT_EQ(note, c.note);
        EXPECT_EQ(velocity, c.velocity);
    }
    // A keyboard of six keys (C to F) plays nothing right of its F.
    keys->setKeyCount(6);
    int note = 0;
    int velocity = 0;
    EXPECT_TRUE(keys->noteAt({10 + 600, 20 + 100}, &note, &velocity));
    EXPECT_EQ(note, 41);
    EXPECT_FALSE(keys->noteAt({10 + 0.5142857f * 1260.0f + 1.0f, 20 + 10}, &note, &velocity)); // F sharp
}

TEST_F(KeyboardTest, AClickReleasesThePreviousNoteFirstAndAHeldKeyAlone)
{
    auto keys = make();
    bindAll(*keys);
    EXPECT_FALSE(keys->dispatchMouseDown({10 + 14, 20 + 35}, 0)); // C#: not tracked
    using Sent = std::vector<std::pair<int, float>>;
    EXPECT_EQ(engine.sent, (Sent{{kRemoteNote, 0}, {kRemoteVel, 0}, {kRemoteNote, 37}, {kRemoteVel, 65}}));
    EXPECT_EQ(keys->getRemoteNote(), 37.0f);
    EXPECT_EQ(keys->getRemoteVelocity(), 65.0f);

    engine.sent.clear();
    keys->dispatchMouseUp({10 + 14, 20 + 35}, 0);
    EXPECT_TRUE(engine.sent.empty()) << "the release of the mouse sends nothing";

    keys->dispatchMouseDown({10 + 190, 20 + 100}, 0); // E of the next octave
    EXPECT_EQ(engine.sent, (Sent{{kRemoteNote, 37}, {kRemoteVel, 0}, {kRemoteNote, 52}, {kRemoteVel, 11}}));

    // Once the engine reports E held, a click on it sends its release alone.
    engine.hold(52);
    keys->timerTick();
    ASSERT_TRUE(keys->isHeld(52));
    engine.sent.clear();
    keys->dispatchMouseDown({10 + 190, 20 + 50}, 0);
    EXPECT_EQ(engine.sent, (Sent{{kRemoteNote, 52}, {kRemoteVel, 0}}));

    // A double click plays like a click; the wheel does nothing.
    engine.sent.clear();
    keys->mouseDoubleClick({10 + 5, 20 + 100}, 0);
    EXPECT_EQ(engine.sent.size(), 4u);
    engine.sent.clear();
    EXPECT_FALSE(keys->mouseWheel({10 + 5, 20 + 100}, 1.0f, 0));
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(KeyboardTest, PollingFollowsTheEngineAndRedrawsOnChange)
{
    auto keys = make();
    bindAll(*keys);
    keys->timerTick();
    const size_t before = editor.host.dirty.size();
    keys->timerTick();
    EXPECT_EQ(editor.host.dirty.size(), before);

    engine.values[kNote] = 64.0f;
    keys->timerTick();
    EXPECT_EQ(keys->getPlayedNote(), 64.0f);
    EXPECT_EQ(editor.host.dirty.size(), before + 1);
    engine.hold(40);
    keys->timerTick();
    EXPECT_TRUE(keys->isHeld(40));
    EXPECT_EQ(editor.host.dirty.size(), before + 2);

    // A map declared shorter than 16 bytes is not read.
    engine.record(kHeld)->maxValue = 15.0f;
    engine.hold(41);
    keys->timerTick();
    EXPECT_FALSE(keys->isHeld(41));
    engine.record(kHeld)->maxValue = 16.0f;

    // Hidden, it does not poll.
    keys->setVisible(false, 0xffffffffu, false);
    keys->timerTick();
    EXPECT_FALSE(keys->isHeld(41));
}

TEST_F(KeyboardTest, PlayedNoteHasAThickEdgeAndHeldKeysTheirGraphics)
{
    auto keys = make({0, 0, 720, 108});
    AM_Colour border{nullptr, "border", 0x000000ffu};
    keys->setColour(&border, AM_View_Keyboard::kColourBorder);
    RecordingGraphic pressedE(20, 108);
    RecordingGraphic pressedFs(13, 70);
    RecordingGraphic topKey(20, 108);
    keys->setGraphic(&pressedE, AM_View_Keyboard::kGraphicPressedC + 4);
    keys->setGraphic(&pressedFs, AM_View_Keyboard::kGraphicPressedC + 6);
    keys->setGraphic(&topKey, AM_View_Keyboard::kGraphicTopKey);
    const float played = 54.0f; // F# of the second octave
    keys->setParameterValue(AM_View_Keyboard::kPortKeyMeter, &played);
    const float remote = 40.0f;
    keys->setParameterValue(AM_View_Keyboard::kPortRemoteKey, &remote);
    EXPECT_EQ(*keys->getPortValue(AM_View_Keyboard::kPortKeyMeter), 40.0f); // every port answers the remote note

    keys->connectPort(AM_View_Keyboard::kPortKeyPressed, engine.record(kHeld));
    for (int note : {40, 54, 66, 96})
        engine.hold(note);
    keys->timerTick();
    LineContext context;
    keys->draw(&context);

    // Two lines per key; only the played key's bottom edge is 4 wide: black key 7 (F# of octave 2).
    ASSERT_EQ(context.lines.size(), 2u * (36 + 25));
    std::vector<size_t> thick;
    for (size_t i = 0; i < context.lines.size(); ++i)
        if (context.lines[i].width == 4.0f)
            thick.push_back(i);
    ASSERT_EQ(thick, (std::vector<size_t>{2 * 36 + 2 * 7 + 1}));
    const auto& edge = context.lines[thick[0]];
    EXPECT_NEAR(edge.x1, 140.0f + 140.0f * 0.5142857f - 0.5f, 1e-3f);
    EXPECT_NEAR(edge.y0, 69.5f, 1e-4f);

    // E (40) and the two F sharps (54, 66) drawn at their keys with their own sizes; note 96 with key_wp.
    ASSERT_EQ(pressedE.draws.size(), 1u);
    EXPECT_TRUE(sameRect(pressedE.draws[0].rect, {2 * 20, 0, 20, 108}));
    ASSERT_EQ(pressedFs.draws.size(), 2u);
    EXPECT_TRUE(sameRect(pressedFs.draws[0].rect, {140 + keys->getKeyEdge(6) - 1, 0, 13, 70}));
    EXPECT_TRUE(sameRect(pressedFs.draws[1].rect, {280 + keys->getKeyEdge(6) - 1, 0, 13, 70}));
    ASSERT_EQ(topKey.draws.size(), 1u);
    EXPECT_TRUE(sameRect(topKey.draws[0].rect, {700, 0, 20, 108}));
}

TEST_F(KeyboardTest, DesignMenuEndsWithASeparatorAndItsOwnCommandsAreConsumed)
{
    auto keys = make();
    keys->buildContextMenu({20, 30}, true);
    ASSERT_GE(editor.host.menuTexts.size(), 3u);
    EXPECT_EQ(editor.host.menuTexts[1], keys->getName());
    EXPECT_EQ(editor.host.menuTexts.back(), "-");
    EXPECT_TRUE(keys->handleMenuCommand({20, 30}, 0x7fffffff, 3, (7u << 16) | 5u));
}

// A picture of keys: white keys with black keys over them, as a theme's background graphic would draw them.
class PianoPicture : public AM_Graphic
{
public:
    PianoPicture() : AM_Graphic(nullptr, 0) {}
    void draw(AM_Context* context, const AM_Rect& r, float, float, float, AM_Colour*, AM_Colour*) override
    {
        context->setColourPacked(0xf4f1eaffu);
        context->fillRect(r);
        const float octave = r.width / 36.0f * 7.0f;
        const float percent[5] = {9.285714f, 25.0f, 51.42857f, 67.14286f, 82.14286f};
        context->setColourPacked(0x1c1e22ffu);
        for (int k = 0; k < 25; ++k)
            context->fillRect({r.x + static_cast<float>(k / 5) * octave + octave * percent[k % 5] * 0.01f, r.y,
                               octave * 0.0785714f, r.height * 0.65f});
    }
};

TEST_F(KeyboardTest, Picture)
{
    auto keys = make({0, 0, 720, 108});
    PianoPicture piano;
    AM_Colour border{nullptr, "border", 0x505560ffu};
    AM_Colour pressed{nullptr, "pressed", 0xf0a030ffu};
    AM_Colour pressedWhite{nullptr, "pressed white", 0xf0a03090u}; // the black keys over it show through
    AM_Colour pressedFrame{nullptr, "pressed frame", 0x804010ffu};
    AM_RoundRect white{nullptr, 0};
    AM_RoundRect black{nullptr, 0};
    white.setWidth(20);
    white.setHeight(108);
    black.setWidth(13);
    black.setHeight(70);
    for (AM_RoundRect* key : {&white, &black})
    {
        key->radius = 0.02f;
        key->border = 0.04f;
        key->setColour(0, key == &white ? &pressedWhite : &pressed);
        key->setColour(1, &pressedFrame);
    }
    keys->setGraphic(&piano, AM_View_Keyboard::kGraphicBackground);
    keys->setColour(&border, AM_View_Keyboard::kColourBorder);
    for (int semitone = 0; semitone < 12; ++semitone)
        keys->setGraphic((semitone == 1 || semitone == 3 || semitone == 6 || semitone == 8 || semitone == 10) ? &black
                                                                                                             : &white,
                         AM_View_Keyboard::kGraphicPressedC + semitone);
    // A chord held (C, E, G and B flat of the third octave) with G the note last played.
    keys->connectPort(AM_View_Keyboard::kPortKeyPressed, engine.record(kHeld));
    for (int note : {60, 64, 67, 70})
        engine.hold(note);
    const float played = 67.0f;
    keys->setParameterValue(AM_View_Keyboard::kPortKeyMeter, &played);
    keys->timerTick();

    AM_AGG_Context context(720, 108);
    context.beginPaint();
    keys->draw(&context);
    context.endPaint();
    EXPECT_EQ(golden::compare("tests/gui/controls/golden/keyboard_chord.png", context.getPixels(), 720, 108), "");
    for (int slot = 0; slot < 16; ++slot)
        keys->setGraphic(nullptr, slot);
}

} // namespace
