/*
 * Stores the text in one C-heap block sized to the text plus its terminator, with a null text_ as
 * a separate not-valid state that differs from empty. The append methods funnel into grow, which
 * reallocates and rewrites the terminator; the caller then writes its units and moves length_
 * forward. Narrow text is converted through AM_Utf8 on the way in and out. Failed checks leave
 * through raise, which does not return, so the code after a check relies on it having passed.
 */
#include "AM_Files/AM_String.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace
{
// Where the assertions of this class say they come from.
constexpr const char* kSource = "AM_Files\\AM_String";
// These are fixed labels handed to assertFailed as the line, so they do not follow edits to this
// file.
constexpr int kLineNotValid = 104;
constexpr int kLineIllegalPosition = 129;
constexpr int kLineParameter = 435;
constexpr int kLineParameterChars = 445;

// Units include the terminator, so callers pass length + 1. The block has to come from malloc
// because grow and removeExtension resize it with realloc and clear releases it with free.
char16_t* allocateUnits(size_t units)
{
    auto* p = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Locale-free case folding for the suffix test: ASCII and the Latin-1 letters.
char16_t foldCase(char16_t c)
{
    // 0xD7 is the multiplication sign, which lies among the capitals but has no lower case; adding
    // 0x20 would make it equal to the division sign 0xF7.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

// Reads at most count units, so text needs no terminator when it holds that many.
size_t boundedLength16(const char16_t* text, int count)
{
    size_t n = 0;
    while (static_cast<int>(n) < count && text[n] != 0)
        ++n;
    return n;
}
} // namespace

void AM_String::raise(const char* message, int line)
{
    AM_Debug::assertFailed(kSource, line, message);
}

void AM_String::requireValid() const
{
    if (!text_)
        raise("string not valid", kLineNotValid);
}

AM_String::AM_String() : AM_String("") {}

AM_String::AM_String(const char* text)
{
    // The one-unit block makes the string valid before anything is appended, which is what turns a
    // null argument into an empty string.
    text_ = allocateUnits(1);
    text_[0] = 0;
    appendNarrow(text ? text : "");
}

AM_String::AM_String(const char16_t* text)
{
    assign(text);
}

AM_String::AM_String(const AM_String& other)
{
    *this = other;
}

AM_String& AM_String::operator=(const AM_String& other)
{
    // Without this test, clear would free the very text that is about to be copied.
    if (this == &other)
        return *this;
    // Clearing first also means that a failed allocation leaves this string not valid instead of
    // half changed.
    clear();
    if (other.text_)
    {
        text_ = allocateUnits(static_cast<size_t>(other.length_) + 1);
        std::memcpy(text_, other.text_, (static_cast<size_t>(other.length_) + 1) * sizeof(char16_t));
        length_ = other.length_;
    }
    return *this;
}

AM_String::~AM_String()
{
    std::free(text_);
}

const char* AM_String::describe()
{
    static constexpr char kPrefix[] = "AM_String:";
    static constexpr int kPrefixLength = sizeof(kPrefix) - 1;
    // Per thread rather than per process: the same one-call lifetime, without a race between threads.
    thread_local char buffer[kPrefixLength + 32 + 1];
    std::memcpy(buffer, kPrefix, kPrefixLength);
    // The 32 passed here excludes the terminator: 10 prefix bytes, 32 text bytes and one zero fill
    // the 43-byte buffer exactly.
    copyToBuffer(buffer + kPrefixLength, 32, 0);
    return buffer;
}

int AM_String::length() const
{
    requireValid();
    return length_;
}

int AM_String::byteSize() const
{
    return text_ ? 2 * length_ + 2 : 0;
}

bool AM_String::isEmpty() const
{
    return !text_ || length_ == 0;
}

char16_t* AM_String::operator[](int position)
{
    requireValid();
    // The terminator's own position is refused too. The pointer handed out lasts only until the
    // next change that reallocates or frees the text.
    if (position < 0 || position >= length_)
        raise("illegal Position", kLineIllegalPosition);
    return text_ + position;
}

bool AM_String::operator==(const AM_String& other) const
{
    // Two not-valid strings are equal, while a not-valid one differs from an empty one.
    if (!text_ || !other.text_)
        return text_ == other.text_;
    return length_ == other.length_ && std::memcmp(text_, other.text_, length_ * sizeof(char16_t)) == 0;
}

bool AM_String::endsWith(const AM_String& suffix) const
{
    requireValid();
    suffix.requireValid();
    if (length_ < suffix.length_)
        return false;
    // Lines up the two ends: for "song.TUN" and ".tun" the tail starts at 8 - 4 = 4. An empty
    // suffix matches every valid string.
    const char16_t* tail = text_ + (length_ - suffix.length_);
    for (int i = 0; i < suffix.length_; ++i)
        if (foldCase(tail[i]) != foldCase(suffix.text_[i]))
            return false;
    return true;
}

int AM_String::findLast(char16_t c) const
{
    requireValid();
    for (int i = length_ - 1; i >= 0; --i)
        if (text_[i] == c)
            return i;
    return -1;
}

int AM_String::findLastFrom(char16_t c, int start) const
{
    if (!text_ || start < 0 || start >= length_)
        return -1;
    for (int i = start; i >= 0; --i)
        if (text_[i] == c)
            return i;
    return -1;
}

bool AM_String::getExtension(AM_String& out) const
{
    const int p = findLast(u'.');
    // A lone "." has no extension, but "name." succeeds with an empty one and ".tun" gives "tun".
    if (p < 0 || length_ == 1)
        return false;
    AM_String extension;
    extension.appendChars(text_ + p + 1, length_ - p - 1);
    out = extension; // out may be this string
    return true;
}

int AM_String::copyToBuffer(char* buffer, int count, int start) const
{
    if (!buffer || count < 0)
        return 0;
    std::memset(buffer, 0, static_cast<size_t>(count) + 1);
    // A start equal to the length is allowed: nothing is written and the result is 1, for the
    // terminator alone.
    if (!text_ || start < 0 || start > length_)
        return 0;
    const size_t units = static_cast<size_t>(length_ - start);
    size_t read = 0;
    const size_t written = AM_Utf8::toUtf8(text_ + start, units, buffer, static_cast<size_t>(count), &read);
    // Like the system converter: the count with the terminator when everything fit, 0 when the text was cut.
    // The buffer holds count + 1 bytes, so a text of exactly count bytes fits with its terminator.
    return read == units ? static_cast<int>(written) + 1 : 0;
}

int AM_String::narrowLength() const
{
    return text_ ? static_cast<int>(AM_Utf8::utf8Length(text_, static_cast<size_t>(length_))) : 0;
}

void AM_String::clear()
{
    std::free(text_);
    text_ = nullptr;
    length_ = 0;
}

void AM_String::assign(const char16_t* text)
{
    // The old text is freed before the new one is read, so text must not point into this string.
    clear();
    if (!text)
        raise("parameter error", kLineParameter);
    const size_t n = AM_Utf8::length16(text);
    text_ = allocateUnits(n + 1);
    std::memcpy(text_, text, (n + 1) * sizeof(char16_t));
    length_ = static_cast<int>(n);
}

void AM_String::grow(int extra)
{
    if (extra < 0)
        extra = 0;
    const int oldLength = text_ ? length_ : 0;
    const size_t units = static_cast<size_t>(oldLength) + static_cast<size_t>(extra) + 1;
    // With a null text_, realloc acts as malloc, which is how an append revives a not-valid
    // string. When it fails, the old block is still owned by text_ and the string is unchanged.
    auto* p = static_cast<char16_t*>(std::realloc(text_, units * sizeof(char16_t)));
    if (!p)
        throw std::bad_alloc();
    text_ = p;
    length_ = oldLength;
    text_[length_] = 0;
}

void AM_String::appendChar(char16_t c)
{
    grow(1);
    // A zero ends the text where it stands, as it would for any reader of the terminated text.
    if (c != 0)
    {
        text_[length_++] = c;
        text_[length_] = 0;
    }
}

void AM_String::appendChars(const char16_t* text, int count)
{
    if (!text)
        raise("parameter error", kLineParameterChars);
    const size_t n = count > 0 ? boundedLength16(text, count) : 0;
    // Copy first when text points into this string: growing may move it.
    const std::less_equal<const char16_t*> notAfter;
    // Ordering pointers from unrelated blocks with a plain <= is unspecified; std::less_equal
    // guarantees a total order.
    if (text_ && notAfter(text_, text) && notAfter(text, text_ + length_))
    {
        // The copy has its own block, so the nested call takes the direct path below. Appending 2
        // units from offset 1 of "abc" to itself gives "abcbc". This is also what lets
        // appendString take this same string.
        const AM_String copy(*this);
        appendChars(copy.text_ + (text - text_), static_cast<int>(n));
        return;
    }
    grow(static_cast<int>(n));
    std::memcpy(text_ + length_, text, n * sizeof(char16_t));
    length_ += static_cast<int>(n);
    text_[length_] = 0;
}

void AM_String::append(const char16_t* text)
{
    if (!text)
        raise("parameter error", kLineParameter);
    appendChars(text, static_cast<int>(AM_Utf8::length16(text)));
}

void AM_String::appendString(const AM_String& other)
{
    if (!other.text_)
        raise("parameter error", kLineParameter);
    appendChars(other.text_, other.length_);
}

void AM_String::appendPart(const AM_String& other, int start, int count)
{
    if (!other.text_)
        raise("parameter error", kLineParameter);
    if (start < 0 || start > other.length_ || count <= 0)
    {
        // Nothing is added, but a not-valid string becomes an empty valid one.
        grow(0);
        return;
    }
    // A count beyond the end is harmless, since appendChars stops at the other's terminator.
    appendChars(other.text_ + start, count);
}

void AM_String::appendNarrow(const char* text)
{
    // Returns before any growth, so a not-valid string stays not valid, unlike in
    // appendNarrowChars, which grows first.
    if (!text)
        return;
    const size_t bytes = std::strlen(text);
    appendNarrowChars(text, static_cast<int>(AM_Utf8::utf16Length(text, bytes)));
}

void AM_String::appendNarrowChars(const char* text, int wideCount)
{
    if (wideCount < 0)
        wideCount = 0;
    // Reserves for the limit, not for the real result; when the conversion is shorter, the spare
    // units stay unused behind the terminator.
    grow(wideCount);
    if (!text)
        return;
    const size_t units =
        AM_Utf8::toUtf16(text, std::strlen(text), text_ + length_, static_cast<size_t>(wideCount));
    // A decoded zero cannot occur (the text stops at its first zero), so the new length is exact.
    length_ += static_cast<int>(units);
    text_[length_] = 0;
}

bool AM_String::removeExtension()
{
    const int p = findLast(u'.');
    // A dot at position 0 is kept: ".tun" is left alone, "a.tun" becomes "a".
    if (p < 1)
        return false;
    length_ = p;
    text_[p] = 0;
    // The text is already cut and terminated, so a failed shrink only leaves a larger block in
    // use.
    auto* shrunk = static_cast<char16_t*>(std::realloc(text_, (static_cast<size_t>(p) + 1) * sizeof(char16_t)));
    if (shrunk)
        text_ = shrunk;
    return true;
}
