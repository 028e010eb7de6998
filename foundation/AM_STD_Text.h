#pragma once
// Small helpers on zero-terminated char texts: comparison, search, escaping of preset meta texts, shortening for
// display, line reading and note names.
//
// Every function works only on its arguments (no globals, no heap, no locale), so any thread may call them, the
// audio thread included. Texts are bytes: only the ASCII letters A-Z and a-z get case treatment.

#include <cstddef>

namespace AM_STD
{

// Number of characters before the terminating zero.
int Strlen(const char* text);

// 0 when the two texts are equal, 1 otherwise (an equality test, no order).
int Strcmp(const char* a, const char* b);

// Index of the first occurrence of needle in haystack, -1 when there is none. An empty needle is never found.
int find(const char* needle, const char* haystack);

// Pointer into haystack at the first occurrence of needle, nullptr when there is none or the needle is empty.
// ignoreCase false compares bytes exactly; true treats A-Z and a-z as equal.
const char* Find(const char* haystack, const char* needle, bool ignoreCase);
char* Find(char* haystack, const char* needle, bool ignoreCase);

// Whether the letters of pattern occur in candidate in order, starting with the first letter (letters compare
// without regard to case). 0: no match; otherwise the index in candidate of the pattern's last letter, or 1 for a
// one-letter pattern; a smaller result is a better match.
int matchAbbreviation(const char* candidate, const char* pattern);

// The text after the last '/' or '\' that has at least one character behind it (the first character is never
// taken as a separator); the whole path when there is none. 'a/b' -> "b", 'a/b/' -> "b/", '/x' -> "/x".
const char* getFileName(const char* path);
char* getFileName(char* path);

// Escapes tab, line feed and carriage return as \t \n \r and the quotes and the backslash with a backslash, in
// place. The result and its terminator stay within size bytes: what no longer fits is cut off. Returns buffer.
char* escape(char* buffer, int size);

// The reverse of escape, in place; the text can only shrink. \n and \r both come back as CR LF, and the second
// escape of a \r\n or \n\r pair gives nothing. Returns text.
char* unescape(char* text);

// Copies source into target with A-Z turned into a-z, terminates target and returns the number of characters
// copied. target must hold Strlen(source) + 1 bytes.
int toLower(char* target, const char* source);

// Replaces every character of buffer that occurs in set by replacement; returns the number of replacements
// (for each set character in turn the whole buffer is walked, so a replacement that is itself later in the set
// is replaced and counted again).
int replaceChars(char* buffer, const char* set, char replacement);

// A display form of text of at most len characters: whole when it fits, else its head, "..." and its tail
// (len >= 8) or its first len characters (len < 8). out must hold len + 1 bytes. Returns the characters written;
// len < 1 writes nothing and returns 0.
int shortenMiddle(char* out, const char* text, int len);

// The line at the start of text (size bytes, zero bytes counted as characters): its length and the length of
// the line end after it, LF, CR or CR LF, 0 for a last line without one. Merges that rewrite a text file line
// by line split it where the line reader does, so no line hides in another.
struct LineSpan
{
    size_t length;
    size_t endLength;
};
LineSpan lineAt(const char* text, size_t size);

// The number of bytes of a stored text (size bytes) that its reader takes: those before the first zero byte (an
// old writer padded files with zero bytes, and the readers stop at the first). A merge rewrites only these and
// writes the rest back after them as it was, so no byte a reader never showed is lost.
size_t readableLength(const char* text, size_t size);

// Note name ("C0" = 24, "A3" = 69, "G#4", "Db0", "B-1", German "h") to note number. Reads at most three characters.
float getNote(const char* name);

} // namespace AM_STD

// Reads a zero-terminated text it does not own line by line. A line ends at a line feed or a carriage return
// (exactly one of them is skipped, so CR LF gives the line and then an empty line).
class AM_LineReader
{
  public:
    explicit AM_LineReader(const char* text);

    // Copies at most maxLen characters of the current line into buffer (which holds maxLen + 1 bytes) and
    // terminates it; the rest of a longer line is skipped. Returns the characters copied + 1, or 0 at the end of
    // the text.
    int readLine(char* buffer, int maxLen);

    // Number of lines read so far.
    int getLineCount() const { return lineCount; }

  private:
    const char* text;
    int position = 0;
    int lineCount = 0;
};
