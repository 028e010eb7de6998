/*
 * Converts one setting between its typed memory and script text, and compares or copies it. The
 * kind alone decides how the untyped setting pointer is cast, so it has to match the real
 * variable, and a new kind needs a case in each switch. Integer entries with keywords store the
 * index but read and write the word.
 */
#include "gui/AM_PropertyDesc.h"

#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int AM_PropertyDesc::keywordCount() const
{
    if (!keywords)
        return 0;
    int count = 0;
    while (keywords[count][0] != 0)
        ++count;
    return count;
}

int AM_PropertyDesc::keywordIndex(const char* text) const
{
    if (!keywords || !text)
        return -1;
    for (int i = 0; keywords[i][0] != 0; ++i)
    {
        if (std::strncmp(keywords[i], text, kKeywordSize) == 0)
            return i;
    }
    return -1;
}

int AM_PropertyDesc::integerDefault() const
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(defaultValue))
        return 0;
    if (defaultValue <= -2147483648.0f)
        return INT32_MIN;
    // A float cannot hold 2147483647, so the test uses the next power of two, 2147483648; anything
    // below it fits. A default of -2.7 passes both tests and becomes -2.
    if (defaultValue >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int>(defaultValue);
}

bool AM_PropertyDesc::isDefault() const
{
    if (!setting)
        return false;
    switch (kind)
    {
    case AM_PropertyKind_Float:
        // An exact comparison: a value that differs from the default only in its last bit counts
        // as changed.
        return *static_cast<const float*>(setting) == defaultValue;
    case AM_PropertyKind_Integer:
        return *static_cast<const int32_t*>(setting) == integerDefault();
    case AM_PropertyKind_Bool:
        return *static_cast<const bool*>(setting) == (defaultValue == 1.0f);
    case AM_PropertyKind_Text:
    default:
        return false;
    }
}

bool AM_PropertyDesc::formatValue(std::string& out) const
{
    out.clear();
    if (!setting)
        return false;
    switch (kind)
    {
    case AM_PropertyKind_Float:
        // The step sets the precision: 0.123456 is written as 0.12346 with a step of 0.001 and as
        // 0.12 with a step of 0.1.
        AM_STD::sprintv(out, step < 0.01f ? "%.5f" : "%.2f", static_cast<double>(*static_cast<const float*>(setting)));
        return true;
    case AM_PropertyKind_Integer:
    {
        const int value = *static_cast<const int32_t*>(setting);
        // A value outside the list is written as a number rather than read past the list's end.
        if (keywords && value >= 0 && value < keywordCount())
            out.assign(keywords[value], strnlen(keywords[value], kKeywordSize));
        else
            AM_STD::sprintv(out, "%d", value);
        return true;
    }
    case AM_PropertyKind_Text:
    {
        const char* text = static_cast<const char*>(setting);
        // The buffer may be full and lack a terminator, so the length search stops at its
        // capacity.
        out.assign(text, strnlen(text, static_cast<size_t>(textCapacity())));
        return true;
    }
    case AM_PropertyKind_Bool:
        out = *static_cast<const bool*>(setting) ? "YES" : "NO";
        return true;
    default:
        return false;
    }
}

void AM_PropertyDesc::readValue(const char* text) const
{
    if (!setting || !text)
        return;
    switch (kind)
    {
    case AM_PropertyKind_Float:
    {
        // Starting from the current value means that a text without a number writes the same value
        // back.
        float value = *static_cast<const float*>(setting);
        SScanf(text, "%f", &value);
        // Keeps an infinity or NaN out of the setting.
        if (std::isfinite(value))
            *static_cast<float*>(setting) = value;
        break;
    }
    case AM_PropertyKind_Integer:
        if (keywords)
        {
            int index = keywordIndex(text);
            // With a range of 0 to 2, an unknown keyword (-1) and a listed keyword at index 3 both
            // end up as the default.
            if (static_cast<float>(index) < minimum || static_cast<float>(index) > maximum)
                index = integerDefault();
            *static_cast<int32_t*>(setting) = index;
        }
        else
        {
            int value = *static_cast<const int32_t*>(setting);
            SScanf(text, "%d", &value);
            *static_cast<int32_t*>(setting) = value;
        }
        break;
    case AM_PropertyKind_Text:
        AM_Utf8::copyBounded(static_cast<char*>(setting), static_cast<size_t>(std::max(textCapacity(), 0)), text,
                             static_cast<size_t>(std::max(textCapacity(), 0)));
        break;
    case AM_PropertyKind_Bool:
        *static_cast<bool*>(setting) = std::strcmp(text, "YES") == 0;
        break;
    default:
        break;
    }
}

void AM_PropertyDesc::copyValueFrom(const AM_PropertyDesc& source) const
{
    // Entries of different kinds are refused because the cast below follows this entry's kind and
    // would misread the source. Equal pointers have nothing to copy, and memcpy does not allow
    // overlapping blocks.
    if (!setting || !source.setting || setting == source.setting || source.kind != kind)
        return;
    switch (kind)
    {
    case AM_PropertyKind_Float:
    case AM_PropertyKind_Integer:
        // float and int32_t are both four bytes wide, so one copy serves both kinds.
        std::memcpy(setting, source.setting, 4);
        break;
    case AM_PropertyKind_Text:
        // The source may be unterminated at its capacity: read at most that much.
        AM_Utf8::copyBounded(static_cast<char*>(setting), static_cast<size_t>(std::max(textCapacity(), 0)),
                             static_cast<const char*>(source.setting),
                             static_cast<size_t>(std::max(source.textCapacity(), 0)));
        break;
    case AM_PropertyKind_Bool:
        *static_cast<bool*>(setting) = *static_cast<const bool*>(source.setting);
        break;
    default:
        break;
    }
}
