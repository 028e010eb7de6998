/*
 * Default MIDI listener behaviour: an event is handled by one listener, then passed recursively
 * down the linked chain.
 */
#include "AudioModulesFrame/AM_EngineRecords.h"

int AM_MidiEventList::receiveMidiEvent(int type, int index, float value, float data, uint32_t offset)
{
    static_cast<void>(type);
    static_cast<void>(index);
    static_cast<void>(value);
    static_cast<void>(data);
    static_cast<void>(offset);
    return 0;
}

int AM_MidiEventList::dispatchMidiEvent(int type, int index, float value, float data, uint32_t offset)
{
    const int own = receiveMidiEvent(type, index, value, data, offset);
    // The value in own is dropped here, so a handler's result cannot stop the event; a null link
    // ends the recursion.
    if (nextMidiListener)
        return nextMidiListener->dispatchMidiEvent(type, index, value, data, offset);
    return own;
}
