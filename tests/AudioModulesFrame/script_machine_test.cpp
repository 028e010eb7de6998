// The script machine: run-time behaviour of the instruction set, the built-ins, user-function calls, and the
// limits that keep outside scripts from hanging or crashing the loading thread.

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using scripttest::Script;

TEST(ScriptMachine, StartsAtScopeDepthOneAndLevelZero)
{
    Script s;
    EXPECT_EQ(s.machine->getScopeDepth(), 1);
    EXPECT_EQ(s.machine->getScopeLevel(), 0);
    s.run("{ int a; { int b;"); // blocks left open by a section close with it
    EXPECT_EQ(s.machine->getScopeDepth(), 1);
    EXPECT_FALSE(s.has("a"));
}

// n goes 0 to 1 and m goes 5 to 6. Running the statement after the if twice would give 2 and 7.
TEST(ScriptMachine, BranchNotTakenContinuesOnce)
{
    Script s;
    s.run("int n = 0; if (0) n = 5; n += 1; int m = 0; if (1) m = 5; m += 1;");
    EXPECT_EQ(s.i("n"), 1);
    EXPECT_EQ(s.i("m"), 6);
}

// Indices held in variables can only be checked while the script runs, and the constant ones
// follow the same rule: no error is raised, reads give 0, and the elements compared below still
// hold their initial values after four writes of 9.
TEST(ScriptMachine, ArrayIndicesOutsideTheArrayReadZeroAndWriteNothing)
{
    Script s;
    s.run("float a[3] = { 1, 2, 3 }; int i = -1; int j = 3;\n"
          "float below = a[i]; float above = a[j]; a[i] = 9; a[j] = 9; a[-5] = 9; a[100000] = 9;\n"
          "int b[2] = { 4, 5 }; int c = b[2] + b[-1];");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("below"), 0.0f);
    EXPECT_EQ(s.f("above"), 0.0f);
    EXPECT_EQ(s.f("a", 0), 1.0f);
    EXPECT_EQ(s.f("a", 1), 2.0f);
    EXPECT_EQ(s.f("a", 2), 3.0f);
    EXPECT_EQ(s.i("c"), 0);
}

TEST(ScriptMachine, IntegerEdgesAreDefined)
{
    Script s;
    // Several of these operations are undefined in C++, so the machine has to settle the result
    // itself. 7 / 0 gives 0, the largest int plus 1 wraps to the smallest, and the smallest
    // divided by -1 or negated stays as it is, since 2147483648 doesn't fit. A shift by 33 acts as
    // a shift by 1, hence 2.
    s.run("int z = 0; int d = 7 / z; int big = 2147483647; int wrap = big + 1; int min = -2147483647 - 1;\n"
          "int q = min / -1; int neg = -min; float huge = 1e30; int h = 3000000000.0; int n = -3000000000.0;\n"
          "float nan = 0.0 / 0.0; int fromNan = nan; int s = 1 << 33;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("d"), 0);
    EXPECT_EQ(s.i("wrap"), INT32_MIN);
    EXPECT_EQ(s.i("q"), INT32_MIN);
    EXPECT_EQ(s.i("neg"), INT32_MIN);
    EXPECT_EQ(s.i("h"), INT32_MAX); // float to int saturates
    EXPECT_EQ(s.i("n"), INT32_MIN);
    EXPECT_EQ(s.i("fromNan"), 0);
    EXPECT_EQ(s.i("s"), 2); // shift counts are taken modulo 32
}

TEST(ScriptMachine, BuiltinFunctions)
{
    struct Case {
        const char* expression;
        float expected;
    };
    // The second argument of clamp is a symmetric bound: 5 becomes 2 and -5 becomes -2. The square
    // root of a negative number is 0, not NaN. Integer literals are accepted where a function
    // works on floats.
    const Case cases[] = {
        {"abs(-2.5)", 2.5f},
        {"clamp(5, 2)", 2.0f},
        {"clamp(-5, 2)", -2.0f},
        {"clamp(1, 2)", 1.0f},
        {"max(1, 3)", 3.0f},
        {"min(1, 3)", 1.0f},
        {"pow(2, 10)", 1024.0f},
        {"pow2(3)", 8.0f},
        {"sqrt(16)", 4.0f},
        {"sqrt(-4)", 0.0f},
        {"ln(1)", 0.0f},
        {"log2(8)", 3.0f},
        {"log10(1000)", 3.0f},
        {"sin(0)", 0.0f},
        {"cos(0)", 1.0f},
        {"tan(0)", 0.0f},
        {"atan(0)", 0.0f},
        {"tanh(0)", 0.0f},
        {"paramTest(1.5, 2, 3.5, 4, 5, 6.5)", 1.5f},
        {"max(min(5, 2), abs(-1)) + 1", 3.0f},
    };
    for (const Case& c : cases) {
        // A fresh machine for each case, because declaring r twice on one machine is a compile
        // error.
        Script s;
        s.run(("float r = " + std::string(c.expression) + ";").c_str());
        EXPECT_EQ(s.error(), 0) << c.expression;
        EXPECT_NEAR(s.f("r"), c.expected, 1e-5f) << c.expression;
    }
    // The result shows only the first argument. The log line proves that all six arrive in order
    // when int and float parameters are mixed.
    Script p;
    p.run("float r = paramTest(1.5, 2, 3.5, 4, 5, 6.5);");
    EXPECT_TRUE(p.output.contains("paramTest( 1.50, 2, 3.50, 4, 5, 6.50 )"));
}

TEST(ScriptMachine, RandDrawsFromTheSharedNoiseWords)
{
    // The noise words are state outside the machine, so they must be reset before the draws can be
    // predicted.
    AM_resetNoiseWords();
    uint32_t u = 0;
    uint32_t w = 0;
    std::vector<float> expected;
    // Repeats the generator step by step. The low 23 bits of w become the mantissa of a float from
    // 1 up to but not including 2; subtracting 1 and scaling gives a value from 10 up to 20.
    for (int k = 0; k < 3; ++k) {
        u += 0x3336A4C3u;
        w = (w ^ 0x8C52Fu) + u;
        const float unit = std::bit_cast<float>((w & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
        expected.push_back(10.0f + 10.0f * unit);
    }
    Script s;
    s.run("float a = rand(10, 20); float b = rand(10, 20); float c = rand(10, 20);");
    // Compared exactly: a different rounding, or one extra draw between the calls, would break the
    // match.
    EXPECT_EQ(s.f("a"), expected[0]);
    EXPECT_EQ(s.f("b"), expected[1]);
    EXPECT_EQ(s.f("c"), expected[2]);
    // Leaves the words in their reset state for whatever draws next.
    AM_resetNoiseWords();
}

TEST(ScriptMachine, EmptyFunctionReturnsRegisterZero)
{
    Script s;
    s.run("float g(float a) { } float y = g(4.5); ?>");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("y"), 4.5f); // the argument sat in float register 0
    // The same holds for ints: with no return statement the caller picks up the argument 6. This
    // also defines a second function on the same machine, which needs a section of its own.
    s.run("int h(int b) { } int k = h(6);");
    EXPECT_EQ(s.i("k"), 6);
}

TEST(ScriptMachine, IntReturnAfterAnIfConditionReachesTheCaller)
{
    Script s;
    // The condition and the result are both ints, so a condition value left in the result's place
    // would show as 1 or 0 instead of 7 or 9.
    s.run("int pick(int c) { if (c) return 7; return 9; } int a = pick(1); int b = pick(0);");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("a"), 7);
    EXPECT_EQ(s.i("b"), 9);
}

TEST(ScriptMachine, EndlessLoopsStopAfterTheChainLimit)
{
    Script s;
    // i = i keeps the condition true for ever. The variable after is declared when the section
    // compiles, so it can be read below, but its assignment isn't reached and it stays 0.
    s.run("int i; int n = 0; for (i = 0; i < 1; i = i) { n += 1; } int after = 1;");
    EXPECT_TRUE(s.output.contains("stopped machine after 100000 instruction chains"));
    // A lower bound, since one pass of the loop takes more than one chain and the exact number
    // isn't part of the contract.
    EXPECT_GE(s.i("n"), 30000);
    EXPECT_EQ(s.i("after"), 0);

    Script f;
    // Here the limit is hit inside a function. The function returns first and then the calling
    // code stops too, so both messages appear and y = 2 is not run.
    f.run("float spin() { int k; for (k = 0; k < 1; k = k) { k = 0; } return 1; } float y = spin(); y = 2;");
    EXPECT_TRUE(f.output.contains("returning from function after 100000 instruction chains"));
    EXPECT_TRUE(f.output.contains("stopped machine after 100000 instruction chains"));
    EXPECT_NE(f.f("y"), 2.0f);
}

TEST(ScriptMachine, LoopsWithoutStatementsAndRunawayRecursionStop)
{
    Script loop;
    // An empty body with an empty condition is stopped by the separate limit on single
    // instructions, not by the one on chains.
    loop.run("int after = 0; for (;;) { } after = 1;");
    EXPECT_TRUE(loop.output.contains("stopped machine after 25600000 instructions"));
    EXPECT_EQ(loop.i("after"), 0);

    Script recursion;
    // Each call makes another before it can return, so the nesting limit ends the run. Neither
    // assignment to y takes place and it keeps 0.
    recursion.run("float r(float a) { return r(a + 1); } float y = r(1); y = 5;");
    EXPECT_TRUE(recursion.output.contains("user-function calls nested too deeply"));
    EXPECT_EQ(recursion.f("y"), 0.0f);
    // The machine is usable after a stop: the next section runs.
    recursion.run("y = 6;");
    EXPECT_EQ(recursion.f("y"), 6.0f);
}

TEST(ScriptMachine, FixedCapacitiesEndWithAnError)
{
    Script vars;
    std::string text;
    // The names run from v0 to v256, so the first 256 fit and the last one fails.
    for (int k = 0; k < 257; ++k)
        text += "float v" + std::to_string(k) + ";";
    vars.run(text.c_str());
    // Other faulty declarations give -15 too, so the log text is needed to show that the capacity
    // was the cause.
    EXPECT_EQ(vars.error(), -15);
    EXPECT_TRUE(vars.output.contains("OUT OF MEMORY ERROR: can't create float v256"));

    Script arrays;
    text.clear();
    // Arrays have a smaller limit of their own: a0 to a15 fit and a16 is refused.
    for (int k = 0; k < 17; ++k)
        text += "int a" + std::to_string(k) + "[2];";
    arrays.run(text.c_str());
    EXPECT_EQ(arrays.error(), -15);
    EXPECT_TRUE(arrays.output.contains("OUT OF MEMORY ERROR: can't create int array a16"));

    Script huge;
    huge.run("float a[99999999];");
    EXPECT_EQ(huge.error(), -15);
    EXPECT_TRUE(huge.output.contains("OUT OF MEMORY ERROR: can't create float array a[ 99999999 ]"));

    // The instructions of one load are shared by its sections; a section that would overflow them fails.
    Script code;
    code.run("float x = 0;");
    text.clear();
    for (int k = 0; k < 4000; ++k)
        text += "x = x + 1;";
    // The first 4000 statements fit and stay in the instruction store. The same text again no
    // longer fits beside them, and since a failed section runs nothing, x remains 4000 instead of
    // growing.
    code.run(text.c_str());
    EXPECT_EQ(code.error(), 0);
    EXPECT_EQ(code.f("x"), 4000.0f);
    code.run(text.c_str());
    EXPECT_EQ(code.error(), ScriptMachine::Error_CodeTooLong);
    EXPECT_EQ(code.f("x"), 4000.0f);
    EXPECT_LE(code.machine->instructionCount(), ScriptMachine::kMaxInstructions);
}

TEST(ScriptMachine, DeepNestingIsAnErrorNotAStackOverflow)
{
    Script parens;
    // A compiler that follows nesting by recursion would use native stack for each of the 5000
    // levels, so it has to give up with an error well before that.
    parens.run(("float x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";").c_str());
    EXPECT_EQ(parens.error(), ScriptMachine::Error_NestedTooDeeply);

    Script ifs;
    std::string text = "int x = 0;";
    // An inner if doesn't close the outer body, so these nest 5000 deep although there are no
    // braces.
    for (int k = 0; k < 5000; ++k)
        text += "if (1) ";
    text += "x = 1;";
    ifs.run(text.c_str());
    EXPECT_EQ(ifs.error(), ScriptMachine::Error_NestedTooDeeply);
}

TEST(ScriptMachine, TooManyLiveRegistersAtAUserCallIsAnError)
{
    Script s;
    std::string text = "float id(float a) { return a; } float x = 0";
    // Each bracketed sum leaves a float temporary that is still needed when id(1) is called. Such
    // values must survive the call, and forty are more than can be kept.
    for (int k = 0; k < 40; ++k)
        text += " + (1.0 + 0)";
    text += " + id(1);";
    s.run(text.c_str());
    EXPECT_EQ(s.error(), ScriptMachine::Error_TooManyLiveRegisters);
}

TEST(ScriptMachine, ReleaseLogsVariablesAndIsIdempotent)
{
    Script s;
    s.run("float f = 1.5; int i = 3; int a[2] = { 7, 8 };");
    // Release writes the final values to the log, floats with two decimals and arrays element by
    // element.
    s.machine->release();
    EXPECT_TRUE(s.output.contains("f = 1.50"));
    EXPECT_TRUE(s.output.contains("i = 3"));
    EXPECT_TRUE(s.output.contains("a[  1 ] = 8"));
    s.machine->release();
    // The return value is the number of characters consumed, so 0 means the text wasn't even
    // started.
    EXPECT_EQ(s.run("int late = 1;"), 0); // a released machine compiles nothing
}

// Truncated and garbled sections must never crash, overrun or hang (run under AddressSanitizer and UBSan).
TEST(ScriptMachine, TruncatedAndGarbledScriptsAreSafe)
{
    // Valid scripts that cover loops, arrays, recursion, else branches, built-ins, comments and
    // module access, so that small edits land in many different parts of the compiler.
    const std::vector<std::string> corpus = {
        "float x = 1.5f; x += 2; int i = 7 / 2; float y = x++ + 1; ?>",
        "int a[3] = { 1, 2, 3 }; int i; for (i = 0; i < 3; i++) { a[i] = a[i] * 2; if (a[i] > 3) break; } ?>",
        "float f(float a) { if (a > 1) return a * f(a - 1); return 1; } float r = f(5); ?>",
        "int i; int n = 0; for (i = 0; i < 3; i++) if (i > 0) n += 1; else n -= 1; n += 10; ?>",
        "float x = sin(1) + max(2, pow(2, 3)) * clamp(-4, 2); /* comment */ // line\n int k = !x; ?>",
        "float y = Mod.Par[2].min + Delay[i].Time; Module[1].numParameters = 3; ?>",
    };
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(1234);
    // Besides the characters of the language it holds two bytes beyond ASCII, which are negative
    // where char is signed.
    const std::string alphabet = "(){}[];,.=+-*/<>!?%&|^~\"'#$_@ \t\n\r0123456789abcdefxyzif\x80\xff";
    int runs = 0;
    for (const std::string& text : corpus) {
        // Takes every prefix, from the empty text to the whole script.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            Script s;
            // The copy has exactly cut characters and no terminator, so reading one too many
            // leaves the heap block and AddressSanitizer reports it.
            std::vector<char> copy(text.begin(), text.begin() + static_cast<long>(cut));
            const int used = s.machine->compileAndRun(copy.data(), 1, static_cast<int>(copy.size()));
            EXPECT_GE(used, 0);
            EXPECT_LE(used, static_cast<int>(cut));
            ++runs;
        }
        for (int round = 0; round < 150; ++round) {
            std::string garbled = text;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % garbled.size();
                switch (random() % 3) {
                case 0:
                    garbled[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    // Removes one to three characters; erase stops at the end of the string by
                    // itself.
                    garbled.erase(at, 1 + random() % 3);
                    break;
                default:
                    garbled.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                }
                // The next edit takes a remainder by the size, which must not be zero.
                if (garbled.empty())
                    garbled = "x";
            }
            Script s;
            // Two sections on one machine, as a state text with two script blocks.
            std::vector<char> copy(garbled.begin(), garbled.end());
            const int used = s.machine->compileAndRun(copy.data(), 1, static_cast<int>(copy.size()));
            EXPECT_GE(used, 0);
            EXPECT_LE(used, static_cast<int>(copy.size()));
            // The second pass meets the variables, functions and code the first one left behind,
            // including those of a section that failed halfway.
            s.machine->compileAndRun(copy.data(), 1, static_cast<int>(copy.size()));
            ++runs;
        }
    }
    // Six scripts with 150 rounds make 900, so a higher count shows that the prefixes ran as well.
    EXPECT_GT(runs, 900);
}

} // namespace
