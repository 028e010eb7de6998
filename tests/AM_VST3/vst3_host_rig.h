#pragma once
// A small VST3 host for the adapter tests: a scratch data folder for the engines, the host-side lists a host
// hands to process (parameter changes, events), and one plug-in instance made through the factory's interfaces
// and connected the way a host connects processor and controller.

#include "AM_Files/AM_SpecialFolders.h"
#include "AM_VST3/AM_VST3_Controller.h"
#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/AM_VST3_Processor.h"
#include "AM_VST3/AM_VST3_SharedEngines.h"
#include "AM_VST3/VarnelParameter.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tools/vst3_host_lists.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vst3rig
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// Interfaces the tests own on the stack: no reference counting, no other interface.
#define VST3RIG_STACK_UNKNOWN(Interface) VST3HOST_STACK_UNKNOWN(Interface)

using vst3host::ParamChanges;
using vst3host::ParamQueue;
using vst3host::StereoBlock;

// Queues the plain value of an engine parameter found by module and name, as a host sends it.
inline void addPlain(ParamChanges& changes, QDX2_AudioMan& engine, const char* module, const char* name,
                     double plain)
{
    const VarnelParameter parameter(*engine.findParameter(module, name));
    changes.add(parameter.getInfo().id, parameter.toNormalized(plain));
}

// Line 1 alone, without its filter, at full wet level: the echo a delay time test listens to.
inline void queueLineOneAlone(ParamChanges& changes, QDX2_AudioMan& engine)
{
    for (const char* line : {"QDXc2", "QDXc3", "QDXc4"})
        addPlain(changes, engine, line, "Inp", 3.0);
    addPlain(changes, engine, "QDXc1", "FTyp", 0.0);
    addPlain(changes, engine, "QDX2", "Wet", 100.0);
}

class EventQueue : public IEventList
{
  public:
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event& e) override
    {
        events.push_back(e);
        return kResultOk;
    }
    VST3RIG_STACK_UNKNOWN(IEventList)

    static Event noteOn(int16 channel, int16 pitch, float velocity, float tuningCents, int32 noteId, int32 offset)
    {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn = NoteOnEvent{channel, pitch, tuningCents, velocity, 0, noteId};
        return e;
    }
    static Event noteOff(int16 channel, int16 pitch, float tuningCents, int32 noteId, int32 offset)
    {
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff = NoteOffEvent{channel, pitch, 0.0f, noteId, tuningCents};
        return e;
    }
    static Event polyPressure(int16 pitch, float pressure, int32 offset)
    {
        Event e{};
        e.type = Event::kPolyPressureEvent;
        e.sampleOffset = offset;
        e.polyPressure = PolyPressureEvent{0, pitch, pressure, -1};
        return e;
    }

    std::vector<Event> events;
};

// Every engine builds its product file system: the data folder and the home folders point into a scratch
// folder that is removed afterwards. The data folder starts empty, or as it ships (with its default preset).
class ScratchDataFolder
{
  public:
    enum Contents { kEmpty, kShipped };

    explicit ScratchDataFolder(Contents contents = kEmpty)
    {
        char pattern[] = "/tmp/qdx2_vst3_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        if (!made)
            return;
        scratch = made;
        if (contents == kShipped) {
            std::error_code failed;
            std::filesystem::copy(QDX2_SHIPPED_DATA_DIR, scratch + "/QDX2.data",
                                  std::filesystem::copy_options::recursive, failed);
            EXPECT_FALSE(failed) << failed.message();
            EXPECT_TRUE(std::filesystem::exists(scratch + "/QDX2.data/Presets/QDX2/default.tvq"));
        } else {
            ::mkdir((scratch + "/QDX2.data").c_str(), 0777);
        }
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch + "/share").c_str(), 1);
        platform::setModulePathOverride(scratch + "/QDX2.so");
        resetFolderDiscoveryForTesting();
    }
    ~ScratchDataFolder()
    {
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment) {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (!scratch.empty())
            ::nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchDataFolder(const ScratchDataFolder&) = delete;
    ScratchDataFolder& operator=(const ScratchDataFolder&) = delete;

  private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }
    std::string scratch;
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};
};

inline void toTUID(const FUID& id, TUID out) { id.toTUID(out); }

// The bytes of a memory stream as a string.
inline std::string streamBytes(MemoryStream& stream)
{
    return std::string(stream.getData(), static_cast<size_t>(stream.getSize()));
}

// One plug-in instance of this library's classes as a host makes it: factory, processor (IComponent +
// IAudioProcessor), controller, connected through their connection points, set up and activated.
class Instance : public vst3host::HostedInstance
{
  public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int32 kMaxBlock = 512;

    // connect: join processor and controller like a host (false: a host that never connects them); activate:
    // set up and activate the processor (false: the host does that later, activate()). getFactory: the entry of
    // the library the plug-in is made from (a loaded one; by default the plug-in's code in this program).
    explicit Instance(bool connect = true, bool activate = true, IPluginFactory* (*getFactory)() = GetPluginFactory)
    {
        TUID processorClass;
        TUID controllerClass;
        toTUID(kQDX2ProcessorUID, processorClass);
        toTUID(kQDX2ControllerUID, controllerClass);
        if (!make(getFactory ? getFactory() : nullptr, processorClass, controllerClass))
            return;
        EXPECT_EQ(componentInitialized, kResultOk);
        EXPECT_EQ(controllerInitialized, kResultOk);
        if (connect)
            connectHalves();
        if (activate)
            this->activate();
    }
    // Sets the processor up and activates it (the engine's address reaches a connected controller).
    void activate(double rate = kSampleRate, int32 maxBlock = kMaxBlock)
    {
        const auto [setUp, active] = HostedInstance::activate(rate, maxBlock);
        EXPECT_EQ(setUp, kResultOk);
        EXPECT_EQ(active, kResultOk);
    }

    AM_VST3_Processor* processorObject() const { return dynamic_cast<AM_VST3_Processor*>(component.get()); }
    AM_VST3_Controller* controllerObject() const { return dynamic_cast<AM_VST3_Controller*>(controller.get()); }
    QDX2_AudioMan* engine() const { return processorObject() ? processorObject()->getAudioMan() : nullptr; }

    // The host id of an engine parameter found by module and short name.
    ParamID hostId(const char* module, const char* parameter) const
    {
        AM_ParameterInfo* record = engine()->findParameter(module, parameter);
        EXPECT_NE(record, nullptr) << module << " " << parameter;
        return record ? VarnelParameter::hostIdOf(*record) : 0;
    }
};

// The transport of a host playing at `tempo` in 4/4 at `rate`.
inline ProcessContext contextAt(double rate, double tempo = 120.0)
{
    ProcessContext context{};
    context.sampleRate = rate;
    context.tempo = tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    return context;
}

} // namespace vst3rig
