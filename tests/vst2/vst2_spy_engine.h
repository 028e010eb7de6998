#pragma once
// The product engine with a record of what the effect handed it: queued MIDI events, controller input, program
// selections, state loads with their mode, broadcast messages and support-file writes. Everything is passed on
// to the real engine, so the effect sees the engine it normally owns.

#include "product/QDX2_AudioMan.h"

#include <string>
#include <vector>

struct SpyEvent {
    int type;
    int index;
    float value;
    float data;
    uint32_t offset;
};

struct SpyController {
    int channel;
    int controller;
    int value;
    int sampleOffset;
};

class SpyEngine : public QDX2_AudioMan {
public:
    SpyEngine() : QDX2_AudioMan(QDX_ProductCode) {}

    int receiveMidiEvent(int type, int index, float value, float data, uint32_t offset) override
    {
        events.push_back({type, index, value, data, offset});
        return QDX2_AudioMan::receiveMidiEvent(type, index, value, data, offset);
    }
    void processMidiController(int channel, int controller, int value, int sampleOffset) override
    {
        controllers.push_back({channel, controller, value, sampleOffset});
        QDX2_AudioMan::processMidiController(channel, controller, value, sampleOffset);
    }
    bool selectMidiProgram(int program, char* nameOut, int nameCapacity) override
    {
        programs.push_back(program);
        if (programName.empty())
            return QDX2_AudioMan::selectMidiProgram(program, nameOut, nameCapacity);
        std::snprintf(nameOut, static_cast<size_t>(nameCapacity), "%s", programName.c_str());
        return true;
    }
    void setState(char* text, int length, int mode) override
    {
        stateLoads.push_back({std::string(text, static_cast<size_t>(length)), mode});
        QDX2_AudioMan::setState(text, length, mode);
    }
    void sendMessage(int32_t mask, int message, int value, void* data) override
    {
        messages.push_back({message, value});
        QDX2_AudioMan::sendMessage(mask, message, value, data);
    }
    void saveSupportFiles() override
    {
        ++supportFileWrites();
        QDX2_AudioMan::saveSupportFiles();
    }

    // Counted across engines: the count is read after the engine is gone.
    static int& supportFileWrites()
    {
        static int count = 0;
        return count;
    }

    struct StateLoad {
        std::string text;
        int mode;
    };
    struct Message {
        int message;
        int value;
    };

    std::string programName; // non-empty: selectMidiProgram finds a program of that name
    std::vector<SpyEvent> events;
    std::vector<SpyController> controllers;
    std::vector<int> programs;
    std::vector<StateLoad> stateLoads;
    std::vector<Message> messages;
};

inline AM_AudioMan* makeSpyEngine() { return new SpyEngine; }
