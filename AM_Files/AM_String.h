#pragma once
// AM_String: the framework's wide string for paths, file names and names from wide-character interfaces.
//
// Owns a heap copy (C heap) of a zero-terminated UTF-16 text. A string without text is "not valid": length,
// operator[], endsWith, findLast, getExtension and removeExtension then raise the assertion "string not valid"
// (logged, then the message text is thrown as const char*); byteSize, isEmpty and findLastFrom answer 0, true
// and -1 instead. Narrow texts are UTF-8 (the platform's "ANSI code page"), converted losslessly: invalid bytes
// survive a round trip (foundation/AM_Utf8.h).
//
// A string is not shared between threads. Changes allocate: not for the audio thread.

#include <cstddef>

class AM_String
{
public:
    AM_String();                          // empty and valid
    AM_String(const char* text);          // UTF-8; NULL gives an empty string
    AM_String(const char16_t* text);      // NULL raises "parameter error"
    AM_String(const AM_String& other);
    AM_String& operator=(const AM_String& other); // a not-valid other makes this one not valid
    virtual ~AM_String();

    // Debug text "AM_String:" + the first 32 UTF-8 bytes of the text; the buffer is per thread and is
    // overwritten by the next call on that thread.
    virtual const char* describe();

    const char16_t* chars() const { return text_; } // NULL when not valid
    int length() const;
    int byteSize() const; // 2 * length + 2, 0 when not valid
    bool isEmpty() const;
    char16_t* operator[](int position); // "illegal Position" unless 0 <= position < length
    bool operator==(const AM_String& other) const;
    bool operator!=(const AM_String& other) const { return !(*this == other); }
    bool endsWith(const AM_String& suffix) const; // case-insensitive (ASCII and Latin-1 letters)
    int findLast(char16_t c) const;               // -1 when absent
    int findLastFrom(char16_t c, int start) const; // at or before start; -1 when absent, not valid or start outside
    bool getExtension(AM_String& out) const;

    // Converts the text from position start to UTF-8 into buffer, which must hold count + 1 bytes: all of them
    // are zeroed first, at most count bytes of text are written, cut on a code-point boundary, so the buffer is
    // always terminated. Returns the bytes written including the terminator when the whole text fit, else 0
    // (also for a not-valid string, a negative count or a start outside 0..length).
    int copyToBuffer(char* buffer, int count, int start = 0) const;

    // The UTF-8 byte length of the text (0 when not valid): the count copyToBuffer needs for the whole text.
    int narrowLength() const;

    void clear(); // frees the text: not valid afterwards; appends then start a new text
    void assign(const char16_t* text); // NULL raises "parameter error" and leaves the string not valid
    void appendChar(char16_t c);
    void appendChars(const char16_t* text, int count); // stops early at a zero in text
    void append(const char16_t* text);
    void appendString(const AM_String& other);
    void appendPart(const AM_String& other, int start, int count); // clipped to the other's text
    void appendNarrow(const char* text);                          // UTF-8
    void appendNarrowChars(const char* text, int wideCount);      // at most wideCount units of the conversion
    bool removeExtension();

private:
    [[noreturn]] static void raise(const char* message, int line);
    void requireValid() const;
    void grow(int extra); // makes room for length + extra units + terminator (starts a text when not valid)

    char16_t* text_ = nullptr;
    int length_ = 0;
};
