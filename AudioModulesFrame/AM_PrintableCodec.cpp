/*
 * Turns a block of bytes into checksummed printable lines and back. The encoder first scans the
 * whole block to pick its reference words and bytes, writes them as the header, then walks the
 * data once more and emits letters with decimal repeat counts through a writer that keeps line
 * length and checksum. The decoder goes the other way: it finds the '?', checks the sum up to the
 * '=', reads the header into two tables and expands the data letters from them. The sum is
 * compared before the first output byte, so a mismatch leaves out untouched.
 */
#include "AudioModulesFrame/AM_PrintableCodec.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kReferenceLongs = 10;
constexpr int kReferenceBytes = 26;
constexpr int kLineCharacters = 64;
// '?', ten longs of 8 letters and ':', 26 bytes of 2 letters with 25 ':' between them, '!'.
constexpr int kHeaderCharacters = 1 + kReferenceLongs * 9 + kReferenceBytes * 2 + (kReferenceBytes - 1) + 1;

// An entry that no candidate fills keeps four zero bytes and count 0. It still goes into the
// header and still takes part in matching, so a block of just eight zero bytes has the data token
// 'q1'.
struct ReferenceLong {
    uint8_t bytes[4] = {};
    uint32_t count = 0;
};

// Copies instead of casting, since p need not be aligned. The value depends on the machine's byte
// order, but it serves as a lookup key and is copied back to bytes the same way, so the text does
// not.
uint32_t wordAt(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Writes characters with the line rule: a line feed after every 64th character of a line (the '?' counts as
// the first one) and the checksum of every character written.
class TextWriter {
public:
    explicit TextWriter(char* out) : out(out) {}

    // The line feed goes out directly, not through put, so it neither counts as a column nor
    // enters the checksum. One call can therefore write two characters.
    void put(char c)
    {
        out[length++] = c;
        if (static_cast<unsigned char>(c) > 0x20)
            checksum += static_cast<unsigned char>(c);
        if (++column == kLineCharacters) {
            out[length++] = '\n';
            column = 0;
        }
    }
    // High half first, 'a' standing for 0 and 'p' for 15: 0x4F becomes 'ep'.
    void putNibbles(uint8_t byte)
    {
        put(static_cast<char>('a' + (byte >> 4)));
        put(static_cast<char>('a' + (byte & 15)));
    }
    void putDecimal(uint64_t value)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            put(digits[--n]);
    }
    void startLine() { column = 0; }

    char* out;
    int length = 0;
    int column = 0;
    uint32_t checksum = 0;
};

} // namespace

// For length 100 this is 169 + 200 + 11 = 380 characters plus 380 / 64 + 1 = 6 for line feeds, 386
// in all. The sum is done in 64 bits and capped at INT32_MAX, so a huge length cannot wrap.
int AM_encodedTextMaxLength(int length)
{
    if (length < 0)
        length = 0;
    // Data: at most two letters per byte (a run costs its digits but covers at least two bytes, a long token one
    // letter and digits for four or more); then '=' and at most ten checksum digits.
    const int64_t characters = kHeaderCharacters + 2 * static_cast<int64_t>(length) + 11;
    const int64_t total = characters + characters / kLineCharacters + 1;
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

int encodeBinaryText(char* out, const uint8_t* data, int length)
{
    if (!out || length < 0 || (!data && length > 0))
        return 0;
    const int L = length;

    // 1. Reference longs: the most frequent words at aligned positions (words of four equal bytes excluded),
    // ties in order of first appearance.
    ReferenceLong longs[kReferenceLongs];
    {
        struct Candidate {
            uint32_t word;
            uint32_t count;
        };
        std::vector<Candidate> candidates;
        // Maps a word to its index in candidates, so that candidates itself stays in order of
        // first appearance and the stable sort below keeps that order among equal counts.
        std::unordered_map<uint32_t, size_t> seen;
        const int words = L / 4;
        for (int k = 0; k < words; ++k) {
            const uint8_t* p = data + 4 * k;
            if (p[0] == p[1] && p[1] == p[2] && p[2] == p[3])
                continue;
            const uint32_t w = wordAt(p);
            const auto [it, inserted] = seen.emplace(w, candidates.size());
            if (inserted)
                candidates.push_back({w, 1});
            else
                ++candidates[it->second].count;
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
        for (int i = 0; i < kReferenceLongs && i < static_cast<int>(candidates.size()); ++i) {
            std::memcpy(longs[i].bytes, &candidates[static_cast<size_t>(i)].word, 4);
            longs[i].count = candidates[static_cast<size_t>(i)].count;
        }
    }

    // 2. Reference bytes: the bytes that start the most runs, less the runs the reference longs will cover.
    std::array<uint32_t, 256> runs{};
    for (int m = 0; m < L; ++m)
        if (m == 0 || data[m] != data[m - 1])
            ++runs[data[m]];
    // Takes the runs that begin inside a reference word off the counts, once per occurrence: a
    // word 01 01 02 03 found five times takes five off 01, 02 and 03. An entry with count 0
    // changes nothing.
    for (const ReferenceLong& g : longs) {
        runs[g.bytes[0]] -= g.count;
        for (int i = 1; i < 4; ++i)
            if (g.bytes[i] != g.bytes[i - 1])
                runs[g.bytes[i]] -= g.count;
    }
    std::array<uint8_t, 256> order{};
    for (int i = 0; i < 256; ++i)
        order[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // The stable sort leaves bytes with equal counts in ascending value, which makes the choice of
    // the 26 repeatable.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return runs[a] > runs[b]; });
    int letterOf[256];
    std::fill(std::begin(letterOf), std::end(letterOf), -1);
    for (int i = 0; i < kReferenceBytes; ++i)
        letterOf[order[static_cast<size_t>(i)]] = i;

    // 3./4. Header.
    TextWriter w(out);
    w.out[w.length++] = '?';
    w.checksum = '?';
    w.column = 1;
    for (const ReferenceLong& g : longs) {
        for (uint8_t b : g.bytes)
            w.putNibbles(b);
        w.put(':');
    }
    for (int i = 0; i < kReferenceBytes; ++i) {
        w.putNibbles(order[static_cast<size_t>(i)]);
        if (i + 1 < kReferenceBytes)
            w.put(':');
    }
    w.put('!');

    // 5. Data tokens.
    const bool wordsAllowed = (L % 4) == 0;
    int m = 0;
    uint64_t repeat = 0;
    int previous = -1; // no byte
    while (m < L) {
        int g = -1;
        // While words are allowed, a long is tried at each position m the loop reaches, not just
        // at multiples of four, because a single byte moves m by one.
        if (wordsAllowed && L - m >= 4) {
            for (int i = 0; i < kReferenceLongs; ++i)
                if (std::memcmp(data + m, longs[i].bytes, 4) == 0) {
                    g = i;
                    break;
                }
        }
        if (g >= 0) {
            // The pending count belongs to the token before, so its digits must come out ahead of
            // the new letter.
            if (repeat > 0)
                w.putDecimal(repeat);
            w.put(static_cast<char>('q' + g));
            // Forgets the last byte: if the next one equalled it, a count would land behind the
            // long's letter and repeat the long instead.
            previous = -1;
            repeat = 0;
            // Further copies of the same long, the first not counted: long 0 three times in a row
            // gives 'q2'.
            uint64_t again = 0;
            int next = m + 4;
            while (L - next >= 4 && std::memcmp(data + next, longs[g].bytes, 4) == 0) {
                ++again;
                next += 4;
            }
            if (again > 0)
                w.putDecimal(again);
            m = next;
            continue;
        }
        const uint8_t b = data[m];
        // Counts extra copies as well: the bytes 7F 7F 7F as a whole block give 'A2', and the
        // decoder adds the first one back.
        if (b == previous) {
            ++repeat;
        } else {
            if (repeat > 0) {
                w.putDecimal(repeat);
                repeat = 0;
            }
            previous = b;
            if (letterOf[b] >= 0)
                w.put(static_cast<char>('A' + letterOf[b]));
            else
                w.putNibbles(b);
        }
        ++m;
    }
    if (repeat > 0)
        w.putDecimal(repeat);

    // 6. Checksum of everything written so far.
    const uint32_t sum = w.checksum;
    // sum was taken first because put adds the '=' and the digits to the running checksum too.
    w.put('=');
    w.putDecimal(sum);
    return w.length;
}

namespace {

// Reads a text of known length, skipping the characters 0x01..0x20 wherever it looks for the next character.
class TextReader {
public:
    TextReader(const char* text, int length) : text(text), end(length) {}

    bool atEnd(int position) const { return position >= end || text[position] == 0; }
    unsigned char at(int position) const { return static_cast<unsigned char>(text[position]); }
    // The position of the next character above 0x20 from position on, or -1 at the end of the text.
    int nextVisible(int position) const
    {
        while (!atEnd(position)) {
            if (at(position) > 0x20)
                return position;
            ++position;
        }
        return -1;
    }

    const char* text;
    int end;
};

} // namespace

bool decodeBinaryText(uint8_t* out, const char* text, int capacity)
{
    if (!text)
        return false;
    return decodeBinaryText(out, text, static_cast<int>(std::strlen(text)), capacity, nullptr);
}

bool decodeBinaryText(uint8_t* out, const char* text, int textLength, int capacity, int* bytesOut)
{
    // Set before the first check, so a failed decode reports 0 bytes.
    if (bytesOut)
        *bytesOut = 0;
    if (!text || textLength <= 0 || capacity < 0)
        return false;
    const TextReader r(text, textLength);

    // 1. Up to and including the first '?'.
    int start = 0;
    while (!r.atEnd(start) && r.at(start) != '?')
        ++start;
    if (r.atEnd(start)) {
        AM_STD::debugPrint("reached EOF too early!\n");
        return false;
    }
    ++start;

    // 2. Checksum over everything up to the first '='.
    uint32_t sum = '?';
    int equals = start;
    for (;;) {
        equals = r.nextVisible(equals);
        if (equals < 0) {
            AM_STD::debugPrint("reached EOF too early!\n");
            return false;
        }
        if (r.at(equals) == '=')
            break;
        sum += r.at(equals);
        ++equals;
    }
    {
        char digits[16];
        // Compares the sum as decimal digits, skipping blanks between them because a line feed may
        // fall inside the number. Text after the last expected digit is not looked at.
        const int n = AM_STD::UtoA(digits, sizeof digits, sum, 1);
        int p = equals + 1;
        for (int i = 0; i < n; ++i) {
            p = r.nextVisible(p);
            if (p < 0 || r.at(p) != static_cast<unsigned char>(digits[i])) {
                AM_STD::debugPrint("Checksum mismatch: %d\n", static_cast<int>(sum));
                return false;
            }
            ++p;
        }
    }

    // 3. Header: nibble tokens of 8 letters (reference longs) and 2 letters (reference bytes), up to '!'.
    uint8_t longs[kReferenceLongs][4] = {};
    uint8_t bytes[kReferenceBytes] = {};
    int longCount = 0;
    int byteCount = 0;
    int position = start;
    {
        uint8_t token[16];
        // Counts the nibbles gathered since the last separator. A visible character below 'a'
        // closes the token: 8 nibbles make a long, 2 make a byte, and another number of them is
        // dropped.
        int tokenLength = 0;
        for (;;) {
            position = r.nextVisible(position);
            if (position < 0) {
                AM_STD::debugPrint("reached EOF too early!\n");
                return false;
            }
            const unsigned char c = r.at(position++);
            if (c >= 'a' && c <= 'p') {
                if (tokenLength == 15) {
                    AM_STD::debugPrint("token too long in binary header\n");
                    return false;
                }
                token[tokenLength++] = static_cast<uint8_t>(c - 'a');
                continue;
            }
            if (c >= 'a')
                continue; // letters beyond the nibbles have no meaning in the header
            if (tokenLength == 8) {
                if (longCount == kReferenceLongs) {
                    AM_STD::debugPrint("more than 10 reference longs!\n");
                    return false;
                }
                for (int i = 0; i < 4; ++i)
                    longs[longCount][i] = static_cast<uint8_t>(token[2 * i] << 4 | token[2 * i + 1]);
                ++longCount;
            } else if (tokenLength == 2) {
                if (byteCount == kReferenceBytes) {
                    AM_STD::debugPrint("more than 26 reference bytes!\n");
                    return false;
                }
                bytes[byteCount++] = static_cast<uint8_t>(token[0] << 4 | token[1]);
            }
            tokenLength = 0;
            if (c == '!')
                break;
        }
    }

    // 4. Data tokens up to the '=' that ended the checksum sum.
    int64_t produced = 0;
    // Checks the whole repeated item before copying, so a token that does not fit writes none of
    // its bytes. With a null out it just counts.
    auto emit = [&](const uint8_t* item, int itemSize, int64_t times) {
        if (produced + times * itemSize > capacity) {
            AM_STD::debugPrint("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n",
                               static_cast<int>(std::min<int64_t>(produced + times * itemSize, INT32_MAX)), capacity,
                               position, equals);
            return false;
        }
        if (out)
            for (int64_t t = 0; t < times; ++t)
                std::memcpy(out + produced + t * itemSize, item, static_cast<size_t>(itemSize));
        produced += times * itemSize;
        return true;
    };
    for (;;) {
        position = r.nextVisible(position);
        if (position < 0 || position >= equals)
            break;
        const unsigned char c = r.at(position++);
        uint8_t item[4];
        int itemSize;
        // The letter ranges match the table sizes, 26 for 'A' to 'Z' and ten for 'q' to 'z', so no
        // index can leave bytes or longs. Entries the header did not give are zero.
        if (c >= 'A' && c <= 'Z') {
            item[0] = bytes[c - 'A'];
            itemSize = 1;
        } else if (c >= 'a' && c <= 'p') {
            // The second nibble may stand on the next line, hence the search for a visible
            // character, but it must still lie before the '='.
            const int low = r.nextVisible(position);
            const unsigned char d = low >= 0 ? r.at(low) : 0;
            if (low < 0 || low >= equals || d < 'a' || d > 'p') {
                AM_STD::debugPrint("HEX parse awaited a-p, got %c\n", static_cast<int>(d));
                return false;
            }
            item[0] = static_cast<uint8_t>((c - 'a') << 4 | (d - 'a'));
            itemSize = 1;
            position = low + 1;
        } else if (c >= 'q' && c <= 'z') {
            std::memcpy(item, longs[c - 'q'], 4);
            itemSize = 4;
        } else if (c == '=') {
            AM_STD::debugPrint("EEEK! - We've read '?' at %d of %d/n", position, equals);
            break;
        } else if (c <= '@') {
            // A digit arrives here when it follows the '!' directly or is the 17th of a count.
            AM_STD::debugPrint("BUG! - Number identifier omitted by previous action/n");
            return false;
        } else {
            continue; // '['..'`' and characters above 'z'
        }
        if (produced >= capacity) {
            AM_STD::debugPrint("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n",
                               static_cast<int>(std::min<int64_t>(produced, INT32_MAX)), capacity, position, equals);
            return false;
        }
        // Up to 16 digits of repeat count.
        int64_t repeat = 0;
        // Sixteen digits stay below 10^16, far inside 64 bits.
        for (int digits = 0; digits < 16; ++digits) {
            const int p = r.nextVisible(position);
            if (p < 0 || p >= equals || r.at(p) < '0' || r.at(p) > '9')
                break;
            repeat = repeat * 10 + (r.at(p) - '0');
            position = p + 1;
        }
        if (repeat >= static_cast<int64_t>(capacity) + 1) {
            // Would pass any capacity on its own; checked here so the product below cannot overflow.
            AM_STD::debugPrint("BUG! - bytesExpanded > maxBytes %d : %d at %d of %d/n", INT32_MAX, capacity,
                               position, equals);
            return false;
        }
        // The digits give the extra copies: 'A2' is three bytes, 'A' alone is one.
        if (!emit(item, itemSize, repeat + 1))
            return false;
    }
    if (bytesOut)
        *bytesOut = static_cast<int>(produced);
    return true;
}
