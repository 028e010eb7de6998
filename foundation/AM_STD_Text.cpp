/*
 * Searches, rewrites and splits texts with plain index loops over bytes, bounded by the zero byte
 * or by a given size. The searches share one matcher, findIn, and case-blind comparison goes
 * through lowerAscii, so non-ASCII bytes must match exactly. escape and unescape work in the
 * caller's buffer and depend on their direction of travel: growing text is written from the back,
 * shrinking text from the front. The line reader alone keeps state between calls, a position that
 * moves forward through a borrowed text.
 */
#include "foundation/AM_STD_Text.h"

namespace
{
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool sameChar(char a, char b, bool ignoreCase)
{
    return ignoreCase ? lowerAscii(a) == lowerAscii(b) : a == b;
}

// Position of the first occurrence of needle in haystack, or nullptr; an empty needle is never found.
const char* findIn(const char* haystack, const char* needle, bool ignoreCase)
{
    // The match loop below starts at k = 1 and relies on needle[0] being a real character.
    if (needle[0] == 0)
        return nullptr;
    for (const char* h = haystack; *h != 0; ++h)
    {
        if (!sameChar(*h, needle[0], ignoreCase))
            continue;
        int k = 1;
        while (needle[k] != 0)
        {
            if (h[k] == 0)
                return nullptr; // the haystack ends inside the needle: no later match can exist
            if (!sameChar(h[k], needle[k], ignoreCase))
                break;
            ++k;
        }
        if (needle[k] == 0)
            return h;
    }
    return nullptr;
}

// Both passes of escape use this width, so they must agree on it. A control character added here
// also needs its letter in the second pass, or it would follow the backslash unchanged.
int escapedWidth(char c)
{
    switch (c)
    {
    case '\t': case '\n': case '\r': case '"': case '\'': case '\\':
        return 2;
    default:
        return 1;
    }
}
} // namespace

namespace AM_STD
{

int Strlen(const char* text)
{
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int Strcmp(const char* a, const char* b)
{
    int i = 0;
    while (a[i] != 0 && a[i] == b[i])
        ++i;
    // The loop stops at the first difference or at the end of a, so equal characters here can only
    // be two terminators.
    return a[i] == b[i] ? 0 : 1;
}

int find(const char* needle, const char* haystack)
{
    const char* hit = findIn(haystack, needle, false);
    return hit ? static_cast<int>(hit - haystack) : -1;
}

const char* Find(const char* haystack, const char* needle, bool ignoreCase)
{
    return findIn(haystack, needle, ignoreCase);
}

char* Find(char* haystack, const char* needle, bool ignoreCase)
{
    return const_cast<char*>(findIn(haystack, needle, ignoreCase));
}

int matchAbbreviation(const char* candidate, const char* pattern)
{
    // Two empty texts pass this test as well and score 1 just below.
    if (lowerAscii(candidate[0]) != lowerAscii(pattern[0]))
        return 0;
    if (pattern[0] == 0 || pattern[1] == 0)
        return 1;
    int k = 1;
    // Greedy walk: each pattern letter takes its first occurrence after the previous one. "rvb" in
    // "Reverb" takes indices 0, 2 and 5 and returns 5.
    for (int i = 1; candidate[i] != 0; ++i)
    {
        if (lowerAscii(candidate[i]) == lowerAscii(pattern[k]))
        {
            ++k;
            if (pattern[k] == 0)
                return i;
        }
    }
    return 0;
}

const char* getFileName(const char* path)
{
    const char* name = path;
    if (path[0] == 0)
        return name;
    for (int i = 1; path[i] != 0; ++i)
    {
        if ((path[i] == '/' || path[i] == '\\') && path[i + 1] != 0)
            name = path + i + 1;
    }
    return name;
}

char* getFileName(char* path)
{
    // The cast selects the const overload; without it this function would call itself endlessly.
    return const_cast<char*>(getFileName(static_cast<const char*>(path)));
}

char* escape(char* buffer, int size)
{
    if (size < 1)
        return buffer;
    // Count how many source characters fit escaped in size - 1 characters, then write back to front: the escaped
    // text is never shorter, so the write position never overtakes an unread character.
    int taken = 0;
    int escapedLength = 0;
    while (buffer[taken] != 0)
    {
        const int width = escapedWidth(buffer[taken]);
        // One byte stays reserved for the terminator, and an escape is taken whole or not at all.
        // With size 4, 'a', tab, 'b' keeps the 'a' and the tab (1 + 2 characters) and drops the
        // 'b'.
        if (escapedLength + width > size - 1)
            break;
        escapedLength += width;
        ++taken;
    }
    int out = escapedLength;
    buffer[out] = 0;
    // Both passes add up the same widths, so out reaches 0 just as the first character is written.
    for (int i = taken - 1; i >= 0; --i)
    {
        const char c = buffer[i];
        if (escapedWidth(c) == 1)
        {
            buffer[--out] = c;
            continue;
        }
        char letter = c;
        if (c == '\t')
            letter = 't';
        else if (c == '\n')
            letter = 'n';
        else if (c == '\r')
            letter = 'r';
        buffer[--out] = letter;
        buffer[--out] = '\\';
    }
    return buffer;
}

// Works in one buffer because an escape consumes two characters and writes at most two, so out
// never passes in.
char* unescape(char* text)
{
    int in = 0;
    int out = 0;
    // The letter of the previous element when it was a \n or \r that produced a CR LF; 0 otherwise. The other
    // letter right after it completes the pair and produces nothing.
    char pairOpener = 0;
    while (text[in] != 0)
    {
        const char c = text[in];
        if (c != '\\')
        {
            text[out++] = c;
            ++in;
            pairOpener = 0;
            continue;
        }
        const char next = text[in + 1];
        if (next == 0)
        {
            text[out++] = '\\';
            ++in;
            break;
        }
        in += 2;
        if (next == '"' || next == '\'' || next == '\\')
        {
            text[out++] = next;
            pairOpener = 0;
        }
        else if (next == 't')
        {
            text[out++] = '\t';
            pairOpener = 0;
        }
        else if (next == 'n' || next == 'r')
        {
            // After \r, an \n only completes the pair, and clearing the opener lets the next
            // escape start a new line end. Thus \r\n gives one CR LF, while \n\n gives two.
            if (pairOpener != 0 && pairOpener != next)
            {
                pairOpener = 0;
            }
            else
            {
                text[out++] = '\r';
                text[out++] = '\n';
                pairOpener = next;
            }
        }
        else
        {
            text[out++] = '\\';
            pairOpener = 0;
        }
    }
    text[out] = 0;
    return text;
}

// target may be source itself, since each byte is read before its place is written.
int toLower(char* target, const char* source)
{
    int n = 0;
    for (; source[n] != 0; ++n)
        target[n] = lowerAscii(source[n]);
    target[n] = 0;
    return n;
}

int replaceChars(char* buffer, const char* set, char replacement)
{
    int count = 0;
    for (const char* s = set; *s != 0; ++s)
    {
        for (char* b = buffer; *b != 0; ++b)
        {
            if (*b == *s)
            {
                *b = replacement;
                ++count;
            }
        }
    }
    return count;
}

LineSpan lineAt(const char* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != '\n' && text[length] != '\r')
        ++length;
    if (length == size)
        return {length, 0};
    // The size test comes before the look at the next byte, so a CR that is the last byte counts
    // as a line end of 1. "ab\r\ncd" gives length 2 and end length 2.
    const bool crLf = text[length] == '\r' && length + 1 < size && text[length + 1] == '\n';
    return {length, crLf ? 2u : 1u};
}

size_t readableLength(const char* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != 0)
        ++length;
    return length;
}

int shortenMiddle(char* out, const char* text, int len)
{
    if (len < 1)
        return 0;
    const int n = Strlen(text);
    if (n <= len)
    {
        // Runs to i == n so that the terminator is copied too.
        for (int i = 0; i <= n; ++i)
            out[i] = text[i];
        return n;
    }
    if (len < 8)
    {
        for (int i = 0; i < len; ++i)
            out[i] = text[i];
    }
    else
    {
        // Head, three dots and tail add up to exactly len: 11 gives 5 + 3 + 3, and the smallest
        // case, 8, gives 4 + 3 + 1.
        const int head = len / 2;
        const int tail = len - head - 3;
        int o = 0;
        for (int i = 0; i < head; ++i)
            out[o++] = text[i];
        out[o++] = '.';
        out[o++] = '.';
        out[o++] = '.';
        for (int i = n - tail; i < n; ++i)
            out[o++] = text[i];
    }
    out[len] = 0;
    return len;
}

float getNote(const char* name)
{
    int note = 24; // C0
    int octaveSign = 1;
    // Letter, accidental and octave simply add up, and '0' adds nothing: "G#4" is 24 + 7 + 1 + 48
    // = 80. The minus sign has to come before its digit to take effect: "B-1" is 24 + 11 - 12 =
    // 23.
    for (int i = 0; i < 3 && name[i] != 0; ++i)
    {
        switch (name[i])
        {
        case 'C': case 'c': break;
        case 'D': case 'd': note += 2; break;
        case 'E': case 'e': note += 4; break;
        case 'F': case 'f': note += 5; break;
        case 'G': case 'g': note += 7; break;
        case 'A': case 'a': note += 9; break;
        case 'B': case 'H': case 'h': note += 11; break;
        case 'b': note -= 1; break; // a lower-case b is the flat sign
        case '#': note += 1; break;
        case '-': octaveSign = -1; break;
        case '1': note += 12 * octaveSign; break;
        case '2': note += 24 * octaveSign; break;
        case '3': note += 36 * octaveSign; break;
        case '4': note += 48 * octaveSign; break;
        default: break;
        }
    }
    return static_cast<float>(note);
}

} // namespace AM_STD

// Only the pointer is kept, so the text must outlive the reader; a null text reads as having no
// lines.
AM_LineReader::AM_LineReader(const char* text) : text(text) {}

int AM_LineReader::readLine(char* buffer, int maxLen)
{
    if (text == nullptr || text[position] == 0)
        return 0;
    int copied = 0;
    // Goes on to the line end even when the buffer is full, so the next call starts on a new line
    // and not in the rest of this one.
    while (text[position] != 0 && text[position] != '\n' && text[position] != '\r')
    {
        if (copied < maxLen)
            buffer[copied++] = text[position];
        ++position;
    }
    buffer[copied] = 0;
    if (text[position] != 0)
        ++position; // exactly one line end
    ++lineCount;
    // The extra 1 tells an empty line (1) from the end of the text (0).
    return copied + 1;
}
