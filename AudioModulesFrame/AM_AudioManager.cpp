// Construction, set-up and destruction of the audio manager, its messages, shared-instance registration, the
// product file system and the plug-in descriptor export.

#include "AudioModulesFrame/AM_AudioManager.h"

#include "AM_Files/AM_FilesystemFactory.h"
#include "AudioModulesFrame/AM_CircuitObject.h"
#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "AudioModulesFrame/AM_SharedInstance.h"
#include "foundation/AM_Debug.h"
#include "platform/time.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Both the allocation and the release of the engine block must name this alignment, since aligned
// new has to be paired with aligned delete.
constexpr std::align_val_t kEngineAlignment{16};

// Rounds up to the next multiple of 16: 33 becomes 48 and 32 stays 32. The mask works because 16
// is a power of two.
size_t align16(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

// Copies text into a fixed buffer, cut on a UTF-8 character boundary, always terminated.
void copyText(char* out, size_t capacity, const char* text)
{
    if (capacity == 0)
        return;
    size_t length = text ? std::strlen(text) : 0;
    if (length >= capacity) {
        length = capacity - 1;
        // Looks at the first byte that would be cut off. While it is a continuation byte the cut
        // moves back to the lead byte, which drops the whole character. With capacity 4 and the
        // bytes 61 62 C3 A9, length goes from 3 to 2 and "ab" remains.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(out, text, length);
    out[length] = 0;
}

const AM_PlugDescriptor kPlugDescriptors[2] = {
    {AM_productCode("QDX2"), "QDX2", AM_productCode("VRNL"), "Varnel", {1, 2, 1, 800, 560}},
    {0, "", 0, "", {0, 0, 0, 0, 0}},
};

} // namespace

AM_AudioManagerHostHolder::AM_AudioManagerHostHolder(AM_ObjectHost* given)
{
    // The own host is made only when none is given. This base must be constructed before
    // AM_AudioMan, whose constructor argument already reads ownHost, and for the same reason it
    // outlives that base on destruction.
    if (!given) {
        ownHost = std::make_unique<AM_ObjectHost>(100);
        ownHost->setName("AudioHost");
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Construction and destruction

AM_AudioManager::AM_AudioManager(AM_ObjectHost* host, int mainChannelCount, int matrixSlots)
    : AM_AudioManagerHostHolder(host),
      AM_AudioMan(host ? host : ownHost.get()),
      mainChannels(std::max(mainChannelCount, 0)),
      matrixSlotCount(std::max(matrixSlots, 0))
{
    const platform::UtcTime today = platform::utcNow();
    // Packs the year from bit 16 up, the month into bits 8 to 15 and the day into the low byte, so
    // packed values compare in calendar order. Month 3 and day 15 give 783 in the low half.
    pluginInfo.creationDate = today.year * 65536 + today.month * 256 + today.day;
}

AM_AudioManager::~AM_AudioManager()
{
    AM_STD::debugPrint("AM_AudioMan::~AM_AudioMan()");
    // The main circuit owns the whole module tree, the parameter manager included.
    delete mainCircuit;
    mainCircuit = nullptr;
    // The parameter manager and the sink point into the tree just deleted, so they are cleared and
    // not deleted again.
    paraMan = nullptr;
    parameterSink = nullptr;
    moduleTable.reset();
    modulePointerTable.reset();
    // The block goes after the module tree, because the modules' state and data lie inside it.
    // processInfo was built in place at its start, so its destructor is called by hand before the
    // raw memory is released.
    if (engineMemory) {
        processInfo->~AM_ProcessInfo();
        ::operator delete(engineMemory, kEngineAlignment);
    }
    engineMemory = nullptr;
    processInfo = nullptr;
    if (sharedInstance)
        AM_SharedInstanceTable::release(instanceId);
    sharedInstance = nullptr;
    for (PresetAdapter*& adapter : presetAdapters) {
        delete adapter;
        adapter = nullptr;
    }
    filesystem.reset();
    // The own host (if any) is deleted after the AM_Object base has left it.
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

void AM_AudioManager::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    switch (message) {
    case AM_Message_ModuleCountReply:
        // Counts the answers to the reply request that setup broadcasts. setup zeroes the counter
        // just before sending it.
        ++moduleCount;
        break;
    case AM_Message_NoteGateOn:
        // A note gate restarts the clock at the current song position, but only when restarting is
        // enabled. Before set-up there is no processInfo and the message has no effect here.
        if (processInfo && processInfo->clockRestartEnable) {
            processInfo->clockRestartPosition = processInfo->songPosition;
            processInfo->clockPosition = 0.0;
        }
        break;
    case AM_Message_Diagnostics:
        messageHook(message, data);
        break;
    case 49:
        // The hook gets null here, whatever data came with the message.
        messageHook(message, nullptr);
        break;
    default:
        break;
    }
    // Every message goes on to the base class, including those handled above.
    AM_Object::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------------------------------------------
// Set-up

void AM_AudioManager::setXYPadLayout(int pads, int perPad)
{
    // setup passes both numbers to the parameter manager's constructor, so they have to be set
    // before it runs.
    xyPads = std::max(pads, 0);
    targetsPerPad = std::max(perPad, 0);
}

void AM_AudioManager::setNumMatrixSlots(int slots)
{
    // The slot count fixes the size of arrays in the engine block, so it cannot change once setup
    // has begun.
    if (setupDone)
        return;
    matrixSlotCount = std::max(slots, 0);
}

void AM_AudioManager::setHostName(const char* name) { copyText(hostName, sizeof hostName, name ? name : ""); }

void AM_AudioManager::addModule(AM_AudioObject* module)
{
    // The main circuit is made by the first call, even when module is null, and later calls reuse
    // it.
    if (!mainCircuit) {
        mainCircuit = new AM_CircuitObject(this, "main: Main Loop Circuit", mainChannels, 0);
        mainCircuit->setHost(getHost());
    }
    if (module)
        mainCircuit->addModule(module);
}

// Works in two passes: first it adds up the byte offset of each area, then it allocates one block
// and turns the offsets into pointers. A new area needs its offset here, its pointer below and its
// share in the size. The counts of buffers and flagged modules must be final before the call.
void AM_AudioManager::layoutEngineMemory(int totalStateBytes, int totalDataBytes)
{
    const size_t H = static_cast<size_t>(hostChannels);
    const size_t M = static_cast<size_t>(mainChannels);
    const size_t S = static_cast<size_t>(matrixSlotCount);
    const size_t F = static_cast<size_t>(flaggedCount);
    const size_t B = static_cast<size_t>(modBufferCounter);
    const size_t state = static_cast<size_t>(std::max(totalStateBytes, 0));
    const size_t data = static_cast<size_t>(std::max(totalDataBytes, 0));

    // A closed formula for the size, with 64 bytes reckoned for each matrix slot. The offsets
    // below give the exact need, and the larger of the two is allocated.
    const size_t sized = sizeof(AM_ProcessInfo) + (S + 40 * H + 4 * M) * 64 + 68 * B + 4 * F + 8 * (S + 1) * F +
                         data + state + 256;

    // Offsets of the areas, in the order of the block.
    size_t at = align16(sizeof(AM_ProcessInfo));
    const size_t modBuffersAt = at;
    // Each modulation buffer is 16 floats, or 64 bytes. B also counts index 0, so the index that
    // means "none" has a buffer of its own.
    at = align16(at + 16 * sizeof(float) * B);
    const size_t carryAt = at;
    at += 128 * sizeof(float) * H;
    const size_t blockAt = at;
    at += 64 * sizeof(float) * (H + M);
    const size_t scratchAt = at;
    at += 256 * sizeof(float) * H;
    const size_t slotsAt = at;
    at += sizeof(AM_MatrixSlot) * S;
    const size_t flaggedAt = at;
    at += sizeof(int32_t) * F;
    const size_t countsAAt = at;
    at += sizeof(int32_t) * F;
    const size_t listsAAt = at;
    // Room for S entries for each flagged module, so one module can list every slot.
    at += sizeof(int32_t) * S * F;
    const size_t countsBAt = at;
    at += sizeof(int32_t) * F;
    const size_t listsBAt = at;
    at += sizeof(int32_t) * S * F;
    const size_t modFlagsAt = at;
    at += sizeof(int32_t) * B;
    // The 32-bit integer areas before this point can end on any multiple of 4, so the offset is
    // rounded up again for the module state.
    const size_t stateAt = align16(at);
    // The data bytes start right behind the state bytes, with no padding between them.
    const size_t needed = stateAt + state + data;

    engineMemorySize = align16(std::max(sized, needed));
    engineMemory = static_cast<uint8_t*>(::operator new(engineMemorySize, kEngineAlignment));
    // Must come before the in-place constructions below, whose initial values it would otherwise
    // wipe out. It also gives all module state and data a start at zero.
    std::memset(engineMemory, 0, engineMemorySize);

    processInfo = new (engineMemory) AM_ProcessInfo();
    AM_ProcessInfo& info = *processInfo;
    info.modBuffers = reinterpret_cast<float*>(engineMemory + modBuffersAt);
    carryBuffers = reinterpret_cast<float*>(engineMemory + carryAt);
    blockBuffer = reinterpret_cast<float*>(engineMemory + blockAt);
    scratchBuffer = reinterpret_cast<float*>(engineMemory + scratchAt);
    info.blockBuffer = blockBuffer;
    info.scratchBuffer = scratchBuffer;
    // The scratch area holds 256 floats per host channel, which is four buffers of 64. Two host
    // channels give 8 scratch channels, or 512 floats.
    info.scratchChannels = static_cast<int32_t>(4 * H);
    AM_MatrixSlot* slots = reinterpret_cast<AM_MatrixSlot*>(engineMemory + slotsAt);
    for (size_t i = 0; i < S; ++i)
        new (slots + i) AM_MatrixSlot();
    // Without slots the computed address would be that of the next area, so null is given instead.
    info.matrixSlots = S ? slots : nullptr;
    info.matrixSlotCount = static_cast<int32_t>(S);
    flaggedModules = reinterpret_cast<int32_t*>(engineMemory + flaggedAt);
    info.flaggedModules = flaggedModules;
    info.flaggedModuleCount = static_cast<int32_t>(F);
    info.slotCountsA = reinterpret_cast<int32_t*>(engineMemory + countsAAt);
    info.slotListsA = reinterpret_cast<int32_t*>(engineMemory + listsAAt);
    info.slotCountsB = reinterpret_cast<int32_t*>(engineMemory + countsBAt);
    info.slotListsB = reinterpret_cast<int32_t*>(engineMemory + listsBAt);
    info.modFlags = reinterpret_cast<int32_t*>(engineMemory + modFlagsAt);
    info.modBufferCount = static_cast<int32_t>(B);
    info.mainChannels = static_cast<int32_t>(M);
    info.modSourceCount = modSourceCounter;
    info.versionNumber = pluginInfo.versionNumber;
    // The trigger words always carry the exponent of 1.0.
    info.triggerWords[0] = 1.0f;
    info.triggerWords[1] = 1.0f;

    uint8_t* statePointer = engineMemory + stateAt;
    uint8_t* dataPointer = statePointer + state;
    mainCircuit->assignMemory(dataPointer, statePointer, processInfo);
    // Filled only after assignMemory has given the circuit its areas, since the record takes its
    // pointers from the circuit.
    mainRun = AM_ModuleRunRecord{};
    mainRun.voiceData = mainCircuit->getVoiceData(0);
    mainRun.state = mainCircuit->getStateMemory();
    mainRun.module = mainCircuit;
    mainRun.callback = mainCircuit->getProcessCallback(processInfo);
    mainRun.stateWord = AM_RunState_Active;
}

// Builds the engine in a fixed order: modules first, then the counts that size the memory, then
// the memory, and last the tables and chains that need both. Moving a step up may leave it with a
// count or pointer that is not set yet.
void AM_AudioManager::setup()
{
    if (setupDone) {
        AM_STD::debugPrint("AM_AudioMan::setup called twice");
        return;
    }
    // Set before any work is done, so a setNumMatrixSlots call from createModules is already
    // ignored.
    setupDone = true;
    // At least two channels are laid out, even when the plug-in info gives 0 or 1.
    hostChannels = std::clamp(pluginInfo.channelsPerBus, 2, static_cast<int>(kMaxHostChannels));

    // 1. The parameter manager is the first module of the main circuit.
    paraMan = new AM_ParaMan(this, xyPads, targetsPerPad, matrixSlotCount);
    addModule(paraMan);
    parameterSink = paraMan;
    paraMan->setMeterSource(this);
    AM_ProductNames names{};
    copyText(names.productName, sizeof names.productName, pluginInfo.productName);
    copyText(names.variantName, sizeof names.variantName, pluginInfo.pluginId);
    copyText(names.makerName, sizeof names.makerName, pluginInfo.vendorName);
    paraMan->setProductNames(&names);

    // 2. The product's modules.
    createModules();

    // 3. Trigger bits (modulation buffers), modulation sources, flagged modules; index 0 means "none".
    modBufferCounter = 1;
    modSourceCounter = 1;
    // Unlike the two counters above, this one starts at 0 and ends as a plain count.
    flaggedCount = 0;
    // The broadcast carries the counter's address, and what is left in it is taken back as the
    // total. Starting from 1, a final value of 4 means that indices 1 to 3 were handed out.
    int32_t counter = modBufferCounter;
    sendMessage(0, AM_Message_AssignTriggerBitIndices, 0, &counter);
    modBufferCounter = counter;
    counter = modSourceCounter;
    sendMessage(0, AM_Message_AssignModSourceIndices, 0, &counter);
    modSourceCounter = counter;
    counter = flaggedCount;
    sendMessage(0, AM_Message_AssignFlaggedIndices, 0, &counter);
    flaggedCount = counter;

    // 4.-6. One zeroed block for the records and all module memory.
    layoutEngineMemory(mainCircuit->getTotalStateSize(), mainCircuit->getTotalDataSize());

    // 7. Module indices and the module pointer table.
    int32_t moduleCounter = 0;
    sendMessage(0, AM_Message_AssignModuleIndices, 0, &moduleCounter);
    processInfo->moduleCount = moduleCounter;
    moduleTableSize = moduleCounter;
    // Sized by the count from the message just sent, with at least one entry so that the pointer
    // is valid without modules. Entries that no module fills stay null.
    modulePointerTable = std::make_unique<AM_AudioObject*[]>(static_cast<size_t>(std::max(moduleCounter, 1)));
    sendMessage(0, AM_Message_FillModulePointerTable, 0, modulePointerTable.get());
    // From here on AM_scriptModuleAt can answer from the table. Until then it finds modulePointers
    // null and searches the tree.
    processInfo->modulePointers = modulePointerTable.get();

    // 8. Listener chains.
    nextMidiListener = nullptr;
    voiceChainHead = nullptr;
    mainCircuit->collectMidiListeners(&nextMidiListener);
    mainCircuit->collectVoiceListeners(&voiceChainHead);
    // Published only after both collections have finished, so processInfo receives the final heads
    // of the chains.
    processInfo->midiListeners = nextMidiListener;
    processInfo->voiceListeners = voiceChainHead;

    // 9. Every module answers message 19; the module table has one entry per module. Indices come from the
    // message-6 count, so the table holds both counts' worth of entries.
    moduleCount = 0;
    // The replies come back through receiveMessage, which raises moduleCount. The count is read on
    // the next line, so they must have arrived when sendMessage returns.
    sendMessage(AM_ModuleFlag_AudioModule, AM_Message_RequestReply, AM_Message_ModuleCountReply, nullptr);
    // With 12 module indices and 10 replies the table gets 12 entries, so the highest index still
    // has a place.
    moduleTableSize = std::max(moduleTableSize, moduleCount);
    moduleTable = std::make_unique<AM_ModuleInfo[]>(static_cast<size_t>(std::max(moduleTableSize, 1)));
    std::memset(moduleTable.get(), 0, sizeof(AM_ModuleInfo) * static_cast<size_t>(std::max(moduleTableSize, 1)));
    sendMessage(AM_ModuleFlag_AudioModule, AM_Message_FillModuleTable, 0, moduleTable.get());

    // 10. Transport defaults.
    processInfo->songPosition = 0.0;
    processInfo->beatsPerBar = 4.0f;
    processInfo->lastHostPosition = 0.0;
    processInfo->tempo = 120.0;
    processInfo->barStart = 0.0;

    // 11. Flagged index -> module index.
    sendMessage(0, AM_Message_MapFlaggedIndices, 0, flaggedModules);

    // 12. Parameter table, reset, support files.
    paraMan->initParameterTables(processInfo);
    // Runs once memory, indices, chains and parameter tables are in place, as a module's reset may
    // touch any of them.
    mainCircuit->resetTree();
    loadSupportFiles();

    // 13. No host channels until the adapter writes them.
    for (int i = 0; i < kMaxHostChannels; ++i) {
        // Clears every possible channel, not just the hostChannels in use.
        processInfo->outputs[i] = nullptr;
        processInfo->inputs[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Shared instances and the file system

int AM_AudioManager::registerInstance(uint32_t productCode)
{
    // A second registration moves this instance: the earlier record loses its count.
    if (sharedInstance)
        AM_SharedInstanceTable::release(instanceId);
    // Overwritten only after the release above, which needs the old code to find the earlier
    // record.
    instanceId = productCode;
    sharedInstance = AM_SharedInstanceTable::registerInstance(productCode);
    return 0;
}

// An instance that has not registered counts as 0 references.
int AM_AudioManager::getInstanceRefCount() { return sharedInstance ? sharedInstance->referenceCount.load() : 0; }

void AM_AudioManager::setFilesystemFactory(const boost::shared_ptr<AM_FilesystemFactory>& factory)
{
    // Takes effect at the next createFilesystem. A file system that already exists is left as it
    // is.
    filesystemFactory = factory;
}

void AM_AudioManager::createFilesystem()
{
    // The default factory goes into this local pointer only, so the member stays empty and a
    // factory set later is still picked up.
    boost::shared_ptr<AM_FilesystemFactory> factory = filesystemFactory;
    if (!factory)
        factory = boost::make_shared<AM_FilesystemFactory>();
    // The old file system goes before the new one is made, so the two never exist together, and a
    // failed creation leaves none.
    filesystem.reset();
    filesystem = AM_FilesystemFactory::createProductFilesystem(factory, pluginInfo.productName, pluginInfo.pluginId);
}

// ---------------------------------------------------------------------------------------------------------------
// The plug-in descriptor export

extern "C" const char* getPlugName(int index)
{
    // An exception must not cross the C interface, so a failing trace is swallowed and the name is
    // still returned.
    try {
        AM_STD::debugPrint("getPlugName %d", index);
    } catch (...) {
    }
    // Only entry 0 names a plug-in; the end entry and anything beyond it answer the empty name.
    if (index != 0)
        return kPlugDescriptors[1].name;
    return kPlugDescriptors[0].name;
}
