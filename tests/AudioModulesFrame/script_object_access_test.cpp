// Script object access: dotted paths to parameters, numbered modules and parameters, attributes, module
// methods and the string-addressed property calls, over a real parameter manager.

#include "AudioModulesFrame/AMM_ParamProperty.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "script_test_support.h"
#include "test_audio_man.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::TestModule;
using scripttest::CapturedOutput;
using scripttest::Script;

// Both counts come from plain fields that Rig fills in once the modules are numbered. While
// paraMan is still null the parameter count reads 0, so a query during construction gets an
// answer.
class Engine : public enginetest::TestAudioMan {
public:
    int getNumModules() override { return moduleCount; }
    int getNumParameters(bool) override { return paraMan ? paraMan->getParameterCount() : 0; }
    int moduleCount = 0;
    AM_ParaMan* paraMan = nullptr;
};

// One recorded call. Arguments are split by type, so their order is kept within floats and within
// ints but not between the two. The target is the object that selectTarget() gave at the moment of
// the call.
struct MethodCall {
    int result;
    std::vector<float> floats;
    std::vector<int> ints;
    AM_AudioObject* target;
};

// A method "setThing" (int result; int, float arguments) recording its calls.
class SetThing : public AM_AudioObjectMethod {
public:
    // The first signature letter is the result type and the rest are the arguments: "IIF" returns
    // an int and takes an int and a float. The log belongs to the caller and must outlive the
    // method.
    SetThing(const char* signature, std::vector<MethodCall>* log) : AM_AudioObjectMethod(signature), calls(log) {}
    int callInt() override
    {
        MethodCall call{1, {}, {}, selectTarget()};
        for (int k = 0; k < argumentCount(); ++k) {
            // letters[0] is the result, so argument k has its letter at k + 1. A capital F goes to
            // floats; the lowercase letters of "Ifi" take the other branch, which is why array
            // arguments show up in ints.
            if (letters[k + 1] == 'F')
                call.floats.push_back(floatArgument(k));
            else
                call.ints.push_back(intArgument(k));
        }
        calls->push_back(call);
        // The call is already in the log here, so the first call gives 41, the second 42 and so
        // on. The tests use this number to tell which call produced a script value.
        return 40 + static_cast<int>(calls->size());
    }
    // Records through callInt() and adds a half, so a float result can't be mistaken for an int
    // one: the third call gives 43.5.
    float callFloat() override { return static_cast<float>(callInt()) + 0.5f; }
    std::vector<MethodCall>* calls;
};

class Envelope : public TestModule {
public:
    Envelope(AM_AudioMan* engine, const char* name, std::vector<MethodCall>* log) : TestModule(engine, name, 0, 16), calls(log)
    {
        addParameter("Rate", k_continuous, 0, 10, 1);
    }
    // Maps the method name to a signature and makes a fresh object for each lookup; null means the
    // name isn't known. "badLetter" carries the letter X on purpose, to provoke the signature
    // error -64.
    AM_AudioObjectMethod* createScriptMethod(const char** names, int count) override
    {
        lastCount = count;
        const std::string method = names[0];
        if (method == "setThing")
            return new SetThing("IIF", calls);
        if (method == "getFloat")
            return new SetThing("FF", calls);
        if (method == "noArgs")
            return new SetThing("I", calls);
        if (method == "badLetter")
            return new SetThing("IX", calls);
        if (method == "arrays")
            return new SetThing("Ifi", calls);
        return nullptr;
    }
    std::vector<MethodCall>* calls;
    int lastCount = 0;
};

// A module with a data-block parameter that answers the three script hooks.
class Blocky : public TestModule, public AM_ScriptPropertyOwner {
public:
    // The tests address this module as Blocky, the part of its name after the colon, not as Blk.
    explicit Blocky(AM_AudioMan* engine) : TestModule(engine, "Blk: Blocky", 0, 64)
    {
        addParameter("Data", k_complex, 0, 16, 0);
    }
    // names holds the whole path, so Blocky.Data.x arrives as three names with x at position 2.
    // The value is stored before the path is checked, so written also shows a call that is
    // refused.
    bool setScriptProperty(int local, const char* const* names, int count, float value) override
    {
        written = value;
        return local == 0 && count == 3 && std::string(names[2]) == "x";
    }
    // Answers 12.5 for local parameter 0 without looking at the names, a value that differs from
    // the parameter's default of 0.
    bool getScriptProperty(int local, const char* const*, int, float* out) override
    {
        *out = 12.5f;
        return local == 0;
    }
    // summed is set before the path is checked, so "go" and "stop" both leave 1 + 2 + 3 = 6 there;
    // the returned bool tells them apart.
    bool callScriptMethod(int, const char* const* names, int count, const float values[3]) override
    {
        summed = values[0] + values[1] + values[2];
        return count == 3 && std::string(names[2]) == "go";
    }
    float written = 0.0f;
    float summed = 0.0f;
};

// Member order matters. The engine comes first because the modules below take its address, owner
// follows root because it is initialised from it, and keyWords comes last so that it is destroyed
// before owner deletes root.
struct Rig {
    Engine engine;
    TestModule* root = new TestModule(&engine, "main: Main Loop Circuit", 0, 16);
    std::unique_ptr<TestModule> owner{root};
    AM_ParaMan* paraMan = new AM_ParaMan(&engine, 0, 0, 0);
    TestModule* delays[4];
    TestModule* mix = new TestModule(&engine, "Mix: Mix", 0, 64);
    std::vector<MethodCall> calls;
    Envelope* env1 = new Envelope(&engine, "Env1: Env1", &calls);
    Envelope* env2 = new Envelope(&engine, "Env2: Env2", &calls);
    Blocky* blocky = new Blocky(&engine);
    enginetest::Numbering numbering;
    enginetest::Block block;
    std::unique_ptr<ParamKeyWords> keyWords;

    // Builds the tree, numbers it, then assigns memory and fills the parameter tables. Every
    // module has to be added before numberModules(), because the module pointers and counts handed
    // to the engine come from that numbering. keyWords is made last, over the finished manager.
    Rig()
    {
        root->setHost(engine.host());
        root->addModule(paraMan);
        for (int k = 0; k < 4; ++k) {
            const std::string name = "Delay" + std::to_string(k + 1) + ": Delay" + std::to_string(k + 1);
            delays[k] = new TestModule(&engine, name.c_str(), 0, 16);
            // After the type come minimum, maximum and default: Time runs from 0 to 1000 and
            // starts at 100, which the nested load test relies on.
            delays[k]->addParameter("Time", k_continuous, 0, 1000, 100);
            delays[k]->addParameter("Mode", k_integer, 0, 3, 1);
            delays[k]->addParameter("Level", k_meter, 0, 1, 0);
            root->addModule(delays[k]);
        }
        // Gain1 to Gain8 take local indexes 0 to 7 and the four taps 8 to 11. A gain's number is
        // therefore one above its local index, and "Tap2 Right" is 11.
        for (int k = 1; k <= 8; ++k)
            mix->addParameter(("Gain" + std::to_string(k)).c_str(), k_continuous, -100, 100, 0);
        for (const char* name : {"Tap1 Left", "Tap1 Right", "Tap2 Left", "Tap2 Right"})
            mix->addParameter(name, k_continuous, 0, 1, 0);
        root->addModule(mix);
        root->addModule(env1);
        root->addModule(env2);
        root->addModule(blocky);
        engine.info.sampleRate = 44100.0f;
        numbering = enginetest::numberModules(engine);
        engine.info.modulePointers = numbering.modules.data();
        engine.info.moduleCount = numbering.moduleCounter;
        engine.moduleCount = numbering.moduleCounter;
        engine.paraMan = paraMan;
        block = enginetest::assignMemory(root, &engine.info);
        paraMan->initParameterTables(&engine.info);
        keyWords = std::make_unique<ParamKeyWords>(paraMan);
    }

    // Turns a module's local parameter number into the global index that the manager uses. Valid
    // once the constructor has numbered the modules.
    int index(AM_AudioObject* module, int local) { return module->getFirstParameterIndex() + local; }
    void set(int index, float value) { paraMan->setParam(index, value, 44100.0f, true); }
    float value(int index) { return paraMan->getParameterValue(index, false); }
};

// The delays hold 10, 20, 30 and 40, so each value read back names the delay it came from. The
// script uses both variables and literals in the brackets, and both have to follow the same count
// from 1.
TEST(ScriptObjectAccess, NumberedModulesAddressTheirParameters)
{
    Rig rig;
    for (int k = 0; k < 4; ++k)
        rig.set(rig.index(rig.delays[k], 0), 10.0f * (k + 1));
    Script s(rig.keyWords.get());
    s.run("int i = 2; float t2 = Delay[i].Time; i = 0; float t0 = Delay[i].Time; float t1 = Delay[1].Time;\n"
          "i = 5; float t5 = Delay[i].Time; Delay[i].Time = 999; Delay[3].Time = 55; int m = Delay[4].Mode;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("t2"), 20.0f);
    EXPECT_EQ(s.f("t0"), 10.0f); // 0 and 1 both select the first
    EXPECT_EQ(s.f("t1"), 10.0f);
    EXPECT_EQ(s.f("t5"), 0.0f); // above the count: nothing
    EXPECT_EQ(rig.value(rig.index(rig.delays[2], 0)), 55.0f);
    // Still 40: the write of 999 through Delay[5] was dropped, not clamped to the last delay.
    EXPECT_EQ(rig.value(rig.index(rig.delays[3], 0)), 40.0f);
    EXPECT_EQ(s.i("m"), 1);
}

// Gain number k holds the value k, so a read of the wrong gain shows at once. Brackets stand for
// the digits inside a parameter name: Gain[3] is "Gain3", and Tap[2].Right is "Tap2 Right", with
// the dot in place of the space.
TEST(ScriptObjectAccess, NumberedAndSubParameters)
{
    Rig rig;
    for (int k = 0; k < 8; ++k)
        rig.set(rig.index(rig.mix, k), static_cast<float>(k + 1));
    rig.set(rig.index(rig.mix, 11), 0.75f); // "Tap2 Right"
    Script s(rig.keyWords.get());
    s.run("float g = Mix.Gain[3]; int j = 8; float g8 = Mix.Gain[j]; j = 9; float g9 = Mix.Gain[j];\n"
          "float tap = Mix.Tap[2].Right; Mix.Gain[2] = -7; float plain = Mix.Gain5;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("g"), 3.0f);
    EXPECT_EQ(s.f("g8"), 8.0f);
    // There is no Gain9; the read gives 0 and the section goes on, as with a module number that is
    // too high.
    EXPECT_EQ(s.f("g9"), 0.0f);
    EXPECT_EQ(s.f("tap"), 0.75f);
    EXPECT_EQ(s.f("plain"), 5.0f);
    EXPECT_EQ(rig.value(rig.index(rig.mix, 1)), -7.0f);
}

// Module and Parameter count from 0, unlike Delay[n], which counts from 1. So
// Global.Parameter[i].id has to give back i; the script's loop checks this for every parameter and
// reports through ok.
TEST(ScriptObjectAccess, ModuleAndGlobalProperties)
{
    Rig rig;
    const int delay2 = rig.delays[1]->getModuleIndex();
    Script s(rig.keyWords.get());
    s.run("int n0 = Module[0].numParameters; int nm = Global.numModules; int np = Global.numParameters;\n"
          "int id2 = Delay[2].id; int ok = 1; int i;\n"
          "for (i = 0; i < Global.numParameters; i++) { if (Global.Parameter[i].id != i) ok = 0; }\n"
          "int k = Mix.id; int mixCount = Mix.numParameters; int none = Module[99].id;");
    EXPECT_EQ(s.error(), 0);
    AM_AudioObject* first = AM_scriptModuleAt(rig.paraMan, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s.i("n0"), first->getNumParameters(false));
    EXPECT_EQ(s.i("nm"), rig.numbering.moduleCounter);
    EXPECT_EQ(s.i("np"), rig.paraMan->getParameterCount());
    EXPECT_EQ(s.i("id2"), delay2);
    EXPECT_EQ(s.i("ok"), 1);
    EXPECT_EQ(s.i("k"), rig.mix->getModuleIndex());
    EXPECT_EQ(s.i("mixCount"), 12);
    // A module number out of range is reported in the output but is no script error, so error() is
    // still 0 and the id reads as 0.
    EXPECT_EQ(s.i("none"), 0);
    EXPECT_TRUE(s.output.contains("NO MODULE FOUND! 99"));
}

// Writes to a meter or an attribute are dropped without ending the section: after the assignments
// to Level and Time.min the script still goes on to set Time to 250.
TEST(ScriptObjectAccess, AttributesAndReadOnlyTargets)
{
    Rig rig;
    const int time = rig.index(rig.delays[0], 0);
    const int level = rig.index(rig.delays[0], 2);
    Script s(rig.keyWords.get());
    s.run("float lo = Delay1.Time.min; float hi = Delay1.Time.max; int id = Delay1.Time.id;\n"
          "int type = Delay1.Mode.type; int owner = Delay1.Time.moduleID; int modeMax = Delay1.Mode.max;\n"
          "Delay1.Level = 0.5; Delay1.Time.min = 3; Delay1.Time = 250;\n"
          "int mp = Delay[2].Parameter[0].id; int d3 = Delay3.id; Module[d3].Parameter[0] = 321;\n"
          "int p = 5; Module[d3].Parameter[p] = 1;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("lo"), 0.0f);
    EXPECT_EQ(s.f("hi"), 1000.0f);
    EXPECT_EQ(s.i("id"), time);
    EXPECT_EQ(s.i("type"), k_integer);
    EXPECT_EQ(s.i("owner"), rig.delays[0]->getModuleIndex());
    EXPECT_EQ(s.i("modeMax"), 3);
    EXPECT_EQ(rig.paraMan->getParameterInfo(time)->minValue, 0.0f); // attributes are read-only
    EXPECT_EQ(rig.value(level), 0.0f);                              // meters are not written
    EXPECT_EQ(rig.value(time), 250.0f);
    EXPECT_TRUE(s.output.contains("setting Parameter"));
    EXPECT_EQ(s.i("mp"), rig.index(rig.delays[1], 0));
    // Delay3.id used as a Module[] number reaches the same delay. The later write with p = 5 is
    // past its three parameters, so 321 stays in Time and the section has no error.
    EXPECT_EQ(rig.value(rig.index(rig.delays[2], 0)), 321.0f);
    EXPECT_TRUE(s.output.contains("Module 'Delay3: Delay3' has 3 Params, 0 is 'Time'"));
}

TEST(ScriptObjectAccess, UnresolvedPathsFailTheSection)
{
    Rig rig;
    struct Case {
        const char* text;
        int code;
    };
    // -68 covers a module, parameter, attribute or method name that can't be resolved. The calls
    // then give -64 for an unusable signature letter, -67 for too few arguments and -66 for too
    // many, or for a first argument in its own parentheses. Assigning to a call's result gives
    // -31.
    const Case cases[] = {
        {"float x = Nope.Time;", -68},
        {"float x = Delay1.Nope;", -68},
        {"float x = Delay1.Time.nope;", -68},
        {"float x = Module[1].Time;", -68},
        {"float x = Global.what;", -68},
        {"float x = Delay1.nope(1);", -68},
        {"int x = Env1.badLetter(1);", -64},
        {"int x = Env1.setThing(1);", -67},
        {"int x = Env1.noArgs(1);", -66},
        {"int x = Env1.setThing((1), 2);", -66},
        {"int x = Env1.setThing(1, 2) = 3;", -31},
    };
    for (const Case& c : cases) {
        // A fresh Script for each text keeps its output apart, so error() can't return a code left
        // by an earlier case. Its destructor releases the machine before the next one uses the
        // same table.
        Script s(rig.keyWords.get());
        s.run(c.text);
        EXPECT_EQ(s.error(), c.code) << c.text;
    }
}

TEST(ScriptObjectAccess, ModuleMethodsGetTheirArgumentsAndTarget)
{
    Rig rig;
    Script s(rig.keyWords.get());
    s.run("int k = 2; int r = Env[k].setThing(3, 1.5); int r1 = Env1.setThing(7 + 1, 2); float f = Env1.getFloat(2);\n"
          "int n = Env1.noArgs(); float arr[2]; int ia[3]; int q = Env1.arrays(arr, ia);");
    EXPECT_EQ(s.error(), 0);
    // Five calls in script order, numbered 41 to 45 by their results. ASSERT stops the test if one
    // is missing, because calls[4] is read below.
    ASSERT_EQ(rig.calls.size(), 5u);
    EXPECT_EQ(rig.calls[0].target, rig.env2);
    EXPECT_EQ(rig.calls[0].ints, std::vector<int>{3});
    EXPECT_EQ(rig.calls[0].floats, std::vector<float>{1.5f});
    EXPECT_EQ(s.i("r"), 41);
    EXPECT_EQ(rig.calls[1].target, rig.env1);
    EXPECT_EQ(rig.calls[1].ints, std::vector<int>{8});
    EXPECT_EQ(rig.calls[1].floats, std::vector<float>{2.0f});
    EXPECT_EQ(s.f("f"), 43.5f);
    EXPECT_EQ(s.i("n"), 44);
    EXPECT_EQ(rig.calls[4].ints, (std::vector<int>{0, 0})); // whole arrays travel as their slots
    // The module part of the path is taken off before createScriptMethod() sees it: Env1.arrays
    // arrives as the single name "arrays".
    EXPECT_EQ(rig.env1->lastCount, 1);
    EXPECT_TRUE(s.output.contains("Adding to AM_AudioObjectMethod: 'Env2: Env2'"));
}

TEST(ScriptObjectAccess, SplittingNames)
{
    CapturedOutput output;
    KeyWordMan table;
    // Nine parts meet room for eight. Parts 0 to 6 hold a to g and part 7 ends up as i, so h is
    // the one lost, and the count stays at 8.
    EXPECT_EQ(table.splitName("a.b.c.d.e.f.g.h.i"), 8);
    EXPECT_STREQ(table.part(7), "i");
    EXPECT_STREQ(table.part(6), "g");
    EXPECT_TRUE(output.contains("Eeeek, more than 7 dots in an Object."));
    EXPECT_EQ(table.splitName("Delay@.Time"), 2);
    EXPECT_STREQ(table.part(0), "Delay@");
    // A part keeps at most 31 characters; a longer name is cut, not refused.
    EXPECT_EQ(table.splitName(std::string(100, 'x').c_str()), 1);
    EXPECT_EQ(std::string(table.part(0)).size(), 31u);
}

TEST(ScriptObjectAccess, StringAddressedPropertiesAndMethods)
{
    Rig rig;
    CapturedOutput output;
    ParamKeyWords& kw = *rig.keyWords;
    const int time2 = rig.index(rig.delays[1], 0);
    rig.set(time2, 123.0f);
    float out = 0.0f;
    EXPECT_TRUE(kw.readProperty("Delay2.Time", &out));
    EXPECT_EQ(out, 123.0f);
    EXPECT_TRUE(kw.readProperty("Delay2.Time.max", &out));
    EXPECT_EQ(out, 1000.0f);
    EXPECT_TRUE(kw.readProperty("Delay2.Time.id", &out));
    EXPECT_EQ(out, static_cast<float>(time2));
    EXPECT_TRUE(kw.readProperty("Delay2.id", &out));
    EXPECT_EQ(out, static_cast<float>(rig.delays[1]->getModuleIndex()));
    EXPECT_TRUE(kw.readProperty("Mix.NumParameters", &out));
    EXPECT_EQ(out, 12.0f);
    // The value comes from Blocky::getScriptProperty(), not from the parameter's own number.
    EXPECT_TRUE(kw.readProperty("Blocky.Data", &out));
    EXPECT_EQ(out, 12.5f);
    EXPECT_FALSE(kw.readProperty("Delay2.Parameter0", &out));
    // An unknown first name counts as read, with the value 1, so a true result doesn't prove that
    // the object exists. The write to Nope.Time below is accepted in the same way.
    EXPECT_TRUE(kw.readProperty("Something.else", &out));
    EXPECT_EQ(out, 1.0f);
    EXPECT_TRUE(kw.readProperty("Modulator.count", &out));
    EXPECT_EQ(out, static_cast<float>(rig.paraMan->getModSourceTableSize()));
    EXPECT_FALSE(kw.readProperty("Modulator.nothing", &out));

    EXPECT_TRUE(kw.writeProperty("Delay2.Time", 77.0f));
    EXPECT_EQ(rig.value(time2), 77.0f);
    // An integer parameter drops the fraction: 2.7 is stored as 2, not rounded to 3.
    EXPECT_TRUE(kw.writeProperty("Delay2.Mode", 2.7f));
    EXPECT_EQ(rig.value(rig.index(rig.delays[1], 1)), 2.0f);
    EXPECT_FALSE(kw.writeProperty("Delay2.Level", 0.5f));
    EXPECT_TRUE(output.contains("ERROR: Can't write numerical value to  Delay2.Level"));
    EXPECT_TRUE(kw.writeProperty("Nope.Time", 1.0f));
    EXPECT_TRUE(kw.writeProperty("Blocky.Data.x", 4.0f));
    EXPECT_EQ(rig.blocky->written, 4.0f);

    EXPECT_EQ(kw.callMethod("Blocky.Data.go", 1, 2, 3), 1);
    EXPECT_EQ(rig.blocky->summed, 6.0f);
    EXPECT_EQ(kw.callMethod("Blocky.Data.stop", 1, 2, 3), 0);
    EXPECT_TRUE(output.contains("ERROR: No method for Blocky.Data.stop"));
    // Neither path reaches a hook: Time belongs to a module without them, and "Delay2" names no
    // parameter at all.
    EXPECT_EQ(kw.callMethod("Delay2.Time.go", 1, 2, 3), 0);
    EXPECT_EQ(kw.callMethod("Delay2", 1, 2, 3), 0);
}

// Two machines share one keyword table. The inner one adds its own accessors and functions and
// takes them away when its scope ends, and the outer machine's get() has to keep working through
// that.
TEST(ScriptObjectAccess, ANestedLoadKeepsTheOuterMachinesAccessors)
{
    Rig rig;
    rig.set(rig.index(rig.delays[0], 0), 5.0f);
    Script outer(rig.keyWords.get());
    outer.run("float get() { return Delay1.Time; } float a = get();");
    EXPECT_EQ(outer.f("a"), 5.0f);
    {
        Script inner(rig.keyWords.get());
        inner.run("float b = Delay1.Time + Delay2.Time; float get2() { return 1; }");
        // 5 from Delay1, set above, plus the default 100 of Delay2.
        EXPECT_EQ(inner.f("b"), 105.0f);
        inner.run("float c = get();"); // another load's functions are not callable
        EXPECT_EQ(inner.error(), -63);
    }
    // A changed value shows that get() still reads the live parameter after the inner release, not
    // the 5 it returned before.
    rig.set(rig.index(rig.delays[0], 0), 6.0f);
    outer.run("a = get();");
    EXPECT_EQ(outer.f("a"), 6.0f);
    // With both machines released the shared table must be empty. Script's destructor calls
    // release() again later, so a second call has to be harmless.
    outer.machine->release();
    EXPECT_EQ(rig.keyWords->firstAccessor(), nullptr);
    EXPECT_EQ(rig.keyWords->firstSymbol(), nullptr);
}

} // namespace
