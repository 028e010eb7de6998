// Preset scripts: the input is the text of one state load's script sections (what follows the first "<?"),
// compiled and run section after section by one machine over the real engine's keyword table, so scripts reach
// the engine's modules and parameters as a preset's script does.

#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "fuzz/fuzz_engine.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::asText(data, data ? size : 0);
    const int length = static_cast<int>(std::strlen(text.c_str()));
    ScriptMachine machine(fuzz::engine().getParaMan()->getKeyWords());
    int position = 0;
    int line = 1;
    while (position < length) {
        const int used = machine.compileAndRun(text.c_str() + position, line, length - position);
        if (used <= 0)
            break;
        position += used;
        line = machine.getLine();
        // The next section starts after the next "<?", as in a state text.
        const char* next = std::strstr(text.c_str() + position, "<?");
        if (!next)
            break;
        position = static_cast<int>(next - text.c_str()) + 2;
    }
    machine.release();
    return 0;
}
