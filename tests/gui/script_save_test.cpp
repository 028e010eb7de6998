// Looks written back by design mode: a saved script, read and saved again, gives the same text, and every control
// keeps its own place and settings (orphans, controls of one name, the message pane, the order of the defaults).

#include "editor_test_kit.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include "gui/AM_ScriptReader.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/render/AM_Colour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
class SavedLooks : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(home.scripts() + "QDX2.txt", "// an editor without controls\n"); }

    // The editor opened, with the script read editable as its look (as design mode reads it).
    static void readEditable(Editor& editor, const std::string& path)
    {
        editor.open();
        editor.viewMan->resetRootView();
        editor.viewMan->loadScriptFile(path.c_str(), 1);
    }
    // The script read as the look in design mode by a new editor, then saved: the saved text.
    std::string readAndSave(const std::string& script, const std::string& savedName)
    {
        const std::string in = home.scripts() + savedName + ".in";
        const std::string out = home.scripts() + savedName;
        writeFile(in, script);
        Editor editor(home);
        readEditable(editor, in);
        editor.viewMan->setPath(6, out.c_str());
        editor.viewMan->saveScript();
        return readFile(out);
    }
    // What a save writes about the control: its own lines, then those naming other controls.
    static std::string writtenBy(AM_ViewControl* control)
    {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&buffer, &size);
        control->writeControl(file);
        control->writeProperties(file);
        std::fclose(file);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }
    // Every control of the look in tree order, each as what it holds in memory: its place, and what each of its
    // writers would print from its settings now (the class lines included).
    static std::vector<std::string> settingsOf(AM_ViewMan& viewMan)
    {
        std::vector<std::string> out;
        auto visit = [&](auto& self, AM_ViewControl* control) -> void {
            for (; control; control = control->getNextSiblingControl())
            {
                const AM_ViewControl* parent = control->getParentControl();
                out.push_back(std::string(parent ? parent->getName() : "") + " > " + writtenBy(control));
                self(self, control->getFirstChildControl());
            }
        };
        visit(visit, viewMan.getRootView()->getFirstChildControl());
        return out;
    }

    float labelTextSize(AM_ViewControl* label)
    {
        AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
        return label && label->describeProperties(entries) > 0 ? *static_cast<float*>(entries[0].setting) : -1.0f;
    }

    LogCapture log;
    ScratchHome home;
};

TEST_F(SavedLooks, SavingWhatWasSavedGivesTheSameText)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* inFirstSave; // null: nothing asked
        const char* neverSaved;  // null: nothing asked
    };
    const Case cases[] = {
        {"orphan",
         "CONTROL type='Label' name='L' bounds='0 30 40 10' parent='root'\n"
         "CONTROL type='Knob' name='Orphan' bounds='0 0 20 20' parent='nowhere'\n",
         "CONTROL type='Knob' name='Orphan' bounds='0.00 0.00 20.00 20.00' parent='root'", nullptr},
        {"duplicates",
         "CONTROL type='Label' name='A' bounds='0 0 60 12' parent='root'\n"
         "PROPERTY control='A' name='labelTextSize' id='0' value='12'\n"
         "CONTROL type='Label' name='A' bounds='0 20 60 12' parent='root'\n"
         "PROPERTY control='A' name='labelTextSize' id='0' value='14'\n",
         nullptr, nullptr},
        {"message pane", "INCLUDE filename='Lost.txt'\nCONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n",
         "name='L'", "MsgPane"},
        {"colour names",
         "COLOUR name='Bob''s \\= a\\//b' rgba='ff0000ff'\n"
         "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n"
         "PROPERTY control='L' name='colours' id='0' value='Bob''s \\= a\\//b'\n",
         "COLOUR name='Bob''s \\= a\\//b' rgba='ff0000ff'", nullptr},
        // Only the message pane's locked controls: no headings over nothing.
        {"locked controls only", "INCLUDE filename='Lost.txt'\n", nullptr, "Controls"},
        {"defaults", "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='root'\n", "DEFAULT type='Label'",
         nullptr},
        // Names alike in the 31 characters a name keeps: one colour, one graphic.
        {"long names",
         "COLOUR name='A colour named at some length: 1' rgba='ff0000ff'\n"
         "COLOUR name='A colour named at some length: 2' rgba='00ff00ff'\n"
         "GRAPHIC type='rounded rect' name='A rounded rect at some length: 1'\n"
         "GRAPHIC type='rounded rect' name='A rounded rect at some length: 2'\n",
         "COLOUR name='A colour named at some length: ' rgba='ff00ff'", nullptr},
        {"texts", "CONTROL type='Label' name='Bob''s' bounds='0 0 40 10' parent='root'\n"
                  "PROPERTY control='Bob''s' name='labeltext' id='0' value='a\\=b http:/\\/x O''Neil'\n",
         "value='a\\=b http:\\//x O''Neil'", nullptr},
    };
    for (const Case& c : cases)
    {
        const std::string first = readAndSave(c.script, "First.txt");
        const std::string second = readAndSave(first, "Second.txt");
        EXPECT_EQ(second, first) << c.name;
        if (c.inFirstSave)
        {
            EXPECT_NE(first.find(c.inFirstSave), std::string::npos) << c.name << "\n" << first;
        }
        if (c.neverSaved)
        {
            EXPECT_EQ(first.find(c.neverSaved), std::string::npos) << c.name << "\n" << first;
        }
    }
}

TEST_F(SavedLooks, ControlsOfOneNameKeepTheirOwnSettings)
{
    const std::string saved = readAndSave("CONTROL type='Label' name='A' bounds='0 0 60 12' parent='root'\n"
                                          "PROPERTY control='A' name='labelTextSize' id='0' value='12'\n"
                                          "CONTROL type='Label' name='A' bounds='0 20 60 12' parent='root'\n"
                                          "PROPERTY control='A' name='labelTextSize' id='0' value='14'\n",
                                          "Saved.txt");
    writeFile(home.scripts() + "Saved.txt", saved);
    Editor editor(home);
    readEditable(editor, home.scripts() + "Saved.txt");
    AM_ViewControl* first = editor.viewMan->getRootView()->getFirstChildControl();
    ASSERT_NE(first, nullptr);
    AM_ViewControl* second = first->getNextSiblingControl();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(labelTextSize(first), 12.0f);
    EXPECT_EQ(labelTextSize(second), 14.0f);
}

// A control's parent is named in the saved look by its name alone: read again, each control goes into the parent it
// was saved in, even when an earlier control (in the order the look is written) has the same name. A control that
// would lie inside one of its own name keeps the name it was made with, so that the two can be told apart.
TEST_F(SavedLooks, ControlsOfOneNameKeepTheirPlaces)
{
    struct Case
    {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"the parent's name taken earlier in the look",
         "CONTROL type='Pane' name='A' bounds='0 0 100 50' parent='root'\n"
         "CONTROL type='Pane' name='P' bounds='0 50 100 50' parent='root'\n"
         "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='P'\n"
         "CONTROL type='Pane' name='P' bounds='0 0 50 20' parent='A'\n"},
        {"a control inside one of its name",
         "CONTROL type='Pane' name='P' bounds='0 0 100 100' parent='root'\n"
         "CONTROL type='Pane' name='P' bounds='0 0 50 50' parent='P'\n"
         "PROPERTY control='P' name='Radius' id='0' value='3'\n"
         "CONTROL type='Label' name='L' bounds='0 0 40 10' parent='P'\n"
         "CONTROL type='Label' name='root' bounds='0 60 40 10' parent='root'\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(home.scripts() + "In.txt", c.script);
        Editor first(home);
        readEditable(first, home.scripts() + "In.txt");
        first.viewMan->setPath(6, (home.scripts() + "Saved.txt").c_str());
        first.viewMan->saveScript();
        Editor second(home);
        readEditable(second, home.scripts() + "Saved.txt");
        EXPECT_EQ(settingsOf(*second.viewMan), settingsOf(*first.viewMan));
    }
    // The inner pane has a name of its own and its own setting; the label named like the root view too.
    Editor editor(home);
    readEditable(editor, home.scripts() + "In.txt");
    AM_ViewControl* outer = editor.viewMan->getRootView()->getFirstChildControl();
    ASSERT_NE(outer, nullptr);
    AM_ViewControl* inner = outer->getFirstChildControl();
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(outer->getName(), "P");
    EXPECT_STRNE(inner->getName(), "P");
    EXPECT_NE(writtenBy(inner).find("name='Radius' id='0' value='3.00'"), std::string::npos) << writtenBy(inner);
    EXPECT_EQ(writtenBy(outer).find("name='Radius' id='0' value='3.00'"), std::string::npos) << writtenBy(outer);
    EXPECT_NE(outer->getNextSiblingControl(), nullptr);
    EXPECT_STRNE(outer->getNextSiblingControl()->getName(), "root");
}

// Names and texts that need escaping, in every class's own lines, and two buttons of one name with their own
// actions: read editable, saved and read again three times, every control holds what the source gave it.
TEST_F(SavedLooks, EveryClassKeepsItsSettingsUnderAnyName)
{
    const std::string source =
        "CONTROL type='Pane' name='P' bounds='0 0 200 100' parent='root'\n"
        "PROPERTY control='P' name='layer' id='0' value='it''s \\= a\\//b'\n"
        "CONTROL type='Label' name='Bob''s' bounds='0 0 60 12' parent='P'\n"
        "PROPERTY control='Bob''s' name='labeltext' id='0' value='Hi'\n"
        "PROPERTY control='Bob''s' name='labelTextAlignment' id='0' value='0'\n"
        "PROPERTY control='Bob''s' name='labelTextVAlignment' id='0' value='2'\n"
        "CONTROL type='Label' name='a\\=b' bounds='0 20 60 12' parent='P'\n"
        "PROPERTY control='a\\=b' name='labelTextAlignment' id='0' value='2'\n"
        "CONTROL type='Button On-Off' name='Q''B' bounds='0 40 30 12' parent='P'\n"
        "PROPERTY control='Q''B' name='ActionID' id='1' value='756E646F'\n"
        "PROPERTY control='Q''B' name='PushOnly' id='1' value='Yes'\n"
        "CONTROL type='Button On-Off' name='U' bounds='40 40 30 12' parent='P'\n"
        "PROPERTY control='U' name='ActionID' id='1' value='756E646F'\n"
        "CONTROL type='Button On-Off' name='U' bounds='80 40 30 12' parent='P'\n"
        "PROPERTY control='U' name='ActionID' id='1' value='7265646F'\n";
    writeFile(home.scripts() + "Look.txt", source);
    std::vector<std::string> before;
    for (int round = 0; round < 4; ++round)
    {
        Editor editor(home);
        readEditable(editor, home.scripts() + "Look.txt");
        SCOPED_TRACE(round);

        AM_ViewControl* pane = editor.viewMan->getRootView()->getFirstChildControl();
        ASSERT_NE(pane, nullptr);
        EXPECT_STREQ(pane->getLayerName(0), "it's = a//b");
        std::vector<AM_ViewControl*> inPane;
        for (AM_ViewControl* c = pane->getFirstChildControl(); c; c = c->getNextSiblingControl())
            inPane.push_back(c);
        ASSERT_EQ(inPane.size(), 5u);
        auto* bob = dynamic_cast<AM_View_Label*>(inPane[0]);
        auto* equals = dynamic_cast<AM_View_Label*>(inPane[1]);
        auto* quoted = dynamic_cast<AM_View_Button*>(inPane[2]);
        auto* undo = dynamic_cast<AM_View_Button*>(inPane[3]);
        auto* redo = dynamic_cast<AM_View_Button*>(inPane[4]);
        ASSERT_TRUE(bob && equals && quoted && undo && redo);
        EXPECT_STREQ(bob->getName(), "Bob's");
        EXPECT_STREQ(bob->getText(), "Hi");
        EXPECT_EQ(bob->getAlignment(), 0);
        EXPECT_EQ(bob->getVAlignment(), 2);
        EXPECT_STREQ(equals->getName(), "a=b");
        EXPECT_EQ(equals->getAlignment(), 2);
        EXPECT_STREQ(quoted->getName(), "Q'B");
        EXPECT_EQ(quoted->getActionCode(), 0x756E646Fu);
        EXPECT_TRUE(quoted->isPushOnly());
        EXPECT_EQ(undo->getActionCode(), 0x756E646Fu);
        EXPECT_EQ(redo->getActionCode(), 0x7265646Fu);
        const std::vector<std::string> now = settingsOf(*editor.viewMan);
        if (round > 0)
        {
            EXPECT_EQ(now, before);
        }
        before = now;

        editor.viewMan->setPath(6, (home.scripts() + "Look.txt").c_str());
        editor.viewMan->saveScript();
    }
}

// Names written in Latin-1 end in a byte that starts a UTF-8 sequence ("Caf\xe9"), and a long name of such bytes
// fills the name field: read, saved and read again, each name keeps every byte it was read with (a long one is
// cut once, on a character boundary, and never again), and the texts and colours its lines give stay with it.
TEST_F(SavedLooks, NamesEndingInALeadByteKeepEveryByteAndTheirSettings)
{
    const std::string corpus = golden::sourcePath("tests/fuzz/corpus/script_save/");
    const std::string cafe = "Caf\xe9";
    const std::string rouge = "Rouge\xe9";
    const std::string longName = "Mid" + std::string(28, '\xd7'); // the 31 bytes a name holds
    writeFile(home.scripts() + "Latin.txt", readFile(corpus + "latin1-name-tail.txt"));
    writeFile(home.scripts() + "Long.txt", readFile(corpus + "long-name-shrinks.txt"));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        {
            Editor editor(home);
            readEditable(editor, home.scripts() + "Latin.txt");
            AM_ViewControl* cafeLabel = editor.viewMan->getRootView()->getFirstChildControl();
            ASSERT_NE(cafeLabel, nullptr);
            AM_ViewControl* plain = cafeLabel->getNextSiblingControl();
            ASSERT_NE(plain, nullptr);
            EXPECT_EQ(std::string(cafeLabel->getName()), cafe);
            EXPECT_STREQ(dynamic_cast<AM_View_Label&>(*cafeLabel).getText(), "Hello there");
            EXPECT_STREQ(dynamic_cast<AM_View_Label&>(*plain).getText(), "Plain text");
            for (AM_ViewControl* control : {cafeLabel, plain})
            {
                ASSERT_NE(control->getColour(0), nullptr) << control->getName();
                EXPECT_EQ(std::string(control->getColour(0)->getName()), rouge) << control->getName();
            }
            editor.viewMan->setPath(6, (home.scripts() + "Latin.txt").c_str());
            editor.viewMan->saveScript();
        }
        {
            Editor editor(home);
            readEditable(editor, home.scripts() + "Long.txt");
            std::vector<std::string> names;
            for (AM_ViewControl* c = editor.viewMan->getRootView()->getFirstChildControl(); c;
                 c = c->getNextSiblingControl())
                names.emplace_back(c->getName());
            EXPECT_EQ(names, (std::vector<std::string>{"SwingTrigger", longName}));
            editor.viewMan->setPath(6, (home.scripts() + "Long.txt").c_str());
            editor.viewMan->saveScript();
        }
    }
}

// Line ends in a control's name and a label's text (set by the program, a host's text or a paste) are kept by a
// look's save, and the lines after them read as before.
TEST_F(SavedLooks, LineEndsInNamesAndTextsAreKept)
{
    writeFile(home.scripts() + "Lines.txt", "CONTROL type='Label' name='L' bounds='0 0 60 12' parent='root'\n"
                                            "CONTROL type='Label' name='After' bounds='0 20 60 12' parent='root'\n"
                                            "PROPERTY control='After' name='labeltext' id='0' value='after'\n");
    const std::string name = "Two\nLines";
    const std::string text = "one\r\ntwo\nthree\\";
    {
        Editor editor(home);
        readEditable(editor, home.scripts() + "Lines.txt");
        auto* label = dynamic_cast<AM_View_Label*>(editor.viewMan->getRootView()->getFirstChildControl());
        ASSERT_NE(label, nullptr);
        label->setName(name.c_str());
        label->setText(text.c_str());
        editor.viewMan->setPath(6, (home.scripts() + "Lines.txt").c_str());
        editor.viewMan->saveScript();
    }
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Editor editor(home);
        readEditable(editor, home.scripts() + "Lines.txt");
        auto* label = dynamic_cast<AM_View_Label*>(editor.viewMan->getRootView()->getFirstChildControl());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label->getName()), name);
        EXPECT_EQ(std::string(label->getText()), text);
        auto* after = dynamic_cast<AM_View_Label*>(label->getNextSiblingControl());
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(after->getName(), "After");
        EXPECT_STREQ(after->getText(), "after");
        editor.viewMan->setPath(6, (home.scripts() + "Lines.txt").c_str());
        editor.viewMan->saveScript();
    }
}

// The words a script line uses for its attributes name controls like any other word.
TEST_F(SavedLooks, ControlsNamedAfterAttributesKeepTheirSettings)
{
    for (const char* name : {"value", "name", "id", "control"})
    {
        std::string script;
        script += std::string("CONTROL type='Label' name='") + name + "' bounds='0 0 60 12' parent='root'\n";
        script += std::string("PROPERTY control='") + name + "' name='labelTextSize' id='0' value='17'\n";
        writeFile(home.scripts() + "Words.txt", script);
        Editor editor(home);
        readEditable(editor, home.scripts() + "Words.txt");
        AM_ViewControl* label = editor.viewMan->getRootView()->getFirstChildControl();
        ASSERT_NE(label, nullptr) << name;
        EXPECT_STREQ(label->getName(), name);
        EXPECT_EQ(labelTextSize(label), 17.0f) << name;
    }
}
// Every kind of control, under a name that needs escaping: each line it writes about itself, class lines and
// references included, names that control when read back.
TEST_F(SavedLooks, EveryControlTypeWritesItsNameSoThatItReadsBack)
{
    const char* const name = "it's = a//b \\/*";
    Editor editor(home);
    editor.open();
    editor.viewMan->resetRootView();
    AM_ViewControl* root = editor.viewMan->getRootView();
    int types = 0;
    for (const AM_ControlTypeRecord* type = editor.viewMan->getControlTypes(); type; type = type->next)
    {
        const AM_Rect bounds{0.0f, 0.0f, 40.0f, 20.0f};
        AM_ViewControl* control = editor.viewMan->createControl(type->name, &bounds);
        if (!control)
            continue;
        ++types;
        root->addChild(control, 0xffffffffu, true);
        control->setName(name);
        // References to itself give the class writers that name other controls something to write.
        control->setProperty("clientpane", 1, name);
        control->setProperty("master", 1, name);
        const std::string text = writtenBy(control);
        AM_ScriptReader reader(text.data(), static_cast<int>(text.size()));
        int lines = 0;
        while (reader.nextLine())
        {
            const std::string keyword = reader.getKeyword();
            const char* attribute = keyword == "CONTROL" ? "name" : "control";
            if (keyword.empty())
                continue;
            ++lines;
            const char* read = reader.findAttribute(attribute);
            ASSERT_NE(read, nullptr) << type->name << "\n" << text;
            EXPECT_STREQ(read, name) << type->name << "\n" << text;
        }
        EXPECT_GT(lines, 0) << type->name;
    }
    EXPECT_GT(types, 40);
}
} // namespace
