/*
 * Keeps one flat table of the parameters of the whole module tree and moves their values between
 * the threads that set them and the audio thread. initParameterTables counts the tree, lays the
 * arrays out in one block, fills the live descriptions and slots and then sets the defaults; the
 * other methods need those tables or return early without them. setParam checks and stores a value
 * at once, or posts it as a ramp request, which the audio thread takes in processSubBlock, steps
 * towards the target and writes to the module's variable, adding the XY pad offsets last. The
 * modulation source tables give selectors their ranges and drive reference-counted trigger bits.
 * The manager also describes its own parameters, in local order: coordinates, XY target triples,
 * two usage meters, matrix slots in fives, core parameters.
 */
#include "AudioModulesFrame/AM_ParaMan.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_ParamKeyWords.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Every value shared with the audio thread goes through these: plain memory, atomic access.
template <class T> T loadShared(T& value) { return std::atomic_ref<T>(value).load(std::memory_order_relaxed); }
// Relaxed order keeps each single value whole but orders nothing between two values. Where one
// store must be seen before another, postRampRequest uses release stores instead.
template <class T> void storeShared(T& value, T newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

// The first bit above the 32 bits of the target, so that target and jump mark travel in one 64-bit
// word and the audio thread can't read one without the other.
constexpr uint64_t kJumpBit = uint64_t{1} << 32;

// Example: a jump to 0.5 (bits 0x3F000000) gives 0x13F000000, and the same target as a ramp gives
// 0x3F000000.
uint64_t packRequest(float target, bool jump)
{
    return std::bit_cast<uint32_t>(target) | (jump ? kJumpBit : 0);
}

// The narrowing cast drops the jump bit, so the target reads the same for a jump and for a ramp.
float requestTarget(uint64_t word) { return std::bit_cast<float>(static_cast<uint32_t>(word)); }

int roundWhole(float value) { return static_cast<int>(std::floor(value + 0.5f)); }

// ---- The manager's own parameter descriptions ----

constexpr uint32_t kCoordinateFlags = 0x7;
constexpr uint32_t kReferenceFlags = 0x10080;
constexpr uint32_t kAmountFlags = 0x81;
constexpr uint32_t kSelectorFlags = 0x14;
constexpr uint32_t kDepthFlags = 0xF;

// The row number is the local index. getParameterDescriptor returns these rows directly, not
// through the scratch record, so the pointers stay valid. X and Y alternate: an even row is the X
// and the next odd row the Y of the same pad, which the XY target names rely on.
const AM_ParameterInfo kCoordinateInfo[AM_ParaMan::kMaxXYCoordinates] = {
    {0, "X_1", "X1", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 0, -1},
    {1, "Y_1", "Y1", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 1, -1},
    {2, "X_2", "X2", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 2, -1},
    {3, "Y_2", "Y2", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 3, -1},
    {4, "X_3", "X3", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 4, -1},
    {5, "Y_3", "Y3", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 5, -1},
    {6, "X_4", "X4", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 6, -1},
    {7, "Y_4", "Y4", k_xyCoordinate, -100.0f, 100.0f, 0.0f, kCoordinateFlags, -1, 7, -1},
};

// The two meters read the trigger words themselves (getParameterAddress). Those start at 1.0 and
// hold their bits in the float's mantissa, hence a range from 1 to 2.
const AM_ParameterInfo kUsageInfo[2] = {
    {0, "ModU1", "Mod usage1", k_meter, 1.0f, 2.0f, 1.0f, 0, -1, 0, -1},
    {1, "ModU2", "Mod usage2", k_meter, 1.0f, 2.0f, 1.0f, 0, -1, 1, -1},
};

// The rows must stand in the order of the CoreParameter values: getParameterDescriptor picks a row
// by that number. It also replaces the zeros given here as index and local index. A row left out
// at the end would not fail to compile but leave an empty description.
const AM_ParameterInfo kCoreInfo[AM_ParaMan::kCoreParameterCount] = {
    {0, "SBase", "SwingBase", k_integer, 0.0f, 23.0f, 4.0f, 0, -1, 0, -1},
    {0, "Swing", "Swing", k_continuous, 0.0f, 100.0f, 0.0f, 0xB, -1, 0, -1},
    {0, "SLite", "Swing Light", k_meter, 0.0f, 1.0f, 0.0f, 0, -1, 0, -1},
    {0, "STrig", "SwingTrigger", k_integer, 0.0f, 1.0f, 1.0f, 0, -1, 0, -1},
    {0, "SelMod", "SelectModule", k_integer, 0.0f, 1000.0f, 0.0f, 0x100, -1, 0, -1},
    {0, "PForm", "PatchFormat", k_integer, 0.0f, 2.0f, 1.0f, 0x100, -1, 0, -1},
    {0, "PComp", "PatchCompression", k_integer, 0.0f, 1.0f, 0.0f, 0x100, -1, 0, -1},
    {0, "PName", "PatchNamed", k_integer, 0.0f, 1.0f, 1.0f, 0x100, -1, 0, -1},
    {0, "PFold", "PatchFolder", AM_ParamType_TextBlock, 0.0f, 256.0f, 0.0f, 0x8000000, -1, 0, -1},
    {0, "PFile", "PatchFileName", AM_ParamType_TextBlock, 0.0f, 64.0f, 0.0f, 0x8000000, -1, 0, -1},
    {0, "GFile", "GUI FileName", AM_ParamType_TextBlock, 0.0f, 64.0f, 0.0f, 0x8008000, -1, 0, -1},
    {0, "GScale", "GUI Scale", k_integer, -3.0f, 3.0f, 0.0f, 0x20008000, -1, 0, -1},
    {0, "MetaA", "MetaA", AM_ParamType_TextBlock, 0.0f, 128.0f, 0.0f, 0x100, -1, 0, -1},
    {0, "MetaD", "MetaD", AM_ParamType_TextBlock, 0.0f, 512.0f, 0.0f, 0x100, -1, 0, -1},
    {0, "MetaH", "MetaH", AM_ParamType_TextBlock, 0.0f, 512.0f, 0.0f, 0x100, -1, 0, -1},
    {0, "ChLay", "Channel Layout", k_integer, 0.0f, 8.0f, 0.0f, 0x8000, -1, 0, -1},
    {0, "SurrO", "Surround Options", k_integer, 0.0f, 2.0f, 1.0f, 0x8000, -1, 0, -1},
    {0, "Levels", "Levels", AM_ParamType_LevelBlock, 0.0f, 16.0f, 1.0f, 0x400, -1, 0, -1},
    {0, "MidiLed", "Midi Activity", k_meter, 0.0f, 1.0f, 0.0f, 0, -1, 0, -1},
    {0, "ChanMet", "ChanMet", k_meter, 0.0f, 9.0f, 0.0f, 0, -1, 0, -1},
    {0, "Rev", "Revision", k_integer, 1559.0f, 1559.0f, 1559.0f, 0, -1, 0, -1},
    {0, "LED", "LED Colour", k_continuous, 0.0f, 1.0f, 0.0f, 0x1, -1, 0, -1},
    {0, "PAGE", "PAGE", k_integer, 0.0f, 128.0f, 0.0f, 0x8080, -1, 0, -1},
    {0, "MidiL", "MIDI Learn", k_integer, 0.0f, 13.0f, 1.0f, 0x100, -1, 0, -1},
    {0, "MidiT", "MIDI Type", k_integer, 0.0f, 3.0f, 2.0f, 0x100, -1, 0, -1},
    {0, "MidiC", "MIDI Learn Cmd", k_complex, 0.0f, 8.0f, 1.0f, 0x180, -1, 0, -1},
    {0, "PagesOn", "Display PAGES", k_integer, 0.0f, 1.0f, 0.0f, 0x8000, -1, 0, -1},
    {0, "Slice", "Slice", k_complex, 0.0f, 4.0f, 0.0f, 0x8008000, -1, 0, -1},
};

// The row number is the parameter's value: 24 names for 0 to 23, so the default 4 reads "1/4".
// Inserting a name in the middle would change the meaning of saved values.
const AM_ValueName kSwingBaseNames[] = {
    "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "1/32 dot", "1/16 dot", "1/8 dot", "1/4 dot", "1/2 dot",
    "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip", "2/1", "3/1", "4/1", "5/1", "6/1", "7/1", "8/1"};
const AM_ValueName kPatchFormatNames[] = {"native", "tvq", "tvq extended"};
const AM_ValueName kPatchCompressionNames[] = {"all modules", "active only"};
const AM_ValueName kChannelLayoutNames[] = {"auto/surround", "multichannel", "stereo 1+2", "stereo 3+4",
                                            "stereo 5+6",    "stereo 7+8",   "mono",       "stereo-surround"};
const AM_ValueName kSurroundNames[] = {"all channels", "no lfe", "dry c + lfe"};
// Fourteen names for the values 0 to 13; the default 1 is "normal".
const AM_ValueName kMidiLearnNames[] = {"none",         "normal",   "integer",    "fine",          "octaves",
                                        "semitone",     "fineSelected", "page",   "pageUpDown",    "pageLeftRight",
                                        "pageLeft",     "pageRight",    "pageUp", "pageDown"};
const AM_ValueName kMidiTypeNames[] = {"Encoder127", "Encoder64", "Continuous7bit", "Continuous14bit"};

// Takes the array by reference, so the row count comes from its type and follows the list when a
// name is added.
template <size_t N> int listOf(const AM_ValueName (&list)[N], const AM_ValueName** names)
{
    *names = list;
    return static_cast<int>(N);
}

constexpr int kMetaInitialCapacity[3] = {128, 512, 512};

// Depth first over a module, its subtree and its later siblings.
template <class F> void forEachModule(AM_AudioObject* module, F&& visit)
{
    // Siblings are walked in the loop and only children recurse, so the call depth is that of the
    // tree. The walk goes forward only: started anywhere but at rootModule it would miss the
    // earlier siblings.
    for (; module; module = module->getNextModule()) {
        visit(module);
        forEachModule(module->getFirstChildModule(), visit);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

AM_ParaMan::AM_ParaMan(AM_AudioMan* engine, int xyCoordinates, int targets, int slots)
    : AM_ParameterInterface(engine, "PCore: Core")
{
    // kCoordinateInfo has kMaxXYCoordinates rows and is indexed by the local number, so a larger
    // request must be cut before any description is asked for.
    coordinates = std::clamp(xyCoordinates, 0, kMaxXYCoordinates);
    if (coordinates != xyCoordinates)
        AM_STD::debugPrint("AM_ParaMan: %d XY coordinates asked, %d possible\n", xyCoordinates, coordinates);
    // Without coordinates the targets are forced to 0 too. processCallback can then test this one
    // count to know that there is no XY work, and with no target triples the divisions by this
    // count are not reached.
    targetsPerCoordinate = coordinates > 0 ? std::max(targets, 0) : 0;
    matrixSlots = std::max(slots, 0);
    configure(0x8, ownParameterCount(), 0, 0, 0);
    AM_STD::debugPrint("Starting REVISION %d", kRevision);
    keyWords = new ParamKeyWords(this);
    // make_unique clears the buffers, so the three texts start as empty strings.
    for (int i = 0; i < 3; ++i) {
        metaCapacities[i] = kMetaInitialCapacity[i];
        metaTexts[i] = std::make_unique<char[]>(static_cast<size_t>(metaCapacities[i]));
    }
}

AM_ParaMan::~AM_ParaMan() { delete keyWords; }

// ---------------------------------------------------------------------------------------------------------------
// Tree and table helpers

AM_AudioObject* AM_ParaMan::rootModule()
{
    // Climbs to the top level first and then to the first module of that level, because the top
    // level may hold several siblings. Tree-wide indices count from there.
    AM_AudioObject* module = this;
    while (AM_AudioObject* up = module->getParentModule())
        module = up;
    while (AM_Tree* before = module->getPrevSibling())
        module = static_cast<AM_AudioObject*>(before);
    return module;
}

AM_ProcessInfo* AM_ParaMan::info()
{
    // The record given at initialization comes before the engine's. Without either the result is
    // null, which the callers test for.
    if (processInfoRecord)
        return processInfoRecord;
    return audioMan ? audioMan->getProcessInfo() : nullptr;
}

AM_AudioObject* AM_ParaMan::moduleAt(int index)
{
    // The engine's pointer table is the quick way; the tree search covers the time before it is
    // filled and empty entries in it. A negative index, as the inert entries of buildLiveTable
    // have, gives null.
    AM_ProcessInfo* pi = info();
    if (pi && pi->modulePointers && index >= 0 && index < pi->moduleCount && pi->modulePointers[index])
        return pi->modulePointers[index];
    return index >= 0 ? rootModule()->findByIndex(index) : nullptr;
}

float AM_ParaMan::currentSampleRate()
{
    // Falls back to 44100 while no usable rate is known, so the callers always get a positive
    // rate.
    AM_ProcessInfo* pi = info();
    return pi && pi->sampleRate > 0.0f ? pi->sampleRate : 44100.0f;
}

AM_ParameterInfo* AM_ParaMan::getParameterInfo(int index)
{
    return data && index >= 0 && index < data->count ? &data->info[index] : nullptr;
}

// Counts what the arrays must hold, from the modules' own descriptions because the live table does
// not exist yet. The conditions must stay the same as in assignSlotsAndLists, which fills the
// lists. The smoothed count is an upper limit: buildLiveTable may still take the flag from a
// parameter without a variable.
AM_ParaMan::Counts AM_ParaMan::countTree()
{
    Counts counts;
    AM_AudioObject* root = rootModule();
    counts.parameters = root->getNumParameters(true);
    for (int j = 0; j < counts.parameters; ++j) {
        const AM_ParameterInfo* d = root->getParameterDescriptorInTree(j);
        // A parameter without a description joins no list but stays in the total, so the indices
        // after it don't shift.
        if (!d)
            continue;
        if (d->flags & AM_ParamFlag_Smoothed)
            ++counts.smoothed;
        if (d->baseType() == k_continuous && (d->flags & AM_ParamFlag_ModTarget))
            ++counts.modTargets;
        if (d->flags & AM_ParamFlag_Published)
            ++counts.published;
        if (d->baseType() == k_xyCoordinate)
            ++counts.coordinates;
    }
    return counts;
}

// Run twice with the same counts: with a null base it only measures, with a real base it places
// the arrays and sets data. Both runs make the same sequence of take calls, so the measured size
// fits. A new array needs its take call before the size is computed. Offsets are aligned from the
// base, which must therefore be 16-byte aligned itself.
size_t AM_ParaMan::layoutData(uint8_t* base, const Counts& c)
{
    size_t offset = 0;
    auto take = [&](size_t bytes, size_t alignment) {
        // Rounds up to a power of two: offset 20 with alignment 16 becomes (20 + 15) & ~15 = 32.
        offset = (offset + alignment - 1) & ~(alignment - 1);
        const size_t at = offset;
        offset += bytes;
        return base ? base + at : nullptr;
    };
    const size_t n = static_cast<size_t>(c.parameters);
    const size_t r = static_cast<size_t>(c.smoothed);
    // One pending bit per ramp slot, in whole words: 64 ramps take one word, 65 take two, none
    // takes none.
    const size_t words = (r + 63) / 64;
    const size_t pairs = static_cast<size_t>(coordinates) * static_cast<size_t>(targetsPerCoordinate);

    auto* header = reinterpret_cast<AM_ParameterData*>(take(sizeof(AM_ParameterData), 16));
    auto* values = reinterpret_cast<float*>(take(4 * n, 16));
    auto* addresses = reinterpret_cast<void**>(take(sizeof(void*) * n, 8));
    auto* rampSlots = reinterpret_cast<int32_t*>(take(4 * n, 4));
    auto* activeRamps = reinterpret_cast<int32_t*>(take(4 * r, 4));
    auto* ramps = reinterpret_cast<AM_RampRecord*>(take(sizeof(AM_RampRecord) * r, 16));
    auto* requests = reinterpret_cast<uint64_t*>(take(8 * r, 8));
    auto* pending = reinterpret_cast<uint64_t*>(take(8 * words, 8));
    auto* xyTargets = reinterpret_cast<AM_XYTargetRecord*>(take(sizeof(AM_XYTargetRecord) * pairs, 16));
    auto* xyApplied = reinterpret_cast<int32_t*>(take(4 * pairs, 4));
    auto* marks = reinterpret_cast<int32_t*>(take(4 * n, 4));
    auto* changed = reinterpret_cast<int32_t*>(take(4 * r, 4));
    auto* modTargets = reinterpret_cast<int32_t*>(take(4 * static_cast<size_t>(c.modTargets), 4));
    auto* publishedMap = reinterpret_cast<int32_t*>(take(4 * static_cast<size_t>(c.published), 4));
    auto* coordinateList = reinterpret_cast<int32_t*>(take(4 * static_cast<size_t>(c.coordinates), 4));
    auto* xyNoted = reinterpret_cast<int32_t*>(take(4 * pairs, 4));
    // The total is rounded up to 16 as well: 100 bytes become 112.
    const size_t size = (offset + 15) & ~size_t{15};

    if (base) {
        // The header comes first in the block. Fields not set here, such as the live table's
        // address and the list counts, start from their defaults and are filled by buildLiveTable
        // and assignSlotsAndLists.
        data = header;
        *data = AM_ParameterData{};
        data->count = c.parameters;
        data->values = values;
        data->addresses = addresses;
        data->rampSlots = rampSlots;
        data->rampCount = c.smoothed;
        data->activeRamps = activeRamps;
        data->ramps = ramps;
        data->rampRequests = requests;
        data->pendingRamps = pending;
        data->pendingWords = static_cast<int32_t>(words);
        data->xyCoordinates = coordinates;
        data->xyTargetsPerCoordinate = targetsPerCoordinate;
        data->xyTargets = xyTargets;
        data->xyApplied = xyApplied;
        data->marks = marks;
        data->changed = changed;
        data->modTargets = modTargets;
        data->publishedMap = publishedMap;
        data->coordinateList = coordinateList;
        data->xyNoted = xyNoted;
        data->xyNotedCapacity = static_cast<int32_t>(pairs);
    }
    return size;
}

// Measures the tree as it is at this call. If it grows afterwards, initParameterTables finds the
// block too small and uses its own.
int AM_ParaMan::getVoiceDataSize()
{
    return static_cast<int>(layoutData(nullptr, countTree()));
}

void AM_ParaMan::initState(AM_ProcessInfo* processInfo)
{
    if (processInfo)
        processInfoRecord = processInfo;
}

// ---------------------------------------------------------------------------------------------------------------
// Table building

void AM_ParaMan::initParameterTables(AM_ProcessInfo* processInfo)
{
    if (processInfo)
        processInfoRecord = processInfo;
    const Counts counts = countTree();
    // Kept as the capacities of the lists just laid out; assignSlotsAndLists does not fill beyond
    // them.
    layoutCounts = counts;
    const size_t needed = layoutData(nullptr, counts);
    uint8_t* block = static_cast<uint8_t*>(getVoiceData(0));
    if (!block || needed > static_cast<size_t>(getCopyDataSize())) {
        // Not sized by the engine (or the tree grew since): keep the tables in a block of our own.
        ownDataBlock = std::make_unique<uint8_t[]>(needed + 16);
        block = ownDataBlock.get();
    } else {
        // The engine's block may hold old data, while a block from make_unique is already clear.
        // Ramp requests, pending bits and values must start from zero.
        std::memset(block, 0, needed);
    }
    layoutData(block, counts);

    if (AM_ProcessInfo* pi = info()) {
        // 1.0 is the word with no trigger bit set, as its mantissa is zero.
        storeShared(pi->triggerWords[0], 1.0f);
        storeShared(pi->triggerWords[1], 1.0f);
    }
    // The order matters. Selectors take their ranges from the source tables and their descriptions
    // from the live table, and assignSlotsAndLists tests the flags buildLiveTable has settled. The
    // defaults come last: setParam needs final ranges, ramp slots and variables.
    buildModSourceTables();
    buildLiveTable();
    completeSelectors();
    assignSlotsAndLists();

    // The defaults are set as immediate changes, so the variables are right before an audio block
    // has run. Meters, complex values and text or level blocks have no single value to set and are
    // left out.
    for (int j = 0; j < data->count; ++j) {
        const int type = data->info[j].baseType();
        if (type == k_integer || type == k_continuous || type == k_xyCoordinate || type == k_parameterReference)
            setParam(j, data->info[j].defaultValue, 44100.0f, true);
    }
    buildMeterList();
    // Every state, preset and packed program starts out with the plug-in's own version; a loaded state that
    // carries another one replaces it.
    if (const AM_PluginInfo* plugin = audioMan ? audioMan->getPluginInfo() : nullptr)
        setStateVersion(static_cast<unsigned>(plugin->versionNumber), true);
}

// Builds the source rows, the bit each source starts at, the defaults for the selector kinds and
// the shorter list of value sources. Row 0 is "none". A module owns the rows from its first source
// index on, so with first index 5 and 3 sources the table needs at least 8 rows.
void AM_ParaMan::buildModSourceTables()
{
    int rows = 1;
    forEachModule(rootModule(), [&](AM_AudioObject* m) {
        if (m->getNumModSources() > 0)
            rows = std::max(rows, m->getFirstModSourceIndex() + m->getNumModSources());
    });
    modSourceCount = rows;
    modSources = std::make_unique<AM_ModSourceInfo[]>(static_cast<size_t>(rows));
    std::memset(modSources.get(), 0, sizeof(AM_ModSourceInfo) * static_cast<size_t>(rows));
    std::strcpy(modSources[0].name, "none");
    // One unit for "none" makes the first real source start at bit 1, which leaves 0 free to mean
    // "no trigger bit".
    modSources[0].units = 1;

    // Each module writes its own rows into the table. Without a host to pass the message round,
    // the tree is walked and the other modules are called directly.
    if (getHost())
        sendMessage(0, AM_Message_FillModSourceTable, 0, modSources.get());
    else
        forEachModule(rootModule(), [&](AM_AudioObject* m) {
            if (m != this)
                m->receiveMessage(this, AM_Message_FillModSourceTable, 0, modSources.get());
        });

    sourceTriggerBits = std::make_unique<int32_t[]>(static_cast<size_t>(rows));
    std::fill(std::begin(groupFirstSource), std::end(groupFirstSource), 0);
    firstMarkedSource = 0;
    firstDefaultValueSource = 0;
    triggerSourceMask = 0;
    int offset = 0;
    int values = 0;
    bool defaultValueFound = false;
    for (int s = 0; s < rows; ++s) {
        AM_ModSourceInfo& row = modSources[s];
        // A module may have filled the whole name field, so it is terminated before anything reads
        // it as text.
        row.name[sizeof row.name - 1] = 0;
        // Example: units of 1, 2 and 3 for the rows 0, 1 and 2 give the bits 0, 1 and 3.
        sourceTriggerBits[s] = offset; // running sum of the buffer units before this source
        offset += row.units;
        if (s == 0)
            continue;
        // Bits 16 to 19 hold the group: flags of 0x30000 mean group 3. The first source of a group
        // wins, and 0 means none was found, which as a selection reads "none".
        const int group = (row.kindFlags >> 16) & 0xF;
        if (group > 0 && groupFirstSource[group] == 0)
            groupFirstSource[group] = s;
        // The mask has 64 bits, and a shift by 64 or more would be undefined, so later sources are
        // left out.
        if ((row.kindFlags & 1) && s < 64)
            triggerSourceMask |= uint64_t{1} << s;
        if ((row.kindFlags & AM_ParamFlag_DefaultFirstMarked) && firstMarkedSource == 0)
            firstMarkedSource = s;
        // The default noted here is a row of the value list, not a source index: when the sources
        // 1, 3 and 4 are value sources and 4 is the first marked as default, it is 2. The separate
        // found flag is needed because 0 is a valid row.
        if (row.kindFlags & AM_ParamFlag_ValueSelector) {
            if ((row.kindFlags & AM_ParamFlag_DefaultFirstValue) && !defaultValueFound) {
                firstDefaultValueSource = values;
                defaultValueFound = true;
            }
            ++values;
        }
    }
    modValueCount = values;
    modValues = std::make_unique<AM_ModSourceInfo[]>(static_cast<size_t>(std::max(values, 1)));
    valueSources = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(values, 1)));
    // The second pass must use the same condition and start row as the count above, or it would
    // write past the arrays. valueSources leads from a value row back to its source, for
    // getSelectionTriggerBit.
    for (int s = 1, v = 0; s < rows; ++s)
        if (modSources[s].kindFlags & AM_ParamFlag_ValueSelector) {
            modValues[v] = modSources[s];
            valueSources[v] = s;
            ++v;
        }
}

// Copies each description into a table that this object owns, so that ranges, defaults and flags
// can be completed without changing the modules' own. It also notes each variable's address and
// each module's first parameter and count.
void AM_ParaMan::buildLiveTable()
{
    const int n = data->count;
    AM_AudioObject* root = rootModule();
    liveTable = std::make_unique<AM_ParameterInfo[]>(static_cast<size_t>(std::max(n, 1)));
    data->info = liveTable.get();

    int modules = 0;
    // The arrays are indexed by module index, so their size is the highest index plus one, not the
    // number of modules.
    forEachModule(root, [&](AM_AudioObject* m) { modules = std::max(modules, m->getModuleIndex() + 1); });
    moduleTableSize = modules;
    moduleFirstParameter = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(modules, 1)));
    moduleParameterCount = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(modules, 1)));
    // -1 marks a module without parameters; findParameterInModule tests for it.
    std::fill_n(moduleFirstParameter.get(), std::max(modules, 1), -1);
    std::fill_n(moduleParameterCount.get(), std::max(modules, 1), 0);

    std::unordered_map<const void*, int> addressOwner;
    int previousModule = -1;
    for (int j = 0; j < n; ++j) {
        AM_ParameterInfo& p = data->info[j];
        if (!root->copyParameterInfo(j, &p)) {
            // A module that describes fewer parameters than it counts: keep an inert entry in its place.
            p = AM_ParameterInfo{};
            p.type = k_complex;
            p.flags = AM_ParamFlag_NoState;
            p.moduleIndex = -1;
            AM_STD::debugPrint("Parm %d has no description\n", j);
        }
        // The position in the whole tree replaces whatever index the module gave. The name fields
        // are then terminated, and the short name's tail is cleared so that no stray bytes follow
        // it.
        p.index = j;
        p.publishedIndex = -1;
        p.shortName[sizeof p.shortName - 1] = 0;
        const size_t length = std::strlen(p.shortName);
        std::memset(p.shortName + length, 0, sizeof p.shortName - length);
        p.longName[sizeof p.longName - 1] = 0;

        void* address = root->getParameterAddressInTree(j);
        data->addresses[j] = address;
        // A ramp without a variable would have nothing to write, so the parameter is not smoothed.
        // setParam hands its changes to the module through parameterChanged instead.
        if (!address) {
            p.flags &= ~static_cast<uint32_t>(AM_ParamFlag_Smoothed);
        } else {
            // Two parameters on one variable are only reported; both keep the address. The map
            // remembers the first one, which the message names.
            const auto [it, inserted] = addressOwner.emplace(address, j);
            if (!inserted)
                AM_STD::debugPrint("Parm %d %s same ptr as param %d %s", j, p.shortName, it->second,
                                   data->info[it->second].shortName);
        }

        const int mi = p.moduleIndex;
        if (mi >= 0 && mi < modules) {
            // A new run of parameters of one module begins. If a module has several runs, it is
            // told the start of each one, while moduleFirstParameter keeps the first.
            if (mi != previousModule) {
                if (AM_AudioObject* owner = moduleAt(mi))
                    owner->setFirstParameterIndex(j);
                if (moduleFirstParameter[mi] < 0)
                    moduleFirstParameter[mi] = j;
            }
            ++moduleParameterCount[mi];
        }
        previousModule = mi;
    }
    // The loop above has just told the modules their first indices, this manager among them, so
    // this can't be read earlier.
    firstOwnIndex = getFirstParameterIndex();
    firstCoreIndex = firstOwnIndex + localCore(Core_SBase);
}

// Gives each source selector its range and default, which depend on the whole tree and so can't
// stand in a module's own description.
void AM_ParaMan::completeSelectors()
{
    for (int j = 0; j < data->count; ++j) {
        AM_ParameterInfo& p = data->info[j];
        if (!(p.flags & AM_ParamFlag_ModSelector))
            continue;
        p.minValue = 0.0f;
        // The highest row is the count minus one: with 10 rows, "none" included, the range is 0 to
        // 9. If the module's own sources start at row 6, the limit below becomes 5.
        int maximum = modSourceCount - 1;
        AM_AudioObject* owner = moduleAt(p.moduleIndex);
        // A module with sources of its own and several voices may only select sources that come before its own.
        if (owner && owner->getNumModSources() > 0 && owner->getVoices() > 1)
            maximum = owner->getFirstModSourceIndex() - 1;
        // The default rules run from weak to strong: a later flag replaces what an earlier one
        // set, so first-marked wins over first-value, and that over the group.
        const int group = static_cast<int>((p.flags & AM_ParamFlag_SourceGroupMask) >> 16);
        if (group > 0)
            p.defaultValue = static_cast<float>(groupFirstSource[group]);
        // A value selector counts rows of the value list, so its limit replaces the one computed
        // in source rows.
        if (p.flags & AM_ParamFlag_ValueSelector)
            maximum = modValueCount - 1;
        if (p.flags & AM_ParamFlag_DefaultFirstValue)
            p.defaultValue = static_cast<float>(firstDefaultValueSource);
        if (p.flags & AM_ParamFlag_DefaultFirstMarked)
            p.defaultValue = static_cast<float>(firstMarkedSource);
        // With no value sources the maximum would be -1; it is raised to 0 so that the range is
        // never reversed.
        p.maxValue = static_cast<float>(std::max(maximum, 0));
    }
}

// Gives out the ramp slots and fills the lists of modulation targets, coordinates and published
// parameters, in tree order. It depends on the flags buildLiveTable has settled.
void AM_ParaMan::assignSlotsAndLists()
{
    const int n = data->count;
    int slot = 0;
    int coordinate = 0;
    int published = 0;
    data->modTargetCount = 0;
    for (int j = 0; j < n; ++j) {
        AM_ParameterInfo& p = data->info[j];
        data->marks[j] = -1;
        if ((p.flags & AM_ParamFlag_Smoothed) && slot < data->rampCount) {
            data->rampSlots[j] = slot;
            // The slot starts idle: no steps left and no place in the active list. Its request
            // word holds 0 without a pending bit, so nothing is applied; the default is posted
            // later by setParam.
            data->ramps[slot] = AM_RampRecord{j, 0.0f, -1, 0.0f, -1, (p.flags & AM_ParamFlag_Cyclic) ? 1 : 0, {}};
            data->rampRequests[slot] = packRequest(0.0f, false);
            ++slot;
        } else {
            // Clearing the flag keeps it in step with the slot: after this loop a parameter is
            // marked smoothed exactly when its slot is not negative.
            p.flags &= ~static_cast<uint32_t>(AM_ParamFlag_Smoothed);
            data->rampSlots[j] = -1;
        }
        const int type = p.baseType();
        if (type == k_continuous && (p.flags & AM_ParamFlag_ModTarget) &&
            data->modTargetCount < layoutCounts.modTargets)
            data->modTargets[data->modTargetCount++] = j;
        if (type == k_xyCoordinate && coordinate < layoutCounts.coordinates) {
            // Coordinates are numbered in the order found and assigned to this manager, whichever
            // module described them, so the coordinate number used by the XY code leads straight
            // to the parameter.
            data->coordinateList[coordinate] = j;
            p.localIndex = coordinate;
            p.moduleIndex = getModuleIndex();
            ++coordinate;
        }
        if (type == k_parameterReference)
            p.maxValue = static_cast<float>(n - 1);
        if ((p.flags & AM_ParamFlag_Published) && published < layoutCounts.published) {
            p.publishedIndex = published;
            data->publishedMap[published++] = j;
        }
    }
    // The counts fall to what was really filled, since the layout may have allowed for more.
    data->rampCount = slot;
    data->coordinateCount = coordinate;
    data->publishedCount = published;
    const int pairs = coordinates * targetsPerCoordinate;
    for (int k = 0; k < pairs; ++k) {
        // -1 stands for "no target", both in the assignment and in what was last applied.
        // applyXYOffsets therefore has nothing to restore at its first run.
        data->xyTargets[k] = AM_XYTargetRecord{-1, 0.0f, 0.0f, 0.0f};
        data->xyApplied[k] = -1;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Setting and reading values

void AM_ParaMan::writeVariable(int index, float value)
{
    // Writes the module's variable in its own type and leaves data->values alone, which lets the
    // XY code put an offset value in the variable while the table keeps the plain one. Other types
    // are not written. The address is loaded atomically because setParameterPointer may replace
    // it.
    void* address = loadShared(data->addresses[index]);
    if (!address)
        return;
    switch (data->info[index].baseType()) {
    case k_integer:
    case k_parameterReference:
        storeShared(*static_cast<int32_t*>(address), static_cast<int32_t>(roundWhole(value)));
        break;
    case k_continuous:
    case k_xyCoordinate:
        storeShared(*static_cast<float*>(address), value);
        break;
    default:
        break;
    }
}

float AM_ParaMan::readVariableFloat(int index)
{
    // Reads the variable as a float whatever the type says, so it suits meters but not integer
    // parameters. Without a variable the table's value stands in.
    void* address = loadShared(data->addresses[index]);
    return address ? loadShared(*static_cast<float*>(address)) : loadShared(data->values[index]);
}

// The order is word, bit, flag, and the audio thread takes them in reverse: a flag it sees leads
// to the bit, and the bit to a word at least that new. Slot 70 uses word 1, bit 6. Requests for
// one slot are not queued: a second one before the next sub-block replaces the first.
void AM_ParaMan::postRampRequest(int slot, float target, bool jump)
{
    std::atomic_ref<uint64_t>(data->rampRequests[slot]).store(packRequest(target, jump), std::memory_order_release);
    std::atomic_ref<uint64_t>(data->pendingRamps[slot >> 6])
        .fetch_or(uint64_t{1} << (slot & 63), std::memory_order_release);
    rampsPending.store(true, std::memory_order_release);
}

// Cuts the value to the range, stores it and tells the owning module. A smoothed parameter that is
// not set at once changes neither table nor variable here; only its request is posted. The stored
// value is the plain one, without XY offsets.
void AM_ParaMan::setParam(int index, float value, float sampleRate, bool immediate)
{
    if (!data || index < 0 || index >= data->count) {
        AM_STD::debugPrint("Can't set Parmeter with ID %d\n", index);
        return;
    }
    AM_ParameterInfo& p = data->info[index];
    const int type = p.baseType();
    if (type == k_complex) {
        AM_STD::debugPrint("AM_ParaMan::setParam k_complex\n");
        return;
    }
    if (type == k_meter) {
        AM_STD::debugPrint("AM_ParaMan::setParam k_meter %d %s\n", index, p.longName);
        return;
    }
    // A value that is not a number would poison the variable and every ramp and offset built on it.
    if (!std::isfinite(value)) {
        AM_STD::debugPrint("AM_ParaMan::setParam refused a value that is not a finite number for %d %s\n", index,
                           p.longName);
        return;
    }
    // While a state is handled, or after setImmediateUntilNextBlock, changes jump even if the
    // caller asked for a ramp.
    immediate = immediate || stateInfoLevel.load() > 0 || immediateFlag.load() || immediateUntilNextBlock.load();

    const float maximum = loadShared(p.maxValue);
    const float minimum = loadShared(p.minValue);
    if (value > maximum) {
        AM_STD::debugPrint("value > params_Info[ id ].maxValue id=%d value=%f", index, static_cast<double>(value));
        value = maximum;
    } else if (value < minimum) {
        AM_STD::debugPrint("value < params_Info[ id ].minValue %s %f < %f", p.longName, static_cast<double>(value),
                           static_cast<double>(minimum));
        value = minimum;
    }

    float stored = value;
    const int slot = data->rampSlots[index];
    if (slot >= 0) {
        // The audio thread owns the ramps: it takes the request at the next sub-block. An immediate change is
        // visible at once and ends any running ramp on this value there.
        if (immediate) {
            storeShared(data->values[index], value);
            writeVariable(index, value);
        }
        postRampRequest(slot, value, immediate);
    }
    if (slot < 0 || immediate) {
        // Whole-number types are rounded before the value is stored, so the table, the variable
        // and the module's notice agree: 3.6 becomes 4 in all three.
        if (type == k_integer || type == k_parameterReference)
            stored = static_cast<float>(roundWhole(value));
        // Read before the store, so that setting a selector to the value it already has does not
        // recompute the trigger bits.
        const float previous = loadShared(data->values[index]);
        storeShared(data->values[index], stored);
        writeVariable(index, stored);
        if (type == k_integer && (p.flags & AM_ParamFlag_ModSelector) && previous != stored && isSelectorCounted(p))
            recomputeTriggerBits(false);
    }

    AM_AudioObject* owner = p.moduleIndex == getModuleIndex() ? this : moduleAt(p.moduleIndex);
    // A parameter without a variable reaches its module only through this call; one with a
    // variable is announced only when it asks for it. The arguments are copies, so the module can
    // change them without touching the table.
    if (owner && (!loadShared(data->addresses[index]) || (p.flags & AM_ParamFlag_Notify))) {
        int local = p.localIndex;
        float changed = stored;
        float rate = sampleRate;
        owner->parameterChanged(&local, &changed, &rate);
        // The owner of a reference may refuse it by changing the value. If parameter 12 is asked
        // for and refused, the copy comes back as -1 and the table is set to -1, so it does not
        // show a target that is not in use.
        if (type == k_parameterReference && changed != stored && std::isfinite(changed))
            storeShared(data->values[index], static_cast<float>(roundWhole(changed)));
    }
    if (owner && (p.flags & AM_ParamFlag_SwitchesProcess))
        sendMessage(0, AM_Message_RefreshProcessCallbacks, owner->getModuleIndex(), owner->getStateMemory());
}

float AM_ParaMan::getParameterValue(int index, bool byPublished)
{
    if (!data)
        return 0.0f;
    if (byPublished) {
        if (index < 0 || index >= data->publishedCount)
            return 0.0f;
        index = data->publishedMap[index];
    }
    if (index < 0 || index >= data->count)
        return 0.0f;
    // For a smoothed parameter this is the last requested target, not the moving value: a reader
    // sees the new setting at once, even before the audio thread has taken the request.
    const int slot = data->rampSlots[index];
    if (slot >= 0)
        return requestTarget(std::atomic_ref<uint64_t>(data->rampRequests[slot]).load(std::memory_order_acquire));
    const int type = data->info[index].baseType();
    if (type == k_meter)
        return readVariableFloat(index);
    // Integers are read from the variable itself, so a value the module changed on its own is seen
    // too.
    if (type == k_integer)
        if (void* address = loadShared(data->addresses[index]))
            return static_cast<float>(loadShared(*static_cast<int32_t*>(address)));
    return loadShared(data->values[index]);
}

void* AM_ParaMan::getParameterPointer(int index)
{
    return data && index >= 0 && index < data->count ? loadShared(data->addresses[index]) : nullptr;
}

void AM_ParaMan::setParameterPointer(int index, void* pointer)
{
    if (data && index >= 0 && index < data->count)
        storeShared(data->addresses[index], pointer);
}

void AM_ParaMan::setProductNames(const AM_ProductNames* names)
{
    if (names)
        productNames = *names;
}

int* AM_ParaMan::getPublishedMap() { return data ? data->publishedMap : nullptr; }

// ---------------------------------------------------------------------------------------------------------------
// The per-block routine (audio thread)

AM_ProcessCallback AM_ParaMan::getProcessCallback(AM_ProcessInfo* processInfo)
{
    static_cast<void>(processInfo);
    return processCallback;
}

void AM_ParaMan::processCallback(int*, int* groupCount, AM_ModuleRunRecord* record, AM_ProcessInfo*)
{
    if (!record || !record->module)
        return;
    auto* self = static_cast<AM_ParaMan*>(record->module);
    AM_ParameterData* const d = self->data;
    // The usual sub-block: no ramp moving or asked for, nothing changed and no XY pad. Of processSubBlock only
    // the clearing of the update flag is left to do.
    if (d && d->activeRampCount == 0 && d->changedCount == 0 &&
        !self->immediateUntilNextBlock.load(std::memory_order_relaxed) &&
        !self->cancelRequested.load(std::memory_order_relaxed) && !self->rampsPending.load(std::memory_order_relaxed) &&
        self->targetsPerCoordinate == 0) { // (0 whenever there are no coordinates)
        storeShared(d->modulationUpdate, 0);
        return;
    }
    // A missing group count means a whole step, and the count is held between 1 and one step, so a
    // ramp moves at least a little and never by more than one increment.
    self->processSubBlock(groupCount ? std::clamp(*groupCount, 1, kGroupsPerStep) : kGroupsPerStep);
}

// Only asks: the audio thread, which owns the ramps, ends them at its next sub-block and lets them
// land on their targets.
void AM_ParaMan::cancelPendingRamps() { cancelRequested.store(true); }

// Makes the setParam calls from now on jump. processSubBlock takes the flag back when it starts.
void AM_ParaMan::setImmediateUntilNextBlock() { immediateUntilNextBlock.store(true); }

// Lists a parameter at most once per sub-block. Its mark is -1 when not listed, its place in the
// list when it is, and -3 while applyXYOffsets works on it. The list has one entry per ramp slot,
// so only smoothed parameters belong here.
void AM_ParaMan::noteChanged(int parameter)
{
    if (data->marks[parameter] != -1 || data->changedCount >= data->rampCount)
        return;
    data->marks[parameter] = data->changedCount;
    data->changed[data->changedCount++] = parameter;
}

// Removes in constant time by moving the last entry into the gap: removing slot 4 from 4, 7, 9
// leaves 9, 7. The slot's own position is cleared last, because it may be the last entry itself
// and would otherwise get its position back.
void AM_ParaMan::removeActive(int slot)
{
    AM_RampRecord& ramp = data->ramps[slot];
    const int position = ramp.listPosition;
    if (position < 0)
        return;
    const int last = data->activeRamps[--data->activeRampCount];
    data->activeRamps[position] = last;
    data->ramps[last].listPosition = position;
    ramp.listPosition = -1;
}

// Turns a request into a jump, a new ramp or a new course for the running one. Audio thread only:
// ramp records and the active list have no lock.
void AM_ParaMan::applyRampRequest(int slot, float target, bool jump)
{
    AM_RampRecord& ramp = data->ramps[slot];
    const int p = ramp.parameter;
    const bool queued = ramp.listPosition >= 0;
    if (jump) {
        if (queued) {
            AM_STD::debugPrint("Param %d - %s already queued in slot %d", p, data->info[p].longName, slot);
            removeActive(slot);
        }
        ramp.target = target;
        ramp.increment = 0.0f;
        ramp.stepsLeft = -1;
        storeShared(data->values[p], target);
        // The variable is not written here but with all other changes at the end of the stepping,
        // so a jump and a ramp take the same way out.
        noteChanged(p);
        storeShared(data->modulationUpdate, 1);
        return;
    }
    if (queued && target == ramp.target)
        return; // the running ramp already heads there
    ramp.target = target;
    float delta = target - loadShared(data->values[p]);
    // Already at the target, so no ramp is needed. The change is still noted, so that the variable
    // is written again.
    if (delta == 0.0f && !queued) {
        ramp.stepsLeft = -1;
        noteChanged(p);
        storeShared(data->modulationUpdate, 1);
        return;
    }
    if (ramp.cyclic) {
        // The short way round: the wrap period is the maximum.
        const float period = loadShared(data->info[p].maxValue);
        // Example with a maximum of 360: from 350 to 10 the direct way is -340 and the other is
        // +20, so the ramp goes up by 20 and wraps in processSubBlock.
        const float other = delta >= 0.0f ? delta - period : delta + period;
        if (std::fabs(other) < std::fabs(delta))
            delta = other;
    }
    // The increment is a fiftieth of the distance and counts for one whole step, while stepsLeft
    // counts groups. The ramp finally takes the target itself, so rounding errors don't remain.
    ramp.increment = delta * 0.02f;
    ramp.stepsLeft = kRampGroups;
    // A ramp that is already running keeps its place in the list and bends from its present value;
    // listing it twice would step it twice.
    if (!queued) {
        ramp.listPosition = data->activeRampCount;
        data->activeRamps[data->activeRampCount++] = slot;
    }
}

void AM_ParaMan::drainRampRequests()
{
    // Each flag and word is read before it is taken: the exchange (a locked bus operation) only runs when it is set.
    const bool cancel = cancelRequested.load(std::memory_order_relaxed) && cancelRequested.exchange(false);
    if (cancel) {
        // Ends the running ramps on their targets. Taking the last entry each time means that no
        // other entry has to move.
        while (data->activeRampCount > 0) {
            const int slot = data->activeRamps[data->activeRampCount - 1];
            AM_RampRecord& ramp = data->ramps[slot];
            storeShared(data->values[ramp.parameter], ramp.target);
            ramp.stepsLeft = -1;
            ramp.increment = 0.0f;
            noteChanged(ramp.parameter);
            removeActive(slot);
        }
    }
    // The words are scanned only after a request was posted (or to cancel). The flag is taken before the scan: a
    // request whose bit the scan misses has set the flag again, so the next sub-block finds it.
    if (!cancel && !(rampsPending.load(std::memory_order_relaxed) && rampsPending.exchange(false)))
        return;
    // After a cancel the waiting requests are applied too, as jumps, so nothing starts to ramp
    // again. A pending flag that was not taken in that case costs at most one more scan in the
    // next sub-block.
    for (int w = 0; w < data->pendingWords; ++w) {
        std::atomic_ref<uint64_t> pending(data->pendingRamps[w]);
        if (pending.load(std::memory_order_relaxed) == 0)
            continue;
        // Takes all bits of the word in one step, so a bit set meanwhile is either in this batch
        // or stays for the next. Acquire pairs with the release in postRampRequest and makes the
        // request words readable.
        uint64_t bits = pending.exchange(0, std::memory_order_acquire);
        while (bits) {
            // Turns the lowest set bit into its slot: bit 6 of word 1 is slot 70. The next line
            // clears that bit.
            const int slot = w * 64 + std::countr_zero(bits);
            bits &= bits - 1;
            if (slot >= data->rampCount)
                continue;
            const uint64_t word =
                std::atomic_ref<uint64_t>(data->rampRequests[slot]).load(std::memory_order_acquire);
            applyRampRequest(slot, requestTarget(word), (word & kJumpBit) != 0 || cancel);
        }
    }
}

// One sub-block, in a fixed order: take requests, step the ramps, write the changed variables, add
// the XY offsets. The offsets must come last, since writing a variable replaces its sum with the
// plain value.
void AM_ParaMan::processSubBlock(int groups)
{
    if (!data)
        return;
    if (immediateUntilNextBlock.load(std::memory_order_relaxed))
        immediateUntilNextBlock.store(false);
    if (cancelRequested.load(std::memory_order_relaxed) || rampsPending.load(std::memory_order_relaxed))
        drainRampRequests();

    // Step every moving ramp by the sub-block's share of a whole step (exactly one step for a whole sub-block);
    // the last entry takes the place of a finished one and is stepped next.
    const float share = static_cast<float>(groups) * (1.0f / static_cast<float>(kGroupsPerStep));
    for (int i = 0; i < data->activeRampCount;) {
        const int slot = data->activeRamps[i];
        AM_RampRecord& ramp = data->ramps[slot];
        const int p = ramp.parameter;
        ramp.stepsLeft -= groups;
        if (ramp.stepsLeft > 0) {
            // A sub-block with half the groups of a whole step moves the value by half the
            // increment, so the ramp's speed does not depend on how the host splits its blocks.
            float value = loadShared(data->values[p]) + ramp.increment * share;
            // Passing one end of the range continues at the other: with a range of 0 to 360, 365
            // becomes 5.
            if (ramp.cyclic) {
                const float minimum = loadShared(data->info[p].minValue);
                const float maximum = loadShared(data->info[p].maxValue);
                if (value < minimum)
                    value += maximum - minimum;
                else if (value > maximum)
                    value -= maximum - minimum;
            }
            storeShared(data->values[p], value);
            noteChanged(p);
            ++i;
        } else {
            ramp.stepsLeft = -1;
            storeShared(data->values[p], ramp.target);
            noteChanged(p);
            removeActive(slot);
        }
    }
    // Each changed variable is written once, with its final value. Resetting the mark lets
    // noteChanged list the parameter again in the next sub-block.
    for (int i = data->changedCount - 1; i >= 0; --i) {
        const int p = data->changed[i];
        writeVariable(p, loadShared(data->values[p]));
        data->marks[p] = -1;
    }
    data->changedCount = 0;

    applyXYOffsets();
    storeShared(data->modulationUpdate, 0);
}

// The coordinate counts as a percentage, and the amounts say what the full way gives. At x = 50 an
// upRight of 40 adds 20. At x = -100 a downLeft of -30 gives -100 * -30 * -0.01 = -30, so the
// amount keeps its sign on the negative side.
float AM_ParaMan::xyOffset(float x, AM_XYTargetRecord& record)
{
    return x > 0.0f ? x * loadShared(record.upRight) * 0.01f : x * loadShared(record.downLeft) * -0.01f;
}

void AM_ParaMan::applyXYOffsets()
{
    const int pairs = coordinates * targetsPerCoordinate;
    if (pairs == 0)
        return;
    // A pair that moved to another target first gives its old target back its plain value, before any offset of
    // this sub-block is applied to it.
    for (int k = 0; k < pairs; ++k) {
        // The assignment is read once into xyApplied, and the rest of the routine uses that copy.
        // A target changed by another thread meanwhile can't mix two parameters within one
        // sub-block.
        const int target = loadShared(data->xyTargets[k].target);
        const int old = data->xyApplied[k];
        if (target == old)
            continue;
        data->xyApplied[k] = target;
        if (old >= 0 && old < data->count)
            writeVariable(old, loadShared(data->values[old]));
    }

    data->xyNotedCount = 0;
    const int used = std::min(coordinates, data->coordinateCount);
    for (int c = 0; c < used; ++c) {
        const float x = loadShared(data->values[data->coordinateList[c]]);
        for (int t = 0; t < targetsPerCoordinate; ++t) {
            const int k = c * targetsPerCoordinate + t;
            const int target = data->xyApplied[k];
            // Offsets are added as floats to the variable, so any other type is passed over.
            if (target < 0 || target >= data->count || data->info[target].baseType() != k_continuous)
                continue;
            void* address = loadShared(data->addresses[target]);
            if (!address)
                continue;
            AM_XYTargetRecord& record = data->xyTargets[k];
            const float offset = xyOffset(x, record);
            storeShared(record.offset, offset);
            if (data->xyNotedCount < data->xyNotedCapacity)
                data->xyNoted[data->xyNotedCount++] = target;
            float& variable = *static_cast<float*>(address);
            // The first offset of a sub-block starts from the plain value, so offsets don't pile
            // up from one sub-block to the next. The mark -3 makes further pairs on the same
            // target add to it: plain value 20 with offsets 5 and -8 gives 17.
            if (data->marks[target] == -3) {
                storeShared(variable, loadShared(variable) + offset);
            } else {
                storeShared(variable, loadShared(data->values[target]) + offset);
                data->marks[target] = -3;
            }
        }
    }
    // The range is applied after all offsets are in: 90 + 30 - 40 gives 80, while limiting after
    // each one would give 60. A target noted by several pairs is limited once, as its mark is
    // reset the first time.
    for (int i = 0; i < data->xyNotedCount; ++i) {
        const int target = data->xyNoted[i];
        if (data->marks[target] == -1)
            continue;
        data->marks[target] = -1;
        float& variable = *static_cast<float*>(loadShared(data->addresses[target]));
        const float minimum = loadShared(data->info[target].minValue);
        const float maximum = loadShared(data->info[target].maxValue);
        const float v = loadShared(variable);
        // Limits without a branch. In a range of 0 to 100, 120 gives (120 - 20 + 100) / 2 = 100,
        // -10 gives (10 - 110 + 100) / 2 = 0, and 30 gives (30 - 70 + 100) / 2 = 30.
        storeShared(variable, (std::fabs(v - minimum) - std::fabs(v - maximum) + minimum + maximum) * 0.5f);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// XY pad assignments

AM_XYTargetRecord* AM_ParaMan::getModulationAssignment(int coordinate, int target)
{
    if (!data || coordinate < 0 || coordinate >= coordinates || target < 0 || target >= targetsPerCoordinate)
        return nullptr;
    // The records lie coordinate by coordinate: with 3 targets each, coordinate 2 and target 1 is
    // record 7.
    return &data->xyTargets[coordinate * targetsPerCoordinate + target];
}

// Goes through setModulationAssignment instead of clearing the records, so that each former target
// is set to its plain value again.
void AM_ParaMan::clearModulationAssignments()
{
    for (int c = 0; c < coordinates; ++c)
        for (int t = 0; t < targetsPerCoordinate; ++t)
            setModulationAssignment(c, t, -1);
}

// Connects a coordinate's target slot to a parameter. -2 keeps the target and only refreshes the
// offset, for a changed amount; -1 or an index outside the table disconnects it.
void AM_ParaMan::setModulationAssignment(int coordinate, int target, int parameterIndex)
{
    AM_XYTargetRecord* record = getModulationAssignment(coordinate, target);
    if (!record)
        return;
    storeShared(data->modulationUpdate, 1);
    const int coordinateIndex = coordinate < data->coordinateCount ? data->coordinateList[coordinate] : -1;
    const float x = coordinateIndex >= 0 ? getParameterValue(coordinateIndex, false) : 0.0f;
    const float rate = currentSampleRate();

    if (parameterIndex != -2) {
        if (parameterIndex < 0 || parameterIndex >= data->count)
            parameterIndex = -1;
        const int previous = loadShared(record->target);
        if (parameterIndex >= 0) {
            setParam(parameterIndex, getParameterValue(parameterIndex, false), rate, false);
            const AM_ParameterInfo& p = data->info[parameterIndex];
            // The amounts are in the target's units and limited to its whole range either way: for
            // a target of 0 to 20 they may run from -20 to 20, and an amount of 50 set earlier is
            // cut to 20.
            const float range = loadShared(p.maxValue) - loadShared(p.minValue);
            // The two amounts directly follow their target in the local order, upRight first, then
            // downLeft.
            const int amountIndex = firstOwnIndex + localXYTarget(coordinate, target) + 1;
            const int amounts[2] = {amountIndex, amountIndex + 1};
            float* variables[2] = {&record->upRight, &record->downLeft};
            for (int a = 0; a < 2; ++a) {
                if (amounts[a] >= data->count)
                    continue;
                AM_ParameterInfo& amount = data->info[amounts[a]];
                storeShared(amount.minValue, -range);
                storeShared(amount.maxValue, range);
                const float clamped = std::clamp(loadShared(*variables[a]), -range, range);
                storeShared(*variables[a], clamped);
                // The table's copy must follow the record, or a saved state would carry the uncut
                // amount.
                storeShared(data->values[amounts[a]], clamped);
            }
        }
        // Stored after the amounts have been cut, and before the old target is set again with its
        // plain value.
        storeShared(record->target, parameterIndex);
        if (previous != parameterIndex && previous >= 0 && previous < data->count)
            setParam(previous, getParameterValue(previous, false), rate, false);
    }
    storeShared(record->offset, xyOffset(x, *record));
    if (coordinateIndex >= 0)
        setParam(coordinateIndex, getParameterValue(coordinateIndex, false), rate, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Trigger bits

namespace {

// A float's mantissa has 23 bits, so bits 1 to 23 live in the first word and 24 to 46 in the
// second; bit 25 is position 1 of the second word. Higher bits have no place and change nothing,
// though setTriggerBit still counts them.
void changeTriggerWord(float* words, int bit, bool on)
{
    int word;
    int position;
    if (bit >= 1 && bit <= 23) {
        word = 0;
        position = bit - 1;
    } else if (bit >= 24 && bit <= 46) {
        word = 1;
        position = bit - 24;
    } else {
        return;
    }
    std::atomic_ref<float> shared(words[word]);
    // The word is shared, so the change is retried: a failed exchange reloads expected, and the
    // next round keeps the bits another thread has just changed.
    float expected = shared.load();
    for (;;) {
        uint32_t bits = (std::bit_cast<uint32_t>(expected) & AM_TriggerMantissaMask) | AM_TriggerWordOne;
        bits = on ? (bits | (1u << position)) : (bits & ~(1u << position));
        if (shared.compare_exchange_weak(expected, std::bit_cast<float>(bits)))
            return;
    }
}

} // namespace

// Several selectors may use the same source, so each bit has a count. It goes on with the first
// user and off with the last: two sets and one release leave it on.
void AM_ParaMan::setTriggerBit(int bit, bool set)
{
    if (bit < 1 || bit > 64)
        return;
    std::atomic<int>& count = triggerCounts[bit - 1];
    AM_ProcessInfo* pi = info();
    if (set) {
        if (count.fetch_add(1) == 0 && pi)
            changeTriggerWord(pi->triggerWords, bit, true);
    } else if (count.fetch_sub(1) <= 1) {
        // A release without a matching set would leave a negative count, and the next set would
        // then not switch the bit on. The count goes back to 0 instead.
        count.store(0);
        if (pi)
            changeTriggerWord(pi->triggerWords, bit, false);
    }
}

int AM_ParaMan::getTriggerReferenceCount(int bit) const
{
    return bit >= 1 && bit <= 64 ? triggerCounts[bit - 1].load() : 0;
}

int AM_ParaMan::getSourceTriggerBit(int source) const
{
    return source > 0 && source < modSourceCount ? sourceTriggerBits[source] : 0;
}

// Finds the bit a selector's choice needs, 0 for none. For a value selector the choice is a row of
// the value list and is translated first: with the value sources 1, 3 and 4, choice 2 means source
// 4.
int AM_ParaMan::getSelectionTriggerBit(const AM_ParameterInfo& selector, int selected) const
{
    if (selected == 0)
        return 0;
    int source = selected;
    if (selector.flags & AM_ParamFlag_ValueSelector)
        source = selected >= 0 && selected < modValueCount ? valueSources[selected] : 0;
    return getSourceTriggerBit(source);
}

// A switched-off module should not keep its sources triggered, so its selectors don't count.
// Without an owner the selector counts.
bool AM_ParaMan::isSelectorCounted(const AM_ParameterInfo& selector)
{
    AM_AudioObject* owner = moduleAt(selector.moduleIndex);
    return !owner || owner->isActive(owner->getModuleIndex());
}

// Builds all counts and both words anew from the present selections instead of correcting them one
// by one, so it can be called after any change of selectors or of active modules. With
// resetInactive, selectors of inactive modules fall back to their defaults.
void AM_ParaMan::recomputeTriggerBits(bool resetInactive)
{
    for (std::atomic<int>& count : triggerCounts)
        count.store(0);
    if (AM_ProcessInfo* pi = info()) {
        storeShared(pi->triggerWords[0], 1.0f);
        storeShared(pi->triggerWords[1], 1.0f);
    }
    if (!data || data->count == 0)
        return;
    // Backwards from the first core parameter, wrapping: the selectors of the modules that use sources are seen
    // before those of trigger-driven sources, whose activity depends on the bits set so far.
    const int n = data->count;
    // Example with 100 parameters and start 90: the order is 90 down to 0, then 99 down to 91, so
    // each is visited once.
    const int start = std::clamp(firstCoreIndex, 0, n - 1);
    for (int visited = 0; visited < n; ++visited) {
        int j = start - visited;
        if (j < 0)
            j += n;
        const AM_ParameterInfo& p = data->info[j];
        if (!(p.flags & AM_ParamFlag_ModSelector))
            continue;
        void* address = loadShared(data->addresses[j]);
        const int selected = address && p.baseType() == k_integer
                                 ? loadShared(*static_cast<int32_t*>(address))
                                 : roundWhole(loadShared(data->values[j]));
        if (selected == 0)
            continue;
        if (isSelectorCounted(p)) {
            if (const int bit = getSelectionTriggerBit(p, selected))
                setTriggerBit(bit, true);
        } else if (resetInactive) {
            // Written straight to the table and the variable, so the module gets no
            // parameterChanged call for it.
            storeShared(data->values[j], p.defaultValue);
            writeVariable(j, p.defaultValue);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Meters

void AM_ParaMan::buildMeterList()
{
    meterCount = 0;
    meterCounter = 0;
    // An interval set before the tables were built is kept; only 0 takes the default.
    if (meterInterval.load() == 0)
        meterInterval.store(kDefaultMeterInterval);
    if (!data)
        return;
    int meters = 0;
    for (int j = 0; j < data->count; ++j)
        if (data->info[j].baseType() == k_meter)
            ++meters;
    // At least one entry is allocated, so the arrays exist even in a product without meters. The
    // last values start at 0, so a meter resting at 0 is not reported at first.
    meterList = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(meters, 1)));
    meterLast = std::make_unique<float[]>(static_cast<size_t>(std::max(meters, 1)));
    for (int j = 0; j < data->count; ++j)
        if (data->info[j].baseType() == k_meter) {
            meterList[meterCount] = j;
            meterLast[meterCount] = 0.0f;
            ++meterCount;
        }
}

void AM_ParaMan::setMeterReportInterval(int samples) { meterInterval.store(samples); }

// Reports the meters that moved since the last call. Values are noted even while there is no
// listener, so one added later hears of the next changes, not of old ones.
void AM_ParaMan::reportMeters(int interval)
{
    AM_ParameterChangeListener* listener = changeListener.load();
    for (int m = 0; m < meterCount; ++m) {
        const int index = meterList[m];
        const float value = readVariableFloat(index);
        if (value == meterLast[m])
            continue;
        if (listener)
            listener->parameterChanged(index, value);
        meterLast[m] = value;
    }
    // The remainder is kept so that the reports don't drift: 700 samples counted at an interval of
    // 512 leave 188 for the next one. The interval must not be 0.
    meterCounter %= interval;
}

// Packs a level into four bits: 0 for no meter, 1 for silence, 2 to 15 for signal. 0.5 gives 2 + 6
// = 8, and 1.0 gives 15.
int AM_ParaMan::levelNibble(float level) const
{
    if (level < 0.0f)
        return 0; // no meter on this channel
    if (level > 1.0f)
        return 15;
    if (level >= 0.001f)
        return 2 + static_cast<int>(level * 13.0f);
    return 1;
}

void* AM_ParaMan::getParameterData(int localIndex)
{
    if (localIndex != localCore(Core_Levels)) {
        AM_STD::debugPrint("AM_ParaMan::getParameterData ( int id ) wrong id!!!|n");
        return nullptr;
    }
    // One byte per channel, input in the upper half and output in the lower: an input of 0.5 and a
    // silent output give 0x81. Without a meter source all bytes are 0. The array belongs to this
    // object, and the next call overwrites it.
    for (int i = 0; i < 16; ++i) {
        const float in = meterSource ? meterSource->getInputMeter(i) : -1.0f;
        const float out = meterSource ? meterSource->getOutputMeter(i) : -1.0f;
        levels[i] = static_cast<uint8_t>(levelNibble(in) << 4 | levelNibble(out));
    }
    return levels;
}

// ---------------------------------------------------------------------------------------------------------------
// The manager's own parameters

const AM_ParameterInfo* AM_ParaMan::getParameterDescriptor(int local)
{
    // All but the coordinates and usage meters are built in the one scratch record, so a caller
    // must copy such a description before it asks for the next.
    if (local < 0 || local >= ownParameterCount())
        return nullptr;
    if (local < coordinates)
        return &kCoordinateInfo[local];
    // Before the tables exist the number of parameters is unknown. assignSlotsAndLists sets the
    // real maximum in the live table later.
    const int referenceMaximum = data ? data->count - 1 : 0;
    if (local < localUsageMeter(0)) {
        // Three parameters per pair: target and two amounts. With 4 targets per coordinate,
        // relative 17 is pair 5, thus coordinate 1 (the Y of pad 1), target 2 and the second
        // amount: "MR22", "XY1 Down2".
        const int relative = local - coordinates;
        const int pair = relative / 3;
        const int coordinate = pair / targetsPerCoordinate;
        const int e = coordinate + 1;
        const int t = pair % targetsPerCoordinate + 1;
        const int pad = coordinate / 2 + 1;
        const bool isX = (coordinate % 2) == 0;
        switch (relative % 3) {
        case 0:
            scratch = {local, "", "", k_parameterReference, -1.0f, static_cast<float>(referenceMaximum), -1.0f,
                       kReferenceFlags, -1, local, -1};
            AM_STD::sprintv(scratch.shortName, sizeof scratch.shortName, "MT%d%d", e, t);
            AM_STD::sprintv(scratch.longName, sizeof scratch.longName, isX ? "XY%d TargetX%d" : "XY%d TargetY%d",
                            pad, t);
            break;
        case 1:
            // With the defaults of 50 here and -50 for the opposite side, the full way adds 50 at
            // one end and takes 50 off at the other.
            scratch = {local, "", "", k_continuous, -100.0f, 100.0f, 50.0f, kAmountFlags, -1, local, -1};
            AM_STD::sprintv(scratch.shortName, sizeof scratch.shortName, "ML%d%d", e, t);
            AM_STD::sprintv(scratch.longName, sizeof scratch.longName, isX ? "XY%d Right%d" : "XY%d Up%d", pad, t);
            break;
        default:
            scratch = {local, "", "", k_continuous, -100.0f, 100.0f, -50.0f, kAmountFlags, -1, local, -1};
            AM_STD::sprintv(scratch.shortName, sizeof scratch.shortName, "MR%d%d", e, t);
            AM_STD::sprintv(scratch.longName, sizeof scratch.longName, isX ? "XY%d Left%d" : "XY%d Down%d", pad,
                            t);
            break;
        }
        return &scratch;
    }
    if (local < localUsageMeter(2))
        return &kUsageInfo[local - localUsageMeter(0)];
    if (local < localCore(Core_SBase)) {
        // Five parameters per matrix slot: relative 12 is the third parameter of slot 3, "MMD3",
        // "Matrix3 Depth".
        const int relative = local - localMatrix(0, 0);
        const int slot = relative / 5 + 1;
        static constexpr const char* kShort[5] = {"MMT%d", "MMS%d", "MMD%d", "MMVS%d", "MMVD%d"};
        static constexpr const char* kLong[5] = {"Matrix%d Target", "Matrix%d Source", "Matrix%d Depth",
                                                 "Matrix%d ViaSrc", "Matrix%d Via"};
        switch (relative % 5) {
        case 0:
            scratch = {local, "", "", k_parameterReference, -1.0f, static_cast<float>(referenceMaximum), -1.0f,
                       kReferenceFlags, -1, local, -1};
            break;
        case 1:
        case 3:
            scratch = {local, "", "", k_integer, 0.0f, 0.0f, 0.0f, kSelectorFlags, -1, local, -1};
            break;
        default:
            scratch = {local, "", "", k_continuous, -100.0f, 100.0f, 0.0f, kDepthFlags, -1, local, -1};
            break;
        }
        AM_STD::sprintv(scratch.shortName, sizeof scratch.shortName, kShort[relative % 5], slot);
        AM_STD::sprintv(scratch.longName, sizeof scratch.longName, kLong[relative % 5], slot);
        return &scratch;
    }
    const int core = local - localCore(Core_SBase);
    scratch = kCoreInfo[core];
    scratch.index = local;
    scratch.localIndex = local;
    // One host, known by its name, starts with the layout "stereo 1+2" instead of the automatic
    // one.
    if (core == Core_ChLay && audioMan && AM_STD::Strcmp(audioMan->getHostName(), "Live") == 0)
        scratch.defaultValue = 2.0f;
    return &scratch;
}

// Gives the variable behind each local parameter. Null is a valid answer: the parameter then has
// no variable, and setParam passes its changes to parameterChanged.
void* AM_ParaMan::getParameterAddress(int local)
{
    if (local < 0 || local >= ownParameterCount())
        return nullptr;
    if (local < coordinates)
        return &coordinateValues[local];
    AM_ProcessInfo* pi = info();
    if (local < localUsageMeter(0)) {
        // The amounts lie in the data block itself, so layoutData must have run before
        // buildLiveTable asks for these addresses.
        if (!data || !data->xyTargets)
            return nullptr;
        const int relative = local - coordinates;
        AM_XYTargetRecord& record = data->xyTargets[relative / 3];
        switch (relative % 3) {
        case 1:
            return &record.upRight;
        case 2:
            return &record.downLeft;
        // A target has no direct address on purpose of the data path: its changes go through
        // xyChanged, which checks the parameter before the record takes it.
        default:
            return nullptr;
        }
    }
    if (local < localUsageMeter(2))
        return pi ? &pi->triggerWords[local - localUsageMeter(0)] : nullptr;
    if (local < localCore(Core_SBase)) {
        const int relative = local - localMatrix(0, 0);
        const int slot = relative / 5;
        // The engine may offer fewer matrix slots than are described here; the rest have no
        // variable.
        if (!pi || !pi->matrixSlots || slot >= pi->matrixSlotCount)
            return nullptr;
        AM_MatrixSlot& record = pi->matrixSlots[slot];
        switch (relative % 5) {
        case 1:
            return &record.source;
        case 2:
            return &record.depth;
        case 3:
            return &record.viaSource;
        case 4:
            return &record.viaDepth;
        default:
            return nullptr;
        }
    }
    switch (local - localCore(Core_SBase)) {
    case Core_SBase:
        return pi ? &pi->clockRateIndex : nullptr;
    case Core_Swing:
        return pi ? &pi->swing : nullptr;
    case Core_SLite:
        return pi ? &pi->clockGate : nullptr;
    case Core_STrig:
        return pi ? &pi->clockRestartEnable : nullptr;
    case Core_SelMod:
        return &selectedModule;
    case Core_PForm:
        return &patchFormat;
    case Core_PComp:
        return &patchCompression;
    case Core_PName:
        return &patchNamed;
    case Core_PFold:
        return patchFolder;
    case Core_PFile:
        return patchFile;
    case Core_GFile:
        return guiFile;
    case Core_GScale:
        return &guiScale;
    case Core_MetaA:
        return metaTexts[0].get();
    case Core_MetaD:
        return metaTexts[1].get();
    case Core_MetaH:
        return metaTexts[2].get();
    case Core_ChLay:
        return pi ? &pi->channelLayout : nullptr;
    case Core_SurrO:
        return pi ? &pi->surroundOptions : nullptr;
    case Core_MidiLed:
        return meterSource ? meterSource->getMidiActivityAddress() : nullptr;
    case Core_ChanMet:
        return meterSource ? meterSource->getChannelMeterAddress() : nullptr;
    case Core_LED:
        return &ledColour;
    case Core_PAGE:
        return &page;
    case Core_MidiL:
        return &midiLearnMode;
    case Core_MidiT:
        return &midiType;
    case Core_MidiC:
        return midiCommand;
    case Core_PagesOn:
        return &pagesOn;
    case Core_Slice:
        return pi ? pi->slice : nullptr;
    default: // Levels (computed on request) and Rev
        return nullptr;
    }
}

int AM_ParaMan::getValueNames(int index, const AM_ValueName** names)
{
    if (!names || !data || index < 0 || index >= data->count)
        return 0;
    *names = nullptr;
    const AM_ParameterInfo& p = data->info[index];
    if (p.flags & AM_ParamFlag_ModSelector) {
        const bool values = (p.flags & AM_ParamFlag_ValueSelector) != 0;
        const int rows = values ? modValueCount : modSourceCount;
        // The source rows are 32-byte records whose name comes first: they read as value-name rows.
        *names = reinterpret_cast<const AM_ValueName*>(values ? modValues.get() : modSources.get());
        // The number of names follows the selector's own maximum, not the table: a selector
        // limited to 5 gets the 6 names from 0 to 5.
        return std::clamp(static_cast<int>(loadShared(data->info[index].maxValue)) + 1, 0, rows);
    }
    if (p.baseType() != k_integer)
        return 0;
    // Names of another module's parameter come from that module, which knows it by its local
    // index.
    if (p.moduleIndex != getModuleIndex()) {
        AM_AudioObject* owner = moduleAt(p.moduleIndex);
        return owner ? owner->getValueNames(p.localIndex, names) : 0;
    }
    switch (p.localIndex - localCore(Core_SBase)) {
    case Core_SBase:
        return listOf(kSwingBaseNames, names);
    case Core_PForm:
        return listOf(kPatchFormatNames, names);
    case Core_PComp:
        return listOf(kPatchCompressionNames, names);
    case Core_ChLay:
        return listOf(kChannelLayoutNames, names);
    case Core_SurrO:
        return listOf(kSurroundNames, names);
    case Core_MidiL:
        return listOf(kMidiLearnNames, names);
    case Core_MidiT:
        return listOf(kMidiTypeNames, names);
    default:
        return 0;
    }
}

// Handles a change in one XY triple. It runs only for local indices within the triples, so
// targetsPerCoordinate is at least 1 here.
void AM_ParaMan::xyChanged(int local, float* value)
{
    const int relative = local - coordinates;
    const int pair = relative / 3;
    const int coordinate = pair / targetsPerCoordinate;
    const int target = pair % targetsPerCoordinate;
    if (relative % 3 != 0) {
        setModulationAssignment(coordinate, target, -2); // an amount changed: the offset follows it
        return;
    }
    if (!data)
        return;
    const int index = firstOwnIndex + local;
    int wanted = value ? roundWhole(*value) : roundWhole(loadShared(data->values[index]));
    // A target must be a continuous parameter, since the offsets are added to a float variable,
    // and its index must not be below the number of triple parameters. -1 passes as "none".
    if (wanted != -1 && (wanted < coordinates * targetsPerCoordinate * 3 || wanted >= data->count ||
                         data->info[wanted].baseType() != k_continuous)) {
        wanted = -1;
        // The refusal goes back through the argument, and setParam then stores -1 in the table.
        if (value)
            *value = -1.0f;
    }
    setModulationAssignment(coordinate, target, wanted);
}

void AM_ParaMan::matrixTargetChanged(int local, float* value)
{
    if (!data)
        return;
    const int slot = (local - localMatrix(0, 0)) / 5;
    const int index = firstOwnIndex + local;
    int wanted = value ? roundWhole(*value) : roundWhole(loadShared(data->values[index]));
    if (wanted != -1) {
        // Besides being continuous, a matrix target must not lie before this parameter in the
        // table, and below, a module that reports a negative channel count is refused too.
        bool refused = wanted < local || wanted >= data->count || data->info[wanted].baseType() != k_continuous;
        if (!refused) {
            AM_AudioObject* owner = moduleAt(data->info[wanted].moduleIndex);
            refused = owner && owner->getNumChannels() < 0;
        }
        if (refused) {
            wanted = -1;
            if (value)
                *value = -1.0f;
        }
    }
    AM_ProcessInfo* pi = info();
    if (pi && pi->matrixSlots && slot < pi->matrixSlotCount)
        storeShared(pi->matrixSlots[slot].target, static_cast<int32_t>(wanted));
    // Asked for after a refusal as well, because the slot's old target has just been replaced by
    // -1.
    if (audioMan)
        audioMan->requestModulationRebuild();
}

// Sorts a change by its local index. The coordinates need no work here, since applyXYOffsets reads
// them in each sub-block that it runs.
void AM_ParaMan::parameterChanged(int* localIndex, float* value, float* extra)
{
    static_cast<void>(extra);
    if (!localIndex)
        return;
    const int local = *localIndex;
    if (local >= coordinates && local < localUsageMeter(0)) {
        xyChanged(local, value);
    } else if (local >= localMatrix(0, 0) && local < localCore(Core_SBase)) {
        // Of the five parameters of a slot only the target needs checking and a rebuild; the other
        // four are read from their variables.
        if ((local - localMatrix(0, 0)) % 5 == 0)
            matrixTargetChanged(local, value);
    } else if (local == localCore(Core_PAGE)) {
        AM_STD::debugPrint("PARAMAN PAGE %d", value ? roundWhole(*value) : page);
    } else if (local == localCore(Core_MidiC)) {
        AM_STD::debugPrint("MIDI Learn Command");
        // The command is a pair: parameter index, then 0 to unlearn or 1 to learn. Other commands
        // do nothing.
        const int parameter = midiCommand[0];
        const int command = midiCommand[1];
        if (!audioMan)
            return;
        if (command == 0)
            audioMan->MIDIUnLearn(parameter);
        else if (command == 1)
            audioMan->startMIDILearn(parameter);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Messages, state version, look-ups and meta texts

void AM_ParaMan::receiveMessage(AM_Object* sender, int message, int value, void* messageData)
{
    if (message == AM_Message_ReadStateText && messageData) {
        // A module preset: the text applies to the module given as value.
        char* text = static_cast<char*>(messageData);
        // The text is read as if the given module were selected; the user's own selection is put
        // back afterwards. The length passed on includes the closing zero.
        const int saved = selectedModule;
        selectedModule = value;
        readState(text, static_cast<int>(std::strlen(text)) + 1, 2);
        selectedModule = saved;
    } else if (message == AM_Message_StateVersionChanged) {
        // Quiet, because the change arrived as a message: sending it again would go round in
        // circles.
        setStateVersion(static_cast<unsigned>(value), true);
    }
    AM_ParameterInterface::receiveMessage(sender, message, value, messageData);
}

void AM_ParaMan::setStateVersion(unsigned version, bool quiet)
{
    // Sent before the new version is stored and only when it differs, so setting the same version
    // twice sends nothing.
    if (!quiet && version != stateVersion)
        sendMessage(0, AM_Message_StateVersionChanged, static_cast<int>(version), nullptr);
    stateVersion = version;
    if (AM_ProcessInfo* pi = info())
        pi->versionNumber = static_cast<int32_t>(version);
}

int AM_ParaMan::findModule(const char* name)
{
    if (!name)
        return -1;
    if (AM_STD::Strcmp(name, "Current") == 0)
        return currentModule;
    if (AM_STD::Strcmp(name, "Selected") == 0) {
        // The module a state is being read for comes before the one selected by the user. Module 0
        // does not count as a selection and gives the current module.
        const int selected = stateReadModule >= 0 ? stateReadModule : selectedModule;
        return selected > 0 ? selected : currentModule;
    }
    const int count = moduleTableSize;
    for (int k = 0; k < count; ++k) {
        // The search starts behind the last hit and wraps: with 5 modules and last hit 3 it tries
        // 4, 0, 1, 2, 3. Names looked up in tree order are found at once, and modules with equal
        // names are found in turn.
        const int m = (lastFoundModule + 1 + k) % count;
        AM_AudioObject* module = moduleAt(m);
        if (module && AM_STD::Strcmp(module->getLongName(), name) == 0) {
            lastFoundModule = m;
            return m;
        }
    }
    return -1;
}

int AM_ParaMan::findParameterInModule(int module, const char* name)
{
    if (!data || !name || module < 0 || module >= moduleTableSize || moduleFirstParameter[module] < 0)
        return -1;
    const int first = moduleFirstParameter[module];
    const int count = moduleParameterCount[module];
    // Unlike findModule, the search starts at the last hit itself. With first 20, count 5 and last
    // hit 23 it tries 23, 24, 20, 21, 22. A hit in another module is no use here, so the search
    // then starts at the module's first parameter.
    const bool inModule = lastFoundParameter >= first && lastFoundParameter < first + count;
    const int start = inModule ? lastFoundParameter - first : 0;
    for (int k = 0; k < count; ++k) {
        const int j = first + (start + k) % count;
        if (AM_STD::Strcmp(data->info[j].longName, name) == 0) {
            lastFoundParameter = j;
            return j;
        }
    }
    return -1;
}

int AM_ParaMan::getReadPosition() { return readPosition; }
void AM_ParaMan::setReadPosition(int position) { readPosition = position; }
void AM_ParaMan::enableStateOptions(bool on) { stateOptions = on; }

void AM_ParaMan::allocateMetaText(int author, int description, int usage)
{
    const int wanted[3] = {author, description, usage};
    for (int i = 0; i < 3; ++i) {
        // The buffers only grow: one that is already large enough keeps its address and its text.
        if (metaCapacities[i] >= wanted[i])
            continue;
        // The new buffer is cleared and the old text is not copied, so a caller that enlarges it
        // must write the text again.
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(wanted[i]) + 16);
        // The parameter table points at the buffer: move it before the old one goes.
        if (data)
            setParameterPointer(firstOwnIndex + localCore(static_cast<CoreParameter>(Core_MetaA + i)), buffer.get());
        // Frees the old buffer, so pointers from an earlier getMetaText end here.
        metaTexts[i] = std::move(buffer);
        metaCapacities[i] = wanted[i] + 16;
    }
}

const char* AM_ParaMan::getMetaText(int which) const
{
    return which >= 0 && which < 3 ? metaTexts[which].get() : nullptr;
}

int AM_ParaMan::getMetaCapacity(int which) const { return which >= 0 && which < 3 ? metaCapacities[which] : 0; }
