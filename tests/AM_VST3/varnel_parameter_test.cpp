// VarnelParameter: host ids, flags and steps from the engine record, and the value conversions.

#include "AM_VST3/VarnelParameter.h"

#include "support/log_capture.h"

#include "pluginterfaces/base/ustring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// Builds an engine record with fixed names. The default published index of -1 goes with records
// that don't carry the published flag, and module 3 is what the unit id of 4 is checked against.
AM_ParameterInfo record(int index, int type, float minimum, float maximum, float defaultValue, uint32_t flags,
                        int published = -1, int module = 3)
{
    // Zeroes all fields first, so that whatever isn't set below has a known value.
    AM_ParameterInfo r{};
    r.index = index;
    std::strcpy(r.shortName, "Time");
    std::strcpy(r.longName, "Delay Time");
    r.type = type;
    r.minValue = minimum;
    r.maxValue = maximum;
    r.defaultValue = defaultValue;
    r.flags = flags;
    r.moduleIndex = module;
    r.localIndex = 0;
    r.publishedIndex = published;
    return r;
}

// Copies up to the first zero character, so the array must be terminated.
std::u16string text(const String128 s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

TEST(VarnelParameter, DescribesTheRecordToTheHost)
{
    const struct {
        AM_ParameterInfo source;
        ParamID id;
        int32 steps;
        int32 flags;
        double defaultNormalized;
        // Rows that leave this out get true; only the two editor-only records state false.
        bool takesHostValues = true;
    } cases[] = {
        // published: the published index, automatable
        {record(40, k_continuous, 0.0f, 10.0f, 2.5f, AM_ParamFlag_Published, 12), 12, 0, ParameterInfo::kCanAutomate, 0.25},
        // unpublished: 100000 + internal index, not automatable
        {record(57, k_continuous, -1.0f, 1.0f, 0.0f, 0), 100057, 0, 0, 0.5},
        // integer 0..7: seven steps
        {record(3, k_integer, 0.0f, 7.0f, 7.0f, 0), 100003, 7, 0, 1.0},
        // meter: read-only, continuous
        {record(8, k_meter, 0.0f, 1.0f, 0.0f, 0), 100008, 0, ParameterInfo::kIsReadOnly, 0.0},
        // minimum equals maximum: default 0
        {record(9, k_continuous, 5.0f, 5.0f, 5.0f, 0), 100009, 0, 0, 0.0},
        // the editor's own (0x100, as the module selection): flags 0 as always (a host leaves it out) under its id,
        // a host's value ignored; never automatable, even where a record were published
        {record(29, k_integer, 0.0f, 1000.0f, 0.0f, AM_ParamFlag_ModulePresetOnly), 100029, 1000, 0, 0.0, false},
        {record(30, k_integer, 0.0f, 1.0f, 0.0f, AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_Published, 5), 5, 1, 0,
         0.0, false},
    };
    for (const auto& c : cases) {
        const VarnelParameter p(c.source);
        const ParameterInfo& info = p.getInfo();
        EXPECT_EQ(info.id, c.id) << c.source.index;
        EXPECT_EQ(info.stepCount, c.steps) << c.source.index;
        EXPECT_EQ(info.flags, c.flags) << c.source.index;
        EXPECT_EQ(p.canAutomate(), (c.flags & ParameterInfo::kCanAutomate) != 0);
        EXPECT_EQ(p.takesHostValues(), c.takesHostValues) << c.source.index;
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, c.defaultNormalized) << c.source.index;
        // A new parameter starts at its default value, not at 0.
        EXPECT_DOUBLE_EQ(p.getNormalized(), c.defaultNormalized) << c.source.index;
        // The unit id is the module index plus one: 3 + 1.
        EXPECT_EQ(info.unitId, 4);
        EXPECT_EQ(text(info.title), u"Delay Time");
        EXPECT_EQ(text(info.shortTitle), u"Time");
        EXPECT_EQ(info.units[0], 0);
        EXPECT_EQ(p.getRecordIndex(), c.source.index);
    }
}

TEST(VarnelParameter, NamesWithoutTerminatorStayInTheirFields)
{
    AM_ParameterInfo r = record(1, k_continuous, 0.0f, 1.0f, 0.0f, 0);
    // Fills the whole field including its last byte, so no terminator is left. The copy must stop
    // at the field's length, or the title would run on into the data behind it.
    std::memset(r.longName, 'L', sizeof r.longName);
    std::memset(r.shortName, 'S', sizeof r.shortName);
    const VarnelParameter p(r);
    EXPECT_EQ(text(p.getInfo().title), std::u16string(60, u'L'));
    EXPECT_EQ(text(p.getInfo().shortTitle), std::u16string(8, u'S'));
}

// The mapping is linear: for -12..12, 0.25 becomes -12 + 0.25 * 24 = -6, and back (-6 + 12) / 24 =
// 0.25. The range from -100 to -50 checks that this also holds entirely below zero.
TEST(VarnelParameter, PlainAndNormalisedRoundTrip)
{
    const float ranges[][2] = {{0.0f, 1.0f}, {-12.0f, 12.0f}, {20.0f, 20000.0f}, {-100.0f, -50.0f}};
    for (const auto& range : ranges) {
        const VarnelParameter p(record(0, k_continuous, range[0], range[1], range[0], 0));
        for (double v : {0.0, 0.25, 0.5, 1.0})
            EXPECT_NEAR(p.toNormalized(p.toPlain(v)), v, 1e-12) << range[0] << ".." << range[1];
        EXPECT_DOUBLE_EQ(p.toPlain(0.0), range[0]);
        EXPECT_DOUBLE_EQ(p.toPlain(1.0), range[1]);
    }
    // An empty range has no width to divide by: any normalised value gives the one plain value 3,
    // and any plain value gives 0.
    const VarnelParameter flat(record(0, k_continuous, 3.0f, 3.0f, 3.0f, 0));
    EXPECT_DOUBLE_EQ(flat.toPlain(0.7), 3.0);
    EXPECT_DOUBLE_EQ(flat.toNormalized(42.0), 0.0);
}

TEST(VarnelParameter, TextsAreLocaleFreePlainValues)
{
    // On -12..12 the middle, 0.5, is the plain value 0, so a text showing the normalised number
    // instead would stand out at once.
    const VarnelParameter p(record(0, k_continuous, -12.0f, 12.0f, 0.0f, 0));
    String128 out = {};
    p.toString(0.5, out);
    EXPECT_EQ(text(out), u"0.00");
    p.toString(1.0, out);
    EXPECT_EQ(text(out), u"12.00");
    p.toString(0.0, out);
    EXPECT_EQ(text(out), u"-12.00");

    // The text is read as a plain value and then normalised: 6 gives (6 + 12) / 24 = 0.75. Numbers
    // outside the range are accepted and limited, while text without a number is refused.
    const struct {
        const char16_t* input;
        bool ok;
        double normalized;
    } cases[] = {
        {u"6", true, 0.75},      {u"  -6.0", true, 0.25}, {u"0,0", true, 0.5}, // comma read as decimal point
        {u"1000", true, 1.0},    {u"-1000", true, 0.0},                        // kept within 0..1
        {u"abc", false, -1.0},   {u"", false, -1.0},      {u"-", false, -1.0},
    };
    for (const auto& c : cases) {
        // -1 lies outside 0..1, so a refused text can be seen to leave the value untouched.
        ParamValue value = -1.0;
        EXPECT_EQ(p.fromString(reinterpret_cast<const TChar*>(c.input), value), c.ok);
        EXPECT_DOUBLE_EQ(value, c.normalized);
    }
}

// Without an engine the result is an empty optional and a log line; the id 5 plays no part in it.
TEST(VarnelParameter, HostIdNeedsAnEngine)
{
    LogCapture log;
    EXPECT_FALSE(VarnelParameter::createParameterFromHostId(nullptr, 5).has_value());
    EXPECT_TRUE(log.contains("VarnelParameter::createParameterFromHostId( called with AM = NULL"));
}

} // namespace
