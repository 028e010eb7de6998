/*
 * Reads the text of a tuning file into a table of target notes, in which each note starts out
 * mapped to itself. load runs the same line parser over "[Tuning]" and then "[Exact Tuning]", so a
 * note set in both keeps the later value. Lines that cannot be used are skipped without stopping
 * the load, and getTargetNote answers from the table.
 */
#include "AM_Files/AM_TuneFile.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"

#include <cmath>

AM_TuneFile::AM_TuneFile()
{
    for (int i = 0; i < kNumNotes; ++i)
        targetNotes[i] = (float)i;
}

AM_TuneFile::AM_TuneFile(const char* extension, const char* content) : AM_TuneFile()
{
    load(extension, content);
}

// The table is not reset first: notes the content does not set keep their earlier values.
void AM_TuneFile::load(const char* extension, const char* content)
{
    AM_Assert(content != NULL);
    AM_Assert(extension != NULL);
    AM_Assert(isExtensionSupported(extension));

    AM_STD::debugPrint("tuning...");
    if (const char* section = findSection(content, "[Tuning]"))
        parseSection(section);
    AM_STD::debugPrint("exact tuning...");
    if (const char* section = findSection(content, "[Exact Tuning]"))
        parseSection(section);
}

bool AM_TuneFile::isExtensionSupported(const char* EXT)
{
    AM_Assert(EXT != NULL);
    AM_Assert(AM_STD::Strlen(EXT) < 16);
    if (*EXT == '.')
        ++EXT;
    char lower[16];
    int n = 0;
    // Stopping at 15 leaves room for the terminator. A leading dot and upper case make no
    // difference, so ".TUN" and "tun" both match.
    for (; EXT[n] && n < 15; ++n)
        lower[n] = (EXT[n] >= 'A' && EXT[n] <= 'Z') ? (char)(EXT[n] - 'A' + 'a') : EXT[n];
    lower[n] = 0;
    return AM_STD::Strcmp(lower, "tun") == 0;
}

float AM_TuneFile::getTargetNote(int note) const
{
    AM_Assert(note >= 0 && note < 128);
    const float target = targetNotes[note];
    // The upper limit is applied on reading, the lower one when a line is stored, so the table
    // itself may hold larger values.
    return target > kHighestTargetNote ? kHighestTargetNote : target;
}

const char* AM_TuneFile::findSection(const char* content, const char* header)
{
    const int at = AM_STD::find(header, content);
    return at < 0 ? nullptr : content + at + AM_STD::Strlen(header);
}

void AM_TuneFile::parseSection(const char* content)
{
    AM_Assert(content != NULL);
    AM_LineReader reader(content);
    char line[512];
    while (reader.readLine(line, 511) > 0)
    {
        const char* text = line;
        while (*text == ' ' || *text == '\t')
            ++text;
        AM_STD::debugPrint("LINE %s", text);
        if (*text == ';')
            continue;
        // The next header ends the section; otherwise "[Tuning]" would run on into the sections
        // after it.
        if (*text == '[')
            break;

        // The scanner leaves its target alone when it reads no digits, so each line starts from "no note".
        int note = -1;
        SScanf(text, "note %d", &note);
        if (note < 0 || note >= kNumNotes)
            continue;

        const char* equals = text;
        while (*equals && *equals != '=')
            ++equals;
        if (*equals != '=')
            continue; // a note number without a value: nothing to set
        ++equals;
        while (*equals == ' ' || *equals == '\t')
            ++equals;

        // NAN stays when the scanner counts the conversion but reads no digits.
        float cents = NAN;
        const int found = SScanf(equals, "%f", &cents);
        if (found != 1)
        {
            AM_STD::debugPrint("bad line! found vars: %d", found);
            continue;
        }
        // NAN compares false with both limits, so it would slip past both clamps and reach the
        // caller.
        if (!std::isfinite(cents))
        {
            AM_STD::debugPrint("bad value in line: %s", text);
            continue;
        }
        // A hundred cents make one note: "note 60 = 6050" stores 60.5 for note 60.
        const float target = cents * 0.01f;
        targetNotes[note] = target < kLowestTargetNote ? kLowestTargetNote : target;
    }
}
