/*
 * Checks how AM_ParaMan reads state text into parameter values, data blocks and meta texts. Each
 * test builds a Rig, feeds it text through its read method, through readState or through an
 * AM_Message_ReadStateText message, then looks values up by global parameter index. Round trips go
 * through two rigs: one is changed and written, the other reads that text, so writer and reader
 * are tested against each other. The script runner factory is shared by the whole process, so a
 * test that installs one must set it back to nullptr after its loads.
 */
#include "AudioModulesFrame/AM_BinaryChunk.h"
#include "AudioModulesFrame/AM_StateText.h"
#include "state_test_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace statetest;

// A state with every kind of value away from its default.
void changeEverything(Rig& rig)
{
    rig.set(rig.lfoIndex(LfoRate), 2.5f);
    rig.set(rig.lfoIndex(LfoWave), 2);
    rig.set(rig.lfoIndex(LfoSrc), 2);
    // The text keeps two decimals, and -33.25 needs no more and is exact in binary, so it survives
    // a round trip and can be compared without a tolerance.
    rig.set(rig.envIndex(EnvAmt), -33.25f);
    rig.set(rig.envIndex(EnvMode), 4);
    // A target parameter holds the global index of the parameter it points at, stored as a float.
    rig.set(rig.envIndex(EnvTgt), static_cast<float>(rig.lfoIndex(LfoRate)));
    rig.set(rig.envIndex(EnvSong), 7);
    // The paraMan calls give indices local to the manager's own module; own() turns them into the
    // global ones that set() takes.
    rig.set(rig.own(rig.paraMan->localXYTarget(0, 0)), static_cast<float>(rig.envIndex(EnvAmt)));
    rig.set(rig.own(rig.paraMan->localXYTarget(0, 0) + 1), 30);
    rig.set(rig.own(rig.paraMan->localMatrix(0, 1)), 1);
    rig.set(rig.own(rig.paraMan->localMatrix(0, 2)), -50);
    rig.set(rig.core(AM_ParaMan::Core_SBase), 12);
    // Byte 0 is 200, byte 1 is 199 and so on, so both a block that was never filled and bytes in
    // the wrong place show up in a memcmp.
    for (int i = 0; i < kCurveBytes; ++i)
        rig.env->curve[i] = static_cast<uint8_t>(200 - i);
    std::strcpy(rig.env->label, "Label text");
    const char patchFolder[] = "/presets/one";
    // The size includes the terminating zero: 12 characters and the zero make 13 bytes.
    rig.engine.setParameterValueComplex(rig.core(AM_ParaMan::Core_PFold), patchFolder, sizeof patchFolder);
    // Written straight into the manager's own buffers, so each text must fit the capacity already
    // there. The three hold a quote, a final backslash and a comment end, which would break the
    // quoted text or its comment if written unescaped.
    std::strcpy(const_cast<char*>(rig.paraMan->getMetaText(0)), "Ann O'Neil");
    std::strcpy(const_cast<char*>(rig.paraMan->getMetaText(1)), "Ends in a backslash \\");
    std::strcpy(const_cast<char*>(rig.paraMan->getMetaText(2)), "Turn */ the knob\r\nslowly");
}

// Lists values in global index order, so two rigs with the same modules can be compared position
// by position.
std::vector<float> allValues(Rig& rig)
{
    std::vector<float> values;
    for (int j = 0; j < rig.paraMan->getParameterCount(); ++j)
        values.push_back(rig.value(j));
    return values;
}

TEST(StateReader, RoundTripRestoresEveryValueAndTheTextBitForBit)
{
    Rig a;
    changeEverything(a);
    const std::string first = a.write();

    Rig b;
    // Mode 1 is a song load. EnvSong is read only there, so with mode 0 its 7 would be missing
    // from the second text.
    b.read(first, 1);
    const std::string second = b.write();
    EXPECT_EQ(second, first);
    // Equal texts alone would not prove equal values, because numbers are rounded to two decimals
    // when written.
    EXPECT_EQ(allValues(b), allValues(a));
    EXPECT_EQ(std::memcmp(b.env->curve, a.env->curve, kCurveBytes), 0);
    EXPECT_STREQ(b.env->label, "Label text");
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(b.paraMan->getMetaText(i), a.paraMan->getMetaText(i)) << i;
    // Changed values are reported to the host.
    EXPECT_NE(std::find(b.engine.reported.begin(), b.engine.reported.end(), b.envIndex(EnvAmt)),
              b.engine.reported.end());
    // Reading the same text again gives the same text again.
    b.read(second, 1);
    EXPECT_EQ(b.write(), first);
}

// Sizes the three buffers to fit the texts and fills them. The buffers are fetched only after
// allocateMetaText, so the pointers belong to the new sizes.
void setMetaTexts(Rig& rig, const std::string (&texts)[3])
{
    rig.paraMan->allocateMetaText(static_cast<int>(texts[0].size()) + 1, static_cast<int>(texts[1].size()) + 1,
                                  static_cast<int>(texts[2].size()) + 1);
    for (int i = 0; i < 3; ++i) {
        char* buffer = const_cast<char*>(rig.paraMan->getMetaText(i));
        // memcpy below copies no terminator, so the zeros laid down here are what end each text.
        // The extra byte requested for each text leaves room for one.
        std::memset(buffer, 0, static_cast<size_t>(rig.paraMan->getMetaCapacity(i)));
        std::memcpy(buffer, texts[i].data(), texts[i].size());
    }
}

// Meta texts are found by their labels outside the quoted texts, so a text may hold another field's label,
// quotes, backslashes and the comment's end; each comes back as it was written.
TEST(StateReader, MetaTextsRoundTripWhateverTheyHold)
{
    const std::string cases[][3] = {
        {"me", "Read the Usage: first", "Slowly"},
        {"", "Usage: 'quoted' and Author: 'not me'", ""},
        {"O'Neil", "", "Description:\n'none'"},
        {"a\\", "back\\slash \\' and \\\\'", "C:\\path\\n\\"},
        {"*/ closes", "/*@meta inside */", "'"},
        {"", "", "Author:"},
    };
    for (const auto& texts : cases) {
        Rig a;
        setMetaTexts(a, texts);
        a.set(a.envIndex(EnvAmt), 12);
        const std::string first = a.write();
        Rig b;
        b.read(first, 1);
        // The std::string on the right makes this compare characters, not pointers.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(b.paraMan->getMetaText(i), texts[i]) << i << ": " << first;
        EXPECT_EQ(b.value(b.envIndex(EnvAmt)), 12.0f) << first;
        EXPECT_EQ(b.write(), first);
    }
}

// Only the writer's own comment "/*@meta" holds meta texts, wherever it stands; every other comment is skipped
// and no parameter line around it is lost.
TEST(StateReader, CommentsMentioningMetaSkipNoLines)
{
    const struct {
        const char* text;
        const char* author;
    } cases[] = {
        {"#cm=Env1\nAmt=12\n/* @meta Author: 'me' */\nMode=3\n", ""},
        {"#cm=Env1\nAmt=12\n// @meta Author: 'me' */\nMode=3\n", ""},
        {"#cm=Env1\nAmt=12\n/*@meta Author: 'me' */\nMode=3\n", "me"},
        {"#cm=Env1\nAmt=12 // see @meta\n/*@meta\nAuthor:\n'*/ it\\'s me'\n*/Mode=3\n", "*/ it's me"},
        {"/*@meta Author: 'open\n#cm=Env1\nAmt=12\nMode=3\n*/\n#cm=Env1\nAmt=12\nMode=3\n", ""},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.read(c.text);
        EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 12.0f) << c.text;
        EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 3.0f) << c.text;
        EXPECT_STREQ(rig.paraMan->getMetaText(0), c.author) << c.text;
    }
}

TEST(StateReader, ContinuousValuesComeBackWithTwoDecimals)
{
    Rig a;
    // 0.3333... is written as 0.33 and read back as the float nearest to 0.33, so an exact
    // comparison holds.
    a.set(a.envIndex(EnvAmt), 1.0f / 3.0f);
    Rig b;
    b.read(a.write());
    EXPECT_EQ(b.value(b.envIndex(EnvAmt)), 0.33f);
}

TEST(StateReader, DefaultsModeDecidesAboutUnmentionedParameters)
{
    struct Case {
        const char* what;
        const char* text;
        float mode;  // Env1 Mode afterwards (set to 3 before, default 1)
        float rate;  // LFO2 Rate afterwards (set to 9 before, default 1)
    };
    // In the last row #defaults=no comes after the section and still keeps 3 and 9, so it counts
    // even when parameter lines were read before it. A text without any #cm resets nothing.
    const Case cases[] = {
        {"#defaults=no keeps", "#defaults=no\n#cm=Env1\nAmt=5\n", 3, 9},
        {"first #cm resets", "#cm=Env1\nAmt=5\n", 1, 1},
        {"#defaults=yes resets", "#defaults=yes\n#cm=Env1\nAmt=5\n", 1, 1},
        {"no section changes nothing", "#nm=1\n#ms=none\n", 3, 9},
        {"#defaults=no after a section", "#cm=Env1\nAmt=5\n#defaults=no\n", 3, 9},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Both start values differ from the defaults of 1, so a reset can be told from a value
        // that was kept.
        rig.set(rig.envIndex(EnvMode), 3);
        rig.set(rig.lfoIndex(LfoRate), 9);
        rig.set(rig.envIndex(EnvSong), 6);
        std::strcpy(rig.env->label, "keep me");
        rig.read(c.text);
        EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), c.mode) << c.what;
        EXPECT_EQ(rig.value(rig.lfoIndex(LfoRate)), c.rate) << c.what;
        // Mode is 1 only in rows where defaults were applied, so the same flag tells whether the
        // label must be back at its default "..." or untouched.
        const bool reset = c.mode == 1;
        EXPECT_EQ(std::string(rig.env->label), reset ? "..." : "keep me") << c.what;
        // The row without a section has no Amt line, so there is no 5 to expect.
        if (std::strstr(c.text, "Amt")) {
            EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 5.0f) << c.what;
        }
        // In-song-only and module-preset-only parameters are never reset by defaults.
        EXPECT_EQ(rig.value(rig.envIndex(EnvSong)), 6.0f) << c.what;
    }
}

TEST(StateReader, LoadModesDecideWhichParametersAreRead)
{
    struct Case {
        int mode;
        float song, hide, none;
    };
    // Song: read only in song loads; Hide: only in module presets; None: never.
    for (const Case& c : {Case{0, 4, 3, 5}, Case{1, 7, 3, 5}}) {
        // A fresh rig holds 4, 3 and 5 in Song, Hide and None, so a 7 afterwards means that the
        // line was read.
        Rig rig;
        rig.read("#defaults=no\n#cm=Env1\nSong=7\nHide=7\nNone=7\nLvl=1\n", c.mode);
        EXPECT_EQ(rig.value(rig.envIndex(EnvSong)), c.song) << c.mode;
        EXPECT_EQ(rig.value(rig.envIndex(EnvHide)), c.hide) << c.mode;
        EXPECT_EQ(rig.value(rig.envIndex(EnvNone)), c.none) << c.mode;
    }
    Rig rig;
    std::string text = "#cm=Env\nHide=7\nNone=7\nSong=7\n";
    // The message carries no length, so the text must end in a zero byte, which
    // std::string::data() guarantees. The module index names the module that receives the preset.
    rig.paraMan->receiveMessage(nullptr, AM_Message_ReadStateText, rig.env->getModuleIndex(), text.data());
    EXPECT_EQ(rig.value(rig.envIndex(EnvHide)), 7.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvNone)), 5.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvSong)), 4.0f);
}

TEST(StateReader, ModulePresetAppliesToEveryModuleOfItsKind)
{
    Rig rig;
    rig.set(rig.envIndex(EnvMode), 3);
    // The receiving module is LFO2, yet it takes Rate from "LFO" and Wave from "LFO1": the kind
    // has to match, not the number.
    std::string text = "#cm=LFO\nRate=7\n#cm=Env\nAmt=3\n#cm=LFO1\nWave='Square wave'\n";
    rig.paraMan->receiveMessage(nullptr, AM_Message_ReadStateText, rig.lfo->getModuleIndex(), text.data());
    EXPECT_EQ(rig.value(rig.lfoIndex(LfoRate)), 7.0f);
    EXPECT_EQ(rig.value(rig.lfoIndex(LfoWave)), 2.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 10.0f);  // other kind: skipped
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 3.0f);  // no defaults in a module preset
    // The receiving module comes from the message alone; the load leaves no selection behind.
    EXPECT_EQ(rig.paraMan->getSelectedModule(), 0);

    // Written as a module preset and read back into another engine's LFO2.
    rig.set(rig.core(AM_ParaMan::Core_SelMod), static_cast<float>(rig.lfo->getModuleIndex()));
    std::string preset = rig.writePresetFile();
    Rig other;
    other.paraMan->receiveMessage(nullptr, AM_Message_ReadStateText, other.lfo->getModuleIndex(), preset.data());
    EXPECT_EQ(other.value(other.lfoIndex(LfoRate)), 7.0f);
}

// A load applies the whole state whatever module SelectModule selects, in song or not, as it does with none
// selected; a script's "Selected" is then the section it stands in. What SelectModule holds stays. Only a preset
// file read as one (PresetFileRead) with a module selected is that module's preset.
TEST(StateReader, TheSelectedModuleNarrowsPresetFilesOnly)
{
    Rig source;
    changeEverything(source);
    std::string text = source.write();
    // At the end of the last section (Env1), before the binary section.
    ASSERT_NE(text.find("$$$$"), std::string::npos);
    text.insert(text.find("$$$$"), "<? Selected.Amt = 25; ?>\n");
    // Loads the text into a new rig with the given selection and mode. The start values 9, 3 and 3
    // differ from the 2.5, 4 and 12 in the text, so each shows whether its section was applied.
    auto loaded = [&text](int selected, int mode, bool presetFile) {
        auto rig = std::make_unique<Rig>();
        rig->set(rig->lfoIndex(LfoRate), 9);
        rig->set(rig->envIndex(EnvMode), 3);
        rig->set(rig->core(AM_ParaMan::Core_SBase), 3);
        rig->set(rig->core(AM_ParaMan::Core_SelMod), static_cast<float>(selected));
        // Marks the load as a preset file read for as long as this object lives, so it must be
        // created before read(). A null manager gives an ordinary load.
        const AM_ParaMan::PresetFileRead read(presetFile ? rig->paraMan : nullptr);
        rig->read(text, mode);
        EXPECT_EQ(rig->paraMan->getSelectedModule(), selected);
        // Clears the selection so that rigs loaded with different ones can be compared through
        // allValues.
        rig->set(rig->core(AM_ParaMan::Core_SelMod), 0);
        return rig;
    };
    for (const int mode : {0, 1}) {
        const std::unique_ptr<Rig> whole = loaded(0, mode, false);
        // Asserted first, because the rigs below are compared with this one: it must really have
        // taken the whole state and run the script, which turns Amt from -33.25 into 25.
        ASSERT_EQ(whole->value(whole->envIndex(EnvAmt)), 25.0f);
        ASSERT_EQ(whole->value(whole->envIndex(EnvMode)), 4.0f);
        ASSERT_EQ(whole->value(whole->core(AM_ParaMan::Core_SBase)), 12.0f);
        for (const int selected : {whole->lfo->getModuleIndex(), whole->paraMan->getModuleIndex()}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", module " << selected << " selected");
            const std::unique_ptr<Rig> rig = loaded(selected, mode, false);
            EXPECT_EQ(allValues(*rig), allValues(*whole));
            EXPECT_EQ(std::memcmp(rig->env->curve, whole->env->curve, kCurveBytes), 0);
            EXPECT_STREQ(rig->env->label, whole->env->label);
        }
    }

    // Only the LFO changes here. Env1 keeps Amt at 10, so the script had no effect on it, and the
    // label stays empty instead of becoming "...", so no defaults were applied.
    const std::unique_ptr<Rig> preset = loaded(source.lfo->getModuleIndex(), 0, true);
    EXPECT_EQ(preset->value(preset->lfoIndex(LfoRate)), 2.5f);
    EXPECT_EQ(preset->value(preset->lfoIndex(LfoWave)), 2.0f);
    EXPECT_EQ(preset->value(preset->envIndex(EnvAmt)), 10.0f);
    EXPECT_EQ(preset->value(preset->envIndex(EnvMode)), 3.0f);
    EXPECT_EQ(preset->value(preset->core(AM_ParaMan::Core_SBase)), 3.0f);
    EXPECT_STREQ(preset->env->label, "");
}

TEST(StateReader, SourceNamesAreMappedByName)
{
    struct Case {
        const char* what;
        const char* sources;
        const char* value;
        float expected;
    };
    // The #ms lines list the source names of the saved text, and a saved value is a position in
    // that list, counted from 0. In "other order, blanks" 1 means KeyFollow, which this rig holds
    // at 2, so 2 is stored. A name or position that finds no match gives 0.
    const Case cases[] = {
        {"same table", "#nm=4\n#ms=none\n#ms=LFO2 a\n#ms=Key Follow\n#ms=LFO2 v\n", "2", 2},
        {"other order, blanks", "#nm=3\n#ms=none\n#ms=KeyFollow\n#ms=LFO2a\n", "1", 2},
        {"legacy name", "#nm=2\n#ms=none\n#ms=KeyFol\n", "1", 2},
        {"KeyFollow2", "#nm=2\n#ms=none\n#ms=KeyFollow2\n", "1", 2},
        {"unknown name", "#nm=2\n#ms=none\n#ms=Nope\n", "1", 0},
        {"outside the map", "#nm=2\n#ms=none\n#ms=LFO2 a\n", "5", 0},
        {"no map at all", "", "1", 0},
        {"huge count is capped", "#nm=99999999\n#ms=none\n#ms=Key Follow\n", "1", 2},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.read(std::string(c.sources) + "#defaults=no\n#cm=LFO2\nSrc=" + c.value + "\n");
        EXPECT_EQ(rig.value(rig.lfoIndex(LfoSrc)), c.expected) << c.what;
    }
}

TEST(StateReader, ValuesByTypeAndTheirErrors)
{
    constexpr float kWaveIndex = -1000; // stands for LFO2 Wave's global index
    struct Case {
        const char* line;
        int parameter; // Env local index
        float expected;
    };
    const Case cases[] = {
        {"Mode=4", EnvMode, 4},
        {"Mode=-7", EnvMode, -2},       // clamped to the minimum
        {"Mode=x", EnvMode, 3},         // nothing read: unchanged
        {"Amt=1,5", EnvAmt, 1.5f},      // the scanner takes ',' as decimal point too
        {"Amt=5 // comment", EnvAmt, 5},
        {"Amt=/*c*/6", EnvAmt, 6},
        {"Amt=", EnvAmt, 10},           // empty value: ignored
        {"Tgt=LFO2:Wave", EnvTgt, kWaveIndex},
        {"Tgt=Nope:Rate", EnvTgt, -1},  // unknown target: unchanged
        {"Tgt=none:assigned", EnvTgt, -1},
    };
    for (const Case& c : cases) {
        Rig rig;
        // 3 is neither the default nor a value in the table's Mode lines, so "unchanged" cannot be
        // mistaken for a reset.
        rig.set(rig.envIndex(EnvMode), 3);
        rig.read(std::string("#defaults=no\n#cm=Env1\n") + c.line + "\n");
        // The table is built before any rig exists, so the marker is replaced by the real index
        // here.
        const float expected = c.expected == kWaveIndex ? static_cast<float>(rig.lfoIndex(LfoWave)) : c.expected;
        EXPECT_EQ(rig.value(rig.envIndex(c.parameter)), expected) << c.line;
    }
    // Value names: the row position plus the minimum; an unknown name gives 0.
    Rig rig;
    rig.read("#defaults=no\n#cm=LFO2\nWave='Square wave'\n");
    EXPECT_EQ(rig.value(rig.lfoIndex(LfoWave)), 2.0f);
    // Wave still holds 2 from the load above, so the 0 shows that an unknown name is stored as 0
    // and not ignored.
    rig.read("#defaults=no\n#cm=LFO2\nWave='Triangle'\n");
    EXPECT_EQ(rig.value(rig.lfoIndex(LfoWave)), 0.0f);
    // "none" is set even when the value is already -1, so the host hears of it.
    rig.engine.reported.clear();
    const int matrixTarget = rig.own(rig.paraMan->localMatrix(0, 0));
    rig.read("#defaults=no\n#cm=PCore\nMMT1=none:assigned\n");
    // Comparing the whole list also shows that nothing else was reported.
    EXPECT_EQ(rig.engine.reported, std::vector<int>{matrixTarget});
}

TEST(StateReader, LongLinesAreSplitAfter251Characters)
{
    Rig rig;
    // 251 stored characters ("Amt=" and 247 digits), one dropped character, then the rest as a line of its own.
    const std::string line = "Amt=" + std::string(246, '0') + "2" + "X" + "Mode=3\n";
    rig.read("#defaults=no\n#cm=Env1\n" + line);
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 2.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 3.0f);
    // Blanks outside quotes are not stored and do not count.
    rig.read("#defaults=no\n#cm=Env1\n" + std::string("Mode = ") + std::string(400, ' ') + "4\n");
    // Mode was 3 after the load above. If the 400 blanks counted, the line would split before the
    // 4 and Mode would not become 4.
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 4.0f);
}

TEST(StateReader, BadBinarySectionStillRestoresPlainValues)
{
    Rig a;
    changeEverything(a);
    std::string text = a.write();
    // The encoded data starts at the first '?' after the "$$$$" line.
    const size_t encoded = text.find('?', text.find("$$$$"));
    // Always changes the character, whatever it was, while the section keeps its length and place,
    // so only its content is damaged.
    text[encoded + 10] = text[encoded + 10] == 'a' ? 'b' : 'a';
    Rig b;
    b.read(text, 1);
    EXPECT_EQ(b.value(b.envIndex(EnvAmt)), -33.25f);
    EXPECT_EQ(b.env->curve[0], 0); // the data blocks stay as they were
    EXPECT_STREQ(b.env->label, "");
}

TEST(StateReader, RawBinaryAreaAfterTheTerminator)
{
    Rig rig;
    std::string text = "#defaults=no\n#cm=Env1\nCurve=0\n";
    // The text has 30 characters. With its terminator that is 31, and one more zero brings the
    // binary area to offset 32, a multiple of 4.
    text.push_back('\0');
    while (text.size() % 4)
        text.push_back('\0');
    const AM_BinaryChunkHeader header{AM_BinaryChunkMagic, kCurveBytes, 0, 0};
    text.append(reinterpret_cast<const char*>(&header), sizeof header);
    // Counts up from 1, so the first and last bytes checked below are 1 and kCurveBytes, and a
    // shifted copy would not match.
    for (int i = 0; i < kCurveBytes; ++i)
        text.push_back(static_cast<char>(i + 1));
    std::vector<char> buffer(text.begin(), text.end());
    // The length must cover the bytes behind the terminator, since the text itself ends at the
    // zero.
    rig.paraMan->readState(buffer.data(), static_cast<int>(buffer.size()), 0);
    EXPECT_EQ(rig.env->curve[0], 1);
    EXPECT_EQ(rig.env->curve[kCurveBytes - 1], kCurveBytes);
}

TEST(StateReader, VersionAndPatchNameLines)
{
    Rig rig;
    rig.read("#Vers=20300\n#defaults=no\n#cm=Env1\nAmt=1\n");
    EXPECT_EQ(rig.paraMan->getStateVersion(), 0x20200u); // kept without defaults
    EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_PName)), 1.0f);
    rig.read("#Vers=20300\n#patchname=no\n#cm=Env1\nAmt=1\n");
    // The digits are read as hexadecimal: "20300" becomes 0x20300, which is 131840 in decimal.
    // This load has no #defaults=no, so the version is taken over.
    EXPECT_EQ(rig.paraMan->getStateVersion(), 0x20300u);
    EXPECT_EQ(rig.engine.info.versionNumber, 0x20300);
    EXPECT_EQ(rig.value(rig.core(AM_ParaMan::Core_PName)), 0.0f);
}

TEST(StateReader, DeveloperOptionsOnlyWhileEnabled)
{
    const char* text = "!EDITOR=YES\n!BLOCK_LATENCY_OFF=YES\n!PRINT_PUBLIC_PARAMS=NO\n!PRINT_BINARY_STATE=YES\n";
    Rig rig;
    rig.read(text);
    EXPECT_EQ(std::vector<int>(rig.engine.debugFlags, rig.engine.debugFlags + 4), (std::vector<int>{0, 0, 0, 0}));
    // The same text had no effect before this call. The flags are listed in the order of the
    // text's lines, so the NO in the third line gives the 0.
    rig.paraMan->enableStateOptions(true);
    rig.read(text);
    EXPECT_EQ(std::vector<int>(rig.engine.debugFlags, rig.engine.debugFlags + 4), (std::vector<int>{1, 1, 0, 1}));
}

// Adapter for texts that name "Other" as their product. It accepts only the Env1 section, renames
// Amount to Amt and passes other names through unchanged; begin and end log their calls so that
// the test can check their order.
class Importer : public PresetAdapter {
public:
    Importer() : PresetAdapter("Other") {}
    bool translateModule(const char* module) override { return std::strcmp(module, "Env1") == 0; }
    const char* translateParameter(const char* name) override
    {
        return std::strcmp(name, "Amount") == 0 ? "Amt" : name;
    }
    void end() override { calls += "end "; }
    bool hasDefaults() override { return false; }
    void begin() override { calls += "begin "; }
    std::string calls;
};

TEST(StateReader, OtherProductsGoThroughTheirAdapter)
{
    Rig rig;
    Importer importer;
    rig.engine.adapters.push_back(&importer);
    rig.set(rig.envIndex(EnvMode), 3);
    // The #AM name matches the one given to the PresetAdapter constructor, which is how this
    // adapter is chosen. Amount=42 then reaches Env1 as Amt.
    rig.read("#AM=Other\n#Vers=1\n#Endian=little\n#nm=1\n#ms=none\n#cm=Env1\nAmount=42\n");
    EXPECT_EQ(importer.calls, "begin end ");
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 42.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 3.0f); // an adapter without defaults keeps the rest
}

// A script runner that records the sections it is handed and consumes them up to "?>".
struct Sections {
    // Static because the reader creates and destroys the runners itself; what they recorded has to
    // outlive them. A test must clear seen and runners before it loads.
    static inline std::vector<std::string> seen;
    static inline int runners = 0;
    static inline int alive = 0;
};
class RecordingRunner : public AM_StateScriptRunner {
public:
    RecordingRunner() { ++Sections::alive; }
    ~RecordingRunner() override { --Sections::alive; }
    // The text starts right after "<?", and the return value is the number of characters used up,
    // where the reader goes on. For "z?>Mode=2" the end mark is at 1, so 3 is returned and Mode=2
    // is read as an ordinary line. Without an end mark everything left is consumed.
    int compileAndRun(char* text, int line, int length) override
    {
        const std::string section(text, static_cast<size_t>(length));
        const size_t close = section.find("?>");
        const size_t used = close == std::string::npos ? section.size() : close + 2;
        Sections::seen.push_back(section.substr(0, used));
        // Each newline used up moves the line on by one, so getLine() gives the line where the
        // section ended.
        lineReached = line + static_cast<int>(std::count(section.begin(), section.begin() + static_cast<long>(used), '\n'));
        return static_cast<int>(used);
    }
    int getLine() override { return lineReached; }
    int lineReached = 0;
};

TEST(StateReader, ScriptSectionsGoToOneRunnerPerLoad)
{
    const std::string text = "#defaults=no\n<? x = 1;\n y = 2; ?>\n#cm=Env1\nAmt=4\n<?z?>Mode=2\n";
    Sections::seen.clear();
    Sections::runners = 0;
    AM_setStateScriptRunnerFactory([](AM_ParaMan&) -> std::unique_ptr<AM_StateScriptRunner> {
        ++Sections::runners;
        return std::make_unique<RecordingRunner>();
    });
    Rig rig;
    rig.read(text);
    AM_setStateScriptRunnerFactory(nullptr);
    EXPECT_EQ(Sections::runners, 1);
    // The runner is gone once the load has finished, so the reader does not keep it for the next
    // load.
    EXPECT_EQ(Sections::alive, 0);
    EXPECT_EQ(Sections::seen, (std::vector<std::string>{" x = 1;\n y = 2; ?>", "z?>"}));
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 4.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 2.0f);

    // Without a runner the sections are skipped and the rest is read as before.
    AM_setStateScriptRunnerFactory([](AM_ParaMan&) -> std::unique_ptr<AM_StateScriptRunner> { return nullptr; });
    Rig plain;
    plain.read(text);
    EXPECT_EQ(plain.value(plain.envIndex(EnvAmt)), 4.0f);
    EXPECT_EQ(plain.value(plain.envIndex(EnvMode)), 2.0f);
    plain.read("#defaults=no\n#cm=Env1\nAmt=7\n<? never closed\nMode=5\n");
    AM_setStateScriptRunnerFactory(nullptr);
    EXPECT_EQ(plain.value(plain.envIndex(EnvAmt)), 7.0f);
    // An unclosed section swallows the rest of the text, so Mode=5 is never read and the 2 from
    // the load before stays.
    EXPECT_EQ(plain.value(plain.envIndex(EnvMode)), 2.0f);
}

TEST(StateReader, ScriptMachineRunsSectionsByDefault)
{
    Rig rig;
    // The script names its module itself, so it can set Env1 before any #cm line has opened that
    // section.
    rig.read("#defaults=no\n<?\n  Env1.Amt = 25;\n?>\n#cm=Env1\nMode=2\n");
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 25.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 2.0f);
}

TEST(StateReader, LoadsThatLoadThemselvesStop)
{
    // Static because neither the local class nor the lambda without captures could use an ordinary
    // local variable.
    static Rig* target = nullptr;
    class Reloader : public AM_StateScriptRunner {
    public:
        // Starts another load of the same script from inside the running one, so without a limit
        // on nesting this would recurse until the stack ran out.
        int compileAndRun(char*, int line, int) override
        {
            std::string again = "<?again?>";
            target->paraMan->readState(again.data(), static_cast<int>(again.size()) + 1, 0);
            // The parameter hides the member of the same name, so this-> is needed to store it for
            // getLine().
            this->line = line;
            return 0;
        }
        int getLine() override { return line; }
        int line = 0;
    };
    Rig rig;
    target = &rig;
    AM_setStateScriptRunnerFactory(
        [](AM_ParaMan&) -> std::unique_ptr<AM_StateScriptRunner> { return std::make_unique<Reloader>(); });
    rig.read("<?again?>");
    AM_setStateScriptRunnerFactory(nullptr);
    // Back at 0 means that each nested load undid its own level on the way out.
    EXPECT_EQ(rig.paraMan->getStateInfoLevel(), 0);
}

TEST(StateReader, TruncatedAndGarbledTextsAreReadSafely)
{
    Rig source;
    changeEverything(source);
    const std::string text = source.write();
    Rig rig;
    // Cut anywhere, without a terminator inside the given length.
    for (size_t cut = 1; cut < text.size(); cut += 7) {
        // The buffer holds exactly the cut text, so reading past the given length leaves the
        // allocation, where a memory checker can report it. The one rig is reused, so whatever a
        // broken load leaves behind meets the next one.
        std::vector<char> buffer(text.begin(), text.begin() + static_cast<long>(cut));
        rig.paraMan->readState(buffer.data(), static_cast<int>(buffer.size()), 1);
    }
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<char> buffer(text.begin(), text.end());
        // Overwrites up to four bytes with any value, zero included, which may end the text early.
        for (int k = 0; k < 4; ++k)
            buffer[random() % buffer.size()] = static_cast<char>(random() % 256);
        rig.paraMan->readState(buffer.data(), static_cast<int>(buffer.size()), static_cast<int>(random() % 3));
    }
    const char* hostile[] = {
        "$$$$999999999999999999\n?", "$$$$-5\n", "$$$$2000000\n", "#cm=", "#nm=-5\n#ms=a\n", "'''''''",
        "/* never closed", "<", "#cm=Env1\nTgt=:\nTgt=Env1\nCurve=-1\nCurve=99\n", "#cm=LFO2\nWave='\n",
        "@meta Author: 'open", "@meta Author:    \n", "#AM=", "/*@meta", "/*@meta Usage:", "/*@meta '\\",
    };
    for (const char* h : hostile) {
        // strlen leaves the terminator out, so the given length is the only thing that marks the
        // end.
        std::vector<char> buffer(h, h + std::strlen(h));
        rig.paraMan->readState(buffer.data(), static_cast<int>(buffer.size()), 0);
    }
    // Announced binary sizes that do not match the section: too small, zero, too big, absurd.
    const size_t sizeAt = text.find("$$$$") + 4;
    const size_t sizeEnd = text.find('\n', sizeAt);
    for (const char* size : {"20", "0", "1000001", "99999999999999999999", "-540", "x"}) {
        std::string changed = text.substr(0, sizeAt) + size + text.substr(sizeEnd);
        std::vector<char> buffer(changed.begin(), changed.end());
        rig.paraMan->readState(buffer.data(), static_cast<int>(buffer.size()), 1);
        // Plain values come before the binary section, so a wrong size there must not cost them.
        EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), -33.25f) << size;
    }
    EXPECT_EQ(rig.paraMan->getStateInfoLevel(), 0);
}

} // namespace
