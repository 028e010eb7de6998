/*
 * Checks how a control writes its settings, slots, ports and links as text records, reads them
 * back, and fills the editor's inspector rows. The tests build an Editor, put controls or rows on
 * its view manager, and compare the text caught by a ScriptCapture or the state left behind. The
 * helpers at the top cut that text into records and attributes, so that one control's output can
 * be fed to setProperty of another. Where names have to be found, host.root must be set first,
 * because the search uses that tree.
 */
#include "control_test_rig.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>

using rig::Editor;
using rig::Row;
using rig::ScriptCapture;
using rig::TestControl;

namespace
{
std::string propertiesOf(AM_ViewControl& control)
{
    ScriptCapture script;
    control.writeProperties(script.get());
    return script.text();
}

// The settings records a control writes with its CONTROL record (the colour and graphic slots left out).
std::string settingsOf(AM_ViewControl& control)
{
    ScriptCapture script;
    control.writeControl(script.get());
    std::string out;
    const std::string text = script.text();
    // Each match starts at the newline in front of a record, so the next search begins one
    // character later to avoid finding the same record again.
    for (size_t start = text.find("\nPROPERTY "); start != std::string::npos; start = text.find("\nPROPERTY ", start + 1))
    {
        const size_t end = text.find('\n', start + 1);
        // The slice keeps its leading newline and stops before the next one, so the joined result
        // still has one record per line. The last record may run to the end of the text.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find("name='colours'") == std::string::npos && line.find("name='graphics'") == std::string::npos)
            out += line;
    }
    return out;
}

// The value of one attribute of a record line: name='value'.
std::string attribute(const std::string& line, const std::string& name)
{
    // The leading space ties the match to a whole attribute name and not the tail of a longer one.
    // A missing attribute gives an empty string, which a caller cannot tell from value=''.
    const std::string key = " " + name + "='";
    const size_t start = line.find(key);
    if (start == std::string::npos)
        return {};
    const size_t from = start + key.size();
    return line.substr(from, line.find('\'', from) - from);
}

// Drops empty lines, so neither the blank line before a CONTROL record nor a leading newline
// leaves an entry. Empty text gives an empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty())
            out.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}
} // namespace

// ---- Writing properties ----------------------------------------------------------------------------------------

TEST(ControlProperties, OnlyNonDefaultValuesAreWrittenAndTextAlways)
{
    Editor editor;
    TestControl control(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    control.setName("T");
    // A fresh control holds its defaults, so the numbers, the keyword and the flag give no record.
    // The caption is written although it is empty.
    EXPECT_EQ(settingsOf(control), "\nPROPERTY control='T' name='caption' id='0' value=''");

    control.fine = 0.123456f;   // step 0.001: five decimals
    control.coarse = 0.123456f; // step 0.1: two decimals
    control.mode = 1;
    control.count = -4;
    std::strcpy(control.caption, "Hello");
    control.shadow = false;
    EXPECT_EQ(settingsOf(control), "\nPROPERTY control='T' name='fine' id='0' value='0.12346'"
                                     "\nPROPERTY control='T' name='coarse' id='0' value='0.12'"
                                     "\nPROPERTY control='T' name='mode' id='0' value='On'"
                                     "\nPROPERTY control='T' name='count' id='0' value='-4'"
                                     "\nPROPERTY control='T' name='caption' id='0' value='Hello'"
                                     "\nPROPERTY control='T' name='shadow' id='0' value='NO'");

    control.mode = 7; // beyond the keyword list: a number, never a read past the list
    EXPECT_NE(settingsOf(control).find("name='mode' id='0' value='7'"), std::string::npos);
}

TEST(ControlProperties, PrototypeAndListenerRecordsComeFirst)
{
    Editor editor;
    auto source = editor.make(AM_Rect{0, 0, 10, 10});
    auto control = editor.make(AM_Rect{0, 0, 10, 10});
    source->setName("Src");
    control->setName("Dst");
    control->setPrototype(source.get());
    // Port 1 of Dst listens to port 0 of Src. The LISTENER record holds the port names, Second and
    // Value, and not these indices.
    control->setListenerLink(1, source->getPort(0));

    // Only the records that name other controls: the settings went with the CONTROL record.
    EXPECT_EQ(propertiesOf(*control), "\nPROPERTY control='Dst' name='prototype' id='0' value='Src'"
                                      "\nLISTENER control='Dst' port='Second' listento='Src' extport='Value'");
    control->writeProperties(nullptr); // no file: nothing, no crash
}

// ---- Reading properties ----------------------------------------------------------------------------------------

TEST(ControlProperties, ReadingStoresByKindWithinBounds)
{
    Editor editor;
    struct Case
    {
        const char* name;
        std::string value;
        std::function<bool(const TestControl&)> check;
    };
    const std::string longText(300, 'x');
    // These are 16 bytes, one more than the 15 the caption can hold beside its terminator. A cut
    // at 15 would split the eighth character, so the reader stops after seven, which gives 14
    // bytes.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; // 8 x e-acute
    // The checks lean on the defaults of a fresh control: fine 0.5, mode 0, count 3, shadow true.
    // The 400 nines overflow a float and must leave 0.5. Because shadow starts true, the NO and
    // yes cases prove that a value was stored.
    const std::vector<Case> cases = {
        {"fine", "2.5", [](const TestControl& c) { return c.fine == 2.5f; }},
        {"fine", "abc", [](const TestControl& c) { return c.fine == 0.5f; }},
        {"fine", std::string(400, '9'), [](const TestControl& c) { return c.fine == 0.5f; }}, // not finite
        {"mode", "On", [](const TestControl& c) { return c.mode == 1; }},
        {"mode", "Maybe", [](const TestControl& c) { return c.mode == 0; }}, // unknown keyword: default
        {"mode", "Auto", [](const TestControl& c) { return c.mode == 0; }},  // index 2 above maximum 1
        {"count", "-17", [](const TestControl& c) { return c.count == -17; }},
        {"caption", "Title", [](const TestControl& c) { return std::string(c.caption) == "Title"; }},
        {"caption", longText,
         [](const TestControl& c) { return std::string(c.caption) == std::string(15, 'x') && c.canary[0] == 'c'; }},
        {"caption", accents, [](const TestControl& c) { return std::strlen(c.caption) == 14; }}, // whole characters
        {"shadow", "NO", [](const TestControl& c) { return !c.shadow; }},
        {"shadow", "yes", [](const TestControl& c) { return !c.shadow; }}, // only "YES" is true
        {"shadow", "YES", [](const TestControl& c) { return c.shadow; }},
        {"unknown", "1", [](const TestControl& c) { return c.fine == 0.5f && c.count == 3; }},
    };
    for (const Case& item : cases)
    {
        // A new control per case keeps an earlier store from passing for a default.
        TestControl control(editor.viewMan(), AM_Rect{0, 0, 10, 10});
        control.setProperty(item.name, 0, item.value.c_str());
        EXPECT_TRUE(item.check(control)) << item.name << " = " << item.value.substr(0, 20);
        // Checked after every case and not only for the caption, so that a store of another kind
        // running into the canary shows up too.
        EXPECT_EQ(std::memcmp(control.canary, "cany", 4), 0);
    }
}

TEST(ControlProperties, SlotAndPrototypeRecordsNeedKnownTargets)
{
    Editor editor;
    AM_Colour* red = rig::fakeObject<AM_Colour>(10);
    AM_Graphic* knob = rig::fakeObject<AM_Graphic>(11);
    editor.host.colourTable["Red"] = red;
    editor.host.graphicTable["Knob"] = knob;
    auto root = editor.make<Row>(AM_Rect{0, 0, 500, 500}, "root");
    auto* other = new TestControl(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    other->setName("Other");
    root->addChild(other, 0xffffffffu, false);
    // Prototype names are resolved in this tree. Other is a child of the root, while Ghost matches
    // nothing; the control under test need not be in the tree itself.
    editor.host.root = root.get();

    TestControl control(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    control.setProperty("colours", 1, "Red");
    control.setProperty("colours", 7, "Red");  // beyond the two slots
    control.setProperty("colours", -1, "Red");
    EXPECT_EQ(control.getColour(1), red);
    // Slot 0 is still empty, so the records for 7 and -1 were dropped and not clamped to the
    // nearest slot.
    EXPECT_EQ(control.getColour(0), nullptr);
    control.setProperty("colours", 1, "Nothing"); // unknown name empties the slot
    EXPECT_EQ(control.getColour(1), nullptr);

    control.setProperty("graphics", 0, "Knob");
    control.setProperty("graphics", 1, "Knob");
    EXPECT_EQ(control.getGraphic(0), knob);
    // The control has one graphic slot. The record for slot 1 must be dropped before the graphic
    // is acquired, so knob is listed once and not twice.
    EXPECT_EQ(editor.host.acquired, std::vector<AM_Graphic*>{knob});

    control.setProperty("prototype", 0, "Ghost");
    EXPECT_EQ(control.getPrototype(), nullptr);
    control.setProperty("prototype", 0, "Other");
    EXPECT_EQ(control.getPrototype(), other);
    control.setProperty("prototype", 0, nullptr); // a record without value changes nothing
    EXPECT_EQ(control.getPrototype(), other);
}

TEST(ControlProperties, WrittenPropertiesReadBackIntoAFreshControl)
{
    Editor editor;
    TestControl original(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    original.fine = 1.25f;
    original.mode = 1;
    original.count = 42;
    std::strcpy(original.caption, "Label text");
    original.shadow = false;

    TestControl copy(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    // Index 0 fits because settings records carry id='0'; the slot records, whose id matters, were
    // removed by settingsOf. The temporary strings live until the call returns, so their c_str()
    // pointers stay valid during it.
    for (const std::string& line : lines(settingsOf(original)))
        copy.setProperty(attribute(line, "name").c_str(), 0, attribute(line, "value").c_str());
    EXPECT_EQ(copy.fine, 1.25f);
    // The original kept the default of coarse, so no record exists for it and the copy shows its
    // own default.
    EXPECT_EQ(copy.coarse, 0.0f);
    EXPECT_EQ(copy.mode, 1);
    EXPECT_EQ(copy.count, 42);
    EXPECT_STREQ(copy.caption, "Label text");
    EXPECT_FALSE(copy.shadow);

    TestControl cloned(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    original.copyPropertiesTo(&cloned);
    EXPECT_EQ(cloned.fine, 1.25f);
    EXPECT_EQ(cloned.count, 42);
    EXPECT_STREQ(cloned.caption, "Label text");
    EXPECT_FALSE(cloned.shadow);
}

// ---- Writing controls ------------------------------------------------------------------------------------------

TEST(ControlScript, ControlRecordWithSlotsAndParameters)
{
    Editor editor;
    auto parent = editor.make(AM_Rect{100, 50, 300, 200});
    parent->setName("Pane");
    // The bounds are written relative to the parent and with two decimals: 10.5 becomes 10.50, and
    // the parent's 100, 50 is not added.
    auto* control = new TestControl(editor.viewMan(), AM_Rect{10.5f, 20, 30, 40});
    parent->addChild(control, 0x5, true);
    control->setName("Knob");
    control->connectParameter("Value", "Main", "Gain", nullptr); // continuous: gets "generic"
    control->connectPort(1, editor.viewInterface.record(5));
    // The message names parameter 5, the one port 1 was connected to, and passes the offset by
    // pointer: 5 + 3 = 8.
    int32_t offset = 3;
    control->receiveMessage(nullptr, AM_Message_PortOffsetChanged, 5, &offset); // port 1 now on parameter 8

    ScriptCapture script;
    control->writeControl(script.get());
    // The order is CONTROL, slots, PARAMETER, settings. Empty slots are written as none, while
    // settings at their default are left out, except for the caption.
    EXPECT_EQ(script.text(), "\n\nCONTROL type='TestCtl' name='Knob' bounds='10.50 20.00 30.00 40.00' parent='Pane'"
                             " layerMask='5'"
                             "\nPROPERTY control='Knob' name='colours' id='0' value='none'"
                             "\nPROPERTY control='Knob' name='colours' id='1' value='none'"
                             "\nPROPERTY control='Knob' name='graphics' id='0' value='none'"
                             "\nPARAMETER control='Knob' port='Value' module='Main' parameter='Gain'"
                             " valuestring='generic'"
                             "\nPARAMETER control='Knob' port='Extra' module='Bank' parameter='B0'"
                             " valuestring='generic'"
                             "\nPROPERTY control='Knob' name='caption' id='0' value=''");
}

TEST(ControlScript, UntypedControlsAreSkippedAndDisposedOnesStillWrite)
{
    LogCapture log;
    Editor editor;
    Row untyped(editor.viewMan(), AM_Rect{0, 0, 10, 10}, "Loose");
    ScriptCapture script;
    untyped.writeControl(script.get());
    EXPECT_EQ(script.text(), "");
    EXPECT_TRUE(log.contains("# unspecified control Loose"));

    TestControl disposed(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    disposed.setName("Gone");
    disposed.setDisposed(true, false);
    disposed.writeControl(script.get());
    // The dispose flag does not stop a direct writeControl, which only logs it. It does stop the
    // write message, as the next test shows.
    EXPECT_TRUE(log.contains("Gone OUTPUTTING DESPITE DISPOSEFLAG!!!!"));
    EXPECT_NE(script.text().find("CONTROL type='TestCtl' name='Gone'"), std::string::npos);
    disposed.setDisposed(false, false);
}

TEST(ControlScript, TreeWritesParentsBeforeChildrenAndMessagesWriteOnlyInEditMode)
{
    Editor editor;
    auto first = editor.make(AM_Rect{0, 0, 100, 100});
    first->setName("A");
    auto* child = new TestControl(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    child->setName("A1");
    first->addChild(child, 0xffffffffu, false);
    auto* sibling = new TestControl(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    sibling->setName("B");
    first->appendSibling(sibling);

    ScriptCapture tree;
    first->writeControlTree(tree.get());
    std::vector<std::string> order;
    // rfind at position 0 tests for a prefix. Without it the PROPERTY records would put setting
    // names into the list, because their name attribute means the setting and not the control.
    for (const std::string& line : lines(tree.text()))
        if (line.rfind("CONTROL", 0) == 0)
            order.push_back(attribute(line, "name"));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "A1", "B"}));

    ScriptCapture messages;
    first->setDisposed(true, false); // A and its child
    first->receiveMessage(nullptr, AM_Message_WriteControls, 0, messages.get());
    child->receiveMessage(nullptr, AM_Message_WriteControls, 0, messages.get());
    EXPECT_EQ(messages.text(), ""); // disposed controls do not answer the message
    // Disposal is undone before the switch to play mode, so that play mode alone can explain why
    // the child stays silent.
    first->setDisposed(false, true);
    child->setEditMode(false);
    child->receiveMessage(nullptr, AM_Message_WriteControls, 0, messages.get());
    EXPECT_EQ(messages.text(), ""); // play mode
    // B was never switched to play mode, so it answers. This message gives the records of
    // writeProperties and no CONTROL record.
    sibling->setPrototype(first.get());
    sibling->receiveMessage(nullptr, AM_Message_WriteProperties, 0, messages.get());
    EXPECT_EQ(messages.text(), "\nPROPERTY control='B' name='prototype' id='0' value='A'");
}

// ---- Inspector ---------------------------------------------------------------------------------------------------

namespace
{
// The inspector's panes and rows, as the editor-setup script makes them.
struct Inspector
{
    std::unique_ptr<Row> root;
    std::map<std::string, Row*> rows;

    // Builds one row per entry and makes the tree the host's root, where a control can find the
    // rows by name. Names must be unique, since a repeated one would replace the earlier pointer
    // in the map.
    Inspector(Editor& editor, const std::vector<std::pair<std::string, AM_Rect>>& made)
    {
        root = editor.make<Row>(AM_Rect{0, 0, 800, 800}, "root");
        for (const auto& [name, bounds] : made)
        {
            auto* row = new Row(editor.viewMan(), bounds, name.c_str());
            root->addChild(row, 0xffffffffu, false);
            rows[name] = row;
        }
        editor.host.root = root.get();
    }
    // at() throws for a name that was not made, so a misspelt row fails the test instead of adding
    // a null pointer to the map.
    Row& operator[](const std::string& name) { return *rows.at(name); }
};

const AM_Rect kRow{0, 0, 100, 20};
} // namespace

TEST(ControlInspector, PropertyRowsAreBoundShownAndSized)
{
    Editor editor;
    Inspector inspector(editor, {{"*i*CtrlRider", AM_Rect{0, 300, 100, 20}},
                                 {"*i*CtrlProps", AM_Rect{0, 0, 100, 20}},
                                 {"*i*CtrlName", kRow},
                                 {"*i*CtrlProperty0", kRow},
                                 {"*i*CtrlProperty1", kRow},
                                 {"*i*CtrlProperty2", kRow},
                                 {"*i*CtrlProperty3", kRow},
                                 {"*i*CtrlProperty5", kRow}});
    auto control = editor.make(AM_Rect{0, 0, 10, 10});
    // Only fine and coarse are shown, so Property2 and Property3 exist as rows but have nothing to
    // bind. The list above leaves out Property4 to show that the search for rows ends at the first
    // gap.
    control->shownProperties = 2;
    control->updateInspector();

    Row& nameRow = inspector["*i*CtrlName"];
    EXPECT_EQ(nameRow.kind, "text");
    EXPECT_EQ(nameRow.boundControl, control.get());
    EXPECT_EQ(nameRow.boundText, control->getName());
    EXPECT_EQ(nameRow.boundIndex, 32);
    EXPECT_EQ(nameRow.textLabel, "Control");

    for (int l = 0; l < 2; ++l)
    {
        Row& row = inspector["*i*CtrlProperty" + std::to_string(l)];
        EXPECT_EQ(row.kind, "property");
        EXPECT_EQ(row.boundControl, control.get());
        // Mask 1 marks a row in use and mask 4 a hidden one. A row that was not reached keeps the
        // 0xffffffff it got from addChild.
        EXPECT_EQ(row.getLayerMask(), 1u);
    }
    EXPECT_STREQ(inspector["*i*CtrlProperty0"].property.name, "fine");
    // The row gets the address of the control's own field and not of a copy, so it is bound to the
    // live value.
    EXPECT_EQ(inspector["*i*CtrlProperty1"].property.setting, &control->coarse);
    EXPECT_EQ(inspector["*i*CtrlProperty2"].getLayerMask(), 4u);
    EXPECT_EQ(inspector["*i*CtrlProperty3"].getLayerMask(), 4u);
    EXPECT_EQ(inspector["*i*CtrlProperty5"].getLayerMask(), 0xffffffffu); // past the first missing row

    // Three rows (name and two properties): pane 60 high, rider 20 + 60, pane top 20 below the rider's.
    EXPECT_FLOAT_EQ(inspector["*i*CtrlProps"].getBounds().height, 60.0f);
    // The rider starts 20 high at y 300, which gives 20 + 3 x 20 = 80 for its height and 300 + 20
    // = 320 for the top of the pane. Hidden rows do not count.
    EXPECT_FLOAT_EQ(inspector["*i*CtrlRider"].getBounds().height, 80.0f);
    EXPECT_FLOAT_EQ(inspector["*i*CtrlProps"].getBounds().y, 320.0f);
}

TEST(ControlInspector, ColourRowsFollowTheSlotCount)
{
    Editor editor;
    // The two colour families count differently: CtrlColour starts at 0 and Ctrl_Co at 1, so slot
    // 1 belongs to CtrlColour1 and Ctrl_Co2. There are no name, property or pane rows here, and
    // the others must be filled all the same.
    Inspector inspector(editor, {{"*i*CtrlColour0", kRow},
                                 {"*i*CtrlColour1", kRow},
                                 {"*i*CtrlColour2", kRow},
                                 {"*i*Ctrl_Co1", kRow},
                                 {"*i*Ctrl_Co2", kRow},
                                 {"*i*Ctrl_Co3", kRow},
                                 {"*i*CtrlGraphic0", kRow},
                                 {"*i*CtrlGraphic1", kRow},
                                 {"*i*CtrlParam0", kRow},
                                 {"*i*CtrlParam1", kRow},
                                 {"*i*CtrlParam2", kRow}});
    auto control = editor.make(AM_Rect{0, 0, 10, 10});
    AM_Colour* text = rig::fakeObject<AM_Colour>(12);
    control->setColour(text, 1);
    control->updateInspector();

    EXPECT_EQ(inspector["*i*CtrlColour1"].kind, "colour");
    EXPECT_EQ(inspector["*i*CtrlColour1"].boundControl, control.get());
    EXPECT_EQ(inspector["*i*CtrlColour1"].boundIndex, 1);
    EXPECT_EQ(inspector["*i*CtrlColour1"].getLayerMask(), 1u);
    EXPECT_EQ(inspector["*i*CtrlColour2"].boundControl, nullptr); // beyond the two slots: unbound, hidden
    EXPECT_EQ(inspector["*i*CtrlColour2"].getLayerMask(), 4u);

    EXPECT_EQ(inspector["*i*Ctrl_Co2"].colourMessages, std::vector<int>{1});
    EXPECT_EQ(inspector["*i*Ctrl_Co2"].colourData, text);
    EXPECT_EQ(inspector["*i*Ctrl_Co3"].colourData, nullptr);
    EXPECT_EQ(inspector["*i*Ctrl_Co3"].getLayerMask(), 4u);

    EXPECT_EQ(inspector["*i*CtrlGraphic0"].kind, "graphic");
    EXPECT_EQ(inspector["*i*CtrlGraphic0"].getLayerMask(), 1u);
    EXPECT_EQ(inspector["*i*CtrlGraphic1"].getLayerMask(), 4u);
    EXPECT_EQ(inspector["*i*CtrlParam1"].kind, "port");
    EXPECT_EQ(inspector["*i*CtrlParam1"].boundIndex, 1);
    EXPECT_EQ(inspector["*i*CtrlParam2"].getLayerMask(), 4u);

    // Message 86 sets a colour slot from the inspector and refreshes it.
    AM_Colour* other = rig::fakeObject<AM_Colour>(13);
    control->receiveMessage(nullptr, AM_Message_InspectorColour, 0, other);
    // The third argument of the message is the slot. Its row, Ctrl_Co1, takes the new colour
    // without another call of updateInspector.
    EXPECT_EQ(control->getColour(0), other);
    EXPECT_EQ(inspector["*i*Ctrl_Co1"].colourData, other);
}

TEST(ControlInspector, SizingHandlesCollapsedRidersAndMissingPanes)
{
    LogCapture log;
    Editor editor;
    Row rider(editor.viewMan(), AM_Rect{0, 100, 100, 20}, "rider");
    Row pane(editor.viewMan(), AM_Rect{0, 0, 100, 20}, "pane");

    // A collapsed rider keeps its height of 20, but the pane is still sized and placed: 4 x 20 =
    // 80 high, with its top at 100 + 20 = 120.
    rider.setCurrentLayer(1); // collapsed
    AM_ViewControl::sizeInspector(&rider, &pane, 4);
    EXPECT_FLOAT_EQ(rider.getBounds().height, 20.0f);
    EXPECT_FLOAT_EQ(pane.getBounds().height, 80.0f);
    EXPECT_FLOAT_EQ(pane.getBounds().y, 120.0f);

    rider.setCurrentLayer(0);
    // The rider is open now, so it would grow to 20 + 80 = 100 with a filled pane. Only the empty
    // pane keeps it at 20.
    pane.layerName = "-"; // an empty pane
    rider.setVisibleField(true);
    AM_ViewControl::sizeInspector(&rider, &pane, 4);
    EXPECT_FLOAT_EQ(rider.getBounds().height, 20.0f);
    EXPECT_TRUE(pane.isVisible(false));

    AM_ViewControl::sizeInspector(&rider, nullptr, 4);
    EXPECT_TRUE(log.contains("sizeInsopector inPane NULL"));
    // Without a rider the pane still gets its height, 2 x 20 = 40, though there is nothing to
    // place it under.
    AM_ViewControl::sizeInspector(nullptr, &pane, 2);
    EXPECT_TRUE(log.contains("Rider NULL"));
    EXPECT_FLOAT_EQ(pane.getBounds().height, 40.0f);
}
