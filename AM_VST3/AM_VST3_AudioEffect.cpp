// The audio processor base: bus declarations, bus arrangements, sample size and the kept process set-up.

#include "AM_VST3/AM_VST3_AudioEffect.h"

namespace Steinberg::Vst
{

// The empty braces zero the plain struct; without them getProcessSetup would hand out
// indeterminate values until a setupProcessing succeeds.
AudioEffect::AudioEffect() : processSetup{} {}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    // The false keeps IPtr from adding a reference: a new bus starts with a count of one, and the
    // list takes that one over. With true the count would never reach zero and the bus would leak.
    audioInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

namespace
{
template <class BusClass> BusClass* busAt(BusList& list, int32 index)
{
    // Tested while still signed: -1 cast to size_t would become a huge subscript.
    if (index < 0 || index >= static_cast<int32>(list.size()))
        return nullptr;
    // FCast checks the class at run time, so a bus of another kind also comes back as null.
    return FCast<BusClass>(list[static_cast<size_t>(index)].get());
}
} // namespace

AudioBus* AudioEffect::getAudioInput(int32 index) { return busAt<AudioBus>(audioInputs, index); }
AudioBus* AudioEffect::getAudioOutput(int32 index) { return busAt<AudioBus>(audioOutputs, index); }
EventBus* AudioEffect::getEventInput(int32 index) { return busAt<EventBus>(eventInputs, index); }

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    // A null array is accepted as long as its count is 0.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // Both counts are compared before a bus is touched, so a refusal changes nothing: with one
    // input and one output declared, a call with 1 and 2 leaves the input's arrangement alone too.
    if (numIns != static_cast<int32>(audioInputs.size()) || numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (AudioBus* bus = getAudioInput(i))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (AudioBus* bus = getAudioOutput(i))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    // A direction that is neither input nor output ends as null, like a bad index, and arr stays
    // unwritten.
    AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (!bus)
        return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup)
{
    // This call is virtual, so a subclass that accepts more sample sizes widens this check as
    // well. A refused set-up leaves the previous one in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool state)
{
    static_cast<void>(state);
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::process(ProcessData& data)
{
    static_cast<void>(data);
    return kNotImplemented;
}

} // namespace Steinberg::Vst
