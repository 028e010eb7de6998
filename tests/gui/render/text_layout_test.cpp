// Text layout on top of the concrete context's measuring: shortening to a width and word wrap.

#include "test_context.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Every character 10 units wide.
float tenPerCharacter(const char* text)
{
    return 10.0f * static_cast<float>(std::strlen(text));
}

std::vector<std::string> lines(const TestContext& c)
{
    std::vector<std::string> out;
    for (const auto& d : c.drawn)
        out.push_back(d.text);
    return out;
}
} // namespace

TEST(FitText, ShortensToTheWidth)
{
    TestContext c;
    c.measure = [](const char*) { return 78.0f; };
    struct Case
    {
        float width;
        const char* expected;
    } cases[] = {{30, "Oscil"}, {60, "Oscil... 1"}, {70, "Oscillator 1"}, {500, "Oscillator 1"}, {5, ""}};
    for (const Case& k : cases)
        EXPECT_STREQ(c.fitText("Oscillator 1", k.width), k.expected) << k.width;

    // Above 7 characters the middle gives way: head, "...", tail.
    c.measure = tenPerCharacter;
    const char* forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    EXPECT_EQ(std::strlen(c.fitText(forty, 200)), 20u); // int(40 x 200 / 392)
    EXPECT_STREQ(c.fitText(forty, 200), "abcdefghij...HIJKLMN");

    // The previous result may be handed back in.
    const char* first = c.fitText(forty, 200);
    EXPECT_EQ(std::strlen(c.fitText(first, 100)), 10u); // int(20 x 100 / 192)

    // A text that fits is returned whole, but the buffer holds at most 255 characters.
    c.measure = nullptr;
    const std::string longText(400, 'x');
    EXPECT_EQ(std::strlen(c.fitText(longText.c_str(), 10)), 255u);
    EXPECT_STREQ(c.fitText(nullptr, 10), "");
}

TEST(DrawTextWrapped, WrapsAtSpacesAndLineBreaks)
{
    struct Case
    {
        const char* text;
        float width;
        std::vector<std::string> expected;
    } cases[] = {
        {"aaa bbb", 40, {"aaa", "bbb"}},
        {"aaa bbb", 70, {"aaa bbb"}},
        {"x\r\ny", 100, {"x", "y"}},
        {"x\n\ry", 100, {"x", "y"}},
        {"x\n\ny", 100, {"x", "", "y"}},
        {"x\n", 100, {"x"}},
        {"abcdef", 30, {"abc", "def"}}, // no space: the character that did not fit starts the next line
        {"ab  cd", 30, {"ab ", "cd"}},
        {"", 100, {}},
    };
    for (const Case& k : cases)
    {
        TestContext c;
        c.measure = tenPerCharacter;
        const float height = c.drawTextWrapped(k.text, {5, 20, k.width, 1000}, 1, 12);
        EXPECT_EQ(lines(c), k.expected) << k.text;
        EXPECT_EQ(height, 12.0f * static_cast<float>(k.expected.size())) << k.text;
        for (size_t i = 0; i < c.drawn.size(); ++i)
        {
            EXPECT_EQ(c.drawn[i].rect, (AM_Rect{5, 20 + 12.0f * static_cast<float>(i), k.width, 12}));
            EXPECT_EQ(c.drawn[i].hAlign, 1);
        }
    }
}

TEST(DrawTextWrapped, HeightLimitsAndMeasuringScale)
{
    TestContext c;
    c.measure = tenPerCharacter;
    // Lines whose top is not above bottom - half a line are counted, not drawn.
    EXPECT_EQ(c.drawTextWrapped("a\nb\nc", {0, 0, 100, 25}, 0, 10), 30.0f);
    EXPECT_EQ(lines(c), (std::vector<std::string>{"a", "b"}));

    c.drawn.clear();
    EXPECT_EQ(c.drawTextWrapped("abc", {0, 0, 100, 4}, 0, 10), 10.0f);
    EXPECT_TRUE(c.drawn.empty());

    // The first character alone is too wide: nothing is laid out.
    EXPECT_EQ(c.drawTextWrapped("abc", {0, 0, 5, 100}, 0, 10), 0.0f);
    EXPECT_TRUE(c.drawn.empty());

    // Widths are measured in pixels and divided by the scale.
    c.setScale(2);
    EXPECT_EQ(c.drawTextWrapped("aaa bbb", {0, 0, 40, 100}, 0, 10), 10.0f);
}

TEST(DrawTextWrapped, LineAndIterationLimits)
{
    TestContext c; // measures every text as 0 wide: only breaks and 127 characters end lines
    const std::string text(300, 'q');
    EXPECT_EQ(c.drawTextWrapped(text.c_str(), {0, 0, 10, 10000}, 0, 1), 3.0f);
    ASSERT_EQ(c.drawn.size(), 3u);
    EXPECT_EQ(c.drawn[0].text.size(), 127u);
    EXPECT_EQ(c.drawn[2].text.size(), 300u - 254u);

    LogCapture log;
    std::string many;
    for (int i = 0; i < 2500; ++i)
        many += "a\n";
    c.drawn.clear();
    EXPECT_EQ(c.drawTextWrapped(many.c_str(), {0, 0, 10, 10}, 0, 1), 2000.0f);
    EXPECT_TRUE(log.contains("lots of iterations..."));
    EXPECT_EQ(c.drawTextWrapped(nullptr, {0, 0, 10, 10}, 0, 1), 0.0f);
}

TEST(DrawTextWrapped, ClipsToTheRectangleAndRestoresTheClip)
{
    struct ClipWatcher : TestContext
    {
        void drawText(const char* text, const AM_Rect& rect, int hAlign, int vAlign) override
        {
            clips.push_back(getClipRect());
            TestContext::drawText(text, rect, hAlign, vAlign);
        }
        std::vector<AM_Rect> clips;
    } c;
    c.setBaseClip({0, 0, 50, 50});
    c.pushClip();
    c.clipTo({10, 10, 100, 100});
    c.drawTextWrapped("a", {20, 30, 100, 5}, 0, 4);
    ASSERT_EQ(c.clips.size(), 1u);
    EXPECT_EQ(c.clips[0], (AM_Rect{20, 30, 30, 5}));
    EXPECT_EQ(c.getClipRect(), (AM_Rect{10, 10, 40, 40}));
    EXPECT_EQ(c.getClipDepth(), 1);
}
