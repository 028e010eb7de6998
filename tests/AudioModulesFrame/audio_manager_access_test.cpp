// Parameter and module access of the audio manager: index mapping and range checks, type rules, look-ups by
// name, data blocks, preset adapters, developer flags, render mode, modulation routing, pages and programs.

#include "audio_manager_test_product.h"

#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "AudioModulesFrame/AM_SharedInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace amtest;

namespace {

// A parameter sink that records what reaches it.
class SinkSpy : public AM_ParameterInterface {
public:
    explicit SinkSpy(AM_AudioMan* owner) : AM_ParameterInterface(owner, "Spy: Spy") {}
    void setParam(int index, float value, float, bool) override { calls.emplace_back(index, value); }
    char* writeState(int* length, const char*) override
    {
        *length = 0;
        return nullptr;
    }
    void readState(char*, int, int) override {}
    uint8_t* packBinaryChunks(int* length) override
    {
        *length = 0;
        return nullptr;
    }
    // Keeps the pointer itself, not the bytes, so a test can check which block arrived; it is good
    // only as long as the block's owner lives.
    void selectProgram(const uint8_t* packed) override { programs.push_back(packed); }

    std::vector<std::pair<int, float>> calls;
    std::vector<const uint8_t*> programs;
};

// An adapter with the least behaviour the interface allows. It counts nothing; the test that uses
// it cares about its name and its place in the engine's table.
class CountingAdapter : public PresetAdapter {
public:
    explicit CountingAdapter(const char* name) : PresetAdapter(name) {}
    bool translateModule(const char*) override { return false; }
    const char* translateParameter(const char* name) override { return name; }
    void end() override {}
    bool hasDefaults() override { return true; }
    void begin() override {}
};

// A prepared engine with three passthrough modules, which take module indices from 2 up. Two of
// them share the short name "Dup", so that look-ups of an ambiguous name can be tested. Modulation
// slots exist only when a test asks for them.
struct AccessEngine {
    explicit AccessEngine(int matrixSlots = 0)
        : engine(
              [](TestProduct& p) {
                  p.addPass("Pass: Passthrough");
                  p.addPass("Dup: One");
                  p.addPass("Dup: Two");
              },
              matrixSlots)
    {
        engine.setup();
        engine.prepare();
    }
    // Gives the index in the internal numbering, or -1 when nothing is found, which is why callers
    // assert that it is not negative before using it.
    int indexOf(const char* module, const char* parameter)
    {
        AM_ParameterInfo* record = engine.findParameter(module, parameter);
        return record ? record->index : -1;
    }
    TestProduct engine;
};

// Records the engine's calls to its host. The callback is a plain function, so the object travels
// as the user pointer and must outlive the engine's use of it.
struct HostCalls {
    static int record(int code, int value, void* user)
    {
        static_cast<HostCalls*>(user)->calls.emplace_back(code, value);
        return 0;
    }
    std::vector<std::pair<int, int>> calls;
};

} // namespace

TEST(AudioManagerAccess, IntegerValuesAreRoundedAndUnchangedValuesStayAway)
{
    AccessEngine e;
    const int mode = e.indexOf("Pass", "Mode");
    const int gain = e.indexOf("Pass", "Gain");
    ASSERT_GE(mode, 0);
    SinkSpy spy(&e.engine);
    e.engine.setParameterSink(&spy);
    // Halves round upwards, not away from zero: 2.5 becomes 3 but -2.5 becomes -2. Gain is not an
    // integer parameter, so its 2.5 arrives as it is.
    struct Case {
        int index;
        float value;
        float reaching;
    } cases[] = {{mode, 2.5f, 3.0f}, {mode, -2.5f, -2.0f}, {mode, 1.49f, 1.0f}, {gain, 2.5f, 2.5f}};
    for (const Case& c : cases) {
        spy.calls.clear();
        e.engine.setParameterValue(c.index, c.value, false);
        ASSERT_EQ(spy.calls.size(), 1u) << c.value;
        EXPECT_EQ(spy.calls[0].first, c.index);
        EXPECT_EQ(spy.calls[0].second, c.reaching) << c.value;
        EXPECT_EQ(e.engine.getLastSetParameter(), c.index);
    }
    // Mode holds 0 and Gain 1 in the parameter manager: setting those values again reaches nobody.
    spy.calls.clear();
    // 0.2 is rounded to 0 before it is compared with the stored value, so it counts as unchanged.
    // The spy took the earlier values without storing them, which is why the parameter manager
    // still holds its initial ones.
    e.engine.setParameterValue(mode, 0.2f, false);
    e.engine.setParameterValue(gain, 1.0f, false);
    EXPECT_TRUE(spy.calls.empty());
    // The spy is destroyed before the engine, as it was declared later, so the engine must get its
    // own sink back or it would keep a dangling pointer.
    e.engine.setParameterSink(e.engine.getParaMan());
}

TEST(AudioManagerAccess, MetersCannotBeSet)
{
    AccessEngine e;
    LogCapture log;
    const int meter = e.indexOf("PCore", "ModU1");
    ASSERT_GE(meter, 0);
    const float before = e.engine.getParameterValue(meter, false);
    e.engine.setParameterValue(meter, 2.0f, false);
    EXPECT_TRUE(log.contains("type = k_meter!"));
    EXPECT_EQ(e.engine.getParameterValue(meter, false), before);
}

TEST(AudioManagerAccess, IndicesFromOutsideAreRangeChecked)
{
    AccessEngine e;
    // The two counts belong to two numberings: false asks for the internal parameters, true for
    // the published ones. Each has its own upper bound in the checks below.
    const int count = e.engine.getNumParameters(false);
    const int published = e.engine.getNumParameters(true);
    ASSERT_GT(count, 0);
    ASSERT_GT(published, 0);
    SinkSpy spy(&e.engine);
    e.engine.setParameterSink(&spy);
    // The value equal to the count is the first index past the end, the one an off-by-one check
    // would let through.
    for (int bad : {-1, count, count + 1000, -1000000}) {
        EXPECT_EQ(e.engine.getParameterInfo(bad, false), nullptr) << bad;
        EXPECT_EQ(e.engine.getParameterValue(bad, false), 0.0f);
        e.engine.setParameterValue(bad, 1.0f, false);
        EXPECT_EQ(e.engine.getPublishedIndex(bad), -1);
        EXPECT_EQ(e.engine.getParameterValueComplex(bad), nullptr);
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(e.engine.getParameterValueNames(bad, &names, false), 0);
    }
    for (int bad : {-1, published, published + 7}) {
        EXPECT_EQ(e.engine.getInternalIndex(bad), -1) << bad;
        EXPECT_EQ(e.engine.getParameterInfo(bad, true), nullptr) << bad;
        e.engine.setParameterValue(bad, 1.0f, true);
    }
    EXPECT_TRUE(spy.calls.empty());
    e.engine.setParameterSink(e.engine.getParaMan());

    // Published and internal numbering map onto each other.
    for (int p = 0; p < published; ++p) {
        const int internal = e.engine.getInternalIndex(p);
        ASSERT_GE(internal, 0);
        EXPECT_EQ(e.engine.getPublishedIndex(internal), p);
        // Both numberings must lead to the same record, not to two equal copies, so the pointers
        // are compared.
        EXPECT_EQ(e.engine.getParameterInfo(p, true), e.engine.getParameterInfo(internal, false));
    }
}

TEST(AudioManagerAccess, LookUpsByName)
{
    AccessEngine e;
    LogCapture log;
    AM_ParameterInfo* gain = e.engine.findParameter("Pass", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->longName, "Gain");
    EXPECT_EQ(gain->moduleIndex, 2);
    EXPECT_EQ(e.engine.getParameterInfo(gain->index, false), gain);
    // This look-up takes a module index and a position within that module: Mode is at position 1
    // of module 2. A bad position and a bad module both give -1.
    EXPECT_EQ(e.engine.findParameterIndex(2, 1), e.engine.findParameter("Pass", "Mode")->index);
    EXPECT_EQ(e.engine.findParameterIndex(2, 9), -1);
    EXPECT_EQ(e.engine.findParameterIndex(99, 0), -1);
    // Only the first module with a short name is searched.
    EXPECT_EQ(e.engine.findParameter("Dup", "Gain")->moduleIndex, 3);
    EXPECT_EQ(e.engine.findParameter("Pass", "Nope"), nullptr);
    // "Passthro" is longer than the short name and shorter than the long one, so a comparison by
    // prefix in either direction would wrongly find the module.
    EXPECT_EQ(e.engine.findParameter("Passthro", "Gain"), nullptr);
    // Without a module name the first match wins: the Dup modules have a Gain too, but the one in
    // Pass comes before them.
    EXPECT_EQ(e.engine.findParameterByName("Gain"), gain);
    EXPECT_EQ(e.engine.findParameterByName("GainGainGain"), nullptr);

    AM_AudioObject* byLong = e.engine.getModuleByName("Passthrough");
    AM_AudioObject* byShort = e.engine.getModuleByName("Pass");
    ASSERT_NE(byLong, nullptr);
    EXPECT_EQ(byLong, byShort);
    EXPECT_EQ(byLong, e.engine.passes[0]);
    // Both calls return the same module, so the log is what shows which name matched; the second
    // message carries the "(shortname)" mark.
    EXPECT_TRUE(log.contains("AM_AudioMan::getModuleByName found Pass: Passthrough"));
    EXPECT_TRUE(log.contains("AM_AudioMan::getModuleByName found Pass: Passthrough (shortname)"));
    EXPECT_EQ(e.engine.getModuleByName("Nothing"), nullptr);

    EXPECT_EQ(e.engine.getModSourceIndex("ModWhl"), 1);
    EXPECT_EQ(e.engine.getModSourceIndex("Xpress"), 4);
    // An unknown name gives 0 and not -1, so a caller cannot tell it from a source whose index is
    // 0.
    EXPECT_EQ(e.engine.getModSourceIndex("no such source"), 0);
}

TEST(AudioManagerAccess, ParameterRecordEditsByName)
{
    AccessEngine e;
    LogCapture log;
    AM_ParameterInfo* gain = e.engine.findParameter("Pass", "Gain");
    // Hiding clears one flag and sets another: the parameter leaves the published set and is
    // marked as belonging to module presets only.
    e.engine.hideParameter("Pass", "Gain");
    EXPECT_FALSE(gain->hasFlags(AM_ParamFlag_Published));
    EXPECT_TRUE(gain->hasFlags(AM_ParamFlag_ModulePresetOnly));
    e.engine.exposeParameter("Pass", "Gain");
    EXPECT_TRUE(gain->hasFlags(AM_ParamFlag_Published));
    // The amount is added to the present maximum, not put in its place: 10 + 5 = 15.
    e.engine.addToParameterMax("Pass", "Gain", 5.0f);
    EXPECT_EQ(gain->maxValue, 15.0f);
    // The source's name is turned into its index, and that index becomes the parameter's default
    // value; here "PitchW" gives 2.
    e.engine.setDefaultModSource("Pass", "Gain", "PitchW");
    EXPECT_EQ(gain->defaultValue, 2.0f);

    // An unknown name is not an error for the caller: the call returns normally and leaves a
    // message in the log.
    e.engine.hideParameter("Pass", "Nope");
    EXPECT_TRUE(log.contains("couldn't hide Pass Nope"));
    e.engine.exposeParameter("Nope", "Gain");
    EXPECT_TRUE(log.contains("Couldn't find param object Nope Gain"));
}

TEST(AudioManagerAccess, DataBlocksAreCopiedWithinTheirSize)
{
    AccessEngine e;
    LogCapture log;
    const int blob = e.indexOf("Pass", "Blob");
    ASSERT_GE(blob, 0);
    PassModule* pass = e.engine.passes[0];
    // One byte more than the block's eight, so that the oversized call below has a source that
    // really is nine bytes long.
    const uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    e.engine.setParameterValueComplex(blob, bytes, 4);
    EXPECT_EQ(std::memcmp(pass->state()->blob, bytes, 4), 0);
    // Byte 5 of the source was not copied: a short size leaves the rest of the block as it was.
    EXPECT_EQ(pass->state()->blob[4], 0);
    e.engine.setParameterValueComplex(blob, bytes, 0); // 0: the whole block
    EXPECT_EQ(std::memcmp(pass->state()->blob, bytes, 8), 0);
    EXPECT_EQ(e.engine.getParameterValueComplex(blob), pass->state()->blob);

    // All zeros, while the block holds 1 to 8, so a refused copy that went through even in part
    // would show in the comparison below.
    const uint8_t other[9] = {};
    e.engine.setParameterValueComplex(blob, other, 9);
    EXPECT_TRUE(log.contains("COMPLEX PARAM TOO BIG"));
    e.engine.setParameterValueComplex(blob, other, -1);
    e.engine.setParameterValueComplex(blob, nullptr, 4);
    EXPECT_TRUE(log.contains("AM_AudioMan::setParameterValueComplex with NULL data"));
    EXPECT_EQ(std::memcmp(pass->state()->blob, bytes, 8), 0);
    // Not a data block: ignored.
    e.engine.setParameterValueComplex(e.indexOf("Pass", "Gain"), other, 4);
    EXPECT_EQ(e.engine.getParameterValueComplex(e.indexOf("Pass", "Gain")), nullptr);
}

TEST(AudioManagerAccess, SixteenPresetAdaptersAtMost)
{
    AccessEngine e;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "Other" + std::to_string(i);
        // The result is the slot the adapter was stored in, 0 to 15. A stored adapter belongs to
        // the engine, so the test does not delete it.
        EXPECT_EQ(e.engine.addPresetAdapter(new CountingAdapter(name.c_str())), i);
    }
    auto* extra = new CountingAdapter("Extra");
    EXPECT_EQ(e.engine.addPresetAdapter(extra), -1);
    delete extra; // not stored: still ours
    EXPECT_STREQ(e.engine.findPresetAdapter("Other7")->getNameText(), "Other7");
    EXPECT_EQ(e.engine.findPresetAdapter("Extra"), nullptr);
    EXPECT_EQ(e.engine.findPresetAdapter(nullptr), nullptr);
}

TEST(AudioManagerAccess, DeveloperFlags)
{
    AccessEngine e;
    // Cleared first, so that the 1 read back can only come from setting flag 0, which is passed on
    // to the plug-in's info record.
    e.engine.getPluginInfo()->editorFlag = 0;
    e.engine.setDebugFlag(0, 1);
    EXPECT_EQ(e.engine.getPluginInfo()->editorFlag, 1);
    // Numbers outside the flags are ignored when set and read as 0.
    e.engine.setDebugFlag(7, 1);
    e.engine.setDebugFlag(-1, 1);
    EXPECT_EQ(e.engine.getDebugFlag(7), 0);
    EXPECT_EQ(e.engine.getDebugFlag(-1), 0);

    LogCapture log;
    // Setting flag 2 lists the parameters, and the list must go to the log alone; the captured
    // standard output has to stay empty.
    testing::internal::CaptureStdout();
    e.engine.setDebugFlag(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.contains("main:CcOp:\"Output\"\t\t//main: Main Loop Circuit->Output"));
    EXPECT_TRUE(log.contains("Pass:Gain:\"Gain\"\t\t//Pass: Passthrough->Gain"));
    EXPECT_EQ(e.engine.getDebugFlag(2), 1);
}

TEST(AudioManagerAccess, RenderModeChangesAreBroadcastOnce)
{
    AccessEngine e;
    LogCapture log;
    e.engine.setRenderMode(1);
    e.engine.setRenderMode(1);
    e.engine.setRenderMode(-1);
    EXPECT_EQ(e.engine.getRenderMode(), -1);
    // Three calls make two broadcasts: the second 1 changes nothing and is dropped, while -1 is a
    // mode like any other and is passed on.
    EXPECT_EQ(e.engine.passes[0]->renderModes, (std::vector<int>{1, -1}));
    EXPECT_EQ(log.count("AM_Message_RenderModeChanged!"), 2);
}

TEST(AudioManagerAccess, OnlyContinuousTargetsAreRouted)
{
    AccessEngine e(2);
    AM_ProcessInfo* info = e.engine.getProcessInfo();
    const int gain = e.indexOf("Pass", "Gain");
    const int mode = e.indexOf("Pass", "Mode");
    // The slot that must be refused comes first. If Mode were routed too, the counts below would
    // be 2 and the lists would start with slot 0.
    info->matrixSlots[0].target = mode;
    info->matrixSlots[1].target = gain;
    e.engine.requestModulationRebuild();
    HostBuffers in(2, 16), out(2, 16);
    e.engine.runBlock(in.ptr(), out.ptr(), 16); // the next block rebuilds first

    ASSERT_EQ(info->flaggedModuleCount, 1); // the main circuit
    EXPECT_EQ(info->slotCountsA[0], 1);
    EXPECT_EQ(info->slotCountsB[0], 1);
    // This entry is a slot number, not a count: the single routed slot is slot 1.
    EXPECT_EQ(info->slotListsA[0], 1);
    EXPECT_EQ(info->slotListsB[0], 1);
    const AM_MatrixSlot& routed = info->matrixSlots[1];
    // The slot points straight at the gain in the module's state, so the address is good only as
    // long as that state stays where it is.
    EXPECT_EQ(routed.targetAddress, &e.engine.passes[0]->state()->gain);
    EXPECT_EQ(routed.minimum, 0.0f);
    EXPECT_EQ(routed.maximum, 10.0f);
    // One hundredth of the target's range: (10 - 0) / 100 = 0.1.
    EXPECT_FLOAT_EQ(routed.rangePercent, 0.1f);
    EXPECT_EQ(info->matrixSlots[0].targetAddress, nullptr);

    // A cleared target drops out of the lists.
    info->matrixSlots[1].target = -1;
    // Called directly this time, so the lists change at once, without a request and a block to act
    // on it.
    e.engine.rebuildModulationTables();
    EXPECT_EQ(info->slotCountsA[0], 0);
    EXPECT_EQ(info->slotCountsB[0], 0);
}

// While the last rebuild left every slot list empty the sub-blocks pass the slots by: a slot routed between blocks
// is applied from the next block on, and one cleared again no longer is.
TEST(AudioManagerAccess, SlotsRoutedOrClearedBetweenBlocksActFromTheNextBlock)
{
    AccessEngine e(2);
    AM_ProcessInfo* info = e.engine.getProcessInfo();
    // The slot below uses source 1, so there must be more than one modulation buffer.
    ASSERT_GT(info->modBufferCount, 1);
    AM_MatrixSlot& slot = info->matrixSlots[1];
    // Neither expected result is -1, so a hook that never ran cannot pass for a slot that was not
    // applied.
    int applied = -1;
    // The applied mark has to be read from inside the module's processing, because the engine
    // takes it back before runBlock returns.
    e.engine.passes[0]->process = [&applied](int, int, AM_ProcessInfo& i) { applied = i.matrixSlots[1].applied; };
    HostBuffers in(2, 16), out(2, 16);
    // The first round clears a slot that was never routed; the second clears one that the round
    // before had left routed.
    for (int round = 0; round < 2; ++round) {
        slot.target = -1;
        e.engine.requestModulationRebuild();
        e.engine.runBlock(in.ptr(), out.ptr(), 16);
        EXPECT_EQ(info->slotListsEmpty, 1) << round;
        EXPECT_EQ(applied, 0) << round;

        slot.target = e.indexOf("Pass", "Gain");
        slot.source = 1;
        slot.depth = 50.0f;
        e.engine.requestModulationRebuild();
        e.engine.runBlock(in.ptr(), out.ptr(), 16);
        EXPECT_EQ(info->slotListsEmpty, 0) << round;
        EXPECT_EQ(applied, 1) << round;
        EXPECT_EQ(slot.applied, 0) << round; // taken back after the sub-block
    }
}

TEST(AudioManagerAccess, SelectingAPageSetsThePageParameterAndTellsTheHost)
{
    AccessEngine e;
    HostCalls host;
    e.engine.setHostCallback(HostCalls::record, &host);
    const int page = e.indexOf("PCore", "PAGE");
    ASSERT_GE(page, 0);
    e.engine.selectPage(3);
    EXPECT_EQ(e.engine.getCurrentPage(), 3);
    EXPECT_EQ(e.engine.getParameterValue(page, false), 3.0f);
    // The order matters: the host first hears of the changed page parameter under code 1, then of
    // the new page under code 0.
    EXPECT_EQ(host.calls, (std::vector<std::pair<int, int>>{{1, page}, {0, 3}}));
    e.engine.selectPage(3);
    // Still the two calls from the first selection: choosing the current page again tells the host
    // nothing.
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST(AudioManagerAccess, ProgramsAndPagesComeFromTheSharedRecord)
{
    const uint32_t code = AM_productCode("tPg1");
    AccessEngine e;
    LogCapture log;
    EXPECT_FALSE(e.engine.selectMidiProgram(0, nullptr, 0)); // not registered: no record
    EXPECT_EQ(e.engine.getPageRecord(1), nullptr);
    EXPECT_TRUE(log.contains("can't find page 1"));

    e.engine.registerInstance(code);
    AM_SharedInstance* shared = e.engine.getSharedInstance();
    ASSERT_NE(shared, nullptr);
    std::strcpy(shared->pages[0].name, "Main");
    shared->pages[0].id = 1;
    shared->pages[0].right = 2;
    shared->pageCount = 1;
    const uint8_t* page = e.engine.getPageRecord(1);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(page), "Main");
    // The record is read as raw bytes, with the name at the start, the id at byte 24 and the right
    // neighbour at byte 26. Moving a field in the page struct breaks readers that rely on these
    // offsets.
    EXPECT_EQ(page[24], 1);
    EXPECT_EQ(page[26], 2);

    auto* banks = new AM_MidiBankList;
    for (int program = 0; program < 2; ++program) {
        AM_MidiBankEntry entry;
        entry.bank = 0;
        entry.program = program;
        std::snprintf(entry.name, sizeof entry.name, "0:%d p%d.tvq", program, program);
        entry.packed = std::shared_ptr<uint8_t[]>(new uint8_t[8]());
        entry.packedSize = 8;
        banks->entries.push_back(entry);
    }
    // The exchange puts the new list in place in one atomic step and returns the old one, which is
    // now this code's to delete; deleting null does nothing.
    delete shared->bankList.exchange(banks);
    SinkSpy spy(&e.engine);
    e.engine.setParameterSink(&spy);

    // Room for five characters and the terminator, so "0:1 p1.tvq" comes back as "0:1 p".
    char name[6];
    EXPECT_TRUE(e.engine.selectMidiProgram(1, name, sizeof name));
    EXPECT_STREQ(name, "0:1 p"); // cut to the caller's buffer
    ASSERT_EQ(spy.programs.size(), 1u);
    // The sink receives the bank entry's own block, not a copy, so the list must stay alive while
    // a selection is using it.
    EXPECT_EQ(spy.programs[0], banks->entries[1].packed.get());
    EXPECT_EQ(e.engine.getMidiActivity(), 1.0f);
    // The bank holds programs 0 and 1, so 2 is the first one that cannot be found.
    EXPECT_FALSE(e.engine.selectMidiProgram(2, name, sizeof name));
    // The counter of running selections must fall back to 0 after the failed selection as well as
    // after the one that succeeded.
    EXPECT_EQ(AM_SharedInstanceTable::programSelectionsInProgress().load(), 0);

    e.engine.setParameterSink(e.engine.getParaMan());
    // The list is taken out of the shared record before it is freed, so the record never points at
    // deleted entries. From here on, banks and the pointers the spy kept are dangling.
    delete shared->bankList.exchange(nullptr);
}
