// The value display: entry names of an integer parameter, stepping by click, wheel and menu, the parameter-target
// menu of a reference parameter, the client pane's layer, dragging a value over equal siblings, the meter port,
// drawing and its script properties.

#include "gui/controls/AM_View_Display.h"

#include "display_test_kit.h"
#include "gui/AM_Menu.h"
#include "gui/controls/container_test_kit.h"
#include "gui/control_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kMode = 1;   // integer 0..3: Off, Slow, Mid, Fast
constexpr int kLevel = 2;  // meter 0..1
constexpr int kTarget = 9; // parameter reference
constexpr int kWide = 10;  // integer with an absurd range

class DisplayViewInterface : public rig::FakeViewInterface
{
public:
    DisplayViewInterface()
    {
        addModule("Other", "Other Module");
        params.push_back(rig::parameter(kTarget, "Tgt", "Target", k_parameterReference, -1.0f, 100.0f, 0));
        params.push_back(rig::parameter(kWide, "Wide", "Wide Range", k_integer, 0.0f, 1.0e9f, 0));
        params.push_back(rig::parameter(11, "Hid", "Hidden One", k_continuous, 0.0f, 1.0f, 1));
        params.back().flags = 0x100;
        params.push_back(rig::parameter(12, "O1", "Other One", k_continuous, 0.0f, 1.0f, 2));
        params.push_back(rig::parameter(13, "O2", "Other Step", k_integer, 0.0f, 1.0f, 2));
        values.assign(params.size(), 0.0f);
    }
    void getParameterText(int index, const float* value, char* out, int capacity) override
    {
        static const char* const names[] = {"Off", "Slow", "Mid", "Fast"};
        const int v = static_cast<int>(*value);
        if (index == kMode && v >= 0 && v < 4)
            std::snprintf(out, static_cast<size_t>(capacity), "%s", names[v]);
        else
            rig::FakeViewInterface::getParameterText(index, value, out, capacity);
    }
};

class FakeServices : public AM_DisplayServices
{
public:
    std::vector<AM_DisplayMenuItem> shown;
    int shownCount = 0;
    int choose = -1; // item of the shown menu to choose
    std::vector<int> learnStarted, learnStopped;

    bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId,
                  const std::vector<AM_DisplayMenuItem>& items) override
    {
        shown = items;
        ++shownCount;
        if (choose < 0)
            return false;
        return control->handleMenuCommand(point, menuId, 1, items[static_cast<size_t>(choose)].command);
    }
    void startMidiLearn(int p) override { learnStarted.push_back(p); }
    void stopMidiLearn(int p) override { learnStopped.push_back(p); }
};

// A container with layers that records the layers selected.
class Pane : public rig::TestControl
{
public:
    Pane(AM_ViewMan* viewMan, const AM_Rect& b, int layers)
        : rig::TestControl(viewMan, b)
    {
        numLayers = static_cast<uint8_t>(layers);
    }
    void selectLayer(int layer) override
    {
        selected.push_back(layer);
        currentLayer = static_cast<uint8_t>(layer);
    }
    std::vector<int> selected;
};

// A parent whose hit test answers with a chosen child.
class HitParent : public rig::TestControl
{
public:
    using rig::TestControl::TestControl;
    AM_ViewControl* getControlInPoint(const AM_Point&, bool) override { return hit; }
    AM_ViewControl* hit = nullptr;
};

class TextContext : public RectContext
{
public:
    std::vector<std::string> texts;
    std::vector<AM_Rect> textRects;
    std::vector<float> fontSizes;
    float textRed = -1.0f, textAlpha = -1.0f;
    void setFontSize(float size) override { fontSizes.push_back(size); }
    void drawText(const char* text, const AM_Rect& rect, int, int) override
    {
        texts.emplace_back(text);
        textRects.push_back(rect);
        textRed = getCurrentColour().getRed();
        textAlpha = getCurrentColour().getAlpha();
    }
};

std::vector<std::string> texts(const std::vector<AM_DisplayMenuItem>& items)
{
    std::vector<std::string> out;
    for (const AM_DisplayMenuItem& item : items)
        out.emplace_back(item.text);
    return out;
}

struct DisplayTest : ::testing::Test
{
    DisplayViewInterface engine;
    rig::Editor editor;
    FakeServices menus;

    DisplayTest()
    {
        editor.host.viewInterface = &engine;
        engine.build(editor.viewMan());
        AM_View_Display::setServices(&menus);
    }
    ~DisplayTest() override { AM_View_Display::setServices(nullptr); }

    std::unique_ptr<AM_View_Display> make(int parameter = kMode, AM_Rect b = {0, 0, 64, 12})
    {
        auto display = editor.make<AM_View_Display>(b);
        display->connectPort(AM_View_Display::kPortInteger, engine.record(parameter));
        return display;
    }
    void set(AM_View_Display& display, float v) { display.setParameterValue(AM_View_Display::kPortInteger, &v); }
    std::vector<float> sentValues(int parameter) const
    {
        std::vector<float> out;
        for (const auto& [index, v] : engine.sent)
            if (index == parameter)
                out.push_back(v);
        return out;
    }
    static std::string shown(AM_View_Display& display)
    {
        char text[64];
        display.getShownText(text, sizeof text);
        return text;
    }
};

TEST_F(DisplayTest, TypeRecordPortsAndPreferenceDefaults)
{
    auto display = editor.make<AM_View_Display>(AM_Rect{0, 0, 64, 12});
    EXPECT_STREQ(display->getTypeRecord()->name, "Display");
    EXPECT_EQ(display->getTypeRecord()->defaultWidth, 64.0f);
    EXPECT_EQ(display->getTypeRecord()->flags, 0x1100u);
    EXPECT_EQ(std::string(display->getName()).rfind("Display ", 0), 0u);
    EXPECT_TRUE(display->usesEditGestures());
    const AM_DisplayTextSettings& t = display->getTextSettings();
    EXPECT_EQ(t.alignment, 1);
    EXPECT_EQ(t.verticalAlignment, 1);
    EXPECT_EQ(t.size, 9.0f);
    EXPECT_EQ(t.verticalOffset, -2.0f);

    // Port 0 refuses a continuous parameter; port 1 takes only meters.
    display->connectPort(AM_View_Display::kPortInteger, engine.record(0));
    EXPECT_EQ(display->getParamInfo(AM_View_Display::kPortInteger), nullptr);
    EXPECT_EQ(display->getNumEntries(), 0);
    display->connectPort(AM_View_Display::kPortMeter, engine.record(kMode));
    EXPECT_EQ(display->getParamInfo(AM_View_Display::kPortMeter), nullptr);
    EXPECT_FALSE(display->isTimerActive());
}

TEST_F(DisplayTest, IteratingClicksStepThroughTheEntriesAndReportThem)
{
    auto display = make();
    ASSERT_EQ(display->getNumEntries(), 4);
    EXPECT_STREQ(display->getEntryName(3), "Fast");
    display->setProperty("iterate", 1, "no"); // any value turns it on
    ASSERT_TRUE(display->isIterating());

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(display->mouseDown({1, 1}, 0));
    EXPECT_EQ(sentValues(kMode), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(menus.shownCount, 0);

    // The value display gets the parameter's module, long name and entry name.
    display->mouseDown({1, 1}, 0);
    const AM_ValueDisplayRecord& record = editor.host.records[0];
    EXPECT_EQ(record.source, engine.getModuleInfoByID(0));
    EXPECT_STREQ(record.label, "Main Mode");
    EXPECT_STREQ(record.text, "Slow");
    EXPECT_EQ(record.shown, 1);
    EXPECT_EQ(shown(*display), "Slow");

    // A double click steps too, and only while iterating.
    display->mouseDoubleClick({1, 1}, 0);
    EXPECT_EQ(display->getShownValue(), 2.0f);
    display->handleMenuCommand({}, AM_View_Display::kDesignMenu, 1, (1u << 16) + 5);
    EXPECT_FALSE(display->isIterating());
    display->mouseDoubleClick({1, 1}, 0);
    EXPECT_EQ(display->getShownValue(), 2.0f);
}

TEST_F(DisplayTest, WheelStepsWithinTheRange)
{
    struct Case
    {
        float start, delta;
        std::vector<float> sent;
    };
    const Case cases[] = {
        {3, 1, {}},   // at the maximum
        {2, -1, {1}},
        {0, -1, {}},  // at the minimum
        {1, 5, {2}},  // a big delta is one step
        {2, -0.5f, {}},
    };
    for (const Case& c : cases)
    {
        auto display = make();
        set(*display, c.start);
        engine.sent.clear();
        EXPECT_TRUE(display->mouseWheel({1, 1}, c.delta, 0));
        EXPECT_EQ(sentValues(kMode), c.sent) << c.start << " " << c.delta;
    }
}

// The wheel steps integer displays only: over a parameter-reference display it is taken and does nothing (the
// container around it does not get it either).
TEST_F(DisplayTest, WheelOverAReferenceDisplayDoesNothing)
{
    auto parent = editor.make<rig::WheelParent>(AM_Rect{0, 0, 300, 100});
    auto* display = new AM_View_Display(editor.viewMan(), {0, 0, 64, 12});
    parent->addChild(display, 0xffffffffu, false);
    display->connectPort(AM_View_Display::kPortInteger, engine.record(kTarget));
    set(*display, 6);
    engine.sent.clear();
    for (float delta : {1.0f, -1.0f})
        EXPECT_TRUE(display->mouseWheel({1, 1}, delta, 0));
    EXPECT_TRUE(sentValues(kTarget).empty());
    EXPECT_EQ(parent->wheels, 0);
}

TEST_F(DisplayTest, EntryMenuAndLearnMenu)
{
    auto display = make();
    set(*display, 2);
    display->mouseDown({1, 1}, 0);
    ASSERT_EQ(menus.shownCount, 1);
    EXPECT_EQ(texts(menus.shown), (std::vector<std::string>{"Off", "Slow", "Mid", "Fast"}));
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(menus.shown[k].command, (k << 16) + 23u);
        EXPECT_EQ(menus.shown[k].checked, k == 2);
    }

    // Choosing sends the entry; the same entry again sends nothing; no selected item does nothing.
    EXPECT_TRUE(display->handleMenuCommand({}, 0, 1, (3u << 16) + 23));
    EXPECT_TRUE(display->handleMenuCommand({}, 0, 1, (3u << 16) + 23));
    EXPECT_FALSE(display->handleMenuCommand({}, 0, 0, (0u << 16) + 23));
    EXPECT_EQ(sentValues(kMode), std::vector<float>{3});

    // Right press: learn items, with the entries first while iterating.
    display->mouseDown({1, 1}, AM_Input_Secondary);
    EXPECT_EQ(texts(menus.shown), (std::vector<std::string>{"MidiLearn", "MidiUnLearn"}));
    display->setProperty("iterate", 1, "yes");
    display->mouseDown({1, 1}, AM_Input_Secondary);
    EXPECT_EQ(texts(menus.shown), (std::vector<std::string>{"Off", "Slow", "Mid", "Fast", "-", "MidiLearn",
                                                            "MidiUnLearn"}));
    EXPECT_TRUE(sentValues(kMode).size() == 1); // a right press never steps

    display->handleMenuCommand({}, 0, 1, menus.shown[5].command);
    display->handleMenuCommand({}, 0, 1, menus.shown[6].command);
    EXPECT_EQ(menus.learnStarted, std::vector<int>{kMode});
    EXPECT_EQ(menus.learnStopped, std::vector<int>{kMode});
}

TEST_F(DisplayTest, ParameterTargetMenuAndNone)
{
    engine.getModuleInfoByID(2)->flags |= 1; // "Other" in group 1
    auto display = make(kTarget);
    EXPECT_EQ(display->getNumEntries(), 0);
    set(*display, 6);
    EXPECT_EQ(shown(*display), "Bank: Bank One");

    display->mouseDown({1, 1}, 0);
    EXPECT_EQ(texts(menus.shown),
              (std::vector<std::string>{"none", "-", "Main Module", "Main Gain", "Bank Module", "Bank Zero", "Bank One",
                                        "Bank Two", "Bank Three", "-", "Other Module", "Other One"}));
    EXPECT_TRUE(menus.shown[2].submenu);
    EXPECT_EQ(menus.shown[3].level, 1);
    EXPECT_EQ(menus.shown[3].command, 23u);
    EXPECT_EQ(menus.shown[6].command, (6u << 16) + 23u);
    EXPECT_TRUE(menus.shown[6].checked);
    EXPECT_FALSE(menus.shown[0].checked);

    // A right press on a reference display does nothing.
    menus.shownCount = 0;
    display->mouseDown({1, 1}, AM_Input_Secondary);
    EXPECT_EQ(menus.shownCount, 0);

    menus.choose = 0;
    display->mouseDown({1, 1}, 0);
    EXPECT_EQ(sentValues(kTarget), std::vector<float>{-1});
    EXPECT_EQ(shown(*display), "none");
    EXPECT_TRUE(display->buildTargetMenu()[0].checked);

    // A value that names no parameter shows nothing.
    for (float bad : {99.0f, -5.0f, 1.0e30f})
    {
        set(*display, bad);
        EXPECT_EQ(shown(*display), "") << bad;
    }
}

TEST_F(DisplayTest, ClientPaneFollowsTheEntry)
{
    auto root = editor.make<rig::TestControl>(AM_Rect{0, 0, 400, 300});
    root->setName("root");
    Pane* pane = new Pane(editor.viewMan(), AM_Rect{0, 20, 100, 100}, 3);
    pane->setName("pages");
    root->addChild(pane, 0xffffffffu, false);
    editor.host.root = root.get();

    auto display = make();
    display->setProperty("clientpane", 1, "missing");
    EXPECT_EQ(display->getClientPane(), nullptr);
    set(*display, 2);
    display->setProperty("clientpane", 1, "pages");
    ASSERT_EQ(display->getClientPane(), pane);
    EXPECT_EQ(pane->selected, std::vector<int>{2}); // follows at once

    for (float v : {0.0f, 1.0f, 1.0f, 3.0f, -2.0f}) // 3 and -2 lie outside the 3 layers
        set(*display, v);
    EXPECT_EQ(pane->selected, (std::vector<int>{2, 0, 1}));

    // A menu choice selects the layer by its entry number.
    display->handleMenuCommand({}, 0, 1, (2u << 16) + 23);
    EXPECT_EQ(pane->getCurrentLayer(), 2);

    // A deleted pane is forgotten.
    pane->receiveMessage(pane, AM_Message_ControlDeleted, 0, nullptr);
    display->receiveMessage(pane, AM_Message_ControlDeleted, 0, nullptr);
    EXPECT_EQ(display->getClientPane(), nullptr);
    set(*display, 1);
    editor.host.root = nullptr;
}

TEST_F(DisplayTest, DragCopiesTheValueToSiblingsOfTheSameSize)
{
    auto parent = editor.make<HitParent>(AM_Rect{0, 0, 300, 100});
    auto addDisplay = [&](AM_Rect b) {
        auto* d = new AM_View_Display(editor.viewMan(), b);
        parent->addChild(d, 0xffffffffu, false);
        d->connectPort(AM_View_Display::kPortInteger, engine.record(kMode));
        return d;
    };
    AM_View_Display* source = addDisplay({0, 0, 64, 12});
    AM_View_Display* same = addDisplay({70, 0, 64, 12});
    AM_View_Display* other = addDisplay({140, 0, 64, 14});
    source->setProperty("iterate", 1, "yes");
    set(*source, 2);

    engine.sent.clear();
    for (AM_ViewControl* hit : {static_cast<AM_ViewControl*>(other), static_cast<AM_ViewControl*>(same),
                                static_cast<AM_ViewControl*>(source)})
    {
        parent->hit = hit;
        source->mouseDrag({100, 5}, 0);
    }
    // One send: to the equal sibling only (all three share the parameter, so all show it afterwards).
    EXPECT_EQ(sentValues(kMode), std::vector<float>{2});
    EXPECT_EQ(same->getShownValue(), 2.0f);

    // Not iterating: no copy.
    set(*same, 0);
    source->handleMenuCommand({}, AM_View_Display::kDesignMenu, 1, (1u << 16) + 5);
    parent->hit = same;
    source->mouseDrag({100, 5}, 0);
    EXPECT_EQ(same->getShownValue(), 0.0f);
}

TEST_F(DisplayTest, DrawsTextAndHidesAtDefault)
{
    auto display = make(kMode, {10, 20, 64, 12});
    display->setProperty("invisibleDefault", 1, "yes");
    AM_Colour background{nullptr, "bg", 0x203040ffu};
    display->setColour(&background, AM_View_Display::kColourBackground);

    TextContext atDefault;
    display->draw(&atDefault);
    EXPECT_TRUE(atDefault.calls.empty());
    EXPECT_TRUE(atDefault.texts.empty());

    set(*display, 1);
    TextContext changed;
    display->draw(&changed);
    EXPECT_EQ(changed.texts, std::vector<std::string>{"Slow"});
    EXPECT_EQ(changed.fontSizes, std::vector<float>{9.0f});
    EXPECT_TRUE(sameRect(changed.textRects[0], {10, 18, 64, 14})); // top moved by the offset -2
    EXPECT_EQ(changed.textRed, 0.0f); // opaque black without a "Text" colour
    EXPECT_EQ(changed.textAlpha, 1.0f);
    ASSERT_EQ(changed.fills().size(), 1u);
    EXPECT_TRUE(sameRect(changed.fills()[0].rect, {10, 20, 64, 12}));

    // A value outside the names draws no text (and reads no name past the end).
    set(*display, 7);
    TextContext outside;
    display->draw(&outside);
    EXPECT_TRUE(outside.texts.empty());
}

TEST_F(DisplayTest, MeterPortPollsAndDrivesTheValueGraphic)
{
    auto display = make();
    display->connectPort(AM_View_Display::kPortMeter, engine.record(kLevel));
    EXPECT_TRUE(display->isTimerActive());
    RecordingGraphic graphic(64, 12);
    display->setGraphic(&graphic, AM_View_Display::kGraphicValue);

    engine.values[kLevel] = 0.25f;
    editor.host.dirty.clear();
    display->timerTick();
    EXPECT_EQ(display->getMeterValue(), 0.25f);
    EXPECT_EQ(editor.host.dirty.size(), 1u);
    display->timerTick(); // unchanged: no redraw
    EXPECT_EQ(editor.host.dirty.size(), 1u);

    TextContext context;
    display->draw(&context);
    ASSERT_EQ(graphic.draws.size(), 1u);
    EXPECT_FLOAT_EQ(graphic.draws[0].value, 0.25f);
    EXPECT_TRUE(context.texts.empty()); // the graphic replaces the text

    // Hidden displays do not poll.
    display->setVisible(false, 0xffffffffu, false);
    engine.values[kLevel] = 0.5f;
    display->timerTick();
    EXPECT_EQ(display->getMeterValue(), 0.25f);

    // Without the meter the graphic shows the entry position.
    auto plain = make();
    plain->setGraphic(&graphic, AM_View_Display::kGraphicValue);
    set(*plain, 3);
    plain->draw(&context);
    EXPECT_FLOAT_EQ(graphic.draws.back().value, 1.0f);
}

TEST_F(DisplayTest, PropertiesWriteCopyAndToggle)
{
    auto display = make();
    rig::ScriptCapture none;
    display->writeControl(none.get());
    display->writeProperties(none.get());
    EXPECT_EQ(none.text().find("iterate"), std::string::npos);

    display->setProperty("iterate", 1, "yes");
    display->setProperty("invisibleDefault", 1, "yes");
    rig::TestControl pane(editor.viewMan(), AM_Rect{0, 0, 10, 10});
    pane.setName("pages");
    display->setClientPane(&pane);
    rig::ScriptCapture script;
    display->writeControl(script.get());
    display->writeProperties(script.get());
    const std::string name = display->getName();
    const std::string text = script.text();
    EXPECT_NE(text.find("\nPROPERTY control='" + name + "' name='clientpane' id='1' value='pages'"), std::string::npos);
    EXPECT_NE(text.find("\nPROPERTY control='" + name + "' name='iterate' id='1' value='yes'"), std::string::npos);
    EXPECT_NE(text.find("\nPROPERTY control='" + name + "' name='invisibleDefault' id='1' value='yes'"),
              std::string::npos);
    display->setClientPane(nullptr);

    auto copy = editor.make<AM_View_Display>(AM_Rect{0, 0, 64, 12});
    display->copySettingsTo(copy.get());
    EXPECT_TRUE(copy->isIterating());
    EXPECT_TRUE(copy->isInvisibleDefault());
}

// The look names entries in its own words ("entryName", id = the entry from the minimum), before or after the
// parameter connects: they stand for the engine's texts in the menu and the shown text, are written back with the
// control and copied with its settings. Script text is outside input: ids below 0 or past the entries a display
// keeps name nothing, and a long name is cut on a character boundary.
TEST_F(DisplayTest, TheLooksOwnEntryNamesStandForTheEngines)
{
    auto display = editor.make<AM_View_Display>(AM_Rect{0, 0, 64, 12});
    display->setProperty("entryName", 3, "Very Fast");
    display->connectPort(AM_View_Display::kPortInteger, engine.record(kMode));
    const std::string tooLong = std::string(30, 'x') + "\xC3\xA9"; // the accented letter would end at byte 32
    display->setProperty("entryName", 0, tooLong.c_str());
    for (int outside : {-1, 100000})
        display->setProperty("entryName", outside, "Nope");
    display->setProperty("entryName", 4, "Past the range"); // kept for the script, shown by no entry
    display->setProperty("entryName", 2, nullptr);

    const std::vector<std::string> expected{std::string(30, 'x'), "Slow", "Mid", "Very Fast"};
    display->mouseDown({1, 1}, 0);
    EXPECT_EQ(texts(menus.shown), expected);
    set(*display, 3);
    EXPECT_EQ(shown(*display), "Very Fast");

    rig::ScriptCapture script;
    display->writeControl(script.get());
    const std::string name = display->getName();
    EXPECT_NE(script.text().find("\nPROPERTY control='" + name + "' name='entryName' id='3' value='Very Fast'"),
              std::string::npos);
    EXPECT_EQ(script.text().find("Nope"), std::string::npos);

    auto copy = editor.make<AM_View_Display>(AM_Rect{0, 0, 64, 12});
    display->copySettingsTo(copy.get());
    copy->connectPort(AM_View_Display::kPortInteger, engine.record(kMode));
    copy->mouseDown({1, 1}, 0);
    EXPECT_EQ(texts(menus.shown), expected);
}

// The design menu as the editor builds it: after the base items "Attach Pane" lists the containers with two or
// more layers, then the two toggles, checkable whether on or off; picking an item changes the display.
TEST(DisplayDesignMenu, AttachesAPaneAndTogglesItsSettings)
{
    rig::FakeViewInterface engine;
    kit::ContainerViewMan viewMan(&engine);
    engine.build(&viewMan);
    AM_View_Pane* root = viewMan.makeRoot(220, 120);
    auto* pages = viewMan.add<AM_View_Pane>("Pane", root, {0, 30, 200, 80});
    pages->setName("Pages");
    pages->setProperty("layer", 0, "One");
    pages->setProperty("layer", 1, "Two");
    viewMan.add<AM_View_Pane>("Pane", root, {0, 0, 20, 20})->setName("Single");
    auto* display = viewMan.add<AM_View_Display>("Display", root, {100, 0, 64, 12});
    const AM_Menu& menu = viewMan.getMenu();
    auto flagsOf = [&menu](const char* text) {
        const AM_MenuItem* item = menu.getItem(menu.findItem(text));
        return item ? item->flags & 0xff0000u : 0xffffffffu;
    };
    constexpr uint32_t kCheckable = AM_MenuItem_Checkable;
    constexpr uint32_t kOn = AM_MenuItem_Checkable | AM_MenuItem_Checked;

    display->buildContextMenu({101, 1}, true);
    EXPECT_EQ(menu.getMenuId(), AM_View_Display::kDesignMenu);
    EXPECT_EQ(flagsOf("Attach Pane"), uint32_t{AM_MenuItem_OpensSubmenu});
    EXPECT_EQ(flagsOf("Pages"), kCheckable);
    EXPECT_LT(menu.findItem("Single"), 0); // one layer: not offered
    EXPECT_EQ(flagsOf("iterate"), kCheckable);
    EXPECT_EQ(flagsOf("invisible Default"), kCheckable);
    EXPECT_LT(menu.findItem("Pages"), menu.findItem("iterate"));
    EXPECT_LT(menu.findItem("iterate"), menu.findItem("invisible Default"));

    EXPECT_TRUE(viewMan.pickMenuItem(menu.findItem("Pages")));
    EXPECT_EQ(display->getClientPane(), pages);

    const struct
    {
        const char* item;
        bool iterate, invisibleDefault;
    } picks[] = {{"iterate", true, false}, {"invisible Default", true, true}, {"iterate", false, true}};
    for (const auto& pick : picks)
    {
        SCOPED_TRACE(pick.item);
        display->buildContextMenu({101, 1}, true);
        EXPECT_TRUE(viewMan.pickMenuItem(menu.findItem(pick.item)));
        EXPECT_EQ(display->isIterating(), pick.iterate);
        EXPECT_EQ(display->isInvisibleDefault(), pick.invisibleDefault);
    }
    display->buildContextMenu({101, 1}, true);
    EXPECT_EQ(flagsOf("Pages"), kOn); // the current client pane
    EXPECT_EQ(flagsOf("iterate"), kCheckable);
    EXPECT_EQ(flagsOf("invisible Default"), kOn);
}

TEST_F(DisplayTest, AbsurdRangeKeepsABoundedNameTable)
{
    auto display = make(kWide);
    EXPECT_EQ(display->getNumEntries(), AM_View_Display::kMaxEntries);
    set(*display, 5.0e8f);
    EXPECT_EQ(shown(*display), "");
    set(*display, 7);
    EXPECT_EQ(shown(*display), "7");

    // Reconnecting frees and rebuilds the names.
    display->connectPort(AM_View_Display::kPortInteger, engine.record(kMode));
    EXPECT_EQ(display->getNumEntries(), 4);
}

} // namespace
