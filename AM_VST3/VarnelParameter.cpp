// VarnelParameter: host description of one engine parameter and the normalised <-> plain conversions.

#include "AM_VST3/VarnelParameter.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// A fixed text field of the record (possibly without terminator) into a terminated String128, at most
// maxUnits units.
void copyField(String128 out, const char* field, size_t fieldBytes, size_t maxUnits)
{
    const size_t bytes = ::strnlen(field, fieldBytes);
    const size_t units = AM_Utf8::toUtf16(field, bytes, reinterpret_cast<char16_t*>(out), std::min<size_t>(maxUnits, 127));
    out[units] = 0;
}

int32 stepCountOf(const AM_ParameterInfo& record)
{
    if (record.baseType() != k_integer)
        return 0;
    const double steps = static_cast<double>(record.maxValue) - static_cast<double>(record.minValue);
    if (!(steps > 0.0)) // negative, zero or NaN
        return 0;
    return steps >= 2147483647.0 ? 2147483647 : static_cast<int32>(steps);
}

} // namespace

VarnelParameter::VarnelParameter(const AM_ParameterInfo& source) : record(source)
{
    info.id = hostIdOf(record);
    copyField(info.title, record.longName, sizeof record.longName, 60);
    copyField(info.shortTitle, record.shortName, sizeof record.shortName, 8);
    info.units[0] = 0;
    info.stepCount = stepCountOf(record);
    info.defaultNormalizedValue = toNormalized(record.defaultValue);
    info.unitId = record.moduleIndex + 1;
    // Hosts number the parameters they show by these flags (automatable ones as inputs, read-only ones as outputs)
    // and keep a project's controls and lanes by that number, so they stay as they always were. The editor's own
    // parameters are neither (none is published): a host leaves them out, and a value it sends anyway is ignored
    // (takesHostValues).
    info.flags = 0;
    if (record.hasFlags(AM_ParamFlag_Published) && !record.isEditorOwn())
        info.flags |= ParameterInfo::kCanAutomate;
    if (record.baseType() == k_meter)
        info.flags |= ParameterInfo::kIsReadOnly;
    valueNormalized = info.defaultNormalizedValue;
}

ParamID VarnelParameter::hostIdOf(const AM_ParameterInfo& record)
{
    if (record.hasFlags(AM_ParamFlag_Published) && record.publishedIndex >= 0 &&
        record.publishedIndex < static_cast<int32_t>(AM_VST3Param_UnpublishedBase))
        return static_cast<ParamID>(record.publishedIndex);
    return AM_VST3Param_UnpublishedBase + static_cast<ParamID>(record.index);
}

std::optional<VarnelParameter> VarnelParameter::createParameterFromHostId(AM_AudioMan* engine, ParamID hostId)
{
    if (!engine) {
        AM_STD::debugPrint("VarnelParameter::createParameterFromHostId( called with AM = NULL");
        return std::nullopt;
    }
    AM_ParameterInfo* record = nullptr;
    if (hostId < AM_VST3Param_UnpublishedBase)
        record = engine->getParameterInfo(static_cast<int>(hostId), true);
    else if (hostId < AM_VST3Param_MidiControllerBase)
        record = engine->getParameterInfo(static_cast<int>(hostId - AM_VST3Param_UnpublishedBase), false);
    if (!record)
        return std::nullopt;
    return std::optional<VarnelParameter>(std::in_place, *record);
}

ParamValue VarnelParameter::toPlain(ParamValue valueNormalized) const
{
    const double minimum = record.minValue;
    const double maximum = record.maxValue;
    if (maximum == minimum)
        return minimum;
    return minimum + valueNormalized * (maximum - minimum);
}

ParamValue VarnelParameter::toNormalized(ParamValue plainValue) const
{
    const double minimum = record.minValue;
    const double maximum = record.maxValue;
    if (maximum == minimum)
        return 0.0;
    return (plainValue - minimum) / (maximum - minimum);
}

void VarnelParameter::toString(ParamValue valueNormalized, String128 string) const
{
    char text[33] = {};
    const int length = AM_STD::sprintv(text, sizeof text, "%.2f", toPlain(valueNormalized));
    const size_t units = AM_Utf8::toUtf16(text, static_cast<size_t>(std::clamp(length, 0, 32)),
                                          reinterpret_cast<char16_t*>(string), 32);
    string[units] = 0;
}

bool VarnelParameter::fromString(const TChar* string, ParamValue& valueNormalized) const
{
    if (!string)
        return false;
    // The host's text is at most a String128; read no further than that.
    size_t units = 0;
    while (units < 128 && string[units] != 0)
        ++units;
    char text[400];
    const size_t bytes = AM_Utf8::toUtf8(reinterpret_cast<const char16_t*>(string), units, text, sizeof text - 1);
    text[bytes] = 0;

    const char* start = text;
    while (*start == ' ' || *start == '\t')
        ++start;
    float plain = 0.0f;
    const int consumed = AM_STD::AtoF(start, plain);
    if (consumed <= 0 || !std::any_of(start, start + consumed, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const double normalized = toNormalized(plain);
    if (std::isnan(normalized))
        return false;
    valueNormalized = std::clamp(normalized, 0.0, 1.0);
    return true;
}

bool VarnelParameter::canAutomate() const { return (info.flags & ParameterInfo::kCanAutomate) != 0; }
