// Projects saved with an earlier build open unchanged: a host numbers the parameters it shows by the controller's
// order and flags (automatable ones as inputs, read-only ones as outputs, the rest left out) and keeps controls and
// automation lanes by that number, and it restores the plug-in from the state it saved.
//
// The data in earlier/ was taken from build 269be50 through its real controller and processor with
// tools/qdx2_vst3_dump.cpp: "params" gave 269be50.parameters.tsv (id, automatable, read-only, hidden, title,
// flags; one line per parameter in the controller's order), and "save" gave 269be50.vst3state after a host sent
// Dry 0.37, Wet 0.81, line 1's Pan 0.2 and MilliSec 0.41, filter 1's Cutoff 0.63 and line 1's TimeBase 0.4 (ids
// 39, 41, 85, 76, 90, 100216); "resave" of that state with 269be50 wrote the same bytes again.

#include "vst3_host_rig.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vst3rig;

namespace
{

std::string earlierFile(const char* name)
{
    const char* source = std::getenv("QDX2_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    std::ifstream in(std::string(source ? source : ".") + "/tests/AM_VST3/earlier/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// The controller's list, row by row, against 269be50's: any parameter added, removed, moved, renumbered or flagged
// otherwise shifts what a host shows and breaks the controls and lanes of its projects. Both halves as a host makes
// them: the list a host reads at once (the controller on its temporary engine) and after the processor's engine has
// reached the controller. The list is also one a validator accepts: unique ids, titles, step counts and defaults in
// range, units the controller names, and no parameter a host cannot write (read-only, hidden) offered for
// automation.
TEST(Vst3EarlierProjects, EveryHostSeesTheParameterListOfTheEarlierBuild)
{
    ScratchDataFolder data;
    const std::vector<std::string> earlier = linesOf(earlierFile("269be50.parameters.tsv"));
    ASSERT_EQ(earlier.size(), 2419u);
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "linked to the processor's engine" : "on the temporary engine");
        Instance plugin(connected);
        ASSERT_EQ(plugin.controllerObject()->hasTemporaryEngine(), !connected);
        ASSERT_EQ(plugin.controller->getParameterCount(), static_cast<int32>(earlier.size()));
        std::set<UnitID> units{kRootUnitId};
        FUnknownPtr<IUnitInfo> unitInfo(plugin.controller);
        ASSERT_TRUE(unitInfo);
        for (int32 u = 0; u < unitInfo->getUnitCount(); ++u) {
            UnitInfo unit{};
            ASSERT_EQ(unitInfo->getUnitInfo(u, unit), kResultTrue);
            units.insert(unit.id);
        }
        std::set<ParamID> ids;
        int inputs = 0;
        int outputs = 0;
        for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultTrue) << i;
            ASSERT_EQ(vst3host::parameterRow(info), earlier[static_cast<size_t>(i)]) << "the host's parameter " << i;
            EXPECT_TRUE(ids.insert(info.id).second) << info.id;
            EXPECT_NE(info.title[0], 0) << info.id;
            EXPECT_GE(info.stepCount, 0) << info.id;
            EXPECT_TRUE(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0) << info.id;
            EXPECT_EQ(units.count(info.unitId), 1u) << info.id;
            if (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden)) {
                EXPECT_FALSE(info.flags & ParameterInfo::kCanAutomate) << info.id;
            }
            inputs += (info.flags & ParameterInfo::kCanAutomate) ? 1 : 0;
            outputs += (info.flags & ParameterInfo::kIsReadOnly) ? 1 : 0;
        }
        // What a host that shows automatable parameters as inputs and read-only ones as outputs lists.
        EXPECT_EQ(inputs, 154);
        EXPECT_EQ(outputs, 27);
    }
}

// A project saved with 269be50 restores the same settings: the state it saved loads, the host reads the values it
// sent back from the controller, and the next save writes the same bytes 269be50 wrote.
TEST(Vst3EarlierProjects, AStateSavedByTheEarlierBuildLoadsIdentically)
{
    ScratchDataFolder data;
    const std::string saved = earlierFile("269be50.vst3state");
    ASSERT_EQ(saved.size(), 4435u);
    Instance plugin;
    IPtr<MemoryStream> stream = owned(new MemoryStream(const_cast<char*>(saved.data()), static_cast<TSize>(saved.size())));
    ASSERT_EQ(plugin.component->setState(stream), kResultOk);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(plugin.controller->setComponentState(stream), kResultOk);

    const struct {
        ParamID id;
        double sent;
    } sent[] = {{39, 0.37}, {41, 0.81}, {85, 0.2}, {76, 0.41}, {90, 0.63}, {100216, 0.4}};
    for (const auto& s : sent) {
        const std::optional<VarnelParameter> parameter = VarnelParameter::createParameterFromHostId(plugin.engine(), s.id);
        ASSERT_TRUE(parameter) << s.id;
        // The state keeps two decimals of the plain value, an integer its whole number.
        const double step = parameter->getInfo().stepCount > 0 ? 0.5 / parameter->getInfo().stepCount
                                                                : 0.0051 / (parameter->getRecord().maxValue -
                                                                            parameter->getRecord().minValue);
        EXPECT_NEAR(plugin.controller->getParamNormalized(s.id), s.sent, step) << s.id;
        const float engineValue = plugin.engine()->getParameterValue(parameter->getRecordIndex(), false);
        EXPECT_NEAR(parameter->toNormalized(engineValue), s.sent, step) << s.id;
    }

    IPtr<MemoryStream> again = owned(new MemoryStream());
    ASSERT_EQ(plugin.component->getState(again), kResultOk);
    EXPECT_EQ(streamBytes(*again), saved);
}
