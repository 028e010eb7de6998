// Host chunks into the VST 2.4 effect as a host hands them over: effSetChunk with a buffer of exactly the chunk's
// bytes (bank or program by the first byte) on the real effect and engine, then the effect writes a chunk
// and program name and runs a block.

#include "fuzz/fuzz_support.h"
#include "platform/vst2_abi.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace {

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

constexpr int kBlock = 64;

AEffect* effect()
{
    static AEffect* made = [] {
        fuzz::ScratchHome::get();
        AEffect* e = VSTPluginMain(hostCallback);
        if (!e)
            std::abort();
        dispatch(e, effOpen);
        dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(e, effSetBlockSize, 0, kBlock);
        dispatch(e, effMainsChanged, 0, 1);
        dispatch(e, effStartProcess);
        return e;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    effect();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    AEffect* e = effect();
    const bool isPreset = data[0] & 1;
    // The host's buffer holds exactly the chunk: a read past it is a sanitizer report.
    std::vector<uint8_t> chunk(data + 1, data + size);
    dispatch(e, effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(chunk.size()),
             chunk.empty() ? nullptr : chunk.data());

    // Writing a chunk costs more than reading one: one kind per input (the second byte picks). What the effect
    // writes it reads back as it was, whatever the inputs before this one held: written, read and written again,
    // a chunk keeps every byte.
    const VstInt32 kind = size > 1 && (data[1] & 1) ? 1 : 0;
    void* written = nullptr;
    const VstIntPtr length = dispatch(e, effGetChunk, kind, 0, &written);
    if (length > 0 && written) {
        const std::vector<uint8_t> first(static_cast<const uint8_t*>(written),
                                         static_cast<const uint8_t*>(written) + length);
        std::vector<uint8_t> again = first;
        dispatch(e, effSetChunk, kind, static_cast<VstIntPtr>(again.size()), again.data());
        void* rewritten = nullptr;
        const VstIntPtr relength = dispatch(e, effGetChunk, kind, 0, &rewritten);
        if (relength != length || std::memcmp(rewritten, first.data(), first.size()) != 0)
            std::abort();
    }
    char name[kVstMaxProgNameLen + 1] = {};
    dispatch(e, effGetProgramName, 0, 0, name);

    static std::vector<float> buffers[4] = {std::vector<float>(kBlock), std::vector<float>(kBlock),
                                            std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* ins[2] = {buffers[0].data(), buffers[1].data()};
    float* outs[2] = {buffers[2].data(), buffers[3].data()};
    buffers[0][0] = buffers[1][0] = 0.5f;
    e->processReplacing(e, ins, outs, kBlock);
    return 0;
}
