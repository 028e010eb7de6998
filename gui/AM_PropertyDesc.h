#pragma once
// AM_PropertyDesc: one script-visible setting of a control, graphic or shape. A class's describeProperties fills
// a table of these (callers give room for kMaxProperties); the same table drives reading property records, writing
// the non-default ones back and the design-mode inspector. A plain record: the setting pointer points into the
// object that filled the table and is valid while that object lives.

#include <cstddef>
#include <cstdint>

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
};

static_assert(sizeof(AM_PropertyDesc) == 72);
static_assert(offsetof(AM_PropertyDesc, keywords) == 40);
