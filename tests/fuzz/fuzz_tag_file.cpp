// Preset tag files ("<tag>.db.txt"): any file text loads into a tagger; look-ups, a change and the save it causes
// work on whatever was read, and the saved file loads again.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_PresetTagger.h"
#include "AM_Files/AM_String.h"
#include "fuzz/fuzz_support.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchHome::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::ScratchHome& home = fuzz::ScratchHome::get();
    const std::string library = home.presets();
    fuzz::ScratchHome::writeFile(library + "/Favourites.db.txt",
                                 std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
    auto root = std::make_unique<PresetFolder>(new AM_Directory(AM_String(library.c_str())), 0, "Local");
    {
        PresetTagger tagger("QDX2", "Favourites", root.get());
        tagger.findTag("\\", "A.tvq");
        tagger.findTag("\\Bass\\", "C.fxp");
        tagger.remove("\\", "A.tvq");
        tagger.add("\\Fuzz\\", "New.tvq", true);
    }
    {
        PresetTagger again("QDX2", "Favourites", root.get());
        again.findTag("\\Fuzz\\", "New.tvq");
    }
    return 0;
}
