#pragma once
// VarnelParameter: the VST3 parameter standing for one engine parameter record, shared by the processor, the
// controller and the editor. It fixes the host id, step count, flags and unit from the record and converts
// between the host's normalised values and the engine's plain values.
//
// Keeps a copy of the record (no pointer into the engine). Construction and the conversions allocate nothing,
// so a temporary VarnelParameter may live for one step inside the audio block (audio thread). toString and
// fromString format and read text without the C locale.
//
// The host id space as seen here: ids below 100000 are published indexes, 100000..199999 internal indexes +
// 100000; the processor and controller add the MIDI controller, program change and bypass ids (AM_VST3ParamId).

#include "AudioModulesFrame/AM_ParameterInfo.h"

#include "public.sdk/source/vst/vstparameters.h"

#include <optional>

class AM_AudioMan;

// The VST3 parameter ids of the plug-in.
enum AM_VST3ParamId : Steinberg::Vst::ParamID {
    AM_VST3Param_UnpublishedBase = 100000,   // + internal index of an unpublished engine parameter
    AM_VST3Param_MidiControllerBase = 200000, // + channel * 130 + controller (128 pressure, 129 pitch bend)
    AM_VST3Param_ProgramChange = 300000,
    AM_VST3Param_Bypass = 400000
};
inline constexpr int AM_VST3_ControllersPerChannel = 130;
inline constexpr int AM_VST3_MidiChannels = 16;
inline constexpr int AM_VST3_ChannelPressure = 128;
inline constexpr int AM_VST3_PitchBend = 129;

class VarnelParameter : public Steinberg::Vst::Parameter
{
  public:
    // Builds the host description from the record; the normalised value starts at the default.
    explicit VarnelParameter(const AM_ParameterInfo& record);

    // The parameter for a host id below 200000: ids below 100000 are published indexes, others internal
    // indexes + 100000. Empty (with a log line) without engine or for an id the engine has no record of.
    // Audio thread safe.
    static std::optional<VarnelParameter> createParameterFromHostId(AM_AudioMan* engine, Steinberg::Vst::ParamID hostId);
    // The host id of a record: its published index when published (flag 0x4), else 100000 + its index.
    static Steinberg::Vst::ParamID hostIdOf(const AM_ParameterInfo& record);

    // min + v * (max - min); min when max equals min.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const SMTG_OVERRIDE;
    // (v - min) / (max - min); 0 when max equals min.
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const SMTG_OVERRIDE;
    // The plain value with two decimals, at most 32 characters.
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    // The text as a plain number, normalised and kept within 0..1; false (value unchanged) when it holds none.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const SMTG_OVERRIDE;

    virtual bool canAutomate() const;
    // False for the editor's own parameters: a host's value of them is ignored.
    bool takesHostValues() const { return !record.isEditorOwn(); }
    // The engine's internal index of the record.
    int getRecordIndex() const { return record.index; }
    const AM_ParameterInfo& getRecord() const { return record; }

    OBJ_METHODS(VarnelParameter, Parameter)

  private:
    AM_ParameterInfo record;
};
