// The info display: which published records it shows and for how long, the idle view (preset name sizes, the
// version text, the channel-mode watermark), the record view, its menus and properties.

#include "gui/controls/AM_View_InfoDisplay.h"

#include "gui/control_test_rig.h"
#include "gui/render/test_context.h"
#include "value_control_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Records each text with the font size and colour alpha it was drawn in.
class TextContext : public TestContext
{
public:
    struct Text
    {
        std::string text;
        AM_Rect rect;
        int align;
        float size;
        float alpha;
    };
    std::vector<Text> texts;
    // The size last set; drawText stores it with the text, so a text drawn before any setFontSize
    // call shows 0.
    float size = 0.0f;

    void setFontSize(float s) override { size = s; }
    void drawText(const char* text, const AM_Rect& rect, int hAlign, int) override
    {
        // The alpha is read at the moment of drawing, so a later colour change does not alter the
        // record. The vertical alignment is not kept.
        texts.push_back({text, rect, hAlign, size, getCurrentColour().getAlpha()});
    }
};

// Sets up an editor whose engine has the channel parameters. Tests send a display messages and
// timer ticks, or change engine values and poll, then draw it into a TextContext to see which view
// it chose.
struct InfoDisplayTest : ::testing::Test
{
    rig::Editor editor;
    RecordingMenus menus{editor};
    AM_Colour textColour{nullptr, "text", 0xe0e0e0ffu};

    InfoDisplayTest()
    {
        // "PCore" with the channel layout and surround options, as the product has them.
        editor.viewInterface.addModule("PCore", "Core");
        // Taken before the pushes, so it is the index of "ChLay"; "SurrO" follows at first + 1.
        const int first = static_cast<int>(editor.viewInterface.params.size());
        editor.viewInterface.params.push_back(rig::parameter(first, "ChLay", "Channels", k_integer, 0, 8, 2));
        editor.viewInterface.params.push_back(rig::parameter(first + 1, "SurrO", "Surround", k_integer, 0, 2, 2));
        // Resizing keeps the existing values and gives only the two new parameters 0.
        editor.viewInterface.values.resize(editor.viewInterface.params.size(), 0.0f);
        // The position in this list is the layout value: 0 is "auto", 2 "stereo 1+2", 8
        // "mono-surround".
        editor.viewInterface.valueNames[first] = {"auto", "multi", "stereo 1+2", "stereo 3+4", "stereo 5+6",
                                                  "stereo 7+8", "mono", "stereo-surround", "mono-surround"};
        // Comes after the parameters are added, so that they get records too.
        editor.viewInterface.build(editor.viewMan());
        layout = first;
    }
    std::unique_ptr<AM_View_InfoDisplay> make()
    {
        auto display = editor.make<AM_View_InfoDisplay>(AM_Rect{0, 0, 200, 24});
        display->setColour(&textColour, AM_View_InfoDisplay::kColourText);
        return display;
    }
    static void ticks(AM_View_InfoDisplay& display, int n)
    {
        for (int i = 0; i < n; ++i)
            display.timerTick();
    }
    struct Drawn
    {
        std::vector<TextContext::Text> texts;
    };
    static Drawn drawn(AM_View_InfoDisplay& display)
    {
        // A new context for each drawing, so the texts come from this draw() alone.
        TextContext context;
        display.draw(&context);
        return {context.texts};
    }
    void publish(int index, const char* label, const char* text)
    {
        AM_ValueDisplayRecord& record = editor.host.records[index];
        // Only record 0 gets a source, the first module, from which the display takes the "Main
        // Module" line. Other records have none.
        record.source = index == 0 ? static_cast<const void*>(&editor.viewInterface.modules[0]) : nullptr;
        std::snprintf(record.label, sizeof record.label, "%s", label);
        std::snprintf(record.text, sizeof record.text, "%s", text);
    }
    // Set to 0 before the constructor body runs, then to the real index there.
    int layout = 0;
};

TEST_F(InfoDisplayTest, ShowsPublishedRecordsForAWhile)
{
    auto display = make();
    // A new display is quiet for 10 ticks: parameter info waits, edit info shows at once.
    display->receiveMessage(nullptr, AM_Message_ValueDisplay, 0, nullptr);
    // The parameter record, number 0, was refused during the quiet time, so the index still has
    // its starting value of 1.
    EXPECT_EQ(display->getRecordIndex(), 1);
    ticks(*display, 10);
    EXPECT_EQ(display->getShowCountdown(), 0);
    publish(0, "Delay Time", "250 ms");
    display->receiveMessage(nullptr, AM_Message_ValueDisplay, 0, nullptr);
    EXPECT_EQ(display->getRecordIndex(), 0);
    EXPECT_EQ(display->getShowCountdown(), 100);

    // Module name and label on the left, a short value large on the right.
    Drawn context = drawn(*display);
    // ASSERT, because the checks below index the three texts.
    ASSERT_EQ(context.texts.size(), 3u);
    EXPECT_EQ(context.texts[0].text, "Main Module");
    EXPECT_EQ(context.texts[1].text, "Delay Time");
    EXPECT_FLOAT_EQ(context.texts[1].rect.y, 13.0f);
    EXPECT_EQ(context.texts[2].align, 2);
    EXPECT_FLOAT_EQ(context.texts[2].size, 20.0f);
    EXPECT_FLOAT_EQ(context.texts[2].rect.y, 0.0f);
    // No message follows this change, so the new text shows only because the display reads the
    // record when it draws. Its 19 characters drop from size 20 to 9 and move down to the label's
    // line at y 13.
    publish(0, "Delay Time", "a value of twenty c");
    context = drawn(*display);
    EXPECT_FLOAT_EQ(context.texts[2].size, 9.0f);
    EXPECT_FLOAT_EQ(context.texts[2].rect.y, 13.0f);

    // The countdown starts at 100 and loses one for each tick, so 99 ticks leave 1 and the next
    // one ends the record view.
    ticks(*display, 99);
    EXPECT_EQ(display->getShowCountdown(), 1);
    display->timerTick();
    EXPECT_EQ(display->getShowCountdown(), 0);

    // Mask 2 (edit info only): parameter records are ignored.
    display->setProperty("infodisplaytype", 0, "2");
    // The quiet time is long over, so only the mask can be keeping this record out.
    display->receiveMessage(nullptr, AM_Message_ValueDisplay, 0, nullptr);
    EXPECT_EQ(display->getShowCountdown(), 0);
    display->receiveMessage(nullptr, AM_Message_ValueDisplay, 1, nullptr);
    EXPECT_EQ(display->getShowCountdown(), 100);
    // Out-of-range record numbers are ignored.
    display->receiveMessage(nullptr, AM_Message_ValueDisplay, 40, nullptr);
    // Record 1 was the last one accepted, and number 40 must not replace it.
    EXPECT_EQ(display->getRecordIndex(), 1);
}

TEST_F(InfoDisplayTest, PassesTheRecordAlongTheDisplayChain)
{
    auto first = make();
    auto second = make();
    first->setNextInDisplayChain(second.get());
    // Each display counts its own quiet time, so both must run it down before a parameter record
    // can show in both.
    ticks(*first, 10);
    ticks(*second, 10);
    first->receiveMessage(nullptr, AM_Message_ValueDisplay, 0, nullptr);
    EXPECT_EQ(second->getShowCountdown(), 100);
    const char name[] = "Bright Echo";
    // The cast only fits the message's data pointer; the array is const, so no receiver may write
    // through it.
    first->receiveMessage(nullptr, AM_View_InfoDisplay::AM_Message_PresetNameShown, 0, const_cast<char*>(name));
    EXPECT_STREQ(second->getPresetName(), "Bright Echo");
    // A new preset name ends the record view at once and starts the 10 quiet ticks again, in the
    // chained display too.
    EXPECT_EQ(second->getShowCountdown(), 0);
    EXPECT_EQ(second->getQuietCountdown(), 10);
}

TEST_F(InfoDisplayTest, IdleViewSizesThePresetName)
{
    auto display = make();
    struct Case
    {
        const char* name;
        float size, raise;
    };
    // The names have 15, 20 and 29 characters, one for each text size. The raise is subtracted
    // from a y of 1, so the first is drawn at -3 and the others at -1.
    for (const Case& c : {Case{"Fifteen chars!!", 20, 4}, Case{"Twenty characters ok", 14, 2},
                          Case{"A name of thirty characters..", 10, 2}})
    {
        display->receiveMessage(nullptr, AM_View_InfoDisplay::AM_Message_PresetNameShown, 0,
                                const_cast<char*>(c.name));
        Drawn context = drawn(*display);
        ASSERT_EQ(context.texts.size(), 1u) << c.name;
        EXPECT_EQ(context.texts[0].align, 1);
        EXPECT_FLOAT_EQ(context.texts[0].size, c.size) << c.name;
        EXPECT_FLOAT_EQ(context.texts[0].rect.y, 1.0f - c.raise) << c.name;
    }
    // "initialize" and no name at all show the version text.
    const char initialize[] = "initialize";
    display->receiveMessage(nullptr, AM_View_InfoDisplay::AM_Message_PresetNameShown, 0,
                            const_cast<char*>(initialize));
    Drawn context = drawn(*display);
    ASSERT_EQ(context.texts.size(), 1u);
    EXPECT_EQ(context.texts[0].text, display->getVersionText());
    // The version text is aligned with 0, while preset names use 1.
    EXPECT_EQ(context.texts[0].align, 0);
}

TEST_F(InfoDisplayTest, ChannelModeWatermark)
{
    auto display = make();
    display->connectPort(0, editor.viewInterface.record(layout));
    // The name is the parameter's value name plus " mode"; for 8, the native one, "(native)" is
    // added.
    EXPECT_STREQ(display->getModeName(2), "stereo 1+2 mode");
    EXPECT_STREQ(display->getModeName(8), "mono-surround mode (native)");
    ticks(*display, 10);
    editor.viewInterface.values[static_cast<size_t>(layout)] = 2;
    // The value was changed in the engine without a message, so the display has to poll to see it.
    display->pollPort0();
    Drawn context = drawn(*display);
    // The watermark is drawn first, so that the idle text lies over it. It shows "stereo", without
    // the channel numbers.
    ASSERT_EQ(context.texts.size(), 2u);
    EXPECT_EQ(context.texts[0].text, "stereo");
    EXPECT_FLOAT_EQ(context.texts[0].size, 20.0f);
    EXPECT_NEAR(context.texts[0].alpha, 0.1f * textColour.getAlpha(), 1e-4f);
    // The faint alpha applies to the watermark only; the text after it is back at full strength.
    EXPECT_NEAR(context.texts[1].alpha, textColour.getAlpha(), 1e-4f);
    editor.viewInterface.values[static_cast<size_t>(layout)] = 8; // the native mode: no watermark
    display->pollPort0();
    EXPECT_EQ(drawn(*display).texts.size(), 1u);
    editor.viewInterface.values[static_cast<size_t>(layout)] = 1e9f; // a stray value draws no watermark either
    display->pollPort0();
    EXPECT_EQ(drawn(*display).texts.size(), 1u);
}

TEST_F(InfoDisplayTest, ChannelMenuSetsTheLayout)
{
    auto display = make();
    display->setProperty("channel", 0, "whatever");
    EXPECT_TRUE(display->channelInfo);
    display->setStateFlags(display->getStateFlags() & ~AM_State_EditMode); // play mode
    // The control ends at y 24, yet the point at y 30 still finds it: with channel info on, the
    // area that reacts reaches below the rectangle.
    EXPECT_EQ(display->getControlInPoint({100, 30}, false), display.get()); // 12 units below the bottom
    // The press opens the menu and still returns false, so the result does not tell whether a menu
    // was shown.
    EXPECT_FALSE(display->mouseDown({10, 10}, AM_Input_Secondary));
    ASSERT_EQ(menus.shown.size(), 1u);
    const auto texts = menus.shown[0].texts();
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts[0], "auto/surround");
    EXPECT_EQ(texts[12], "dry c + lfe");
    // The layout value is still 0, so the first item, "auto/surround", has the check mark.
    EXPECT_TRUE(menus.shown[0].items[0].flags & AM_MenuItem_Checked);
    // Layout commands are 200 plus the value, so 202 sets layout 2. Surround commands count from
    // 300 in the same way, so 301 below sets option 1.
    display->handleMenuCommand({}, 0, 3, (202u << 16) | 5u);
    EXPECT_FLOAT_EQ(editor.viewInterface.values[static_cast<size_t>(layout)], 2.0f);
    display->handleMenuCommand({}, 0, 11, (301u << 16) | 5u);
    EXPECT_FLOAT_EQ(editor.viewInterface.values[static_cast<size_t>(layout) + 1], 1.0f);

    // Without channel info, a preset list or port 0 nothing opens.
    display->channelInfo = false;
    display->mouseDown({10, 10}, AM_Input_Secondary);
    // The count is still 1 from the first press, so this one opened nothing.
    EXPECT_EQ(menus.shown.size(), 1u);
}

TEST_F(InfoDisplayTest, ScriptPropertiesAndDesignMenu)
{
    auto display = make();
    display->handleMenuCommand({}, 0x7fffffff, 1, (1u << 16) | 5u); // "parameter info" off
    // Command 100 switches channel info on, which the script then writes as "YES".
    display->handleMenuCommand({}, 0x7fffffff, 1, (100u << 16) | 5u);
    rig::ScriptCapture script;
    display->writeControl(script.get());
    const std::string name = display->getName();
    // The mask is written in hexadecimal: with its lowest bit, parameter info, cleared, FFFF
    // becomes FFFE.
    EXPECT_NE(script.text().find("\nPROPERTY control='" + name + "' name='infodisplaytype' id='0' value='FFFE'"),
              std::string::npos);
    EXPECT_NE(script.text().find("name='channel' id='0' value='YES'"), std::string::npos);
    EXPECT_TRUE(display->mouseWheel({}, 1.0f, 0)); // the wheel stops here
}

} // namespace
