// The product's editor as it ships (the data folder's GUI script) on the product engine: every parameter a user
// sets has a control, every PARAMETER record of the script binds an existing parameter to an existing port, and
// every page and every GUI size looks as it should.

#include "editor_test_kit.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_EngineRecords.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/render/AM_Graphic.h"
#include "gui/controls/AM_View_PresetSelector.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
const char kShippedScripts[] = "data/QDX2.data/Data/Scripts";
// The shipped look, which the script the editor opens reads through the default-theme file.
const char kShippedLook[] = "data/QDX2.data/Data/Scripts/QDX2Standard.txt";

// The page names of the pane "Pages", in layer order, as the goldens are named.
const char* const kPages[] = {"Lines",   "Filters", "Matrix",     "Effects", "Dynamics",
                              "Envelopes", "LFOs", "Modulation", "MIDI",    "Presets"};

struct Binding
{
    std::string control;
    std::string port;
    std::string module;
    std::string parameter;
};

// The PARAMETER records of a script text.
std::vector<Binding> parameterRecords(const std::string& script)
{
    std::vector<Binding> out;
    size_t start = 0;
    while (start < script.size())
    {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;
        if (line.rfind("PARAMETER ", 0) != 0)
            continue;
        // Each name='value' of the line: the name is the run of word characters before the "='".
        std::map<std::string, std::string> values;
        for (size_t at = line.find("='"); at != std::string::npos; at = line.find("='", at))
        {
            size_t name = at;
            while (name > 0 && (std::isalnum(static_cast<unsigned char>(line[name - 1])) || line[name - 1] == '_'))
                --name;
            const size_t close = line.find('\'', at + 2);
            if (close == std::string::npos)
                break;
            if (name < at)
                values[line.substr(name, at - name)] = line.substr(at + 2, close - at - 2);
            at = close + 1;
        }
        out.push_back({values["control"], values["port"], values["module"], values["parameter"]});
    }
    return out;
}

class ProductEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = readFile(golden::sourcePath(kShippedLook));
        ASSERT_FALSE(script.empty());
        preset = readFile(golden::sourcePath("data/QDX2.data/Presets/QDX2/default.tvq"));
        ASSERT_FALSE(preset.empty());
        copyScripts(golden::sourcePath(kShippedScripts), home);
    }
    static AM_ViewControl* control(AM_ViewMan& vm, const std::string& name)
    {
        return dynamic_cast<AM_ViewControl*>(vm.getRootPane()->findByName(name.c_str()));
    }
    // Every control of the editor, on every layer.
    static void collect(AM_ViewControl* first, std::vector<AM_ViewControl*>& out)
    {
        for (AM_ViewControl* c = first; c; c = c->getNextSiblingControl())
        {
            out.push_back(c);
            collect(c->getFirstChildControl(), out);
        }
    }
    // The user's preset folder, with a trailing '/'; empty without one.
    static std::string userPresets(Editor& editor)
    {
        PresetFolder* top = editor.viewInterface->getRootFolder(nullptr);
        if (!top)
            return {};
        std::string presets = top->directory->nativePath();
        if (presets.empty() || presets.back() != '/')
            presets += '/';
        return presets;
    }
    // The window after the status line has gone idle (it shows the preset name then).
    static void snapshot(Editor& editor, const AM_Rect& rect, const std::string& golden)
    {
        for (int i = 0; i < 12; ++i)
            editor.viewMan->idle();
        editor.viewMan->render(rect);
        const AM_AGG_Context& c = *editor.viewMan->context;
        EXPECT_EQ(golden::compare(golden, c.getPixelMap().bits(), c.getWidth(), c.getHeight()), "") << golden;
    }

    ScratchHome home;
    std::string script;
    std::string preset; // the shipped default preset's text
};

TEST_F(ProductEditor, EveryParameterAUserSetsHasAControlAndEveryBindingExists)
{
    Editor editor(home);
    editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    ASSERT_FALSE(vm.isMessagePaneShown());

    // Each PARAMETER record names a control and a port of it, and a parameter that exists and that the port took.
    const std::vector<Binding> records = parameterRecords(script);
    ASSERT_GT(records.size(), 150u);
    for (const Binding& b : records)
    {
        AM_ViewControl* c = control(vm, b.control);
        AM_ControlPort* port = c ? c->findPort(b.port.c_str()) : nullptr;
        AM_ParameterInfo* parameter = editor.viewInterface->findParameter(b.module.c_str(), b.parameter.c_str());
        EXPECT_TRUE(c && port) << "no control " << b.control << " with a port " << b.port;
        EXPECT_NE(parameter, nullptr) << b.control << ": no parameter " << b.module << ":" << b.parameter;
        if (port && parameter) {
            EXPECT_EQ(port->parameter, parameter) << b.control << " " << b.port << " did not take " << b.parameter;
        }
    }

    std::vector<AM_ViewControl*> controls;
    collect(vm.getRootView()->getFirstChildControl(), controls);
    std::set<int> bound;
    for (AM_ViewControl* c : controls)
        for (int i = 0; i < c->getNumPorts(); ++i)
            if (AM_ControlPort* port = c->getPort(i); port && port->parameter)
                bound.insert(port->parameter->index);

    // Every published parameter, and every parameter of the sound's modules but the hidden ones and the tuning
    // table (which comes from the scale file chosen by name): the values, switches and menus a musician sets,
    // the envelopes, the LFO steps, the meters and the keys.
    AM_AudioMan& engine = *editor.engine;
    const std::set<std::string> soundModules = {"Midi", "MSEG1", "MSEG2", "LFO1", "LFO2", "LFO3", "LFO4",
                                                "QDX2", "QDXc1", "QDXc2", "QDXc3", "QDXc4"};
    int published = 0;
    for (int i = 0; i < engine.getNumParameters(false); ++i)
    {
        const AM_ParameterInfo* p = engine.getParameterInfo(i, false);
        const AM_ModuleInfo* module = p->moduleIndex >= 0 ? engine.getModuleInfo(p->moduleIndex) : nullptr;
        const std::string where = std::string(module ? module->shortName : "?") + ":" + p->shortName;
        const bool setting = module && soundModules.count(module->shortName) &&
                             !p->hasFlags(AM_ParamFlag_ModulePresetOnly) && where != "Midi:MTunT";
        if (p->publishedIndex >= 0)
            ++published;
        if (p->publishedIndex >= 0 || setting) {
            EXPECT_TRUE(bound.count(i)) << where << " (" << p->longName << ") has no control";
        }
    }
    EXPECT_EQ(published, engine.getNumParameters(true));
}

// The MIDI page's keyboard draws its keys from the shipped picture: without it (or under a background colour) the
// black keys are left unfilled. Held keys have their pictures too.
TEST_F(ProductEditor, KeyboardHasThePictureOfItsKeys)
{
    Editor editor(home);
    editor.open();
    auto* keys = dynamic_cast<AM_View_Keyboard*>(control(*editor.viewMan, "Keys"));
    ASSERT_NE(keys, nullptr);
    AM_Graphic* picture = keys->getGraphic(AM_View_Keyboard::kGraphicBackground);
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->getTypeName(), "png");
    ASSERT_TRUE(picture->acquire());
    EXPECT_EQ(picture->getWidth(), keys->getBounds().width);
    EXPECT_EQ(picture->getHeight(), keys->getBounds().height);
    EXPECT_EQ(keys->getColour(AM_View_Keyboard::kColourBackground), nullptr);
    for (int slot = AM_View_Keyboard::kGraphicTopKey; slot < AM_View_Keyboard::kGraphicPressedC + 12; ++slot)
        EXPECT_NE(keys->getGraphic(slot), nullptr) << "pressed-key slot " << slot;
}

TEST_F(ProductEditor, EveryPageThroughItsTabAtScaleOne)
{
    Editor editor(home);
    editor.viewInterface->setCore("GScale", 0.0f);
    const AM_Rect rect = editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    // A few presets in the user's folder, the first of them loaded.
    const std::string presets = userPresets(editor);
    ASSERT_FALSE(presets.empty());
    makeFolders(presets + "Ambient");
    for (const char* name : {"Tape Echo", "Wide Pingpong", "Dotted Eighths"})
        writeFile(presets + name + ".tvq", preset);
    editor.viewInterface->rescanPresets(nullptr);
    ASSERT_TRUE(editor.viewInterface->loadPreset(editor.viewInterface->getFirstPreset(nullptr), nullptr));

    // Line 1's time follows LFO 1: the depth knob beside the time knob names its source.
    AM_ViewControl* timeDepth = control(vm, "Time1Mod");
    ASSERT_NE(timeDepth, nullptr);
    ASSERT_STREQ(timeDepth->getLabelText(), "...");
    const float lfo1 = 11.0f;
    editor.viewInterface->setParameter(editor.viewInterface->findParameter("QDXc1", "MSSrc")->index, &lfo1);
    const float depth = 120.0f;
    editor.viewInterface->setParameter(editor.viewInterface->findParameter("QDXc1", "MSMod")->index, &depth);
    EXPECT_STREQ(timeDepth->getLabelText(), "Lfo1");

    // LFO 1 plays its user wave, a rising ramp of 16 steps, which its step editor shows.
    const float user = 8.0f;
    editor.viewInterface->setParameter(editor.viewInterface->findParameter("LFO1", "Wave")->index, &user);
    float steps[32] = {};
    for (int i = 0; i < 16; ++i)
        steps[i] = -1.0f + 2.0f * static_cast<float>(i) / 15.0f;
    editor.viewInterface->setParameter(editor.viewInterface->findParameter("LFO1", "Stps")->index, steps);

    auto* pages = dynamic_cast<AM_View_Pane*>(control(vm, "Pages"));
    AM_ViewControl* tabs = control(vm, "PageTabs");
    ASSERT_TRUE(pages && tabs);
    ASSERT_EQ(pages->getNumLayers(), static_cast<int>(std::size(kPages)));
    const AM_Rect strip = tabs->getBounds();
    const float tab = (strip.width - 3.0f) / static_cast<float>(std::size(kPages));
    const AM_ParameterInfo* pageParameter = editor.viewInterface->findParameter("PCore", "PAGE");
    ASSERT_NE(pageParameter, nullptr);
    for (int i = 0; i < static_cast<int>(std::size(kPages)); ++i)
    {
        const AM_Point at{strip.x + 1.5f + tab * (static_cast<float>(i) + 0.5f), strip.y + strip.height / 2};
        vm.handleMouseDown(at, 0);
        vm.handleMouseUp(at, 0);
        ASSERT_EQ(pages->getCurrentLayer(), i) << kPages[i];
        EXPECT_STREQ(pages->getLayerName(i), kPages[i]);
        // The page is kept in the engine, so the editor opens on it again.
        EXPECT_EQ(editor.engine->getParameterValue(pageParameter->index, false), static_cast<float>(i));
        snapshot(editor, rect, std::string("tests/gui/golden/product_page_") + kPages[i] + ".png");
        if (std::strcmp(kPages[i], "MIDI") == 0)
        {
            // A click on the scale file leaves the preset browser on the presets.
            const AM_Rect scale = control(vm, "MidiScale")->getBounds();
            const AM_Point centre{scale.x + scale.width / 2, scale.y + scale.height / 2};
            vm.handleMouseDown(centre, 0);
            vm.handleMouseUp(centre, 0);
        }
    }
    auto* list = dynamic_cast<AM_View_PresetSelector*>(control(vm, "PresetList"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->firstShown(), nullptr);
    EXPECT_STREQ(list->firstShown()->name, "Dotted Eighths");
}

// A chord played into the engine lights its keys on the MIDI page, the held-key pictures in line with the picture
// of the keys at a GUI size other than 1: black keys filled in the accent colour, white keys tinted (the top C too).
TEST_F(ProductEditor, HeldKeysLightUpOnTheKeyboard)
{
    Editor editor(home);
    editor.viewInterface->setCore("GScale", 1.0f); // "large"
    runFirstEnvelope(editor);
    const float midiPage = 8.0f;
    editor.viewInterface->setParameter(editor.viewInterface->findParameter("PCore", "PAGE")->index, &midiPage);
    const AM_Rect rect = editor.open(AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
    SilentBlocks silence;
    for (float note : {49.0f, 60.0f, 63.0f, 67.0f, 96.0f})
        editor.engine->receiveMidiEvent(AM_MidiEvent_Note, 0, note, 100.0f, 0);
    silence.render(*editor.engine);
    auto* keys = dynamic_cast<AM_View_Keyboard*>(control(*editor.viewMan, "Keys"));
    ASSERT_NE(keys, nullptr);
    for (int i = 0; i < 12; ++i)
        editor.viewMan->idle();
    for (int note : {49, 60, 63, 67, 96})
        EXPECT_TRUE(keys->isHeld(note)) << note;
    snapshot(editor, rect, "tests/gui/golden/product_keyboard_held.png");
}

// The menus whose values the engine names only in part (a line's time base and the place of its filter) name every
// choice in the look: each is picked from the display's menu as the user picks it, reaches the engine and is shown.
TEST_F(ProductEditor, EveryTimeBaseAndFilterPlaceIsNamedInItsMenu)
{
    struct Case
    {
        float page;
        const char* control;
        const char* parameter; // of line 1
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0.0f, "TimeBase1", "Tbse", {"Sync Fine", "Sync Coarse", "MilliSec F", "MilliSec C", "Note Fine", "Note Coarse"}},
        {1.0f, "Flow1", "Flow",
         {"filt Input", "filt Feedback", "filt Output", "filt In L", "filt In R", "filt Dry L", "filt Dry R"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        Editor editor(home);
        editor.viewInterface->setCore("PAGE", c.page);
        editor.open();
        AM_ViewMan& vm = *editor.viewMan;
        auto* display = dynamic_cast<AM_View_Display*>(control(vm, c.control));
        ASSERT_NE(display, nullptr);
        const AM_ParameterInfo* parameter = editor.viewInterface->findParameter("QDXc1", c.parameter);
        ASSERT_NE(parameter, nullptr);
        ASSERT_EQ(parameter->maxValue - parameter->minValue + 1.0f, static_cast<float>(c.names.size()));
        const AM_Rect b = display->getBounds();
        const AM_Point centre{b.x + b.width / 2, b.y + b.height / 2};
        // From the last choice down, so each pick changes the value.
        for (int value = static_cast<int>(c.names.size()) - 1; value >= 0; --value)
        {
            const std::string& name = c.names[static_cast<size_t>(value)];
            vm.handleMouseDown(centre, 0);
            vm.handleMouseUp(centre, 0);
            ASSERT_TRUE(vm.isMenuShown());
            std::vector<std::string> offered;
            for (int i = 1; i <= vm.getMenu().getItemCount(); ++i)
                offered.push_back(vm.getMenuItem(i)->text);
            EXPECT_EQ(offered, c.names);
            vm.pickMenuItem(vm.getMenu().findItem(name.c_str()));
            EXPECT_EQ(editor.engine->getParameterValue(parameter->index, false), static_cast<float>(value)) << name;
            char shown[64];
            display->getShownText(shown, sizeof shown);
            EXPECT_STREQ(shown, name.c_str());
        }
    }
}

// The header's undo and redo buttons take a knob drag back and bring it again; each is lit while it has a step.
TEST_F(ProductEditor, UndoAndRedoButtonsTakeAKnobDragBackAndForth)
{
    Editor editor(home);
    editor.viewInterface->setCore("GScale", 0.0f);
    const AM_Rect rect = editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    AM_ViewControl* knob = control(vm, "OutWet");
    AM_ViewControl* undo = control(vm, "UndoButton");
    AM_ViewControl* redo = control(vm, "RedoButton");
    ASSERT_TRUE(knob && undo && redo);
    EXPECT_EQ(undo->getGraphic(0), nullptr) << "nothing to undo yet";
    const int wet = editor.viewInterface->findParameter("QDX2", "Wet")->index;
    auto value = [&] { return editor.engine->getParameterValue(wet, false); };
    auto centre = [](AM_ViewControl* c) {
        const AM_Rect b = c->getBounds();
        return AM_Point{b.x + b.width / 2, b.y + b.height / 2};
    };
    auto click = [&](AM_ViewControl* c) {
        vm.handleMouseDown(centre(c), 0);
        vm.handleMouseUp(centre(c), 0);
    };

    const float before = value();
    const AM_Point at = centre(knob);
    vm.handleMouseDown(at, 0);
    vm.handleMouseDrag({at.x, at.y - 40.0f}, 0);
    vm.handleMouseUp({at.x, at.y - 40.0f}, 0);
    const float after = value();
    ASSERT_NE(after, before);
    EXPECT_NE(undo->getGraphic(0), nullptr);
    EXPECT_EQ(redo->getGraphic(0), nullptr);

    click(undo);
    EXPECT_EQ(value(), before);
    EXPECT_EQ(undo->getGraphic(0), nullptr);
    EXPECT_NE(redo->getGraphic(0), nullptr);
    snapshot(editor, rect, "tests/gui/golden/product_redo_lit.png");

    click(redo);
    EXPECT_EQ(value(), after);
    EXPECT_NE(undo->getGraphic(0), nullptr);
    EXPECT_EQ(redo->getGraphic(0), nullptr);
    click(undo);
    EXPECT_EQ(value(), before) << "and back again";
}

// The Presets page keeps its layout whatever the preset tells about itself: the folder tree and the list fill the
// browser's height, and the description has a pane of its own, which a long one does not outgrow.
TEST_F(ProductEditor, PresetDescriptionStaysInItsPane)
{
    Editor editor(home);
    editor.viewInterface->setCore("GScale", 0.0f);
    editor.viewInterface->setCore("PAGE", 9.0f);
    const AM_Rect rect = editor.open();
    AM_ViewMan& vm = *editor.viewMan;
    const std::string presets = userPresets(editor);
    ASSERT_FALSE(presets.empty());
    // A description of 500 characters and usage notes of 400: more than the pane shows.
    std::string description;
    while (description.size() < 500)
        description += "Four taps walk across the stereo field and fade slowly into a soft, filtered haze. ";
    std::string usage;
    while (usage.size() < 400)
        usage += "Turn the feedback up for longer trails. ";
    writeFile(presets + "Described.tvq", "/*@meta\n\nDescription:\n'" + description + "'\n\nUsage:\n'" + usage +
                                             "'\n\n*/\n\n" + preset);
    writeFile(presets + "Plain.tvq", preset);
    editor.viewInterface->rescanPresets(nullptr);

    const AM_Rect page = control(vm, "PagePresets")->getBounds();
    const char* const panes[] = {"Browser", "PresetInfo", "PresetAboutBox"};
    std::vector<AM_Rect> shipped;
    for (const char* name : panes)
        shipped.push_back(control(vm, name)->getBounds());
    for (const char* name : {"Plain", "Described"})
    {
        PresetListItem* item = editor.viewInterface->getFirstPreset(nullptr);
        while (item && std::strcmp(item->name, name) != 0)
            item = item->getNext(true);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(editor.viewInterface->loadPreset(item, nullptr)) << name;
        for (int i = 0; i < 40; ++i)
            vm.idle();
        for (size_t i = 0; i < std::size(panes); ++i)
        {
            const AM_Rect b = control(vm, panes[i])->getBounds();
            EXPECT_TRUE(b.x == shipped[i].x && b.y == shipped[i].y && b.width == shipped[i].width &&
                        b.height == shipped[i].height)
                << panes[i] << " with " << name;
            EXPECT_LE(b.y + b.height, page.y + page.height) << panes[i];
        }
        const AM_Rect browser = control(vm, "Browser")->getBounds();
        for (const char* list : {"PresetFolders", "PresetList"})
        {
            const AM_Rect b = control(vm, list)->getBounds();
            EXPECT_EQ(b.y + b.height, browser.y + browser.height - 6.0f) << list;
        }
        snapshot(editor, rect, std::string("tests/gui/golden/product_presets_") + name + ".png");
    }
}

// Every page paints within the drawing context's clip stack: the Presets page nests its panes, lists and wrapped
// description texts deepest. A push beyond the stack is logged ("clip stack full") and would leave the later
// drawing of that paint clipped to a stale rectangle.
TEST_F(ProductEditor, EveryPagePaintsWithinTheClipStack)
{
    Editor editor(home);
    editor.viewInterface->setCore("GScale", 0.0f);
    const AM_Rect rect = editor.open();
    const std::string presets = userPresets(editor);
    ASSERT_FALSE(presets.empty());
    writeFile(presets + "Described.tvq", "/*@meta\n\nDescription:\n'Four taps walk across the stereo field.'\n\n"
                                         "Usage:\n'Turn the feedback up for longer trails.'\n\n*/\n\n" +
                                             preset);
    editor.viewInterface->rescanPresets(nullptr);
    ASSERT_TRUE(editor.viewInterface->loadPreset(editor.viewInterface->getFirstPreset(nullptr), nullptr));
    for (int page = 0; page < static_cast<int>(std::size(kPages)); ++page)
    {
        LogCapture log;
        editor.viewInterface->setCore("PAGE", static_cast<float>(page));
        for (int i = 0; i < 4; ++i)
            editor.viewMan->idle();
        editor.viewMan->render(rect);
        EXPECT_FALSE(log.contains("clip stack full")) << kPages[page];
    }
}

TEST_F(ProductEditor, FirstPageAtEveryGuiSize)
{
    const char* const sizes[] = {"cute", "tiny", "small", "normal", "large", "huge", "cinematic"};
    for (int step = -3; step <= 3; ++step)
    {
        Editor editor(home);
        editor.viewInterface->setCore("GScale", static_cast<float>(step));
        const AM_Rect rect = editor.open(AM_Rect{0.0f, 0.0f, 2000.0f, 2000.0f});
        const float scale = editor.viewMan->getGuiScale();
        EXPECT_EQ(static_cast<int>(rect.width), static_cast<int>(760 * scale)) << sizes[step + 3];
        EXPECT_EQ(static_cast<int>(rect.height), static_cast<int>(464 * scale)) << sizes[step + 3];
        snapshot(editor, rect, std::string("tests/gui/golden/product_size_") + sizes[step + 3] + ".png");
    }
}

} // namespace
