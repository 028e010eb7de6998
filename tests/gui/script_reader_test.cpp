// The GUI script reader: tokens, attributes and numbers of a line (table), then the records through a headless
// editor on the product engine: controls, colours, graphics, dot lines, INCLUDE and THEME, and garbled scripts.

#include "editor_test_kit.h"
#include "support/log_capture.h"

#include "gui/AM_ScriptReader.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_CompositeGraphic.h"
#include "gui/render/AM_Graphic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace editor_test;

namespace
{
// ---- Tokens and attributes ------------------------------------------------------------------------------------

struct AttributeCase
{
    const char* line;
    const char* attribute;
    const char* expected; // null: absent
};

TEST(ScriptTokens, AttributeValues)
{
    const AttributeCase cases[] = {
        {"PROPERTY control='x' value='a=b'", "value", "a b"},          // "=" in quotes is a blank
        {"PROPERTY control='x' value='a\tb'", "value", "a b"},         // so is a tab
        {"PROPERTY value='a//b' name='n'", "value", "a"},              // "//" ends the line, in quotes too
        {"PROPERTY value='a//b' name='n'", "name", nullptr},
        {"CONTROL  type = \t'Knob'   name='k'", "type", "Knob"},      // runs of separators are one
        {"  \t CONTROL type='Knob'", "type", "Knob"},                   // leading separators skipped
        {"X a='' b='2'", "a", ""},                                      // an empty value keeps its place
        {"X a='' b='2'", "b", "2"},
        {"X a=/* note */'v' b='w'", "a", "v"},                          // block comment inside a line
        {"X a='open quote b='2'", "a", "open quote b 2"},              // unterminated quote runs to the end
        // Only attribute places are looked at: a value equal to an attribute's name is no attribute.
        {"PROPERTY control='name' name='labelTextSize' value='20'", "name", "labelTextSize"},
        {"PROPERTY control='value' name='x' id='0' value='20'", "value", "20"},
        {"PROPERTY control='id' name='id' id='3' value='v'", "id", "3"},
        {"X a='b' b='c'", "b", "c"},
        {"X a", "a", nullptr},                                          // the last token is never a name
        {"X a='Bob''s Look' b='2'", "a", "Bob's Look"},                 // a doubled quote inside quotes
        {"X a='x\\=y\\\tz' b='2'", "a", "x=y\tz"},                   // escaped "=" and tab are kept
        {"X a='http:\\//h\\/*' b='2'", "a", "http://h/*"},           // an escaped "/" starts no comment
        {"X a='C:\\dir\\' b='2'", "a", "C:\\dir\\"},                // other backslashes are plain text
        {"X a='\\\\srv\\n' b='2'", "a", "\\\\srv\\n"},
    };
    for (const AttributeCase& c : cases)
    {
        AM_ScriptReader reader(c.line, static_cast<int>(std::strlen(c.line)));
        ASSERT_TRUE(reader.nextLine()) << c.line;
        const char* value = reader.findAttribute(c.attribute);
        if (c.expected == nullptr)
            EXPECT_EQ(value, nullptr) << c.line;
        else
        {
            ASSERT_NE(value, nullptr) << c.line;
            EXPECT_STREQ(value, c.expected) << c.line;
        }
    }
}

// Every text without a line end is written so that the reader gives it back, next to other attributes.
TEST(ScriptTokens, QuotedValuesReadBack)
{
    const char* texts[] = {"O'Neil", "a=b\tc", "x//y", "/*z*/", "C:\\", "\\=", "\\/", "''", "x\\'", "/", "//",
                           "a\\\\/b", "", " lead", "Dark=Blue", "Bob's Look", "50% 'quoted' = \\\\srv/*"};
    for (const char* text : texts)
    {
        std::string quoted;
        ASSERT_TRUE(AM_ScriptReader::quoteValue(text, quoted)) << text;
        const std::string line = "X v='" + quoted + "' w='1'";
        AM_ScriptReader reader(line.c_str(), static_cast<int>(line.size()));
        ASSERT_TRUE(reader.nextLine()) << line;
        ASSERT_NE(reader.findAttribute("v"), nullptr) << line;
        EXPECT_STREQ(reader.findAttribute("v"), text) << line;
        EXPECT_STREQ(reader.findAttribute("w"), "1") << line;
    }
    std::string quoted = "left over";
    EXPECT_FALSE(AM_ScriptReader::quoteValue("two\nlines", quoted));
    EXPECT_FALSE(AM_ScriptReader::quoteValue("cr\r", quoted));
    EXPECT_EQ(quoted, "");
}

// Writers that cannot refuse keep line ends: escaped by a backslash, the value goes on on the next line of the
// file and reads back whole, and the line after it reads as before. Lines of older files that end in a backslash
// (outside quotes, in a comment) read as they always did.
TEST(ScriptTokens, LineEndsInValuesAreKeptEscaped)
{
    const char* texts[] = {"two\nlines", "cr\r", "crlf\r\n", "\n", "ends in \\\nslash", "a//\n//b",
                           "x/\n*y", "it's\n= tab\there"};
    for (const char* text : texts)
    {
        const std::string script = "X v='" + AM_ScriptReader::quoted(text) + "' w='1'\nY z='2'\n";
        AM_ScriptReader reader(script.c_str(), static_cast<int>(script.size()));
        ASSERT_TRUE(reader.nextLine()) << script;
        ASSERT_NE(reader.findAttribute("v"), nullptr) << script;
        EXPECT_STREQ(reader.findAttribute("v"), text) << script;
        EXPECT_STREQ(reader.findAttribute("w"), "1") << script;
        ASSERT_TRUE(reader.nextLine()) << script;
        EXPECT_STREQ(reader.getKeyword(), "Y") << script;
        EXPECT_STREQ(reader.findAttribute("z"), "2") << script;
    }
    const std::string old = "X v='C:\\' w=1 \\\n// a comment \\\nY z='2'\n";
    AM_ScriptReader reader(old.c_str(), static_cast<int>(old.size()));
    ASSERT_TRUE(reader.nextLine());
    EXPECT_STREQ(reader.findAttribute("v"), "C:\\");
    EXPECT_STREQ(reader.findAttribute("w"), "1");
    while (reader.nextLine() && std::string(reader.getKeyword()).empty())
    {
    }
    EXPECT_STREQ(reader.getKeyword(), "Y");
    EXPECT_STREQ(reader.findAttribute("z"), "2");
}

TEST(ScriptTokens, NumbersAreBoundedAndCounted)
{
    const std::string huge(400, '9');
    const std::string line = "X bounds='1.5 2 300 4' rgba='ff' many='1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17' "
                             "big='" + huge + " -" + huge + "' id='-12'";
    AM_ScriptReader reader(line.c_str(), static_cast<int>(line.size()));
    ASSERT_TRUE(reader.nextLine());

    float f[AM_ScriptReader::kMaxNumbers] = {};
    ASSERT_EQ(reader.readFloats("bounds", f), 4); // the last number has one digit
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[3], 4.0f);
    EXPECT_EQ(reader.readHexValue("rgba"), 0xffu);
    int32_t n[AM_ScriptReader::kMaxNumbers] = {};
    EXPECT_EQ(reader.readInts("many", n), AM_ScriptReader::kMaxNumbers);
    EXPECT_EQ(n[15], 16);
    ASSERT_EQ(reader.readFloats("big", f), 1); // only the first 127 characters of a value are read
    EXPECT_EQ(f[0], AM_ScriptReader::kMaxNumber);
    EXPECT_EQ(reader.readInt("id"), -12);
    EXPECT_EQ(reader.readInt("absent"), 0);
    EXPECT_EQ(reader.readFloats("absent", f), 0);
}

TEST(ScriptTokens, LinesAreBounded)
{
    // A 2000-character line keeps 1023 stored characters and the next line is read whole.
    const std::string longLine = "X v='" + std::string(2000, 'a') + "'\nY w='1'";
    AM_ScriptReader reader(longLine.c_str(), static_cast<int>(longLine.size()));
    ASSERT_TRUE(reader.nextLine());
    EXPECT_EQ(std::strlen(reader.findAttribute("v")), 1023u - 4u); // "X", "v" and their ends take 4
    ASSERT_TRUE(reader.nextLine());
    EXPECT_STREQ(reader.getKeyword(), "Y");
    EXPECT_STREQ(reader.findAttribute("w"), "1");
    EXPECT_FALSE(reader.nextLine());

    std::string manyTokens = "X";
    for (int i = 0; i < 60; ++i)
        manyTokens += " t" + std::to_string(i);
    AM_ScriptReader tokens(manyTokens.c_str(), static_cast<int>(manyTokens.size()));
    ASSERT_TRUE(tokens.nextLine());
    EXPECT_EQ(tokens.getTokenCount(), AM_ScriptReader::kMaxTokens);

    // A heading block spans lines; CR LF gives an empty line; a length of 0 reads nothing.
    const char text[] = "/****\n* Colours *\n****/\r\nCOLOUR name='c'";
    AM_ScriptReader lines(text, static_cast<int>(sizeof text - 1));
    std::vector<std::string> keywords;
    while (lines.nextLine())
        keywords.push_back(lines.getKeyword());
    EXPECT_EQ(keywords, (std::vector<std::string>{"", "", "COLOUR"}));
    AM_ScriptReader none(text, 0);
    EXPECT_FALSE(none.nextLine());
}

// ---- Records --------------------------------------------------------------------------------------------------

// Records message 151 (dot lines).
class DotProbe : public AM_ViewControl
{
public:
    DotProbe(AM_ViewMan* viewMan) : AM_ViewControl(viewMan, AM_Rect{0, 0, 1, 1}) { setName("probe"); }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == 151)
        {
            tokenCount = value;
            const char* line = static_cast<const char*>(data);
            for (int i = 0; i < value; ++i, line += std::strlen(line) + 1)
                tokens.emplace_back(line);
        }
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    int tokenCount = -1;
    std::vector<std::string> tokens;
};

AM_ViewControl* makePlain(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_ViewControl(viewMan, bounds);
}

class ScriptRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(home.scripts() + "QDX2.txt", "// an editor without controls\n");
        editor.open();
        vm = editor.viewMan.get();
        ASSERT_NE(vm->getRootView(), nullptr);
    }
    void parse(const std::string& script, bool editable = false)
    {
        vm->parseScript(script.c_str(), static_cast<int>(script.size()), editable);
    }
    AM_ViewControl* control(const char* name)
    {
        return dynamic_cast<AM_ViewControl*>(vm->getRootPane()->findByName(name));
    }

    LogCapture log;
    ScratchHome home;
    Editor editor{home};
    HeadlessViewMan* vm = nullptr;
};

TEST_F(ScriptRecords, ControlWithoutBoundsOrParentGoesToTheRootPane)
{
    // Until the knob class is built, a plain control of the knob's record stands in for it.
    AM_ViewControl* existing = vm->createControl("Knob", nullptr);
    if (existing == nullptr)
    {
        AM_ControlTypeRecord knob{"Knob", 28.0f, 28.0f, 0x1700, makePlain, nullptr, 0};
        vm->registerControlType(&knob, sizeof(AM_ViewControl));
    }
    delete existing;

    // The reader's complaint goes to the debug log, never to the host's standard output.
    testing::internal::CaptureStdout();
    parse("CONTROL type='Knob' name='K1'");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.contains("CONSISTENCY ERROR: Control K1 wants parent")) << log.collected();
    AM_ViewControl* knob = control("K1");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getParentControl(), vm->getRootView()); // in the look, which saving writes
    EXPECT_EQ(knob->getBounds(), (AM_Rect{0.0f, 0.0f, 28.0f, 28.0f}));
    EXPECT_EQ(vm->createControl("knob", nullptr), nullptr);
}

TEST_F(ScriptRecords, ControlsNestWithRelativeBoundsLayerMaskAndEditState)
{
    parse("CONTROL type='Label' name='Outer' bounds='10 20 100 50' parent='root' layerMask='3'\n"
          "CONTROL type='Label' name='Inner' bounds='5 5 30 12' parent='Outer'\n"
          "CONTROL type='NoSuchType' name='Ghost' parent='root'\n"
          "CONTROL type='Label' name='Flat' bounds='0 0 -5 -5' parent='root'\n");
    AM_ViewControl* outer = control("Outer");
    AM_ViewControl* inner = control("Inner");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->getParentControl(), vm->getRootView());
    EXPECT_EQ(outer->getLayerMask(), 3u);
    EXPECT_EQ(inner->getParentControl(), outer);
    EXPECT_EQ(inner->getLayerMask(), 0xffffffffu);
    EXPECT_EQ(inner->getBounds(), (AM_Rect{15.0f, 25.0f, 30.0f, 12.0f}));
    EXPECT_EQ(control("Ghost"), nullptr);
    EXPECT_EQ(control("Flat")->getBounds().width, 0.0f); // a negative size becomes empty
    EXPECT_FALSE(outer->isEditMode());
    EXPECT_FALSE(outer->isMutable());

    parse("CONTROL type='Label' name='Editable' parent='root'", true);
    EXPECT_TRUE(control("Editable")->isEditMode());
    EXPECT_TRUE(control("Editable")->isMutable());
}

// Names are looked up from the current root view, which only a root view becomes: a label named like one in an
// earlier pane is not found through the pane a control was last added to.
TEST_F(ScriptRecords, NamesResolveFromTheCurrentRootView)
{
    parse("CONTROL type='Pane' name='P1' bounds='0 0 100 50' parent='root'\n"
          "CONTROL type='Label' name='K' bounds='0 0 10 10' parent='P1'\n"
          "CONTROL type='Pane' name='P2' bounds='0 50 100 50' parent='root'\n"
          "CONTROL type='Label' name='K' bounds='0 0 10 10' parent='P2'\n"
          "CONTROL type='Label' name='Other' bounds='20 0 10 10' parent='P2'\n"
          "PROPERTY control='K' name='labelTextSize' id='0' value='17'\n"
          "CONTROL type='Label' name='Inner' bounds='1 1 5 5' parent='K'\n");
    AM_ViewControl* p1 = control("P1");
    AM_ViewControl* p2 = control("P2");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    AM_ViewControl* k1 = p1->getFirstChildControl();
    AM_ViewControl* k2 = p2->getFirstChildControl();
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    ASSERT_GT(k1->describeProperties(entries), 0);
    EXPECT_EQ(*static_cast<float*>(entries[0].setting), 17.0f); // the first K from the root view
    ASSERT_GT(k2->describeProperties(entries), 0);
    EXPECT_NE(*static_cast<float*>(entries[0].setting), 17.0f);
    ASSERT_NE(control("Inner"), nullptr);
    EXPECT_EQ(control("Inner")->getParentControl(), k1);
}

TEST_F(ScriptRecords, ColoursAndGradientElements)
{
    parse("COLOUR name='zero' rgba='0'\n"
          "COLOUR name='missing'\n"
          "COLOUR name='ink' rgba='ff'\n"
          "COLOUR name='sky' rgba='8080ffff' location='0.25'\n"
          "COL_ELEMENT name='stop' parent='sky' rgba='ffffffff' location='0.5'\n"
          "COL_ELEMENT name='orphan' parent='nowhere' rgba='ffffffff'\n"
          "COLOUR name='sky' rgba='102030ff'\n");
    ASSERT_NE(vm->findColour("zero"), nullptr); // transparent black is a colour like any other
    EXPECT_EQ(vm->findColour("zero")->getPacked(), 0u);
    EXPECT_EQ(vm->findColour("missing"), nullptr);
    AM_Colour* ink = vm->findColour("ink");
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->getPacked(), 0x000000ffu); // opaque black
    EXPECT_FALSE(ink->isMutable());           // read without design mode: locked, never written back
    AM_Colour* sky = vm->findColour("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getPacked(), 0x102030ffu); // recoloured by the second record
    EXPECT_FLOAT_EQ(sky->getLocation(), 0.25f);
    ASSERT_EQ(sky->getElementCount(), 2);
    EXPECT_STREQ(sky->getElement(1)->getName(), "stop");
    EXPECT_TRUE(sky->getElement(1)->isElement());
    EXPECT_FLOAT_EQ(sky->getElement(1)->getLocation(), 0.5f);
    EXPECT_EQ(vm->findColour("orphan"), nullptr);
    EXPECT_NE(vm->findColour("invisible"), nullptr); // built in with value 0 all the same
}

TEST_F(ScriptRecords, GraphicsOfShapeAndCompositeTypes)
{
    parse("GRAPHIC name='ring' path='2' type='tick ring'\n"
          "GR_PROPERTY graphic='ring' name='width' id='0' value='40'\n"
          "GRAPHIC name='picture' type='comp'\n"
          "GRAPHIC name='photo' type='png'\n"
          "GRAPHIC name='ring' path='5' type='circ'\n");
    AM_Graphic* ring = vm->findGraphic("ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_STREQ(ring->getTypeName(), "tick ring"); // an existing name keeps its type and path
    EXPECT_EQ(ring->getPathIndex(), 2);
    EXPECT_EQ(ring->getWidth(), 40.0f);
    auto* picture = dynamic_cast<AM_CompositeGraphic*>(vm->findGraphic("picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->getTypeName(), "comp");
    picture->drawPlain(vm->getContext(), AM_Rect{0, 0, 10, 10}, 0.0f); // no source view: draws nothing
    EXPECT_EQ(vm->findGraphic("photo"), nullptr);
}

TEST_F(ScriptRecords, IgnoredLinesAndDotLines)
{
    auto* probe = new DotProbe(vm);
    vm->getRootView()->addChild(probe, 0xffffffffu, true);
    parse("*CONTROL type='Label' name='Star' parent='root'\n"
          "1CONTROL type='Label' name='Digit' parent='root'\n"
          "\n"
          "control type='Label' name='Lower' parent='root'\n"
          ".setup grid 8\n");
    EXPECT_EQ(control("Star"), nullptr);
    EXPECT_EQ(control("Digit"), nullptr);
    EXPECT_EQ(control("Lower"), nullptr);
    EXPECT_EQ(probe->tokenCount, 3);
    EXPECT_EQ(probe->tokens, (std::vector<std::string>{".setup", "grid", "8"}));
}

TEST_F(ScriptRecords, UnknownThemeStopsTheScript)
{
    parse("THEME name='Dark'\nCONTROL type='Label' name='AfterNoThemes' parent='root'");
    EXPECT_EQ(control("AfterNoThemes"), nullptr);
    EXPECT_TRUE(log.contains("No scripts, can't load Theme"));

    parse("ALTERNATIVE filename='Other.txt' name='Other'\n"
          "THEME name='Dark'\nCONTROL type='Label' name='AfterUnknown' parent='root'");
    EXPECT_EQ(control("AfterUnknown"), nullptr);
    EXPECT_TRUE(log.contains("Script doesn't exist, can't load Theme"));
}

TEST_F(ScriptRecords, IncludeReadsTheOtherScriptThenContinues)
{
    writeFile(home.scripts() + "Part.txt", "COLOUR name='included' rgba='ff0000ff'\n"
                                           "CONTROL type='Label' name='FromPart' parent='root'\n");
    parse("COLOUR name='before' rgba='ff'\nINCLUDE filename='Part.txt'\nCOLOUR name='after' rgba='ff'\n"
          "CONTROL type='Label' name='FromMain' parent='root'\n");
    EXPECT_NE(vm->findColour("before"), nullptr);
    EXPECT_NE(vm->findColour("included"), nullptr);
    EXPECT_NE(vm->findColour("after"), nullptr);
    EXPECT_NE(control("FromPart"), nullptr);
    EXPECT_NE(control("FromMain"), nullptr);
    EXPECT_STREQ(vm->getCurrentScriptPath(), (home.scripts() + "Part.txt").c_str());
}

TEST_F(ScriptRecords, ScriptNamesStayInTheScriptsFolder)
{
    writeFile(home.root + "/Outside.txt", "COLOUR name='outside' rgba='ff'\n");
    parse("INCLUDE filename='../Outside.txt'\n"
          "INCLUDE filename='" + home.root + "/Outside.txt'\n"
          "ALTERNATIVE filename='../Outside.txt' name='Escape'\n"
          "ALTERNATIVE filename='Sub/Fine.txt' name='Fine'\n");
    EXPECT_EQ(vm->findColour("outside"), nullptr);
    ASSERT_NE(vm->getTheme(0), nullptr);
    EXPECT_STREQ(vm->getTheme(0)->name, "Fine");
    EXPECT_EQ(vm->getTheme(1), nullptr);
}

TEST_F(ScriptRecords, ScriptsThatIncludeThemselvesAreReadOnce)
{
    writeFile(home.scripts() + "Self.txt", "COLOUR name='first' rgba='ff'\nINCLUDE filename='Self.txt'\n"
                                           "INCLUDE filename='Ping.txt'\nCOLOUR name='last' rgba='ff'\n");
    writeFile(home.scripts() + "Ping.txt", "INCLUDE filename='Self.txt'\nCOLOUR name='ping' rgba='ff'\n");
    vm->loadScriptFile((home.scripts() + "Self.txt").c_str(), 0);
    EXPECT_NE(vm->findColour("first"), nullptr);
    EXPECT_NE(vm->findColour("ping"), nullptr);
    EXPECT_NE(vm->findColour("last"), nullptr);
    EXPECT_TRUE(log.contains("is being read already"));
}

TEST_F(ScriptRecords, GarbledScriptsAreReadWithinBounds)
{
    const std::string valid =
        "COLOUR name='defaultBackground' rgba='c0c0c0ff'\n"
        "CONTROL type='Label' name='A' bounds='0.00 0.00 600.00 400.00' parent='root' layerMask='ffffffff'\n"
        "PROPERTY control='A' name='labelTextSize' id='0' value='12'\n"
        "GRAPHIC name='g' path='1' type='star shape'\nGR_PROPERTY graphic='g' name='numPoints' id='0' value='7'\n"
        "COL_ELEMENT name='e' parent='defaultBackground' rgba='ffffffff' location='0.5'\n"
        "LISTENER control='A' port='x' listento='A' extport='y'\nV_PROPERTY name='Preference' id='1' value='a:b:c'\n"
        "DEFAULT type='Label' property='p' id='0' value='v'\nINCLUDE filename='Garbled.txt'\n";
    writeFile(home.scripts() + "Garbled.txt", "CONTROL type='Label' name='B' bounds='1e999 99999999999999999999");
    std::mt19937 random(14);
    for (int round = 0; round < 300; ++round)
    {
        std::string text = valid.substr(0, random() % (valid.size() + 1)); // truncated anywhere
        for (int k = random() % 8; k > 0; --k)
        {
            const size_t at = random() % (text.size() + 1);
            const char noise[] = {'\'', '=', '/', '*', '\n', '\r', '\0', '\t', ' ', '.', char(0xff)};
            text.insert(at, 1, noise[random() % sizeof noise]);
        }
        // Read from an exact-size heap copy so a read past the end is caught.
        std::vector<char> exact(text.begin(), text.end());
        vm->parseScript(exact.data(), static_cast<int>(exact.size()), (round & 1) != 0);
    }

    // Nesting without end stops at a fixed depth (the tree is walked recursively by depth).
    std::string nested = "CONTROL type='Label' name='n0' parent='root'\n";
    for (int i = 1; i < 3000; ++i)
        nested += "CONTROL type='Label' name='n" + std::to_string(i) + "' parent='n" + std::to_string(i - 1) + "'\n";
    parse(nested);
    int depth = 0;
    for (AM_ViewControl* c = control("n0"); c; c = c->getFirstChildControl())
        ++depth;
    EXPECT_LT(depth, AM_ViewMan::kMaxNestingDepth);
    EXPECT_TRUE(log.contains("nested too deep"));
}
} // namespace

namespace
{
// Opening an editor whose script is full of faults: every complaint of the reader and the editor goes to the
// debug log, nothing to the host's standard output.
TEST(FaultyScript, OpeningItWritesNothingToStandardOutput)
{
    LogCapture log;
    ScratchHome home;
    writeFile(home.scripts() + "QDX2.txt",
              "CONTROL type='Knob' name='Orphan' parent='nowhere'\n"
              "CONTROL type='NoSuchType' name='Ghost' parent='root'\n"
              "CONTROL type='Label' name='L' bounds='1 2' parent='root\n"
              "COLOUR name='c' value='#zz'\n"
              "PARAMETER control='Orphan' port='Knob Value' module='Nope' parameter='X'\n"
              "PROPERTY control='Missing' name='x' id='0' value='1'\n"
              "INCLUDE file='../../etc/passwd'\n"
              "\x01\xff garbage %s %d %.3d\n");
    Editor editor{home};
    testing::internal::CaptureStdout();
    editor.open();
    editor.viewMan->render(AM_Rect{0.0f, 0.0f, 600.0f, 400.0f});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.contains("CONSISTENCY ERROR: Control Orphan wants parent nowhere")) << log.collected();
    EXPECT_TRUE(log.contains("connectParameter no target -> 'Nope' 'X'")) << log.collected();
}
} // namespace
