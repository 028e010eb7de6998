// The inspector value field: integer fields toggled, dragged and wheeled into their owner's setting, keyword and
// property fields, colour components as 0..255 bars, slot and text fields following their owner, and the script
// flag.

#include "gui/controls/AM_View_EditMenus.h"
#include "gui/render/AM_Colour.h"

#include "gui/control_test_rig.h"
#include "gui/render/test_context.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// An owner that counts the edits reported to it.
class Owner : public rig::TestControl
{
public:
    using rig::TestControl::TestControl;
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        edits += message == AM_View_EditMenus::kMessageFieldEdited;
        rig::TestControl::receiveMessage(sender, message, value, data);
    }
    int edits = 0;
};

struct EditMenusTest : ::testing::Test
{
    rig::Editor editor;
    std::unique_ptr<Owner> owner = editor.make<Owner>(AM_Rect{200, 0, 50, 50});
    std::unique_ptr<AM_View_EditMenus> field = editor.make<AM_View_EditMenus>(AM_Rect{0, 0, 64, 12});

    std::string shownText()
    {
        TestContext context(80, 20);
        field->draw(&context);
        return context.drawn.empty() ? "" : context.drawn.back().text;
    }
};

TEST_F(EditMenusTest, IntegerFieldsEditTheOwnersSetting)
{
    int32_t flag = 0;
    field->bindValue(owner.get(), "Flag", &flag, nullptr, 0, 1);
    EXPECT_FALSE(field->mouseDown({5, 5}, 0)); // range 0..1: a press toggles
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(owner->edits, 1);

    // A property of the owner through its description: a drag of 12 px upward adds 2, 4 px adds nothing.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties];
    const int n = owner->describeProperties(entries);
    const AM_PropertyDesc* count = nullptr;
    for (int i = 0; i < n; ++i)
        if (std::string(entries[i].name) == "count")
            count = &entries[i];
    ASSERT_NE(count, nullptr);
    field->bindProperty(owner.get(), *count);
    EXPECT_TRUE(field->mouseDown({5, 50}, 0)); // range 0..100: a press starts a drag
    field->mouseDrag({5, 46}, 0);
    EXPECT_EQ(owner->count, 3);
    field->mouseDrag({5, 38}, 0); // 12 px above the press
    EXPECT_EQ(owner->count, 5);
    field->mouseWheel({}, -10.0f, 0); // below the minimum: the minimum
    EXPECT_EQ(owner->count, 0);
    EXPECT_EQ(shownText(), "0");

    // A change made elsewhere shows on the next tick.
    owner->count = 42;
    field->timerTick();
    EXPECT_EQ(field->getValue(), 42);
}

TEST_F(EditMenusTest, KeywordsFloatsAndBooleans)
{
    static const char kColours[][AM_PropertyDesc::kKeywordSize] = {"red", "green", "blue", ""};
    int32_t choice = 3;
    field->bindValue(owner.get(), nullptr, &choice, kColours, 2, 4);
    EXPECT_EQ(shownText(), "green");
    choice = 9; // outside the list: nothing shown, nothing read past its end
    field->timerTick();
    EXPECT_EQ(shownText(), "");

    float gain = 1.0f;
    field->bindProperty(owner.get(), {AM_PropertyKind_Float, "gain", nullptr, &gain, 0.0f, 1.0f, 0.5f, 0.1f});
    field->mouseWheel({}, 1.0f, 0);
    EXPECT_EQ(gain, 1.0f);
    field->mouseWheel({}, -2.0f, 0);
    EXPECT_FLOAT_EQ(gain, 0.8f);
    EXPECT_EQ(shownText(), "0.80");
    field->mouseDoubleClick({}, 0); // back to the default
    EXPECT_EQ(gain, 0.5f);

    bool shadow = false;
    field->bindProperty(owner.get(), {AM_PropertyKind_Bool, "shadow", nullptr, &shadow, 0.0f, 1.0f, 1.0f, 1.0f});
    field->mouseDown({}, 0);
    EXPECT_TRUE(shadow);
    EXPECT_EQ(shownText(), "YES");
}

TEST_F(EditMenusTest, ColourComponentAsABar)
{
    AM_Colour grey{nullptr, "grey", 0x808080ffu};
    grey.setFloats(0.5f, 0.5f, 0.5f, 1.0f);
    field->bindColourComponent(owner.get(), &grey, 1);
    EXPECT_EQ(field->getValue(), 128);
    TestContext context(80, 20);
    context.setColour(1, 1, 1, 1);
    field->draw(&context);
    // Dragging to the right edge: 255, the component 1.0.
    field->mouseDown({64, 5}, 0);
    EXPECT_EQ(field->getValue(), 255);
    EXPECT_FLOAT_EQ(grey.getGreen(), 1.0f);
    EXPECT_FLOAT_EQ(grey.getRed(), 0.5f);
}

TEST_F(EditMenusTest, SlotAndTextFieldsFollowTheirOwner)
{
    AM_Colour red{nullptr, "red", 0xff0000ffu};
    field->bindColour(owner.get(), 0);
    EXPECT_EQ(std::string(field->getText()), " . ");
    owner->setColour(&red, 0);
    field->timerTick();
    EXPECT_EQ(std::string(field->getText()), "red");
    field->bindColour(nullptr, 0);
    EXPECT_EQ(std::string(field->getText()), " . ");

    char caption[100];
    std::string longText(80, 'x');
    std::strcpy(caption, longText.c_str());
    field->bindText(owner.get(), caption, 99, "Caption");
    EXPECT_EQ(std::string(field->getText()).size(), 62u);
}

TEST_F(EditMenusTest, IterateFlag)
{
    field->setName("Field");
    field->setProperty("iterate", 1, "anything");
    EXPECT_TRUE(field->isIterate());
    rig::ScriptCapture script;
    field->writeControl(script.get());
    EXPECT_NE(script.text().find("\nPROPERTY control='Field' name='iterate' id='1' value='yes'"), std::string::npos);
    auto clone = editor.make<AM_View_EditMenus>(AM_Rect{0, 20, 64, 12});
    field->copySettingsTo(clone.get());
    EXPECT_TRUE(clone->isIterate());
}

} // namespace
