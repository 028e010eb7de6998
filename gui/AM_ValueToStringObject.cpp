/*
 * Supplies the default formatting of a parameter value, chosen by the parameter's base type. A
 * formatter class can override both virtual methods: one says whether it takes a parameter, the
 * other writes the text.
 */
#include "gui/AM_ValueToStringObject.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <cmath>
#include <limits>

AM_ValueToStringObject::AM_ValueToStringObject(AM_ViewMan* owner, const char* formatterName)
    : AM_GuiObject(owner)
{
    if (formatterName && formatterName[0])
        setName(formatterName);
}

bool AM_ValueToStringObject::acceptsParameter(const AM_ParameterInfo*)
{
    return true;
}

void AM_ValueToStringObject::formatValue(const AM_ParameterInfo* parameter, const float* value, char* out,
                                         int capacity)
{
    // On this return out is left untouched, so a caller that shows the buffer must empty it first.
    if (!parameter || !value || !out || capacity < 2)
        return;
    switch (parameter->baseType())
    {
    case k_integer:
    {
        // Truncation toward zero; a value outside the int range (or NaN) is pinned rather than undefined.
        const float v = *value;
        int whole = 0;
        // The largest int has no exact float, so the test uses 2147483648, the first value beyond
        // it. 2.9 gives "2", -2.9 gives "-2" and NaN gives "0".
        if (v >= 2147483648.0f)
            whole = std::numeric_limits<int>::max();
        else if (v <= -2147483648.0f)
            whole = std::numeric_limits<int>::min();
        else if (!std::isnan(v))
            whole = static_cast<int>(v);
        AM_STD::sprintf(out, capacity, "%d", whole);
        break;
    }
    case k_continuous:
    case k_xyCoordinate:
        AM_STD::sprintf(out, capacity, "%.2f", static_cast<double>(*value));
        break;
    default:
        AM_STD::sprintf(out, capacity, "unknown value");
        break;
    }
}
