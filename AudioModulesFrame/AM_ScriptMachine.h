#pragma once
// The preset script engine: compiler and register machine for the "<?" ... "?>" sections of a state text.
//
// Use (the state text reader): create one machine per state load, at the first script section, with the
// parameter manager's keyword table; hand every section of that text to compileAndRun; take getLine() as the
// reader's line count afterwards; release() and delete the machine when the text has been read.
//
//     ScriptMachine machine(paraMan->getKeyWords());
//     int used = machine.compileAndRun(text + afterOpen, line, remaining); // consumed, "?>" included
//     line = machine.getLine();
//     ...
//     machine.release();
//
// Each section is compiled into the machine's instruction array (32768 records per load, shared by all
// sections of the load) and run at once. Variables, arrays and user functions stay visible to later sections.
// A compile error logs "Error in Line %d: Code %d" and runs nothing of that section.
//
// Scripts are outside input: every table, register file, jump and array access is checked; a section stops
// after 100000 instruction chains, after 25.6 million instructions in all, or when user-function calls nest
// deeper than 64, so no script can hang or crash the loading thread.
//
// Threads: one machine is used by one thread (the one that loads the state). The only process-wide state is
// the "rand" noise generator, which is lock-free. Diagnostics go to standard output (see AM_scriptPrint).

#include "AudioModulesFrame/AM_ParamKeyWords.h"

#include <cstdint>
#include <memory>
#include <vector>

class AMM_ObjectAccessor;

// ---- Diagnostics --------------------------------------------------------------------------------------------

// Formats with the framework's formatter (AM_STD::sprintv) and writes to standard output, or to the installed
// sink.
void AM_scriptPrint(const char* format, ...);
using AM_ScriptOutput = void (*)(const char* text, int length, void* user);
// Tests and tools: redirect the script engine's diagnostics; null restores standard output.
void AM_setScriptOutput(AM_ScriptOutput output, void* user);

// ---- The process-wide noise generator --------------------------------------------------------------------------

// One step of the two shared noise words (both 0 at load): u += 0x3336A4C3; w = (w XOR 0x8C52F) + u. Returns the
// new w. Lock-free; any thread, the audio thread included.
uint32_t AM_drawNoiseWord() noexcept;
// Tests only: both words back to 0.
void AM_resetNoiseWords() noexcept;

// ---- Records --------------------------------------------------------------------------------------------------

// One declared variable.
struct ScriptVariable {
    enum Type : int32_t { Float = 0, Int = 1, FloatArray = 2, IntArray = 3 };

    char name[32];      // up to 31 characters, zero-padded
    int32_t slot;       // index into the table of its type
    int32_t type;       // Type
    int32_t length;     // elements; 0 for scalars
    int32_t size2;      // always 0
    int32_t scopeLevel; // scope level at declaration
    ScriptVariable* next;
};

// One instruction.
struct ByteCode {
    uint8_t kind;   // operand type it was made from (code dump only)
    uint8_t reg2;   // second register: right operand, array index, first int argument
    uint8_t reg;    // result register, tested register of a branch, first float argument
    uint8_t opcode; // row of the opcode table
    union Operand {
        int32_t i;       // variable slot, int constant, jump distance, source line
        float f;         // float constant
        const void* ref; // AM_Symbol, ScriptFunctionRow or AMM_ObjectAccessor
    } operand;
    ScriptHandler handler; // null only for the closing record of a section
};

// One operand of the expression being compiled, with the operator that follows it.
struct PreCode {
    enum Type : uint8_t {
        FloatVar = 0, IntVar = 1, FloatElement = 2, IntElement = 3, FloatArray = 4, IntArray = 5,
        FloatConst = 6, IntConst = 7, FloatObject = 8, IntObject = 9, FloatResult = 14, IntResult = 15,
        Prefix = 17, StringScalar = 18, StringArray = 20, Empty = 25
    };

    uint8_t type;
    uint8_t reg2; // index register of an array element
    uint8_t reg;  // register holding the value
    uint8_t op;   // opcode row of the following operator (float-float form); 0 none yet; 173 consumed
    union {
        int32_t i;
        float f;
        ScriptVariable* variable;
        AMM_ObjectAccessor* accessor;
    } value;
};

// What a compile or code-writer call is asked to deliver: the type wanted (0 float, 1 int, -1 the expression's
// own type; for lists 0 'F', 1 'I', 2 'f', 3 'i') and, filled in, the register holding the value.
struct ScriptResult {
    int32_t type;
    int32_t reg;
};

// One row of the opcode table.
struct ScriptOpcodeRow {
    int32_t opcode;
    int32_t kind;        // 0 control or move, 1 value-producing, 2 store or assignment, 3 compound, 4 inc/dec
    int32_t twoOperands; // 1 for operators with two operands
    int32_t precedence;
    ScriptHandler handler;
    char name[32];
};

// Scope depth bookkeeping of the compiler.
class ExpScope {
public:
    explicit ExpScope(ScriptMachine* owner) : machine(owner) {}
    virtual ~ExpScope() = default;
    virtual int kind() { return scopeKind; }
    virtual void enter() { ++depth; }
    // Returns whether the depth stays above 0.
    virtual bool leave() { return --depth > 0; }
    virtual bool isMarked() { return flag != 0; }

    ExpScope* next = nullptr;
    int depth = 0;
    ScriptMachine* machine;
    int flag = 0;
    int scopeKind = 1;
};

// ---- The machine ----------------------------------------------------------------------------------------------

class ScriptMachine {
public:
    static constexpr int kMaxInstructions = 32768;
    static constexpr int kRegisters = 128;          // per register file
    static constexpr int kFloatVariables = 256;
    static constexpr int kIntVariables = 256;
    static constexpr int kArrays = 16;              // per array type
    static constexpr int kMaxArrayElements = 1 << 20; // all arrays of one machine together
    static constexpr int kPreCodes = 128;
    static constexpr int kMaxChains = 100000;
    static constexpr long long kMaxInstructionsRun = 100000LL * 256; // per section
    static constexpr int kMaxCallDepth = 64;
    static constexpr int kSavedRegisters = 32;      // live registers saved around a user-function call
    static constexpr int kMaxNesting = 64;          // nested constructs while compiling
    static constexpr int kVariableLists = 32;       // 31 by name length, then the retired list
    static constexpr int kOpcodeCount = 174;
    static constexpr int kBuiltinCount = 17;

    // Opcodes the compiler emits by name.
    enum Opcode : uint8_t {
        Op_EndOfLine = 0, Op_Stop = 1, Op_Nop = 2, Op_Jump = 3, Op_Branch = 4, Op_BranchTrue = 5,
        Op_BranchFalse = 6, Op_JSR = 7, Op_RTS = 8,
        Op_LoadF = 9, Op_LoadI = 10, Op_LoadFElement = 11, Op_LoadIElement = 12, Op_LoadConstF = 13,
        Op_LoadConstI = 14, Op_LoadObjF = 15, Op_LoadObjI = 16,
        Op_StoreF = 17, Op_StoreI = 18, Op_StoreFElement = 19, Op_StoreIElement = 20, Op_StoreObjF = 21,
        Op_StoreObjI = 22, Op_ResultMark = 23, Op_ListResultMark = 24,
        Op_PreIncF = 25, Op_PreIncI = 26, Op_PreDecF = 27, Op_PreDecI = 28,
        Op_NegF = 29, Op_NegI = 30, Op_NotF = 31, Op_NotI = 32, Op_InvF = 33, Op_InvI = 34,
        Op_MoveFF = 37, Op_MoveII = 38, Op_MoveFI = 39, Op_MoveIF = 40,
        Op_Mul = 41, Op_Div = 45, Op_Mod = 49, Op_Add = 53, Op_Sub = 57, Op_Shl = 61, Op_Shr = 65,
        Op_Less = 69, Op_LessEq = 73, Op_Greater = 77, Op_GreaterEq = 81, Op_Equal = 85, Op_NotEqual = 89,
        Op_And = 93, Op_Xor = 97, Op_Or = 101, Op_LogicAnd = 105, Op_LogicOr = 109,
        Op_PostInc = 121, Op_PostDec = 123, Op_Assign = 125,
        Op_AddAssign = 129, Op_SubAssign = 133, Op_MulAssign = 137, Op_DivAssign = 141,
        Op_CallF = 169, Op_CallI = 170, Op_CallObjF = 171, Op_CallObjI = 172, Op_Done = 173
    };

    enum CompileMode {
        Compile_TopLevel = 0,
        Compile_Scope = 1,
        Compile_FunctionArgs = 2,
        Compile_Index = 3,
        Compile_Parenthesis = 4,
        Compile_ForCondition = 5,
        Compile_Initialiser = 6,
        Compile_CallArgs = 7
    };

    // Compile errors beyond the language's own codes (-1 .. -74).
    enum ExtraError {
        Error_NameTooLong = -75,       // a name over 127 characters (variables 31, functions 63)
        Error_CodeTooLong = -76,       // the load's 32768 instructions are used up
        Error_TooManyLiveRegisters = -77, // more than 32 registers live at a user-function call
        Error_UnbalancedBrace = -78,   // "}" without its "{"
        Error_NestedTooDeeply = -79    // constructs nested deeper than kMaxNesting
    };

    // keyWords: the keyword table (normally the parameter manager's ParamKeyWords); not owned. Null gives a
    // machine without objects and user functions.
    explicit ScriptMachine(KeyWordMan* keyWords);
    // Releases when release() has not been called.
    ~ScriptMachine();
    ScriptMachine(const ScriptMachine&) = delete;
    ScriptMachine& operator=(const ScriptMachine&) = delete;

    // Compiles and runs one section. text: the section's text just after "<?"; line: the line of the "<?" in
    // the whole text; length: the characters of text that may be read (0: up to the terminating zero). Returns
    // the characters consumed, the closing "?>" included; after a compile error, those consumed up to the error.
    // A zero byte ends the text.
    int compileAndRun(const char* text, int line, int length);
    // The line reached by the last compileAndRun.
    int getLine() const { return lineNumber; }
    // Logs every variable, frees the variables and scopes, and hands the keyword table back. Idempotent.
    void release();

    // ---- Compiler interface ----
    // Compiles from the read position in the given mode; result: the value wanted (see ScriptResult); for list
    // modes resultCount entries. Returns the characters consumed or a negative error code.
    int compile(int mode, ScriptResult* result, int resultCount = 1);
    // The code writer: instructions for the PreCode entries from first to PrePointer; returns 0 or an error.
    int writeLine(int first, ScriptResult* result, int resultCount = 0, bool list = false);
    ScriptVariable* createVariable(const char* name, int type, int arrayLength);
    ScriptVariable* findVariable(const char* name) const;
    void enterScope();
    void leaveScope();
    // 0 "float", 1 "int", 2 "string", 3 "const", -1 otherwise.
    static int typeKeyword(const char* name);
    // Skips blanks and tabs, reads up to 8 digits, skips blanks and tabs; returns the characters consumed.
    static int readArraySize(const char* text, int available, int* size);

    // ---- Inspection (tests, tools) ----
    int instructionCount() const { return codeCount; }
    const ByteCode* instructions() const { return code.data(); }
    int getScopeDepth() const { return scope ? scope->depth : 0; }
    int getScopeLevel() const { return scopeLevel; }
    // Value of a visible scalar, or of element `element` of a visible array; false when absent or out of range.
    bool readVariable(const char* name, float* out, int element = 0) const;
    bool readVariable(const char* name, int* out, int element = 0) const;
    int getChainCount() const { return chainCount; }

    static const ScriptOpcodeRow* opcodeTable();
    static const ScriptFunctionRow* builtinTable(); // kBuiltinCount rows, then a row named "!"
    // The handler of user-function calls (the JSR routine).
    static bool callUserFunction(ScriptMachine& m);

private:
    friend struct ScriptHandlers;
    friend class ScriptCompiler;
    friend class ScriptCodeWriter;

    enum class ChainEnd { EndRecord, NoHandler, Aborted };
    ChainEnd runChain();
    void abortRun(const char* reason);

    // Register access; every index is masked into the files' storage.
    float& freg(int r) { return floatRegisters[static_cast<unsigned>(r) & kRegisterMask]; }
    int32_t& ireg(int r) { return intRegisters[static_cast<unsigned>(r) & kRegisterMask]; }
    void fillIndexValues(AMM_ObjectAccessor* accessor);

    int emit(uint8_t opcode, uint8_t reg, uint8_t reg2, int32_t operand, uint8_t kind);
    int emitRef(uint8_t opcode, uint8_t reg, uint8_t reg2, const void* ref, uint8_t kind, ScriptHandler handler);
    void dumpCode(int from, int to);

    static constexpr unsigned kRegisterMask = 255;

    KeyWordMan* keyWords;
    KeyWordMan::UseMark useMark{};
    bool released = false;

    ExpScope* scope = nullptr;
    int scopeLevel = 0;
    ScriptVariable* variableLists[kVariableLists] = {};

    float floatVariables[kFloatVariables] = {};
    int32_t intVariables[kIntVariables] = {};
    std::unique_ptr<float[]> floatArrays[kArrays];
    int32_t floatArrayLengths[kArrays] = {};
    std::unique_ptr<int32_t[]> intArrays[kArrays];
    int32_t intArrayLengths[kArrays] = {};
    int nextSlot[4] = {};
    long long arrayElements = 0;

    int IP = 0;
    int chainCount = 0;
    long long instructionsRun = 0;
    int callDepth = 0;
    bool aborted = false;
    int sectionStart = 0;
    std::vector<ByteCode> code; // grows while compiling, never beyond kMaxInstructions
    int codeCount = 0;
    bool codeFull = false;

    float floatRegisters[kRegisterMask + 1] = {};
    int32_t intRegisters[kRegisterMask + 1] = {};

    // Compiler state.
    int f_ix = 0;
    int i_ix = 0;
    PreCode preCodes[kPreCodes] = {};
    int PrePointer = 0;
    const char* source = nullptr;
    int sourceLength = 0;
    int readPosition = 0;
    int lineNumber = 0;
    bool inLoop = false;
    int resultCount = 0;
    AM_Symbol* definingFunction = nullptr;
    bool functionDefined = false; // in the current section
    bool endOfText = false;
    bool sectionEnded = false;    // "?>" read at the top level
    int nesting = 0;
    std::vector<int>* breakList = nullptr;
};
