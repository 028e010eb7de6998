#pragma once
// AM_VST3_Processor: the audio half of the VST3 plug-in. It creates the product engine in initialize, runs it
// block by block in process (parameter changes, MIDI events, transport, audio, output parameter changes), sends
// the engine's address to the controller half when activated ("audioPtr"), and carries the engine's state text
// in the host's project (a 32-bit length, then the text).
//
// The state it writes holds the edits the host has given the controller but not yet this processor (the
// controller hands them to the engine first); it marks the values it takes from the host in a block, and a state
// it loads, as the engine's newest (AM_VST3_TakenValues); a state it loads is stamped in the shared engines'
// table, so that a preset the editor loaded earlier on the controller's temporary engine is not carried over it.
//
// Owns one holder of the engine (AM_VST3_SharedEngines): the engine lives until the processor and the
// controller that adopted it have both let go. The processor lets go at terminate (or destruction).
//
// Threads: process and parameterChanged on the audio thread (no allocation, no lock, no synchronous log, no
// exception leaves); everything else on the host's main thread. Every host entry catches every exception, logs
// it and answers a neutral result.

#include "AM_VST3/AM_VST3_AudioEffect.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_SharedInstance.h"

#include <cstdint>
#include <ctime>

class QDX2_AudioMan;
class AM_VST3_TakenValues;

class AM_VST3_Processor : public Steinberg::Vst::AudioEffect, public AM_ParameterChangeListener
{
  public:
    static constexpr int kChangeQueueSize = 1024;

    explicit AM_VST3_Processor(AM_ProductCode productCode);
    ~AM_VST3_Processor() override;

    //---from IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;
    //---from IComponent
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    //---from IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    // The engine's block latency (0 without engine).
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    // Infinite: the feedback lines ring on after the input falls silent, so a host must keep processing.
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE { return Steinberg::Vst::kInfiniteTail; }
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE; // audio thread
    //---from ComponentBase
    Steinberg::tresult receiveText(const Steinberg::char8* text) SMTG_OVERRIDE;
    //---from AM_ParameterChangeListener
    void parameterChanged(int index, float value) override; // audio thread

    // The engine, null before initialize and after terminate.
    QDX2_AudioMan* getAudioMan() const { return engine; }
    AM_ProductCode getProductCode() const { return productCode; }

    OBJ_METHODS(AM_VST3_Processor, AudioEffect)

  protected:
    // Makes the (not yet set up) engine for initialize; tests give an engine that records its calls.
    virtual QDX2_AudioMan* createEngine();
    // The clock behind the in-song rule (seconds since 1970); tests replace it.
    virtual std::time_t now() const;

  private:
    struct QueuedChange {
        int32_t index;
        float value;
    };
    void applyParameterChanges(Steinberg::Vst::IParameterChanges& changes); // audio thread
    void applyEvents(Steinberg::Vst::IEventList& events); // audio thread
    void applyTransport(const Steinberg::Vst::ProcessContext* context); // audio thread
    void setChannels(const Steinberg::Vst::ProcessData& data); // audio thread
    void sendOutputChanges(Steinberg::Vst::IParameterChanges* changes); // audio thread
    void sendEngineAddress();
    void releaseEngine();

    AM_ProductCode productCode;
    QDX2_AudioMan* engine = nullptr;
    AM_VST3_TakenValues* taken = nullptr; // the engine's marks in the shared engines' table
    QueuedChange changeQueue[kChangeQueueSize] = {};
    int32_t changeCount = 0;
    std::time_t initTime = 0;
};

// The product processor: the code 'QDX2' and the controller class of the product.
class AM_VST3_Processor_QDX2 : public AM_VST3_Processor
{
  public:
    AM_VST3_Processor_QDX2();
    // The factory's create function: a new processor as its IAudioProcessor.
    static Steinberg::FUnknown* createInstance(void* context);
};
