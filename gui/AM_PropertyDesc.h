#pragma once
// AM_PropertyDesc: one script-visible setting of a control, graphic or shape. A class's describeProperties fills
// a table of these (callers give room for kMaxProperties); the same table drives reading property records, writing
// the non-default ones back and the design-mode inspector. A plain record: the setting pointer points into the
// object that filled the table and is valid while that object lives.

#include <cstddef>
#include <cstdint>
#include <string>

enum AM_PropertyKind : int32_t
{
    AM_PropertyKind_Float = 0,   // setting: float
    AM_PropertyKind_Integer = 1, // setting: int32_t; with keywords, an index into the keyword list
    AM_PropertyKind_Text = 2,    // setting: char buffer of textCapacity() bytes
    AM_PropertyKind_Bool = 3,    // setting: one-byte bool, written "YES" or "NO"
};

struct AM_PropertyDesc
{
    static constexpr int kMaxProperties = 100;
    static constexpr int kNameSize = 36;
    static constexpr int kKeywordSize = 32;

    AM_PropertyKind kind;
    char name[kNameSize];
    const char (*keywords)[kKeywordSize]; // kind 1: ended by an empty keyword; or null
    void* setting;
    float minimum;
    float maximum;
    float defaultValue; // kind 1: truncated to an integer; kind 3: true when 1.0
    float step;         // a float below 0.01 is written with 5 decimals instead of 2

    // A text entry carries its buffer size in maximum (the range means nothing for text); without one the
    // buffer is taken to hold a name (32 bytes). Readers cut the text to fit.
    int textCapacity() const
    {
        return maximum >= 1.0f && maximum <= 65536.0f ? static_cast<int>(maximum) : 32;
    }

    // Entries of the keyword list before the empty one (0 without a list).
    int keywordCount() const;
    // Index of text in the keyword list (each keyword compared over its 32 bytes at most), or -1.
    int keywordIndex(const char* text) const;
    // The default of an integer entry: truncated toward zero, pinned to the int32 range (NaN gives 0).
    int integerDefault() const;
    // Whether the setting holds the value that is not written (text entries never do).
    bool isDefault() const;

    // The setting as script text: float "%.5f" when step < 0.01, else "%.2f"; integer the keyword at its index
    // (a number outside the list is written "%d"), without keywords "%d"; text the text (bounded by its buffer);
    // boolean "YES" or "NO". False (out empty) without a setting or for an unknown kind.
    bool formatValue(std::string& out) const;
    // Stores script text into the setting: float "%f" (a text that does not read as a finite number leaves the
    // setting unchanged); integer with keywords the keyword's index, an index outside minimum..maximum (an
    // unknown keyword is -1) taking the default; integer without keywords "%d"; text copied and cut to its
    // buffer on a code-point boundary; boolean true exactly for "YES". Nothing without a setting or text.
    void readValue(const char* text) const;
    // Copies the setting of source (an entry of the same kind of another object of the same class) into this
    // entry's setting: four bytes for floats and integers, the text (bounded by both buffers), the boolean.
    void copyValueFrom(const AM_PropertyDesc& source) const;
};

static_assert(sizeof(AM_PropertyDesc) == 72);
static_assert(offsetof(AM_PropertyDesc, keywords) == 40);
