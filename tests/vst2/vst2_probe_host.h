#pragma once
// The VST 2.4 plug-in loaded as a host loads it (dlopen of the library that holds the plug-in's code, with the
// test entries of tests/plugin_probe), pointed at a scratch home, and its instances opened and closed through the
// effect record as a host does.

#include "vst2_test_host.h"

#include "support/loaded_library.h"

#include <string>

class Vst2ProbeHost
{
public:
    // Loads the library and points it at root; the longest wait for another process's lock is lockWaitMs.
    Vst2ProbeHost(const std::string& root, int lockWaitMs) : plugin(QDX2_PLUGIN_PROBE)
    {
        auto useHome = plugin.entry<void(const char*)>("probeUseHome");
        auto setLockWait = plugin.entry<void(int)>("probeSetLockWaitMs");
        pluginMain = plugin.entry<AEffect*(audioMasterCallback)>("VSTPluginMain");
        makeChanges = plugin.entry<bool(AEffect*, int)>("probeVst2Changes");
        waitForMidi = plugin.entry<void()>("probeWaitForMidiWrites");
        lockWaits = plugin.entry<int()>("probeLockWaits");
        holdMessage = plugin.entry<void()>("probeHoldObjectHostMessage");
        letMessageGo = plugin.entry<void()>("probeLetMessageGo");
        holdLogOutput = plugin.entry<void()>("probeHoldLogOutput");
        letLogGo = plugin.entry<void()>("probeLetLogGo");
        loaded = useHome && setLockWait && pluginMain && makeChanges && waitForMidi && lockWaits && holdMessage &&
                 letMessageGo && holdLogOutput && letLogGo;
        if (loaded)
        {
            useHome(root.c_str());
            setLockWait(lockWaitMs);
        }
    }

    bool ready() const { return loaded; }
    void* library() const { return plugin.library(); }
    bool unload() { return plugin.unload(); }

    // An instance opened and started, with its editor open; null when either failed.
    AEffect* open() const
    {
        AEffect* e = pluginMain(TestHost::callback);
        if (!e)
            return nullptr;
        dispatch(e, effOpen);
        dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(e, effSetBlockSize, 0, 512);
        dispatch(e, effMainsChanged, 0, 1);
        return dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(kParent)) == 1 ? e : nullptr;
    }
    // An instance opened with its editor and closed again; false when the open failed.
    bool openAndClose() const
    {
        AEffect* e = open();
        if (!e)
            return false;
        closeEditor(e);
        close(e);
        return true;
    }
    static void closeEditor(AEffect* e) { dispatch(e, effEditClose); }
    static void close(AEffect* e)
    {
        dispatch(e, effMainsChanged, 0, 0);
        dispatch(e, effClose);
    }
    static VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                              float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    AEffect* (*pluginMain)(audioMasterCallback) = nullptr;
    bool (*makeChanges)(AEffect*, int) = nullptr; // probeVst2Changes
    void (*waitForMidi)() = nullptr;              // probeWaitForMidiWrites
    int (*lockWaits)() = nullptr;       // probeLockWaits
    void (*holdMessage)() = nullptr;    // probeHoldObjectHostMessage
    void (*letMessageGo)() = nullptr;   // probeLetMessageGo
    void (*holdLogOutput)() = nullptr;  // probeHoldLogOutput
    void (*letLogGo)() = nullptr;       // probeLetLogGo

private:
    static constexpr uintptr_t kParent = 0x400001;
    forked::LoadedLibrary plugin;
    bool loaded = false;
};
