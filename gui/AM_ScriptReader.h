#pragma once
// AM_ScriptReader: splits the text of a GUI script into lines of tokens and looks up attributes of the current line.
//
// Tokens: blank, tab and "=" separate; a run of separators counts as one, and separators before the first stored
// character are skipped. A single quote toggles quoting and is dropped; inside quotes a separator is kept as a blank.
// "//" starts a comment to the end of the line and "/*" one that ends after the next "*/" (across line ends); both
// are recognised inside quotes too. A line ends at a zero byte, LF or CR.
// Escapes, so that a value can hold every character but line ends: inside quotes a doubled quote ('') is one quote;
// a backslash before "=", a tab or "/" keeps that character (an escaped "/" starts no comment). A backslash before
// anything else is an ordinary character, so scripts without these sequences read as they always did.
//
// Bounds (the text is outside input): a line keeps at most 1023 stored characters (token ends included), the rest
// of a longer line is read and dropped; at most 48 tokens; a numeric value is read from its first 127 characters
// into at most 16 numbers, each kept within +-kMaxNumber. Nothing is read past the given length.
//
// Owns only its line buffer; the text is borrowed and must outlive the reader. Any thread; no shared state.

#include <cstdint>
#include <string>

class AM_ScriptReader
{
public:
    static constexpr int kLineCapacity = 1023; // stored characters of a line, token ends included
    static constexpr int kMaxTokens = 48;
    static constexpr int kMaxNumbers = 16;
    static constexpr int kNumberChars = 127;
    static constexpr float kMaxNumber = 1.0e6f; // script numbers are GUI pixels, sizes and 0..1 settings

    enum class NumberType
    {
        Int,   // decimal integers
        Float, // decimal numbers
        Hex,   // hexadecimal without prefix (colours 0xRRGGBBAA)
    };

    // A length below 1 reads nothing.
    AM_ScriptReader(const char* text, int length);

    // Reads the next line into the token list; false at the end of the text.
    bool nextLine();

    // Where the next line starts: bytes from the start of the text (after the line end that ended this one).
    int getPosition() const { return position; }
    int getTokenCount() const { return tokenCount; }
    // Token i of the current line; "" outside the range.
    const char* getToken(int index) const;
    // The keyword (token 0).
    const char* getKeyword() const { return getToken(0); }
    // The stored line: its tokens one after the other, each ended by a zero byte.
    const char* getLine() const { return line; }
    // The first stored character of the line (0 for an empty line).
    char getFirstChar() const { return line[0]; }

    // The value of the attribute name: the token after the first attribute token (tokens 1, 3, 5, ... after the
    // keyword) equal to name; a value equal to name is never taken for the attribute. Null when absent.
    const char* findAttribute(const char* name) const;
    // The numbers of a numeric attribute into out (kMaxNumbers entries); the count read. An absent attribute gives
    // 0 numbers and out[0] = 0.
    int readInts(const char* name, int32_t out[kMaxNumbers]) const;
    int readHex(const char* name, uint32_t out[kMaxNumbers]) const;
    int readFloats(const char* name, float out[kMaxNumbers]) const;
    // The first number of an attribute, 0 when absent or unreadable.
    int32_t readInt(const char* name) const;
    uint32_t readHexValue(const char* name) const;
    float readFloat(const char* name) const;

    // The text of value as it is written between quotes, escaped so that the reader gives value back; false (and
    // out empty) when value holds a line end, which no script line can hold.
    static bool quoteValue(const char* value, std::string& out);
    // quoteValue for writers that cannot refuse: each line end is written after a backslash, which the reader
    // takes as part of the quoted value (the value goes on on the next line of the file).
    static std::string quoted(const char* value);

private:
    int readNumbers(const char* name, NumberType type, void* out) const;

    const char* text = nullptr;
    int length = 0;
    int position = 0;
    int tokenCount = 0;
    int tokenStart[kMaxTokens] = {};
    char line[kLineCapacity + 2] = {};
};
