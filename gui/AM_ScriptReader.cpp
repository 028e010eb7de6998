/*
 * Turns script text into zero-terminated tokens in one fixed line buffer, and values back into
 * text that reads the same. nextLine must succeed before tokens or attributes mean anything, and
 * each call overwrites the buffer, so token pointers last only until the next call. The numeric
 * readers go through findAttribute and then readNumbers, which splits the value at blanks.
 * quoteValue and quoted are the writing side: their escapes have to match the ones nextLine
 * undoes, so a change to one needs the same change in the other.
 */
#include "gui/AM_ScriptReader.h"

#include "foundation/AM_STD_Format.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
bool isLineEnd(char c)
{
    // A CR LF pair counts as two line ends, so it yields the line and then an empty one.
    return c == 0 || c == '\n' || c == '\r';
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '=';
}

// Characters a backslash keeps as they are.
bool isEscapable(char c)
{
    // These would be altered or start a comment even inside quotes. A blank is missing here
    // because quotes alone preserve it.
    return c == '=' || c == '\t' || c == '/';
}
} // namespace

AM_ScriptReader::AM_ScriptReader(const char* text_, int length_)
    : text(text_), length(text_ && length_ > 0 ? length_ : 0)
{
}

bool AM_ScriptReader::nextLine()
{
    // Reset before the end test, so after a false return getToken gives "" for any index.
    tokenCount = 0;
    line[0] = 0;
    if (position >= length)
        return false;

    int stored = 0;
    bool quoted = false;
    bool previousSeparator = false;
    bool full = false; // the token list is full: the rest of the line is dropped
    tokenStart[0] = 0;
    // Even an empty line has one token, the empty keyword. For "A b='c'" the buffer holds A, 0, b,
    // 0, c, 0 and the tokens start at 0, 2 and 4.
    tokenCount = 1;

    while (position < length)
    {
        const char c = text[position];
        if (isLineEnd(c))
        {
            ++position;
            break;
        }
        // At the last byte next is 0, which matches none of the two-character sequences below.
        const char next = position + 1 < length ? text[position + 1] : 0;
        // Escapes (written by quoteValue): a quote doubled inside quotes is one quote; a backslash before "=", a
        // tab or "/" keeps that character as it is, and an escaped "/" starts no comment. Inside quotes a backslash
        // before a line end keeps the line end in the value (written by quoted): the line goes on.
        const bool doubledQuote = quoted && c == '\'' && next == '\'';
        const bool escapedLineEnd = quoted && c == '\\' && (next == '\n' || next == '\r');
        if (doubledQuote || escapedLineEnd || (c == '\\' && isEscapable(next)))
        {
            // Both characters are consumed together, so the second is not seen again as a quote,
            // separator, comment start or line end.
            position += 2;
            previousSeparator = false;
            if (!full && stored < kLineCapacity)
                line[stored++] = next;
            continue;
        }
        if (c == '/' && next == '/')
        {
            // The line end is left unread so that the main loop ends the line on it.
            position += 2;
            while (position < length && !isLineEnd(text[position]))
                ++position;
            continue;
        }
        if (c == '/' && next == '*')
        {
            position += 2;
            while (position + 1 < length && !(text[position] == '*' && text[position + 1] == '/'))
                ++position;
            position = position + 2 <= length ? position + 2 : length;
            continue;
        }
        ++position;
        if (c == '\'')
        {
            // Clearing previousSeparator lets an empty quoted value keep its token: in "a='' b"
            // the blank after the quotes ends an empty token instead of being merged with "=".
            quoted = !quoted;
            previousSeparator = false;
            continue;
        }
        if (isSeparator(c) && !quoted)
        {
            if (stored == 0 || previousSeparator)
            {
                previousSeparator = true;
                continue;
            }
            previousSeparator = true;
            if (full)
                continue;
            // Tested before the token end is stored, which keeps both tokenStart and line within
            // their bounds.
            if (tokenCount >= kMaxTokens || stored >= kLineCapacity)
            {
                full = true;
                continue;
            }
            line[stored++] = 0;
            tokenStart[tokenCount++] = stored;
            continue;
        }
        previousSeparator = false;
        if (!full && stored < kLineCapacity)
            line[stored++] = isSeparator(c) ? ' ' : c;
    }
    // stored is at most 1023 here, and the buffer has 1025 bytes.
    line[stored] = 0;
    return true;
}

const char* AM_ScriptReader::getToken(int index) const
{
    if (index < 0 || index >= tokenCount)
        return "";
    return line + tokenStart[index];
}

const char* AM_ScriptReader::findAttribute(const char* name) const
{
    if (!name)
        return nullptr;
    // A line is its keyword and then attribute-value pairs: only the attribute places are looked at, so that a
    // value which happens to be an attribute's name ("value", "name") is never taken for that attribute.
    for (int i = 1; i + 1 < tokenCount; i += 2)
        if (std::strcmp(getToken(i), name) == 0)
            return getToken(i + 1);
    return nullptr;
}

int AM_ScriptReader::readNumbers(const char* name, NumberType type, void* out) const
{
    const char* value = findAttribute(name);
    if (!value)
        return 0;
    // The value is split in a local copy, because cutting it at blanks would damage the line
    // buffer for later lookups.
    char buffer[kNumberChars + 1];
    const size_t n = strnlen(value, kNumberChars);
    std::memcpy(buffer, value, n);
    buffer[n] = 0;

    int count = 0;
    char* piece = buffer;
    while (*piece && count < kMaxNumbers)
    {
        while (*piece == ' ')
            ++piece;
        if (!*piece)
            break;
        char* end = piece;
        while (*end && *end != ' ')
            ++end;
        // Noted before the cut below overwrites the character; otherwise the last piece would look
        // like any other and the loop would step past the copied text.
        const bool last = *end == 0;
        *end = 0;
        switch (type)
        {
        case NumberType::Int: {
            int v = 0;
            // A piece for which the parser returns 0 or less takes no place in out, so later
            // numbers move up. The element type of out must match type, since the casts are
            // unchecked.
            if (AM_STD::AtoI(piece, v) > 0)
                static_cast<int32_t*>(out)[count++] = v;
            break;
        }
        case NumberType::Hex: {
            int v = 0;
            if (AM_STD::XtoI(piece, v) > 0)
                static_cast<uint32_t*>(out)[count++] = static_cast<uint32_t>(v);
            break;
        }
        case NumberType::Float: {
            float v = 0.0f;
            if (AM_STD::AtoF(piece, v) > 0)
            {
                // NaN fails both comparisons of the clamp below and would pass through it, so it
                // is replaced first.
                if (std::isnan(v))
                    v = 0.0f;
                v = v > kMaxNumber ? kMaxNumber : (v < -kMaxNumber ? -kMaxNumber : v);
                static_cast<float*>(out)[count++] = v;
            }
            break;
        }
        }
        if (last)
            break;
        piece = end + 1;
    }
    return count;
}

int AM_ScriptReader::readInts(const char* name, int32_t out[kMaxNumbers]) const
{
    out[0] = 0;
    return readNumbers(name, NumberType::Int, out);
}

int AM_ScriptReader::readHex(const char* name, uint32_t out[kMaxNumbers]) const
{
    out[0] = 0;
    return readNumbers(name, NumberType::Hex, out);
}

int AM_ScriptReader::readFloats(const char* name, float out[kMaxNumbers]) const
{
    out[0] = 0.0f;
    return readNumbers(name, NumberType::Float, out);
}

int32_t AM_ScriptReader::readInt(const char* name) const
{
    // Full size although one number is wanted, because the reader may write up to 16.
    int32_t numbers[kMaxNumbers] = {};
    readInts(name, numbers);
    return numbers[0];
}

uint32_t AM_ScriptReader::readHexValue(const char* name) const
{
    uint32_t numbers[kMaxNumbers] = {};
    readHex(name, numbers);
    return numbers[0];
}

float AM_ScriptReader::readFloat(const char* name) const
{
    float numbers[kMaxNumbers] = {};
    readFloats(name, numbers);
    return numbers[0];
}

bool AM_ScriptReader::quoteValue(const char* value, std::string& out)
{
    out.clear();
    if (!value)
        return true;
    for (const char* c = value; *c; ++c)
    {
        if (isLineEnd(*c))
        {
            out.clear();
            return false;
        }
        // A "/" after a backslash needs its own escape: written bare, the reader would take the
        // pair as an escaped "/" and lose the backslash.
        const char before = c > value ? c[-1] : 0;
        if (*c == '\'')
            out += '\'';
        else if (*c == '=' || *c == '\t' || (*c == '/' && (c[1] == '/' || c[1] == '*' || before == '\\')))
            out += '\\';
        out += *c;
    }
    return true;
}

std::string AM_ScriptReader::quoted(const char* value)
{
    std::string out;
    // Null is settled here, since quoteValue accepts it, so the loop below has a real string.
    if (quoteValue(value, out))
        return out;
    // Each line end is kept, escaped by a backslash; the text between line ends is escaped as quoteValue does it.
    out.clear();
    std::string piece;
    std::string escaped;
    for (const char* c = value;; ++c)
    {
        if (*c != 0 && *c != '\n' && *c != '\r')
        {
            piece += *c;
            continue;
        }
        // A piece holds no line end, so this call succeeds. "a", LF, "b" comes out as a,
        // backslash, LF, b.
        quoteValue(piece.c_str(), escaped);
        out += escaped;
        if (*c == 0)
            break;
        out += '\\';
        out += *c;
        piece.clear();
    }
    return out;
}
