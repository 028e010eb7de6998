#pragma once
// The framework's own printf and scanf: a fixed set of conversions, '.' as decimal point whatever the C locale,
// last decimal half rounded to even (on the double remainder), and a scanner that reads '.' or ',' and lets each
// literal format character skip one input character without comparing it.
//
// Formatter conversions: %d %u %x %X %c (int), %f and %.Nf (double; 2 decimals for %f and for "%." without
// digits), %s (char text, NULL writes "NULL"), %S (AM_String*, written as UTF-8), %%. Any other letter after '%'
// is written as itself; a trailing '%' writes nothing; a bad precision ("%.3d", "%.-1f") writes
// "format mismatch error\n" to stdout, reads no argument, and the text after the digits goes on as ordinary text.
//
// Every writer takes the capacity of its target in bytes and never writes past it. The formatters keep room for
// the terminating zero, cut an overlong text on a UTF-8 code-point boundary, and return the length written.
// The number writers write no terminator and write nothing (result 0) when the number does not fit.
//
// Everything here uses only its arguments and the stack (the std::string overloads allocate): any thread, the
// audio thread included. Exceptions: reading past the collected arguments throws the reader's message text
// ("Error in getNextInt", "Error in getNextDouble", "Error in getNextPtr") as const char*.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

class AM_String;

// The collected variable arguments of one formatter, scanner or debug-log call (a plain record, passed by value).
class AM_ArgList
{
public:
    static constexpr int kMaxSlots = 100;

    AM_ArgList() = default; // no arguments
    // Walks the format with the formatter's rules and copies one argument per conversion: 32 bits for
    // %d %u %x %X %c, 64 bits for %s %S %f and an accepted %.Nf. A rejected %.N takes none and writes
    // "format mismatch error\n" to stdout. Conversions beyond the 100th are not collected (reading them throws).
    AM_ArgList(const char* format, va_list args);
    static AM_ArgList collect(const char* format, ...);

    int getNextInt();
    double getNextDouble();
    void* getNextPtr();

    int count() const { return count_; }
    int readIndex() const { return readIndex_; }

private:
    uint64_t slots_[kMaxSlots] = {};
    int readIndex_ = 0;
    int count_ = 0;
};

namespace AM_STD
{
// Formats into target (capacity bytes, terminator included). A NULL target or format logs
// "AM_STD::sprintv target NULL" / "AM_STD::sprintv format NULL" and returns 0; a capacity below 1 returns 0;
// nothing is written in these cases.
int sprintv(char* target, int capacity, const char* format, ...);
int sprintv(char* target, int capacity, const char* format, AM_ArgList args);
int sprintf(char* target, int capacity, const char* format, ...);

// Formats into a growing buffer (replacing its contents); returns the length.
int sprintv(std::string& target, const char* format, ...);
int sprintv(std::string& target, const char* format, AM_ArgList args);

// Number writers: no terminator; the characters written, or 0 (nothing written) when they do not fit.
int ItoA(char* out, int capacity, int value, int minDigits);          // '-' then digits, zero padded to minDigits
int UtoA(char* out, int capacity, unsigned value, int minDigits);
int Itox(char* out, int capacity, unsigned value);                    // lower-case hex, no leading zeros
// Fixed point with `decimals` decimals (0..19; more are written as 19). The integer part is written in full
// at any size; NaN writes "nan", infinities "inf" and "-inf".
int DtoA(char* out, int capacity, double value, int decimals);
constexpr int kDtoAMaxChars = 340; // the longest DtoA text (-DBL_MAX with 19 decimals is 330)

// Number readers: read from the start of a zero-terminated text, return the characters consumed, and store
// only when at least one was consumed. AtoI and XtoI wrap modulo 2^32.
int AtoI(const char* text, int& out);   // optional '-' then digits; "-x" stores 0 and returns 1
int XtoI(const char* text, int& out);   // hex digits, no prefix, no sign
int AtoF(const char* text, float& out); // optional '-', digits, optional '.' or ',' and digits
} // namespace AM_STD

// Upper-case hexadecimal writer (at most 8 characters).
int ItoX(char* out, int capacity, unsigned value);

// ---- Scanner ----

// A %s target of known size: capacity bytes, terminator included.
struct AM_ScanText
{
    char* buffer;
    int capacity;
};

// One scanner target: the pointer, what it points to, and for text its capacity.
struct AM_ScanTarget
{
    enum Kind : uint8_t { Null, Int, Float, Chars };
    void* ptr = nullptr;
    int capacity = 0;
    Kind kind = Null;
};

namespace AM_ScanDetail
{
template <class> inline constexpr bool unsupported = false;

template <class T> AM_ScanTarget makeTarget(T&& target)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_extent_t<U>, char>)
        return {target, static_cast<int>(std::extent_v<U>), AM_ScanTarget::Chars};
    else if constexpr (std::is_same_v<U, char*>)
        return {target, 1, AM_ScanTarget::Chars}; // a bare pointer is one char: use AM_ScanText for %s
    else if constexpr (std::is_same_v<U, AM_ScanText>)
        return {target.buffer, target.capacity, AM_ScanTarget::Chars};
    else if constexpr (std::is_same_v<U, int*> || std::is_same_v<U, unsigned*>)
        return {target, 0, AM_ScanTarget::Int};
    else if constexpr (std::is_same_v<U, float*>)
        return {target, 0, AM_ScanTarget::Float};
    else if constexpr (std::is_same_v<U, std::nullptr_t>)
        return {};
    else
        static_assert(unsupported<T>, "SScanf targets: int*, unsigned*, float*, char*, char[N], AM_ScanText");
}
} // namespace AM_ScanDetail

// The scanner proper on an explicit target list (SScanf builds it).
int SScanfTargets(const char* input, const char* format, const AM_ScanTarget* targets, int count);

// Scans input by format; returns the number of conversions counted.
//   - leading blanks/tabs of format and input are skipped; a literal format character skips one input character;
//   - '%' skips input blanks/tabs, then %d (AtoI), %u (digits), %x/%X (XtoI) into int/unsigned, %f and %.Nf
//     (AtoF) into float, %c (one char), %s (up to the next format character, cut to the target's capacity with
//     the rest skipped; the target is always terminated), %S (not supported: logged, skipped, not counted);
//   - d u x X f c s count even when nothing was read (the target keeps its value); a NULL target skips its
//     conversion without consuming input; the scan ends when format or input ends.
// A target of the wrong kind for its conversion throws "SScanf target mismatch"; a missing one "Error in getNextPtr".
template <class... T> int SScanf(const char* input, const char* format, T&&... targets)
{
    const AM_ScanTarget list[] = {AM_ScanDetail::makeTarget(std::forward<T>(targets))..., AM_ScanTarget{}};
    return SScanfTargets(input, format, list, static_cast<int>(sizeof...(T)));
}
