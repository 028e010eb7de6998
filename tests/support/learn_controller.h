#pragma once
// A MIDI learn as a user and a host make it: the editor arms the learn of line 1's delay time (QDXc1:MS, in the
// normal mode for 7-bit controllers), then the host sends a controller.

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "platform/vst2_abi.h"

// Arms the learn; false when the engine has no such parameter.
inline bool armLearnOfLineOneDelay(AM_AudioMan* engine)
{
    AM_ParameterInfo* target = engine ? engine->findParameter("QDXc1", "MS") : nullptr;
    if (!target)
        return false;
    engine->setParameterValue(engine->findParameter("PCore", "MidiL")->index, 1.0f, false); // normal
    engine->setParameterValue(engine->findParameter("PCore", "MidiT")->index, 2.0f, false); // 7 bits
    engine->startMIDILearn(target->index);
    return true;
}

// The process's MIDI assignments are one record for every instance, and forked children inherit it: a test that
// learns in the test process itself unlearns line 1's delay time again when it ends, so that a later test's learn
// of the same controller is a change of its own (and is written).
class LineOneDelayUnlearnedAtEnd
{
  public:
    explicit LineOneDelayUnlearnedAtEnd(AM_AudioMan* engine) : engine(engine) {}
    ~LineOneDelayUnlearnedAtEnd()
    {
        if (AM_ParameterInfo* target = engine ? engine->findParameter("QDXc1", "MS") : nullptr)
            engine->MIDIUnLearn(target->index);
        AM_MidiSupportFiles::waitUntilWritten();
    }
    LineOneDelayUnlearnedAtEnd(const LineOneDelayUnlearnedAtEnd&) = delete;
    LineOneDelayUnlearnedAtEnd& operator=(const LineOneDelayUnlearnedAtEnd&) = delete;

  private:
    AM_AudioMan* engine;
};

// Sends one MIDI message (channel 1) to the VST 2.4 effect e as a host sends MIDI.
inline void sendMidiToEffect(AEffect* e, int status, int data1, int data2)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    struct
    {
        VstEvents events;
        VstEvent* more[1];
    } block{};
    block.events.numEvents = 1;
    block.events.events[0] = reinterpret_cast<VstEvent*>(&event);
    e->dispatcher(e, effProcessEvents, 0, 0, &block.events, 0.0f);
}

// Sends controller (channel 1, value 64 unless given) to the VST 2.4 effect e as a host sends MIDI.
inline void sendControllerToEffect(AEffect* e, int controller, int value = 64)
{
    sendMidiToEffect(e, 0xB0, controller, value);
}
