// The script compiler: a single-pass, character-driven compiler that calls itself for nested constructs. It
// collects each expression as a list of PreCode entries and hands the list to the code writer (writeLine).
//
// Every read is bounded by the section's length; names, paths, lists, registers, instructions and nesting have
// fixed limits that end the compile with an error code instead of overrunning.

#include "AudioModulesFrame/AM_ScriptMachine.h"

#include "AudioModulesFrame/AMM_ObjectAccessor.h"
#include "foundation/AM_Debug.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The two pseudo-terminators lie above 255, so readExpression can return them through the same int
// as a real character without a clash. Negative values stay free for error codes.
constexpr int kEndOfText = 256;
constexpr int kSectionEnd = 257; // "?>"
// Longest name in characters. Name buffers are declared one larger for the closing zero.
constexpr int kMaxName = 127;
// Longest step text of a "for" in characters. The step buffer adds two bytes, for the ";" put in
// place of the ")" and for the closing zero.
constexpr int kMaxStep = 64;

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isNameStart(int c) { return isLetter(c) || c == '$' || c == '_'; }
bool isNameChar(int c) { return isNameStart(c) || isDigit(c); }
bool isBlank(int c) { return c == ' ' || c == '\t'; }

enum Keyword { Kw_None, Kw_Type, Kw_If, Kw_Else, Kw_For, Kw_Break, Kw_Return };

// Maps a name to its keyword class. Type names are asked of the machine first and all collapse
// into Kw_Type, so a caller that needs the actual type must call typeKeyword again.
Keyword keywordOf(const char* name)
{
    if (ScriptMachine::typeKeyword(name) >= 0)
        return Kw_Type;
    if (std::strcmp(name, "if") == 0)
        return Kw_If;
    if (std::strcmp(name, "else") == 0)
        return Kw_Else;
    if (std::strcmp(name, "for") == 0)
        return Kw_For;
    if (std::strcmp(name, "break") == 0)
        return Kw_Break;
    if (std::strcmp(name, "return") == 0)
        return Kw_Return;
    return Kw_None;
}

// Tells operands with storage behind them from constants and computed results. Whole arrays are
// left out, so an array can be written element by element but not as a unit.
bool isStorableType(int type)
{
    return type == PreCode::FloatVar || type == PreCode::IntVar || type == PreCode::FloatElement ||
           type == PreCode::IntElement || type == PreCode::FloatObject || type == PreCode::IntObject;
}

} // namespace

// Reads the text once, from left to right, and keeps its progress in the machine: read position,
// line number, PreCode stack, code count and the counters f_ix and i_ix for the next free float
// and int registers. Statement methods consume their own text and emit instructions;
// readExpression stacks operands and operators until a terminator, and whoever asked for the
// expression closes it and passes it to writeLine. Nested pieces such as an index or a loop body
// go back through compile() with a mode. Negative results are errors. Running out of text is no
// error: endOfText is set and the callers unwind with 0.
class ScriptCompiler {
public:
    explicit ScriptCompiler(ScriptMachine& machine) : m(machine) {}

    int compile(int mode, ScriptResult* result, int count);

private:
    using SM = ScriptMachine;

    // How a statement ended, for the end of a body.
    enum class StatementEnd { Compound, Semicolon, Return };

    // Links an "else" to the "if" before it. statements() holds one per body, so an "else" cannot
    // pair with an "if" of an enclosing or nested body. reg is the register in which the "if" left
    // its outcome.
    struct ElsePermission {
        bool active = false;
        int reg = 0;
    };

    // The expression being read: its first PreCode entry, and the name read last when it resolved to nothing.
    struct Expr {
        int first = 0;
        // Set for call arguments, where an array name without an index is accepted; elsewhere such
        // a name gives -23.
        bool allowWholeArrays = false;
        bool pending = false;
        int pendingStart = 0;
        int pendingLength = 0;
    };

    // ---- Reading ----
    int peek(int ahead = 0) const
    {
        // Widened before the addition so that a position plus a large look-ahead cannot overflow.
        const long long at = static_cast<long long>(m.readPosition) + ahead;
        // Zero stands for the end of the text, so loops that stop at 0 need no length check of
        // their own. A zero byte inside the text therefore ends it as well.
        if (at < 0 || at >= m.sourceLength)
            return 0;
        // Unsigned, so that bytes above 127 stay positive and cannot be mistaken for negative
        // error codes when a character is returned as a result.
        return static_cast<unsigned char>(m.source[at]);
    }
    // Stops at the end of the text, which makes it harmless to skip two characters when one or
    // none is left. It does not count lines; whoever skips line ends must update lineNumber.
    void advance(int n = 1)
    {
        for (int k = 0; k < n && m.readPosition < m.sourceLength; ++k)
            ++m.readPosition;
    }
    void skipLineEnd();
    void skipSpace();
    // Reads a name into out (kMaxName + 1 bytes); returns its length, or Error_NameTooLong.
    int readName(char* out);
    bool objectPathAhead() const;

    // ---- Statements ----
    int statements(int mode);
    int statement(int mode, ElsePermission& permission, StatementEnd* end);
    int expressionStatement(StatementEnd* end);
    int finishExpressionStatement(Expr& ex, int terminator, StatementEnd* end, int codeStart);
    int declaration(int type, StatementEnd* end);
    int arrayInitialiser(ScriptVariable* v);
    int functionDefinition(const char* name, int type, StatementEnd* end);
    int parameterList(AM_Symbol* symbol);
    int openParenthesisAfterKeyword();
    int ifStatement(ElsePermission& permission);
    int elseStatement(ElsePermission& permission);
    int forStatement();
    int forInit();
    int compileStep(const char* text, int length);
    int breakStatement(int mode, StatementEnd* end);
    int returnStatement(StatementEnd* end);
    void endStatement();

    // ---- Expressions ----
    int readExpression(Expr& ex);
    int operandName(Expr& ex);
    int number(Expr& ex);
    int parenthesis(Expr& ex);
    int operatorCharacter(Expr& ex);
    int call(Expr& ex, const char* name);
    int objectPath(Expr& ex, const char* firstName);
    int methodCall(Expr& ex, AM_AudioObjectMethod* method);
    int compileSingle(int mode, ScriptResult* result);
    int compileList(int mode, ScriptResult* results, int capacity);
    int emitCall(uint8_t opcode, int F, int N, const void* ref, uint8_t kind, ScriptHandler handler,
                 char resultLetter, Expr& ex);

    // True where the next token has to be an operand: at the start, after a prefix, or after an
    // entry that already carries an operator. Each entry holds an operand together with the
    // operator that follows it, so "a + b * 2;" becomes a with Add, b with Mul, and 2 with the
    // result mark. An op of 0 means that the operand is still waiting for its operator.
    bool expectOperand(const Expr& ex) const
    {
        if (m.PrePointer <= ex.first)
            return true;
        const PreCode& last = m.preCodes[m.PrePointer - 1];
        return last.type == PreCode::Prefix || last.op != 0;
    }
    // Looks at the entry before the last one. In "-a = 1" that entry is the minus, which is how an
    // assignment to a negated operand is refused.
    bool lastIsPrefixed(const Expr& ex) const
    {
        return m.PrePointer - 2 >= ex.first && m.preCodes[m.PrePointer - 2].type == PreCode::Prefix;
    }
    int addOperand(const Expr& ex, const PreCode& entry);
    int addPrefix(uint8_t op);
    // Precondition: the last entry is an operand of the current expression. Callers check
    // expectOperand first or have just added the operand, since PrePointer may otherwise be 0.
    int setOperator(uint8_t op)
    {
        m.preCodes[m.PrePointer - 1].op = op;
        return 0;
    }
    bool assignable(const PreCode& entry) const;
    // Drops prefixes left without an operand and marks the last entry as the end of the expression; false when
    // no operand is left.
    bool closeExpression(int first, uint8_t marker);
    int emit(uint8_t opcode, uint8_t reg, uint8_t reg2, int32_t operand, uint8_t kind)
    {
        return m.emit(opcode, reg, reg2, operand, kind);
    }

    ScriptMachine& m;
    // Array name used in the message about too many initialiser values.
    const char* initialiserName = "";
};

// ---------------------------------------------------------------------------------------------------------------
// Reading

void ScriptCompiler::skipLineEnd()
{
    // Takes CR LF and LF CR as one line end, while two equal characters in a row count as two
    // lines. Expects to stand on a line end, because it counts a line in any case.
    const int c = peek();
    const int d = peek(1);
    if ((c == '\n' && d == '\r') || (c == '\r' && d == '\n'))
        advance(2);
    else
        advance();
    ++m.lineNumber;
}

// Skips blanks, line ends and both comment forms until something else is found. It is the usual
// place where lineNumber grows, so code that looks ahead across spaces and then moves back has to
// restore the line number along with the position, or the same line end would be counted twice.
void ScriptCompiler::skipSpace()
{
    for (;;) {
        const int c = peek();
        if (isBlank(c)) {
            advance();
        } else if (c == '\n' || c == '\r') {
            skipLineEnd();
        } else if (c == '/' && peek(1) == '/') {
            const int start = m.readPosition;
            const int line = m.lineNumber;
            // Stops in front of the line end, which the next round of the outer loop takes and
            // counts.
            while (peek() && peek() != '\n' && peek() != '\r')
                advance();
            AM_scriptPrint("Commented out %d chars in line %d!\n", m.readPosition - start, line);
        } else if (c == '/' && peek(1) == '*') {
            const int start = m.readPosition;
            const int line = m.lineNumber;
            advance(2);
            while (peek() && !(peek() == '*' && peek(1) == '/')) {
                if (peek() == '\n' || peek() == '\r')
                    skipLineEnd();
                else
                    advance();
            }
            // At an unterminated comment this does nothing, since the position is already at the
            // end of the text.
            advance(2);
            AM_scriptPrint("Commented out %d chars in line %d!\n", m.readPosition - start, line);
        } else {
            return;
        }
    }
}

int ScriptCompiler::readName(char* out)
{
    int n = 0;
    // Accepts a digit in first place too, so callers test isNameStart before calling.
    while (isNameChar(peek())) {
        // Checked before storing, which leaves room for the closing zero: 127 characters fit, the
        // 128th gives the error.
        if (n >= kMaxName)
            return SM::Error_NameTooLong;
        out[n++] = static_cast<char>(peek());
        advance();
    }
    out[n] = 0;
    return n;
}

// Looks past index brackets that directly follow a name and reports whether a "." comes next,
// without moving the read position. For "a[b[1]].c" the depth goes 1, 2, 1, 0, and the "." behind
// the last bracket makes it an object path. Blanks between the name, the brackets and the "." are
// not skipped, and an unclosed bracket gives false.
bool ScriptCompiler::objectPathAhead() const
{
    int k = 0;
    while (peek(k) == '[') {
        int depth = 0;
        for (;;) {
            const int c = peek(k);
            if (c == 0)
                return false;
            ++k;
            if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                break;
        }
    }
    return peek(k) == '.';
}

// ---------------------------------------------------------------------------------------------------------------
// Entry

int ScriptMachine::compile(int mode, ScriptResult* result, int count)
{
    ScriptCompiler compiler(*this);
    return compiler.compile(mode, result, count);
}

// Runs one mode and returns the number of characters consumed, or a negative error. A result of 0
// or more does not mean the construct was complete: callers that need its value must also test
// m.endOfText before they use a result register.
int ScriptCompiler::compile(int mode, ScriptResult* result, int count)
{
    // Bounds the recursion, since brackets, calls and bodies all come back through here. Without
    // it deeply nested text could exhaust the native stack.
    if (m.nesting >= SM::kMaxNesting)
        return SM::Error_NestedTooDeeply;
    ++m.nesting;
    const int start = m.readPosition;
    int r = 0;
    switch (mode) {
    case SM::Compile_TopLevel:
        // A section starts with no open function, no pending entries and all registers free. The
        // nested modes leave these alone because the enclosing construct still relies on them.
        m.definingFunction = nullptr;
        m.PrePointer = 0;
        m.f_ix = 0;
        m.i_ix = 0;
        r = statements(mode);
        break;
    case SM::Compile_Scope:
        r = statements(mode);
        break;
    case SM::Compile_FunctionArgs:
        // The parameter list needs the symbol it is to fill in, which functionDefinition places in
        // definingFunction beforehand.
        r = m.definingFunction ? parameterList(m.definingFunction) : -71;
        break;
    case SM::Compile_Index:
    case SM::Compile_Parenthesis:
    case SM::Compile_ForCondition:
        r = compileSingle(mode, result);
        break;
    case SM::Compile_Initialiser:
    case SM::Compile_CallArgs:
        r = compileList(mode, result, count);
        break;
    default:
        r = -1;
        break;
    }
    // All cases above leave the switch with break and reach this line, which keeps the nesting
    // count balanced on errors too. A return inside a case would lose a level for good.
    --m.nesting;
    // A full code buffer overrules an apparent success, because instructions may have been
    // dropped.
    if (r >= 0 && m.codeFull)
        r = SM::Error_CodeTooLong;
    return r < 0 ? r : m.readPosition - start;
}

// ---------------------------------------------------------------------------------------------------------------
// Statements

int ScriptCompiler::statements(int mode)
{
    const int startDepth = m.getScopeDepth();
    ElsePermission permission;
    for (;;) {
        if (m.codeFull)
            return SM::Error_CodeTooLong;
        skipSpace();
        const int c = peek();
        if (c == 0) {
            // The flag tells the enclosing constructs that the 0 they receive came from missing
            // text.
            m.endOfText = true;
            return 0;
        }
        if (c == '{') {
            advance();
            m.enterScope();
            continue;
        }
        if (c == '}') {
            // The scope that was open at entry belongs to the caller, so a brace that would close
            // it is an error here.
            if (m.getScopeDepth() <= startDepth)
                return SM::Error_UnbalancedBrace;
            advance();
            m.leaveScope();
            AM_scriptPrint("closing scope... line %d\n", m.lineNumber);
            if (mode == SM::Compile_Scope && m.getScopeDepth() == startDepth) {
                AM_scriptPrint("returning from Compile_Scope in line %d\n", m.lineNumber);
                return 0;
            }
            continue;
        }
        // The section end is accepted only by the top-level loop; inside a body it means that a
        // construct was left open.
        if (c == '?' && peek(1) == '>') {
            if (mode != SM::Compile_TopLevel)
                return -50;
            advance(2);
            AM_scriptPrint("finished compile in Line %d\n", m.lineNumber);
            m.sectionEnded = true;
            return 0;
        }
        StatementEnd end = StatementEnd::Compound;
        const int r = statement(mode, permission, &end);
        if (r < 0)
            return r;
        if (m.endOfText)
            return 0;
        // Blocks, "if", "else", "for" and function definitions report Compound and leave the body
        // open, so that an "else" behind an inner "if" is still read by the same loop and finds
        // its permission.
        if (mode == SM::Compile_Scope && end != StatementEnd::Compound && m.getScopeDepth() == startDepth) {
            if (end == StatementEnd::Return)
                AM_scriptPrint("returning from Compile_Scope after RETURN(); in line %d\n", m.lineNumber);
            else
                AM_scriptPrint("returning from Compile_Scope after ; in line %d\n", m.lineNumber);
            return 0;
        }
    }
}

// Reads a leading name to decide what kind of statement follows. Keywords are handed on with the
// name consumed; for anything else the position goes back and the name is read again as part of an
// expression.
int ScriptCompiler::statement(int mode, ElsePermission& permission, StatementEnd* end)
{
    *end = StatementEnd::Compound;
    if (!isNameStart(peek()))
        return expressionStatement(end);
    const int nameStart = m.readPosition;
    char name[kMaxName + 1];
    const int length = readName(name);
    if (length < 0)
        return length;
    switch (keywordOf(name)) {
    case Kw_Type:
        return declaration(SM::typeKeyword(name), end);
    case Kw_If:
        return ifStatement(permission);
    case Kw_Else:
        return elseStatement(permission);
    case Kw_For:
        permission.active = false;
        return forStatement();
    case Kw_Break:
        permission.active = false;
        return breakStatement(mode, end);
    case Kw_Return:
        return returnStatement(end);
    case Kw_None:
        break;
    }
    // An if statement's permission for "else" ends at a statement that starts with anything but a visible
    // variable or an object path (or the keywords above).
    if (!m.findVariable(name) && !objectPathAhead())
        permission.active = false;
    // The line number needs no restoring, since a name holds no line end and objectPathAhead does
    // not move the position.
    m.readPosition = nameStart;
    return expressionStatement(end);
}

// Registers live for one statement. Resetting both counters frees them for the next one; values
// that must last belong in variables.
void ScriptCompiler::endStatement()
{
    m.f_ix = 0;
    m.i_ix = 0;
}

int ScriptCompiler::expressionStatement(StatementEnd* end)
{
    Expr ex;
    ex.first = m.PrePointer;
    // Taken before the expression is read, because calls, indexes and parentheses emit code while
    // readExpression is still running.
    const int codeStart = m.codeCount;
    const int terminator = readExpression(ex);
    return finishExpressionStatement(ex, terminator, end, codeStart);
}

// Finishes a statement according to the character that stopped its expression. Only ";" writes
// code; the other terminators either end quietly or become the error code for that character.
// returnStatement uses it for this translation as well.
int ScriptCompiler::finishExpressionStatement(Expr& ex, int terminator, StatementEnd* end, int codeStart)
{
    if (terminator < 0)
        return terminator;
    switch (terminator) {
    case ';': {
        advance();
        *end = StatementEnd::Semicolon;
        if (closeExpression(ex.first, SM::Op_ResultMark)) {
            const int r = m.writeLine(ex.first, nullptr, 0, false);
            if (r < 0)
                return r;
        } else {
            m.PrePointer = ex.first;
        }
        // The end-of-line instruction carries the line number and is emitted only if the statement
        // produced code, so an empty ";" adds nothing. The comparison covers code from nested
        // pieces as well as from writeLine.
        if (m.codeCount > codeStart) {
            if (emit(SM::Op_EndOfLine, 0, 0, m.lineNumber, 16) < 0)
                return SM::Error_CodeTooLong;
        } else {
            AM_scriptPrint("nothing to write in Line %d\n", m.lineNumber);
        }
        endStatement();
        return 0;
    }
    case kEndOfText:
        // An expression cut off by the end of the text is dropped without an error.
        m.PrePointer = ex.first;
        m.endOfText = true;
        return 0;
    case kSectionEnd:
        // The statement loop ends the section (or reports "?>" inside a nested construct).
        m.PrePointer = ex.first;
        return 0;
    case ')':
        return -24;
    case ']':
        return -17;
    case ',':
        return -39;
    case '}':
        // Entries on the stack mean that an expression lacks its ";" before the brace.
        if (m.PrePointer > ex.first)
            return -38;
        return 0; // the statement loop closes the block
    default:
        return -1;
    }
}

// Handles variables, arrays and function definitions after a type keyword. Several names may
// follow, separated by commas, until ";". A function must be the first name, and a scalar with "="
// must be the last one.
int ScriptCompiler::declaration(int type, StatementEnd* end)
{
    const int c0 = peek();
    if (!isBlank(c0) && c0 != '\n' && c0 != '\r')
        return -4;
    // Type 3 names no storage type by itself, so -1 waits for a second type keyword; if a name
    // comes first, the result is -14.
    int declType = type == 3 ? -1 : type;
    bool declared = false;
    for (;;) {
        skipSpace();
        int c = peek();
        if (c == 0) {
            m.endOfText = true;
            return 0;
        }
        if (!isNameStart(c))
            return -52;
        char name[kMaxName + 1];
        const int length = readName(name);
        if (length < 0)
            return length;
        const int keywordType = SM::typeKeyword(name);
        // More type keywords are taken until the first variable has been declared, and the last
        // one other than type 3 decides. After "int a," a type keyword is refused like any other
        // keyword.
        if (keywordType >= 0 && !declared) {
            if (keywordType != 3)
                declType = keywordType;
            const int after = peek();
            if (!isBlank(after) && after != '\n' && after != '\r')
                return -4;
            continue;
        }
        if (keywordOf(name) != Kw_None)
            return -46;
        if (declType < 0)
            return -14;
        if (objectPathAhead())
            return -1;
        // Variable names are limited to 31 characters, much shorter than what readName accepts.
        if (length > 31)
            return SM::Error_NameTooLong;
        // Refuses any name that findVariable already reports, so a new variable cannot hide one
        // that is still visible.
        if (m.findVariable(name))
            return -3;
        skipSpace();
        c = peek();
        if (c == '(') {
            if (declared)
                return -52;
            return functionDefinition(name, declType, end);
        }
        if (c == '[') {
            advance();
            int size = 0;
            const int used = SM::readArraySize(m.source + m.readPosition, m.sourceLength - m.readPosition, &size);
            bool digits = false;
            // readArraySize reports how many characters it used. At least one of them has to be a
            // digit, which tells an empty size or a stray sign from a written number.
            for (int k = 0; k < used; ++k)
                digits = digits || isDigit(peek(k));
            advance(used);
            if (!digits)
                return -15;
            if (peek() != ']')
                return -51;
            advance();
            if (size < 1)
                return -13;
            ScriptVariable* v = m.createVariable(name, declType, size);
            if (!v)
                return -15;
            declared = true;
            skipSpace();
            c = peek();
            if (c == '=') {
                advance();
                const int codeStart = m.codeCount;
                const int r = arrayInitialiser(v);
                if (r < 0)
                    return r;
                if (m.endOfText)
                    return 0;
                // Line mark for the element stores. After them the loop goes on, so a "," may
                // follow the closing brace, unlike the scalar case below.
                if (m.codeCount > codeStart && emit(SM::Op_EndOfLine, 0, 0, m.lineNumber, 16) < 0)
                    return SM::Error_CodeTooLong;
                endStatement();
                skipSpace();
                c = peek();
            }
        } else {
            ScriptVariable* v = m.createVariable(name, declType, 0);
            if (!v)
                return -15;
            declared = true;
            if (c == '=') {
                // "=" ends the declaration list: an ordinary assignment to the variable follows.
                advance();
                Expr ex;
                ex.first = m.PrePointer;
                PreCode target{};
                target.type = declType == ScriptVariable::Float ? PreCode::FloatVar : PreCode::IntVar;
                target.value.variable = v;
                int r = addOperand(ex, target);
                if (r < 0)
                    return r;
                // The variable goes on the stack as if "a =" had been read from the text. "int a =
                // b + 1;" gives a with Assign, b with Add, and 1 with the result mark. In "int a =
                // 1, b;" the expression stops at the comma and the statement fails with -39.
                setOperator(SM::Op_Assign);
                const int codeStart = m.codeCount;
                return finishExpressionStatement(ex, readExpression(ex), end, codeStart);
            }
        }
        if (c == ',') {
            advance();
            continue;
        }
        if (c == ';') {
            advance();
            *end = StatementEnd::Semicolon;
            endStatement();
            return 0;
        }
        if (c == 0) {
            m.endOfText = true;
            return 0;
        }
        return -52;
    }
}

// Compiles a braced value list and stores each value in its element. For an array of 4 with "{1,
// 2}", the indexes 0 and 1 are loaded and stored; elements 2 and 3 get no instruction.
int ScriptCompiler::arrayInitialiser(ScriptVariable* v)
{
    skipSpace();
    if (peek() != '{')
        return -41;
    advance();
    AM_scriptPrint("it's a constant...\n");
    ScriptResult results[SM::kPreCodes];
    // Limits the list to the array's length and also to the size of the results buffer, whichever
    // is smaller.
    const int capacity = v->length < SM::kPreCodes ? v->length : SM::kPreCodes;
    const int elementType = v->type == ScriptVariable::FloatArray ? 0 : 1;
    // Asks the writer for values of the element type; a register of -1 means not assigned yet.
    for (int k = 0; k < capacity; ++k)
        results[k] = ScriptResult{elementType, -1};
    initialiserName = v->name;
    const int r = compile(SM::Compile_Initialiser, results, capacity);
    if (r < 0)
        return r;
    if (m.endOfText)
        return 0;
    // Read at once, because a later list compile would overwrite it.
    const int count = m.resultCount;
    AM_scriptPrint("Array init with %d arguments.... '%c' '%c'\n", count, peek() ? peek() : ' ',
                   peek(1) ? peek(1) : ' ');
    for (int k = 0; k < count; ++k) {
        if (m.i_ix >= SM::kRegisters)
            return -35;
        // i_ix is not advanced, so all the stores share one index register above those that the
        // values have claimed. It is checked because the values may have used up the int
        // registers.
        const int indexRegister = m.i_ix;
        if (emit(SM::Op_LoadConstI, static_cast<uint8_t>(indexRegister), 0, k, PreCode::IntConst) < 0)
            return SM::Error_CodeTooLong;
        const uint8_t store = elementType == 0 ? SM::Op_StoreFElement : SM::Op_StoreIElement;
        if (emit(store, static_cast<uint8_t>(results[k].reg), static_cast<uint8_t>(indexRegister), v->slot,
                 static_cast<uint8_t>(elementType == 0 ? PreCode::FloatElement : PreCode::IntElement)) < 0)
            return SM::Error_CodeTooLong;
    }
    return 0;
}

// Compiles a definition in place within the surrounding code. A branch skips the body, the
// parameters live in a scope opened for them, and the symbol records the instruction at which the
// body starts. definingFunction is set while the parameters and the body are read, which also bars
// nested definitions, and functionDefined bars a second definition after a successful one.
int ScriptCompiler::functionDefinition(const char* name, int type, StatementEnd* end)
{
    *end = StatementEnd::Compound;
    if (m.definingFunction || m.functionDefined)
        return -70;
    AM_scriptPrint("entering Function definition for '%s'", name);
    if (std::strlen(name) > 63)
        return SM::Error_NameTooLong;
    // Keeps the surrounding code from running into the body. The distance is unknown until the
    // body has been compiled, so the operand is filled in at the end.
    const int jump = emit(SM::Op_Branch, 0, 0, 0, 16);
    if (jump < 0)
        return SM::Error_CodeTooLong;
    auto* symbol = new AM_Symbol;
    std::memcpy(symbol->name, name, std::strlen(name));
    // The first letter is the result type and one letter per parameter follows, so an int function
    // with a float and an int parameter ends up as "IFI" with a letterCount of 3.
    symbol->letters[0] = type == 0 ? 'F' : type == 1 ? 'I' : 'C';
    symbol->letterCount = 1;
    symbol->owner = &m;
    symbol->value = m.codeCount;
    m.enterScope();
    AM_scriptPrint("gonna Compile_FunctionArgs\n");
    advance(); // "("
    // Lets parameterList find the symbol. It is cleared straight after, because until the symbol
    // is registered this method must delete it on failure.
    m.definingFunction = symbol;
    int r = compile(SM::Compile_FunctionArgs, nullptr, 0);
    m.definingFunction = nullptr;
    if (r < 0) {
        delete symbol;
        m.leaveScope();
        return r;
    }
    AM_scriptPrint("Okay, Symbol '%s' has %d Arguments: %s\n", symbol->name, symbol->letterCount - 1,
                   symbol->letters + 1);
    // Registered before the body is compiled, so the body can look up its own function. From here
    // on the symbol may be deleted only after it has been taken out of the table.
    if (m.keyWords)
        m.keyWords->addFunctionSymbol(symbol);

    // The body starts with free registers and outside any loop. Without the cleared break list, a
    // "break" in the body would be recorded for a loop around the definition, and its jump would
    // leave the function.
    const int savedF = m.f_ix;
    const int savedI = m.i_ix;
    const bool savedLoop = m.inLoop;
    std::vector<int>* savedBreaks = m.breakList;
    m.f_ix = 0;
    m.i_ix = 0;
    m.inLoop = false;
    m.breakList = nullptr;
    m.definingFunction = symbol;
    r = compile(SM::Compile_Scope, nullptr, 0);
    m.definingFunction = nullptr;
    m.f_ix = savedF;
    m.i_ix = savedI;
    m.inLoop = savedLoop;
    m.breakList = savedBreaks;
    if (r < 0) {
        // A function whose body failed is not declared: its code is incomplete.
        if (!m.keyWords || !m.keyWords->removeFunctionSymbol(symbol))
            delete symbol;
        m.leaveScope();
        return r;
    }
    if (m.codeCount == symbol->value || m.code[m.codeCount - 1].opcode != SM::Op_RTS)
        if (emit(SM::Op_RTS, 0, 0, 0, 16) < 0)
            return SM::Error_CodeTooLong;
    // Branch distances count from the branch itself. With the branch at 4 and the body ending at
    // 20, codeCount is 21 and the operand 17 leads to 21.
    m.code[jump].operand.i = m.codeCount - jump;
    m.leaveScope();
    m.functionDefined = true;
    // With no table nobody else holds the symbol, so it is released here.
    if (!m.keyWords)
        delete symbol;
    endStatement();
    return 0;
}

// Creates a scalar variable for each parameter in the scope that functionDefinition opened, and
// writes the matching letters from index 1 on. Index 0, the result type, is already set. It reads
// through the closing ")". Array parameters and type 3 are refused.
int ScriptCompiler::parameterList(AM_Symbol* symbol)
{
    auto strange = [this]() {
        AM_scriptPrint("ugh, strange end of FunctionArgs definition: '%c' '%c' in line %d\n", peek() ? peek() : ' ',
                       peek(1) ? peek(1) : ' ', m.lineNumber);
        return -71;
    };
    int count = 0;
    skipSpace();
    // An empty list is recognised only here; after a comma another type is required.
    if (peek() == ')') {
        advance();
        symbol->letterCount = 1;
        return 0;
    }
    for (;;) {
        skipSpace();
        char typeName[kMaxName + 1];
        if (!isNameStart(peek()))
            return strange();
        int length = readName(typeName);
        if (length < 0)
            return length;
        const int type = SM::typeKeyword(typeName);
        if (type < 0 || type == 3)
            return strange();
        if (!isBlank(peek()) && peek() != '\n' && peek() != '\r')
            return strange();
        skipSpace();
        char name[kMaxName + 1];
        if (!isNameStart(peek()))
            return strange();
        length = readName(name);
        if (length < 0)
            return length;
        if (length > 31)
            return SM::Error_NameTooLong;
        if (m.findVariable(name))
            return -3;
        skipSpace();
        if (peek() == '[')
            return -71;
        // Tested before the variable is created, so that neither the parameters nor the letters
        // array is written past its end.
        if (count >= AM_Symbol::kMaxParameters)
            return strange();
        ScriptVariable* v = m.createVariable(name, type, 0);
        if (!v)
            return -15;
        symbol->parameters[count] = v;
        symbol->letters[1 + count] = type == 0 ? 'F' : 'I';
        ++count;
        symbol->letterCount = 1 + count;
        const int c = peek();
        if (c == ',') {
            advance();
            continue;
        }
        if (c == ')') {
            advance();
            return 0;
        }
        return strange();
    }
}

// "(" after "if" or "for": directly or after blanks, but not directly followed by a second "(".
int ScriptCompiler::openParenthesisAfterKeyword()
{
    if (peek() == '(') {
        if (peek(1) == '(')
            return -56;
    } else {
        skipSpace();
        if (peek() != '(')
            return peek() == 0 ? 1 : -56;
    }
    advance();
    return 0;
}

// Emits the condition, a branch over the body, the body, and a load of 1 into the condition
// register. A skipped body leaves that register false, so a following "else" can test it in both
// cases.
int ScriptCompiler::ifStatement(ElsePermission& permission)
{
    const int open = openParenthesisAfterKeyword();
    if (open < 0)
        return open;
    if (open > 0) {
        m.endOfText = true;
        return 0;
    }
    // Type 1 asks the writer for an int result, which the branch instruction tests.
    ScriptResult condition{1, -1};
    int r = compile(SM::Compile_Parenthesis, &condition, 1);
    if (r < 0)
        return r;
    // Without this test the register would still be -1 and would be cast into the branch
    // instruction.
    if (m.endOfText)
        return 0;
    const int conditionRegister = condition.reg;
    const int branch = emit(SM::Op_BranchFalse, static_cast<uint8_t>(conditionRegister), 0, 0, 16);
    if (branch < 0)
        return SM::Error_CodeTooLong;
    r = compile(SM::Compile_Scope, nullptr, 0);
    if (r < 0)
        return r;
    // The taken branch leaves 1 in the condition register so that an "else" sees it as taken.
    const int taken = emit(SM::Op_LoadConstI, static_cast<uint8_t>(conditionRegister), 0, 1, PreCode::IntConst);
    if (taken < 0)
        return SM::Error_CodeTooLong;
    // Lands behind the load of 1, so a failed condition keeps its false value. With the branch at
    // 10 and the load at 15, the operand is 6 and execution continues at 16.
    m.code[branch].operand.i = taken + 1 - branch;
    AM_scriptPrint("if not taken branches %d ByteCodes to to %d\n", taken + 1 - branch, taken + 1);
    permission.active = true;
    permission.reg = conditionRegister;
    return 0;
}

// Skips its body when the register named by the permission is true, which is the value a taken
// "if" loads at its end. An "else" without a permission gives -58.
int ScriptCompiler::elseStatement(ElsePermission& permission)
{
    if (!permission.active)
        return -58;
    const int branch = emit(SM::Op_BranchTrue, static_cast<uint8_t>(permission.reg), 0, 0, 16);
    if (branch < 0)
        return SM::Error_CodeTooLong;
    const int r = compile(SM::Compile_Scope, nullptr, 0);
    if (r < 0)
        return r;
    m.code[branch].operand.i = m.codeCount - branch;
    AM_scriptPrint("if taken branches else %d ByteCodes to to %d\n", m.codeCount - branch, m.codeCount);
    return 0;
}

// Reads the first part of a "for" through its ";". It may be empty, a declaration or an
// expression; other keywords are refused. Reaching the end without a ";" gives -28, which also
// rejects a function definition in this place.
int ScriptCompiler::forInit()
{
    skipSpace();
    if (peek() == ';') {
        advance();
        AM_scriptPrint("nothing to write in Line %d\n", m.lineNumber);
        return 0;
    }
    StatementEnd end = StatementEnd::Compound;
    int r;
    if (isNameStart(peek())) {
        const int start = m.readPosition;
        char name[kMaxName + 1];
        const int length = readName(name);
        if (length < 0)
            return length;
        const Keyword keyword = keywordOf(name);
        if (keyword == Kw_Type) {
            r = declaration(SM::typeKeyword(name), &end);
        } else if (keyword != Kw_None) {
            return -46;
        } else {
            m.readPosition = start;
            r = expressionStatement(&end);
        }
    } else {
        r = expressionStatement(&end);
    }
    if (r < 0)
        return r;
    if (m.endOfText)
        return 0;
    return end == StatementEnd::Semicolon ? 0 : -28;
}

// Compiles the step of a "for" from a separate buffer by pointing the machine at it for a moment,
// so that the ordinary statement code can be used. Position, length and source have to be put back
// before any return, because the buffer belongs to the caller's stack frame. The line number is
// put back too, since forStatement has already counted the step's lines.
int ScriptCompiler::compileStep(const char* text, int length)
{
    const char* savedSource = m.source;
    const int savedLength = m.sourceLength;
    const int savedPosition = m.readPosition;
    const int savedLine = m.lineNumber;
    m.source = text;
    m.sourceLength = length;
    m.readPosition = 0;
    ElsePermission permission;
    StatementEnd end = StatementEnd::Compound;
    skipSpace();
    const int r = peek() ? statement(SM::Compile_Scope, permission, &end) : 0;
    // A step that stops short of its ";" is dropped like an expression cut off by the end of the text.
    m.endOfText = false;
    m.PrePointer = 0;
    m.source = savedSource;
    m.sourceLength = savedLength;
    m.readPosition = savedPosition;
    m.lineNumber = savedLine;
    return r;
}

// Lays the loop out as start part, condition, exit branch, body, step, and a branch back to the
// condition. The step stands before the body in the text but after it in the code, so its
// characters are set aside and compiled later.
int ScriptCompiler::forStatement()
{
    AM_scriptPrint("Starting FOR in line %d\n", m.lineNumber);
    const int open = openParenthesisAfterKeyword();
    if (open < 0)
        return open;
    if (open > 0) {
        m.endOfText = true;
        return 0;
    }
    // Opened before the start part, so that a variable declared there belongs to the loop and goes
    // out of scope with it.
    m.enterScope();
    int r = forInit();
    if (r < 0 || m.endOfText)
        return r;
    // The target of the jump back: the condition is evaluated again in each round, the start part
    // is not.
    const int loopStart = m.codeCount;
    ScriptResult condition{1, -1};
    r = compile(SM::Compile_ForCondition, &condition, 1);
    if (r < 0 || m.endOfText)
        return r;
    int branch = -1;
    // An empty condition leaves the register at -1. No exit branch is emitted then, and the loop
    // ends only through "break" or "return".
    if (condition.reg >= 0) {
        branch = emit(SM::Op_BranchFalse, static_cast<uint8_t>(condition.reg), 0, 0, 16);
        if (branch < 0)
            return SM::Error_CodeTooLong;
    }
    // The step is compiled after the body: find its closing ")" now and keep the text.
    int k = 0;
    int depth = 0;
    int lines = 0;
    for (;; ++k) {
        const int c = peek(k);
        if (c == 0) {
            m.endOfText = true;
            advance(k);
            return 0;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && depth-- == 0)
            break;
        else if (c == '\n')
            ++lines;
        // Comes after the test for the closing ")", so a step of exactly 64 characters is still
        // accepted.
        if (k >= kMaxStep)
            return -60;
    }
    char step[kMaxStep + 2];
    std::memcpy(step, m.source + m.readPosition, static_cast<size_t>(k));
    // The ";" lets the step be read as a complete statement.
    step[k] = ';';
    step[k + 1] = 0;
    const int stepLength = k + 1;
    advance(k + 1);
    // The jump over the step does not count line ends, so those found during the search are added
    // here.
    m.lineNumber += lines;

    const bool savedLoop = m.inLoop;
    std::vector<int>* savedBreaks = m.breakList;
    // Each loop collects its own jumps, so a "break" in an inner loop is not patched to the end of
    // the outer one. The machine holds a pointer to this local list, which is why the old pointer
    // returns before any exit after the body.
    std::vector<int> breaks;
    m.inLoop = true;
    m.breakList = &breaks;
    r = compile(SM::Compile_Scope, nullptr, 0);
    m.inLoop = savedLoop;
    m.breakList = savedBreaks;
    if (r < 0)
        return r;
    // compileStep clears the flag for its own buffer; the state of the real text after the body
    // must survive that.
    const bool textEnded = m.endOfText;
    r = compileStep(step, stepLength);
    m.endOfText = textEnded;
    if (r < 0)
        return r;
    const int back = emit(SM::Op_Branch, 0, 0, 0, 16);
    if (back < 0)
        return SM::Error_CodeTooLong;
    // Negative distance back to the condition: with loopStart at 5 and this branch at 20 it is
    // -15. The loop then ends at 21, and a "break" at 12 receives 9.
    m.code[back].operand.i = loopStart - back;
    const int after = m.codeCount;
    if (branch >= 0)
        m.code[branch].operand.i = after - branch;
    for (int at : breaks)
        m.code[at].operand.i = after - at;
    m.leaveScope();
    endStatement();
    AM_scriptPrint("Finished FOR in line %d\n", m.lineNumber);
    return 0;
}

// Emits a branch with an empty operand and records its index; forStatement fills in the distance
// once the end of the loop is known. Between the word and its ";" blanks are accepted, but line
// ends and comments are not.
int ScriptCompiler::breakStatement(int mode, StatementEnd* end)
{
    if (mode == SM::Compile_TopLevel)
        return -62;
    // Reached for a "break" in a body outside any loop, such as that of an "if", or in a function
    // body, where functionDefinition cleared the loop state.
    if (!m.inLoop || !m.breakList)
        return -73;
    if (peek() != ';') {
        while (isBlank(peek()))
            advance();
        if (peek() != ';')
            return -61;
    }
    advance();
    const int jump = emit(SM::Op_Branch, 0, 0, 0, 16);
    if (jump < 0)
        return SM::Error_CodeTooLong;
    m.breakList->push_back(jump);
    *end = StatementEnd::Semicolon;
    endStatement();
    return 0;
}

// Evaluates an optional value, brings it into register 0 of its type and emits the return
// instruction. A plain "return;" emits the instruction alone. Outside a function definition it
// gives -74.
int ScriptCompiler::returnStatement(StatementEnd* end)
{
    if (!m.definingFunction)
        return -74;
    Expr ex;
    ex.first = m.PrePointer;
    const int terminator = readExpression(ex);
    if (terminator < 0)
        return terminator;
    if (terminator == kEndOfText) {
        m.PrePointer = ex.first;
        m.endOfText = true;
        return 0;
    }
    if (terminator == kSectionEnd)
        return -50;
    if (terminator != ';') {
        StatementEnd ignored;
        // Not a proper end for the value; the shared method turns the character into its error
        // code.
        return finishExpressionStatement(ex, terminator, &ignored, m.codeCount);
    }
    advance();
    const char letter = m.definingFunction->letters[0];
    if (closeExpression(ex.first, SM::Op_ResultMark)) {
        // The result letter selects the type asked of the writer: int for I, float for F. For
        // other letters -1 leaves it open, and the type the writer reports then selects the move
        // below.
        ScriptResult value{letter == 'I' ? 1 : letter == 'F' ? 0 : -1, -1};
        const int r = m.writeLine(ex.first, &value, 1, false);
        if (r < 0)
            return r;
        // The caller takes the result from register 0 of the function's type.
        if (value.reg != 0) {
            const uint8_t move = value.type == 1 ? SM::Op_MoveII : SM::Op_MoveFF;
            if (emit(move, 0, static_cast<uint8_t>(value.reg), 0, 16) < 0)
                return SM::Error_CodeTooLong;
        }
    } else {
        m.PrePointer = ex.first;
    }
    if (emit(SM::Op_RTS, 0, 0, 0, 16) < 0)
        return SM::Error_CodeTooLong;
    *end = StatementEnd::Return;
    endStatement();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Expressions

int ScriptCompiler::addOperand(const Expr& ex, const PreCode& entry)
{
    if (m.PrePointer > ex.first) {
        PreCode& last = m.preCodes[m.PrePointer - 1];
        // An operand directly followed by another operand is replaced by the second.
        if (last.type != PreCode::Prefix && last.op == 0) {
            last = entry;
            return 0;
        }
    }
    if (m.PrePointer >= SM::kPreCodes)
        return -34;
    m.preCodes[m.PrePointer++] = entry;
    return 0;
}

// A prefix takes an entry of its own, in front of its operand. Several may stand in a row, since
// expectOperand stays true after a prefix.
int ScriptCompiler::addPrefix(uint8_t op)
{
    if (m.PrePointer >= SM::kPreCodes)
        return -34;
    PreCode entry{};
    entry.type = PreCode::Prefix;
    entry.op = op;
    m.preCodes[m.PrePointer++] = entry;
    return 0;
}

// Decides what may stand left of an assignment or take an increment. An object value qualifies
// only if its accessor is a property, which the dynamic_cast finds out at run time.
bool ScriptCompiler::assignable(const PreCode& entry) const
{
    if (!isStorableType(entry.type))
        return false;
    if (entry.type == PreCode::FloatObject || entry.type == PreCode::IntObject)
        return dynamic_cast<AMM_ObjectProperty*>(entry.value.accessor) != nullptr;
    return true;
}

bool ScriptCompiler::closeExpression(int first, uint8_t marker)
{
    while (m.PrePointer > first && m.preCodes[m.PrePointer - 1].type == PreCode::Prefix)
        --m.PrePointer;
    if (m.PrePointer <= first)
        return false;
    // Replaces whatever operator the entry carried, so the writer finds its end mark even if the
    // text stopped right after an operator.
    m.preCodes[m.PrePointer - 1].op = marker;
    return true;
}

// Stacks operands and operators until a character that cannot belong to the expression, and
// returns that character without consuming it. Which terminators are right is left to the caller,
// since the same reader serves statements, indexes, arguments and lists. Errors are negative, and
// the two ends of the text have their own values.
int ScriptCompiler::readExpression(Expr& ex)
{
    for (;;) {
        if (m.codeFull)
            return SM::Error_CodeTooLong;
        skipSpace();
        const int c = peek();
        if (c == 0)
            return kEndOfText;
        int r = 0;
        if (isNameStart(c)) {
            r = operandName(ex);
        } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            // An unknown name directly followed by a number, as in "foo 3", is reported with the
            // name printed. In "foo = 3" the "=" clears the pending name and then fails with -42,
            // because no operand was stacked.
            if (ex.pending) {
                char name[kMaxName + 1];
                const int n = ex.pendingLength < kMaxName ? ex.pendingLength : kMaxName;
                std::memcpy(name, m.source + ex.pendingStart, static_cast<size_t>(n));
                name[n] = 0;
                AM_STD::debugPrint("%s", name);
                return -10;
            }
            r = number(ex);
        } else {
            ex.pending = false;
            switch (c) {
            case ';':
            case ',':
            case ')':
            case ']':
            case '}':
                return c;
            case '?':
                // A "?" alone is reported and skipped; only together with ">" does it end the
                // section.
                if (peek(1) == '>')
                    return kSectionEnd;
                AM_scriptPrint("Conditional Operator not yet implemented. Line %d\n", m.lineNumber);
                advance();
                break;
            case '"':
                AM_STD::debugPrint("oh, a constant integer array");
                advance();
                break;
            case '\'':
                AM_STD::debugPrint("oh, an integer constant");
                advance();
                break;
            case '(':
                r = parenthesis(ex);
                break;
            case '{':
                return -37;
            case '[':
                return -6;
            case '.':
                return -25;
            case '+':
            case '-':
            case '*':
            case '/':
            case '<':
            case '>':
            case '=':
            case '!':
                r = operatorCharacter(ex);
                break;
            default:
                if (c > 127 || (c < 32 && c != '\t' && c != '\n' && c != '\r'))
                    AM_scriptPrint("Ouch, read character %d on line %d\n", static_cast<int>(static_cast<signed char>(c)),
                                   m.lineNumber);
                AM_scriptPrint("ERROR: Unknown instruction in Line %d: '%c'\n", m.lineNumber, c);
                advance();
                break;
            }
        }
        if (r < 0)
            return r;
    }
}

// Resolves a name in a fixed order: keyword, object path, variable, function. Since the path test
// comes before the variable test, "a.b" is read as a path even if a variable a exists.
int ScriptCompiler::operandName(Expr& ex)
{
    ex.pending = false;
    const int start = m.readPosition;
    char name[kMaxName + 1];
    const int length = readName(name);
    if (length < 0)
        return length;
    const Keyword keyword = keywordOf(name);
    if (keyword != Kw_None) {
        // After a prefix the same mistake gets codes of its own.
        if (m.PrePointer > ex.first && m.preCodes[m.PrePointer - 1].type == PreCode::Prefix)
            return keyword == Kw_Type ? -44 : -45;
        if (keyword == Kw_Break)
            return -62;
        return keyword == Kw_Type ? -2 : -46;
    }
    if (objectPathAhead())
        return objectPath(ex, name);
    if (ScriptVariable* v = m.findVariable(name)) {
        const bool isArray = v->type == ScriptVariable::FloatArray || v->type == ScriptVariable::IntArray;
        const int save = m.readPosition;
        const int saveLine = m.lineNumber;
        skipSpace();
        const bool indexed = peek() == '[';
        // Gives back the skipped spaces with their line count, because the next skipSpace reads
        // them again.
        if (!indexed) {
            m.readPosition = save;
            m.lineNumber = saveLine;
        }
        PreCode entry{};
        entry.value.variable = v;
        if (!isArray) {
            if (indexed)
                return -6;
            entry.type = v->type == ScriptVariable::Float ? PreCode::FloatVar : PreCode::IntVar;
            return addOperand(ex, entry);
        }
        if (!indexed) {
            if (!ex.allowWholeArrays)
                return -23;
            entry.type = v->type == ScriptVariable::FloatArray ? PreCode::FloatArray : PreCode::IntArray;
            return addOperand(ex, entry);
        }
        advance(); // "["
        ScriptResult index{1, -1};
        // The index is compiled at once, ahead of the expression it stands in, and its int
        // register is kept in the entry. Its own entries are stacked above the unfinished outer
        // ones, which stay untouched below.
        const int r = compile(SM::Compile_Index, &index, 1);
        if (r < 0 || m.endOfText)
            return r;
        entry.type = v->type == ScriptVariable::FloatArray ? PreCode::FloatElement : PreCode::IntElement;
        entry.reg2 = static_cast<uint8_t>(index.reg);
        return addOperand(ex, entry);
    }
    const int save = m.readPosition;
    const int saveLine = m.lineNumber;
    skipSpace();
    const int next = peek();
    if (next == '(')
        return call(ex, name);
    m.readPosition = save;
    m.lineNumber = saveLine;
    if (next == '[')
        return -6;
    if ((isDigit(next) || (next == '.' && isDigit(peek(1)))) && m.keyWords && m.keyWords->findFunction(name))
        return 0; // a function name without its call: the number that follows takes the operand's place
    // Nothing is stacked for an unknown name. The reader decides by the next token, so a lone
    // "foo;" passes as an empty statement.
    ex.pending = true;
    ex.pendingStart = start;
    ex.pendingLength = length;
    return 0;
}

// Reads an int or float constant. A dot makes it a float, and the "f" suffix is accepted only
// after a dot, so "1.5f" is valid and "1f" gives -8.
int ScriptCompiler::number(Expr& ex)
{
    char text[72];
    int n = 0;
    bool dot = false;
    bool cut = false;
    // Puts a zero in front, so that ".5" is parsed as "0.5".
    if (peek() == '.')
        text[n++] = '0';
    // Unsigned arithmetic wraps without undefined behaviour: 3000000000 becomes -1294967296 once
    // it is stored as a signed int.
    uint32_t intValue = 0;
    for (;;) {
        const int c = peek();
        if (isDigit(c)) {
            intValue = intValue * 10u + static_cast<uint32_t>(c - '0');
            // Leaves room in the 72-byte buffer for the zero that may follow a final dot and for
            // the end of the string.
            if (n < 64)
                text[n++] = static_cast<char>(c);
            else
                cut = true;
            advance();
        } else if (c == '.') {
            if (dot)
                return -7;
            dot = true;
            if (n < 64)
                text[n++] = '.';
            advance();
        } else if (c == 'f') {
            if (!dot)
                return -8;
            advance();
            break;
        } else {
            break;
        }
    }
    PreCode entry{};
    if (dot) {
        if (text[n - 1] == '.')
            text[n++] = '0';
        text[n] = 0;
        float value = 0.0f;
        // Unlike the C conversion functions, from_chars ignores the locale, so the dot is read the
        // same way everywhere.
        const auto parsed = std::from_chars(text, text + n, value);
        if (parsed.ec == std::errc::result_out_of_range || cut)
            value = std::numeric_limits<float>::infinity();
        entry.type = PreCode::FloatConst;
        entry.value.f = value;
    } else {
        entry.type = PreCode::IntConst;
        entry.value.i = static_cast<int32_t>(intValue);
    }
    return addOperand(ex, entry);
}

// Compiles the bracketed expression at once and puts its result register on the stack as a single
// operand, which gives it precedence over the operators around it. An operand directly before the
// "(" gives -21.
int ScriptCompiler::parenthesis(Expr& ex)
{
    if (!expectOperand(ex))
        return -21;
    advance();
    // Type -1 lets the inner expression keep its own type, which then selects the kind of entry.
    ScriptResult value{-1, -1};
    const int r = compile(SM::Compile_Parenthesis, &value, 1);
    if (r < 0 || m.endOfText)
        return r;
    PreCode entry{};
    entry.type = value.type == 0 ? PreCode::FloatResult : PreCode::IntResult;
    entry.reg = static_cast<uint8_t>(value.reg);
    return addOperand(ex, entry);
}

// Turns one or two operator characters into an operator on the last entry or into a prefix entry.
// The two-character forms are tested first, since "<=" would otherwise be read as "<" followed by
// "=". Where an operand is expected only "-", "!", "++" and "--" are valid; the others return the
// error of their operator.
int ScriptCompiler::operatorCharacter(Expr& ex)
{
    const int c = peek();
    const int d = peek(1);
    const bool expect = expectOperand(ex);
    auto binary = [&](int width, uint8_t op, int withoutLeft) {
        advance(width);
        if (expect)
            return withoutLeft;
        return setOperator(op);
    };
    auto compound = [&](uint8_t op) {
        advance(2);
        // The order matters: with an operand still expected there may be no entry to look at, and
        // the first test stops before the stack is indexed.
        if (expect || lastIsPrefixed(ex) || !assignable(m.preCodes[m.PrePointer - 1]))
            return -31;
        return setOperator(op);
    };
    auto incDec = [&](bool increment) {
        advance(2);
        if (expect)
            return addPrefix(increment ? SM::Op_PreIncF : SM::Op_PreDecF);
        PreCode& last = m.preCodes[m.PrePointer - 1];
        if (!assignable(last))
            return -29;
        // The operand keeps its own copy: the first entry carries the postfix operator, the copy the operator
        // that follows.
        last.op = increment ? SM::Op_PostInc : SM::Op_PostDec;
        // "a++ + 1" becomes a with PostInc, a with Add, and 1. The copy's op is cleared so that it
        // can take the next operator.
        PreCode copy = last;
        copy.op = 0;
        if (m.PrePointer >= SM::kPreCodes)
            return -34;
        m.preCodes[m.PrePointer++] = copy;
        return 0;
    };
    switch (c) {
    case '+':
        if (d == '+')
            return incDec(true);
        if (d == '=')
            return compound(SM::Op_AddAssign);
        return binary(1, SM::Op_Add, -30);
    case '-':
        if (d == '-')
            return incDec(false);
        if (d == '=')
            return compound(SM::Op_SubAssign);
        if (expect) {
            advance();
            return addPrefix(SM::Op_NegF);
        }
        return binary(1, SM::Op_Sub, -42);
    case '*':
        if (d == '=')
            return compound(SM::Op_MulAssign);
        return binary(1, SM::Op_Mul, -32);
    case '/':
        if (d == '=')
            return compound(SM::Op_DivAssign);
        return binary(1, SM::Op_Div, -33);
    case '<':
        if (d == '<')
            return binary(2, SM::Op_Shl, -42);
        if (d == '=')
            return binary(2, SM::Op_LessEq, -42);
        return binary(1, SM::Op_Less, -42);
    case '>':
        if (d == '>')
            return binary(2, SM::Op_Shr, -42);
        if (d == '=')
            return binary(2, SM::Op_GreaterEq, -42);
        return binary(1, SM::Op_Greater, -42);
    case '=':
        if (d == '=')
            return binary(2, SM::Op_Equal, -42);
        advance();
        if (expect)
            return -42;
        if (lastIsPrefixed(ex) || !assignable(m.preCodes[m.PrePointer - 1]))
            return -31;
        return setOperator(SM::Op_Assign);
    case '!':
        if (d == '=')
            return binary(2, SM::Op_NotEqual, -42);
        advance();
        if (expect)
            return addPrefix(SM::Op_NotF);
        return -59;
    default:
        advance();
        return 0;
    }
}

// Emits a call and stacks its result. F and N are the base registers for float and int arguments,
// and the result comes back in the base register of its type. With no float argument and f_ix at
// 2, F is 2, the result is in register 2 and f_ix becomes 3.
int ScriptCompiler::emitCall(uint8_t opcode, int F, int N, const void* ref, uint8_t kind, ScriptHandler handler,
                             char resultLetter, Expr& ex)
{
    if (m.emitRef(opcode, static_cast<uint8_t>(F), static_cast<uint8_t>(N), ref, kind, handler) < 0)
        return SM::Error_CodeTooLong;
    PreCode entry{};
    if (resultLetter == 'I') {
        // The result register stays taken for the rest of the statement.
        if (m.i_ix <= N) {
            if (N + 1 > SM::kRegisters)
                return -35;
            m.i_ix = N + 1;
        }
        entry.type = PreCode::IntResult;
        entry.reg = static_cast<uint8_t>(N);
    } else {
        if (m.f_ix <= F) {
            if (F + 1 > SM::kRegisters)
                return -36;
            m.f_ix = F + 1;
        }
        entry.type = PreCode::FloatResult;
        entry.reg = static_cast<uint8_t>(F);
    }
    return addOperand(ex, entry);
}

// Compiles a call to a function found by name. The signature gives the result type first and then
// the argument types, which are passed to the list compiler as the types wanted. A script function
// is accepted only if its owner is this machine.
int ScriptCompiler::call(Expr& ex, const char* name)
{
    const ScriptFunctionRow* found = m.keyWords ? m.keyWords->findFunction(name) : nullptr;
    if (!found)
        return -63;
    const ScriptFunctionRow row = *found; // the table's scratch row is reused by nested look-ups
    if (row.symbol && row.symbol->owner != &m)
        return -63;
    advance(); // "("
    if (peek() == '(')
        return -66;
    const int arguments = row.letterCount - 1;
    if (arguments < 0 || arguments > 15)
        return -67;
    ScriptResult list[16];
    for (int k = 0; k < arguments; ++k) {
        const char letter = row.signature[k + 1];
        if (letter != 'F' && letter != 'I')
            return -64;
        list[k] = ScriptResult{letter == 'F' ? 0 : 1, -1};
    }
    int F = -1;
    int N = -1;
    if (arguments == 0) {
        skipSpace();
        // At the end of the text this reports 0 and sets the flag; the reader then meets the same
        // end and stops.
        if (peek() != ')')
            return peek() == 0 ? (m.endOfText = true, 0) : -67;
        advance();
    } else {
        const int r = compile(SM::Compile_CallArgs, list, arguments);
        if (r < 0 || m.endOfText)
            return r;
        // Checked directly after the compile, before anything else can change resultCount. Too few
        // arguments are found here, while too many already fail in compileList.
        if (m.resultCount != arguments)
            return -67;
        for (int k = 0; k < arguments; ++k) {
            // The instruction has room for one float and one int base register, so the first
            // argument of each type supplies it.
            if (list[k].type == 0 && F < 0)
                F = list[k].reg;
            if (list[k].type == 1 && N < 0)
                N = list[k].reg;
        }
    }
    // Without arguments of a type, the next free register serves as the base, so a result placed
    // there does not overwrite a live value.
    if (F < 0)
        F = m.f_ix;
    if (N < 0)
        N = m.i_ix;
    // The base registers show how many registers below them may be in use. Script functions have a
    // limit on that, because their bodies start again at register 0.
    if (row.symbol && (F > SM::kSavedRegisters || N > SM::kSavedRegisters))
        return SM::Error_TooManyLiveRegisters;
    const char result = row.signature[0];
    const void* ref = row.symbol ? static_cast<const void*>(row.symbol) : static_cast<const void*>(found);
    return emitCall(result == 'I' ? SM::Op_CallI : SM::Op_CallF, F, N, ref, result == 'I' ? 13 : 12, row.handler,
                    result, ex);
}

// Builds the dotted path as text, with each index replaced by "@" and its register kept aside by
// part. "mod[i].gain" becomes "mod@.gain", with the register of i in slot 0, so the path text is
// the same for any index value. A "(" behind the path makes it a method call, otherwise it becomes
// an object operand.
int ScriptCompiler::objectPath(Expr& ex, const char* firstName)
{
    char path[kMaxName + 1];
    int length = static_cast<int>(std::strlen(firstName));
    std::memcpy(path, firstName, static_cast<size_t>(length) + 1);
    int parts = 1;
    int8_t registers[AMM_ObjectAccessor::kNameParts];
    // Minus one marks a part without an index.
    std::memset(registers, -1, sizeof registers);
    for (;;) {
        const int c = peek();
        if (c == '[') {
            advance();
            ScriptResult index{1, -1};
            const int r = compile(SM::Compile_Index, &index, 1);
            if (r < 0 || m.endOfText)
                return r;
            // Checked before each append, so that the path and its closing zero stay within the
            // buffer.
            if (length + 1 > kMaxName)
                return SM::Error_NameTooLong;
            path[length++] = '@';
            path[length] = 0;
            // Parts beyond the table's size share its last slot, which keeps the write in bounds.
            registers[parts <= AMM_ObjectAccessor::kNameParts ? parts - 1 : AMM_ObjectAccessor::kNameParts - 1] =
                static_cast<int8_t>(index.reg);
            continue;
        }
        if (c != '.')
            break;
        advance();
        const int d = peek();
        if (isDigit(d)) {
            AM_scriptPrint("UGH! in '%s' read '%c' next '%c'\n", path, d, peek(1) ? peek(1) : ' ');
            return -9;
        }
        if (d == '(')
            return -19;
        if (!isNameStart(d))
            return -27;
        char part[kMaxName + 1];
        const int n = readName(part);
        if (n < 0)
            return n;
        if (length + 1 + n > kMaxName)
            return SM::Error_NameTooLong;
        path[length++] = '.';
        std::memcpy(path + length, part, static_cast<size_t>(n) + 1);
        length += n;
        ++parts;
    }
    if (parts < 2) {
        AM_scriptPrint("Huh? We should have a point here\n");
        return -26;
    }
    const int save = m.readPosition;
    const int saveLine = m.lineNumber;
    skipSpace();
    if (peek() == '(') {
        AM_AudioObjectMethod* method = m.keyWords ? m.keyWords->addModuleMethod(path) : nullptr;
        if (!method)
            return -68;
        std::memcpy(method->indexRegisters, registers, sizeof registers);
        return methodCall(ex, method);
    }
    m.readPosition = save;
    m.lineNumber = saveLine;
    AMM_ObjectAccessor* accessor = m.keyWords ? m.keyWords->createObject(path) : nullptr;
    if (!accessor)
        return -68;
    std::memcpy(accessor->indexRegisters, registers, sizeof registers);
    PreCode entry{};
    entry.type = accessor->resultType == 1 ? PreCode::IntObject : PreCode::FloatObject;
    entry.value.accessor = accessor;
    return addOperand(ex, entry);
}

// Like call(), but with the signature from the method object, where the letters f and i ask for
// the result types 2 and 3 in addition to the plain float and int.
int ScriptCompiler::methodCall(Expr& ex, AM_AudioObjectMethod* method)
{
    const int letters = method->letterCount;
    if (letters < 1 || letters > AMM_ObjectAccessor::kMaxLetters)
        return -64;
    const int arguments = letters - 1;
    ScriptResult list[AMM_ObjectAccessor::kMaxLetters];
    for (int k = 0; k < arguments; ++k) {
        switch (method->letters[k + 1]) {
        case 'F':
            list[k] = ScriptResult{0, -1};
            break;
        case 'I':
            list[k] = ScriptResult{1, -1};
            break;
        case 'f':
            list[k] = ScriptResult{2, -1};
            break;
        case 'i':
            list[k] = ScriptResult{3, -1};
            break;
        default:
            return -64;
        }
    }
    advance(); // "("
    if (peek() == '(')
        return -66;
    int F = -1;
    int N = -1;
    if (arguments == 0) {
        skipSpace();
        if (peek() != ')')
            return peek() == 0 ? (m.endOfText = true, 0) : -66;
        advance();
    } else {
        const int r = compile(SM::Compile_CallArgs, list, arguments);
        if (r < 0 || m.endOfText)
            return r;
        if (m.resultCount != arguments)
            return -67;
        for (int k = 0; k < arguments; ++k) {
            if (list[k].type == 0 && F < 0)
                F = list[k].reg;
            if (list[k].type != 0 && N < 0)
                N = list[k].reg;
        }
    }
    if (F < 0)
        F = m.f_ix;
    if (N < 0)
        N = m.i_ix;
    const char result = method->letters[0];
    return emitCall(result == 'I' ? SM::Op_CallObjI : SM::Op_CallObjF, F, N, method, result == 'I' ? 11 : 10,
                    nullptr, result, ex);
}

// Compiles one expression up to the terminator that its mode requires: "]" for an index, ")" for a
// parenthesis, ";" for a loop condition. A wrong terminator is left unread and becomes an error
// code.
int ScriptCompiler::compileSingle(int mode, ScriptResult* result)
{
    Expr ex;
    ex.first = m.PrePointer;
    const int terminator = readExpression(ex);
    if (terminator < 0)
        return terminator;
    if (terminator == kEndOfText) {
        m.PrePointer = ex.first;
        m.endOfText = true;
        return 0;
    }
    if (terminator == kSectionEnd)
        return -50;
    const int expected = mode == SM::Compile_Index ? ']' : mode == SM::Compile_Parenthesis ? ')' : ';';
    if (terminator != expected) {
        switch (terminator) {
        case ';':
            return -28;
        case ',':
            return -39;
        case ')':
            return -24;
        case ']':
            return -17;
        default:
            return -38;
        }
    }
    advance();
    if (!closeExpression(ex.first, SM::Op_ResultMark)) {
        m.PrePointer = ex.first;
        // Only the loop condition may be empty; the register -1 tells forStatement to emit no exit
        // branch.
        if (mode == SM::Compile_ForCondition) {
            if (result)
                result->reg = -1;
            return 0;
        }
        return -55;
    }
    return m.writeLine(ex.first, result, 1, false);
}

// Compiles a comma-separated list for call arguments or an array initialiser. All elements stay on
// the stack, each closed with a list mark, and a single writeLine call at the end produces their
// registers in results. The number of elements is left in m.resultCount.
int ScriptCompiler::compileList(int mode, ScriptResult* results, int capacity)
{
    Expr ex;
    ex.first = m.PrePointer;
    ex.allowWholeArrays = mode == SM::Compile_CallArgs;
    const int closing = mode == SM::Compile_CallArgs ? ')' : '}';
    int count = 0;
    m.resultCount = 0;
    for (;;) {
        // Each element is closed against its own start, so an empty one is noticed although
        // earlier elements are on the stack. The mark also counts as an operator for
        // expectOperand, which lets the next element begin with an operand.
        const int elementFirst = m.PrePointer;
        const int terminator = readExpression(ex);
        if (terminator < 0)
            return terminator;
        if (terminator == kEndOfText) {
            m.PrePointer = ex.first;
            m.endOfText = true;
            return 0;
        }
        if (terminator == kSectionEnd)
            return -50;
        if (terminator != ',' && terminator != closing) {
            switch (terminator) {
            case ';':
                return -28;
            case ')':
                return -24;
            case ']':
                return -17;
            default:
                return -38;
            }
        }
        advance();
        if (!closeExpression(elementFirst, SM::Op_ListResultMark)) {
            // Accepts an empty list, but not a missing element after a comma, as in "{1, }".
            if (terminator == closing && count == 0)
                break;
            return mode == SM::Compile_Initialiser ? -41 : -67;
        }
        ++count;
        // Checked before the next element is read, so writeLine is not asked for more results than
        // the caller's array holds.
        if (count > capacity) {
            if (mode == SM::Compile_Initialiser) {
                AM_scriptPrint("NumArguments %d -> %s length %d\n", count, initialiserName, capacity);
                return -53;
            }
            return -67;
        }
        if (terminator == closing)
            break;
    }
    // Stored only after the last element, because a call inside an element runs this method again
    // and changes the shared count.
    m.resultCount = count;
    if (count == 0)
        return 0;
    return m.writeLine(ex.first, results, count, true);
}
