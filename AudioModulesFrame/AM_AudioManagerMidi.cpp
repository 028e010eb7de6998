// MIDI controller input, MIDI learn, the support files and the MIDI program banks of the audio manager.
//
// These are placeholders that keep the engine consistent until the controller-input and support-file code is
// built: learning only records its target, controllers and support files are not acted on, no banks are built.
// The shared-instance record (assignments, pages, bank list) and the product file system are already in place
// for that code (getSharedInstance, getFilesystem, currentMidiBank, learnTarget, lastTouchedParameter).

#include "AudioModulesFrame/AM_AudioManager.h"

#include "foundation/AM_Debug.h"

void AM_AudioManager::startMIDILearn(int parameter)
{
    AM_STD::debugPrint("AM_AudioMan::startMIDILearn %d", parameter);
    learnTarget.store(parameter);
}

void AM_AudioManager::MIDIUnLearn(int parameter) { AM_STD::debugPrint("AM_AudioMan::MIDIUnLearn %d", parameter); }

void AM_AudioManager::processMidiController(int channel, int controller, int value, int sampleOffset)
{
    static_cast<void>(channel);
    static_cast<void>(controller);
    static_cast<void>(value);
    static_cast<void>(sampleOffset);
}

void AM_AudioManager::loadSupportFiles() {}

void AM_AudioManager::saveSupportFiles() {}

void AM_AudioManager::scanMidiPrograms() {}

void AM_AudioManager::loadPresetFile(const path& file) { static_cast<void>(file); }

void AM_AudioManager::loadMidiBank(const std::vector<path>& files, int bank, AM_MidiBankList* banks)
{
    static_cast<void>(files);
    static_cast<void>(bank);
    static_cast<void>(banks);
}
