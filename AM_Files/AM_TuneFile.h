#pragma once

// Microtuning table read from ".tun" text: the target note (a fractional MIDI note number) of each of the
// 128 MIDI notes. Only the sections "[Tuning]" and "[Exact Tuning]" are read; the second overwrites the first.
//
// Owns nothing but its table. Built and loaded on the editor's thread; the finished table is plain data that the
// engine may copy. Missing text, a missing or unsupported extension and a note outside 0..127 are programming
// errors (framework assertions, which log and throw); malformed lines of the text are skipped, never fatal.

class AM_TuneFile
{
public:
    static constexpr int kNumNotes = 128;
    // getTargetNote never answers more than this.
    static constexpr float kHighestTargetNote = 150.0f;
    // Values below this (in note numbers) are raised to it when read, so a garbled file can't hand the
    // engine an absurd pitch; far below anything a real scale uses (-84 for note 0 of a full-range map).
    static constexpr float kLowestTargetNote = -10000.0f;

    AM_TuneFile();
    AM_TuneFile(const char* extension, const char* content);

    // Reads content into the table without resetting it first: notes the text doesn't name keep their value.
    void load(const char* extension, const char* content);

    // True only for "tun" in any letter case, with or without one leading '.'.
    static bool isExtensionSupported(const char* extension);

    float getTargetNote(int note) const;

private:
    // The text right after the first occurrence of header, or nullptr.
    static const char* findSection(const char* content, const char* header);
    void parseSection(const char* content);

    float targetNotes[kNumNotes];
};
