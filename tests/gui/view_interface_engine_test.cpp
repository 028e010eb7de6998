// The view interface between editor and engine, driven with the product engine: the value path both ways, the
// 8-slot listener table, parameter look-up by name, value texts, pages and LED, modulation usage, meta targets,
// and the preset lists (saving, backups, loading every preset kind, stepping, folder location), all on disk in a
// scratch folder.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_SpecialFolders.h"
#include "AM_Files/AM_TuneFile.h"
#include "gui/AM_ControlPort.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_View_Interface.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "support/log_capture.h"
#include "editor_test_kit.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using editor_test::fileExists;
using editor_test::readFile;
using editor_test::removeEntry;
using editor_test::writeFile;

// ---- Scratch home: the product engine and the preset folders live under a fresh temporary folder ----

class ScratchHome {
public:
    // Sets up the scratch folder in a fixed order: the folder itself, the product's data folder,
    // the old environment values, the new environment, then the module path. If the folder can't
    // be made, root stays empty, and the fixture's SetUp stops the test on that.
    ScratchHome()
    {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qdx2_viewif_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        root = made;
        ::mkdir((root + "/QDX2.data").c_str(), 0777);
        // The old values are copied into strings before setenv runs, because a pointer from getenv
        // may no longer be valid once the variable is changed.
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
        // No library is created under this name. The path is there for its folder, since QDX2.data
        // lies beside it.
        platform::setModulePathOverride(root + "/QDX2.so");
        // Comes after the environment and the module path have changed, so that folders are looked
        // up again from the scratch folder and not taken from an earlier test.
        resetFolderDiscoveryForTesting();
    }
    // Undoes the constructor: module path and folder discovery first, then the environment, and
    // the files on the disk last.
    ~ScratchHome()
    {
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment) {
            // An empty optional means the variable was not set before, which is different from set
            // to an empty text, so it is removed and not set to "".
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        // An empty root means there is nothing to delete. FTW_DEPTH visits the contents of a
        // folder before the folder itself, so each folder is empty when its turn comes, and
        // FTW_PHYS keeps the walk from following symbolic links out of the scratch folder.
        if (!root.empty())
            nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // The main preset folder of the product in the data folder beside the library.
    std::string presets() const { return root + "/QDX2.data/Presets/QDX2/"; }

    // Path of the scratch folder without a slash at the end, so whatever is appended starts with
    // one.
    std::string root;

private:
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};
};

// ---- The adapter side: a view interface on a product engine, as the host adapters will fill it ----

class EngineViewInterface : public editor_test::EngineInterface {
public:
    explicit EngineViewInterface(AM_AudioMan* audioMan) : EngineInterface(audioMan) {}

    // The view manager here is a stand-in nothing may call: the engine's tables are copied without it.
    void attach(AM_ViewMan* manager) override
    {
        EngineInterface::attach(nullptr);
        AM_View_Interface::attach(manager);
    }

    // The host index map as attaching made it, taken away and put back.
    void removeHostIndexMap() { setHostIndexMap(nullptr, 0); }
    void installHostIndexMap() { setHostIndexMap(publishedMap.data(), static_cast<int>(publishedMap.size())); }

    // A forced value hides the engine's own, which lets a test present values the engine would not
    // produce by itself. The returned pointer aims into a map node, so it stays valid while other
    // entries are added, until this entry is erased.
    const float* getParameterValue(int index, AM_ViewControl* control) override
    {
        if (auto forced = forcedValues.find(index); forced != forcedValues.end())
            return &forced->second;
        return EngineInterface::getParameterValue(index, control);
    }
    // Records each state text the interface extracts from a preset file. The engine receives it
    // too unless passStatesToEngine is off, which tests with made-up texts need.
    void setStateInfo(char* text, int length, const char*, PresetListItem*) override
    {
        // Reads one byte past the given length, so the caller's buffer has to hold at least length
        // + 1 bytes, even for an empty text of length 0.
        EXPECT_EQ(text[length], 0) << "the text handed over ends in a zero";
        loadedTexts.emplace_back(text, static_cast<size_t>(length));
        if (passStatesToEngine)
            engine->setState(text, length, 0);
    }
    // Supplies a recognisable program image for saving. The reported length is 18, without the
    // closing zero, although 19 bytes are copied, so a saved file has to match the text exactly.
    std::unique_ptr<char[]> getProgramChunk(AM_File*, int* length) override
    {
        static const char image[] = "CcnK-program-image";
        *length = sizeof image - 1;
        auto copy = std::make_unique<char[]>(sizeof image);
        std::memcpy(copy.get(), image, sizeof image);
        return copy;
    }
    // A null name is stored as the text "NULL", because building a std::string from a null pointer
    // is undefined.
    void nativePresetChanged(const char* name) override { nativeNames.emplace_back(name ? name : "NULL"); }

    // View manager seam.
    void requestModulationRefresh(int) override { ++modulationRefreshes; }
    void setLedValue(float value) override { ledValues.push_back(value); }
    void showPage(const char* name) override { pages.emplace_back(name); }
    // The meaning of data depends on the message. For the junk query it points to a byte that
    // receives the answer; otherwise it is read as text, with null taken as empty. The query
    // returns early and is not recorded, so the message counts in the tests hold announcements
    // alone.
    void sendRootPaneMessage(int mask, int message, int value, void* data) override
    {
        if (message == AM_Message_QueryIncludeJunk) {
            *static_cast<uint8_t*>(data) = includeJunk;
            return;
        }
        const char* text = static_cast<const char*>(data);
        messages.push_back({mask, message, value, text ? text : ""});
    }
    // Answers at once with the prepared value and counts the question, so a test can tell a save
    // that asked from one that did not.
    int askPresetExists() override
    {
        ++presetExistsQuestions;
        return presetExistsAnswer;
    }
    void showMessage(const char* title, const char*) override { shownMessages.emplace_back(title); }

    using AM_View_Interface::setPresetExtension;

    struct Message {
        int mask;
        int message;
        int value;
        std::string data;
    };

    // Values by parameter index that getParameterValue returns in place of the engine's.
    std::map<int, float> forcedValues;
    std::vector<std::string> loadedTexts;
    // Switched off where the preset content is invented or where the engine's own reaction to a
    // state would blur the result.
    bool passStatesToEngine = true;
    std::vector<std::string> nativeNames;
    std::vector<std::string> shownMessages; // titles of the messages for the user
    int modulationRefreshes = 0;
    std::vector<float> ledValues;
    std::vector<std::string> pages;
    std::vector<Message> messages;
    // Answer to the junk query: 0 makes stepping skip presets tagged as junk, 1 lets it stop on
    // them.
    uint8_t includeJunk = 0;
    // 0 cancels the save, 1 backs the old file up and then saves, 2 overwrites it without a
    // backup.
    int presetExistsAnswer = 0;
    int presetExistsQuestions = 0;
};

// ---- The view manager's services as the controls see them ----

class FakeViewServices : public AM_ViewControlHost {
public:
    AM_View_Interface* getViewInterface() override { return viewInterface; }
    // There is one display record, under index 0. Other indices give null.
    AM_ValueDisplayRecord* getValueDisplayRecord(int index) override { return index == 0 ? &display : nullptr; }
    void publishValueDisplay(int, bool) override { ++publishes; }

    AM_View_Interface* viewInterface = nullptr;
    AM_ValueDisplayRecord display;
    int publishes = 0;
};

// The resolver set in SetUp is a lambda without captures, so it can't hold the fixture and reaches
// the services through this pointer instead. TearDown clears it because the services end with the
// fixture.
FakeViewServices* currentServices = nullptr;

// Gives a non-null address that is the same on each call. It is the address of an int, not of a
// view manager, so it serves as an identity and must not be dereferenced.
AM_ViewMan* fakeViewMan()
{
    static int token;
    return reinterpret_cast<AM_ViewMan*>(&token);
}

// A control with one port that accepts every storable type and counts what reaches it.
const int32_t kValueTypes[] = {k_integer, k_continuous, k_xyCoordinate, k_complex, k_parameterReference};
// The 5 is the number of entries in kValueTypes and has to change along with that array.
const AM_PortDesc kProbePorts[] = {{0, "Value", 5, kValueTypes}};

// Counts and records what passes through the two virtual methods and then calls the base class, so
// the control still behaves like a normal one.
class ProbeControl : public AM_ViewControl {
public:
    ProbeControl() : AM_ViewControl(fakeViewMan(), AM_Rect{0.0f, 0.0f, 10.0f, 10.0f})
    {
        setup(0, 1, kProbePorts, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void setParameterValue(int port, const float* value) override
    {
        ++received;
        // A null value is noted as NAN. NAN compares unequal to everything, itself included, so a
        // missing value can't pass for an expected one.
        last = value ? *value : NAN;
        AM_ViewControl::setParameterValue(port, value);
    }
    void reportValue(int port, const float* value) override
    {
        ++reports;
        AM_ViewControl::reportValue(port, value);
    }
    AM_ControlPort* port() { return getPort(0); }

    int received = 0;
    int reports = 0;
    float last = NAN;
};

// ---- Fixture ----

class ViewInterface : public ::testing::Test {
protected:
    // Builds the parts in the order they depend on each other: engine, view interface on that
    // engine, services that point to the interface, resolver, and attach at the end, when all of
    // them can be reached.
    void SetUp() override
    {
        ASSERT_FALSE(home.root.empty());
        // The search hint is shared between view interfaces, so it would carry over from one test
        // to the next. Resetting it gives each test the same start.
        AM_View_Interface::resetFindParameterHintForTesting();
        engine = makeEngine(0);
        vi = std::make_unique<EngineViewInterface>(engine.get());
        services.viewInterface = vi.get();
        currentServices = &services;
        AM_ViewControlHost::setResolver([](AM_ViewMan*) -> AM_ViewControlHost* { return currentServices; });
        vi->attach(fakeViewMan());
    }
    // The order matters: the controls go while the view interface and the resolver still exist,
    // then the view interface goes while its engine still exists. The engine itself is released
    // with the fixture's members.
    void TearDown() override
    {
        controls.clear(); // controls unregister from the view interface as they go
        vi.reset();
        AM_ViewControlHost::setResolver(nullptr);
        currentServices = nullptr;
    }

    // Makes a product engine that is ready for use. With 0 the pad layout is left alone; with 2
    // the engine gets two XY coordinates with three target slots each. The layout has to be given
    // before setup().
    static std::unique_ptr<QDX2_AudioMan> makeEngine(int xyCoordinates)
    {
        auto made = std::make_unique<QDX2_AudioMan>(static_cast<AM_ProductCode>(0x51445832));
        if (xyCoordinates > 0)
            made->setXYPadLayout(xyCoordinates, 3);
        made->setup();
        return made;
    }
    // Returns -1 for an unknown name. Tests that go on to use the index as an array position or
    // parameter number need the name to exist.
    int indexOf(const char* module, const char* parameter)
    {
        const AM_ParameterInfo* record = engine->findParameter(module, parameter);
        return record ? record->index : -1;
    }
    // Binding delivers the current value to the new control, so received is already 1 afterwards.
    // Tests that count later changes set it back to 0 first. The returned pointer is owned by
    // controls and ends when that vector is cleared.
    ProbeControl* bindProbe(int parameter)
    {
        controls.push_back(std::make_unique<ProbeControl>());
        controls.back()->connectPort(0, engine->getParameterInfo(parameter, false));
        return controls.back().get();
    }
    // A continuous parameter every product engine has, and one value inside its range.
    int outputLevel() { return indexOf("QDXc1", "Out"); }

    LogCapture log;
    // Declared before the engine, so the scratch folder and the changed environment are in place
    // before an engine is made and are still there when it is destroyed.
    ScratchHome home;
    std::unique_ptr<QDX2_AudioMan> engine;
    // Holds a plain pointer to the engine, which is why it is declared after it and released
    // before it.
    std::unique_ptr<EngineViewInterface> vi;
    FakeViewServices services;
    std::vector<std::unique_ptr<ProbeControl>> controls;
};

// ---- Attach and look-up ----

TEST_F(ViewInterface, AttachFindsTheCoreParametersAndMarksEveryModule)
{
    EXPECT_EQ(vi->getNumParameters(), engine->getNumParameters(false));
    EXPECT_EQ(vi->getNumModules(), engine->getNumModules());
    for (int m = 0; m < engine->getNumModules(); ++m) {
        const AM_ViewModuleInfo* entry = vi->getModuleInfoByID(m);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->shortName, engine->getModuleInfo(m)->shortName);
        // A freshly attached interface has each module marked. The modulation test further down
        // relies on marks being taken away from there.
        EXPECT_TRUE(vi->isModuleMarked(entry->shortName));
    }
    // The log lines carry the index found for each core parameter, so comparing them with the
    // engine's own look-up shows that the right parameter was found and not just some parameter.
    EXPECT_TRUE(log.contains("LEDParam " + std::to_string(indexOf("PCore", "LED"))));
    EXPECT_TRUE(log.contains("PAGEParam " + std::to_string(indexOf("PCore", "PAGE"))));
    EXPECT_TRUE(log.contains("PagesOn " + std::to_string(indexOf("PCore", "PagesOn"))));
    // The product has no XY coordinates: no meta parameters, no targets.
    EXPECT_EQ(vi->getNumMetaParameters(), 0);
    EXPECT_EQ(vi->getNumMetaTargets(), 0);
    // Asking for a name without any meta parameters gives a placeholder text, not null, so callers
    // can use it directly.
    EXPECT_STREQ(vi->nextMetaParameterName(), "NoMeta");
}

TEST_F(ViewInterface, FindParameterAgreesWithTheEngineInAnyOrderOfLookUps)
{
    // Alternating modules moves the shared search hint back and forth; every answer must still be right.
    const std::pair<const char*, const char*> names[] = {
        {"PCore", "PFile"}, {"QDXc3", "Out"}, {"PCore", "LED"}, {"LFO4", "Rate"}, {"QDXc1", "Out"},
        {"main", "CcOp"},   {"QDXc4", "Out"}, {"Midi", "MTunT"}, {"PCore", "ModU1"}};
    for (const auto& [module, parameter] : names) {
        SCOPED_TRACE(std::string(module) + ":" + parameter);
        // Compares pointers: the interface has to hand out the engine's own record, not a copy
        // with equal contents.
        EXPECT_EQ(vi->findParameter(module, parameter), engine->findParameter(module, parameter));
    }
    EXPECT_EQ(vi->findParameter("Trem1", "Rate"), nullptr);        // no such module
    EXPECT_EQ(vi->findParameter("QDXc1", "ModU1"), nullptr);       // only searched in its own module
    // The real name "PFile" is the beginning of this text, so a comparison that stops at the
    // shorter name would wrongly find it.
    EXPECT_EQ(vi->findParameter("PCore", "PFileLongerName"), nullptr);
    EXPECT_EQ(vi->findParameter(nullptr, "LED"), nullptr);
}

TEST_F(ViewInterface, ModuleLookUpsByLongNameCutAtTheFirstSlash)
{
    const AM_ViewModuleInfo* lfo = vi->getModuleInfo("LFO2");
    ASSERT_NE(lfo, nullptr);
    // The long name "Lfo2" and the short name "LFO2" differ in case and lead to the same entry.
    // The functions ending in L take the long one.
    EXPECT_EQ(vi->getModuleInfoL("Lfo2"), lfo);
    EXPECT_EQ(vi->getModuleInfoL("Lfo2/Factory"), lfo);
    EXPECT_EQ(vi->getModuleInfoL("Lfo2/"), nullptr); // a slash in the last position stays part of the name
    EXPECT_EQ(vi->getModuleInfoL("Nothing"), nullptr);
    // Marking works by long name and returns the entry it changed, while the query on the next
    // line uses the short name, which shows that both reach the same mark.
    EXPECT_EQ(vi->setModuleMarkL("Lfo2", false), lfo);
    EXPECT_FALSE(vi->isModuleMarked("LFO2"));
    EXPECT_EQ(vi->setModuleMark("NoSuch", true), nullptr);
}

// ---- Value path ----

TEST_F(ViewInterface, AUserEditReachesTheEngineAndEveryListeningPort)
{
    const int parameter = outputLevel();
    const AM_ParameterInfo* record = engine->getParameterInfo(parameter, false);
    ProbeControl* edited = bindProbe(parameter);
    ProbeControl* other = bindProbe(parameter);
    // A quarter of the way up the range, so the value is inside the limits whatever they are. For
    // a range from 0 to 8 it would be 2.
    const float value = record->minValue + 0.25f * (record->maxValue - record->minValue);

    // Only one of the two controls is edited. The other one can get the value only by way of the
    // view interface.
    edited->setValueFromUser(0, &value);

    EXPECT_FLOAT_EQ(engine->getParameterValue(parameter, false), value);
    EXPECT_FLOAT_EQ(other->getValue(0), value);
    EXPECT_FLOAT_EQ(edited->getValue(0), value);
}

TEST_F(ViewInterface, EngineChangesReachEightListenersAndNeverTheNinth)
{
    const int parameter = outputLevel();
    std::vector<ProbeControl*> probes;
    for (int i = 0; i < 9; ++i)
        probes.push_back(bindProbe(parameter));
    // All nine controls bound without an error, but the table has eight slots per parameter, so
    // the ninth holds no slot and is not told.
    EXPECT_EQ(vi->getNumListeningPorts(parameter), 8);
    // Clears the delivery that came with binding, so that the counts below belong to the one
    // change that follows.
    for (ProbeControl* probe : probes)
        probe->received = 0;

    const float value = 3.0f;
    vi->parameterChanged(parameter, &value);

    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(probes[static_cast<size_t>(i)]->received, 1) << "listener " << i;
        // A change is passed on once per listener but reported once in all. The report count is
        // not reset above, so for slots 1 to 7 the 0 also covers the time of binding.
        EXPECT_EQ(probes[static_cast<size_t>(i)]->reports, i == 0 ? 1 : 0) << "only slot 0 reports the value";
    }
    EXPECT_EQ(probes[8]->received, 0);

    // A freed slot is taken by the next registration, and an unbound port hears nothing more.
    probes[2]->connectPort(0, nullptr);
    EXPECT_EQ(vi->getNumListeningPorts(parameter), 7);
    probes[8]->connectPort(0, engine->getParameterInfo(parameter, false));
    // The probes were registered in order, so probe 2 held slot 2. The ninth probe now sits in
    // exactly that slot and not at the end of the table.
    EXPECT_EQ(vi->getListener(parameter, 2), probes[8]->port());
    probes[2]->received = 0;
    vi->parameterChanged(parameter, &value);
    EXPECT_EQ(probes[2]->received, 0);
    EXPECT_EQ(probes[8]->received, 2); // once at binding, once now
}

TEST_F(ViewInterface, RebindingMovesAPortAndDestroyingItLeavesNoDanglingSlot)
{
    const int first = outputLevel();
    const int second = indexOf("QDXc2", "Out");
    ASSERT_GE(second, 0);
    ProbeControl* probe = bindProbe(first);
    AM_ControlPort* port = probe->port();

    // Moved behind the base class's back: the port's record changes first, then it registers again.
    port->parameter = engine->getParameterInfo(second, false);
    // The port's record already names the second parameter, so the old slot can't be found by
    // looking at the port. The registration has to clear it all the same, or the port would hear
    // both parameters.
    vi->registerListener(port, second, true);
    EXPECT_EQ(vi->getNumListeningPorts(first), 0);
    EXPECT_EQ(vi->getNumListeningPorts(second), 1);

    // Destroying the control must free its slot. Otherwise the change sent below would call
    // through a pointer to a deleted port.
    controls.clear();
    EXPECT_EQ(vi->getNumListeningPorts(second), 0);
    const float value = 1.0f;
    vi->parameterChanged(second, &value); // no port left to call
}

TEST_F(ViewInterface, IndicesOutsideTheRangeAreRefused)
{
    // Valid indices run from 0 to n - 1, so n itself is the first one above the range.
    const int n = vi->getNumParameters();
    ProbeControl* probe = bindProbe(outputLevel());
    probe->received = 0;
    const float value = 1.0f;

    for (int index : {-1, n, n + 1000}) {
        SCOPED_TRACE(index);
        vi->parameterChanged(index, &value);
        EXPECT_EQ(vi->getParameterInfo(index), nullptr);
        EXPECT_EQ(vi->getListener(index, 0), nullptr);
        vi->registerListener(probe->port(), index, true); // touches nothing
        EXPECT_EQ(vi->getNumListeningPorts(outputLevel()), 1);
        char text[16];
        // With neither a valid index nor a value there is nothing to write, and the text is
        // "void". With a value, an invalid index still gives a number, as the text test shows.
        vi->getParameterText(index, nullptr, text, sizeof text);
        EXPECT_STREQ(text, "void");
    }
    // A valid index with a null value delivers nothing, so the count stays at 0.
    vi->parameterChanged(outputLevel(), nullptr);
    EXPECT_EQ(vi->getListener(outputLevel(), 8), nullptr);
    EXPECT_EQ(probe->received, 0);
}

// Hosts number the published parameters separately from the engine's own numbering. With the last
// argument true the index is translated by the map, and a change is dropped if there is no map or
// the index lies outside it.
TEST_F(ViewInterface, HostNumberedChangesNeedTheHostIndexMap)
{
    const int parameter = outputLevel();
    const AM_ParameterInfo* record = engine->getParameterInfo(parameter, false);
    // Without this flag the parameter would have no usable published index, and the rest of the
    // test would say nothing.
    ASSERT_TRUE(record->flags & 0x4) << "the output level is published";
    ProbeControl* probe = bindProbe(parameter);
    probe->received = 0;
    const float value = 2.0f;

    vi->removeHostIndexMap();
    vi->parameterChanged(record->publishedIndex, &value, true);
    EXPECT_EQ(probe->received, 0) << "ignored without the map";

    vi->installHostIndexMap();
    vi->parameterChanged(record->publishedIndex, &value, true);
    EXPECT_EQ(probe->received, 1);
    // getNumParameters(true) counts the published parameters. The map runs from 0 to that count
    // minus 1, so this is the first index after its end.
    vi->parameterChanged(engine->getNumParameters(true), &value, true); // beyond the map
    vi->parameterChanged(-1, &value, true);
    EXPECT_EQ(probe->received, 1);
}

TEST_F(ViewInterface, ParameterTexts)
{
    const int integer = indexOf("PCore", "PAGE");      // type 0
    const int continuous = outputLevel();              // type 1
    const int meter = indexOf("PCore", "ModU1");       // type 3
    // Integer and continuous values are cut towards zero, not rounded: 0.7 gives "0" and -3.9
    // gives "-3", not "-4". A NAN gives "0". Type 3 and an invalid index are written with two
    // decimals.
    const struct {
        int index;
        float value;
        const char* text;
    } cases[] = {
        {integer, 0.7f, "0"},     {integer, -3.9f, "-3"},   {continuous, 0.7f, "0"},
        {meter, 0.7f, "0.70"},    {continuous, NAN, "0"},   {-1, 0.7f, "0.70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        vi->getParameterText(c.index, &c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // Without a value the current one is taken; a tiny buffer is never overrun.
    const float page = 12.0f;
    vi->setParameter(integer, &page);
    char text[32];
    vi->getParameterText(integer, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "12");
    // Filled with non-zero characters so that a terminator must have been written. The full text
    // "12" needs three bytes and can't fit in these two, and strnlen would return 2 if no zero
    // were among them.
    char tiny[2] = {'x', 'x'};
    vi->getParameterText(integer, nullptr, tiny, sizeof tiny);
    EXPECT_LT(strnlen(tiny, sizeof tiny), sizeof tiny) << "terminated within the buffer";
}

TEST_F(ViewInterface, XYCoordinatesAreWrittenWithTwoDecimals)
{
    // The fixture's engine has no XY coordinates and therefore no X_1 parameter, so this test
    // makes its own engine with two.
    auto xyEngine = makeEngine(2);
    EngineViewInterface xy(xyEngine.get());
    // No manager is needed here, because no control is bound to this interface.
    xy.attach(nullptr);
    const int x1 = xyEngine->findParameter("PCore", "X_1")->index;
    const float value = 0.7f;
    char text[32];
    xy.getParameterText(x1, &value, text, sizeof text);
    EXPECT_STREQ(text, "0.70");
}

// ---- Pages, LED, modulation usage ----

TEST_F(ViewInterface, PageChangesSwitchPagesOnlyWhilePagesAreOn)
{
    const int page = indexOf("PCore", "PAGE");
    const int pagesOn = indexOf("PCore", "PagesOn");
    const float off = 0.0f;
    const float on = 1.0f;
    // Has a fraction on purpose: the page name uses the whole part, so 3.7 selects "#page3" and
    // not page 4.
    const float three = 3.7f;

    vi->setParameter(pagesOn, &off);
    vi->setParameter(page, &three);
    // The page value was still set in the engine; what is left out while pages are off is the
    // switch of the visible page.
    EXPECT_TRUE(vi->pages.empty());

    vi->setParameter(pagesOn, &on);
    vi->setParameter(page, &three);
    ASSERT_EQ(vi->pages.size(), 1u);
    EXPECT_EQ(vi->pages[0], "#page3");
    EXPECT_TRUE(log.contains("touch selecting page '#page3'"));

    // Selecting a page goes through the same parameter as a user edit, so the engine's value and
    // the visible page change together.
    vi->selectPage(5);
    EXPECT_FLOAT_EQ(engine->getParameterValue(page, false), 5.0f);
    EXPECT_EQ(vi->pages.back(), "#page5");

    const float led = 0.5f;
    vi->setParameter(indexOf("PCore", "LED"), &led);
    ASSERT_EQ(vi->ledValues.size(), 1u);
    EXPECT_FLOAT_EQ(vi->ledValues[0], 0.5f);
}

// The editor's refresh after a preset load, a save or a host restore re-sends each value as the adapter reads it,
// through its one value buffer. Reads of other values while the change is delivered (the page switch's look at
// "PagesOn", a listener asking for another parameter) must not change what the page pane and the other listeners
// receive: each gets the value of its own parameter.
TEST_F(ViewInterface, ARefreshGivesEveryListenerTheValueOfItsOwnParameter)
{
    // Reads another parameter while a value is being delivered, before it looks at its own. If the
    // delivered pointer still aimed at the adapter's shared buffer, this read would replace the
    // page value 9 with the level's value.
    class ReadingProbe : public ProbeControl {
    public:
        void setParameterValue(int port, const float* value) override
        {
            static_cast<void>(viewInterface->getParameterValue(other));
            ProbeControl::setParameterValue(port, value);
        }
        AM_View_Interface* viewInterface = nullptr;
        int other = -1;
    };
    const int page = indexOf("PCore", "PAGE");
    const int pagesOn = indexOf("PCore", "PagesOn");
    const int level = outputLevel();
    ASSERT_GE(page, 0);
    ASSERT_GE(pagesOn, 0);
    const float nine = 9.0f;
    // Differs from the page value 9 unless the level's range happens to start at 8.5, so a mix-up
    // of the two values shows.
    const float half = engine->getParameterInfo(level, false)->minValue + 0.5f;
    vi->setParameter(page, &nine);
    vi->setParameter(level, &half);

    auto reader = std::make_unique<ReadingProbe>();
    // Both fields have to be set before the port is connected, because binding already delivers a
    // value and so runs the override that uses them.
    reader->viewInterface = vi.get();
    reader->other = level;
    // The reader is bound before the pane and takes the first slot, so its disturbing read can
    // happen before the pane gets the same change.
    reader->connectPort(0, engine->getParameterInfo(page, false));
    ProbeControl* pane = bindProbe(page);
    ProbeControl* levelProbe = bindProbe(level);

    // Runs with pages off and on, since the look at "PagesOn" belongs to the delivery of a page
    // change and its result decides whether a page is shown.
    for (const float pagesSwitch : {0.0f, 1.0f}) {
        SCOPED_TRACE(pagesSwitch);
        vi->setParameter(pagesOn, &pagesSwitch);
        // Forgets any page shown while the settings were prepared, so the comparison below sees
        // the refresh alone.
        vi->pages.clear();
        // Re-sends the way the editor does: each value is read from the interface and its pointer
        // passed straight back in, without a copy in between.
        for (int i : {level, page})
            vi->parameterChanged(i, vi->getParameterValue(i, nullptr));
        EXPECT_EQ(reader->last, 9.0f);
        EXPECT_EQ(pane->last, 9.0f) << "the page pane keeps the page the engine holds";
        EXPECT_EQ(levelProbe->last, half);
        EXPECT_EQ(vi->pages, pagesSwitch == 1.0f ? std::vector<std::string>{"#page9"} : std::vector<std::string>{});
    }
    // The reader is not kept in controls, so it is released here, while the view interface it is
    // registered with still exists.
    reader.reset();
}

TEST_F(ViewInterface, ModulationUsageMarksTheSourceModulesThatChanged)
{
    const int selector = indexOf("PCore", "MMS1"); // modulation-source selector: names of the 15 sources
    // Its float carries one bit per source in the low bits of its pattern: source n uses bit n -
    // 1, so source 9 is bit 8 and source 11 is bit 10. The upper bits are those of 1.0f, which
    // keeps the pattern an ordinary number.
    const int usage = indexOf("PCore", "ModU1");
    vi->buildValueNames(selector);
    ASSERT_EQ(vi->getNumValueNames(), 15);
    // The names lie one after another in fields of equal size, so name 11 starts at 11 times the
    // field size.
    EXPECT_STREQ(vi->getValueNames() + 11 * AM_View_Interface::kValueNameSize, "Lfo1");

    // Sources 9 (MSEG1) and 11 (Lfo1) used, all others not.
    vi->forcedValues[usage] = std::bit_cast<float>(0x3F800000u | 1u << 8 | 1u << 10);
    // Without the force flag, the usage bits are compared with those of the last refresh. Modules
    // whose bit is off lose the mark that attaching gave them.
    vi->refreshModulationStates(false);
    EXPECT_TRUE(vi->isModuleMarked("MSEG1"));
    EXPECT_TRUE(vi->isModuleMarked("LFO1"));
    EXPECT_FALSE(vi->isModuleMarked("LFO2"));
    EXPECT_FALSE(vi->isModuleMarked("MSEG2"));

    // Only the changed bit is announced the next time.
    vi->messages.clear();
    // Bit 10 is gone while bit 8 stays, so one source differs from the refresh before: source 11,
    // now unused.
    vi->forcedValues[usage] = std::bit_cast<float>(0x3F800000u | 1u << 8);
    vi->refreshModulationStates(false);
    ASSERT_EQ(vi->messages.size(), 1u);
    EXPECT_EQ(vi->messages[0].message, AM_Message_ModulationSourceUsed);
    EXPECT_EQ(vi->messages[0].mask, 0x800);
    EXPECT_EQ(vi->messages[0].value, 0);
    // The message names the module by its long name, while its mark is looked up by the short
    // name.
    EXPECT_EQ(vi->messages[0].data, "Lfo1");
    EXPECT_FALSE(vi->isModuleMarked("LFO1"));

    vi->messages.clear();
    // With true, nothing is compared: each source is announced again even though no bit has
    // changed.
    vi->refreshModulationStates(true);
    // The selector has 15 names, numbered 0 to 14. Entry 0 is not announced, which leaves 14
    // messages.
    EXPECT_EQ(vi->messages.size(), 14u) << "sources 1 to 14, one message each";

    // A selector change asks the view manager for a modulation refresh.
    const float source = 3.0f;
    vi->setParameter(selector, &source);
    EXPECT_GE(vi->modulationRefreshes, 1);
}

// ---- Meta parameters ----

class MetaTargets : public ViewInterface {
protected:
    // Adds a second engine with XY coordinates and its own interface. The services are pointed to
    // the new interface before it attaches, so controls made from then on would work with it.
    void SetUp() override
    {
        ViewInterface::SetUp();
        xyEngine = makeEngine(2);
        xy = std::make_unique<EngineViewInterface>(xyEngine.get());
        services.viewInterface = xy.get();
        xy->attach(fakeViewMan());
    }
    // The second interface goes before the engine it points to, which is released later together
    // with the fixture.
    void TearDown() override
    {
        xy.reset();
        ViewInterface::TearDown();
    }
    int xyIndex(const char* name) { return xyEngine->findParameter("PCore", name)->index; }

    std::unique_ptr<QDX2_AudioMan> xyEngine;
    std::unique_ptr<EngineViewInterface> xy;
};

TEST_F(MetaTargets, CountsAndNamesTheMetaParameters)
{
    EXPECT_EQ(xy->getNumMetaParameters(), 2);
    // This is the number of target slots of each meta parameter, the 3 given in makeEngine, not
    // the total over both.
    EXPECT_EQ(xy->getNumMetaTargets(), 3);
    EXPECT_STREQ(xy->nextMetaParameterName(), "X1");
    EXPECT_STREQ(xy->nextMetaParameterName(), "Y1");
    // After the last name the sequence starts again at the first, so repeated calls cycle through
    // the names.
    EXPECT_STREQ(xy->nextMetaParameterName(), "X1");
    // -1 stands both for a slot that is free and for a slot number that does not exist.
    EXPECT_EQ(xy->getMetaTarget(0, 0), -1);
    EXPECT_EQ(xy->getMetaTarget(0, 7), -1); // no such slot
}

// The ranges let the pad move the target from its current value to either end. For a target from 0
// to 4 standing at 1, d is 4, so ML11 may run from -4 to 4; ML11 itself becomes 4 - 1 = 3 and MR11
// becomes 0 - 1 = -1.
TEST_F(MetaTargets, AssigningPicksAFreeSlotSetsTheRangesAndShowsTheAssignment)
{
    const int target = xyEngine->findParameter("QDXc1", "Out")->index;
    const AM_ParameterInfo* targetRecord = xyEngine->getParameterInfo(target, false);
    const float current = targetRecord->minValue + 0.25f * (targetRecord->maxValue - targetRecord->minValue);
    // Set before the assignment, because the assignment works out both distances from the value
    // the target has at that moment.
    xyEngine->setParameterValue(target, current, false);

    // Slot -1 leaves the choice to the interface, which takes the first free one, here slot 0.
    xy->assignMetaTarget(0, target, -1);

    EXPECT_EQ(xy->getMetaTarget(0, 0), target);
    const float d = targetRecord->maxValue - targetRecord->minValue;
    const AM_ParameterInfo* ml = xyEngine->getParameterInfo(xyIndex("ML11"), false);
    EXPECT_FLOAT_EQ(ml->minValue, -d);
    EXPECT_FLOAT_EQ(ml->maxValue, d);
    EXPECT_FLOAT_EQ(xyEngine->getParameterValue(xyIndex("ML11"), false), targetRecord->maxValue - current);
    EXPECT_FLOAT_EQ(xyEngine->getParameterValue(xyIndex("MR11"), false), targetRecord->minValue - current);
    EXPECT_EQ(services.publishes, 1);
    EXPECT_STREQ(services.display.label, "XY1 TargetX1");
    // rfind with position 0 looks at the start of the text only, so this checks the prefix and
    // leaves the target's own name open.
    EXPECT_EQ(std::string(services.display.text).rfind("XY1 TargetX1 -> ", 0), 0u) << services.display.text;
    EXPECT_EQ(services.display.source, xy->getModuleInfo("PCore"));
}

TEST_F(MetaTargets, AssigningATargetTwiceUnassignsItsSlot)
{
    const int target = xyEngine->findParameter("QDXc1", "Out")->index;
    xy->assignMetaTarget(0, target, -1);
    // The same call works as a switch: a target that already has a slot is taken out of it and
    // does not get a second one.
    xy->assignMetaTarget(0, target, -1);
    EXPECT_EQ(xy->getMetaTarget(0, 0), -1);
    EXPECT_STREQ(services.display.text, "XY1 TargetX1 unassigned");
    // Unassigned ranges: -100..100 around 0.
    EXPECT_FLOAT_EQ(xyEngine->getParameterInfo(xyIndex("ML11"), false)->maxValue, 200.0f);
}

TEST_F(MetaTargets, WithEverySlotTakenANewTargetChangesNothing)
{
    const int targets[] = {xyEngine->findParameter("QDXc1", "Out")->index,
                           xyEngine->findParameter("QDXc2", "Out")->index,
                           xyEngine->findParameter("QDXc3", "Out")->index};
    for (int t : targets)
        xy->assignMetaTarget(1, t, -1);
    // The three assignments above have published their displays, so the count is noted here and
    // compared after the refused one.
    const int publishes = services.publishes;
    xy->assignMetaTarget(1, xyEngine->findParameter("QDXc4", "Out")->index, -1);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(xy->getMetaTarget(1, s), targets[s]);
    EXPECT_EQ(services.publishes, publishes);

    // Naming a slot addresses it directly, even when all slots are taken, so slot 2 is freed
    // without a search.
    xy->assignMetaTarget(1, 65535, 2); // 65535: unassigned
    EXPECT_EQ(xy->getMetaTarget(1, 2), -1);
}

// ---- Presets ----

class Presets : public ViewInterface {
protected:
    void SetUp() override
    {
        ViewInterface::SetUp();
        ASSERT_NE(vi->ensurePresetList("Presets", AM_PresetList_AllFormats), nullptr);
        ASSERT_NE(vi->getRootFolder("Presets"), nullptr);
        // ScratchHome creates no more than QDX2.data, so the folders below it must have been made
        // by the product code by now.
        ASSERT_TRUE(fileExists(home.presets()));
    }
    // Rescans the folder first, because tests write files straight to the disk and the list would
    // not know them yet. Gives null if the preset is not there.
    PresetListItem* item(const char* name, const char* extension)
    {
        vi->refreshCurrentFolder("Presets");
        return vi->doesPresetExist(name, extension, "Presets");
    }
    std::string presetFileText(const char* parameter)
    {
        const auto* text = static_cast<const char*>(engine->getParameterValueComplex(indexOf("PCore", parameter)));
        return text ? std::string(text) : std::string();
    }
};

TEST_F(Presets, SavingCleansTheNameAndWritesTheEngineState)
{
    int length = 0;
    const char* state = engine->getState(&length);
    // Copied before saving, so the comparison does not depend on the engine's buffer staying
    // unchanged while the preset is written.
    const std::string before(state, static_cast<size_t>(length));

    // The slash and the colon are each replaced by an underscore, which gives the two changed
    // characters in the log. Without that, the slash would name a folder.
    EXPECT_TRUE(vi->savePreset("Lead/Pad:Soft", "Presets", false));

    EXPECT_EQ(readFile(home.presets() + "Lead_Pad_Soft.tvq"), before);
    EXPECT_NE(before.find("\n#Vers=20200\n"), std::string::npos) << "the plug-in's version";
    EXPECT_TRUE(log.contains("Changed 2 characters to '_': Lead_Pad_Soft"));
    EXPECT_STREQ(vi->getCurrentPresetName("Presets"), "Lead_Pad_Soft");
    EXPECT_STREQ(vi->getCurrentPresetExtension("Presets"), "tvq");
    EXPECT_NE(vi->doesPresetExist("Lead_Pad_Soft", "tvq", "Presets"), nullptr) << "the list was rescanned";
    ASSERT_EQ(vi->nativeNames.size(), 1u);
    EXPECT_EQ(vi->nativeNames[0], "Lead_Pad_Soft");
    // The location went into the engine.
    EXPECT_EQ(presetFileText("PFile"), "Lead_Pad_Soft.tvq");
    EXPECT_EQ(presetFileText("PFold"), "Local");
    char name[64];
    // The result is the length of the name without its closing zero: "Lead_Pad_Soft" has 13
    // characters. False leaves the extension off.
    EXPECT_EQ(vi->getPresetFileName(name, sizeof name, false), 13);
    EXPECT_STREQ(name, "Lead_Pad_Soft");
}

TEST_F(Presets, SavedFileKindFollowsThePresetFormat)
{
    // With format 0 the file is filled from getProgramChunk and not from the engine's state text.
    vi->setPresetFormat(0);
    vi->setPresetExtension("fxp");
    EXPECT_TRUE(vi->savePreset("Chunk", "Presets", false));
    EXPECT_EQ(readFile(home.presets() + "Chunk.fxp"), "CcnK-program-image");

    vi->setPresetFormat(45);
    // The result is false although a file appears under the new name. The current preset has to
    // stay the one saved before.
    EXPECT_FALSE(vi->savePreset("Device", "Presets", false)) << "no device patch in this product";
    EXPECT_TRUE(log.contains("can't find Trem1:"));
    EXPECT_TRUE(fileExists(home.presets() + "Device.repatch"));
    EXPECT_STREQ(vi->getCurrentPresetName("Presets"), "Chunk") << "a device patch is not a current preset";
}

TEST_F(Presets, AnExistingPresetIsBackedUpUnderTheFirstFreeNumber)
{
    writeFile(home.presets() + "Bass.tvq", "old state");
    writeFile(home.presets() + "Bass.tvq.bak0", "backup 0");
    writeFile(home.presets() + "Bass.tvq.bak1", "backup 1");
    // The three files were written behind the list's back, and the save asks its question only for
    // presets it knows of.
    vi->refreshCurrentFolder("Presets");

    vi->presetExistsAnswer = 0; // cancel
    EXPECT_FALSE(vi->savePreset("Bass", "Presets", false));
    EXPECT_EQ(readFile(home.presets() + "Bass.tvq"), "old state");

    vi->presetExistsAnswer = 1; // back up, then save
    EXPECT_TRUE(vi->savePreset("Bass", "Presets", false));
    // bak0 and bak1 are taken, so the old state goes to bak2, and the earlier backups keep their
    // content.
    EXPECT_EQ(readFile(home.presets() + "Bass.tvq.bak2"), "old state");
    EXPECT_EQ(readFile(home.presets() + "Bass.tvq.bak1"), "backup 1");
    EXPECT_NE(readFile(home.presets() + "Bass.tvq"), "old state");

    vi->presetExistsAnswer = 2; // overwrite: no further backup
    // By now a preset and three backups exist, so a backup made by mistake would show up as bak3.
    EXPECT_TRUE(vi->savePreset("Bass", "Presets", false));
    EXPECT_FALSE(fileExists(home.presets() + "Bass.tvq.bak3"));

    const int questions = vi->presetExistsQuestions;
    EXPECT_TRUE(vi->savePreset("Bass", "Presets", true)); // forced: no question
    EXPECT_EQ(vi->presetExistsQuestions, questions);
}

TEST_F(Presets, ALaterAnswerToPresetExistsRepeatsTheSaveThatAsked)
{
    writeFile(home.presets() + "Lead.tvq", "old state");
    vi->refreshCurrentFolder("Presets");
    // A window back end asks without waiting: the save stops with "cancel" for now.
    vi->presetExistsAnswer = 0;
    EXPECT_FALSE(vi->savePreset("Lead", "Presets", false));
    EXPECT_EQ(readFile(home.presets() + "Lead.tvq"), "old state");

    // The prepared answer is still 0, so a repeated save that asked again would be cancelled. The
    // save can succeed only by using the answer given here.
    vi->answerPresetExists(1); // the user chose "Backup + Save"
    EXPECT_EQ(readFile(home.presets() + "Lead.tvq.bak0"), "old state");
    EXPECT_NE(readFile(home.presets() + "Lead.tvq"), "old state");
    const int questions = vi->presetExistsQuestions;
    vi->answerPresetExists(2); // answered once: a second answer repeats nothing
    EXPECT_EQ(vi->presetExistsQuestions, questions);
    EXPECT_FALSE(fileExists(home.presets() + "Lead.tvq.bak1"));

    // Gives the file a known content again, so the next check can tell an untouched file from one
    // that was saved over.
    writeFile(home.presets() + "Lead.tvq", "newer");
    EXPECT_FALSE(vi->savePreset("Lead", "Presets", false));
    // Ends the waiting save without repeating it: neither the preset nor a further backup is
    // written.
    vi->answerPresetExists(0); // cancelled in the dialog
    EXPECT_EQ(readFile(home.presets() + "Lead.tvq"), "newer");
    EXPECT_FALSE(fileExists(home.presets() + "Lead.tvq.bak1"));
}

TEST_F(Presets, SavingWithoutAFolderOrPermissionWritesNothing)
{
    EXPECT_FALSE(vi->savePreset("X", "NoSuchList", false));
    EXPECT_TRUE(log.contains("Can't save to non-existing preset folder..."));
    EXPECT_EQ(vi->shownMessages, std::vector<std::string>{"Preset not saved"});

    ::chmod(home.presets().c_str(), 0555);
    // Read-only folders don't stop root, so the checks below are skipped when the folder is still
    // writable. The mode is put back afterwards, so that later steps can write and delete there.
    const bool writable = ::access(home.presets().c_str(), W_OK) == 0; // root ignores the mode
    if (!writable) {
        EXPECT_FALSE(vi->savePreset("Locked", "Presets", false));
        EXPECT_TRUE(log.contains("No permission to save in preset directory"));
        EXPECT_FALSE(fileExists(home.presets() + "Locked.tvq"));
    }
    ::chmod(home.presets().c_str(), 0755);
}

TEST_F(Presets, ANativePresetRoundTripsThroughTheEngine)
{
    const int parameter = outputLevel();
    const AM_ParameterInfo* record = engine->getParameterInfo(parameter, false);
    const float saved = record->minValue + 0.75f * (record->maxValue - record->minValue);
    engine->setParameterValue(parameter, saved, false);
    ASSERT_TRUE(vi->savePreset("Keep", "Presets", true));
    // Moves the parameter away from the saved value, so the value found after loading must have
    // come from the file.
    engine->setParameterValue(parameter, record->minValue, false);
    vi->messages.clear();

    ASSERT_TRUE(vi->loadPreset(item("Keep", "tvq"), "Presets"));

    EXPECT_FLOAT_EQ(engine->getParameterValue(parameter, false), saved);
    EXPECT_STREQ(vi->getCurrentPresetName("Presets"), "Keep");
    ASSERT_FALSE(vi->messages.empty());
    // The loaded message comes last, after the other messages of the load, and carries the name of
    // the list.
    EXPECT_EQ(vi->messages.back().message, AM_Message_PresetLoaded);
    EXPECT_EQ(vi->messages.back().data, "Presets");
}

TEST_F(Presets, PresetKindsHandTheRightTextToTheEngine)
{
    // The texts below are not real engine states, so they are recorded and kept away from the
    // engine.
    vi->passStatesToEngine = false;
    // An fxp file has 60 bytes in front of its state. A file of 60 bytes or fewer still counts as
    // loaded, with an empty state.
    std::string fxpHeader(60, 'h');
    // A state starting with "VstW" has a wrapper of 4 + 172 = 176 bytes in front of the actual
    // text, and all of it has to be skipped.
    std::string vstW = "VstW" + std::string(172, 'w') + "wrapped state";
    auto vstpreset = [](const std::string& component, const std::string& controller) {
        // Header, the two chunks, then the chunk list.
        auto le = [](uint64_t v, int bytes) {
            // Writes a number with its lowest byte first, as the file format stores it. The value
            // 48 in 8 bytes becomes one byte of 48 followed by seven zeros.
            std::string out;
            for (int i = 0; i < bytes; ++i)
                out.push_back(static_cast<char>(v >> (8 * i)));
            return out;
        };
        // The header takes 48 bytes: 4 for the mark, 4 for the version, 32 for the class ID and 8
        // for the offset of the chunk list. The component chunk follows directly.
        const uint64_t componentAt = 48;
        const uint64_t controllerAt = componentAt + component.size();
        const uint64_t listAt = controllerAt + controller.size();
        // The list at the end holds a count and, for each chunk, a four-letter ID, its offset and
        // its size. Offsets count from the start of the file, so they have to match the order in
        // which the pieces are joined.
        return "VST3" + le(1, 4) + std::string(32, 'C') + le(listAt, 8) + component + controller + "List" +
               le(2, 4) + "Comp" + le(componentAt, 8) + le(component.size(), 8) + "Cont" + le(controllerAt, 8) +
               le(controller.size(), 8);
    };
    // The expected texts show the difference between an empty state and none at all: {""} is one
    // call with length 0, {} is no call. In the truncated file the header is whole and the list
    // begins at byte 60, but the cut at 70 falls inside the first entry.
    const struct {
        const char* file;
        std::string content;
        std::vector<std::string> texts;
    } cases[] = {
        {"Plain.fxp", fxpHeader + "fxp state", {"fxp state"}},
        {"Short.fxp", std::string(40, 'h'), {""}},
        {"Exact.fxp", fxpHeader, {""}},
        {"Wrapped.vstpreset", vstpreset(vstW, "controller"), {"wrapped state"}},
        {"Direct.vstpreset", vstpreset("LLLLdirect state", "ctl"), {"direct state"}},
        {"Garbled.vstpreset", "VST3" + std::string(60, '\xff'), {}},
        {"Truncated.vstpreset", vstpreset("LLLLstate", "ctl").substr(0, 70), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(home.presets() + c.file, c.content);
        const std::string name(c.file, std::strchr(c.file, '.'));
        vi->loadedTexts.clear();
        // The result is not looked at, because some of the files are meant to fail. What counts is
        // which texts arrived.
        vi->loadPreset(item(name.c_str(), std::strchr(c.file, '.') + 1), "Presets");
        EXPECT_EQ(vi->loadedTexts, c.texts);
    }
    EXPECT_TRUE(log.contains("loading failed obviously."));
    EXPECT_TRUE(log.contains("loading Steinberg::Vst::kComponentState..."));
}

// Stepping goes through the items of a folder, then on to the next folder that has items. B is
// empty and is passed over, and after the last item in C it starts again at the top.
TEST_F(Presets, StepsThroughItemsAndFoldersSkippingJunk)
{
    ::mkdir((home.presets() + "A").c_str(), 0777);
    ::mkdir((home.presets() + "B").c_str(), 0777);
    ::mkdir((home.presets() + "C").c_str(), 0777);
    writeFile(home.presets() + "root1.tvq", "");
    writeFile(home.presets() + "A/a1.tvq", "");
    writeFile(home.presets() + "A/a2.tvq", "");
    writeFile(home.presets() + "C/c1.tvq", "");
    vi->rescanPresets("Presets");
    vi->passStatesToEngine = false;
    ModulePresetList* list = vi->getPresetList("Presets");

    auto current = [&] { return std::string(vi->getCurrentFolder("Presets")->name) + "/" +
                                vi->getCurrentPresetName("Presets"); };
    std::vector<std::string> visited;
    // Five steps over four presets, so the last one shows the wrap back to the first.
    for (int i = 0; i < 5; ++i) {
        vi->nextPreset("Presets");
        visited.push_back(current());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Local/root1", "A/a1", "A/a2", "C/c1", "Local/root1"}));

    vi->previousPreset("Presets");
    EXPECT_EQ(current(), "C/c1") << "backwards from the first item wraps to the last folder with items";

    // Junk is skipped when stepping, but still found by name.
    vi->setCurrentFolder(vi->getRootFolder("Presets")->findByPath("Local/A"), "Presets");
    list->setTag(vi->doesPresetExist("a2", "tvq", "Presets"), "Junk", true);
    vi->refreshCurrentFolder("Presets");
    // The tag affects stepping alone. A look-up by name still has to find the preset after the
    // rescan.
    EXPECT_NE(vi->doesPresetExist("a2", "tvq", "Presets"), nullptr);
    vi->setCurrentPreset("a1", "tvq", "Presets");
    // Without the tag the next preset would be a2; with it the step leaves folder A and lands on
    // c1.
    vi->nextPreset("Presets");
    EXPECT_EQ(current(), "C/c1");
    // From now on the junk query is answered with 1, so the same step from a1 stops on a2.
    vi->includeJunk = 1;
    vi->setCurrentFolder(vi->getRootFolder("Presets")->findByPath("Local/A"), "Presets");
    vi->setCurrentPreset("a1", "tvq", "Presets");
    vi->nextPreset("Presets");
    EXPECT_EQ(current(), "A/a2");
}

TEST_F(Presets, TheFolderLocationSurvivesANewList)
{
    ::mkdir((home.presets() + "Bass").c_str(), 0777);
    ::mkdir((home.presets() + "Bass/Soft").c_str(), 0777);
    vi->rescanPresets("Presets");
    vi->setCurrentFolder(vi->getRootFolder("Presets")->findByPath("Local/Bass/Soft"), "Presets");
    // There is no such file on the disk. The current preset is just a name here, which is enough
    // to store a location.
    vi->setCurrentPreset("Deep", "tvq", "Presets");
    vi->storePresetLocation();
    EXPECT_EQ(presetFileText("PFold"), "Local/Bass/Soft");
    EXPECT_EQ(presetFileText("PFile"), "Deep.tvq");

    // A new editor on the same engine starts in that folder.
    controls.clear();
    // The new interface is made before the assignment destroys the old one, so both share the
    // engine for a moment. The controls are cleared first, because theirs is the old one.
    vi = std::make_unique<EngineViewInterface>(engine.get());
    services.viewInterface = vi.get();
    vi->attach(fakeViewMan());
    vi->ensurePresetList("Presets", AM_PresetList_AllFormats);
    EXPECT_STREQ(vi->getCurrentFolder("Presets")->name, "Soft");
    char name[8];
    // "Deep.tvq" has 8 characters and the buffer holds 7 plus the closing zero. The result is the
    // length actually written, not the full length.
    EXPECT_EQ(vi->getPresetFileName(name, sizeof name, true), 7) << "cut to the buffer";
    EXPECT_STREQ(name, "Deep.tv");
}

TEST_F(Presets, NewFoldersStayInsideTheCurrentFolder)
{
    vi->createPresetFolder("Pads", "Presets");
    EXPECT_TRUE(fileExists(home.presets() + "Pads"));
    EXPECT_NE(vi->getRootFolder("Presets")->findByPath("Local/Pads"), nullptr);
    // Each of these would lead out of the current folder, into a deeper one, or nowhere, so
    // nothing is created for them.
    for (const char* bad : {"../Escaped", "a/b", "..", ""}) {
        SCOPED_TRACE(bad);
        vi->createPresetFolder(bad, "Presets");
    }
    // The current folder is Presets/QDX2, so "../Escaped" would have ended up here, one level
    // higher.
    EXPECT_FALSE(fileExists(home.root + "/QDX2.data/Presets/Escaped"));
    // A leading dot would hide the folder from file managers: it is made as a preset name would be.
    vi->createPresetFolder(".Hidden", "Presets");
    EXPECT_FALSE(fileExists(home.presets() + ".Hidden"));
    EXPECT_TRUE(fileExists(home.presets() + "_Hidden"));
    vi->createPresetFolder("X", "NoSuchList");
    EXPECT_TRUE(log.contains("no ModulePresetList to craete new folder into..."));
    // Refused names and an unknown list are passed over without a message to the user. A message
    // is kept for a folder that could not be made on the disk.
    EXPECT_TRUE(vi->shownMessages.empty());

    // The current folder went away on the disk: the folder can't be made, and the user is told.
    vi->setCurrentFolder(vi->getRootFolder("Presets")->findByPath("Local/Pads"), "Presets");
    // Removes the folder directly, so the interface still has it as the current one and finds out
    // when it tries to create something in it.
    ASSERT_EQ(::rmdir((home.presets() + "Pads").c_str()), 0);
    vi->createPresetFolder("Inner", "Presets");
    EXPECT_EQ(vi->shownMessages, std::vector<std::string>{"Folder not created"});
}

TEST_F(Presets, ATuningFileSetsTheTableAfterTheTuningParameter)
{
    const int tuningName = indexOf("Midi", "MTunN");
    const int tuningTable = indexOf("Midi", "MTunT");
    // The table has no look-up of its own when a tuning is loaded: it is taken as the parameter
    // after the tuning name, so these two must stay neighbours.
    ASSERT_EQ(tuningTable, tuningName + 1);
    EXPECT_STREQ(vi->ensureTuningList(tuningName), "MidiManager Tuning");
    EXPECT_STREQ(vi->ensureTuningList(-1), "not applicable");

    const std::string folder = home.root + "/QDX2.data/Tunefiles/";
    writeFile(folder + "Up.tun", "[Tuning]\nnote 60=6100\n");
    vi->refreshCurrentFolder("MidiManager Tuning");
    PresetListItem* tuning = vi->doesPresetExist("Up", "tun", "MidiManager Tuning");
    ASSERT_NE(tuning, nullptr);
    ASSERT_TRUE(vi->loadPreset(tuning, "MidiManager Tuning"));

    const auto* table = static_cast<const float*>(engine->getParameterValueComplex(tuningTable));
    // The expected table is read from the same text as the file, so the check follows the parser's
    // rules for notes the text does not mention.
    AM_TuneFile expected("tun", "[Tuning]\nnote 60=6100\n");
    for (int note : {0, 59, 60, 127})
        EXPECT_FLOAT_EQ(table[note], expected.getTargetNote(note)) << note;
    EXPECT_TRUE(log.contains("tuning successfully set!"));
    EXPECT_TRUE(vi->nativeNames.empty()) << "a tuning is no preset of the main list";
}

TEST_F(Presets, AModulePresetReSendsOnlyThatModulesValues)
{
    ASSERT_NE(vi->ensurePresetList("Lfo1", AM_PresetList_Native), nullptr);
    ProbeControl* lfo1 = bindProbe(indexOf("LFO1", "Rate"));
    ProbeControl* lfo2 = bindProbe(indexOf("LFO2", "Rate"));
    ASSERT_TRUE(vi->savePreset("Slow", "Lfo1", false));
    EXPECT_TRUE(fileExists(home.root + "/QDX2.data/Modules/Lfo1/Slow.tvq"));
    // Binding and saving may have sent values, so both counts start again just before the load.
    lfo1->received = 0;
    lfo2->received = 0;

    // Keeps the state away from the engine, so a value that arrives at a probe comes from the
    // interface's own re-sending.
    vi->passStatesToEngine = false;
    ASSERT_TRUE(vi->loadPreset(vi->doesPresetExist("Slow", "tvq", "Lfo1"), "Lfo1"));

    EXPECT_EQ(lfo1->received, 1);
    EXPECT_EQ(lfo2->received, 0);
    EXPECT_TRUE(vi->nativeNames.empty()) << "a module preset is no preset of the main list";
    EXPECT_STREQ(vi->getCurrentPresetName("Lfo1"), "Slow");
}

TEST_F(Presets, SelectedModuleAndModuleListNames)
{
    vi->selectModule("Lfo1/Factory");
    EXPECT_EQ(vi->getSelectedModuleIndex(), vi->getModuleInfo("LFO1")->moduleIndex);
    EXPECT_STREQ(vi->getSelectedModuleName(), "Lfo1");
    vi->selectModule("Nothing");
    // An unknown name clears the selection and does not leave the earlier module selected.
    EXPECT_EQ(vi->getSelectedModuleIndex(), -1);
    EXPECT_EQ(vi->getSelectedModuleName(), nullptr);

    ModulePresetList* list = vi->ensurePresetList("Lfo1/Factory", AM_PresetList_Native);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->presetTypeName, "Lfo1");
    // The suffix after the slash is cut off before the search, so both spellings share one list
    // and no second one is made.
    EXPECT_EQ(vi->ensurePresetList("Lfo1", AM_PresetList_Native), list);
    EXPECT_TRUE(fileExists(home.root + "/QDX2.data/Modules/Lfo1"));
}

} // namespace
