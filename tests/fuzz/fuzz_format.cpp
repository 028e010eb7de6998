// The framework's formatter and scanner: the scanner reads any input text through the formats the file readers
// use (and a few of every conversion) without writing past a target; the formatter takes any format text (with
// no arguments: a conversion that wants one throws the reader's message) and any number, and never writes past
// its capacity.

#include "foundation/AM_STD_Format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A broken promise is a finding: say which, then abort so the fuzzer keeps the input.
#define check(condition) \
    ((condition) ? static_cast<void>(0) \
                 : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition), std::abort()))

// Scanner formats: those of the assignment, published-parameter and tuning readers, then one of each kind.
const char* const kScanFormats[] = {
    "Page%d:%s, %d, %d, %d, %d", "%d:%d=%s, %s, %d, %s, %s ", "%d:%s\"%s\" ", "note %d", "%f",
    "%d", "%x", "%u", "%c%c%s", "%.3f %f", "%s=%s", "%S %d", " %d , %s ; %f",
};

void scan(const char* format, const std::string& input)
{
    int i[6] = {};
    float f[2] = {};
    char a[8];
    char b[24] = {};
    char c[2] = {};
    std::memset(a, 0x7f, sizeof a);
    // The targets each format wants, in order.
    try {
        if (std::strcmp(format, "Page%d:%s, %d, %d, %d, %d") == 0)
            SScanf(input.c_str(), format, &i[0], AM_ScanText{a, 7}, &i[1], &i[2], &i[3], &i[4]);
        else if (std::strcmp(format, "%d:%d=%s, %s, %d, %s, %s ") == 0)
            SScanf(input.c_str(), format, &i[0], &i[1], b, AM_ScanText{a, 7}, &i[2], c, AM_ScanText{a, 7});
        else if (std::strcmp(format, "%d:%s\"%s\" ") == 0)
            SScanf(input.c_str(), format, &i[0], AM_ScanText{a, 7}, b);
        else if (std::strcmp(format, "%f") == 0)
            SScanf(input.c_str(), format, &f[0]);
        else if (std::strcmp(format, "%c%c%s") == 0)
            SScanf(input.c_str(), format, c, c + 1, b);
        else if (std::strcmp(format, "%.3f %f") == 0)
            SScanf(input.c_str(), format, &f[0], &f[1]);
        else if (std::strcmp(format, "%s=%s") == 0)
            SScanf(input.c_str(), format, c, b);
        else if (std::strcmp(format, "%S %d") == 0)
            SScanf(input.c_str(), format, nullptr, &i[0]);
        else if (std::strcmp(format, " %d , %s ; %f") == 0)
            SScanf(input.c_str(), format, &i[0], AM_ScanText{a, 7}, &f[0]);
        else
            SScanf(input.c_str(), format, &i[5]);
    } catch (const char*) {
        // a target of the wrong kind: a programming error the scanner reports by throwing
    }
    check(a[7] == '\x7f');

    // The number readers on the same text.
    int n = 0;
    float x = 0.0f;
    check(AM_STD::AtoI(input.c_str(), n) <= static_cast<int>(input.size()));
    check(AM_STD::XtoI(input.c_str(), n) <= static_cast<int>(input.size()));
    check(AM_STD::AtoF(input.c_str(), x) <= static_cast<int>(input.size()));
}

void format(const std::string& text, int capacity)
{
    std::string buffer(static_cast<size_t>(capacity) + 1, '\x7f');
    try {
        const int written = AM_STD::sprintv(buffer.data(), capacity, text.c_str(), AM_ArgList());
        check(written >= 0 && written < (capacity > 0 ? capacity : 1));
        check(capacity == 0 || buffer[static_cast<size_t>(written)] == 0);
    } catch (const char*) {
        // a conversion that wants an argument: the reader's message
    }
    check(buffer[static_cast<size_t>(capacity)] == '\x7f');

    // The text as a %s argument is cut within the capacity.
    std::string cut(static_cast<size_t>(capacity) + 1, '\x7f');
    const int written = AM_STD::sprintf(cut.data(), capacity, "%s", text.c_str());
    check(written >= 0 && (capacity == 0 || written < capacity) && cut[static_cast<size_t>(capacity)] == '\x7f');
}

void numbers(const uint8_t* bytes, size_t size)
{
    if (size < 10)
        return;
    double value = 0.0;
    std::memcpy(&value, bytes, sizeof value);
    const int decimals = bytes[8] % 24;
    const int capacity = bytes[9] % 64;
    char out[AM_STD::kDtoAMaxChars + 2];
    std::memset(out, 0x7f, sizeof out);
    const int written = AM_STD::DtoA(out, AM_STD::kDtoAMaxChars, value, decimals);
    check(written >= 0 && written <= AM_STD::kDtoAMaxChars && out[AM_STD::kDtoAMaxChars] == '\x7f');
    char small[66];
    std::memset(small, 0x7f, sizeof small);
    check(AM_STD::DtoA(small, capacity, value, decimals) <= capacity && small[capacity] == '\x7f');
    int integer = 0;
    std::memcpy(&integer, bytes, sizeof integer);
    check(AM_STD::ItoA(small, capacity, integer, decimals) <= capacity && small[capacity] == '\x7f');
    check(AM_STD::Itox(small, capacity, static_cast<unsigned>(integer)) <= capacity && small[capacity] == '\x7f');

    // Written with %.Nf and read back: the scanner reads the formatter's own numbers.
    char text[AM_STD::kDtoAMaxChars + 8];
    const float single = static_cast<float>(value);
    AM_STD::sprintf(text, sizeof text, "%.6f", static_cast<double>(single));
    float back = 0.0f;
    AM_STD::AtoF(text, back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text(rest.c_str());
    scan(kScanFormats[data[0] % (sizeof kScanFormats / sizeof kScanFormats[0])], text);
    format(text, data[0] % 40);
    numbers(data + 1, size - 1);
    return 0;
}
