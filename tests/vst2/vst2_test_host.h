#pragma once
// A tiny VST 2.4 host for the effect's tests: an audioMaster callback with settable answers (interface version,
// transport, process level, product name, capabilities) that records what the effect asked of it, a scratch
// folder holding the data folder the engine looks for beside the library, and helpers that drive an effect
// through its AEffect record exactly as a host does.

#include "AM_Files/AM_SpecialFolders.h"
#include "platform/module_path.h"
#include "platform/vst2_abi.h"
#include "support/log_capture.h"
#include "vst2/AM_VST_base.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the host answers and what it saw. One host per test; the callback reaches it through a global pointer.
struct TestHost {
    VstIntPtr version = kVstVersion;
    VstInt32 processLevel = kVstProcessLevelRealtime;
    std::string productName = "Test Host";
    VstIntPtr vendorVersion = 0;
    bool giveTime = true;
    VstTimeInfo time{};
    std::vector<std::string> hostCanDo{"sizeWindow"};

    int automateCalls = 0;
    std::vector<std::string> editLog; // "begin <index>", "automate <index> <value>", "end <index>"
    std::vector<std::pair<VstInt32, float>> automated; // each automation call's index and value
    std::vector<std::pair<int, int>> sizeRequests;
    int updateDisplayCalls = 0;
    // How many edit log entries there were at the last updateDisplay.
    size_t editsBeforeDisplay = 0;
    // A host that gives each automated value back to the effect as the parameter's value (setParameter).
    bool echoAutomation = false;
    // A host that reads a parameter again when told to (updateDisplay): its index (-1: none) and what it read.
    VstInt32 readOnDisplay = -1;
    std::vector<float> readAtDisplay;
    int wantMidiCalls = 0;
    int getTimeCalls = 0;
    VstIntPtr lastTimeFilter = 0;

    // Forgets the edits, automations and display calls seen so far.
    void clearEdits()
    {
        editLog.clear();
        automated.clear();
        updateDisplayCalls = 0;
        editsBeforeDisplay = 0;
    }

    TestHost()
    {
        time.sampleRate = 44100.0;
        time.ppqPos = 0.0;
        time.tempo = 120.0;
        time.barStartPos = 0.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    }

    static TestHost*& current()
    {
        static TestHost* host = nullptr;
        return host;
    }

    static VstIntPtr callback(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        TestHost* h = current();
        if (!h)
            return 0;
        switch (opcode) {
        case audioMasterVersion:
            return h->version;
        case audioMasterAutomate: {
            ++h->automateCalls;
            char text[64];
            std::snprintf(text, sizeof text, "automate %d %g", static_cast<int>(index), static_cast<double>(opt));
            h->editLog.push_back(text);
            h->automated.emplace_back(index, opt);
            if (h->echoAutomation && e)
                e->setParameter(e, index, opt);
            return 1;
        }
        case audioMasterBeginEdit:
            h->editLog.push_back("begin " + std::to_string(index));
            return 1;
        case audioMasterEndEdit:
            h->editLog.push_back("end " + std::to_string(index));
            return 1;
        case audioMasterSizeWindow:
            h->sizeRequests.push_back({static_cast<int>(index), static_cast<int>(value)});
            return 1;
        case audioMasterGetTime:
            ++h->getTimeCalls;
            h->lastTimeFilter = value;
            return h->giveTime ? reinterpret_cast<VstIntPtr>(&h->time) : 0;
        case audioMasterGetCurrentProcessLevel:
            return h->processLevel;
        case audioMasterGetProductString:
            if (h->productName.empty())
                return 0;
            std::strncpy(static_cast<char*>(ptr), h->productName.c_str(), kVstMaxProductStrLen - 1);
            return 1;
        case audioMasterGetVendorVersion:
            return h->vendorVersion;
        case audioMasterCanDo:
            for (const std::string& text : h->hostCanDo)
                if (text == static_cast<const char*>(ptr))
                    return 1;
            return -1;
        case audioMasterUpdateDisplay:
            ++h->updateDisplayCalls;
            h->editsBeforeDisplay = h->editLog.size();
            if (h->readOnDisplay >= 0 && e)
                h->readAtDisplay.push_back(e->getParameter(e, h->readOnDisplay));
            return 1;
        case audioMasterWantMidi:
            ++h->wantMidiCalls;
            return 1;
        default:
            return 0;
        }
    }
};

// The entry point under test, declared here so the tests need no other header for it.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

// Scratch home and data folder, a library path inside it, the test host and a captured log.
class Vst2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qdx2_vst2_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        scratch = made;
        ASSERT_EQ(::mkdir((scratch + "/QDX2.data").c_str(), 0777), 0);
        for (auto& [name, saved] : savedEnvironment)
            if (const char* value = std::getenv(name))
                saved = value;
        ::setenv("HOME", scratch.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch + "/share").c_str(), 1);
        setLibraryName("QDX2.so");
        TestHost::current() = &host;
        AM_VST_base::resetInSongFlagForTesting();
    }

    void TearDown() override
    {
        TestHost::current() = nullptr;
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        for (const auto& [name, saved] : savedEnvironment) {
            if (saved)
                ::setenv(name, saved->c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (!scratch.empty())
            nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // The library file the effect believes it was loaded from (inside the scratch folder).
    void setLibraryName(const std::string& name)
    {
        platform::setModulePathOverride(scratch + "/" + name);
        resetFolderDiscoveryForTesting();
    }

    // ---- Host-side calls through the record ----
    static VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }

    // Loads, opens and starts an effect as a host does: at rate (44.1 kHz unless given), blocks of blockSize,
    // resumed.
    AEffect* openEffect(int blockSize = 512, float rate = 44100.0f)
    {
        AEffect* e = VSTPluginMain(TestHost::callback);
        if (!e)
            return nullptr;
        dispatch(e, effOpen);
        dispatch(e, effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(e, effSetBlockSize, 0, blockSize);
        dispatch(e, effMainsChanged, 0, 1);
        dispatch(e, effStartProcess);
        return e;
    }

    static void closeEffect(AEffect* e)
    {
        if (!e)
            return;
        dispatch(e, effStopProcess);
        dispatch(e, effMainsChanged, 0, 0);
        dispatch(e, effClose);
    }

    // Runs `blocks` stereo blocks; input(i) gives the sample at absolute position i (both channels).
    template <typename Input>
    static std::vector<float> runStereo(AEffect* e, int blocks, int blockSize, Input input,
                                        std::vector<float>* right = nullptr)
    {
        std::vector<float> inL(static_cast<size_t>(blockSize)), inR(inL.size()), outL(inL.size()), outR(inL.size());
        std::vector<float> heard;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < blockSize; ++i)
                inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = input(b * blockSize + i);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            e->processReplacing(e, ins, outs, blockSize);
            heard.insert(heard.end(), outL.begin(), outL.end());
            if (right)
                right->insert(right->end(), outR.begin(), outR.end());
        }
        return heard;
    }

    TestHost host;
    LogCapture log;
    std::string scratch;

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
    std::pair<const char*, std::optional<std::string>> savedEnvironment[2] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}};
};
