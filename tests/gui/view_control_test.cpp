/*
 * Drives AM_ViewControl in a test editor whose host notes repaint areas, value reports and timer
 * requests, and whose view interface notes what is sent to the engine and can play a change coming
 * from it. The central path is a user edit: it goes from a control's port to the interface,
 * returns to the ports registered for that parameter, and travels on as messages to linked
 * listener ports. The remaining tests cover binding, labels, prototypes, selection, deletion, the
 * timer chain and geometry. Each test creates its Editor before its controls, so the controls are
 * destroyed while host and interface still exist.
 */
#include "control_test_rig.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using rig::Editor;
using rig::TestControl;
using rig::TestLabel;

namespace
{
// The two areas do not overlap (x 10 to 40 and 100 to 130), so repaints of two controls can be
// told apart.
const AM_Rect kBoundsA{10, 20, 30, 20};
const AM_Rect kBoundsB{100, 20, 30, 20};
} // namespace

// ---- Construction and state ------------------------------------------------------------------------------------

TEST(ViewControl, NewControlIsInEditModeInvisibleAndNamedAfterItsId)
{
    Editor editor;
    TestControl control(editor.viewMan(), kBoundsA);
    // The whole word is compared, so any additional state bit set at construction fails here.
    EXPECT_EQ(control.getStateFlags(), 0x10000u);
    EXPECT_FALSE(control.isVisible(false));
    EXPECT_TRUE(control.getFlags() & AM_ObjectFlag_Control);
    EXPECT_EQ(control.getLayerMask(), 0xffffffffu);
    EXPECT_EQ(control.getBounds(), kBoundsA);
    const std::string expected = "Control " + std::to_string(control.getObjectId());
    EXPECT_EQ(std::string(control.getName()), expected);

    // Typing is state of the class, not of one control, so it can be switched on before the second
    // control exists.
    AM_ViewControl::setTyping(true);
    TestControl another(editor.viewMan(), kBoundsA);
    EXPECT_FALSE(AM_ViewControl::isTyping()); // creating a control ends a typed entry
}

TEST(ViewControl, SetupFillsSlotsFromDefaultNamesAndAcquiresGraphics)
{
    Editor editor;
    // These objects serve as identities: the test compares their addresses and does not use their
    // contents.
    AM_Colour* background = rig::fakeObject<AM_Colour>(1);
    AM_Graphic* face = rig::fakeObject<AM_Graphic>(2);
    // The host is asked for "default" followed by the slot name. Slot 1 is called "Text" and
    // "defaultText" is left out of the table, so that slot stays null.
    editor.host.colourTable["defaultBackground"] = background;
    editor.host.graphicTable["defaultFace"] = face;

    TestControl control(editor.viewMan(), kBoundsA);
    EXPECT_EQ(control.getColour(0), background);
    EXPECT_EQ(control.getColour(1), nullptr); // no "defaultText"
    EXPECT_EQ(control.getGraphic(0), face);
    // Filling a slot with a graphic also acquires it from the host, once for the one slot.
    EXPECT_EQ(editor.host.acquired, std::vector<AM_Graphic*>{face});
    EXPECT_STREQ(control.getColourSlotName(1), "Text");
    // Index 2 is the first past the two colour slots, as index 1 is past the single graphic slot;
    // both give null.
    EXPECT_EQ(control.getColour(2), nullptr);
    EXPECT_EQ(control.getColourSlotName(2), nullptr);
    EXPECT_EQ(control.getGraphic(1), nullptr);
    EXPECT_EQ(control.getNumPorts(), 2);
    EXPECT_EQ(control.getNumListenerPorts(), 2);
}

TEST(ViewControl, EditModeReachesChildrenAndFollowingSiblings)
{
    Editor editor;
    auto first = editor.make(kBoundsA);
    auto* child = new TestControl(editor.viewMan(), kBoundsA);
    auto* sibling = new TestControl(editor.viewMan(), kBoundsB);
    first->addChild(child, 0xffffffffu, false);
    first->appendSibling(sibling);

    // One call on the first control has to reach both directions of the tree: down to the child
    // and along to the sibling.
    first->setEditMode(false);
    EXPECT_EQ(first->getStateFlags() & AM_State_EditMode, 0u);
    EXPECT_EQ(child->getStateFlags() & AM_State_EditMode, 0u);
    EXPECT_EQ(sibling->getStateFlags() & AM_State_EditMode, 0u);
    sibling->setEditMode(true);
    EXPECT_TRUE(sibling->isEditMode());
    EXPECT_FALSE(first->isEditMode()); // earlier siblings are not touched
}

TEST(ViewControl, AddChildMovesByParentOriginSetsMaskAndVisibility)
{
    Editor editor;
    auto parent = editor.make(AM_Rect{50, 60, 200, 100});
    auto* child = new TestControl(editor.viewMan(), AM_Rect{5, 6, 10, 10});
    // The child's bounds are given relative to the parent and become absolute: x 50 + 5 = 55, y 60
    // + 6 = 66, with the size unchanged. Adding the same child twice would therefore shift it
    // twice.
    parent->addChild(child, 0x2, true);
    EXPECT_EQ(child->getBounds(), (AM_Rect{55, 66, 10, 10}));
    EXPECT_EQ(child->getLayerMask(), 0x2u);
    EXPECT_TRUE(child->isVisible(false));
    EXPECT_EQ(child->getHost(), &editor.host.objects);
    // The relative position is the absolute one less the parent's origin, 55 - 50 and 66 - 60,
    // which gives back the numbers passed in.
    EXPECT_FLOAT_EQ(child->getRelativeX(), 5.0f);
    EXPECT_FLOAT_EQ(child->getRelativeY(), 6.0f);
}

// ---- Value flow ------------------------------------------------------------------------------------------------

TEST(ViewControl, UserEditGoesToEngineAndBackToEveryListeningPort)
{
    Editor editor;
    auto edited = editor.make(kBoundsA);
    auto follower = editor.make(kBoundsB);
    edited->connectPort(0, editor.viewInterface.record(0));
    follower->connectPort(0, editor.viewInterface.record(0));
    // Cleared after binding, so the repaint areas checked below come from the edit alone.
    editor.host.dirty.clear();

    const float value = 7.5f;
    edited->setValueFromUser(0, &value);

    // Two ports listen to parameter 0, but the edit is sent to the engine once; the follower gets
    // its value from the interface's fan-out.
    ASSERT_EQ(editor.viewInterface.sent.size(), 1u);
    EXPECT_EQ(editor.viewInterface.sent[0], (std::pair<int, float>{0, 7.5f}));
    EXPECT_FLOAT_EQ(edited->getValue(0), 7.5f);
    EXPECT_FLOAT_EQ(follower->getValue(0), 7.5f);
    EXPECT_TRUE(editor.host.wasDirty(kBoundsA));
    EXPECT_TRUE(editor.host.wasDirty(kBoundsB));

    // The display record joins module and parameter name into the label and takes its text from
    // the port's formatter, here with two decimals.
    const AM_ValueDisplayRecord& shown = editor.host.records[0];
    EXPECT_STREQ(shown.label, "Main Gain");
    EXPECT_STREQ(shown.text, "7.50");
    EXPECT_EQ(shown.source, editor.viewInterface.getModuleInfoByID(0));
    EXPECT_EQ(shown.shown, 1);
    // The fan-out reports once for the first listener, sendValue once more.
    EXPECT_EQ(editor.host.publishCount, 2);
}

TEST(ViewControl, ValueReportNeedsFormatterAndIsSuppressible)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    control->connectPort(0, editor.viewInterface.record(1)); // integer: no generic formatter
    const float two = 2.0f;
    // A port without a formatter still sends its value; just the report to the display is left
    // out.
    control->sendValue(0, &two);
    EXPECT_EQ(editor.host.publishCount, 0);
    EXPECT_EQ(editor.viewInterface.sent.size(), 1u);

    control->connectPort(0, editor.viewInterface.record(0)); // continuous: takes "generic"
    // Binding to another parameter chooses the formatter anew, so the port that had none now has
    // the generic one.
    EXPECT_EQ(control->getPort(0)->formatter, &editor.generic);
    editor.host.suppressed = true;
    control->sendValue(0, &two);
    EXPECT_EQ(editor.host.publishCount, 0);

    control->connectPort(0, nullptr);
    control->sendValue(0, &two); // unbound: nothing reaches the engine
    // The count is 2, from the integer send and the suppressed one: suppression holds back the
    // report, not the value.
    EXPECT_EQ(editor.viewInterface.sent.size(), 2u);
}

TEST(ViewControl, EngineChangeStoresValueTypesAndMarksDirty)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    control->connectPort(0, editor.viewInterface.record(0));
    control->connectPort(1, editor.viewInterface.record(2)); // a meter
    editor.host.dirty.clear();

    const float value = 3.25f;
    // Plays a change that starts in the engine, so the control must take it without an edit of its
    // own.
    editor.viewInterface.parameterChanged(0, &value);
    EXPECT_FLOAT_EQ(control->getValue(0), 3.25f);
    EXPECT_TRUE(editor.host.wasDirty(kBoundsA));

    // A meter port is bound but not registered; a stored value would be wrong for it.
    EXPECT_EQ(control->getParamInfo(1), editor.viewInterface.record(2));
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(2), 0);
    editor.host.dirty.clear();
    const float level = 0.9f;
    // Called directly, because a meter port is not in the listener table and parameterChanged
    // would not reach it. The level is not stored, so getValue stays at 0, but the control is
    // still marked for repainting.
    control->setParameterValue(1, &level);
    EXPECT_FLOAT_EQ(control->getValue(1), 0.0f);
    EXPECT_TRUE(editor.host.wasDirty(kBoundsA));
    // The port hands out the address of the interface's own value, so each read sees the current
    // level.
    EXPECT_EQ(control->getPortValue(1), &editor.viewInterface.values[2]); // meters are polled
}

TEST(ViewControl, ConnectPortRefusesWrongTypeAndUnbindingStopsChanges)
{
    LogCapture log;
    Editor editor;
    auto control = editor.make(kBoundsA);
    // Set before binding, since connectPort is expected to fetch the value that is current at that
    // moment.
    editor.viewInterface.values[0] = 4.0f;
    control->connectPort(0, editor.viewInterface.record(0));
    EXPECT_FLOAT_EQ(control->getValue(0), 4.0f); // the current value arrives at binding

    control->connectPort(0, editor.viewInterface.record(2)); // a meter on a value port
    EXPECT_TRUE(log.contains("trying to connect wrong parameter type!"));
    EXPECT_TRUE(log.contains("Output Level"));
    // A refused connection leaves the port as it was, still bound to parameter 0, instead of
    // unbinding it.
    EXPECT_EQ(control->getParamInfo(0), editor.viewInterface.record(0));

    control->connectPort(0, nullptr);
    EXPECT_EQ(control->getParamInfo(0), nullptr);
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(0), 0);
    const float later = 9.0f;
    editor.viewInterface.parameterChanged(0, &later);
    // Unbinding keeps the last value, 4, which was not overwritten by the later 9.
    EXPECT_FLOAT_EQ(control->getValue(0), 4.0f);
    // An unbound port that exists answers with the range 0 to 1, unlike a port number out of
    // range, which gives 0 for both ends.
    EXPECT_FLOAT_EQ(control->getMinValue(0), 0.0f);
    EXPECT_FLOAT_EQ(control->getMaxValue(0), 1.0f);
}

TEST(ViewControl, RebindingLeavesTheOldParameter)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    control->connectPort(0, editor.viewInterface.record(0));
    // There is no connectPort(0, nullptr) in between: binding the port again must itself take it
    // out of the old parameter's listeners, or it would go on receiving both.
    control->connectPort(0, editor.viewInterface.record(5));
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(0), 0);
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(5), 1);
    const float value = 0.25f;
    // The same value is sent through both parameters in turn. It must not arrive through 0, and
    // must arrive through 5.
    editor.viewInterface.parameterChanged(0, &value);
    EXPECT_FLOAT_EQ(control->getValue(0), 0.0f);
    editor.viewInterface.parameterChanged(5, &value);
    EXPECT_FLOAT_EQ(control->getValue(0), 0.25f);
}

TEST(ViewControl, DestroyedControlLeavesTheListenerTable)
{
    Editor editor;
    {
        auto control = editor.make(kBoundsA);
        control->connectPort(0, editor.viewInterface.record(0));
        ASSERT_EQ(editor.viewInterface.getNumListeningPorts(0), 1);
    }
    // The control was destroyed while still bound, so its destructor has to remove the port from
    // the table.
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(0), 0);
    const float value = 1.0f;
    editor.viewInterface.parameterChanged(0, &value); // must not reach the dead port
}

TEST(ViewControl, LabelFollowsTheLowestBoundPort)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    auto* label = new TestLabel(editor.viewMan());
    control->addChild(label, 0xffffffffu, false);

    // Port 1 is bound first on purpose of the order tested: the label may take its name until a
    // lower port is bound, and after that a change on port 1 must not rename it.
    control->connectPort(1, editor.viewInterface.record(1));
    EXPECT_EQ(label->text, "Main Mode"); // no lower port bound yet
    control->connectPort(0, editor.viewInterface.record(0));
    EXPECT_EQ(label->text, "Main Gain");
    control->connectPort(1, editor.viewInterface.record(3));
    EXPECT_EQ(label->text, "Main Gain"); // port 0 is bound: the label stays
    EXPECT_STREQ(control->getLabelText(), "Main Gain");
}

TEST(ViewControl, AddLabelMakesAParentLabelBelowTheControl)
{
    Editor editor;
    auto control = editor.make(AM_Rect{100, 100, 30, 20});
    auto* made = new TestLabel(editor.viewMan());
    // The next request for a "Label" gets this object, which lets the test compare what addLabel
    // returns with what it set up.
    editor.host.createdByType["Label"] = made;
    control->setName("Knob 1");

    AM_ViewControl* label = control->addLabel(0x1700); // centred below
    ASSERT_EQ(label, made);
    // No port is bound yet, so the text comes from the control's name.
    EXPECT_EQ(made->text, "Knob 1");
    EXPECT_TRUE(made->parentLabel);
    EXPECT_EQ(label->getParent(), control.get());
    EXPECT_TRUE(label->isVisible(false));
    EXPECT_TRUE(label->isEditMode());
    // Centred below: x = 100 + (30 - 64) / 2, y = 100 + 20.
    EXPECT_FLOAT_EQ(label->getBounds().x, 83.0f);
    // Directly under the control: its top edge at 100 plus its height of 20, without a gap.
    EXPECT_FLOAT_EQ(label->getBounds().y, 120.0f);

    // When no label can be created, addLabel answers null and the caller has to check for it.
    EXPECT_EQ(control->addLabel(0x1700), nullptr); // no label type left
}

TEST(ViewControl, ConnectParameterResolvesNamesAndFormatter)
{
    LogCapture log;
    Editor editor;
    auto control = editor.make(kBoundsA);

    // The arguments are port name, module, parameter and formatter. An unknown port is reported as
    // such, although the parameter named here exists.
    control->connectParameter("Nope", "Main", "Gain", nullptr);
    EXPECT_TRUE(log.contains("AM_ViewControl::connectParameter wrong port!"));
    control->connectParameter("Value", "Main", "Missing", nullptr);
    EXPECT_TRUE(log.contains("AM_ViewControl::connectParameter no target -> 'Main' 'Missing'!!!"));
    // Both failed attempts leave the port unbound.
    EXPECT_EQ(control->getParamInfo(0), nullptr);

    control->connectParameter("Extra", "Bank", "B2", "percent");
    // The names are resolved to the record itself: "Extra" is port 1 and "Bank" with "B2" is
    // parameter 7.
    EXPECT_EQ(control->getParamInfo(1), editor.viewInterface.record(7));
    EXPECT_EQ(control->getPort(1)->formatter, &editor.percent);

    control->connectParameter("Value", "Main", "Gain", "unknown"); // unknown formatter: generic
    EXPECT_EQ(control->getParamInfo(0), editor.viewInterface.record(0));
    EXPECT_EQ(control->getPort(0)->formatter, &editor.generic);
}

TEST(ViewControl, PortNumbersOutOfRangeAreRejected)
{
    LogCapture log;
    Editor editor;
    auto control = editor.make(kBoundsA);
    // The control has ports 0 and 1, so 2 is the first number past the end; -1 checks the lower
    // limit and 1000 a number far beyond.
    for (int port : {2, -1, 1000})
    {
        EXPECT_FLOAT_EQ(control->getValue(port), 0.0f) << port;
        EXPECT_FLOAT_EQ(control->getMinValue(port), 0.0f) << port;
        EXPECT_FLOAT_EQ(control->getMaxValue(port), 0.0f) << port;
        EXPECT_EQ(control->getParamInfo(port), nullptr) << port;
        EXPECT_EQ(control->getPort(port), nullptr) << port;
        EXPECT_EQ(control->getPortDesc(port), nullptr) << port;
        EXPECT_EQ(control->getPortValue(port), nullptr) << port;
        control->connectPort(port, editor.viewInterface.record(0)); // ignored
        const float v = 1.0f;
        control->setValueFromUser(port, &v); // ignored
    }
    EXPECT_TRUE(log.contains("AM_ViewControl::getValue( int inPort ) exceeds port in"));
    EXPECT_TRUE(log.contains("AM_ViewControl::getMinValue( int inPort ) exceeds port in"));
    EXPECT_TRUE(log.contains("AM_ViewControl::getMaxValue( int inPort ) exceeds port in"));
    EXPECT_TRUE(log.contains("AM_ViewControl::getParamInfo( int inPort ) exceeds port in"));
    // The out-of-range edits in the loop were dropped before they reached the interface.
    EXPECT_TRUE(editor.viewInterface.sent.empty());

    // A control without ports has no valid number at all, so even port 0 must be refused.
    TestLabel portless(editor.viewMan());
    EXPECT_FLOAT_EQ(portless.getValue(0), 0.0f);
    EXPECT_EQ(portless.getPort(0), nullptr);
}

TEST(ViewControl, NinthPortOnAParameterGetsOnlyTheValueAtBinding)
{
    Editor editor;
    std::vector<std::unique_ptr<TestControl>> controls;
    // Set before the loop, so each control picks up 2 when it is bound, whether or not it finds
    // room among the listeners.
    editor.viewInterface.values[0] = 2.0f;
    for (int i = 0; i < 9; ++i)
    {
        controls.push_back(editor.make(kBoundsA));
        controls.back()->connectPort(0, editor.viewInterface.record(0));
    }
    EXPECT_FLOAT_EQ(controls[8]->getValue(0), 2.0f);
    const float value = 5.0f;
    editor.viewInterface.parameterChanged(0, &value);
    // A parameter keeps eight listening ports. Index 7 is the eighth and follows the change to 5;
    // index 8 is the ninth, found no room, and stays at 2 from its binding.
    EXPECT_FLOAT_EQ(controls[7]->getValue(0), 5.0f);
    EXPECT_FLOAT_EQ(controls[8]->getValue(0), 2.0f);
}

// ---- Listener ports --------------------------------------------------------------------------------------------

TEST(ViewControl, ListenerFollowsOnlyTheLinkedPort)
{
    Editor editor;
    auto source = editor.make(kBoundsA);
    auto follower = editor.make(kBoundsB);
    source->connectPort(0, editor.viewInterface.record(0));
    source->connectPort(1, editor.viewInterface.record(1));

    // Links the follower's listener port 1 to the source's port 0. The two numbers are
    // independent, and the messages below carry the follower's.
    follower->setListenerLink(1, source->getPort(0));
    // The source port counts its listeners, and a port with a count of 0 sends no message when its
    // value changes.
    EXPECT_EQ(source->getPort(0)->listenerCount, 1);
    EXPECT_EQ(follower->findListenerPort("Second"), 1);
    EXPECT_EQ(follower->findListenerPort("None"), -1);

    const float gain = 6.0f;
    const float mode = 2.0f;
    source->setValueFromUser(0, &gain); // stored twice: by the engine's echo and by the edit itself
    source->setValueFromUser(1, &mode); // port 1 has no listener: no message at all
    const std::vector<std::pair<int, float>> expected{{1, 6.0f}, {1, 6.0f}};
    EXPECT_EQ(follower->heard, expected);

    // Unlinking has to lower the count on the source port; the edit that follows must leave the
    // list of heard values as it was.
    follower->setListenerLink(1, nullptr);
    EXPECT_EQ(source->getPort(0)->listenerCount, 0);
    source->setValueFromUser(0, &gain);
    EXPECT_EQ(follower->heard, expected);
}

TEST(ViewControl, LinkToAnUnboundPortIsCountedToo)
{
    Editor editor;
    auto source = editor.make(kBoundsA);
    auto follower = editor.make(kBoundsB);
    follower->setListenerLink(0, source->getPort(1));
    EXPECT_EQ(source->getPort(1)->listenerCount, 1);
    // Linking elsewhere without unlinking first must move the count: port 1 drops from 1 to 0 and
    // port 0 rises to 1. Neither port has a parameter, so the count depends on the link alone.
    follower->setListenerLink(0, source->getPort(0));
    EXPECT_EQ(source->getPort(1)->listenerCount, 0);
    EXPECT_EQ(source->getPort(0)->listenerCount, 1);
}

// ---- Deletion --------------------------------------------------------------------------------------------------

TEST(ViewControl, DisposedControlAnnouncesItsDeletion)
{
    LogCapture log;
    Editor editor;
    auto original = editor.make(kBoundsA);
    auto middle = editor.make(kBoundsA, true); // on the timer chain
    auto clone = editor.make(kBoundsB);
    auto follower = editor.make(kBoundsB);
    // Builds a chain of prototypes, clone to middle to original, so that removing the middle
    // leaves a gap to be closed.
    middle->setPrototype(original.get());
    clone->setPrototype(middle.get());
    follower->setListenerLink(0, middle->getPort(0));

    // Marking the control is not yet its deletion; the reset on the next line destroys it. The
    // mark has to come first, because the destructor announces the deletion just for a disposed
    // control.
    middle->setDisposed(true, false);
    middle.reset();
    // The clone is handed on to the prototype of the deleted control, so it does not keep a
    // pointer to a destroyed object.
    EXPECT_EQ(clone->getPrototype(), original.get());
    // The listener link is cleared too, since the port it pointed at is gone.
    EXPECT_EQ(follower->link(0), nullptr);
    // The deleted control was on the timer chain, which therefore has to be rebuilt, once.
    EXPECT_EQ(editor.host.timerUpdates, 1);
    EXPECT_TRUE(log.contains("ViewMan->updateTimerChain();"));

    // Destroyed without being disposed (the editor closing): no announcement.
    auto plain = editor.make(kBoundsA);
    auto copy = editor.make(kBoundsA);
    copy->setPrototype(plain.get());
    plain->setPrototype(nullptr);
    AM_ViewControl* before = copy->getPrototype();
    plain.reset();
    // Without an announcement the copy keeps its old pointer. Just the address is compared, as the
    // object behind it no longer exists.
    EXPECT_EQ(copy->getPrototype(), before);
    // Drops that pointer before the copy itself is destroyed.
    copy->setPrototype(nullptr);
}

// ---- Slots and propagation ---------------------------------------------------------------------------------------

TEST(ViewControl, GraphicOnASelectedControlGoesBySlotNameToTheSelection)
{
    Editor editor;
    auto first = editor.make(kBoundsA);
    auto second = editor.make(kBoundsB);
    first->setStateFlags(first->getStateFlags() | AM_State_Selected);
    second->setStateFlags(second->getStateFlags() | AM_State_Selected);
    // The selection is a linked list: the host holds its head and each control points to the next
    // one, so both settings are needed for the two controls to count as selected together.
    first->setNextSelected(second.get());
    editor.host.selection = first.get();

    AM_Colour* red = rig::fakeObject<AM_Colour>(3);
    // Set on the second control, yet the first changes as well: the change is applied from the
    // head of the selection, not from the control that was called.
    second->setColour(red, 1); // slot "Text" on the selected second control
    EXPECT_EQ(first->getColour(1), red);
    EXPECT_EQ(second->getColour(1), red);
    EXPECT_EQ(first->getColour(0), nullptr);

    AM_Graphic* face = rig::fakeObject<AM_Graphic>(4);
    first->setGraphic(face, 0);
    EXPECT_EQ(second->getGraphic(0), face);
    // One acquisition for each control that took the graphic, so their references stay balanced
    // per slot.
    EXPECT_EQ(editor.host.acquired.size(), 2u);
}

TEST(ViewControl, ClonesTakeTheirPrototypesSlotChanges)
{
    Editor editor;
    // Slot and size changes go on to clones while the host allows it, so this has to be on before
    // the prototype is changed.
    editor.host.propagation = true;
    auto prototype = editor.make(kBoundsA);
    auto clone = editor.make(kBoundsB);
    auto stranger = editor.make(kBoundsB);
    clone->setPrototype(prototype.get());

    AM_Colour* blue = rig::fakeObject<AM_Colour>(5);
    prototype->setColour(blue, 0);
    EXPECT_EQ(clone->getColour(0), blue);
    // The stranger has no prototype, which shows that the change follows the prototype link and
    // not merely the presence in the same editor.
    EXPECT_EQ(stranger->getColour(0), nullptr);

    prototype->resizeBy(0, 0, 10, 5, false);
    // The clone grows by the same 10 and 5, from 30 x 20 to 40 x 25, but keeps its own position.
    EXPECT_EQ(clone->getBounds(), (AM_Rect{100, 20, 40, 25}));
    EXPECT_EQ(stranger->getBounds(), kBoundsB);
}

// ---- Messages ----------------------------------------------------------------------------------------------------

TEST(ViewControl, PortOffsetMessageMovesBankedPorts)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    auto other = editor.make(kBoundsB);
    // Parameter 5 becomes the base of this port. Offsets are added to the base, not to the
    // parameter the port happens to show.
    control->connectPort(0, editor.viewInterface.record(5));
    other->connectPort(0, editor.viewInterface.record(6));
    editor.viewInterface.values[7] = 0.75f;

    int32_t offset = 2;
    // The message value names the base it is meant for and the data points to the offset: 5 + 2 =
    // 7. The other control has base 6 and must ignore it.
    control->receiveMessage(nullptr, AM_Message_PortOffsetChanged, 5, &offset); // base 5 moves
    other->receiveMessage(nullptr, AM_Message_PortOffsetChanged, 5, &offset);   // base 6 does not
    EXPECT_EQ(control->getParamInfo(0), editor.viewInterface.record(7));
    EXPECT_EQ(control->getPort(0)->parameterOffset, 2);
    // Moving the port works like a new binding: it fetches the current value of parameter 7 and
    // moves the registration from 5 to 7.
    EXPECT_FLOAT_EQ(control->getValue(0), 0.75f);
    EXPECT_EQ(other->getParamInfo(0), editor.viewInterface.record(6));
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(5), 0);
    EXPECT_EQ(editor.viewInterface.getNumListeningPorts(7), 1);

    int32_t beyond = 100; // past the table: the port stays
    control->receiveMessage(nullptr, AM_Message_PortOffsetChanged, 5, &beyond);
    EXPECT_EQ(control->getParamInfo(0), editor.viewInterface.record(7));
    // 5 + 100 is past the table, so parameter and offset both stay; changing one without the other
    // would break base + offset = parameter.
    EXPECT_EQ(control->getPort(0)->parameterOffset, 2);
}

TEST(ViewControl, SmallMessagesReachTheirHandlers)
{
    Editor editor;
    auto control = editor.make(kBoundsA);
    AM_Graphic* face = rig::fakeObject<AM_Graphic>(6);
    control->setGraphic(face, 0);

    editor.host.dirty.clear();
    // A graphic the control does not hold must cause no repaint; the one in its slot, sent next,
    // must.
    control->receiveMessage(nullptr, AM_Message_GraphicModified, 0, rig::fakeObject<AM_Graphic>(7));
    EXPECT_TRUE(editor.host.dirty.empty());
    control->receiveMessage(nullptr, AM_Message_GraphicModified, 0, face);
    EXPECT_FALSE(editor.host.dirty.empty());

    editor.host.typeSize = 40;
    int32_t size = 5;
    control->receiveMessage(nullptr, AM_Message_AddTypeSize, 0, &size);
    // The data pointer is both input and output: the handler adds its 40 to the 5 already there,
    // so a total can be gathered over several controls.
    EXPECT_EQ(size, 45);

    // A hidden control asks its parent to reveal it.
    struct Revealer : rig::Row
    {
        using rig::Row::Row;
        AM_Object* revealed = nullptr;
        void receiveMessage(AM_Object* sender, int message, int value, void* data) override
        {
            // The sender is what gets noted, so the test also proves that the hidden control
            // passes itself and not the null sender it received.
            if (message == AM_Message_RevealControl)
                revealed = sender;
            rig::Row::receiveMessage(sender, message, value, data);
        }
    };
    auto revealer = editor.make<Revealer>(AM_Rect{0, 0, 100, 100}, "revealer");
    auto* hidden = new TestControl(editor.viewMan(), kBoundsA);
    revealer->addChild(hidden, 1, false);
    hidden->setVisible(false, 0xffffffffu, false);
    hidden->receiveMessage(nullptr, AM_Message_RevealControl, 0, nullptr);
    EXPECT_EQ(revealer->revealed, hidden);
}

// ---- Timer chain -------------------------------------------------------------------------------------------------

TEST(ViewControl, TimerChainTicksEachControlOnceAndStopsOnACycle)
{
    LogCapture log;
    Editor editor;
    auto a = editor.make(kBoundsA);
    auto b = editor.make(kBoundsB);
    // The second call changes nothing and must not cause another request.
    a->setTimerActive(true);
    a->setTimerActive(true);
    EXPECT_EQ(editor.host.timerRequests, 1); // only a change asks for a rebuild
    EXPECT_TRUE(a->isTimerActive());

    // Joins the two controls into a ring, a to b and back to a. Without a mark on controls already
    // visited, running the chain would not end.
    a->setNextInTimerChain(b.get());
    b->setNextInTimerChain(a.get());
    a->runTimerChain();
    // The walk ticks a, then b, finds a marked as busy and stops there with a log entry, so each
    // control ticks once.
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);
    EXPECT_TRUE(log.contains("circular timer!"));
    a->runTimerChain(); // the busy marks were cleared
    EXPECT_EQ(a->ticks, 2);
    // Opens the ring again before the controls are destroyed.
    a->setNextInTimerChain(nullptr);
    b->setNextInTimerChain(nullptr);
}

// ---- Geometry used by the inspector and the prototypes ------------------------------------------------------------

TEST(ViewControl, ResizeKeepsAMinimumAndMoveCarriesChildren)
{
    Editor editor;
    auto control = editor.make(AM_Rect{0, 0, 50, 50});
    auto* child = new TestControl(editor.viewMan(), AM_Rect{5, 5, 10, 10});
    control->addChild(child, 0xffffffffu, false);
    // The size would become -50 in both directions; it stops at 6. Resizing leaves the child
    // alone, even where it now reaches outside its parent.
    control->resizeBy(0, 0, -100, -100, false);
    EXPECT_EQ(control->getBounds(), (AM_Rect{0, 0, 6, 6}));
    EXPECT_EQ(child->getBounds(), (AM_Rect{5, 5, 10, 10}));
    // Moving, unlike resizing, takes the child along: 5 + 10 = 15 and 5 + 20 = 25. Absolute bounds
    // in each control make this necessary.
    control->moveBy(10, 20, false, false);
    EXPECT_EQ(child->getBounds(), (AM_Rect{15, 25, 10, 10}));
}

TEST(ViewControl, VisibilityWalksAVeryLongRowOfSiblingsWithoutDeepeningTheStack)
{
    // A GUI script can give one parent tens of thousands of children.
    Editor editor;
    auto parent = std::make_unique<TestControl>(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    constexpr int kChildren = 30000;
    parent->appendChild(new AM_ViewControl(editor.viewMan(), AM_Rect{0, 0, 1, 1}));
    // Each further control goes in front of the present first child, so the row grows at its head.
    for (int i = 1; i < kChildren; ++i)
        (new AM_ViewControl(editor.viewMan(), AM_Rect{0, 0, 1, 1}))->insertBefore(parent->getFirstChild());
    // Siblings have to be walked in a loop here; one nested call for each sibling would go 30000
    // levels deep.
    parent->setVisible(true, 0xffffffffu, false);
    int shown = 0;
    for (AM_ViewControl* c = parent->getFirstChildControl(); c; c = c->getNextSiblingControl())
        shown += c->isVisible(false);
    // The walk must reach the whole row, so the count has to equal the number of children and not
    // just be large.
    EXPECT_EQ(shown, kChildren);
}

TEST(ViewControl, InvalidateInPlayModeClipsToAContainerParent)
{
    Editor editor;
    struct Container : TestControl
    {
        Container(AM_ViewMan* v, const AM_Rect& b)
            : TestControl(v, b)
        {
            // Turns the test control into a container, the kind of parent that limits the repaint
            // areas of its children.
            container = true;
        }
    };
    auto root = editor.make<Container>(AM_Rect{0, 0, 100, 100});
    auto* child = new TestControl(editor.viewMan(), AM_Rect{90, 90, 20, 20});
    root->addChild(child, 0xffffffffu, false);
    // Reaches the child as well, so both are in play mode when the child is invalidated.
    root->setEditMode(false);
    editor.host.dirty.clear();
    child->invalidate();
    ASSERT_EQ(editor.host.dirty.size(), 1u);
    // The child spans 90 to 110 in both directions and the parent ends at 100, so a square of 10 x
    // 10 is left to repaint.
    EXPECT_EQ(editor.host.dirty[0], (AM_Rect{90, 90, 10, 10}));

    child->setVisible(false, 0xffffffffu, false);
    editor.host.dirty.clear();
    child->invalidate();
    EXPECT_TRUE(editor.host.dirty.empty()); // nothing while invisible
}
