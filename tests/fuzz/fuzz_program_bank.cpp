// MIDI program banks: the input is a preset file (".tvq", or ".fxp" with its program header; the first byte
// picks) found in the "MIDI Programs" folder and in a bank subfolder. The real engine scans the folder, which
// loads each file and packs it as a program, then program changes select the packed programs and a block runs.

#include "fuzz/fuzz_engine.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::engine();
    const std::string programs = fuzz::ScratchHome::get().presets() + "/MIDI Programs";
    ::mkdir(programs.c_str(), 0700);
    ::mkdir((programs + "/Bank").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 0;
    QDX2_AudioMan& e = fuzz::engine();
    const std::string programs = fuzz::ScratchHome::get().presets() + "/MIDI Programs";
    const bool fxp = data[0] & 1;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char* stale : {"/p.tvq", "/p.fxp", "/Bank/p.tvq", "/Bank/p.fxp"})
        ::remove((programs + stale).c_str());
    fuzz::ScratchHome::writeFile(programs + (fxp ? "/p.fxp" : "/p.tvq"), file);
    fuzz::ScratchHome::writeFile(programs + (fxp ? "/Bank/p.fxp" : "/Bank/p.tvq"), file);

    e.scanMidiPrograms();
    char name[64];
    for (int program = 0; program < 2; ++program) {
        e.selectMidiProgram(program, name, sizeof name);
        fuzz::runBlock(e, 16);
    }
    return 0;
}
