#pragma once
// AM_AudioMan: the engine of one plug-in instance, as the modules, the parameter manager and the host adapters
// see it. The operations are declared here in slot order; the audio manager's implementation (construction,
// set-up, block processing, parameter access, MIDI) fills in the abstract ones. Operations with a fixed trivial
// behaviour in every engine are defined here.
//
// Threads: set-up and destruction on the thread that creates the instance; process() and the MIDI queue steps
// on the audio thread; parameter operations on the caller's thread (automation, editor, state loads, MIDI).

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Object.h"

#include <bit>
#include <cstdint>
#include <mutex>
#include <vector>

class AM_AudioObject;
class AM_CircuitObject;
class AM_ParameterInterface;
class AM_ParaMan;
class PresetAdapter;
class path;
struct AM_SharedInstance;
struct AM_MidiBankList;

class AM_AudioMan : public AM_Object, public AM_MidiEventList {
public:
    ~AM_AudioMan() override = default;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override = 0;
    const char* getName() const override { return "AudioMan"; }

    // The adapter's notification function (codes AM_HostNotifyCode) and its user pointer.
    virtual void setHostCallback(AM_HostCallback callback, void* user)
    {
        hostCallback = callback;
        hostCallbackUser = user;
    }
    // Calls the registered function with (code, value, user pointer); 0 when none is registered.
    virtual int callHostCallback(int code, int value)
    {
        return hostCallback ? hostCallback(code, value, hostCallbackUser) : 0;
    }

    virtual int getCurrentPage() = 0;
    virtual void selectPage(int page) = 0;
    virtual void startMIDILearn(int parameter) = 0;
    virtual void MIDIUnLearn(int parameter) = 0;
    // The 29-byte controller page record with that page id, or null.
    virtual uint8_t* getPageRecord(int page) = 0;
    // The product's hook for creating its modules during set-up.
    virtual void createModules() {}
    virtual void hideParameter(const char* moduleName, const char* parameterName) = 0;
    virtual void exposeParameter(const char* moduleName, const char* parameterName) = 0;
    virtual void setDefaultModSource(const char* moduleName, const char* parameterName, const char* sourceName) = 0;
    virtual void addToParameterMax(const char* moduleName, const char* parameterName, float amount) = 0;
    virtual void reloadState() = 0;
    virtual void setDebugFlag(int index, int value) = 0;
    virtual int getDebugFlag(int index) = 0;
    virtual AM_SharedInstance* getSharedInstance() = 0;
    virtual void loadSupportFiles() = 0;
    virtual void saveSupportFiles() = 0;
    virtual void addModule(AM_AudioObject* module) = 0;
    virtual void setup() = 0;
    // Called when a circuit's "Circuit Routing" parameter changes; the product reorders that circuit.
    virtual void routingChanged(AM_CircuitObject* circuit, int routing)
    {
        static_cast<void>(circuit);
        static_cast<void>(routing);
    }
    // Null until set-up has laid out the engine memory block.
    virtual AM_ProcessInfo* getProcessInfo() = 0;
    virtual AM_PluginInfo* getPluginInfo() = 0;
    virtual int getInstanceRefCount() = 0;
    virtual int registerInstance(uint32_t productCode) = 0;
    virtual uint32_t getInstanceId() = 0;
    virtual void setHostName(const char* name) = 0;
    virtual const char* getHostName() = 0;
    virtual void setXYPadLayout(int pads, int targetsPerPad) = 0;
    virtual void reset() = 0;
    virtual void processMidiController(int channel, int controller, int value, int sampleOffset) = 0;
    virtual void setRenderMode(int mode) = 0;
    virtual int getRenderMode() = 0;
    virtual void process() = 0;
    virtual void processMultiChannel() = 0;
    virtual void processWithoutBlockLatency() = 0;
    virtual void setParameterValue(int index, float value, bool published) = 0;
    virtual float getParameterValue(int index, bool published) = 0;
    virtual void* getParameterValueComplex(int index) = 0;
    virtual void setParameterValueComplex(int index, const void* data, int size) = 0;
    // Number of value names of the parameter, and the first row in *names.
    virtual int getParameterValueNames(int index, const AM_ValueName** names, bool published) = 0;
    virtual int getPublishedIndex(int internalIndex) = 0;
    virtual int getInternalIndex(int publishedIndex) = 0;
    // The state text (kept by the parameter manager until the next call) and its length.
    virtual const char* getState(int* length) = 0;
    // The text must be zero-terminated within length; the reader writes into it.
    virtual void setState(char* text, int length, int mode) = 0;
    virtual void requestModulationRebuild() = 0;
    virtual int addPresetAdapter(PresetAdapter* adapter) = 0;
    virtual PresetAdapter* findPresetAdapter(const char* name) = 0;
    virtual void importStateInfo() = 0;
    virtual AM_ParameterInfo* getParameterInfo(int index, bool published) = 0;
    // The internal index of a module's parameter, or -1.
    virtual int findParameterIndex(int moduleIndex, int localIndex) = 0;
    virtual AM_ParameterInfo* findParameterByName(const char* parameterShortName) = 0;
    virtual AM_ParameterInfo* findParameter(const char* moduleShortName, const char* parameterShortName) = 0;
    virtual void setParameterSink(AM_ParameterInterface* sink) = 0;
    virtual AM_ParaMan* getParaMan() = 0;
    virtual int getModSourceIndex(const char* name) = 0;
    virtual int getNumParameters(bool published) = 0;
    virtual int getNumModSources() = 0;
    virtual int getNumModules() = 0;
    virtual const char* getModuleName(int moduleIndex) = 0;
    virtual AM_ModuleInfo* getModuleInfo(int moduleIndex) = 0;
    virtual AM_AudioObject* getModuleByName(const char* name) = 0;
    // Receives messages 18 and 49 in the product; nothing in the base.
    virtual void messageHook(int message, void* data)
    {
        static_cast<void>(message);
        static_cast<void>(data);
    }
    // Copies the program's name into nameOut (capacity bytes, terminated) when the program exists.
    virtual bool selectMidiProgram(int program, char* nameOut, int nameCapacity) = 0;
    virtual void scanMidiPrograms() = 0;
    virtual void loadPresetFile(const path& file) = 0;
    virtual void loadMidiBank(const std::vector<path>& files, int bank, AM_MidiBankList* banks) = 0;
    // Audio thread, at the start of a block after requestModulationRebuild.
    virtual void rebuildModulationTables() = 0;
    virtual void createFilesystem() = 0;

    // Sets the rate the engine runs at (every form of it in the process info), then resets: a host thread's call,
    // as the adapters make it. A rate outside AM_isUsableSampleRate changes nothing and gives false. Host threads
    // change the rate and reset one at a time (hostLock); on the audio thread nothing waits.
    bool setSampleRate(double rate);

    // A float uniformly distributed in [min, max) from the instance's two multiply-with-carry generators. Every
    // instance starts from the same seeds, so every instance draws the same sequence.
    float getRandom(float min, float max)
    {
        // Products in 32-bit unsigned arithmetic (no signed overflow); the carries shift as signed words.
        randomSeed1 = static_cast<int32_t>((static_cast<uint32_t>(randomSeed1) & 0xffffu) * 36969u +
                                           static_cast<uint32_t>(randomSeed1 >> 16));
        randomSeed2 = static_cast<int32_t>((static_cast<uint32_t>(randomSeed2) & 0xffffu) * 18000u +
                                           static_cast<uint32_t>(randomSeed2 >> 16));
        const uint32_t r = (static_cast<uint32_t>(randomSeed1) << 16) + static_cast<uint32_t>(randomSeed2);
        const float u = std::bit_cast<float>((r & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
        return min + (max - min) * u;
    }

protected:
    // Joins the given host (null: the default host). The implementation's constructor chooses the host.
    explicit AM_AudioMan(AM_ObjectHost* host) : AM_Object(host) {}

    // Held by host threads while they write the rate or reset (never by the audio thread): two resets at once
    // would each replace or clear the delay rings the other is still using.
    std::mutex hostLock;

    AM_HostCallback hostCallback = nullptr;
    void* hostCallbackUser = nullptr;
    int32_t randomSeed1 = 5687865;
    int32_t randomSeed2 = 0x3e174be;
};
