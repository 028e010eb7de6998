// The label: text sources (script, text parameters, preset information), cutting, script writing, drawing with
// shadow and vertical offset, forwarding presses to the parent, edit-mode keys and the auto-height timer.

#include "gui/controls/AM_View_Label.h"

#include "gui/control_test_rig.h"
#include "gui/render/test_context.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A view interface with the preset-information parameters and two text parameters (16 and 64 bytes).
class TextViewInterface : public rig::FakeViewInterface
{
public:
    // These three strings back parameters 9 to 11. getParameterValue hands out their c_str()
    // pointers, so a pointer taken earlier must not be used once a test has assigned new text.
    std::string author, description, usage;
    // The two blocks are plain bytes with the sizes declared for parameters 12 and 13. They start
    // zeroed, but a test may fill one to its last byte, leaving no terminator for the reader to
    // find.
    char shortBlock[16] = {};
    char longBlock[64] = {};
    // Set to false, it makes findParameter return null for the author too, so the label meets an
    // engine with no preset information.
    bool hasMeta = true;

    // For a text block the maximum passed here is its size in bytes, so 16 and 64 have to stay
    // equal to the lengths of shortBlock and longBlock. A larger number would invite a read past
    // the array.
    TextViewInterface()
    {
        addModule("PCore", "Preset Core");
        params.push_back(rig::parameter(9, "MetaA", "Author", AM_ParamType_TextBlock, 0, 128, 2));
        params.push_back(rig::parameter(10, "MetaD", "Description", AM_ParamType_TextBlock, 0, 512, 2));
        params.push_back(rig::parameter(11, "MetaU", "Usage", AM_ParamType_TextBlock, 0, 512, 2));
        params.push_back(rig::parameter(12, "Name", "Name", AM_ParamType_TextBlock, 0, 16, 2));
        params.push_back(rig::parameter(13, "File", "File", AM_ParamType_TextBlock, 0, 64, 2));
        // Sized only after the last push_back, so that the added parameters have a value slot as
        // well.
        values.assign(params.size(), 0.0f);
    }
    AM_ParameterInfo* findParameter(const char* module, const char* name) override
    {
        // Only the author can be found by name. The joined block is still expected to hold
        // description and usage, so the label has to reach those two without this lookup.
        if (hasMeta && std::string(module) == "PCore" && std::string(name) == "MetaA")
            return record(9);
        return nullptr;
    }
    // Text travels through the float pointer of the common interface. For indices 9 to 13 the
    // result points at characters and must be cast back, not read as a float; other indices fall
    // through to the base class.
    const float* getParameterValue(int index, AM_ViewControl* caller) override
    {
        const char* text = nullptr;
        switch (index)
        {
        case 9: text = author.c_str(); break;
        case 10: text = description.c_str(); break;
        case 11: text = usage.c_str(); break;
        case 12: text = shortBlock; break;
        case 13: text = longBlock; break;
        default: return rig::FakeViewInterface::getParameterValue(index, caller);
        }
        return reinterpret_cast<const float*>(text);
    }
};

// Records the text calls of a draw; wrapped drawing reports a chosen height.
class TextContext : public TestContext
{
public:
    struct Call
    {
        std::string text;
        AM_Rect rect;
        float alpha;
        bool wrapped;
        // Stays -1 for wrapped calls, whose override does not record an alignment.
        int hAlign = -1;
    };
    std::vector<Call> calls;
    // Returned by drawTextWrapped in place of a real measurement, which lets a test pretend that
    // the text is taller than the label.
    float wrappedHeight = 0.0f;
    float fontSize = 0.0f;

    void setFontSize(float size) override { fontSize = size; }
    void drawText(const char* text, const AM_Rect& rect, int hAlign, int) override
    {
        // The alpha is taken at the moment of the call, because the colour is context state and
        // may change before the next text. This is what tells a shadow from the text over it.
        calls.push_back({text, rect, getCurrentColour().getAlpha(), false, hAlign});
    }
    float drawTextWrapped(const char* text, const AM_Rect& rect, int, float) override
    {
        calls.push_back({text, rect, getCurrentColour().getAlpha(), true});
        return wrappedHeight;
    }
};

// The order of the members matters: the editor's host keeps a pointer to texts, so texts is
// declared first and therefore destroyed last.
struct LabelTest : ::testing::Test
{
    TextViewInterface texts;
    rig::Editor editor;

    LabelTest()
    {
        editor.host.viewInterface = &texts;
        texts.build(editor.viewMan());
    }
    std::unique_ptr<AM_View_Label> make(AM_Rect b = {10, 20, 64, 12})
    {
        return editor.make<AM_View_Label>(b);
    }
    std::string script(AM_View_Label& label)
    {
        rig::ScriptCapture capture;
        label.writeControl(capture.get());
        return capture.text();
    }
};

TEST_F(LabelTest, NewLabelIsNamedAfterItselfWithTypeDefaults)
{
    auto label = make();
    EXPECT_STREQ(label->getText(), label->getName());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(std::string(label->getName()).rfind("Label ", 0), 0u);
    EXPECT_STREQ(label->getTypeRecord()->name, "Label");
    EXPECT_EQ(label->getTypeRecord()->defaultWidth, 64.0f);
    EXPECT_EQ(label->getTypeRecord()->defaultHeight, 12.0f);
    EXPECT_EQ(label->getAlignment(), 1);
    EXPECT_EQ(label->getTextSize(), 9.0f);
    EXPECT_EQ(label->getVerticalOffset(), -2.0f);

    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    ASSERT_EQ(label->describeProperties(entries), 2);
    EXPECT_STREQ(entries[0].name, "labelTextSize");
    EXPECT_EQ(entries[0].minimum, 7.0f);
    EXPECT_EQ(entries[0].maximum, 100.0f);
    EXPECT_STREQ(entries[1].name, "labelTextVOffset");
    EXPECT_EQ(entries[1].defaultValue, -2.0f);
    EXPECT_TRUE(entries[0].isDefault() && entries[1].isDefault());
}

TEST_F(LabelTest, ScriptPropertiesRoundTripAndTextLineOnlyWhenUnconnected)
{
    auto label = make();
    label->setProperty("labeltext", 0, "Cutoff");
    label->setProperty("labelTextAlignment", 0, "2");
    label->setProperty("hasShadow", 0, "yes");
    label->setProperty("parentLabel", 0, "no");
    std::string text = script(*label);
    const std::string name = label->getName();
    EXPECT_NE(text.find("\nPROPERTY control='" + name + "' name='labeltext' id='0' value='Cutoff'"), std::string::npos);
    EXPECT_NE(text.find("name='labelTextAlignment' id='0' value='2'"), std::string::npos);
    EXPECT_EQ(text.find("labelTextVAlignment"), std::string::npos); // still the default
    EXPECT_NE(text.find("name='hasShadow' id='0' value='yes'"), std::string::npos);
    EXPECT_EQ(text.find("parentLabel"), std::string::npos);

    label->connectPort(0, texts.record(12));
    // Asserted first, so that the missing text line below can be put down to the binding and not
    // to a connection that failed.
    ASSERT_TRUE(label->getPort(0)->isBound());
    EXPECT_EQ(script(*label).find("labeltext"), std::string::npos);
}

TEST_F(LabelTest, TextsAreCutToTheirBuffers)
{
    auto label = make();
    const std::string longText(400, 'x');
    label->setProperty("labeltext", 0, longText.c_str());
    // The two ways in have limits one apart: 400 characters are cut to 255 by the script property
    // and to 254 by setText.
    EXPECT_EQ(std::strlen(label->getText()), 255u);
    label->setText(longText.c_str());
    EXPECT_EQ(std::strlen(label->getText()), 254u);

    // A cut never leaves half a UTF-8 sequence.
    std::string accented(253, 'a');
    // 253 letters and two sequences of two bytes make 257. A plain cut at 254 would keep the first
    // byte of the first sequence, so the text has to fall back to 253.
    accented += "\xC3\xA9\xC3\xA9";
    label->setText(accented.c_str());
    EXPECT_EQ(std::strlen(label->getText()), 253u);

    label->setTextLocked(true);
    label->setProperty("labeltext", 0, "Owner");
    EXPECT_STRNE(label->getText(), "Owner");
}

TEST_F(LabelTest, TextParametersFillShortOrLongText)
{
    auto label = make();
    label->connectPort(0, texts.record(12)); // 16 bytes: into the text
    // The copy has to be bounded by the declared 16 bytes. All 16 survive because the label adds
    // the terminator in its own, larger buffer.
    std::memcpy(texts.shortBlock, "0123456789abcdef", 16); // fills the block, no terminator
    label->setParameterValue(0, texts.getParameterValue(12, nullptr));
    EXPECT_STREQ(label->getText(), "0123456789abcdef");

    auto file = make();
    file->connectPort(0, texts.record(13)); // 64 bytes: the long text
    EXPECT_EQ(file->getLongCapacity(), 64);
    std::memset(texts.longBlock, 'y', sizeof texts.longBlock);
    file->setParameterValue(0, texts.getParameterValue(13, nullptr));
    // The long text's capacity equals the block size, so one of the 64 bytes goes to the
    // terminator and 63 characters remain.
    EXPECT_EQ(std::strlen(file->getLongText()), 63u);

    TextContext context;
    file->draw(&context);
    ASSERT_EQ(context.calls.size(), 1u);
    EXPECT_TRUE(context.calls[0].wrapped);
    EXPECT_EQ(context.calls[0].text, std::string(63, 'y'));
}

TEST_F(LabelTest, ShadowIsADarkOffsetCopyUnderTheText)
{
    struct Case
    {
        float size;
        float offset;
    };
    // The expected offset is a tenth of the text size, held between 1.2 and 2.5: size 18 gives
    // 1.8, size 9 gives 0.9 and is raised to 1.2, size 60 gives 6 and is lowered to 2.5.
    for (const Case c : {Case{25.0f, 2.5f}, Case{9.0f, 1.2f}, Case{18.0f, 1.8f}, Case{60.0f, 2.5f}})
    {
        auto label = make();
        label->setText("Gain");
        label->setTextSize(c.size);
        label->setProperty("hasShadow", 0, "yes");
        TextContext context;
        label->draw(&context);
        ASSERT_EQ(context.calls.size(), 2u);
        EXPECT_EQ(context.fontSize, c.size);
        const AM_Rect shadow = context.calls[0].rect;
        const AM_Rect main = context.calls[1].rect;
        EXPECT_NEAR(shadow.x, 10.0f + c.offset, 1e-5f) << c.size;
        // The default vertical offset of -2 moves shadow and text alike. At size 25 the shadow
        // lies at 20 + 2.5 - 2 = 20.5 and the text at 18.
        EXPECT_NEAR(shadow.y, 20.0f + c.offset - 2.0f, 1e-5f) << c.size;
        EXPECT_NEAR(context.calls[0].alpha, 176.0f / 255.0f, 1e-3f);
        EXPECT_EQ(main.x, 10.0f);
        EXPECT_EQ(main.y, 18.0f);
        EXPECT_EQ(main.width, 64.0f);
        EXPECT_EQ(context.calls[1].alpha, 1.0f);
        EXPECT_EQ(context.calls[1].hAlign, 1);
    }

    auto right = make();
    right->setProperty("labelTextAlignment", 0, "2");
    TextContext context;
    right->draw(&context);
    ASSERT_EQ(context.calls.size(), 1u);
    EXPECT_EQ(context.calls[0].hAlign, 2);
    EXPECT_EQ(context.calls[0].text, right->getName());
}

TEST_F(LabelTest, EnteredTextGoesToTheConnectedParameterInPlayMode)
{
    auto label = make();
    label->connectPort(0, texts.record(12));
    label->setText("Lead");
    label->setEditMode(true);
    label->receiveMessage(nullptr, AM_Message_TextEntered, 0, nullptr);
    // In edit mode the entered text stays in the label and nothing reaches the engine.
    EXPECT_TRUE(texts.sent.empty());
    label->setEditMode(false);
    label->receiveMessage(nullptr, AM_Message_TextEntered, 0, nullptr);
    ASSERT_EQ(texts.sent.size(), 1u);
    EXPECT_EQ(texts.sent[0].first, 12);
    EXPECT_STREQ(label->getText(), "Lead"); // its own text coming back is not copied onto itself
}

TEST_F(LabelTest, MetaBlockJoinsDescriptionUsageAndAuthor)
{
    struct Case
    {
        const char* author;
        const char* description;
        const char* usage;
        const char* block;
    };
    // Parts are joined by a blank line and an empty part takes its separator with it. The
    // placeholder appears only when all three are empty. In the last case the usage holds a
    // backslash and a t, which the label turns into a real tab.
    const Case cases[] = {
        {"", "Warm pad", "", "Warm pad"},
        {"", "", "", "- no information available -"},
        {"Ann", "Warm pad", "Play slowly", "Warm pad\n\nPlay slowly\n\nAnn"},
        {"Ann", "", "Line\\tTab", "Line\tTab\n\nAnn"},
    };
    for (const Case& c : cases)
    {
        texts.author = c.author;
        texts.description = c.description;
        texts.usage = c.usage;
        auto label = make();
        // Switching the property on builds the block at once, so the strings are filled in
        // beforehand.
        label->setProperty("metaDisplay", 0, "yes");
        EXPECT_STREQ(label->getLongText(), c.block);
    }

    texts.hasMeta = false;
    auto label = make();
    label->buildMetaText();
    // A missing author record gives an empty text, not the placeholder used for empty fields.
    EXPECT_STREQ(label->getLongText(), "");
}

TEST_F(LabelTest, AutoHeightGrowsLabelAndParentInSteps)
{
    auto parent = editor.make<rig::TestControl>(AM_Rect{0, 0, 100, 50});
    AM_View_Label* label = new AM_View_Label(editor.viewMan(), AM_Rect{0, 0, 64, 12});
    // The parent owns the label once it is added, so the raw pointer is not deleted here.
    parent->addChild(label, 0xffffffffu, false);
    texts.description = "A long description";
    label->setProperty("metaDisplay", 0, "yes");

    TextContext context;
    // The reported height is 116, and the label ends 4 below it at 112, which is 100 more than its
    // starting 12.
    context.wrappedHeight = 12.0f + 4.0f + 100.0f;
    label->draw(&context);
    // Drawing only measures and starts the timer; the resizing is left to the ticks.
    EXPECT_TRUE(label->isTimerActive());

    std::vector<float> heights;
    // The bound of ten ends the loop even if the timer never stops itself.
    for (int i = 0; i < 10 && label->isTimerActive(); ++i)
    {
        label->timerTick();
        heights.push_back(label->getBounds().height);
    }
    // Each tick adds 16 until less than that is missing: 12 + 6 x 16 = 108, then a last step of 4.
    // The parent grows by the same 100 in total, from 50 to 150.
    EXPECT_EQ(heights, (std::vector<float>{28, 44, 60, 76, 92, 108, 112}));
    EXPECT_FALSE(label->isTimerActive());
    EXPECT_EQ(parent->getBounds().height, 150.0f);
}

TEST_F(LabelTest, EditModeKeysChangeTextSize)
{
    auto label = make();
    label->setEditMode(true);
    EXPECT_TRUE(label->keyPressed('+', 0));
    EXPECT_EQ(label->getTextSize(), 10.0f);
    // setTextSize accepts 3, below the minimum of 7 in the property table. From there '-' is still
    // consumed but no longer shrinks the text.
    label->setTextSize(3.0f);
    EXPECT_TRUE(label->keyPressed('-', 0));
    EXPECT_EQ(label->getTextSize(), 3.0f);
    EXPECT_FALSE(label->keyPressed('a', 0));
    label->setEditMode(false);
    EXPECT_FALSE(label->keyPressed('+', 0));
    EXPECT_EQ(label->getTextSize(), 3.0f);
}

TEST_F(LabelTest, PressesGoToTheParentWhileItTracks)
{
    struct Tracker : rig::TestControl
    {
        using rig::TestControl::TestControl;
        int downs = 0, drags = 0, ups = 0;
        bool mouseDown(const AM_Point&, uint32_t) override { return ++downs, true; }
        void mouseDrag(const AM_Point&, uint32_t) override { ++drags; }
        void mouseUp(const AM_Point&, uint32_t) override { ++ups; }
    };
    auto parent = editor.make<Tracker>(AM_Rect{0, 0, 100, 50});
    AM_View_Label* label = new AM_View_Label(editor.viewMan(), AM_Rect{0, 0, 64, 12});
    parent->addChild(label, 0xffffffffu, false);
    // The label passes on the parent's answer. Accepting the press starts the forwarding and the
    // release ends it, so the drag at (3, 3) is dropped and the parent counts one drag.
    EXPECT_TRUE(label->mouseDown({1, 1}, 0));
    label->mouseDrag({2, 2}, 0);
    label->mouseUp({2, 2}, 0);
    EXPECT_FALSE(label->isForwarding());
    label->mouseDrag({3, 3}, 0);
    EXPECT_EQ(parent->downs, 1);
    EXPECT_EQ(parent->drags, 1);
    EXPECT_EQ(parent->ups, 1);

    auto alone = make();
    // With no parent to take it, the press is refused.
    EXPECT_FALSE(alone->mouseDown({1, 1}, 0));
}

TEST_F(LabelTest, DesignMenuCommandsSetAlignmentAndFlags)
{
    auto label = make();
    // The command number goes in the high 16 bits and 5 in the low ones, so own(3) is 0x30005.
    // Numbers 3 and 5 select alignments 0 and 2.
    const auto own = [](int n) { return static_cast<uint32_t>(n << 16 | 5); };
    EXPECT_TRUE(label->handleMenuCommand({}, AM_View_Label::kDesignMenu, 0, own(3)));
    EXPECT_EQ(label->getAlignment(), 0);
    label->handleMenuCommand({}, AM_View_Label::kDesignMenu, 0, own(5));
    EXPECT_EQ(label->getAlignment(), 2);
    label->handleMenuCommand({}, AM_View_Label::kDesignMenu, 0, own(6));
    EXPECT_TRUE(label->hasShadowText());
    label->handleMenuCommand({}, AM_View_Label::kDesignMenu, 0, own(1));
    EXPECT_TRUE(label->isForwarding());
}

} // namespace
