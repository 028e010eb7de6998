/*
 * Checks how the generic formatter turns a parameter value into text, chosen by parameter type,
 * and that it respects a missing parameter and the size of the output buffer.
 */
#include "gui/AM_ValueToStringObject.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

TEST(ValueToStringObject, FormatsByParameterType)
{
    AM_ValueToStringObject generic(nullptr, "generic");
    EXPECT_STREQ(generic.getName(), "generic");

    AM_ParameterInfo parameter{};
    EXPECT_TRUE(generic.acceptsParameter(&parameter));
    // Integers are cut toward zero, and 1e20 stops at the largest int32. 0.125 lies exactly
    // between two results and gives "0.12".
    struct Case
    {
        int32_t type;
        float value;
        const char* text;
    } cases[] = {
        {k_integer, 2.9f, "2"},
        {k_integer, -2.9f, "-2"},
        {k_integer, 1e20f, "2147483647"},
        {k_continuous, 0.125f, "0.12"},
        {k_xyCoordinate, -3.5f, "-3.50"},
        {k_meter, 1.0f, "unknown value"},
        {AM_ParamType_TextBlock, 1.0f, "unknown value"},
    };
    for (const Case& c : cases)
    {
        parameter.type = c.type;
        // Prefilled, so a call that writes nothing would show.
        char out[32] = "untouched";
        generic.formatValue(&parameter, &c.value, out, sizeof out);
        EXPECT_STREQ(out, c.text) << "type " << c.type;
    }
}

TEST(ValueToStringObject, WritesNothingWithoutParameterAndNeverOverruns)
{
    AM_ValueToStringObject formatter(nullptr, nullptr);
    EXPECT_STREQ(formatter.getName(), "");

    char out[8] = "kept";
    const float value = 1.0f;
    formatter.formatValue(nullptr, &value, out, sizeof out);
    EXPECT_STREQ(out, "kept");

    AM_ParameterInfo meter{};
    meter.type = k_meter;
    char small[6] = {};
    std::memset(small, 'x', sizeof small);
    // The size passed is one less than the array: four characters and the terminator fit, and the
    // sixth byte stays as a guard.
    formatter.formatValue(&meter, &value, small, 5);
    EXPECT_EQ(small[5], 'x');
    EXPECT_EQ(std::strlen(small), 4u);
}
