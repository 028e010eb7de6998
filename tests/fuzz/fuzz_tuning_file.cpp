// Tuning files: any ".tun" text loads into a table whose 128 target notes stay within the table's bounds.

#include "AM_Files/AM_TuneFile.h"
#include "fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::asText(data, data ? size : 0);
    AM_TuneFile tuning("tun", text.c_str());
    for (int note = 0; note < AM_TuneFile::kNumNotes; ++note) {
        const float target = tuning.getTargetNote(note);
        if (!(target >= AM_TuneFile::kLowestTargetNote && target <= AM_TuneFile::kHighestTargetNote))
            std::abort();
    }
    return 0;
}
