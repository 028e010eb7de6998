// The script language as the compiler and code writer accept it: values of small programs, the order of
// evaluation, the body rules of if / else / for, functions, scopes, and the compile error codes.

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::Script;

TEST(ScriptLanguage, ArithmeticAndTypes)
{
    Script s;
    s.run("float x = 1.5f; x += 2; int i = 7 / 2;\n"
          "float p = 2 + 3 * 4; float q = (2 + 3) * 4; float c = 1 < 2 == 1;\n"
          "int t = 2.7; float m = 7 - 2 - 1; float d = 8 / 2 / 2; float h = .5 + 1.;\n"
          "int sh = 1 << 4 >> 2; float neg = -2.5; int k = -7 / 2; ?>");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("x"), 3.5f);
    EXPECT_EQ(s.i("i"), 3);
    EXPECT_EQ(s.f("p"), 14.0f);
    EXPECT_EQ(s.f("q"), 20.0f);
    EXPECT_EQ(s.f("c"), 1.0f);
    EXPECT_EQ(s.i("t"), 2); // "i = f" truncates
    EXPECT_EQ(s.f("m"), 4.0f);
    EXPECT_EQ(s.f("d"), 2.0f);
    EXPECT_EQ(s.f("h"), 1.5f);
    EXPECT_EQ(s.i("sh"), 4);
    EXPECT_EQ(s.f("neg"), -2.5f);
    EXPECT_EQ(s.i("k"), -3);
}

TEST(ScriptLanguage, ResultTakesTheLeftOperandsType)
{
    Script s;
    // An int on the left truncates a float right operand first; a float left converts the int.
    s.run("int a = 1 + 2.9; float b = 1.5 + 2; int c = 7 / 2.0; float d = 7.0 / 2; int e = 2.5 < 3;");
    EXPECT_EQ(s.i("a"), 3);
    EXPECT_EQ(s.f("b"), 3.5f);
    EXPECT_EQ(s.i("c"), 3);
    EXPECT_EQ(s.f("d"), 3.5f);
    EXPECT_EQ(s.i("e"), 1);
}

TEST(ScriptLanguage, AssignmentsGroupFromLeftToRight)
{
    Script s;
    s.run("float a = 1; float b = 2; float c = 3; a = b = c;");
    EXPECT_EQ(s.f("a"), 3.0f);
    EXPECT_EQ(s.f("b"), 2.0f);
}

TEST(ScriptLanguage, MultiplyIsEmittedBeforeAdd)
{
    Script s;
    s.run("float x = 2 + 3 * 4;");
    const ByteCode* code = s.machine->instructions();
    int multiply = -1;
    int add = -1;
    for (int k = 0; k < s.machine->instructionCount(); ++k) {
        if (code[k].opcode >= ScriptMachine::Op_Mul && code[k].opcode < ScriptMachine::Op_Mul + 4)
            multiply = k;
        if (code[k].opcode >= ScriptMachine::Op_Add && code[k].opcode < ScriptMachine::Op_Add + 4)
            add = k;
    }
    ASSERT_GE(multiply, 0);
    ASSERT_GE(add, 0);
    EXPECT_LT(multiply, add);
    EXPECT_EQ(s.f("x"), 14.0f);
}

TEST(ScriptLanguage, PrefixAndPostfixOperators)
{
    Script s;
    s.run("float x = 5; float y = x++ + 1;\n"  // y gets the old x plus 1, x is incremented once
          "int i = 3; int j = ++i;\n"           // the new value is written back and is the value
          "int k = 3; --k; k--;\n"
          "float n = 2.5; float notF = !n; int m = 2; int notI = !m; int z = 0; int notZ = !z;\n"
          "int a[2]; a[1] = 4; a[1]++; int b = -a[1];");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("x"), 6.0f);
    EXPECT_EQ(s.f("y"), 6.0f);
    EXPECT_EQ(s.i("i"), 4);
    EXPECT_EQ(s.i("j"), 4);
    EXPECT_EQ(s.i("k"), 1);
    EXPECT_EQ(s.f("notF"), 1.0f); // "!" on a float keeps its historic sense: 1.0 for a non-zero value
    EXPECT_EQ(s.i("notI"), 0);
    EXPECT_EQ(s.i("notZ"), 1);
    EXPECT_EQ(s.i("a", 1), 5);
    EXPECT_EQ(s.i("b"), -5);
}

TEST(ScriptLanguage, PrefixMinusOnAConstantIsFolded)
{
    Script s;
    s.run("float x = -2.5;");
    const ByteCode* code = s.machine->instructions();
    int constantLoads = 0;
    for (int k = 0; k < s.machine->instructionCount(); ++k) {
        if (code[k].opcode == ScriptMachine::Op_LoadConstF) {
            ++constantLoads;
            EXPECT_EQ(code[k].operand.f, -2.5f);
        }
        EXPECT_NE(code[k].opcode, ScriptMachine::Op_NegF);
    }
    EXPECT_EQ(constantLoads, 1);
}

TEST(ScriptLanguage, UnknownCharactersAreLoggedAndSkipped)
{
    Script s;
    // The percent sign is no operator: it is skipped and the 2 takes the place of y.
    s.run("float y = 7; float x = y % 2; float w = 3; w = w ? 1;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_TRUE(s.output.contains("ERROR: Unknown instruction in Line 1: '%'"));
    EXPECT_TRUE(s.output.contains("Conditional Operator not yet implemented. Line 1"));
    EXPECT_EQ(s.f("x"), 2.0f);
    EXPECT_EQ(s.f("w"), 1.0f);
}

TEST(ScriptLanguage, CommentsAndLineCounting)
{
    Script s;
    const int used = s.run("// first\r\n/* two\nlines */ int a = 1;\n\r int b = a + 1; // tail\n ?> rest", 10);
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("b"), 2);
    EXPECT_EQ(s.machine->getLine(), 14); // CR LF and LF CR count one line each
    EXPECT_TRUE(s.output.contains("Commented out 8 chars in line 10!"));
    EXPECT_TRUE(s.output.contains("Commented out 15 chars in line 11!"));
    EXPECT_EQ(std::string("// first\r\n/* two\nlines */ int a = 1;\n\r int b = a + 1; // tail\n ?> rest").substr(
                  static_cast<size_t>(used)),
              " rest");
}

TEST(ScriptLanguage, ArrayInitialisers)
{
    Script s;
    s.run("int a[3] = { 5 }; float f[4] = { 1.5, 2 * 2, -1 }; int a2[2] = { 7, 8 }, after = 3;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("a", 0), 5);
    EXPECT_EQ(s.i("a", 1), 0);
    EXPECT_EQ(s.i("a", 2), 0);
    EXPECT_EQ(s.f("f", 0), 1.5f);
    EXPECT_EQ(s.f("f", 1), 4.0f);
    EXPECT_EQ(s.f("f", 2), -1.0f);
    EXPECT_EQ(s.f("f", 3), 0.0f);
    EXPECT_EQ(s.i("a2", 1), 8);
    EXPECT_TRUE(s.has("after"));

    Script tooMany;
    tooMany.run("int a[3] = { 1, 2, 3, 4 };");
    EXPECT_EQ(tooMany.error(), -53);
    EXPECT_TRUE(tooMany.output.contains("NumArguments 4 -> a length 3"));
}

TEST(ScriptLanguage, IfElse)
{
    Script s;
    s.run("int a = 0; int b = 0; int c = 0;\n"
          "if (1) a = 1; else a = 2;\n"
          "if (0.5) b = 1; else b = 2;\n" // the condition is truncated to int: 0.5 is false
          "if (a == 1) { c = 10; c += 1; } else { c = 20; }\n"
          "int d = 0; if (a == 2) d = 1; else if (b == 2) d = 2; else d = 3;\n"
          "int e = 0; if ((a + 1) == 2) e = 1;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("a"), 1);
    EXPECT_EQ(s.i("b"), 2);
    EXPECT_EQ(s.i("c"), 11);
    EXPECT_EQ(s.i("d"), 2);
    EXPECT_EQ(s.i("e"), 1);
}

TEST(ScriptLanguage, DeclarationListEndsAtTheFirstAssignment)
{
    Script s;
    s.run("int a, b = 3; const float c = 2;");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("a"), 0);
    EXPECT_EQ(s.i("b"), 3);
    EXPECT_EQ(s.f("c"), 2.0f);
    s.run("int d = 1, e;");
    EXPECT_EQ(s.error(), -39); // "=" ended the list: the "," that follows is an error
}

TEST(ScriptLanguage, ElseIsAllowedUntilAStatementStartsWithAnotherName)
{
    Script kept;
    // Statements that start with a visible variable keep the if's permission for "else".
    kept.run("int c = 0; int x = 0; int y = 0; int z = 0; if (c) x = 1; y = 2; else z = 3;");
    EXPECT_EQ(kept.error(), 0);
    EXPECT_EQ(kept.i("y"), 2);
    EXPECT_EQ(kept.i("z"), 3);

    Script ended;
    ended.run("float x = 0; if (1) x = 1; sin(1); else x = 2;");
    EXPECT_EQ(ended.error(), -58);
}

TEST(ScriptLanguage, IfFollowedDirectlyByTwoParenthesesIsRejected)
{
    Script direct;
    direct.run("int e = 0; if((1 == 1)) e = 1;");
    EXPECT_EQ(direct.error(), -56);
    EXPECT_EQ(direct.i("e"), 0);

    Script blank;
    blank.run("int e = 0; if ((1 == 1)) e = 1;");
    EXPECT_EQ(blank.error(), 0);
    EXPECT_EQ(blank.i("e"), 1);
}

TEST(ScriptLanguage, BodiesRunToTheFirstPlainStatement)
{
    Script s;
    // The inner if does not end the outer body: both assignments belong to it.
    s.run("int a = 0; int x = 0; int y = 0; if (a) if (1) x = 1; y = 2;");
    EXPECT_EQ(s.i("x"), 0);
    EXPECT_EQ(s.i("y"), 0);

    Script loop;
    loop.run("int i; int n = 0; for (i = 0; i < 3; i++) if (i > 0) n += 1; n += 10;");
    EXPECT_EQ(loop.error(), 0);
    EXPECT_EQ(loop.i("n"), 32);
}

TEST(ScriptLanguage, ForAndBreak)
{
    Script s;
    s.run("int i; for (i = 0; i < 10; i++) { if (i == 5) break; }\n"
          "int sum = 0; for (int k = 1; k <= 4; k += 1) sum += k;\n"
          "int j; int n = 0; for (j = 0; ; j++) { n += 2; if (j == 2) break; }\n"
          "int m = 0; int p; for (p = 0; p < 3; p++) { int q; for (q = 0; q < 3; q++) { if (q == 1) break; m += 1; } }");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("i"), 5);
    EXPECT_EQ(s.i("sum"), 10);
    EXPECT_FALSE(s.has("k")); // the for statement is a scope
    EXPECT_EQ(s.i("n"), 6);   // an empty condition is always true
    EXPECT_EQ(s.i("m"), 3);   // break leaves only the innermost loop
    EXPECT_TRUE(s.output.contains("Starting FOR in line 1"));
}

TEST(ScriptLanguage, UserFunctions)
{
    Script s;
    s.run("float f(float a) { return a * 2; } float y = f(3);");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.f("y"), 6.0f);

    // A second definition in one section fails; the next section may define another and call both.
    s.run("int g(int a) { return a + 1; } int h(int b) { return b; }");
    EXPECT_EQ(s.error(), -70);
    s.run("int g(int a, float b) { return a + b; } int r = g(2, 1.5); float z = f(r) + 0.5;");
    EXPECT_EQ(s.error(), -70); // the -70 of the section before is still the last error line
    EXPECT_EQ(s.i("r"), 3);
    EXPECT_EQ(s.f("z"), 6.5f);
}

TEST(ScriptLanguage, FunctionsRecurseAndRestoreParameters)
{
    Script s;
    s.run("int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
          "int n = 7; int r = fact(5); float keep = (1.5 + 0) + fact(3);");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("r"), 120);
    EXPECT_EQ(s.i("n"), 7); // a parameter keeps its outer value after the call
    EXPECT_EQ(s.f("keep"), 7.5f); // a float temporary live across the call keeps its fraction
}

TEST(ScriptLanguage, ScopesHideInnerVariablesAndForbidShadowing)
{
    Script s;
    s.run("int outer = 1; { int inner = 2; outer = inner; }");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("outer"), 2);
    EXPECT_FALSE(s.has("inner"));
    s.run("{ int inner = 3; } inner = 5;");
    EXPECT_EQ(s.error(), -42);
    s.run("{ int outer = 3; }");
    EXPECT_EQ(s.error(), -3);
}

TEST(ScriptLanguage, SectionsShareVariablesAndCode)
{
    Script s;
    const char* first = "int a = 4; ?>";
    EXPECT_EQ(s.run(first), static_cast<int>(std::strlen(first)));
    s.run("a = a * 2;");
    EXPECT_EQ(s.i("a"), 8);
}

TEST(ScriptLanguage, CompileErrors)
{
    struct Case {
        const char* text;
        int code;
    };
    std::string longSum = "float x = 1";
    for (int k = 0; k < 130; ++k)
        longSum += "+1";
    longSum += ";";
    std::string manyInts = "int a[100] = {";
    std::string manyFloats = "float b[100] = {";
    for (int k = 0; k < 65; ++k) {
        manyInts += k ? ",1" : "1";
        manyFloats += k ? ",1.0" : "1.0";
    }
    manyInts += "};";
    manyFloats += "};";
    const std::string longStep =
        "int i; for (i = 0; i < 3; i = i + 1 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0 + 0) ;";
    const std::string longName = "int " + std::string(40, 'v') + ";";
    const Case cases[] = {
        {"int Mod.x;", -1},
        {"float x; x = float;", -2},
        {"int a; int a;", -3},
        {"int(3);", -4},
        {"float x; x[1] = 2;", -6},
        {"float x = 1.2.3;", -7},
        {"float x = 2f;", -8},
        {"float x = Mod.5;", -9},
        {"float x = foo 3;", -10},
        {"int a[0];", -13},
        {"const x;", -14},
        {"int a[];", -15},
        {"string s;", -15},
        {"float x = 1];", -17},
        {"float x = Mod.(1);", -19},
        {"float x = 2 (3);", -21},
        {"float a[2]; float x = a;", -23},
        {"float x = 1);", -24},
        {"float x = .;", -25},
        {"float x = Mod.;", -27},
        {"float x = (1;", -28},
        {"float x; x = 2++;", -29},
        {"float x = +1;", -30},
        {"float x; 2 = x;", -31},
        {"float x; (x) = 1;", -31},
        {"float x; -x = 1;", -31},
        {"float x = * 2;", -32},
        {"float x = / 2;", -33},
        {longSum.c_str(), -34},
        {manyInts.c_str(), -35},
        {manyFloats.c_str(), -36},
        {"float x = {1};", -37},
        {"float x = 1 };", -38},
        {"float x = 1, 2;", -39},
        {"int a[3] = { 1, , 2 };", -41},
        {"= 3;", -42},
        {"y = 5;", -42},
        {"float x = -int y;", -44},
        {"float x = -if;", -45},
        {"float x = return;", -46},
        {"float x = (1 ?>", -50},
        {"int a[3;", -51},
        {"int a b;", -52},
        {"float x = ();", -55},
        {"if 1 x = 1;", -56},
        {"else x = 1;", -58},
        {"float x = 1 ! 2;", -59},
        {longStep.c_str(), -60},
        {"int i; for (i = 0; i < 1; i++) break x;", -61},
        {"break;", -62},
        {"float x = foo(1);", -63},
        {"float x = sin((1));", -66},
        {"float x = sin(1, 2);", -67},
        {"float x = sin();", -67},
        {"float x = main();", -63}, // the predefined symbol has no code to call
        {"float x = Mod.Par;", -68},
        {"float f() { float g() { } }", -70},
        {"float f(float a[2]) { }", -71},
        {"float f(float a b) { }", -71},
        {"float f(float a, float b, float c, float d, float e, float g, float h, float k) { }", -71},
        {"float f() { break; }", -73},
        {"return 1;", -74},
        {longName.c_str(), ScriptMachine::Error_NameTooLong},
        {"int a; }", ScriptMachine::Error_UnbalancedBrace},
    };
    for (const Case& c : cases) {
        Script s;
        s.run(c.text);
        EXPECT_EQ(s.error(), c.code) << c.text;
    }
}

TEST(ScriptLanguage, FailedSectionRunsNothingAndReportsWhereItStopped)
{
    Script s;
    s.run("int kept = 3;");
    const char* text = "kept = 9; float x = (1;";
    const int used = s.run(text, 20);
    EXPECT_EQ(s.error(), -28);
    EXPECT_TRUE(s.output.contains("Error in Line 20: Code -28"));
    EXPECT_EQ(used, static_cast<int>(std::strlen("kept = 9; float x = (1"))); // stopped at the ";"
    EXPECT_EQ(s.i("kept"), 3); // nothing of the failed section ran
    EXPECT_TRUE(s.has("x"));   // what was declared before the error stays declared
}

TEST(ScriptLanguage, EndOfTextEndsTheSectionWithoutError)
{
    Script s;
    s.run("int a = 2; int b = 3; b = a +");
    EXPECT_EQ(s.error(), 0);
    EXPECT_EQ(s.i("a"), 2);
    EXPECT_EQ(s.i("b"), 3); // the expression cut off by the end is dropped
}

} // namespace
