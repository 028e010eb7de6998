/*
 * Gives a tree of engine modules its shared set-up and look-up work. The tree-wide calls handle
 * the module itself, its first child's chain and its next sibling, so one call on the root reaches
 * the whole tree. Set-up stages build on each other: numbering messages reserve index ranges,
 * table messages store under those indices, sizing adds up the memory, and assignMemory then cuts
 * one block by the same sizes. Later calls such as isActive and passVoiceEvent rely on the indices
 * and chains left by that set-up. Parameter values change through the audio manager by global
 * index, while look-up inside the tree counts from the starting module.
 */
#include "AudioModulesFrame/AM_AudioObject.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"

#include <cstring>

namespace {

// Copies at most capacity - 1 bytes of text[0..length), cut on a character boundary, and zero-fills the rest.
void copyCut(char* target, int capacity, const char* text, size_t length)
{
    // A text that fits keeps every byte; only a cut one ends before a character cut at the end.
    const size_t n = AM_Utf8::fitPrefix(text, length, static_cast<size_t>(capacity - 1));
    // The fill comes first: n is at most capacity - 1, so at least one zero stays behind the
    // copied bytes as the terminator.
    std::memset(target, 0, static_cast<size_t>(capacity));
    std::memcpy(target, text, n);
}

// Position of the colon that ends a short name, or -1: it must come within the short name's 7 characters.
int shortNameColon(const char* name)
{
    // Index 7 is included because a short name of seven characters has its colon there; a colon at
    // index 8 or later counts as part of an ordinary name.
    for (int i = 0; i <= 7 && name[i] != 0; ++i)
        if (name[i] == ':')
            return i;
    return -1;
}

// Gives the base getProcessCallback a real function to return, so a module without processing
// still has something callable.
void processNothing(int*, int*, AM_ModuleRunRecord*, AM_ProcessInfo*) {}

} // namespace

// "Filter: Low Pass" gives the short name "Filter" and the long name "Low Pass". Without a colon,
// "Oscillator" gives the short name "Oscilla", cut to the 7 bytes that fit before the terminator,
// and getLongName returns the whole text.
AM_AudioObject::AM_AudioObject(AM_AudioMan* owner, const char* name) : audioMan(owner)
{
    flags = AM_ModuleFlag_AudioModule;
    const char* text = name ? name : "untitled";
    copyCut(fullName, sizeof fullName, text, std::strlen(text));
    const char* colon = std::strchr(fullName, ':');
    const size_t shortLength = colon ? static_cast<size_t>(colon - fullName) : std::strlen(fullName);
    copyCut(shortName, sizeof shortName, fullName, shortLength);
}

AM_AudioObject::~AM_AudioObject()
{
    // Modules that adopted the record through setSharedMemory hold the same pointer, so only the
    // creator may free it; the others just drop theirs.
    if (sharedMemory && sharedMemory->owner == this) {
        delete[] sharedMemory->buffer;
        delete sharedMemory;
    }
    sharedMemory = nullptr;
}

const char* AM_AudioObject::getName() const { return fullName; }

const char* AM_AudioObject::getLongName() const
{
    const int colon = shortNameColon(fullName);
    if (colon < 0)
        return fullName;
    const char* text = fullName + colon + 1;
    // Exactly one blank is skipped; further blanks stay in the long name.
    return *text == ' ' ? text + 1 : text;
}

// The meaning of data depends on the message: a running int32 counter for the Assign messages, a
// table for the Fill and Map messages. The Assign messages must be sent before the tables that use
// their results, because entries are stored at moduleIndex, firstModSourceIndex or flaggedIndex,
// and the first two are still 0 until then.
void AM_AudioObject::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    int32_t* counter = static_cast<int32_t*>(data);
    switch (message) {
    case AM_Message_FillModuleTable:
        if (data) {
            AM_ModuleInfo& entry = static_cast<AM_ModuleInfo*>(data)[moduleIndex];
            std::memset(&entry, 0, sizeof entry);
            std::memcpy(entry.shortName, shortName, sizeof entry.shortName);
            const char* longName = getLongName();
            copyCut(entry.longName, sizeof entry.longName, longName, std::strlen(longName));
            entry.moduleIndex = moduleIndex;
            entry.channels = numChannels;
        }
        break;
    case AM_Message_AssignModSourceIndices:
        // Reserves a contiguous range: with the counter at 5 and three sources, this module takes
        // 5 to 7 and leaves 8 for the next. A module without sources leaves the counter alone and
        // keeps its old first index.
        if (counter && numModSources > 0) {
            firstModSourceIndex = *counter;
            *counter += numModSources;
        }
        break;
    case AM_Message_AssignTriggerBitIndices:
        if (counter && numTriggers > 0) {
            firstTriggerIndex = *counter;
            *counter += numTriggers;
        }
        break;
    case AM_Message_FillModSourceTable:
        if (data)
            for (int i = 0; i < numModSources; ++i)
                getModSourceDescriptor(i, static_cast<AM_ModSourceInfo*>(data) + firstModSourceIndex + i);
        break;
    case AM_Message_AssignModuleIndices:
        if (counter) {
            moduleIndex = *counter;
            *counter += 1;
        }
        break;
    case AM_Message_FillModulePointerTable:
        if (data)
            static_cast<AM_AudioObject**>(data)[moduleIndex] = this;
        break;
    case AM_Message_AssignFlaggedIndices:
        // Unflagged modules keep flaggedIndex at -1, which is what makes MapFlaggedIndices pass
        // over them.
        if (counter && (flags & AM_ModuleFlag_Flagged)) {
            flaggedIndex = *counter;
            *counter += 1;
        }
        break;
    case AM_Message_MapFlaggedIndices:
        if (data && flaggedIndex >= 0)
            static_cast<int32_t*>(data)[flaggedIndex] = moduleIndex;
        break;
    case AM_Message_Diagnostics:
        printDataDiagnostics();
        break;
    default:
        break;
    }
    AM_Tree::receiveMessage(sender, message, value, data);
}

void AM_AudioObject::trace(const char*) {}
int AM_AudioObject::getVoiceDataSize() { return 0; }
int AM_AudioObject::getStateSize() { return 0; }

// Rounding happens per copy, before the multiplication, so every copy starts on a 16-byte step: 20
// bytes become 32, and two copies take 64. State is counted once per module, whatever the number
// of copies.
void AM_AudioObject::computeOwnSizes()
{
    copyDataBytes = roundUp16(getVoiceDataSize());
    dataBytes = copyDataBytes * copies;
    stateBytes = roundUp16(getStateSize());
    sizesKnown = true;
}

// The child's total already covers the child's whole sibling chain, and that chain is repeated for
// each voice of this module. With 32 own bytes, four voices, a child chain of 48 and a next
// sibling of 16, the result is 32 + 192 + 16 = 240. The module's own data is not multiplied by its
// own voices.
int AM_AudioObject::getTotalDataSize()
{
    computeOwnSizes();
    int total = dataBytes;
    if (AM_AudioObject* child = getFirstChildModule())
        total += child->getTotalDataSize() * voices;
    if (AM_AudioObject* next = getNextModule())
        total += next->getTotalDataSize();
    return total;
}

// Unlike data, state is not multiplied by voices: all voices of a module share one state block.
int AM_AudioObject::getTotalStateSize()
{
    computeOwnSizes();
    int total = stateBytes;
    if (AM_AudioObject* child = getFirstChildModule())
        total += child->getTotalStateSize();
    if (AM_AudioObject* next = getNextModule())
        total += next->getTotalStateSize();
    return total;
}

// Both pointers are references, so each module starts where the previous one stopped. With 32 own
// bytes, a child chain of 48 and four voices, the children lie at offset 32, their other three
// voices take 144 bytes more, and the next sibling starts at 224. The order has to match the sums
// of getTotalDataSize and getTotalStateSize.
void AM_AudioObject::assignMemory(uint8_t*& data, uint8_t*& state, AM_ProcessInfo* info)
{
    // The block was sized from these numbers; computing them again could hand out more than was reserved.
    if (!sizesKnown)
        computeOwnSizes();
    voiceData = data;
    stateMemory = state;
    data += dataBytes;
    state += stateBytes;
    if (AM_AudioObject* child = getFirstChildModule()) {
        uint8_t* const childStart = data;
        child->assignMemory(data, state, info);
        if (voices > 1) {
            // The stride is what the children's chain took for one voice.
            const int stride = static_cast<int>(data - childStart);
            // By now the children have run initState, so what they wrote into their data for the
            // first voice is copied to the other voices here.
            child->setVoices(voices, stride);
            data += (static_cast<long>(stride) * (voices - 1)) & ~3L;
        }
    }
    if (AM_AudioObject* next = getNextModule())
        next->assignMemory(data, state, info);
    // Running last means that the children and later siblings already have their memory and have
    // been initialised when this module's initState is called.
    initState(info);
}

void AM_AudioObject::initState(AM_ProcessInfo*) {}
void AM_AudioObject::voicesChanged() {}

// Applies one voice count and stride to this module, its subtree and its later siblings. Memory
// must be assigned first for the data to be replicated; without it only the numbers are stored.
void AM_AudioObject::setVoices(int newVoices, int stride)
{
    voices = newVoices;
    voiceStride = stride;
    if (dataBytes > 0 && voiceData) {
        // Voice 0 is the master copy. With a stride of 48 and four voices, it is written to
        // offsets 48, 96 and 144 from voiceData; dataBytes includes all copies of a split module.
        const long step = static_cast<long>(stride) & ~3L;
        for (int v = 1; v < voices; ++v)
            std::memcpy(voiceData + step * v, voiceData, static_cast<size_t>(dataBytes));
    }
    if (AM_AudioObject* child = getFirstChildModule())
        child->setVoices(newVoices, stride);
    if (AM_AudioObject* next = getNextModule())
        next->setVoices(newVoices, stride);
    // Called after the subtree and later siblings have been updated, so an override can rely on
    // their new voice counts.
    voicesChanged();
}

// Growing replaces the buffer with a zeroed one and does not carry over the old contents, so
// pointers obtained earlier become invalid. Adopters share the record rather than the buffer, so
// they find the new address through it. A request that already fits returns the existing buffer
// with its contents untouched.
void* AM_AudioObject::getSharedMemory(int size)
{
    if (!sharedMemory)
        sharedMemory = new AM_SharedMemory{nullptr, 0, this};
    if (sharedMemory->size < size) {
        uint8_t* buffer = new uint8_t[static_cast<size_t>(size)]();
        delete[] sharedMemory->buffer;
        sharedMemory->buffer = buffer;
        sharedMemory->size = size;
    }
    return sharedMemory->buffer;
}

void AM_AudioObject::setSharedMemory(AM_SharedMemory* record)
{
    // The first record wins, whether adopted here or created by getSharedMemory, so adoption has
    // to come before this module's first own request. Passing the same record again is logged as a
    // duplicate too.
    if (!sharedMemory) {
        sharedMemory = record;
        return;
    }
    if (record)
        AM_STD::debugPrint("Duplicate Shared Memory Pointer ERROR in %s", fullName);
}

const AM_ParameterInfo* AM_AudioObject::getParameterDescriptor(int) { return nullptr; }
int AM_AudioObject::getValueNames(int, const AM_ValueName**) { return 0; }
void* AM_AudioObject::getParameterAddress(int) { return nullptr; }

// The bytes are copied with memcpy because the address is untyped; the descriptor decides how to
// read them. A parameter without a descriptor is read as a float.
float AM_AudioObject::getParameterValue(int localIndex)
{
    const void* address = getParameterAddress(localIndex);
    if (!address)
        return 0.0f;
    const AM_ParameterInfo* info = getParameterDescriptor(localIndex);
    if (info && info->baseType() == k_integer) {
        int32_t whole;
        std::memcpy(&whole, address, sizeof whole);
        return static_cast<float>(whole);
    }
    float value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

void* AM_AudioObject::getParameterData(int) { return nullptr; }
void AM_AudioObject::parameterChanged(int*, float*, float*) {}
void AM_AudioObject::setParameterData(int*, const void*, int) {}

void AM_AudioObject::setParameter(int localIndex, float value)
{
    if (!audioMan)
        return;
    // Turns the module's own numbering into the manager's: with a first index of 40, local
    // parameter 3 is number 43. setFirstParameterIndex must have run before.
    const int index = firstParameterIndex + localIndex;
    audioMan->setParameterValue(index, value, false);
    audioMan->callHostCallback(AM_HostNotify_ParameterChanged, index);
}

AM_AudioObjectMethod* AM_AudioObject::createScriptMethod(const char**, int) { return nullptr; }
int AM_AudioObject::getFirstParameterIndex() { return firstParameterIndex; }
int AM_AudioObject::voiceEvent(int, int, float, float, AM_ProcessInfo*) { return 0; }

void AM_AudioObject::printSideChain(int n) { AM_STD::debugPrint("%s SideChain: %d\n", fullName, n); }

AM_ProcessCallback AM_AudioObject::getProcessCallback(AM_ProcessInfo*) { return processNothing; }
void AM_AudioObject::reset() {}
int AM_AudioObject::getNumModSources() { return numModSources; }
int AM_AudioObject::getFirstModSourceIndex() { return firstModSourceIndex; }

// The number is added only when there are several sources and counts from 0 within the module, so
// three sources of "Env: Envelope" are named "Envelope 0" to "Envelope 2".
void AM_AudioObject::getModSourceDescriptor(int sourceIndex, AM_ModSourceInfo* out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    if (numModSources < 2)
        AM_STD::sprintv(out->name, sizeof out->name, "%s", getLongName());
    else
        AM_STD::sprintv(out->name, sizeof out->name, "%s %d", getLongName(), sourceIndex);
    out->kindFlags = 0xa0000;
    out->units = 1;
}

// Stores the count for this module only. Children got theirs when addModule ran and do not follow
// a later change here.
void AM_AudioObject::setNumChannels(int n) { numChannels = n; }
int AM_AudioObject::getNumChannels() { return numChannels; }

void AM_AudioObject::printDataDiagnostics()
{
    char dashes[69];
    std::memset(dashes, '-', 68);
    dashes[68] = 0;
    AM_STD::debugPrint("\n%s\n", dashes);
    AM_STD::debugPrint("DataDiagnostics Object %s:\n", fullName);
    AM_STD::debugPrint("\n%s\n\n", dashes);
}

void AM_AudioObject::setTestProbe(float* probe) { testProbe = probe; }

// A probe that reads exactly zero prints nothing, so only a missing probe or a non-zero value
// shows up in the log.
void AM_AudioObject::printTestProbe(const char* label)
{
    if (!testProbe)
        AM_STD::debugPrint("#TEST# NULL @ %s - (%s)\n", label, fullName);
    else if (*testProbe != 0.0f)
        AM_STD::debugPrint("#TEST# %f @ %s - (%s)\n", static_cast<double>(*testProbe), label, fullName);
}

void AM_AudioObject::randomize(float amount)
{
    if (!audioMan)
        return;
    for (int i = 0; i < numParameters; ++i) {
        // The manager is asked for each index, and a negative answer skips that parameter.
        const int index = audioMan->findParameterIndex(moduleIndex, i);
        if (index < 0)
            continue;
        const AM_ParameterInfo* info = audioMan->getParameterInfo(index, false);
        if (!info || (info->flags & (AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState)))
            continue;
        float value;
        if (info->baseType() == k_integer) {
            // One draw from 0 to 150 picks among three outcomes, since moving an integer part of
            // the way would often change nothing or give a fraction. With amount 60, a draw below
            // 60 picks a new random value, 60 to 100 keeps the current one, and above 100 returns
            // to the default.
            const float chance = audioMan->getRandom(0.0f, 150.0f);
            const float keep = chance > 100.0f ? info->defaultValue : audioMan->getParameterValue(index, false);
            if (amount <= chance)
                value = keep;
            else
                value = static_cast<float>(
                    static_cast<int>(audioMan->getRandom(info->minValue, info->maxValue) + 0.5f));
        } else if (info->baseType() == k_continuous) {
            const float target = audioMan->getRandom(info->minValue, info->maxValue);
            const float current = audioMan->getParameterValue(index, false);
            // Moves part of the way to the target: with amount 25, a current value of 0.4 and a
            // target of 0.8 give 0.5.
            value = current + amount * 0.01f * (target - current);
        } else {
            continue;
        }
        // Read before the write so that the check below compares what the manager held with what
        // it holds afterwards, not with the value requested.
        const float before = audioMan->getParameterValue(index, false);
        audioMan->setParameterValue(index, value, false);
        // Set from inside the engine: the adapters hear of it as of any engine-side change (the editor shows it, a
        // VST3 controller takes it as the newer value, so the next save holds it, the host is told of it as an
        // edit). A value the dice left as it was is no change.
        if (audioMan->getParameterValue(index, false) != before)
            audioMan->callHostCallback(AM_HostNotify_ParameterChanged, index);
    }
}

int AM_AudioObject::getLinkedModules(AM_AudioObject* const** modules)
{
    if (modules)
        *modules = nullptr;
    return 0;
}

bool AM_AudioObject::addModule(AM_AudioObject* module)
{
    if (!module)
        return false;
    appendChild(module);
    // The count is copied at this moment, so this module's own count should be set before children
    // are added; otherwise they receive the initial -1.
    module->setNumChannels(numChannels);
    return true;
}

// tail points at the link to fill next, so appending needs no search and no special case for the
// first listener. If no module is flagged, nothing is written through it, so the caller must clear
// its head pointer beforehand.
AM_MidiEventList** AM_AudioObject::collectMidiListeners(AM_MidiEventList** tail)
{
    if (flags & AM_ModuleFlag_MidiListener) {
        // Clearing the link ends the chain here if no further listener follows, and removes what
        // an earlier collection left.
        nextMidiListener = nullptr;
        *tail = this;
        tail = &nextMidiListener;
    }
    if (AM_AudioObject* child = getFirstChildModule())
        tail = child->collectMidiListeners(tail);
    if (AM_AudioObject* next = getNextModule())
        tail = next->collectMidiListeners(tail);
    return tail;
}

// Builds the chain that passVoiceEvent walks, in the same way as collectMidiListeners; a module
// may be in both chains because each has its own link.
AM_AudioObject** AM_AudioObject::collectVoiceListeners(AM_AudioObject** tail)
{
    if (flags & AM_ModuleFlag_VoiceListener) {
        nextVoiceListener = nullptr;
        *tail = this;
        tail = &nextVoiceListener;
    }
    if (AM_AudioObject* child = getFirstChildModule())
        tail = child->collectVoiceListeners(tail);
    if (AM_AudioObject* next = getNextModule())
        tail = next->collectVoiceListeners(tail);
    return tail;
}

int AM_AudioObject::getNumParameters(bool withChildren)
{
    if (!withChildren)
        return numParameters;
    int count = numParameters;
    if (AM_AudioObject* child = getFirstChildModule())
        count += child->getNumParameters(true);
    if (AM_AudioObject* next = getNextModule())
        count += next->getNumParameters(true);
    return count;
}

namespace {

// The module that owns tree-local parameter index i of the chain starting at first, and the local index there.
AM_AudioObject* locateParameter(AM_AudioObject* first, int i, int& localIndex)
{
    // Each step subtracts the parameters it passes. With 2 own, 3 in the child chain and 4 in the
    // next sibling, index 3 becomes 1 inside the child chain, and index 5 becomes 0 in the
    // sibling. A negative index or one past the end gives null and leaves localIndex unset.
    AM_AudioObject* module = first;
    while (module && i >= 0) {
        const int own = module->getNumParameters(false);
        if (i < own) {
            localIndex = i;
            return module;
        }
        i -= own;
        if (AM_AudioObject* child = module->getFirstChildModule()) {
            const int inChildren = child->getNumParameters(true);
            // The count covers the child's whole chain, so once the search goes down it will find
            // the owner there and never has to climb back.
            if (i < inChildren) {
                module = child;
                continue;
            }
            i -= inChildren;
        }
        module = module->getNextModule();
    }
    return nullptr;
}

} // namespace

const AM_ParameterInfo* AM_AudioObject::getParameterDescriptorInTree(int treeIndex)
{
    int localIndex = 0;
    AM_AudioObject* owner = locateParameter(this, treeIndex, localIndex);
    return owner ? owner->getParameterDescriptor(localIndex) : nullptr;
}

bool AM_AudioObject::copyParameterInfo(int treeIndex, AM_ParameterInfo* out)
{
    int localIndex = 0;
    AM_AudioObject* owner = locateParameter(this, treeIndex, localIndex);
    if (!owner || !out)
        return false;
    const AM_ParameterInfo* info = owner->getParameterDescriptor(localIndex);
    if (!info)
        return false;
    *out = *info;
    // The indices are written into the caller's copy, so the module's own description stays
    // unchanged. On every failing path above, out has not been touched.
    out->moduleIndex = owner->getModuleIndex();
    out->localIndex = localIndex;
    return true;
}

void* AM_AudioObject::getParameterAddressInTree(int treeIndex)
{
    int localIndex = 0;
    AM_AudioObject* owner = locateParameter(this, treeIndex, localIndex);
    return owner ? owner->getParameterAddress(localIndex) : nullptr;
}

void AM_AudioObject::setFirstParameterIndex(int index) { firstParameterIndex = index; }

// Gives the address in the first voice; other voices lie at multiples of getVoiceStride from it.
// With 32 bytes per copy, copy 2 starts at 64. The copy number is not checked and must stay below
// getCopies.
void* AM_AudioObject::getVoiceData(int copy)
{
    return voiceData ? voiceData + static_cast<long>(copy) * copyDataBytes : nullptr;
}

void* AM_AudioObject::getStateMemory() { return stateMemory; }

int AM_AudioObject::passVoiceEvent(int voice, int gate, float value, float data, AM_ProcessInfo* info)
{
    // This module handles the event before the rest of the chain, but its result is returned only
    // when it is the last listener.
    const int own = voiceEvent(voice, gate, value, data, info);
    if (nextVoiceListener)
        return nextVoiceListener->passVoiceEvent(voice, gate, value, data, info);
    return own;
}

int AM_AudioObject::getNumChannelsNeeded() { return channelsNeeded; }
int AM_AudioObject::getChannelOffset() { return channelOffset; }
void AM_AudioObject::setChannelOffset(int n) { channelOffset = n; }

void AM_AudioObject::resetTree()
{
    AM_AudioObject* child = getFirstChildModule();
    // An inactive module keeps its subtree from being reset, while its later siblings and the
    // module itself are reset regardless.
    if (child && isActive(0))
        child->resetTree();
    if (AM_AudioObject* next = getNextModule())
        next->resetTree();
    reset();
}

// Works from the children up: a module's own parameters are changed after those of its subtree and
// later siblings.
void AM_AudioObject::randomizeTree(float amount)
{
    if (AM_AudioObject* child = getFirstChildModule())
        child->randomizeTree(amount);
    if (AM_AudioObject* next = getNextModule())
        next->randomizeTree(amount);
    randomize(amount);
}

int AM_AudioObject::getModuleIndex() { return moduleIndex; }

AM_ProcessInfo* AM_AudioObject::processInfo() const { return audioMan ? audioMan->getProcessInfo() : nullptr; }

// The tests run in a fixed order: the always-active flag wins even over an inactive parent, then
// every ancestor up to the first always-active one must agree, and only then do the triggers
// count. The base ignores its argument, but passes its own index upwards so that an overriding
// parent can answer differently for each child.
bool AM_AudioObject::isActive(int)
{
    if (flags & AM_ModuleFlag_AlwaysActive)
        return true;
    if (AM_AudioObject* up = getParentModule())
        if (!up->isActive(moduleIndex))
            return false;
    if (!(flags & AM_ModuleFlag_TriggerActive))
        return true;
    const AM_ProcessInfo* info = processInfo();
    if (!info)
        return false;
    // Any one bit is enough: with three triggers starting at 8, bits 8, 9 and 10 are tested. A
    // trigger-driven module with no triggers is never active by this route.
    for (int t = 0; t < numTriggers; ++t)
        if (AM_isTriggerBitSet(info->triggerWords, firstTriggerIndex + t))
            return true;
    return false;
}

void AM_AudioObject::setAlwaysActive(bool on)
{
    if (on)
        flags |= AM_ModuleFlag_AlwaysActive;
    else
        flags &= ~AM_ModuleFlag_AlwaysActive;
}

// Has to run before the numbering messages and the parameter count, which reserve their ranges
// from these numbers. OR-ing keeps the flag set by the constructor.
void AM_AudioObject::configure(int32_t flagsToAdd, int parameters, int channels, int modSources, int triggers)
{
    flags |= flagsToAdd;
    numParameters = parameters;
    channelsNeeded = channels;
    numModSources = modSources;
    numTriggers = triggers;
}

// Takes effect only if set before the sizes are computed, because assignMemory reuses sizes that
// are already known.
void AM_AudioObject::setCopies(int n) { copies = n; }

AM_AudioObject* AM_AudioObject::findByName(const char* name)
{
    if (!name)
        return nullptr;
    // The stored name was cut to 31 bytes, so a longer name finds its module only if it is given
    // in the cut form.
    if (std::strcmp(fullName, name) == 0)
        return this;
    if (AM_AudioObject* child = getFirstChildModule())
        if (AM_AudioObject* found = child->findByName(name))
            return found;
    if (AM_AudioObject* next = getNextModule())
        return next->findByName(name);
    return nullptr;
}

AM_AudioObject* AM_AudioObject::findByIndex(int index)
{
    // Every module starts with index 0, so until the indices have been assigned a search for 0
    // simply returns the module it starts from.
    if (moduleIndex == index)
        return this;
    if (AM_AudioObject* child = getFirstChildModule())
        if (AM_AudioObject* found = child->findByIndex(index))
            return found;
    if (AM_AudioObject* next = getNextModule())
        return next->findByIndex(index);
    return nullptr;
}
