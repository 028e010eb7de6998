#include "AudioModulesFrame/AM_BinaryChunk.h"
#include "AudioModulesFrame/AM_PrintableCodec.h"
#include "state_test_rig.h"
#include "support/home_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using namespace statetest;

bool hasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The lines of the module section that starts with "#cm=<name>", up to the next section or the binary part.
std::vector<std::string> section(const std::string& text, const std::string& name)
{
    std::vector<std::string> lines;
    size_t at = ("\n" + text).find("\n#cm=" + name + "\n");
    if (at == std::string::npos)
        return lines;
    at += name.size() + 5;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        if (line.rfind("#cm=", 0) == 0 || line.empty() || line[0] == '/' || line[0] == 0)
            break;
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(StateWriter, HeaderSectionsAndLinesByType)
{
    Rig rig;
    rig.set(rig.lfoIndex(LfoWave), 1);
    rig.set(rig.envIndex(EnvAmt), -12.345f);
    rig.set(rig.envIndex(EnvMode), -2);
    rig.set(rig.envIndex(EnvTgt), static_cast<float>(rig.lfoIndex(LfoRate)));
    const std::string text = rig.write();

    EXPECT_EQ(text.rfind("#AM=QDX2\n#Vers=20200\n#Endian=little\n#nm=4\n#ms=none\n#ms=LFO2 a\n#ms=Key Follow\n"
                         "#ms=LFO2 v\n#nv=1\n#mv=LFO2 v\n#cm=PCore\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(section(text, "LFO2"), (std::vector<std::string>{"Rate=1.00", "Wave='Saw'", "Src=0", "Val=0"}));
    // Meters, module-preset-only and never-saved parameters are left out; in-song-only ones are written.
    EXPECT_EQ(section(text, "Env1"), (std::vector<std::string>{"Amt=-12.35", "Mode=-2", "Curve=4", "Label=5",
                                                               "Tgt=LFO2:Rate", "Song=4"}));
    const std::vector<std::string> core = section(text, "PCore");
    ASSERT_FALSE(core.empty());
    EXPECT_EQ(core[2], "MT11=none:assigned");
    for (const char* line : {"SBase=4", "Swing=0.00", "STrig=1", "PFold=0", "PFile=1", "GFile=2", "Slice=3"})
        EXPECT_TRUE(hasLine(text, line)) << line;
    for (const char* absent : {"SelMod=", "PForm=", "MetaA=", "Levels=", "MidiC=", "ModU1=", "Lvl=", "Hide=",
                               "None="})
        EXPECT_EQ(text.find(std::string("\n") + absent), std::string::npos) << absent;
    // Without a value-name list (or without the flag) an integer is written as its number.
    EXPECT_TRUE(hasLine(text, "ChLay=0"));
}

TEST(StateWriter, BinarySectionNumbersChunksInTableOrder)
{
    Rig rig;
    for (int i = 0; i < kCurveBytes; ++i)
        rig.env->curve[i] = static_cast<uint8_t>(i * 3);
    std::strcpy(rig.env->label, "hello");
    int length = 0;
    const char* state = rig.paraMan->writeState(&length, nullptr);
    const std::string text(state, static_cast<size_t>(length));

    // PFold 256, PFile 64, GFile 64, Slice 4, Curve 40, Label 16 bytes, each with a 16-byte header.
    const int total = (256 + 16) + (64 + 16) + (64 + 16) + (4 + 16) + (40 + 16) + (16 + 16);
    const size_t header = text.find("\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$" +
                                    std::to_string(total) + "\n");
    ASSERT_NE(header, std::string::npos) << text;
    EXPECT_EQ(text.find('\0'), static_cast<size_t>(length - 2)); // no zero byte before the end
    EXPECT_EQ(text[static_cast<size_t>(length - 3)], '\n');
    EXPECT_EQ(state[length - 1], 0);

    std::vector<uint8_t> area(static_cast<size_t>(total));
    ASSERT_TRUE(decodeBinaryText(area.data(), state + header, total));
    int size = 0;
    const uint8_t* curve = findBinaryChunk(area.data(), total, 4, &size, false);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(size, kCurveBytes);
    EXPECT_EQ(std::memcmp(curve, rig.env->curve, kCurveBytes), 0);
    const uint8_t* label = findBinaryChunk(area.data(), total, 5, &size, true);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(label), "hello");
    // The writer's marks are gone once the chunks are written.
    for (int j = 0; j < rig.paraMan->getParameterCount(); ++j)
        EXPECT_FALSE(rig.paraMan->getParameterInfo(j)->flags & AM_ParamFlag_TransientMark) << j;
}

TEST(StateWriter, PatchFormatTwoCommentsEveryLine)
{
    for (int format : {0, 1, 2}) {
        Rig rig;
        rig.set(rig.core(AM_ParaMan::Core_PForm), static_cast<float>(format));
        const std::string text = rig.write();
        const std::string body = text.substr(0, text.find("$$$$"));
        EXPECT_EQ(body.find("Modulator Reference Table") != std::string::npos, format == 2);
        if (format == 2) {
            EXPECT_TRUE(hasLine(text, "Wave='Sine'\t\t\t\t// Wave=Sine"));
            EXPECT_TRUE(hasLine(text, "Mode=1\t\t\t\t// Mode"));
            EXPECT_TRUE(hasLine(text, "Amt=10.00\t\t\t// Amt"));
            EXPECT_TRUE(hasLine(text, "Curve=4\t\t\t\t// binary data for Curve"));
            EXPECT_TRUE(hasLine(text, "Tgt=none:assigned\t// Tgt"));
            EXPECT_TRUE(hasLine(text, "SBase=4\t\t\t\t// SwingBase=1/4"));
            EXPECT_NE(body.find("\n/*\n\n\tEnv1\n\n*/\n\n#cm=Env1\n"), std::string::npos);
        } else {
            // Every parameter line (name=value) stands alone; only the binary part has comments.
            EXPECT_EQ(body.find("\t"), std::string::npos) << format;
        }
        // A reader turns every form back into the same values (the patch format itself is not saved).
        Rig other;
        other.read(text);
        rig.set(rig.core(AM_ParaMan::Core_PForm), 1);
        EXPECT_EQ(other.write(), rig.write()) << format;
    }
}

// A selected module makes a preset file a module preset; the state a host saves (and every copy the engine keeps)
// holds every module all the same.
TEST(StateWriter, ModulePresetHoldsOnlyTheSelectedModuleWithoutDigits)
{
    Rig rig;
    rig.set(rig.lfoIndex(LfoRate), 3.5f);
    const std::string whole = rig.write();
    rig.set(rig.core(AM_ParaMan::Core_SelMod), static_cast<float>(rig.lfo->getModuleIndex()));
    const std::string text = rig.writePresetFile();
    EXPECT_EQ(section(text, "LFO"), (std::vector<std::string>{"Rate=3.50", "Wave='Sine'", "Src=0", "Val=0"}));
    EXPECT_EQ(text.find("#cm=PCore"), std::string::npos);
    EXPECT_EQ(text.find("#cm=Env"), std::string::npos);
    EXPECT_EQ(text.find("PFold="), std::string::npos);
    EXPECT_EQ(rig.write(), whole);
}

// PatchCompression thins preset files only: the state a host saves (and every copy the engine keeps) holds the
// inactive modules all the same.
TEST(StateWriter, CompressionLeavesOutInactiveModulesOfPresetFilesOnly)
{
    Rig rig;
    rig.env->flags |= AM_ModuleFlag_TriggerActive; // without trigger bits: never active
    EXPECT_TRUE(hasLine(rig.write(), "#cm=Env1"));
    EXPECT_TRUE(hasLine(rig.writePresetFile(), "#cm=Env1"));
    const std::string whole = rig.write();
    rig.set(rig.core(AM_ParaMan::Core_PComp), 1);
    const std::string text = rig.writePresetFile();
    EXPECT_FALSE(hasLine(text, "#cm=Env1"));
    EXPECT_EQ(text.find("Curve="), std::string::npos);
    EXPECT_TRUE(hasLine(text, "#cm=LFO2"));
    EXPECT_NE(text.find("$$$$" + std::to_string(272 + 80 + 80 + 20) + "\n"), std::string::npos);
    EXPECT_EQ(rig.write(), whole);
    // The preset file's write leaves the next state whole.
    rig.writePresetFile();
    EXPECT_EQ(rig.write(), whole);
}

TEST(StateWriter, MetaBlockAndPrefixComeFirst)
{
    Rig rig;
    EXPECT_EQ(rig.write().rfind("#AM=", 0), 0u); // no meta texts: no meta block
    const char* description = "It's a \\ path\nline two";
    rig.paraMan->allocateMetaText(0, 64, 0);
    std::strcpy(const_cast<char*>(rig.paraMan->getMetaText(1)), description);
    const std::string text = rig.write("#pgm=Init");
    EXPECT_EQ(text.rfind("#pgm=Init\n/*@meta\n\nDescription:\n'It\\'s a \\\\ path\nline two'\n\n*/\n\n#AM=QDX2\n", 0),
              0u)
        << text;
}

TEST(StateWriter, LengthIsPaddedAndTheBufferIsReused)
{
    Rig rig;
    int first = 0;
    const char* a = rig.paraMan->writeState(&first, nullptr);
    int second = 0;
    const char* b = rig.paraMan->writeState(&second, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(a, static_cast<size_t>(first)), std::string(b, static_cast<size_t>(second)));
    // Text area padded to a multiple of 4: the binary header starts at that boundary minus one.
    const size_t header = std::string(a, static_cast<size_t>(first)).find("\n\n// Section");
    const std::string text(a, static_cast<size_t>(first));
    const size_t textEnd = text.find("Song=4\n") + 7;
    EXPECT_EQ((textEnd + 1 + 3) / 4 * 4 - 1, header + 0) << text.substr(textEnd - 10, 20);
}

// Debug flag 3 dumps every state written into "State.out.txt" of the user's data folder, replaced whole: a shorter
// dump after a longer one leaves nothing of it behind.
TEST(StateWriter, TheStateDumpIsReplacedWhole)
{
    char pattern[] = "/tmp/qdx2_dump_XXXXXX";
    const std::string home = mkdtemp(pattern);
    HomeEnvironment environment(home);
    std::filesystem::create_directories(home + "/data/Varnel");
    const std::string dump = home + "/data/Varnel/State.out.txt";
    // The dump of a state: its bytes as signed numbers, 32 to a line.
    auto dumpOf = [](const std::string& state) {
        std::string out = "int initStateSize = " + std::to_string(state.size()) + ";\n\nchar init_state[] = {\n";
        for (size_t i = 0; i < state.size(); ++i)
            out += (i % 32 == 0 ? "\n" : "") + std::to_string(static_cast<signed char>(state[i])) + ",";
        return out + "\n};\n\n";
    };
    auto read = [&dump] {
        std::ifstream in(dump, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        Rig rig;
        const AM_ProductNames names{"QDX2", "QDXc", "Varnel"};
        rig.paraMan->setProductNames(&names);
        rig.engine.setDebugFlag(3, 1);
        const std::string longer = rig.write(std::string(300, 'x').c_str()); // a long prefix
        EXPECT_EQ(read(), dumpOf(longer));
        const std::string shorter = rig.write();
        EXPECT_EQ(read(), dumpOf(shorter));
    }
    std::filesystem::remove_all(home);
}

} // namespace
