// The script machine: instruction set, built-in functions, the run driver, variables and scopes.

#include "AudioModulesFrame/AM_ScriptMachine.h"

#include "AudioModulesFrame/AMM_ObjectAccessor.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// ---------------------------------------------------------------------------------------------------------------
// Diagnostics

namespace {

// Null selects the fallback in AM_scriptPrint, which writes to AM_STD::debugPrint. The callback
// and its user pointer are two separate atomics, so the order in which they are stored and loaded
// matters.
std::atomic<AM_ScriptOutput> scriptOutput{nullptr};
std::atomic<void*> scriptOutputUser{nullptr};

} // namespace

void AM_setScriptOutput(AM_ScriptOutput output, void* user)
{
    // The user pointer goes in before the callback. AM_scriptPrint loads them the other way round,
    // so a print that picks up the new callback also finds the user pointer stored for it.
    scriptOutputUser.store(user);
    scriptOutput.store(output);
}

void AM_scriptPrint(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The arguments are collected while the va_list is open, so the formatting below no longer
    // needs it and va_end can run before anything that may throw.
    AM_ArgList collected(format, args);
    va_end(args);
    std::string text;
    try {
        AM_STD::sprintv(text, format, collected);
    } catch (...) {
        return; // a format asking for more arguments than given: nothing is written
    }
    // The callback is loaded once, so the test and the call use the same pointer even if another
    // thread changes it in between. The fallback passes the finished text through "%s", so percent
    // signs in it are not read as a format again.
    if (AM_ScriptOutput output = scriptOutput.load())
        output(text.data(), static_cast<int>(text.size()), scriptOutputUser.load());
    else
        AM_STD::debugPrint("%s", text.c_str());
}

// ---------------------------------------------------------------------------------------------------------------
// The shared noise generator

namespace {

// Low word: w (the value word); high word: u (the counter word). One atomic so concurrent draws stay consistent.
std::atomic<uint64_t> noiseWords{0};

} // namespace

// Steps the generator and returns the new value word. The counter word grows by a fixed constant,
// and the value word is the old one XORed with a constant plus the new counter. From the zero
// state u becomes 0x3336A4C3 and w = 0x0008C52F + 0x3336A4C3 = 0x333F69F2. Both sums wrap at 32
// bits.
uint32_t AM_drawNoiseWord() noexcept
{
    // Relaxed order is enough because no other memory is published through this atomic. Only the
    // pair of words inside it has to stay consistent.
    uint64_t old = noiseWords.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t u = static_cast<uint32_t>(old >> 32) + 0x3336A4C3u;
        const uint32_t w = (static_cast<uint32_t>(old) ^ 0x8C52Fu) + u;
        const uint64_t next = (static_cast<uint64_t>(u) << 32) | w;
        // On failure, which the weak form may also report without a competing thread, old is
        // reloaded with the current state and the step is computed again. Two threads therefore
        // never both consume the same state.
        if (noiseWords.compare_exchange_weak(old, next, std::memory_order_relaxed))
            return w;
    }
}

// Puts both words back to zero, so the sequence repeats from its start and the next draw gives
// 0x333F69F2.
void AM_resetNoiseWords() noexcept { noiseWords.store(0); }

// ---------------------------------------------------------------------------------------------------------------
// Instruction handlers

namespace {

// Float to int truncating toward zero; NaN gives 0, values outside the int range the nearest limit.
inline int32_t toInt(float v)
{
    // NaN is the only value unequal to itself. It has to be caught first, because both range tests
    // below are false for NaN and the cast at the end would be undefined.
    if (!(v == v))
        return 0;
    // The literal rounds to 2147483648.0f, so the test catches 2^31 and above. The next smaller
    // float is 2147483520, which the cast can represent.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Signed overflow is undefined in C++, so the three wrap helpers compute in unsigned and convert
// back. INT32_MAX + 1 gives INT32_MIN.
inline int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Division and remainder by 0 give 0; INT_MIN / -1 wraps.
inline int32_t safeDiv(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    // The true quotient 2^31 does not fit an int32_t and the plain division would be undefined, so
    // this pair is answered before dividing.
    if (a == INT32_MIN && b == -1)
        return INT32_MIN;
    return a / b;
}
inline int32_t safeMod(int32_t a, int32_t b)
{
    // INT32_MIN % -1 is undefined in C++ for the same reason as the division, though its
    // mathematical result is simply 0. Otherwise the result takes the sign of the dividend: -7 % 3
    // gives -1.
    if (b == 0 || (a == INT32_MIN && b == -1))
        return 0;
    return a % b;
}
// Only the low five bits of the count are used, since a shift by 32 or more, or by a negative
// count, is undefined. A count of 33 shifts by 1 and -1 shifts by 31.
inline int32_t shiftLeft(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)); }
// Shifts copies of the sign bit in, so -8 >> 1 gives -4. The count is masked as in shiftLeft.
inline int32_t shiftRight(int32_t a, int32_t b) { return a >> (b & 31); }

// Each operator is a type with a float form f and an integer form i. The handler templates ff, ii,
// fi and iF take such a type as parameter and pick the form by the type of the left operand.
struct OpMul {
    static float f(float a, float b) { return a * b; }
    static int32_t i(int32_t a, int32_t b) { return wrapMul(a, b); }
};
struct OpDiv {
    // No test for zero here, unlike the integer form: IEEE division gives an infinity, or NaN for
    // 0 / 0.
    static float f(float a, float b) { return a / b; }
    static int32_t i(int32_t a, int32_t b) { return safeDiv(a, b); }
};
struct OpMod {
    // Both operands are truncated before the remainder is taken, so 7.9 mod 3.2 becomes 7 % 3 and
    // gives 1.0. A divisor between -1 and 1 truncates to 0 and gives 0.0.
    static float f(float a, float b) { return static_cast<float>(safeMod(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return safeMod(a, b); }
};
struct OpAdd {
    static float f(float a, float b) { return a + b; }
    static int32_t i(int32_t a, int32_t b) { return wrapAdd(a, b); }
};
struct OpSub {
    static float f(float a, float b) { return a - b; }
    static int32_t i(int32_t a, int32_t b) { return wrapSub(a, b); }
};
struct OpShl {
    // Shifts have no meaning on the float bits, so the values go through toInt and back: 1.5 <<
    // 2.9 becomes 1 << 2 and gives 4.0.
    static float f(float a, float b) { return static_cast<float>(shiftLeft(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return shiftLeft(a, b); }
};
struct OpShr {
    static float f(float a, float b) { return static_cast<float>(shiftRight(toInt(a), toInt(b))); }
    static int32_t i(int32_t a, int32_t b) { return shiftRight(a, b); }
};
// A comparison yields its truth value in the type of the left operand, 1.0f or 0.0f for f and 1 or
// 0 for i. With a NaN operand only != is true.
#define SCRIPT_COMPARE(NAME, OP)                                                                                   \
    struct NAME {                                                                                                  \
        static float f(float a, float b) { return (a OP b) ? 1.0f : 0.0f; }                                       \
        static int32_t i(int32_t a, int32_t b) { return (a OP b) ? 1 : 0; }                                       \
    };
SCRIPT_COMPARE(OpLess, <)
SCRIPT_COMPARE(OpLessEq, <=)
SCRIPT_COMPARE(OpGreater, >)
SCRIPT_COMPARE(OpGreaterEq, >=)
SCRIPT_COMPARE(OpEqual, ==)
SCRIPT_COMPARE(OpNotEqual, !=)
#undef SCRIPT_COMPARE
#define SCRIPT_BITWISE(NAME, OP)                                                                                   \
    struct NAME {                                                                                                  \
        static float f(float a, float b) { return static_cast<float>(toInt(a) OP toInt(b)); }                     \
        static int32_t i(int32_t a, int32_t b) { return a OP b; }                                                 \
    };
SCRIPT_BITWISE(OpAnd, &)
SCRIPT_BITWISE(OpXor, ^)
SCRIPT_BITWISE(OpOr, |)
#undef SCRIPT_BITWISE
struct OpLogicAnd {
    // Both sides arrive as finished register values, so nothing is short-circuited here. NaN
    // differs from 0 and counts as true.
    static float f(float a, float b) { return (a != 0.0f && b != 0.0f) ? 1.0f : 0.0f; }
    static int32_t i(int32_t a, int32_t b) { return (a != 0 && b != 0) ? 1 : 0; }
};
struct OpLogicOr {
    static float f(float a, float b) { return (a != 0.0f || b != 0.0f) ? 1.0f : 0.0f; }
    static int32_t i(int32_t a, int32_t b) { return (a != 0 || b != 0) ? 1 : 0; }
};

} // namespace

// The handlers behind the opcode table. A handler that returns true has already set IP to the
// record to run next, and runChain goes straight on. One that returns false ends the chain and
// leaves IP on its own record, so the caller of runChain can look at that record and decide how to
// continue.
struct ScriptHandlers {
    static const ByteCode& rec(ScriptMachine& m) { return m.code[m.IP]; }
    // The normal ending of a handler. A handler that neither jumps nor ends the chain has to
    // finish through this, or the same record would run again.
    static bool next(ScriptMachine& m)
    {
        ++m.IP;
        return true;
    }

    // Ends the chain with IP still on this record. The loops in compileAndRun and callUserFunction
    // then step over it and start the next chain.
    static bool endOfLine(ScriptMachine&) { return false; }
    static bool stop(ScriptMachine&) { return false; }
    // Ends the chain with IP on the RTS record, which is how callUserFunction recognises that the
    // function body is done.
    static bool rts(ScriptMachine&) { return false; }
    static bool nop(ScriptMachine& m) { return next(m); }

    // The distance counts from the jump's own record, not from the one after it: at IP 10, a
    // distance of -4 continues at 6. A target outside the code aborts the run instead of moving
    // IP.
    static bool jumpTo(ScriptMachine& m, int32_t distance)
    {
        // Summed in 64 bits so that an extreme distance cannot overflow before the range test sees
        // it.
        const long long target = static_cast<long long>(m.IP) + distance;
        if (target < 0 || target >= m.codeCount) {
            m.abortRun("jump outside the code");
            return false;
        }
        m.IP = static_cast<int>(target);
        return true;
    }
    static bool jump(ScriptMachine& m) { return jumpTo(m, rec(m).operand.i); }
    // The condition is read from an integer register, so a float condition has to be converted
    // before the branch. If it does not hold, the next record runs.
    static bool branchTrue(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        return m.ireg(c.reg) != 0 ? jumpTo(m, c.operand.i) : next(m);
    }
    static bool branchFalse(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        return m.ireg(c.reg) == 0 ? jumpTo(m, c.operand.i) : next(m);
    }

    // ---- Loads and stores ----
    static bool loadF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        // As unsigned, a negative slot becomes a huge number, so a single comparison rejects both
        // ends. Loads from a bad slot give 0 and stores to it are dropped.
        const auto slot = static_cast<unsigned>(c.operand.i);
        m.freg(c.reg) = slot < ScriptMachine::kFloatVariables ? m.floatVariables[slot] : 0.0f;
        return next(m);
    }
    static bool loadI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        const auto slot = static_cast<unsigned>(c.operand.i);
        m.ireg(c.reg) = slot < ScriptMachine::kIntVariables ? m.intVariables[slot] : 0;
        return next(m);
    }
    // Resolves operand.i as the array slot and integer register reg2 as the element index. Null
    // means an unused slot or an index outside the array; loads then give 0 and stores do nothing.
    // For an array of length 4 the indices 0 to 3 are valid, and -1 or 4 gives null.
    static float* floatElement(ScriptMachine& m, const ByteCode& c)
    {
        const auto slot = static_cast<unsigned>(c.operand.i);
        if (slot >= ScriptMachine::kArrays || !m.floatArrays[slot])
            return nullptr;
        const int32_t index = m.ireg(c.reg2);
        return index >= 0 && index < m.floatArrayLengths[slot] ? &m.floatArrays[slot][index] : nullptr;
    }
    static int32_t* intElement(ScriptMachine& m, const ByteCode& c)
    {
        const auto slot = static_cast<unsigned>(c.operand.i);
        if (slot >= ScriptMachine::kArrays || !m.intArrays[slot])
            return nullptr;
        const int32_t index = m.ireg(c.reg2);
        return index >= 0 && index < m.intArrayLengths[slot] ? &m.intArrays[slot][index] : nullptr;
    }
    static bool loadFElement(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        const float* e = floatElement(m, c);
        m.freg(c.reg) = e ? *e : 0.0f;
        return next(m);
    }
    static bool loadIElement(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        const int32_t* e = intElement(m, c);
        m.ireg(c.reg) = e ? *e : 0;
        return next(m);
    }
    static bool loadConstF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.freg(c.reg) = c.operand.f;
        return next(m);
    }
    static bool loadConstI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.ireg(c.reg) = c.operand.i;
        return next(m);
    }
    // Fetches the accessor of an object record and fills its index values from the integer
    // registers. This happens on each execution, because the registers may hold other indices the
    // next time a loop passes here.
    static AMM_ObjectAccessor* accessor(ScriptMachine& m, const ByteCode& c)
    {
        // The operand is an untyped pointer, so emitRef must have been handed the address as an
        // AMM_ObjectAccessor*. A pointer of another type would be reinterpreted without any check.
        auto* a = static_cast<AMM_ObjectAccessor*>(const_cast<void*>(c.operand.ref));
        if (a)
            m.fillIndexValues(a);
        return a;
    }
    static bool loadObjF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        AMM_ObjectAccessor* a = accessor(m, c);
        m.freg(c.reg) = a ? a->callFloat() : 0.0f;
        return next(m);
    }
    static bool loadObjI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        AMM_ObjectAccessor* a = accessor(m, c);
        m.ireg(c.reg) = a ? a->callInt() : 0;
        return next(m);
    }
    static bool storeF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        const auto slot = static_cast<unsigned>(c.operand.i);
        if (slot < ScriptMachine::kFloatVariables)
            m.floatVariables[slot] = m.freg(c.reg);
        return next(m);
    }
    static bool storeI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        const auto slot = static_cast<unsigned>(c.operand.i);
        if (slot < ScriptMachine::kIntVariables)
            m.intVariables[slot] = m.ireg(c.reg);
        return next(m);
    }
    static bool storeFElement(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        if (float* e = floatElement(m, c))
            *e = m.freg(c.reg);
        return next(m);
    }
    static bool storeIElement(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        if (int32_t* e = intElement(m, c))
            *e = m.ireg(c.reg);
        return next(m);
    }
    // The compiler emits object stores only for properties.
    static bool storeObjF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        // The downcast is unchecked and relies on that rule: a record with a store opcode must
        // reference an AMM_ObjectProperty. A null reference drops the store.
        if (AMM_ObjectAccessor* a = accessor(m, c))
            static_cast<AMM_ObjectProperty*>(a)->setFloat(m.freg(c.reg));
        return next(m);
    }
    static bool storeObjI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        if (AMM_ObjectAccessor* a = accessor(m, c))
            static_cast<AMM_ObjectProperty*>(a)->setInt(m.ireg(c.reg));
        return next(m);
    }

    // ---- Unary ----
    static bool incF(ScriptMachine& m)
    {
        m.freg(rec(m).reg) += 1.0f;
        return next(m);
    }
    static bool incI(ScriptMachine& m)
    {
        int32_t& r = m.ireg(rec(m).reg);
        r = wrapAdd(r, 1);
        return next(m);
    }
    static bool decF(ScriptMachine& m)
    {
        m.freg(rec(m).reg) -= 1.0f;
        return next(m);
    }
    static bool decI(ScriptMachine& m)
    {
        int32_t& r = m.ireg(rec(m).reg);
        r = wrapSub(r, 1);
        return next(m);
    }
    static bool negF(ScriptMachine& m)
    {
        float& r = m.freg(rec(m).reg);
        // Flips only the sign bit, so 0.0 becomes -0.0 and a NaN keeps its payload.
        r = std::bit_cast<float>(std::bit_cast<uint32_t>(r) ^ 0x80000000u);
        return next(m);
    }
    static bool negI(ScriptMachine& m)
    {
        int32_t& r = m.ireg(rec(m).reg);
        // Goes through wrapSub because -INT32_MIN does not fit; it stays INT32_MIN.
        r = wrapSub(0, r);
        return next(m);
    }
    // As the language has always done it: "!" on a float gives 1.0 for a non-zero value.
    static bool notF(ScriptMachine& m)
    {
        float& r = m.freg(rec(m).reg);
        r = r != 0.0f ? 1.0f : 0.0f;
        return next(m);
    }
    static bool notI(ScriptMachine& m)
    {
        int32_t& r = m.ireg(rec(m).reg);
        // The integer form gives 1 for zero, the opposite of notF above, so the two must not be
        // merged into one template.
        r = r == 0 ? 1 : 0;
        return next(m);
    }
    static bool invF(ScriptMachine& m)
    {
        float& r = m.freg(rec(m).reg);
        // Truncates, inverts the integer bits and converts back: 5.7 becomes 5, then ~5 = -6, so
        // -6.0.
        r = static_cast<float>(~toInt(r));
        return next(m);
    }
    static bool invI(ScriptMachine& m)
    {
        int32_t& r = m.ireg(rec(m).reg);
        r = ~r;
        return next(m);
    }

    // ---- Moves (also the plain assignments) ----
    static bool moveFF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.freg(c.reg) = m.freg(c.reg2);
        return next(m);
    }
    static bool moveII(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.ireg(c.reg) = m.ireg(c.reg2);
        return next(m);
    }
    static bool moveFI(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        // A float holds 24 significant bits, so integers beyond 2^24 in magnitude may be rounded.
        m.freg(c.reg) = static_cast<float>(m.ireg(c.reg2));
        return next(m);
    }
    static bool moveIF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.ireg(c.reg) = toInt(m.freg(c.reg2));
        return next(m);
    }

    // ---- Two operands: left and result in [reg], right in [reg2] ----
    template <class Op> static bool ff(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.freg(c.reg) = Op::f(m.freg(c.reg), m.freg(c.reg2));
        return next(m);
    }
    template <class Op> static bool ii(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        m.ireg(c.reg) = Op::i(m.ireg(c.reg), m.ireg(c.reg2));
        return next(m);
    }
    template <class Op> static bool fi(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        // The right operand is widened to float, so 1.5 + 2 gives 3.5.
        m.freg(c.reg) = Op::f(m.freg(c.reg), static_cast<float>(m.ireg(c.reg2)));
        return next(m);
    }
    template <class Op> static bool iF(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        // The right operand is truncated before the operator sees it, so 5 * 2.9 is computed as 5
        // * 2 and gives 10, not 14.
        m.ireg(c.reg) = Op::i(m.ireg(c.reg), toInt(m.freg(c.reg2)));
        return next(m);
    }

    // ---- Accessor methods (inst_objectFunc) ----
    static bool objectFunc(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        AMM_ObjectAccessor* a = accessor(m, c);
        if (!a)
            return next(m);
        int f = c.reg;
        int i = c.reg2;
        // Letters beyond kMaxLetters are ignored, even if letterCount claims more.
        const int letters = std::min<int>(a->letterCount, AMM_ObjectAccessor::kMaxLetters);
        for (int k = 1; k < letters; ++k) {
            AMM_ObjectAccessor::ArgumentValue& v = a->arguments[k - 1];
            // Clears the whole union first, so an argument with an unknown letter is passed as 0
            // and not as a leftover from an earlier call.
            v.raw = 0;
            switch (a->letters[k]) {
            case 'F':
                v.f = m.freg(f++);
                break;
            // Only 'F' reads a float register. The lower-case letters are handed over as integers,
            // just like 'I'.
            case 'I':
            case 'f':
            case 'i':
                v.i = m.ireg(i++);
                break;
            default:
                AM_scriptPrint("ERROR: unknown ObjFunc Attribute '%c' on execution\n", a->letters[k]);
                break;
            }
        }
        AM_scriptPrint("exectuting inst_objectFunc f: %d, i: %d, mode = '%c'\n", static_cast<int>(c.reg),
                       static_cast<int>(c.reg2), a->letters[0]);
        // The result letter also selects the call itself. With any letter other than 'F' or 'I'
        // the accessor is not called at all and the registers stay as they are.
        if (a->letters[0] == 'F')
            m.freg(c.reg) = a->callFloat();
        else if (a->letters[0] == 'I')
            m.ireg(c.reg2) = a->callInt();
        return next(m);
    }

    // ---- Built-in functions: float arguments from [reg] on, the result in [reg] ----
    template <float (*F)(float)> static bool unaryBuiltin(ScriptMachine& m)
    {
        float& r = m.freg(rec(m).reg);
        r = F(r);
        return next(m);
    }
    template <float (*F)(float, float)> static bool binaryBuiltin(ScriptMachine& m)
    {
        const int r = rec(m).reg;
        m.freg(r) = F(m.freg(r), m.freg(r + 1));
        // The second argument sits in the register right after the first. It is only read; the
        // result replaces the first.
        return next(m);
    }
    // Prints its six arguments, floats from reg on and integers from reg2 on, in the order of its
    // letters. The register at reg is not written, so the call's float result is its first
    // argument.
    static bool paramTest(ScriptMachine& m)
    {
        const ByteCode& c = rec(m);
        AM_scriptPrint("paramTest( %.2f, %d, %.2f, %d, %d, %.2f )\n", static_cast<double>(m.freg(c.reg)),
                       m.ireg(c.reg2), static_cast<double>(m.freg(c.reg + 1)), m.ireg(c.reg2 + 1),
                       m.ireg(c.reg2 + 2), static_cast<double>(m.freg(c.reg + 2)));
        return next(m);
    }
};

namespace {

// Clears the sign bit, which also turns -0.0 into 0.0.
float builtinAbs(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); }
float builtinAtan(float x) { return std::atan(x); }
float builtinCos(float x) { return std::cos(x); }
// Limits x to the range -limit to limit: clamp(5, 2) gives 2 and clamp(-5, 2) gives -2. A NaN x
// fails the first comparison and comes out as a positive limit. With a negative limit the result
// is -limit whatever x is.
float builtinClamp(float x, float limit)
{
    const float upper = x < limit ? x : limit;
    return upper > -limit ? upper : -limit;
}
float builtinLn(float x) { return std::log(x); }
float builtinLog2(float x)
{
    // Computed once, on the first call; later calls only multiply. Zero gives minus infinity and a
    // negative x gives NaN, as std::log does.
    static const float factor = 1.0f / std::log(2.0f);
    return std::log(x) * factor;
}
float builtinLog10(float x)
{
    static const float factor = 1.0f / std::log(10.0f);
    return std::log(x) * factor;
}
// If either argument is NaN the comparison is false and b is returned. builtinMin behaves the
// same, so the order of the arguments matters for NaN.
float builtinMax(float a, float b) { return a > b ? a : b; }
float builtinMin(float a, float b) { return a < b ? a : b; }
float builtinPow(float a, float b) { return std::pow(a, b); }
float builtinPow2(float x) { return std::exp2(x); }
float builtinRand(float lo, float hi)
{
    const uint32_t w = AM_drawNoiseWord();
    // The low 23 bits of the word become the mantissa of a float with the exponent of 1.0, which
    // lies in [1, 2); subtracting 1 gives [0, 1). Mantissa bits 0x400000 make 1.5, so u is 0.5 and
    // rand(2, 4) returns 3. Equal finite bounds return that bound.
    const float u = std::bit_cast<float>((w & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    return lo + (hi - lo) * u;
}
float builtinSin(float x) { return std::sin(x); }
// Negative input and NaN both fail the test and give 0 instead of NaN.
float builtinSqrt(float x) { return std::sqrt(x > 0.0f ? x : 0.0f); }
float builtinTan(float x) { return std::tan(x); }
float builtinTanh(float x) { return std::tanh(x); }

using H = ScriptHandlers;

// In the letters the first is the result and the rest are the arguments; the number beside them
// counts them all, so "FFF" has 3 and takes two arguments. The "!" row with a null handler closes
// the table and is not a function.
const ScriptFunctionRow kBuiltins[ScriptMachine::kBuiltinCount + 1] = {
    {"abs", "FF", 2, H::unaryBuiltin<builtinAbs>, nullptr},
    {"atan", "FF", 2, H::unaryBuiltin<builtinAtan>, nullptr},
    {"cos", "FF", 2, H::unaryBuiltin<builtinCos>, nullptr},
    {"clamp", "FFF", 3, H::binaryBuiltin<builtinClamp>, nullptr},
    {"ln", "FF", 2, H::unaryBuiltin<builtinLn>, nullptr},
    {"log2", "FF", 2, H::unaryBuiltin<builtinLog2>, nullptr},
    {"log10", "FF", 2, H::unaryBuiltin<builtinLog10>, nullptr},
    {"max", "FFF", 3, H::binaryBuiltin<builtinMax>, nullptr},
    {"min", "FFF", 3, H::binaryBuiltin<builtinMin>, nullptr},
    {"pow", "FFF", 3, H::binaryBuiltin<builtinPow>, nullptr},
    {"pow2", "FF", 2, H::unaryBuiltin<builtinPow2>, nullptr},
    {"rand", "FFF", 3, H::binaryBuiltin<builtinRand>, nullptr},
    {"sin", "FF", 2, H::unaryBuiltin<builtinSin>, nullptr},
    {"sqrt", "FF", 2, H::unaryBuiltin<builtinSqrt>, nullptr},
    {"tan", "FF", 2, H::unaryBuiltin<builtinTan>, nullptr},
    {"tanh", "FF", 2, H::unaryBuiltin<builtinTanh>, nullptr},
    {"paramTest", "FFIFIIF", 7, H::paramTest, nullptr},
    {"!", "", 0, nullptr, nullptr},
};

// Four rows of a two-operand operator: float-float, int-int, float-int, int-float.
#define SCRIPT_ROWS4(first, kind, two, prec, Op, n0, n1, n2, n3)                                                   \
    {first, kind, two, prec, H::ff<Op>, n0}, {first + 1, kind, two, prec, H::ii<Op>, n1},                        \
        {first + 2, kind, two, prec, H::fi<Op>, n2}, {first + 3, kind, two, prec, H::iF<Op>, n3}
// Four rows for operators that do nothing when run. They still need a place in the table for their
// precedence and their names.
#define SCRIPT_NOP4(first, kind, prec, n0, n1, n2, n3)                                                             \
    {first, kind, 1, prec, H::nop, n0}, {first + 1, kind, 1, prec, H::nop, n1},                                  \
        {first + 2, kind, 1, prec, H::nop, n2}, {first + 3, kind, 1, prec, H::nop, n3}

// Indexed directly by opcode, so a row cannot be moved or inserted without renumbering. The
// variants of a two-operand operator sit in the fixed order float-float, int-int, float-int,
// int-float: 53 + 2 = 55 is "f+i" and runs fi<OpAdd>. The compound assignments use the handlers of
// the plain operators, so 131 "f += i" runs the same code as 55.
constexpr ScriptOpcodeRow kOpcodes[ScriptMachine::kOpcodeCount + 1] = {
    {0, 1, 0, 2, H::endOfLine, "end of line"},
    {1, 0, 0, 2, H::stop, "stop"},
    {2, 0, 0, 2, H::nop, "nop"},
    {3, 0, 0, 2, H::jump, "Jump"},
    {4, 0, 0, 2, H::jump, "branch"},
    {5, 0, 0, 2, H::branchTrue, "branch equal/true"},
    {6, 0, 0, 2, H::branchFalse, "branch not equal/false"},
    {7, 0, 0, 2, ScriptMachine::callUserFunction, "JSR"},
    {8, 0, 0, 2, H::rts, "RTS"},
    {9, 1, 0, 3, H::loadF, "Load f"},
    {10, 1, 0, 3, H::loadI, "Load I"},
    {11, 1, 0, 3, H::loadFElement, "Load f[i]"},
    {12, 1, 0, 3, H::loadIElement, "Load i[i]"},
    {13, 1, 0, 3, H::loadConstF, "Load #f"},
    {14, 1, 0, 3, H::loadConstI, "Load #i"},
    {15, 1, 0, 3, H::loadObjF, "Load Obj f"},
    {16, 1, 0, 3, H::loadObjI, "Load Obj I"},
    {17, 2, 0, 3, H::storeF, "Store f"},
    {18, 2, 0, 3, H::storeI, "Store i"},
    {19, 2, 0, 3, H::storeFElement, "Store f[i]"},
    {20, 2, 0, 3, H::storeIElement, "Store i[i]"},
    {21, 2, 0, 3, H::storeObjF, "Store Obj f"},
    {22, 2, 0, 3, H::storeObjI, "Store Obj i"},
    {23, 1, 0, 13, H::nop, "ix->ix(result)"},
    {24, 1, 0, 13, H::nop, "ix->ix(result(ix))"},
    {25, 4, 0, 4, H::incF, "++f"},
    {26, 4, 0, 4, H::incI, "++i"},
    {27, 4, 0, 4, H::decF, "--f"},
    {28, 4, 0, 4, H::decI, "--i"},
    {29, 1, 0, 4, H::negF, "-f"},
    {30, 1, 0, 4, H::negI, "-i"},
    {31, 1, 0, 4, H::notF, "!f"},
    {32, 1, 0, 4, H::notI, "!i"},
    {33, 1, 0, 4, H::invF, "~f"},
    {34, 1, 0, 4, H::invI, "~i"},
    {35, 0, 0, 2, H::nop, "&f[0]->ix"},
    {36, 0, 0, 2, H::nop, "&i[0]->ix"},
    {37, 0, 0, 2, H::moveFF, "f<-f"},
    {38, 0, 0, 2, H::moveII, "i<-i"},
    {39, 0, 0, 2, H::moveFI, "f<-i"},
    {40, 0, 0, 2, H::moveIF, "i<-f"},
    SCRIPT_ROWS4(41, 1, 1, 5, OpMul, "f*f", "i*i", "f*i", "i*f"),
    SCRIPT_ROWS4(45, 1, 1, 5, OpDiv, "f/f", "i/i", "f/i", "i/f"),
    SCRIPT_ROWS4(49, 1, 1, 5, OpMod, "f mod f", "i mod i", "f mod i", "i mod f"),
    SCRIPT_ROWS4(53, 1, 1, 6, OpAdd, "f+f", "i+i", "f+i", "i+f"),
    SCRIPT_ROWS4(57, 1, 1, 6, OpSub, "f-f", "i-i", "f-i", "i-f"),
    SCRIPT_ROWS4(61, 1, 1, 7, OpShl, "f << f", "i << i", "f << i", "i << f"),
    SCRIPT_ROWS4(65, 1, 1, 7, OpShr, "f >> f", "i >> i", "f >> i", "i >> f"),
    SCRIPT_ROWS4(69, 1, 1, 8, OpLess, "f < f", "i < i", "f < i", "i < f"),
    SCRIPT_ROWS4(73, 1, 1, 8, OpLessEq, "f <= f", "i <= i", "f <= i", "i <= f"),
    SCRIPT_ROWS4(77, 1, 1, 8, OpGreater, "f > f", "i > i", "f > i", "i > f"),
    SCRIPT_ROWS4(81, 1, 1, 8, OpGreaterEq, "f >= f", "i >= i", "f >= i", "i >= f"),
    SCRIPT_ROWS4(85, 1, 1, 8, OpEqual, "f == f", "i == i", "f == i", "i == f"),
    SCRIPT_ROWS4(89, 1, 1, 8, OpNotEqual, "f != f", "i != i", "f != i", "i != f"),
    SCRIPT_ROWS4(93, 1, 1, 9, OpAnd, "f & f", "i & i", "f & i", "i & f"),
    SCRIPT_ROWS4(97, 1, 1, 9, OpXor, "f ^ f", "i ^ i", "f ^ i", "i ^ f"),
    SCRIPT_ROWS4(101, 1, 1, 9, OpOr, "f | f", "i | i", "f | i", "i | f"),
    SCRIPT_ROWS4(105, 1, 1, 10, OpLogicAnd, "f && f", "i && i", "f && i", "i && f"),
    SCRIPT_ROWS4(109, 1, 1, 10, OpLogicOr, "f || f", "i || i", "f || i", "i || f"),
    SCRIPT_NOP4(113, 1, 11, "f ? f", "i ? i", "f ? i", "i ? f"),
    SCRIPT_NOP4(117, 1, 11, "f : f", "i : i", "f : i", "i : f"),
    {121, 4, 0, 1, H::incF, "f ++"},
    {122, 4, 0, 1, H::incI, "i ++"},
    {123, 4, 0, 1, H::decF, "f --"},
    {124, 4, 0, 1, H::decI, "i --"},
    {125, 2, 1, 12, H::moveFF, "f = f"},
    {126, 2, 1, 12, H::moveII, "i = i"},
    {127, 2, 1, 12, H::moveFI, "f = i"},
    {128, 2, 1, 12, H::moveIF, "i = f"},
    SCRIPT_ROWS4(129, 3, 1, 12, OpAdd, "f += f", "i += i", "f += i", "i += f"),
    SCRIPT_ROWS4(133, 3, 1, 12, OpSub, "f -= f", "i -= i", "f -= i", "i -= f"),
    SCRIPT_ROWS4(137, 3, 1, 12, OpMul, "f *= f", "i *= i", "f *= i", "i *= f"),
    SCRIPT_ROWS4(141, 3, 1, 12, OpDiv, "f /= f", "i /= i", "f /= i", "i /= f"),
    SCRIPT_ROWS4(145, 3, 1, 12, OpMod, "f %= f", "i %= i", "f %= i", "i %= f"),
    SCRIPT_ROWS4(149, 3, 1, 12, OpAnd, "f &= f", "i &= i", "f &= i", "i &= f"),
    SCRIPT_ROWS4(153, 3, 1, 12, OpOr, "f |= f", "i |= i", "f |= i", "i |= f"),
    SCRIPT_ROWS4(157, 3, 1, 12, OpXor, "f ^= f", "i ^= i", "f ^= i", "i ^= f"),
    SCRIPT_ROWS4(161, 3, 1, 12, OpShl, "f <<= f", "i <<= i", "f <<= i", "i <<= f"),
    SCRIPT_ROWS4(165, 3, 1, 12, OpShr, "f >>= f", "i >>= i", "f >>= i", "i >>= f"),
    {169, 1, 0, 3, ScriptMachine::callUserFunction, "f()"},
    {170, 1, 0, 3, ScriptMachine::callUserFunction, "i()"},
    {171, 1, 0, 3, H::objectFunc, "f callObj()"},
    {172, 1, 0, 3, H::objectFunc, "i callObj()"},
    {173, 0, 0, 0, H::nop, "done"},
    {-1, -1, -1, 0, nullptr, ""},
};
#undef SCRIPT_ROWS4
#undef SCRIPT_NOP4

// Run at compile time: a row out of place, or a closing row that is not -1, stops the build.
// Otherwise emit would silently attach the wrong handler to an opcode.
constexpr bool opcodeTableInOrder()
{
    for (int k = 0; k < ScriptMachine::kOpcodeCount; ++k)
        if (kOpcodes[k].opcode != k)
            return false;
    return kOpcodes[ScriptMachine::kOpcodeCount].opcode == -1;
}
static_assert(opcodeTableInOrder(), "every row sits at its opcode");

} // namespace

const ScriptOpcodeRow* ScriptMachine::opcodeTable() { return kOpcodes; }
const ScriptFunctionRow* ScriptMachine::builtinTable() { return kBuiltins; }

// ---------------------------------------------------------------------------------------------------------------
// User-function calls

bool ScriptMachine::callUserFunction(ScriptMachine& m)
{
    // Kept because IP is moved into the function body; the run resumes at the record after this
    // one.
    const int callIP = m.IP;
    const ByteCode& call = m.code[callIP];
    const auto* symbol = static_cast<const AM_Symbol*>(call.operand.ref);
    // The symbol's value is the index of the function's first record. It only means something in
    // the code of the machine that owns the symbol, hence the owner test; a negative value or one
    // past the code has nothing to run.
    if (!symbol || symbol->owner != &m || symbol->value < 0 || symbol->value >= m.codeCount) {
        m.abortRun("call of a function without code");
        return false;
    }
    // Script calls nest on the native stack, through runChain, this handler and runChain again,
    // each level with its own save arrays. The limit stops endless script recursion before the
    // stack runs out.
    if (m.callDepth >= kMaxCallDepth) {
        m.abortRun("user-function calls nested too deeply");
        return false;
    }
    // F and N are the first float and first integer argument registers. The registers below them
    // hold unfinished values of the caller's expression and would be overwritten by the body,
    // which is free to use the registers from 0 up.
    const int F = call.reg;
    const int N = call.reg2;
    const int savedF = std::min(F, kSavedRegisters);
    const int savedN = std::min(N, kSavedRegisters);
    float floatSave[kSavedRegisters];
    int32_t intSave[kSavedRegisters];
    for (int k = 0; k < savedF; ++k)
        floatSave[k] = m.floatRegisters[k];
    for (int k = 0; k < savedN; ++k)
        intSave[k] = m.intRegisters[k];

    // The first letter is the result, so a symbol with three letters has two parameters. The lower
    // bound covers a symbol without letters.
    const int parameters = std::clamp(symbol->letterCount - 1, 0, AM_Symbol::kMaxParameters);
    for (int k = 1; k <= parameters; ++k)
        if (symbol->letters[k] != 'F' && symbol->letters[k] != 'I')
            AM_scriptPrint("ERROR: unknown ObjFunc Attribute '%c' on execution\n", symbol->letters[k]);
    // Parameters live in ordinary variable slots, not in a frame of their own, so a recursive call
    // overwrites those of its caller. Saving them here makes recursion work: while a function
    // called with 3 calls itself with 2, the 3 waits in this array and is put back on return.
    union Saved {
        float f;
        int32_t i;
    } parameterSave[AM_Symbol::kMaxParameters] = {};
    int nextF = F;
    int nextN = N;
    // Argument k is described by letter k + 1. The letter decides which register bank it is read
    // from, the variable's type where it is stored, and a mismatch is converted on the way. With
    // letters "FFI", F = 2 and N = 1, the first parameter gets f2 and the second i1.
    for (int k = 0; k < parameters; ++k) {
        const ScriptVariable* v = symbol->parameters[k];
        if (!v)
            continue;
        if (v->type == ScriptVariable::Float && static_cast<unsigned>(v->slot) < kFloatVariables) {
            parameterSave[k].f = m.floatVariables[v->slot];
            m.floatVariables[v->slot] = symbol->letters[k + 1] == 'I' ? static_cast<float>(m.ireg(nextN++))
                                                                      : m.freg(nextF++);
        } else if (v->type == ScriptVariable::Int && static_cast<unsigned>(v->slot) < kIntVariables) {
            parameterSave[k].i = m.intVariables[v->slot];
            m.intVariables[v->slot] = symbol->letters[k + 1] == 'F' ? toInt(m.freg(nextF++)) : m.ireg(nextN++);
        }
    }

    ++m.callDepth;
    m.IP = symbol->value;
    // Runs the body chain by chain, much like the loop in compileAndRun, but ends at an RTS
    // record.
    for (;;) {
        if (m.aborted || m.IP < 0 || m.IP >= m.codeCount)
            break;
        // Tested before running as well, because the body may start with RTS, and because the step
        // over an "end of line" may land on one.
        if (m.code[m.IP].opcode == Op_RTS)
            break;
        if (!m.code[m.IP].handler) {
            AM_scriptPrint("returning from function after missing callback in %d\n", m.IP);
            break;
        }
        const ChainEnd end = m.runChain();
        if (end == ChainEnd::Aborted)
            break;
        // The counter belongs to the whole section and is not reset per call, so calls in a loop
        // or in recursion share one budget.
        if (++m.chainCount > kMaxChains) {
            AM_scriptPrint("returning from function after 100000 instruction chains\n");
            break;
        }
        // IP stands on a record without a handler; the test at the top of the loop reports it and
        // leaves.
        if (end == ChainEnd::NoHandler)
            continue;
        if (m.code[m.IP].opcode == Op_RTS)
            break;
        // The chain ended at a record other than RTS, such as "end of line", so the body continues
        // behind it.
        ++m.IP;
    }
    --m.callDepth;

    // The body leaves its result in register 0 of the matching bank. It has to be moved to F or N
    // before the registers are restored, since the restore overwrites register 0 whenever F or N
    // is above 0. The target itself is not among the restored registers, which all lie below it.
    const char result = symbol->letterCount > 0 ? symbol->letters[0] : 0;
    if (result == 'F')
        m.freg(F) = m.floatRegisters[0];
    else if (result == 'I')
        m.ireg(N) = m.intRegisters[0];
    else
        AM_scriptPrint("ERROR: unknown ObjFunc Attribute '%c' on execution\n", result ? result : '?');

    for (int k = 0; k < savedF; ++k)
        m.floatRegisters[k] = floatSave[k];
    for (int k = 0; k < savedN; ++k)
        m.intRegisters[k] = intSave[k];
    // Gives the caller's values back to the parameter slots, using the same conditions as the save
    // loop so that each value returns to the slot it came from.
    for (int k = 0; k < parameters; ++k) {
        const ScriptVariable* v = symbol->parameters[k];
        if (!v)
            continue;
        if (v->type == ScriptVariable::Float && static_cast<unsigned>(v->slot) < kFloatVariables)
            m.floatVariables[v->slot] = parameterSave[k].f;
        else if (v->type == ScriptVariable::Int && static_cast<unsigned>(v->slot) < kIntVariables)
            m.intVariables[v->slot] = parameterSave[k].i;
    }
    // Tested only after everything is restored, so an abort deep inside nested calls still puts
    // back the registers and parameters of each level on its way out.
    if (m.aborted)
        return false;
    m.IP = callIP + 1;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Construction, driver

ScriptMachine::ScriptMachine(KeyWordMan* table) : keyWords(table)
{
    // Room for the first records; emit doubles it when needed.
    code.resize(1024);
    if (keyWords)
        useMark = keyWords->beginUse();
    // Creates the base scope. enterScope also raises the level, so the level is set back to 0:
    // global variables are then created at level 0, and the first block runs at level 1.
    // leaveScope retires level 1 and above at most, so globals outlive the blocks.
    enterScope();
    scopeLevel = 0;
}

// release does its work only once, so an explicit call beforehand is fine.
ScriptMachine::~ScriptMachine() { release(); }

void ScriptMachine::abortRun(const char* reason)
{
    // Only the first reason is printed. The flag stays set until the next section starts and makes
    // runChain return at once.
    if (!aborted)
        AM_scriptPrint("stopped machine: %s at %d\n", reason, IP);
    aborted = true;
}

void ScriptMachine::fillIndexValues(AMM_ObjectAccessor* accessor)
{
    for (int k = 0; k < AMM_ObjectAccessor::kNameParts; ++k) {
        const int r = accessor->indexRegisters[k];
        // A negative register number marks an unused index and gives 0. Otherwise the low 16 bits
        // are taken as a signed value: 70000 becomes 4464 and 40000 becomes -25536.
        accessor->indexValues[k] = r >= 0 ? static_cast<int16_t>(ireg(r) & 0xFFFF) : 0;
    }
}

// Runs records until a handler ends the chain, a record has no handler, or the run is aborted. IP
// is left on the record that ended it, so the caller must step over it itself before calling
// again.
ScriptMachine::ChainEnd ScriptMachine::runChain()
{
    for (;;) {
        if (aborted)
            return ChainEnd::Aborted;
        if (IP < 0 || IP >= codeCount) {
            abortRun("instruction outside the code");
            return ChainEnd::Aborted;
        }
        const ByteCode& record = code[IP];
        if (!record.handler)
            return ChainEnd::NoHandler;
        // Jumps stay inside one chain, so a script loop may never return to the loop that counts
        // chains. This count per record is what ends it. compileAndRun resets it for each section,
        // and records run inside function calls count as well.
        if (++instructionsRun > kMaxInstructionsRun) {
            AM_scriptPrint("stopped machine after %d instructions\n", static_cast<int>(kMaxInstructionsRun));
            aborted = true;
            return ChainEnd::Aborted;
        }
        // A handler returns false both for a normal end and after abortRun; the flag tells the two
        // apart.
        if (!record.handler(*this))
            return aborted ? ChainEnd::Aborted : ChainEnd::EndRecord;
    }
}

// Appends one record and returns its index, or -1 with codeFull set when there is no room. Callers
// that patch the record afterwards have to test for -1 first.
int ScriptMachine::emit(uint8_t opcode, uint8_t reg, uint8_t reg2, int32_t operand, uint8_t kind)
{
    // Two records stay free for the section's closing "end of line" and stop records.
    if (codeCount >= kMaxInstructions - 2) {
        codeFull = true;
        return -1;
    }
    // The array grows while compiling, up to its fixed capacity; running never allocates.
    if (codeCount >= static_cast<int>(code.size()))
        code.resize(std::min<size_t>(code.size() * 2, kMaxInstructions));
    ByteCode& c = code[codeCount];
    c = ByteCode{};
    c.kind = kind;
    c.reg = reg;
    c.reg2 = reg2;
    c.opcode = opcode;
    c.operand.i = operand;
    // The handler is looked up now, so running needs no dispatch on the opcode. An opcode outside
    // the table gets none, and the run stops there.
    c.handler = opcode < kOpcodeCount ? kOpcodes[opcode].handler : nullptr;
    return codeCount++;
}

// Like emit, but the operand is a pointer. The record does not own it, so the object must live as
// long as the record can run. A given handler replaces the one from the opcode table, which lets
// one opcode run different functions.
int ScriptMachine::emitRef(uint8_t opcode, uint8_t reg, uint8_t reg2, const void* ref, uint8_t kind,
                           ScriptHandler handler)
{
    const int at = emit(opcode, reg, reg2, 0, kind);
    if (at >= 0) {
        // Addressed by index after emit has returned, because emit may have resized the array and
        // moved the records.
        code[at].operand.ref = ref;
        if (handler)
            code[at].handler = handler;
    }
    return at;
}

void ScriptMachine::dumpCode(int from, int to)
{
    for (int k = from; k < to; ++k) {
        const ByteCode& c = code[k];
        const char* name = c.opcode < kOpcodeCount ? kOpcodes[c.opcode].name : "?";
        if (c.opcode == Op_EndOfLine)
            AM_scriptPrint("%d:\t eol\n", k);
        else if (c.opcode >= Op_Branch && c.opcode <= Op_BranchFalse)
            AM_scriptPrint("%d:\t %s %d (%d)\n", k, name, c.operand.i, k + c.operand.i);
        else
            AM_scriptPrint("%d:\t %d %s %d\n", k, static_cast<int>(c.reg), name, static_cast<int>(c.reg2));
    }
}

// Compiles one section of text behind the code already there and runs it. Variables and earlier
// code stay, so a section can call functions defined before it. Returns how many characters the
// compiler read, also after an error, or 0 for null text or a released machine.
int ScriptMachine::compileAndRun(const char* text, int line, int length)
{
    if (released || !text)
        return 0;
    sectionStart = codeCount;
    source = text;
    // A length of 0 or less means the text ends at its terminating zero.
    sourceLength = length > 0 ? length : static_cast<int>(std::strlen(text));
    readPosition = 0;
    lineNumber = line;
    // From here to codeFull the compiler's state is reset, so a section that ended in an error
    // leaves nothing behind that could confuse the next one.
    std::memset(preCodes, 0, sizeof preCodes);
    PrePointer = 0;
    f_ix = 0;
    i_ix = 0;
    inLoop = false;
    breakList = nullptr;
    definingFunction = nullptr;
    functionDefined = false;
    endOfText = false;
    sectionEnded = false;
    nesting = 0;
    codeFull = false;

    const int result = compile(Compile_TopLevel, nullptr, 0);
    // Blocks left open by the section (an error or the end of the text inside braces) close with it.
    while (scope && scope->depth > 1)
        leaveScope();
    // Taken before the source is dropped. The text belongs to the caller and is not referenced
    // after compiling.
    const int consumed = readPosition;
    source = nullptr;
    sourceLength = 0;
    if (result < 0) {
        AM_scriptPrint("Error in Line %d: Code %d\n", lineNumber, result);
        return consumed;
    }

    const int eol = emit(Op_EndOfLine, 0, 0, lineNumber, 16);
    const int stopRecord = emit(Op_Stop, 0, 0, 0, 16);
    if (eol < 0 || stopRecord < 0) {
        // The reserve makes this unreachable; never run a section without its closing records.
        AM_scriptPrint("Error in Line %d: Code %d\n", lineNumber, static_cast<int>(Error_CodeTooLong));
        return consumed;
    }
    // Without a handler the stop record ends the run in a defined way. The last chain ends at "end
    // of line", IP steps onto this record, and the loop below breaks there. Its "missing callback"
    // message is thus the ordinary end of a section.
    code[stopRecord].handler = nullptr;
    dumpCode(sectionStart, codeCount);

    // The budgets and the abort flag apply to one section, so a section that was stopped does not
    // keep the next one from running.
    chainCount = 0;
    instructionsRun = 0;
    callDepth = 0;
    aborted = false;
    IP = sectionStart;
    // The lower bound keeps the top level inside its own section. Functions from earlier sections
    // run below it, but in callUserFunction's own loop.
    while (!aborted && IP >= sectionStart && IP < codeCount) {
        if (!code[IP].handler) {
            AM_scriptPrint("stopped machine after missing callback in %d\n", IP);
            break;
        }
        const ChainEnd end = runChain();
        if (end == ChainEnd::Aborted)
            break;
        if (++chainCount > kMaxChains) {
            AM_scriptPrint("stopped machine after 100000 instruction chains\n");
            break;
        }
        if (end == ChainEnd::NoHandler)
            continue;
        ++IP;
    }
    return consumed;
}

// ---------------------------------------------------------------------------------------------------------------
// Variables and scopes

int ScriptMachine::typeKeyword(const char* name)
{
    // The whole word has to match, including case; -1 tells the caller that the name is not a type
    // word.
    if (!name)
        return -1;
    if (std::strcmp(name, "float") == 0)
        return 0;
    if (std::strcmp(name, "int") == 0)
        return 1;
    if (std::strcmp(name, "string") == 0)
        return 2;
    if (std::strcmp(name, "const") == 0)
        return 3;
    return -1;
}

// Reads an array size with blanks around it and returns the number of characters used. For " 12 ]"
// it returns 4 with size 12, leaving the caller at the bracket. Without digits the size is 0.
// Nothing is read beyond available, so the text needs no terminating zero.
int ScriptMachine::readArraySize(const char* text, int available, int* size)
{
    int k = 0;
    int value = 0;
    while (k < available && (text[k] == ' ' || text[k] == '\t'))
        ++k;
    int digits = 0;
    // Eight digits at most, so the largest value is 99999999 and cannot overflow an int. A ninth
    // digit stays unread.
    while (k < available && digits < 8 && text[k] >= '0' && text[k] <= '9') {
        value = value * 10 + (text[k] - '0');
        ++k;
        ++digits;
    }
    while (k < available && (text[k] == ' ' || text[k] == '\t'))
        ++k;
    *size = digits > 0 ? value : 0;
    return k;
}

ScriptVariable* ScriptMachine::createVariable(const char* name, int type, int arrayLength)
{
    const size_t length = name ? std::strlen(name) : 0;
    // Names of 1 to 31 characters are accepted, because the list is chosen by length - 1 and
    // findVariable applies the same limits. An arrayLength of 0 means a single variable.
    if (length < 1 || length > 31 || arrayLength < 0)
        return nullptr;
    if (type != ScriptVariable::Float && type != ScriptVariable::Int) {
        AM_scriptPrint("ERROR can't create variable %s of type %d\n", name, arrayLength > 0 ? 20 : 18);
        return nullptr;
    }
    const bool isFloat = type == ScriptVariable::Float;
    int kind = type;
    if (arrayLength == 0) {
        const int limit = isFloat ? kFloatVariables : kIntVariables;
        // Slots are handed out in ascending order and leaveScope returns none, so variables of
        // closed blocks still count toward the limit.
        if (nextSlot[kind] >= limit) {
            AM_scriptPrint(isFloat ? "OUT OF MEMORY ERROR: can't create float %s\n"
                                   : "OUT OF MEMORY ERROR: can't create int %s\n",
                           name);
            return nullptr;
        }
    } else {
        kind = isFloat ? ScriptVariable::FloatArray : ScriptVariable::IntArray;
        if (nextSlot[kind] >= kArrays) {
            AM_scriptPrint(isFloat ? "OUT OF MEMORY ERROR: can't create float array %s\n"
                                   : "OUT OF MEMORY ERROR: can't create int array %s\n",
                           name);
            return nullptr;
        }
        bool allocated = false;
        // One budget of elements covers the float and integer arrays together. It is charged
        // below, once the allocation has succeeded.
        if (arrayElements + arrayLength <= kMaxArrayElements) {
            const int slot = nextSlot[kind];
            if (isFloat) {
                // The trailing parentheses set all elements to zero, and nothrow turns a failed
                // allocation into a null that is reported below.
                floatArrays[slot].reset(new (std::nothrow) float[static_cast<size_t>(arrayLength)]());
                allocated = floatArrays[slot] != nullptr;
                if (allocated)
                    floatArrayLengths[slot] = arrayLength;
            } else {
                intArrays[slot].reset(new (std::nothrow) int32_t[static_cast<size_t>(arrayLength)]());
                allocated = intArrays[slot] != nullptr;
                if (allocated)
                    intArrayLengths[slot] = arrayLength;
            }
        }
        if (!allocated) {
            AM_scriptPrint(isFloat ? "OUT OF MEMORY ERROR: can't create float array %s[ %d ]\n"
                                   : "OUT OF MEMORY ERROR: can't create int array %s[ %d ]\n",
                           name, arrayLength);
            return nullptr;
        }
        arrayElements += arrayLength;
    }
    auto* v = new (std::nothrow) ScriptVariable{};
    if (!v)
        return nullptr;
    // Copies no terminating zero. The structure was zeroed on creation and the name has at most 31
    // characters, so one remains behind it.
    std::memcpy(v->name, name, length);
    v->slot = nextSlot[kind]++;
    v->type = kind;
    v->length = arrayLength;
    v->size2 = 0;
    v->scopeLevel = scopeLevel;
    // Inserting at the head keeps each list ordered from newest to oldest. findVariable and
    // leaveScope both depend on that order.
    v->next = variableLists[length - 1];
    variableLists[length - 1] = v;
    return v;
}

ScriptVariable* ScriptMachine::findVariable(const char* name) const
{
    const size_t length = name ? std::strlen(name) : 0;
    if (length < 1 || length > 31)
        return nullptr;
    // The newest variable comes first, so one declared in an inner block hides an outer one of the
    // same name until its block closes.
    for (ScriptVariable* v = variableLists[length - 1]; v; v = v->next)
        if (std::strncmp(v->name, name, sizeof v->name) == 0)
            return v;
    return nullptr;
}

void ScriptMachine::enterScope()
{
    ++scopeLevel;
    if (!scope)
        scope = new ExpScope(this);
    scope->enter();
}

void ScriptMachine::leaveScope()
{
    // One ExpScope object counts nested blocks; when leave() returns false it is finished and is
    // deleted here.
    if (scope && !scope->leave()) {
        delete scope;
        scope = nullptr;
    }
    // Moves the variables of the closing block to the last list instead of deleting them: a
    // function symbol may still point to its parameter variables, and release prints their values
    // at the end. Newer variables come first with higher levels, so each list is done at the first
    // variable of an outer level.
    for (int list = 0; list < kVariableLists - 1; ++list) {
        while (variableLists[list] && variableLists[list]->scopeLevel >= scopeLevel) {
            ScriptVariable* v = variableLists[list];
            variableLists[list] = v->next;
            v->next = variableLists[kVariableLists - 1];
            variableLists[kVariableLists - 1] = v;
        }
    }
    // Lowered only now, since the loop above compares with the level being left.
    --scopeLevel;
}

void ScriptMachine::release()
{
    if (released)
        return;
    // Set before the work, so a second call returns at once; compileAndRun refuses to run from
    // here on.
    released = true;
    constexpr int kLoggedElements = 256; // a long array's dump stops here
    // Covers all lists, including the last one with the variables of closed blocks, so each
    // variable is printed once with its final value and then deleted.
    for (int list = 0; list < kVariableLists; ++list) {
        ScriptVariable* v = variableLists[list];
        variableLists[list] = nullptr;
        while (v) {
            // The remainders below keep the index within the storage arrays for any slot value.
            const auto slot = static_cast<unsigned>(v->slot);
            switch (v->type) {
            case ScriptVariable::Float:
                AM_scriptPrint("%s = %.2f\n", v->name, static_cast<double>(floatVariables[slot % kFloatVariables]));
                break;
            case ScriptVariable::Int:
                AM_scriptPrint("%s = %d\n", v->name, intVariables[slot % kIntVariables]);
                break;
            case ScriptVariable::FloatArray:
                if (!floatArrays[slot % kArrays])
                    AM_scriptPrint("Aaargh! %s is NULL\n", v->name);
                else
                    for (int k = 0; k < floatArrayLengths[slot % kArrays] && k < kLoggedElements; ++k)
                        AM_scriptPrint("%s[  %d ] = %f\n", v->name, k,
                                       static_cast<double>(floatArrays[slot % kArrays][k]));
                break;
            case ScriptVariable::IntArray:
                if (!intArrays[slot % kArrays])
                    AM_scriptPrint("Aaargh! %s is NULL\n", v->name);
                else
                    for (int k = 0; k < intArrayLengths[slot % kArrays] && k < kLoggedElements; ++k)
                        AM_scriptPrint("%s[  %d ] = %d\n", v->name, k, intArrays[slot % kArrays][k]);
                break;
            default:
                break;
            }
            // Read before the delete, since the link is part of the variable.
            ScriptVariable* next = v->next;
            delete v;
            v = next;
        }
    }
    while (scope) {
        ExpScope* next = scope->next;
        delete scope;
        scope = next;
    }
    if (keyWords)
        keyWords->endUse(useMark);
}

// ---------------------------------------------------------------------------------------------------------------
// Inspection

bool ScriptMachine::readVariable(const char* name, float* out, int element) const
{
    // Only variables that findVariable can still find are readable; after release the lists are
    // empty and the answer is false.
    const ScriptVariable* v = findVariable(name);
    if (!v || !out)
        return false;
    const auto slot = static_cast<unsigned>(v->slot);
    switch (v->type) {
    case ScriptVariable::Float:
        *out = floatVariables[slot];
        // A single variable has only element 0. For any other element the value is still written,
        // but the result is false.
        return element == 0;
    case ScriptVariable::Int:
        *out = static_cast<float>(intVariables[slot]);
        return element == 0;
    case ScriptVariable::FloatArray:
        // The bounds are tested before the element is read, and on failure out is left untouched.
        if (element < 0 || element >= floatArrayLengths[slot] || !floatArrays[slot])
            return false;
        *out = floatArrays[slot][element];
        return true;
    case ScriptVariable::IntArray:
        if (element < 0 || element >= intArrayLengths[slot] || !intArrays[slot])
            return false;
        *out = static_cast<float>(intArrays[slot][element]);
        return true;
    default:
        return false;
    }
}

bool ScriptMachine::readVariable(const char* name, int* out, int element) const
{
    float value = 0.0f;
    // The float version does the checking of name and element here. On failure out keeps its old
    // value.
    if (!out || !readVariable(name, &value, element))
        return false;
    // Cannot be null, because the lookup above has just succeeded. Integers are read again from
    // their own storage, since the float would round large ones: 16777217 would come back as
    // 16777216. Float variables go through toInt, so -2.7 gives -2.
    const ScriptVariable* v = findVariable(name);
    if (v->type == ScriptVariable::Int)
        *out = intVariables[v->slot];
    else if (v->type == ScriptVariable::IntArray)
        *out = intArrays[v->slot][element];
    else
        *out = toInt(value);
    return true;
}
