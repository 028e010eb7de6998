/*
 * Converts between UTF-8 and UTF-16 one code point at a time. decodeOne judges the bytes for
 * everything that reads UTF-8, while readUnit and encodedLength do the same for UTF-16 input. Each
 * length function steps through its input exactly as the matching converter does, and the string
 * overloads depend on that: they measure, allocate once, then fill. The trimming functions reuse
 * decodeOne to find where a text may be cut without leaving part of a character.
 */
#include "foundation/AM_Utf8.h"

#include <cstdint>
#include <cstring>

namespace AM_Utf8
{
namespace
{
constexpr char16_t kEscapeBase = 0xDC00; // invalid byte b <-> U+DC00 + b (b is 0x80..0xFF)
constexpr char32_t kReplacement = 0xFFFD;

constexpr int kTruncated = -1;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed sequence at p (n > 0 bytes available). Returns its length with *cp set, 0 when the
// bytes are not well-formed, kTruncated when they are a well-formed prefix cut off by the end.
int decodeOne(const unsigned char* p, size_t n, char32_t* cp)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
    {
        *cp = b0;
        return 1;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // Lead bytes 0x80 to 0xC1 match no branch and are rejected: continuation bytes cannot lead,
    // and 0xC0 and 0xC1 could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F; // no encoded surrogates
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    }
    else
        return 0;

    // Bytes are checked in order before the end is reported, so kTruncated means that all bytes
    // present were acceptable. E2 82 at the end is truncated, but E2 28 is malformed.
    for (int i = 1; i < len; ++i)
    {
        if (static_cast<size_t>(i) >= n)
            return kTruncated;
        const unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : !isContinuation(b))
            return 0;
    }
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2,
    // 3 and 4. E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t v = b0 & (0x7F >> len);
    for (int i = 1; i < len; ++i)
        v = (v << 6) | (p[i] & 0x3F);
    *cp = v;
    return len;
}

// Reads one code point from UTF-16 units; lone surrogates come back as themselves.
char32_t readUnit(const char16_t* text, size_t units, size_t* used)
{
    const char16_t u = text[0];
    if (u >= 0xD800 && u <= 0xDBFF && units > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    {
        *used = 2;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[1] - 0xDC00);
    }
    *used = 1;
    return u;
}

// UTF-8 length of one code point as written by toUtf8.
size_t encodedLength(char32_t cp)
{
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    // Has to come before the general surrogate test, which would count 3 bytes for an escaped byte
    // that toUtf8 writes as one.
    if (cp >= 0xDC80 && cp <= 0xDCFF)
        return 1; // escaped byte
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 3; // U+FFFD
    if (cp < 0x10000)
        return 3;
    return 4;
}
} // namespace

size_t utf16Length(const char* text, size_t bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t units = 0;
    for (size_t i = 0; i < bytes;)
    {
        char32_t cp;
        const int len = decodeOne(p + i, bytes - i, &cp);
        if (len > 0)
        {
            units += cp >= 0x10000 ? 2 : 1;
            i += static_cast<size_t>(len);
        }
        else
        {
            // A malformed or truncated sequence gives up only its first byte, and decoding tries
            // again at the next one. A final E2 82 therefore counts as two units.
            ++units;
            ++i;
        }
    }
    return units;
}

size_t toUtf16(const char* text, size_t bytes, char16_t* out, size_t capacity, size_t* bytesRead)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0, w = 0;
    while (i < bytes)
    {
        char32_t cp;
        const int len = decodeOne(p + i, bytes - i, &cp);
        if (len <= 0)
        {
            if (w + 1 > capacity)
                break;
            // p[i] is at least 0x80 here, because an ASCII byte always decodes, so the unit lands
            // in U+DC80 to U+DCFF.
            out[w++] = static_cast<char16_t>(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (cp >= 0x10000)
        {
            // Room is checked for both halves before either is written; stopping here also leaves
            // i on the first byte of the character.
            if (w + 2 > capacity)
                break;
            cp -= 0x10000;
            out[w++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
        {
            if (w + 1 > capacity)
                break;
            out[w++] = static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(len);
    }
    // i stands behind the last character or escaped byte written, so a caller can go on from there
    // with a new buffer.
    if (bytesRead)
        *bytesRead = i;
    return w;
}

size_t utf8Length(const char16_t* text, size_t units)
{
    size_t bytes = 0;
    for (size_t i = 0; i < units;)
    {
        size_t used;
        bytes += encodedLength(readUnit(text + i, units - i, &used));
        i += used;
    }
    return bytes;
}

size_t toUtf8(const char16_t* text, size_t units, char* out, size_t capacity, size_t* unitsRead)
{
    size_t i = 0, w = 0;
    while (i < units)
    {
        size_t used;
        char32_t cp = readUnit(text + i, units - i, &used);
        const size_t len = encodedLength(cp);
        // Checked before anything is written, so neither w nor i ever stops inside a character.
        if (w + len > capacity)
            break;
        if (cp >= 0xDC80 && cp <= 0xDCFF)
            out[w++] = static_cast<char>(cp - kEscapeBase);
        else
        {
            // len was measured before this replacement and stays right, since U+FFFD also takes 3
            // bytes.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = kReplacement;
            switch (len)
            {
            case 1:
                out[w++] = static_cast<char>(cp);
                break;
            case 2:
                out[w++] = static_cast<char>(0xC0 | (cp >> 6));
                out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
            case 3:
                out[w++] = static_cast<char>(0xE0 | (cp >> 12));
                out[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
            default:
                out[w++] = static_cast<char>(0xF0 | (cp >> 18));
                out[w++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out[w++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[w++] = static_cast<char>(0x80 | (cp & 0x3F));
                break;
            }
        }
        i += used;
    }
    if (unitsRead)
        *unitsRead = i;
    return w;
}

size_t length16(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

size_t withoutCutTail(const char* text, size_t bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // The last sequence starts at most 3 bytes before the end; only a well-formed prefix is a cut sequence.
    for (size_t back = 1; back <= 3 && back <= bytes; ++back)
    {
        const size_t start = bytes - back;
        // Steps back over continuation bytes to the nearest byte that may lead. For 61 E2 82 that
        // is E2 with two bytes left, a truncated sequence, so 1 is returned; a complete last
        // character returns bytes unchanged.
        if (isContinuation(p[start]))
            continue;
        char32_t cp;
        return decodeOne(p + start, back, &cp) == kTruncated ? start : bytes;
    }
    // Reached when the last three bytes are all continuations, or the whole text is: nothing there
    // can be a sequence still waiting for bytes, so nothing is dropped.
    return bytes;
}

size_t fitPrefix(const char* text, size_t bytes, size_t capacity)
{
    if (bytes <= capacity)
        return bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t kept = 0;
    while (kept < bytes)
    {
        char32_t cp;
        // Decodes with the bytes beyond capacity in view, so a character crossing the limit is
        // recognised as a whole. 61 C3 A9 with capacity 2 keeps 1 byte, because the second
        // character would end at 3.
        const int len = decodeOne(p + kept, bytes - kept, &cp);
        const size_t step = len > 0 ? static_cast<size_t>(len) : 1;
        if (kept + step > capacity)
            break;
        kept += step;
    }
    return kept;
}

size_t copyBounded(char* out, size_t capacity, const char* text, size_t maxBytes)
{
    if (out == nullptr || capacity == 0)
        return 0;
    // capacity is at least 1 here, so the subtraction cannot wrap around.
    const size_t limit = maxBytes < capacity - 1 ? maxBytes : capacity - 1;
    if (text == nullptr)
    {
        out[0] = 0;
        return 0;
    }
    size_t n = strnlen(text, limit);
    // Past maxBytes nothing may be read, so a text that runs up to it counts as cut.
    const bool endsHere = n < limit || (n < maxBytes && text[n] == 0);
    // With capacity 4, "abc" fills the limit of 3, but its terminator is seen and the text stays
    // as it is. With maxBytes 3 that byte may not be read, so an incomplete last character is
    // dropped.
    if (!endsHere)
        n = withoutCutTail(text, n);
    // memmove allows text and out to overlap; the terminator has to follow the copy, since it
    // could otherwise overwrite source bytes not yet moved.
    if (n > 0)
        std::memmove(out, text, n);
    out[n] = 0;
    return n;
}

std::u16string toUtf16(std::string_view text)
{
    // The measured size is exact, so the capacity checks in the second pass never cut the text.
    std::u16string out(utf16Length(text.data(), text.size()), u'\0');
    toUtf16(text.data(), text.size(), out.data(), out.size());
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out(utf8Length(text.data(), text.size()), '\0');
    toUtf8(text.data(), text.size(), out.data(), out.size());
    return out;
}
} // namespace AM_Utf8
