#pragma once
// The printable codec of the state text's binary section: a block of bytes becomes lines of 64 letters and
// digits ('?' header with ten reference words and 26 reference bytes, '!' data tokens with run counts,
// '=' decimal checksum) and back. Texts written by one implementation must decode in another, so every detail
// of the format is fixed (see the .cpp).
//
// Both functions work only on their arguments: any thread, no locks. The encoder allocates its counting tables;
// the decoder allocates nothing.

#include <cstdint>

// The longest text encodeBinaryText can write for a block of length bytes (line feeds included).
int AM_encodedTextMaxLength(int length);

// Encodes length bytes of data into out and returns the number of characters written (no terminating zero).
// out must hold AM_encodedTextMaxLength(length) characters. A null pointer or a negative length writes nothing
// and returns 0.
int encodeBinaryText(char* out, const uint8_t* data, int length);

// Decodes a zero-terminated text; true on success. out may be null (the text is then only checked); at most
// capacity bytes are written. On failure the reason is logged and out may be partly written.
bool decodeBinaryText(uint8_t* out, const char* text, int capacity);

// The same on a text of textLength characters that need not be terminated: nothing at or after
// text[textLength] is read (a zero byte before it ends the text as well). bytesOut, when given, receives the
// number of bytes produced.
bool decodeBinaryText(uint8_t* out, const char* text, int textLength, int capacity, int* bytesOut = nullptr);
