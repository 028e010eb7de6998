#pragma once
// The audio processor base of a VST3 component, which the SDK subset we build on does not ship: a Component that
// also answers IAudioProcessor, keeps the host's process set-up and declares its audio and event buses.
//
// Owns its buses (through the Component's bus lists). Threads: bus declarations, setupProcessing and the
// arrangement calls on the host's main thread; process on the audio thread (here it does nothing and answers
// kNotImplemented: subclasses provide it).
//
// Failures answer the SDK result codes: kResultFalse for a bus, arrangement or sample size it does not have,
// kInvalidArgument for missing pointers.

#include "public.sdk/source/vst/vstcomponent.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace Steinberg::Vst
{

class AudioEffect : public Component, public IAudioProcessor
{
  public:
    AudioEffect();

    // Bus declarations (called from initialize). The returned bus belongs to the effect.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    // The bus of that index, or null.
    AudioBus* getAudioInput(int32 index);
    AudioBus* getAudioOutput(int32 index);
    EventBus* getEventInput(int32 index);

    // The set-up of the last successful setupProcessing (zero before).
    const ProcessSetup& getProcessSetup() const { return processSetup; }

    //---from IAudioProcessor
    // Takes the arrangements when the counts match the declared audio buses.
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) SMTG_OVERRIDE;
    // 32-bit float samples only.
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
    uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    // Keeps the set-up when its sample size can be processed.
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
    uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE { return kNoTail; }

    OBJ_METHODS(AudioEffect, Component)
    DEFINE_INTERFACES
    DEF_INTERFACE(IAudioProcessor)
    END_DEFINE_INTERFACES(Component)
    REFCOUNT_METHODS(Component)

  protected:
    ProcessSetup processSetup;
};

} // namespace Steinberg::Vst
