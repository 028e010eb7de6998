#pragma once
// A small product for the audio manager's tests: a manager whose module tree a test chooses, a module that
// passes its channels through (so the engine's own latency and gain are all that is heard) while recording the
// sub-blocks and MIDI events it sees, a parameter sink that records what reaches it, and a capture of the log.

#include "AudioModulesFrame/AM_AudioManager.h"
#include "AudioModulesFrame/AM_CircuitObject.h"
#include "foundation/AM_Debug.h"
#include "support/process_rate.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace amtest {

// What one module saw of one event: the sub-block it arrived in and its fields.
struct SeenEvent {
    int subBlock;
    int type;
    int index;
    float value;
    uint32_t offset;
};

// Leaves the block buffer as it is (the tree copies input to output) and records what it is given. Its state
// holds one continuous parameter "Gain" (type 1), one integer "Mode" and one 8-byte data block "Blob".
class PassModule : public AM_AudioObject {
public:
    struct State {
        float gain;
        int32_t mode;
        uint8_t blob[8];
        int32_t pad;
    };

    PassModule(AM_AudioMan* owner, const char* name, int modSources = 0, int triggers = 0, bool midi = true)
        : AM_AudioObject(owner, name)
    {
        configure(midi ? AM_ModuleFlag_MidiListener : 0, 3, 2, modSources, triggers);
        std::memset(records, 0, sizeof records);
        describe(0, "Gain", k_continuous, 0.0f, 10.0f, 1.0f, AM_ParamFlag_Published);
        describe(1, "Mode", k_integer, 0.0f, 7.0f, 0.0f, AM_ParamFlag_Published);
        describe(2, "Blob", k_complex, 0.0f, 8.0f, 0.0f, 0);
        subBlocks.reserve(4096);
        events.reserve(8192);
    }

    int getVoiceDataSize() override { return 20; }
    int getStateSize() override { return static_cast<int>(sizeof(State)); }
    const AM_ParameterInfo* getParameterDescriptor(int localIndex) override
    {
        return localIndex >= 0 && localIndex < 3 ? &records[localIndex] : nullptr;
    }
    void* getParameterAddress(int localIndex) override
    {
        State* s = state();
        if (!s)
            return nullptr;
        switch (localIndex) {
        case 0:
            return &s->gain;
        case 1:
            return &s->mode;
        case 2:
            return s->blob;
        default:
            return nullptr;
        }
    }
    int receiveMidiEvent(int type, int index, float value, float, uint32_t offset) override
    {
        events.push_back({static_cast<int>(subBlocks.size()), type, index, value, offset});
        return 0;
    }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_RenderModeChanged)
            renderModes.push_back(value);
        AM_AudioObject::receiveMessage(sender, message, value, data);
    }
    void reset() override { ++resets; }
    AM_ProcessCallback getProcessCallback(AM_ProcessInfo*) override { return run; }

    static void run(int* first, int* count, AM_ModuleRunRecord* record, AM_ProcessInfo* info)
    {
        auto* self = static_cast<PassModule*>(record->module);
        // Events of a sub-block arrive before its process call: they belong to the sub-block being opened.
        self->subBlocks.push_back(*count * 16);
        self->barFlags.push_back(info->barFlag);
        if (self->process)
            self->process(*first, *count, *info);
    }

    State* state() { return reinterpret_cast<State*>(stateMemory); }

    AM_ParameterInfo records[3];
    std::vector<int> subBlocks;
    std::vector<int> barFlags;
    std::vector<SeenEvent> events;
    std::vector<int> renderModes;
    int resets = 0;
    std::function<void(int first, int count, AM_ProcessInfo& info)> process;

private:
    void describe(int i, const char* shortName, int type, float min, float max, float def, uint32_t flags)
    {
        AM_ParameterInfo& p = records[i];
        p.index = i;
        std::strncpy(p.shortName, shortName, 7);
        std::strncpy(p.longName, shortName, 59);
        p.type = type;
        p.minValue = min;
        p.maxValue = max;
        p.defaultValue = def;
        p.flags = flags;
        p.moduleIndex = -1;
        p.localIndex = i;
        p.publishedIndex = -1;
    }
};

// A product whose createModules runs the test's builder (none: only the main circuit and the parameter manager).
class TestProduct : public AM_AudioManager {
public:
    using Builder = std::function<void(TestProduct&)>;

    explicit TestProduct(Builder build = {}, int matrixSlots = 0, int channelsPerBus = 2)
        : AM_AudioManager(nullptr, 10, matrixSlots), builder(std::move(build))
    {
        getPluginInfo()->channelsPerBus = channelsPerBus;
    }

    void createModules() override
    {
        if (builder)
            builder(*this);
    }

    // Adds a pass-through module and remembers it.
    PassModule* addPass(const char* name, int modSources = 0, int triggers = 0, bool midi = true)
    {
        auto* module = new PassModule(this, name, modSources, triggers, midi);
        addModule(module);
        passes.push_back(module);
        return module;
    }

    // Writes sample rate, tempo and channel pointers the way an adapter does before a block.
    void prepare(float sampleRate = 48000.0f)
    {
        AM_ProcessInfo* info = getProcessInfo();
        setProcessRate(*info, sampleRate);
        reset();
    }

    void runBlock(float** inputs, float** outputs, int frames, int channels = 2)
    {
        AM_ProcessInfo* info = getProcessInfo();
        for (int c = 0; c < 16; ++c) {
            info->inputs[c] = inputs && c < channels ? inputs[c] : nullptr;
            info->outputs[c] = outputs && c < channels ? outputs[c] : nullptr;
        }
        info->frames = frames;
        process();
    }

    std::vector<PassModule*> passes;
    Builder builder;
};

// The standard test product: one pass-through module "Pass: Passthrough" that listens to MIDI.
inline TestProduct::Builder onePass()
{
    return [](TestProduct& p) { p.addPass("Pass: Passthrough"); };
}

// Collects the debug log's lines while it lives (lines written on the audio thread after a flush).
class LogCapture {
public:
    LogCapture()
    {
        AM_Debug::flush();
        std::lock_guard<std::mutex> lock(mutex());
        text().clear();
        AM_Debug::setDebuggerOutput(collect);
    }
    ~LogCapture()
    {
        AM_Debug::flush();
        AM_Debug::setDebuggerOutput(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string lines()
    {
        AM_Debug::flush();
        std::lock_guard<std::mutex> lock(mutex());
        return text();
    }
    bool contains(const std::string& fragment) { return lines().find(fragment) != std::string::npos; }
    int count(const std::string& fragment)
    {
        const std::string all = lines();
        int n = 0;
        for (size_t at = all.find(fragment); at != std::string::npos; at = all.find(fragment, at + 1))
            ++n;
        return n;
    }

private:
    static void collect(const char* chunk, int length)
    {
        std::lock_guard<std::mutex> lock(mutex());
        text().append(chunk, static_cast<size_t>(length));
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string& text()
    {
        static std::string t;
        return t;
    }
};

// Host buffers of a few channels.
struct HostBuffers {
    HostBuffers(int channels, int frames)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    float** ptr() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

} // namespace amtest
