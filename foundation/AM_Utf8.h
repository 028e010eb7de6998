#pragma once
// UTF-8 <-> UTF-16 codec for the framework's "ANSI code page" (UTF-8 on this platform).
//
// Lossless for file names: a byte that is not part of a well-formed UTF-8 sequence (stray continuation byte,
// bad or truncated lead, overlong form, encoded surrogate, value above U+10FFFF) decodes to the lone surrogate
// U+DC00 + byte (U+DC80..U+DCFF) and encodes back to that same byte, so every Linux byte string round-trips.
// Other unpaired surrogates have no UTF-8 form and encode as U+FFFD.
//
// Pure functions on their arguments, no locale, no heap (except the std::string forms): any thread, the audio
// thread included. Lengths are in code units (bytes for UTF-8, char16_t for UTF-16); inputs stop at their given
// length, not at a zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace AM_Utf8
{
// Number of UTF-16 units the bytes decode to.
size_t utf16Length(const char* text, size_t bytes);

// Decodes into out, at most capacity units, never splitting a surrogate pair. Writes no terminator.
// Returns the units written; *bytesRead (when given) receives the bytes consumed.
size_t toUtf16(const char* text, size_t bytes, char16_t* out, size_t capacity, size_t* bytesRead = nullptr);

// Number of UTF-8 bytes the units encode to.
size_t utf8Length(const char16_t* text, size_t units);

// Encodes into out, at most capacity bytes, cut on a code-point boundary. Writes no terminator.
// Returns the bytes written; *unitsRead (when given) receives the units consumed.
size_t toUtf8(const char16_t* text, size_t units, char* out, size_t capacity, size_t* unitsRead = nullptr);

// Length of a zero-terminated UTF-16 text.
size_t length16(const char16_t* text);

// The number of leading bytes of text[0..bytes) that remain after dropping a multi-byte sequence cut off at the
// end (used after truncating a UTF-8 text to a fixed buffer).
size_t withoutCutTail(const char* text, size_t bytes);

// The number of leading bytes of text[0..bytes) to keep in room for capacity bytes: all of them when they fit;
// else the longest prefix that ends where a character of the whole text ends, a byte the codec keeps on its own
// (not part of a well-formed sequence) counting as one character. A name that fits keeps every byte; a cut one is
// cut on a code-point boundary. Give the text up to 3 bytes past capacity so the character at the cut is known.
size_t fitPrefix(const char* text, size_t bytes, size_t capacity);

// Copies text into out (capacity bytes): at most capacity - 1 bytes, reading no further than maxBytes (a fixed-size
// field may fill its whole size without a terminator), always terminated when capacity > 0. A text seen to end
// within the room keeps every byte; one that runs up to the room or to maxBytes ends before a character cut there
// (a whole field read up to maxBytes counts as cut). A null text copies as "".
// Returns the bytes copied (0 and nothing written when capacity is 0).
size_t copyBounded(char* out, size_t capacity, const char* text, size_t maxBytes = SIZE_MAX);

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
} // namespace AM_Utf8
