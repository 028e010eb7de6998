/*
 * Turns a format string and variadic arguments into text, and parses text back into typed targets.
 * Writing walks the format twice: AM_ArgList first copies the arguments into 64-bit slots, then
 * formatInto reads them back in order, so both walks must agree on which conversions take an
 * argument. formatInto is a template over its output, either a caller's fixed buffer or a
 * std::string. The number writers add no terminator and return the length, or 0 when the text does
 * not fit. SScanfTargets walks the format once and advances through the input by the lengths the
 * readers return.
 */
#include "foundation/AM_STD_Format.h"

#include "AM_Files/AM_String.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int kMaxDecimals = 19;
constexpr int kMaxStringLength = 10000; // longer %S strings write nothing
// Tested before each multiplication, so the largest precision that can come out is 999 * 10 + 9 =
// 9999; later digits are read but ignored.
constexpr int kPrecisionCeiling = 1000; // keeps the precision parser from overflowing

// Reached from both walks over a format, so one variadic call with a bad precision prints the
// message twice.
void reportFormatMismatch()
{
    AM_STD::debugPrint("format mismatch error");
}

// Reads the precision after "%.": an optional '-' and digits, 2 when there are none. Leaves f after the digits.
int readPrecision(const char*& f)
{
    const bool negative = *f == '-';
    if (negative)
        ++f;
    int precision = 0;
    bool digits = false;
    while (*f >= '0' && *f <= '9')
    {
        if (precision < kPrecisionCeiling)
            precision = precision * 10 + (*f - '0');
        // Tells "%.f", which gets the default 2, from "%.0f", which really asks for 0.
        digits = true;
        ++f;
    }
    if (!digits)
        precision = 2;
    // A lone '-' gives -2, which the callers reject; "-0" gives 0 and is accepted.
    return negative ? -precision : precision;
}

// Output into a caller's fixed buffer: keeps room for the terminator; once something did not fit, everything
// after it is dropped too, so a cut text is always a prefix.
class BoundedOut
{
public:
    // The capacity must be at least 1, which sprintv checks first; otherwise the limit would be
    // negative and finish would write outside the buffer.
    BoundedOut(char* target, int capacity) : target_(target), limit_(capacity - 1) {}

    void put(char c)
    {
        if (full_ || length_ >= limit_)
        {
            full_ = true;
            return;
        }
        target_[length_++] = c;
    }
    // A number is written whole or not at all: a cut number would read back as another value.
    void writeNumber(const char* text, int n)
    {
        // With capacity 8 the limit is 7: after 5 characters "12" still fits, while "123" is
        // dropped whole and closes the output.
        if (full_ || length_ + n > limit_)
        {
            full_ = true;
            return;
        }
        std::memcpy(target_ + length_, text, static_cast<size_t>(n));
        length_ += n;
    }
    void writeString(const AM_String& s)
    {
        if (full_)
            return;
        const size_t units = static_cast<size_t>(s.length());
        size_t read = 0;
        // toUtf8 gets just the room that is left and reports in read how many units it consumed;
        // fewer than the string has means that the text was cut.
        length_ += static_cast<int>(
            AM_Utf8::toUtf8(s.chars(), units, target_ + length_, static_cast<size_t>(limit_ - length_), &read));
        if (read < units)
            full_ = true;
    }
    int finish()
    {
        // put works byte by byte, so a cut can fall inside a multi-byte character. The tail is
        // trimmed only after a cut, so complete output keeps its bytes as given.
        if (full_)
            length_ = static_cast<int>(AM_Utf8::withoutCutTail(target_, static_cast<size_t>(length_)));
        // The length is at most capacity - 1 here, so the terminator has a place; it is not part
        // of the returned length.
        target_[length_] = 0;
        return length_;
    }

private:
    char* target_;
    int limit_;
    int length_ = 0;
    bool full_ = false;
};

// Offers the same four calls as BoundedOut so that formatInto can use either, but grows and
// therefore drops nothing.
class StringOut
{
public:
    // The string is emptied before any argument is read, so a %s argument must not point into the
    // target itself.
    explicit StringOut(std::string& target) : target_(target) { target_.clear(); }

    void put(char c) { target_.push_back(c); }
    void writeNumber(const char* text, int n) { target_.append(text, static_cast<size_t>(n)); }
    void writeString(const AM_String& s)
    {
        const size_t units = static_cast<size_t>(s.length());
        const size_t start = target_.size();
        target_.resize(start + AM_Utf8::utf8Length(s.chars(), units));
        // The start address is taken after the resize, because growing may move the buffer.
        AM_Utf8::toUtf8(s.chars(), units, target_.data() + start, target_.size() - start);
    }
    int finish() { return static_cast<int>(target_.size()); }

private:
    std::string& target_;
};

// Second walk over the format. It takes arguments in the order the collecting constructor stored
// them; a conversion letter added here must be added there too, or every later argument is read
// from the wrong slot.
template <class Out> int formatInto(Out& out, const char* format, AM_ArgList& args)
{
    char number[AM_STD::kDtoAMaxChars];
    const char* f = format;
    while (*f)
    {
        const char c = *f++;
        if (c != '%')
        {
            out.put(c);
            continue;
        }
        const char letter = *f;
        if (letter == 0)
            break; // a trailing '%' writes nothing
        ++f;
        switch (letter)
        {
        case '%':
            out.put('%');
            break;
        case 'd':
            out.writeNumber(number, AM_STD::ItoA(number, sizeof number, args.getNextInt(), 0));
            break;
        case 'u':
            out.writeNumber(number, AM_STD::UtoA(number, sizeof number, static_cast<unsigned>(args.getNextInt()), 0));
            break;
        case 'x':
            out.writeNumber(number, AM_STD::Itox(number, sizeof number, static_cast<unsigned>(args.getNextInt())));
            break;
        case 'X':
            out.writeNumber(number, ItoX(number, sizeof number, static_cast<unsigned>(args.getNextInt())));
            break;
        case 'c':
            // A character value of 0 is written like any other, so the returned length can reach
            // past the first zero byte.
            out.put(static_cast<char>(args.getNextInt() & 0xFF));
            break;
        case 's':
        {
            const char* text = static_cast<const char*>(args.getNextPtr());
            if (!text)
                text = "NULL";
            while (*text)
                out.put(*text++);
            break;
        }
        case 'S':
        {
            // A missing or cleared string writes nothing, like an empty one.
            const auto* s = static_cast<const AM_String*>(args.getNextPtr());
            // The length is tested before conversion, so a string over the limit is left out
            // entirely instead of being shortened.
            if (s && !s->isEmpty() && s->length() <= kMaxStringLength)
                out.writeString(*s);
            break;
        }
        case 'f':
            out.writeNumber(number, AM_STD::DtoA(number, sizeof number, args.getNextDouble(), 2));
            break;
        case '.':
        {
            // f moves past the digits even when the conversion is refused: "%.3d" takes no
            // argument and prints "d", and the constructor skips it in the same way.
            const int precision = readPrecision(f);
            if (*f == 'f' && precision >= 0)
            {
                ++f;
                out.writeNumber(number, AM_STD::DtoA(number, sizeof number, args.getNextDouble(), precision));
            }
            else
                reportFormatMismatch(); // the character after the digits goes on as ordinary text
            break;
        }
        default:
            out.put(letter); // unknown conversion: the '%' is dropped
            break;
        }
    }
    return out.finish();
}

// Shared digit writer for bases 10 and 16. minDigits pads with zeros and does not count the sign:
// magnitude 42, negative, minDigits 5 gives "-00042". Returns the length, or 0 with nothing
// written when the buffer is NULL or too small.
int writeDigits(char* out, int capacity, bool negative, uint64_t magnitude, int minDigits, int base, bool upper)
{
    const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The largest 64-bit value has 20 decimal digits, so 24 places are enough for both bases;
    // padding goes straight to the output and does not use this buffer.
    char reversed[24];
    int n = 0;
    // The test comes at the end so that a magnitude of 0 still yields one digit.
    do
    {
        reversed[n++] = digitChars[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    const int digits = n > minDigits ? n : minDigits;
    const int total = digits + (negative ? 1 : 0);
    if (!out || total > capacity)
        return 0;
    int w = 0;
    if (negative)
        out[w++] = '-';
    for (int i = n; i < digits; ++i)
        out[w++] = '0';
    while (n > 0)
        out[w++] = reversed[--n];
    return w;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 10^-k for k = 0..23.
constexpr double kNegativePowersOfTen[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                           1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                           1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23};

// k must not be negative. The table gives literals rounded once; larger k uses repeated squaring,
// which adds a little rounding error. For k = 24, binary 11000, the factors 1e-8 and 1e-16
// multiply to 1e-24.
double negativePowerOfTen(int k)
{
    if (k < static_cast<int>(sizeof kNegativePowersOfTen / sizeof kNegativePowersOfTen[0]))
        return kNegativePowersOfTen[k];
    double result = 1.0, factor = 0.1;
    for (; k > 0; k >>= 1, factor *= factor)
        if (k & 1)
            result *= factor;
    return result;
}

// Beyond this many significant digits more digits cannot change a float; stopping also keeps a long garbage
// text from overflowing to infinity and then multiplying it by zero.
constexpr double kSignificanceLimit = 1e30;

// Line ends do not count as blank, so the scanner does not skip them.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Throws a string literal, as the argument list does, so a handler must catch const char*.
[[noreturn]] void targetMismatch()
{
    throw "SScanf target mismatch";
}
} // namespace

// ---- Argument list ----

AM_ArgList::AM_ArgList(const char* format, va_list args)
{
    if (!format)
        return;
    va_list ap;
    // Works on a copy, so the caller's va_list is not advanced and the caller still ends it.
    va_copy(ap, args);
    // Collection stops at the slot count; a later read of an uncollected conversion throws.
    auto slot = [this]() -> uint64_t* { return count_ < kMaxSlots ? &slots_[count_++] : nullptr; };
    for (const char* f = format; *f;)
    {
        if (*f++ != '%')
            continue;
        const char letter = *f;
        if (letter == 0)
            break;
        ++f;
        switch (letter)
        {
        case 'd':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
        {
            // A char or short arrives promoted to int. The 32-bit pattern is stored zero-extended,
            // and getNextInt turns it back: -1 is kept as 0xFFFFFFFF and comes out as -1.
            const auto v = static_cast<uint32_t>(va_arg(ap, int));
            if (uint64_t* s = slot())
                *s = v;
            break;
        }
        case 's':
        case 'S':
        {
            // The argument is fetched before asking for a slot, so the list stays in step even
            // when the slots have run out.
            void* p = va_arg(ap, void*);
            if (uint64_t* s = slot())
                *s = reinterpret_cast<uintptr_t>(p);
            break;
        }
        case 'f':
        {
            const double d = va_arg(ap, double);
            // The bits are copied, not converted to an integer, so getNextDouble gets the same
            // double back. A float argument has already been promoted to double.
            if (uint64_t* s = slot())
                std::memcpy(s, &d, sizeof d);
            break;
        }
        case '.':
        {
            const int precision = readPrecision(f);
            // Must stay the same test as in formatInto: a refused precision takes no argument in
            // either walk.
            if (*f == 'f' && precision >= 0)
            {
                ++f;
                const double d = va_arg(ap, double);
                if (uint64_t* s = slot())
                    std::memcpy(s, &d, sizeof d);
            }
            else
                reportFormatMismatch();
            break;
        }
        default:
            break; // %% and unknown letters take no argument
        }
    }
    va_end(ap);
}

AM_ArgList AM_ArgList::collect(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    AM_ArgList list(format, ap);
    va_end(ap);
    return list;
}

// Slots carry no type, so the getter has to match the conversion that filled the slot; the getters
// check only that a collected slot is left.
int AM_ArgList::getNextInt()
{
    if (readIndex_ >= count_)
        throw "Error in getNextInt";
    return static_cast<int>(static_cast<uint32_t>(slots_[readIndex_++]));
}

double AM_ArgList::getNextDouble()
{
    if (readIndex_ >= count_)
        throw "Error in getNextDouble";
    double d;
    std::memcpy(&d, &slots_[readIndex_++], sizeof d);
    return d;
}

void* AM_ArgList::getNextPtr()
{
    if (readIndex_ >= count_)
        throw "Error in getNextPtr";
    return reinterpret_cast<void*>(static_cast<uintptr_t>(slots_[readIndex_++]));
}

// ---- Formatter ----

namespace AM_STD
{
// Takes the list by value, so reading advances this call's own copy. Returns the length without
// the terminator. The target stays untouched when an argument is refused.
int sprintv(char* target, int capacity, const char* format, AM_ArgList args)
{
    if (!target)
    {
        debugPrint("AM_STD::sprintv target NULL");
        return 0;
    }
    if (!format)
    {
        debugPrint("AM_STD::sprintv format NULL");
        return 0;
    }
    if (capacity < 1)
        return 0;
    BoundedOut out(target, capacity);
    return formatInto(out, format, args);
}

int sprintv(char* target, int capacity, const char* format, ...)
{
    // Refused calls go on with an empty list, so the arguments are not collected and the message
    // comes from one place.
    if (!target || !format || capacity < 1)
        return sprintv(target, capacity, format, AM_ArgList());
    va_list ap;
    va_start(ap, format);
    AM_ArgList args(format, ap);
    va_end(ap);
    // Passing an AM_ArgList selects the overload above; the variadic one is a worse match, so this
    // does not call itself.
    return sprintv(target, capacity, format, args);
}

int sprintf(char* target, int capacity, const char* format, ...)
{
    if (!target || !format || capacity < 1)
        return sprintv(target, capacity, format, AM_ArgList());
    va_list ap;
    va_start(ap, format);
    AM_ArgList args(format, ap);
    va_end(ap);
    return sprintv(target, capacity, format, args);
}

int sprintv(std::string& target, const char* format, AM_ArgList args)
{
    if (!format)
    {
        // Unlike the buffer form, which leaves its target alone, a NULL format empties the string.
        target.clear();
        debugPrint("AM_STD::sprintv format NULL");
        return 0;
    }
    StringOut out(target);
    return formatInto(out, format, args);
}

int sprintv(std::string& target, const char* format, ...)
{
    if (!format)
        return sprintv(target, format, AM_ArgList());
    va_list ap;
    va_start(ap, format);
    AM_ArgList args(format, ap);
    va_end(ap);
    return sprintv(target, format, args);
}

// ---- Number writers ----

int ItoA(char* out, int capacity, int value, int minDigits)
{
    const bool negative = value < 0;
    // Negating in 64 bits keeps the smallest int correct: -2147483648 becomes 2147483648, which a
    // 32-bit int cannot hold.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                        : static_cast<uint64_t>(value);
    return writeDigits(out, capacity, negative, magnitude, minDigits, 10, false);
}

int UtoA(char* out, int capacity, unsigned value, int minDigits)
{
    return writeDigits(out, capacity, false, value, minDigits, 10, false);
}

int Itox(char* out, int capacity, unsigned value)
{
    return writeDigits(out, capacity, false, value, 0, 16, false);
}

// Builds the digits in a scratch buffer, rounds them there as text, then copies sign and digits
// out in one go, so a result that is too long leaves the output untouched. decimals is clamped to
// 0..kMaxDecimals.
int DtoA(char* out, int capacity, double value, int decimals)
{
    if (!out || capacity <= 0)
        return 0;
    auto copyOut = [&](const char* text, int n) {
        if (n > capacity)
            return 0;
        std::memcpy(out, text, static_cast<size_t>(n));
        return n;
    };
    if (std::isnan(value))
        return copyOut("nan", 3);
    if (std::isinf(value))
        return value > 0 ? copyOut("inf", 3) : copyOut("-inf", 4);
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;

    const bool negative = !(value >= 0.0); // -0.0 is at least 0: no '-'
    if (negative)
        value = -value;

    // One spare '0' in front catches a carry out of the integer part.
    char scratch[kDtoAMaxChars];
    int len = 0;
    // For 9.999 with 2 decimals the scratch text is "09.99" before rounding, and the carry turns
    // it into "10.00" without moving any digit.
    scratch[len++] = '0';
    const double integral = std::trunc(value);
    // The bound lies just below 2^63, so the cast to a 64-bit integer is well defined.
    if (integral < 9.2e18)
        len += writeDigits(scratch + len, kDtoAMaxChars - len, false, static_cast<uint64_t>(integral), 1, 10, false);
    else
    {
        // Integral already (beyond 2^53), so the shortest fixed form is its exact digits.
        const auto r = std::to_chars(scratch + len, scratch + kDtoAMaxChars, integral, std::chars_format::fixed, 0);
        len = static_cast<int>(r.ptr - scratch);
    }

    // Rounding happens inside this block only: with 0 decimals the fraction is cut off, so 2.7
    // gives "2".
    if (decimals > 0)
    {
        scratch[len++] = '.';
        double remainder = value - integral;
        for (int missing = decimals; missing > 0;)
        {
            // Digits are produced in groups of up to 7, so that each group fits an int; 19
            // decimals are made as 7, 7 and 5.
            const int g = missing < 7 ? missing : 7;
            static constexpr int kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
            const double product = remainder * kPowers[g];
            int digits = static_cast<int>(product);
            // Keeps the group within g digits, whatever the multiplication rounded to.
            if (digits >= kPowers[g])
                digits = kPowers[g] - 1;
            // The group width is passed as minDigits to keep leading zeros: 1.05 with 2 decimals
            // has the group value 5 and must write "05".
            len += writeDigits(scratch + len, kDtoAMaxChars - len, false, static_cast<uint64_t>(digits), g, 10, false);
            remainder = product - static_cast<double>(static_cast<int>(product));
            missing -= g;
        }
        // Round the last half to even on the double remainder after the last group.
        const bool lastOdd = (scratch[len - 1] - '0') % 2 == 1;
        // 0.125 with 2 decimals leaves exactly 0.5 after the even digit 2 and stays "0.12"; 0.375
        // leaves 0.5 after the odd 7 and becomes "0.38".
        if (remainder > 0.5 || (remainder == 0.5 && lastOdd))
        {
            // Carries leftwards through the nines, stepping over the point; the spare '0' in front
            // ends the loop at the latest.
            for (int i = len - 1; i >= 0; --i)
            {
                if (scratch[i] == '.')
                    continue;
                if (scratch[i] == '9')
                {
                    scratch[i] = '0';
                    continue;
                }
                ++scratch[i];
                break;
            }
        }
    }

    // Drop leading zeros that another digit follows.
    int first = 0;
    // "00.50" becomes "0.50": the zero before the point stays because no digit follows it.
    while (scratch[first] == '0' && first + 1 < len && isDigit(scratch[first + 1]))
        ++first;

    const int total = (negative ? 1 : 0) + len - first;
    if (total > capacity)
        return 0;
    int w = 0;
    // The sign comes from the value before rounding, so -0.001 with 2 decimals gives "-0.00".
    if (negative)
        out[w++] = '-';
    std::memcpy(out + w, scratch + first, static_cast<size_t>(len - first));
    return total;
}

// ---- Number readers ----

int AtoI(const char* text, int& out)
{
    // Like the other readers, returns the number of characters consumed and leaves out unchanged
    // when that is 0. No leading blanks or '+' are accepted.
    if (!text)
        return 0;
    int i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        ++i;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" reads as 1.
    uint32_t value = 0;
    while (isDigit(text[i]))
        value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
    // A lone '-' counts as one consumed character and sets out to 0.
    if (i > 0)
        out = static_cast<int>(negative ? 0u - value : value);
    return i;
}

int XtoI(const char* text, int& out)
{
    if (!text)
        return 0;
    int i = 0;
    uint32_t value = 0;
    // No prefix is recognised: "0x1F" stops at the 'x' with value 0 and one character consumed.
    // Beyond eight digits the upper ones are shifted out.
    for (;; ++i)
    {
        const char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = (value << 4) | d;
    }
    if (i > 0)
        out = static_cast<int>(value);
    return i;
}

// Gathers all digits as one whole number and scales once at the end: "3,25" becomes 325 with 2
// fraction digits, times 0.01. There is no exponent form, so "1e5" reads as 1.
int AtoF(const char* text, float& out)
{
    if (!text)
        return 0;
    int i = 0;
    double sign = 1.0;
    if (text[0] == '-')
    {
        sign = -1.0;
        ++i;
    }
    double value = 0.0;
    while (isDigit(text[i]))
    {
        if (value < kSignificanceLimit)
            value = value * 10.0 + (text[i] - '0');
        else
            value *= 10.0; // only the magnitude still matters
        ++i;
    }
    int fractionDigits = 0;
    // A comma works as a decimal point, so "1,2" is one number here, not two. The separator is
    // consumed even when no digit follows.
    if (text[i] == '.' || text[i] == ',')
    {
        ++i;
        while (isDigit(text[i]))
        {
            // Digits beyond the limit are skipped without being counted, so the final scaling
            // still matches the digits that were taken.
            if (value < kSignificanceLimit)
            {
                value = value * 10.0 + (text[i] - '0');
                ++fractionDigits;
            }
            ++i;
        }
    }
    if (fractionDigits > 0)
        value *= negativePowerOfTen(fractionDigits);
    if (i > 0)
        out = static_cast<float>(value * sign);
    return i;
}
} // namespace AM_STD

// Upper-case counterpart of AM_STD::Itox; it stands outside the namespace, so callers use it
// unqualified.
int ItoX(char* out, int capacity, unsigned value)
{
    return writeDigits(out, capacity, false, value, 0, 16, true);
}

// ---- Scanner ----

int SScanfTargets(const char* input, const char* format, const AM_ScanTarget* targets, int count)
{
    if (!input || !format)
        return 0;
    const char* in = input;
    const char* f = format;
    while (isBlank(*f))
        ++f;
    while (isBlank(*in))
        ++in;

    // Counts conversions that were attempted, not values found: "%d" on "abc" returns 1 and leaves
    // the target as it was.
    int counted = 0;
    int next = 0;
    // Ends as soon as either text runs out, so targets of conversions not reached keep their old
    // values.
    while (*f && *in)
    {
        if (*f != '%')
        {
            ++f; // a literal skips one input character without comparing it
            ++in;
            continue;
        }
        ++f;
        char letter = *f;
        if (letter == 0)
            break;
        if (letter == '.')
        {
            // "%.Nf" reads like "%f"; any other precision is an unknown conversion.
            ++f;
            const int precision = readPrecision(f);
            // The refused precision has already been passed, so the character after it acts as a
            // literal and skips one input character.
            if (*f != 'f' || precision < 0)
                continue;
            letter = 'f';
        }
        // strchr would also match its own terminator, so the end of the format has to be ruled out
        // before this test.
        if (!std::strchr("duxXfcsS", letter))
        {
            ++f; // unknown letter: no argument, not counted, input untouched
            continue;
        }
        ++f;
        // The format character right after the conversion ends a string: "%s,%d" on "abc,7" stores
        // "abc", the literal skips the comma, then 7 is read. At the end of the format it is 0, so
        // %s takes the rest of the input.
        const char delimiter = *f;
        // Applies to %c too, which therefore cannot return a blank. It may also reach the end of
        // the input, so the cases below must cope with an empty rest.
        while (isBlank(*in))
            ++in;
        if (next >= count)
            throw "Error in getNextPtr";
        const AM_ScanTarget& t = targets[next++];
        // A null target uses up its place in the list, but reads no input and is not counted.
        if (t.kind == AM_ScanTarget::Null || !t.ptr)
            continue;

        switch (letter)
        {
        case 'd':
        case 'x':
        case 'X':
        {
            if (t.kind != AM_ScanTarget::Int)
                targetMismatch();
            int value;
            const int used = letter == 'd' ? AM_STD::AtoI(in, value) : AM_STD::XtoI(in, value);
            // value is set only when characters were consumed, so it must not be copied otherwise.
            // The copy goes by bytes and needs no aligned target.
            if (used > 0)
                std::memcpy(t.ptr, &value, sizeof value);
            in += used;
            ++counted;
            break;
        }
        case 'u':
        {
            if (t.kind != AM_ScanTarget::Int)
                targetMismatch();
            uint32_t value = 0;
            int used = 0;
            // No sign is accepted: "-5" consumes nothing, leaves the target alone and still
            // counts.
            while (isDigit(in[used]))
                value = value * 10u + static_cast<uint32_t>(in[used++] - '0');
            if (used > 0)
                std::memcpy(t.ptr, &value, sizeof value);
            in += used;
            ++counted;
            break;
        }
        case 'f':
        {
            if (t.kind != AM_ScanTarget::Float)
                targetMismatch();
            float value;
            const int used = AM_STD::AtoF(in, value);
            if (used > 0)
                std::memcpy(t.ptr, &value, sizeof value);
            in += used;
            ++counted;
            break;
        }
        case 'c':
            if (t.kind != AM_ScanTarget::Chars)
                targetMismatch();
            // The input character is consumed even when the target has no room for it.
            if (*in && t.capacity >= 1)
                *static_cast<char*>(t.ptr) = *in;
            if (*in)
                ++in;
            ++counted;
            break;
        case 's':
        {
            if (t.kind != AM_ScanTarget::Chars)
                targetMismatch();
            const char* end = in;
            while (*end && *end != delimiter)
                ++end;
            // Without room for a terminator nothing is written, yet the input is still skipped and
            // the conversion counted.
            if (t.capacity >= 1)
            {
                size_t n = static_cast<size_t>(end - in);
                // A cut text ends on a character boundary, judged with the bytes after the cut.
                n = AM_Utf8::fitPrefix(in, n, static_cast<size_t>(t.capacity - 1));
                auto* buffer = static_cast<char*>(t.ptr);
                std::memcpy(buffer, in, n);
                buffer[n] = 0;
            }
            in = end; // what did not fit is skipped, so the format stays in step
            ++counted;
            break;
        }
        case 'S':
            AM_STD::debugPrint("percent-S not supported in SScanf!");
            // The field is skipped up to its delimiter so that later conversions stay aligned; its
            // target has been used up, but is neither written nor counted.
            while (*in && *in != delimiter)
                ++in;
            break;
        }
    }
    return counted;
}
