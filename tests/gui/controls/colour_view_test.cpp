// The colour editor: a component edit recolours every control using the colour and shows the colour in the value
// display, the editors offer colours to each other, a requester gets the chosen colour back for its slot, the
// wheel steps through the colour list, and the script lines.

#include "gui/controls/AM_View_ColourView.h"
#include "gui/render/AM_Colour.h"

#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A control that remembers the colour messages it receives.
class Requester : public rig::TestControl
{
public:
    using rig::TestControl::TestControl;
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == 86)
        {
            slot = value;
            chosen = static_cast<AM_Colour*>(data);
        }
        rig::TestControl::receiveMessage(sender, message, value, data);
    }
    int slot = -1;
    AM_Colour* chosen = nullptr;
};

struct ColourViewTest : ::testing::Test
{
    rig::Editor editor;
    AM_Colour red{nullptr, "red", 0xff0000ffu};
    AM_Colour green{nullptr, "green", 0x00ff00ffu};
    AM_Colour blue{nullptr, "blue", 0x0000ffffu};

    ColourViewTest()
    {
        editor.host.colourTable["red"] = &red;
        editor.host.colourTable["green"] = &green;
    }
};

TEST_F(ColourViewTest, EditingAComponentRecoloursItsUsers)
{
    auto view = editor.make<AM_View_ColourView>(AM_Rect{0, 0, 100, 100});
    auto user = editor.make<rig::TestControl>(AM_Rect{200, 10, 20, 20});
    auto other = editor.make<rig::TestControl>(AM_Rect{300, 10, 20, 20});
    user->setColour(&red, 1);
    other->setColour(&green, 0);
    view->editColour(&red);
    editor.host.dirty.clear();

    const float half = 0.5f;
    view->setParameterValue(AM_View_ColourView::kPortAlpha, &half);
    EXPECT_EQ(red.getAlpha(), 0.5f);
    EXPECT_TRUE(editor.host.wasDirty(user->getBounds()));   // uses red: redraws
    EXPECT_FALSE(editor.host.wasDirty(other->getBounds())); // does not
    EXPECT_STREQ(editor.host.records[1].text, "RGBA: FF00007F");
    EXPECT_STREQ(editor.host.records[1].label, "red");

    // Values from outside the range count as its ends.
    const float huge = 7.0f;
    view->setParameterValue(AM_View_ColourView::kPortGreen, &huge);
    EXPECT_EQ(red.getGreen(), 1.0f);
}

TEST_F(ColourViewTest, EditorsOfferColoursAndRequestersGetTheChoice)
{
    auto view = editor.make<AM_View_ColourView>(AM_Rect{0, 0, 100, 100});
    auto main = editor.make<AM_View_ColourView>(AM_Rect{0, 100, 100, 100});
    main->setProperty("MainEditor", 0, "x");
    auto lab = editor.make<Requester>(AM_Rect{200, 0, 50, 50});

    // The shape lab asks this editor for its slot 2.
    view->receiveMessage(lab.get(), AM_View_ColourView::kMessageSelectColour, 2, &green);
    EXPECT_EQ(view->getEditedColour(), &green);
    view->chooseColour(&red);
    EXPECT_EQ(lab->slot, 2);
    EXPECT_EQ(lab->chosen, &red);
    // The main editor, which takes offers from other editors, shows the choice too.
    EXPECT_EQ(main->getEditedColour(), &red);

    // A plain click offers the colour to the other editors.
    view->editColour(&blue);
    EXPECT_FALSE(view->mouseDown({5, 5}, 0));
    EXPECT_EQ(main->getEditedColour(), &blue);
}

TEST_F(ColourViewTest, WheelStepsThroughTheColourList)
{
    // The view manager's list: red, green, blue (siblings).
    red.appendSibling(&green);
    red.appendSibling(&blue);
    editor.host.colourTable[""] = &red; // the first colour of the list
    auto view = editor.make<AM_View_ColourView>(AM_Rect{0, 0, 100, 100});
    view->mouseWheel({}, 1.0f, 0);
    EXPECT_EQ(view->getEditedColour(), &red);
    view->mouseWheel({}, 1.0f, 0);
    EXPECT_EQ(view->getEditedColour(), &green);
    view->mouseWheel({}, -1.0f, 0);
    EXPECT_EQ(view->getEditedColour(), &red);
    green.unlink();
    blue.unlink();
}

TEST_F(ColourViewTest, ScriptLines)
{
    auto view = editor.make<AM_View_ColourView>(AM_Rect{0, 0, 100, 100});
    view->setName("Swatch");
    view->setProperty("editColour", 0, "green");
    view->setProperty("MainEditor", 0, "whatever");
    EXPECT_EQ(view->getEditedColour(), &green);
    EXPECT_TRUE(view->isMainEditor());
    rig::ScriptCapture script;
    view->writeControl(script.get());
    EXPECT_NE(script.text().find("\nPROPERTY control='Swatch' name='editColour' id='0' value='green'"),
              std::string::npos);
    EXPECT_NE(script.text().find("\nPROPERTY control='Swatch' name='MainEditor' id='0' value='YES'"),
              std::string::npos);
}

} // namespace
