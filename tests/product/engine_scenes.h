#pragma once
// Fixed scenes of the whole product engine, shared by the reference-render test and the engine benchmarks:
// - Default: the engine as set up (the values the shipped default preset holds);
// - Modulated: four long lines with modulated times, pans, filters and outputs, the user routing matrix, Linear
//   feedback, four LFOs and both envelopes (gated by a held note);
// - Dynamics: the default set-up with Maximize in both dynamics units;
// - Busy: Modulated plus SoftClip in both effect slots and Maximize in both dynamics units (the worst case);
// - Compressors: the default set-up with the other kinds of dynamics: PeakComp on the mix detecting the dry
//   input (left and right apart), Maximize with linked channels on lines 3+4.
// The engine runs at 48 kHz on a scratch data folder (removed afterwards) with a fixed, reproducible stereo input.
// Not thread-safe: one scene at a time per process, on the calling thread.

#include "AM_Files/AM_SpecialFolders.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "platform/module_path.h"
#include "product/QDX2_AudioMan.h"
#include "support/process_rate.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine_scenes {

enum class Scene { Default, Modulated, Dynamics, Busy, Compressors };

constexpr float kSceneRate = 48000.0f;

class SceneEngine {
public:
    explicit SceneEngine(Scene scene)
    {
        char pattern[] = "/tmp/qdx2_scene_XXXXXX";
        if (const char* made = mkdtemp(pattern))
            scratch = made;
        ::mkdir((scratch + "/QDX2.data").c_str(), 0777);
        platform::setModulePathOverride(scratch + "/QDX2.so");
        resetFolderDiscoveryForTesting();

        engine = std::make_unique<QDX2_AudioMan>(QDX_ProductCode);
        engine->setup();
        AM_ProcessInfo* info = engine->getProcessInfo();
        setProcessRate(*info, kSceneRate);
        info->tempo = 120.0;
        info->beatsPerBar = 4.0f;
        engine->reset();
        if (scene == Scene::Modulated || scene == Scene::Busy)
            modulateLines();
        if (scene == Scene::Busy)
            useEffects();
        if (scene == Scene::Dynamics || scene == Scene::Busy)
            useDynamics();
        if (scene == Scene::Compressors)
            useCompressors();
    }
    ~SceneEngine()
    {
        engine.reset();
        platform::setModulePathOverride(std::nullopt);
        resetFolderDiscoveryForTesting();
        if (!scratch.empty())
            nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    SceneEngine(const SceneEngine&) = delete;
    SceneEngine& operator=(const SceneEngine&) = delete;

    QDX2_AudioMan& get() { return *engine; }

    // Sets a parameter by module and parameter short name; false when either is unknown.
    bool set(const char* module, const char* parameter, float value)
    {
        AM_ParameterInfo* p = engine->findParameter(module, parameter);
        if (!p)
            return false;
        engine->setParameterValue(p->index, value, false);
        return true;
    }
    // Sets a source selector to the modulation source of that name.
    bool setSource(const char* module, const char* parameter, const char* source)
    {
        return set(module, parameter, static_cast<float>(engine->getModSourceIndex(source)));
    }

    // Processes `frames` frames (any host block size) in place of the two output buffers.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames)
    {
        AM_ProcessInfo* info = engine->getProcessInfo();
        info->frames = frames;
        info->inputs[0] = const_cast<float*>(inL);
        info->inputs[1] = const_cast<float*>(inR);
        info->outputs[0] = outL;
        info->outputs[1] = outR;
        engine->process();
    }

    // How many of the scene's settings named a parameter the engine does not have (0 when the names are right).
    int missedSettings() const { return missed; }

private:
    void modulateLines()
    {
        const char* lines[4] = {"QDXc1", "QDXc2", "QDXc3", "QDXc4"};
        const char* lfos[4] = {"Lfo1", "Lfo2", "Lfo3", "Lfo4"};
        const char* lfoModules[4] = {"LFO1", "LFO2", "LFO3", "LFO4"};
        const char* feedbackTo[4] = {"FB2", "FB3", "FB4", "FB1"}; // each line feeds the next
        for (int i = 0; i < 4; ++i) {
            // Milliseconds, long and different per line; every modulation source of the line busy.
            expect(set(lines[i], "Tbse", 1.0f));
            expect(set(lines[i], "MS", 700.0f + 230.0f * static_cast<float>(i)));
            expect(setSource(lines[i], "MSSrc", lfos[i]));
            expect(set(lines[i], "MSMod", 40.0f));
            expect(setSource(lines[i], "PanSc", lfos[(i + 1) % 4]));
            expect(set(lines[i], "PanDt", 60.0f));
            expect(set(lines[i], "FTyp", static_cast<float>(2 + i)));
            expect(set(lines[i], "Cut", 90.0f + 10.0f * static_cast<float>(i)));
            expect(set(lines[i], "Res", 30.0f));
            expect(setSource(lines[i], "FS1", i % 2 ? "MSEG1" : "MSEG2"));
            expect(set(lines[i], "FM1", 30.0f));
            expect(setSource(lines[i], "OutSc", lfos[(i + 2) % 4]));
            expect(set(lines[i], "OutDt", 30.0f));
            expect(set(lines[i], feedbackTo[i], 45.0f));
            expect(set(lfoModules[i], "Sync", static_cast<float>(5 + i)));
            expect(set(lfoModules[i], "Wave", static_cast<float>(i)));
        }
        expect(set("QDX2", "Mtrx", 6.0f));
        expect(set("QDX2", "FBM", 60.0f));
        expect(set("QDX2", "FBMd", 1.0f));
        expect(set("QDX2", "Wet", 60.0f));
        // A held note gates both envelopes for the whole render.
        engine->receiveMidiEvent(AM_MidiEvent_Note, 0, 60.0f, 100.0f, 0);
    }
    void useEffects()
    {
        expect(set("QDX2", "Mfx1", 1.0f));
        expect(set("QDX2", "Mfx2", 1.0f));
        expect(set("QDX2", "SC1", 60.0f));
        expect(set("QDX2", "SC2", 40.0f));
        expect(setSource("QDX2", "SCS1", "Lfo2"));
        expect(set("QDX2", "SCD1", 30.0f));
    }
    void useDynamics()
    {
        expect(set("QDX2", "DyMo1", 2.0f));
        expect(set("QDX2", "DyCT1", 3.0f));
        expect(set("QDX2", "DyMo2", 2.0f));
        expect(set("QDX2", "DyCT2", 1.0f));
        expect(set("QDX2", "DyPS2", 2.0f));
    }
    void useCompressors()
    {
        expect(set("QDX2", "DyMo1", 1.0f));
        expect(set("QDX2", "DyPS1", 0.0f));
        expect(set("QDX2", "DyCT1", 3.0f));
        expect(set("QDX2", "DyTh1", -30.0f));
        expect(set("QDX2", "DyMo2", 2.0f));
        expect(set("QDX2", "DyLk2", 1.0f));
        expect(set("QDX2", "DyCT2", 2.0f));
    }
    void expect(bool found)
    {
        if (!found)
            ++missed;
    }

    static int removeEntry(const char* p, const struct stat*, int, struct FTW*)
    {
        ::remove(p);
        return 0;
    }

    std::string scratch;
    std::unique_ptr<QDX2_AudioMan> engine;
    int missed = 0;
};

// The fixed input: a decaying 220 Hz tone burst every half second over low-level noise, from a 32-bit linear
// congruential generator (the same on every machine), left and right different.
inline void fillSceneInput(std::vector<float>& left, std::vector<float>& right, int frames)
{
    left.assign(static_cast<size_t>(frames), 0.0f);
    right.assign(static_cast<size_t>(frames), 0.0f);
    uint32_t seed = 12345u;
    float phase = 0.0f;
    const float increment = 220.0f / kSceneRate;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
        const int inBurst = i % 24000;
        const float envelope = inBurst < 4800 ? 1.0f - static_cast<float>(inBurst) / 4800.0f : 0.0f;
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
        const float tone = (phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase) * 0.7f * envelope;
        left[static_cast<size_t>(i)] = tone + noise;
        right[static_cast<size_t>(i)] = 0.8f * tone - noise;
    }
}

} // namespace engine_scenes
