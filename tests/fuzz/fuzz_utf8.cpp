// The UTF-8 <-> UTF-16 codec and the wide string's narrow forms: every byte string survives UTF-8 -> UTF-16 ->
// UTF-8 unchanged, the length functions agree with the converters, the bounded converters never split a code
// point and never write past their capacity, and any UTF-16 text is stable after one trip through UTF-8.

#include "AM_Files/AM_String.h"
#include "foundation/AM_Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A broken promise is a finding: say which, then abort so the fuzzer keeps the input.
#define check(condition) \
    ((condition) ? static_cast<void>(0) \
                 : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition), std::abort()))

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void bytesRoundTrip(std::string_view bytes)
{
    const std::u16string wide = AM_Utf8::toUtf16(bytes);
    check(wide.size() == AM_Utf8::utf16Length(bytes.data(), bytes.size()));
    check(AM_Utf8::toUtf8(wide) == bytes);
    check(AM_Utf8::utf8Length(wide.data(), wide.size()) == bytes.size());

    // Bounded decoding: a capacity below the full length stops before it, never inside a surrogate pair, and
    // what it wrote is the start of the full result.
    const size_t capacity = wide.size() / 2 + 1;
    std::vector<char16_t> out(capacity + 1, u'\xFFFF');
    size_t read = 0;
    const size_t written = AM_Utf8::toUtf16(bytes.data(), bytes.size(), out.data(), capacity, &read);
    check(written <= capacity && read <= bytes.size() && out[capacity] == u'\xFFFF');
    check(std::u16string_view(out.data(), written) == std::u16string_view(wide).substr(0, written));
    check(written == 0 || !isHighSurrogate(out[written - 1]) || written == wide.size());
    check(AM_Utf8::utf16Length(bytes.data(), read) == written);
}

void unitsRoundTrip(std::u16string_view units)
{
    const std::string narrow = AM_Utf8::toUtf8(units);
    check(narrow.size() == AM_Utf8::utf8Length(units.data(), units.size()));
    const std::u16string back = AM_Utf8::toUtf16(narrow);
    check(AM_Utf8::toUtf8(back) == narrow);

    // Bounded encoding: cut on a code-point boundary, never past the capacity.
    const size_t capacity = narrow.size() / 2 + 1;
    std::vector<char> out(capacity + 1, '\x7f');
    size_t read = 0;
    const size_t written = AM_Utf8::toUtf8(units.data(), units.size(), out.data(), capacity, &read);
    check(written <= capacity && read <= units.size() && out[capacity] == '\x7f');
    check(std::string_view(out.data(), written) == std::string_view(narrow).substr(0, written));
    check(AM_Utf8::utf8Length(units.data(), read) == written);
    check(AM_Utf8::withoutCutTail(out.data(), written) <= written);
}

// The wide string from a narrow text (up to its first zero) gives the same bytes back.
void stringRoundTrip(std::string_view bytes)
{
    const std::string text(bytes.substr(0, bytes.find('\0')));
    const AM_String wide(text.c_str());
    const int length = wide.narrowLength();
    check(length == static_cast<int>(text.size()));
    // copyToBuffer(count) fills count + 1 bytes; one more guards the end.
    std::vector<char> buffer(static_cast<size_t>(length) + 3, '\x7f');
    check(wide.copyToBuffer(buffer.data(), length + 1) == length + 1);
    check(std::string(buffer.data()) == text && buffer[static_cast<size_t>(length) + 2] == '\x7f');

    AM_String appended;
    appended.appendNarrow(text.c_str());
    check(appended == wide);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    bytesRoundTrip(bytes);
    stringRoundTrip(bytes);
    std::u16string units(bytes.size() / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
    unitsRoundTrip(units);
    return 0;
}
