// The expression code writer: turns the PreCode entries of one expression (or one argument or initialiser list)
// into instructions by precedence, allocating registers as it goes.

#include "AudioModulesFrame/AM_ScriptMachine.h"

#include "AudioModulesFrame/AMM_ObjectAccessor.h"

#include <cstring>

namespace {

// Tells which of the two register files holds an entry's value. FloatArray is not listed because
// load puts an array's slot number into an int register.
bool isFloatRegisterType(int type)
{
    return type == PreCode::FloatVar || type == PreCode::FloatElement || type == PreCode::FloatConst ||
           type == PreCode::FloatObject || type == PreCode::FloatResult;
}

bool isMarker(int op) { return op == ScriptMachine::Op_ResultMark || op == ScriptMachine::Op_ListResultMark; }
bool isPostfix(int op) { return op == ScriptMachine::Op_PostInc || op == ScriptMachine::Op_PostDec; }

} // namespace

// Translates one run of PreCode entries in passes over the same array. An entry that is not a
// prefix is an operand with, in op, the operator that follows it; after loading, reg tells where
// its value lies. Two operands are joined by emitting an instruction, keeping the left entry and
// setting the right one to Op_Done. A failure is recorded in error, which the passes test before
// going on; one object serves one write.
class ScriptCodeWriter {
public:
    explicit ScriptCodeWriter(ScriptMachine& machine) : m(machine) {}

    int write(int first, ScriptResult* result, int resultCount, bool list);

private:
    using SM = ScriptMachine;

    // Registers are handed out in rising order and not given back one by one; write resets both
    // counters at the end. When a file is full this sets error, -36 for float and -35 for int, and
    // returns 0, which is then no reservation.
    int allocate(bool isFloat)
    {
        if (isFloat) {
            if (m.f_ix >= SM::kRegisters) {
                error = -36;
                return 0;
            }
            return m.f_ix++;
        }
        if (m.i_ix >= SM::kRegisters) {
            error = -35;
            return 0;
        }
        return m.i_ix++;
    }
    void emit(uint8_t opcode, int reg, int reg2, int32_t operand, uint8_t kind)
    {
        if (m.emit(opcode, static_cast<uint8_t>(reg), static_cast<uint8_t>(reg2), operand, kind) < 0)
            error = SM::Error_CodeTooLong;
    }
    void emitRef(uint8_t opcode, int reg, int reg2, const void* ref, uint8_t kind)
    {
        if (m.emitRef(opcode, static_cast<uint8_t>(reg), static_cast<uint8_t>(reg2), ref, kind, nullptr) < 0)
            error = SM::Error_CodeTooLong;
    }
    void load(PreCode& e);
    void store(PreCode& e);
    void foldPrefix(PreCode& e, int op);
    void applyPrefix(PreCode& e, int op);
    void move(bool toFloat, int destination, const PreCode& source);
    // Serves the log lines. The comparison relies on the types up to IntArray being the ones whose
    // value is a variable.
    const char* nameOf(const PreCode& e) const
    {
        if (e.type <= PreCode::IntArray && e.value.variable)
            return e.value.variable->name;
        return "";
    }

    ScriptMachine& m;
    int error = 0;
};

int ScriptMachine::writeLine(int first, ScriptResult* result, int count, bool list)
{
    ScriptCodeWriter writer(*this);
    return writer.write(first, result, count, list);
}

// Emits the instruction that brings the operand into a fresh register and records that register in
// e.reg. For the known types e.type stays as it was, so store can later write the changed register
// back to the same place.
void ScriptCodeWriter::load(PreCode& e)
{
    const int at = m.codeCount;
    switch (e.type) {
    case PreCode::FloatVar:
        e.reg = static_cast<uint8_t>(allocate(true));
        emit(SM::Op_LoadF, e.reg, 0, e.value.variable->slot, e.type);
        AM_scriptPrint("> %d: Loading float %s -> %d\n", at, nameOf(e), static_cast<int>(e.reg));
        break;
    case PreCode::IntVar:
        e.reg = static_cast<uint8_t>(allocate(false));
        emit(SM::Op_LoadI, e.reg, 0, e.value.variable->slot, e.type);
        AM_scriptPrint("> %d: Loading int %s -> %d\n", at, nameOf(e), static_cast<int>(e.reg));
        break;
    case PreCode::FloatElement:
        e.reg = static_cast<uint8_t>(allocate(true));
        emit(SM::Op_LoadFElement, e.reg, e.reg2, e.value.variable->slot, e.type);
        AM_scriptPrint("> %d: Loading float %s[ %d ] -> %d\n", at, nameOf(e), static_cast<int>(e.reg2),
                       static_cast<int>(e.reg));
        break;
    case PreCode::IntElement:
        e.reg = static_cast<uint8_t>(allocate(false));
        emit(SM::Op_LoadIElement, e.reg, e.reg2, e.value.variable->slot, e.type);
        AM_scriptPrint("> %d: Loading int %s[ %d ] -> %d\n", at, nameOf(e), static_cast<int>(e.reg2),
                       static_cast<int>(e.reg));
        break;
    case PreCode::FloatArray:
    case PreCode::IntArray:
        // A whole array travels as its slot number (accessor methods' 'f' and 'i' arguments).
        e.reg = static_cast<uint8_t>(allocate(false));
        emit(SM::Op_LoadConstI, e.reg, 0, e.value.variable->slot, e.type);
        AM_scriptPrint("> %d: Loading array %s -> %d\n", at, nameOf(e), static_cast<int>(e.reg));
        break;
    case PreCode::FloatConst: {
        e.reg = static_cast<uint8_t>(allocate(true));
        emit(SM::Op_LoadConstF, e.reg, 0, 0, e.type);
        // emit takes an int operand, so the float is written into the instruction afterwards. If
        // emit failed, the last instruction belongs to something else and must stay as it is.
        if (!error)
            m.code[m.codeCount - 1].operand.f = e.value.f;
        AM_scriptPrint("> %d: Loading float constant %f -> %d\n", at, static_cast<double>(e.value.f),
                       static_cast<int>(e.reg));
        break;
    }
    case PreCode::IntConst:
        e.reg = static_cast<uint8_t>(allocate(false));
        emit(SM::Op_LoadConstI, e.reg, 0, e.value.i, e.type);
        AM_scriptPrint("> %d: Loading int constant %d -> %d\n", at, e.value.i, static_cast<int>(e.reg));
        break;
    case PreCode::FloatObject:
        e.reg = static_cast<uint8_t>(allocate(true));
        emitRef(SM::Op_LoadObjF, e.reg, 0, e.value.accessor, e.type);
        AM_scriptPrint("> %d: Loading float object -> %d\n", at, static_cast<int>(e.reg));
        break;
    case PreCode::IntObject:
        e.reg = static_cast<uint8_t>(allocate(false));
        emitRef(SM::Op_LoadObjI, e.reg, 0, e.value.accessor, e.type);
        AM_scriptPrint("> %d: Loading int object -> %d\n", at, static_cast<int>(e.reg));
        break;
    case PreCode::FloatResult:
    case PreCode::IntResult:
        break; // already in its register
    default:
        AM_scriptPrint("BUG: Can't load specified type %d\n", static_cast<int>(e.type));
        e.type = PreCode::IntResult;
        e.reg = static_cast<uint8_t>(allocate(false));
        break;
    }
}

// Writes e.reg back to the variable, element or object that the entry came from. Constants, arrays
// and results have no such place: they are logged and emit nothing, and error is not set.
void ScriptCodeWriter::store(PreCode& e)
{
    switch (e.type) {
    case PreCode::FloatVar:
        emit(SM::Op_StoreF, e.reg, 0, e.value.variable->slot, e.type);
        break;
    case PreCode::IntVar:
        emit(SM::Op_StoreI, e.reg, 0, e.value.variable->slot, e.type);
        break;
    case PreCode::FloatElement:
        emit(SM::Op_StoreFElement, e.reg, e.reg2, e.value.variable->slot, e.type);
        break;
    case PreCode::IntElement:
        emit(SM::Op_StoreIElement, e.reg, e.reg2, e.value.variable->slot, e.type);
        break;
    case PreCode::FloatObject:
    case PreCode::IntObject:
        if (dynamic_cast<AMM_ObjectProperty*>(e.value.accessor))
            emitRef(e.type == PreCode::FloatObject ? SM::Op_StoreObjF : SM::Op_StoreObjI, e.reg, 0, e.value.accessor,
                    e.type);
        else
            AM_scriptPrint("WARNING: Can't store a Result Code\n");
        break;
    default:
        AM_scriptPrint("WARNING: Can't store a Result Code\n");
        break;
    }
}

// A prefix on a constant is applied now; "!" on a float gives 1.0 for a non-zero value, as the "!f" instruction.
void ScriptCodeWriter::foldPrefix(PreCode& e, int op)
{
    // op is the float form of the operator whatever the constant's type, so the type alone picks
    // the arithmetic.
    const bool isFloat = e.type == PreCode::FloatConst;
    switch (op) {
    // Integers are computed unsigned so that the limits wrap instead of overflowing: negating
    // -2147483648 gives -2147483648 again.
    case SM::Op_NegF:
        if (isFloat)
            e.value.f = -e.value.f;
        else
            e.value.i = static_cast<int32_t>(0u - static_cast<uint32_t>(e.value.i));
        break;
    case SM::Op_NotF:
        if (isFloat)
            e.value.f = e.value.f != 0.0f ? 1.0f : 0.0f;
        else
            e.value.i = e.value.i == 0 ? 1 : 0;
        break;
    case SM::Op_PreIncF:
        if (isFloat)
            e.value.f += 1.0f;
        else
            e.value.i = static_cast<int32_t>(static_cast<uint32_t>(e.value.i) + 1u);
        break;
    case SM::Op_PreDecF:
        if (isFloat)
            e.value.f -= 1.0f;
        else
            e.value.i = static_cast<int32_t>(static_cast<uint32_t>(e.value.i) - 1u);
        break;
    default:
        break;
    }
}

void ScriptCodeWriter::applyPrefix(PreCode& e, int op)
{
    AM_scriptPrint("Prefixing!\n");
    // The int row of a prefix operator follows its float row, so adding 1 picks it. The opcode
    // table has to keep that order.
    const int offset = isFloatRegisterType(e.type) ? 0 : 1;
    emit(static_cast<uint8_t>(op + offset), e.reg, 0, 0, e.type);
    if (op == SM::Op_PreIncF || op == SM::Op_PreDecF) {
        if (e.type <= PreCode::IntElement || e.type == PreCode::FloatObject || e.type == PreCode::IntObject)
            store(e);
        else
            AM_scriptPrint("WARNING: Prefixing non-Value Type in Line %d\n", m.lineNumber);
    }
}

void ScriptCodeWriter::move(bool toFloat, int destination, const PreCode& source)
{
    const bool fromFloat = isFloatRegisterType(source.type);
    // Equal numbers mean the same register only within one file; float 3 and int 3 are different,
    // and going between them needs a converting move.
    if (toFloat == fromFloat && destination == source.reg)
        return;
    uint8_t opcode;
    if (toFloat)
        opcode = fromFloat ? SM::Op_MoveFF : SM::Op_MoveFI;
    else
        opcode = fromFloat ? SM::Op_MoveIF : SM::Op_MoveII;
    emit(opcode, destination, source.reg, 0, 16);
}

// Works on the entries from first up to PrePointer and returns 0 or the error code. Without a
// result the expression is still emitted for its effects and its registers are released. An error
// before step 5 returns with the register counters and PrePointer not reset.
int ScriptCodeWriter::write(int first, ScriptResult* result, int resultCount, bool list)
{
    const int end = m.PrePointer;
    if (first < 0 || first > end || end > SM::kPreCodes)
        return -34;
    AM_scriptPrint("Writing Line %d from %d to %d \t\t f_ix=%d, i_ix=%d\n", m.lineNumber, first, end, m.f_ix, m.i_ix);
    const int f0 = m.f_ix;
    const int i0 = m.i_ix;
    PreCode* pre = m.preCodes;
    bool carrier[SM::kPreCodes] = {};
    int elementStart[SM::kPreCodes];
    int elements = 0;

    // 1. From the last entry to the first: result markers reserve one register of each file, so that the
    //    values delivered at the end lie below the registers the operands are loaded into.
    for (int k = end - 1; k >= first; --k) {
        PreCode& e = pre[k];
        if (e.type == PreCode::Prefix)
            continue;
        if (e.op == SM::Op_Nop || e.op == 0)
            e.op = SM::Op_ResultMark;
        // A postfix entry loads its own copy of the operand for the write-back. Steps 3 and 5 pass
        // over it, so the expression goes on with the value from before the change.
        carrier[k] = isPostfix(e.op);
        // For a list of two with both counters at 0, registers 0 and 1 of each file are set aside
        // and operands load from 2 on. Step 5 then delivers into 0 and 1 without overwriting a
        // value still to be moved.
        if (isMarker(e.op)) {
            allocate(true);
            allocate(false);
        }
    }
    if (error)
        return error;
    // Elements of a list: each ends with its marker.
    {
        int start = first;
        for (int k = first; k < end; ++k) {
            if (pre[k].type != PreCode::Prefix && isMarker(pre[k].op)) {
                elementStart[elements++] = start;
                start = k + 1;
            }
        }
    }

    // 2. Load every operand (the target of a plain assignment only gets a register) and apply its prefixes.
    for (int k = first; k < end && !error; ++k) {
        PreCode& e = pre[k];
        if (e.type == PreCode::Prefix)
            continue;
        // Prefixes stand directly before their operand and are applied from the nearest outwards:
        // for '-' then '!' before x, '!' comes first.
        int firstPrefix = k;
        while (firstPrefix > first && pre[firstPrefix - 1].type == PreCode::Prefix)
            --firstPrefix;
        const bool constant = e.type == PreCode::FloatConst || e.type == PreCode::IntConst;
        if (firstPrefix < k)
            AM_scriptPrint("found Prefix\n");
        // A constant is folded before loading, so one instruction carries the final value; other
        // operands need their value in a register first.
        if (constant)
            for (int j = k - 1; j >= firstPrefix; --j)
                foldPrefix(e, pre[j].op);
        if (e.op == SM::Op_Assign)
            e.reg = static_cast<uint8_t>(allocate(isFloatRegisterType(e.type)));
        else
            load(e);
        if (!constant)
            for (int j = k - 1; j >= firstPrefix && !error; --j)
                applyPrefix(e, pre[j].op);
        for (int j = firstPrefix; j < k; ++j)
            pre[j].op = SM::Op_Done;
    }
    if (error)
        return error;

    // 3. Two-operand operators by precedence, each level from left to right; the left entry takes over the
    //    result and the operator that followed the right one.
    const ScriptOpcodeRow* table = SM::opcodeTable();
    // Lower numbers bind tighter. Take a + b * c with '*' at the lower number: b joins c first and
    // takes over c's result mark, then a joins b in the same way.
    for (int precedence = 5; precedence <= 12 && !error; ++precedence) {
        int k = first;
        while (k < end && !error) {
            PreCode& e = pre[k];
            if (e.type == PreCode::Prefix || e.op == SM::Op_Done || e.op >= SM::kOpcodeCount ||
                table[e.op].precedence != precedence || !table[e.op].twoOperands) {
                ++k;
                continue;
            }
            int j = k + 1;
            while (j < end && (pre[j].type == PreCode::Prefix || pre[j].op == SM::Op_Done || carrier[j]))
                ++j;
            if (j >= end) {
                e.op = SM::Op_ResultMark;
                ++k;
                continue;
            }
            PreCode& r = pre[j];
            const bool leftFloat = isFloatRegisterType(e.type);
            const bool rightFloat = isFloatRegisterType(r.type);
            // A two-operand operator needs four neighbouring rows starting at e.op: both float,
            // both int, float with int, int with float. An int left and a float right give e.op +
            // 3.
            const int offset = leftFloat == rightFloat ? (leftFloat ? 0 : 1) : (leftFloat ? 2 : 3);
            const int row = e.op + offset;
            AM_scriptPrint("%d performing %d: %d -> %s -> %d: %d\n", m.lineNumber, k, static_cast<int>(e.reg),
                           table[row].name, j, static_cast<int>(r.reg));
            if (leftFloat != rightFloat)
                AM_scriptPrint("type cast!\n");
            emit(static_cast<uint8_t>(row), e.reg, r.reg, 0, e.type);
            // Rows of kind 2 and 3 also change their left operand, so its register is written back
            // where it came from.
            if (table[e.op].kind == 2 || table[e.op].kind == 3)
                store(e);
            // k stays put, so the left entry is tried again with the operator it has just
            // inherited: a - b - c becomes a - b first, then minus c. e.type is unchanged, so the
            // value remains in the left operand's register file.
            e.op = r.op;
            r.op = SM::Op_Done;
        }
    }
    if (error)
        return error;

    // 4. Postfix operators last, each written back.
    for (int k = first; k < end && !error; ++k) {
        PreCode& e = pre[k];
        if (e.type == PreCode::Prefix || !carrier[k])
            continue;
        const int offset = isFloatRegisterType(e.type) ? 0 : 1;
        emit(static_cast<uint8_t>(e.op + offset), e.reg, 0, 0, e.type);
        store(e);
        e.op = SM::Op_Done;
    }
    if (error)
        return error;

    // 5. Registers return to their values before the expression; the value moves into the next register of the
    //    type asked for, which stays taken.
    m.f_ix = f0;
    m.i_ix = i0;
    // Joins keep the left entry, so the first operand entry of a range holds its final value. Null
    // means the range has no such entry.
    auto valueOf = [&](int from, int to) -> const PreCode* {
        for (int k = from; k < to; ++k)
            if (pre[k].type != PreCode::Prefix && !carrier[k])
                return &pre[k];
        return nullptr;
    };
    if (result && !list) {
        const PreCode* v = valueOf(first, end);
        // A negative type lets the expression choose: 0 for float, 1 for int, and 1 also when
        // there is no value.
        if (result->type < 0) {
            result->type = v && isFloatRegisterType(v->type) ? 0 : 1;
            AM_scriptPrint("switched result->RegisterType to %d\n", result->type);
        }
        const bool toFloat = result->type == 0;
        const int destination = allocate(toFloat);
        if (v)
            move(toFloat, destination, *v);
        else
            emit(toFloat ? SM::Op_LoadConstF : SM::Op_LoadConstI, destination, 0, 0, 16);
        result->reg = destination;
    } else if (result && list) {
        for (int n = 0; n < elements && n < resultCount && !error; ++n) {
            const int to = n + 1 < elements ? elementStart[n + 1] : end;
            const PreCode* v = valueOf(elementStart[n], to);
            const int wanted = result[n].type;
            if (wanted == 2 && (!v || v->type != PreCode::FloatArray))
                AM_scriptPrint("WARNING: expected float[]\n");
            if (wanted == 3 && (!v || v->type != PreCode::IntArray))
                AM_scriptPrint("WARNING: expected int[]\n");
            // 0 alone asks for a float register; arrays (2 and 3) arrive as slot numbers in int
            // registers. A mismatch above is logged and does not stop the writing.
            const bool toFloat = wanted == 0;
            const int destination = allocate(toFloat);
            if (v)
                move(toFloat, destination, *v);
            result[n].reg = destination;
            AM_scriptPrint("result[ %d ].Register = %d\n", n, destination);
        }
    }

    // 6.
    m.PrePointer = first;
    return error;
}
