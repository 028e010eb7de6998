// Preset tag files ("<tag>.db.txt"): any file text loads into a tagger; look-ups and a change work on whatever was
// read. Before the save another process replaces the file with the second half of the input: the save merges the
// change into that, and the saved file loads again.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_PresetList.h"
#include "AM_Files/AM_PresetTagger.h"
#include "AM_Files/AM_String.h"
#include "fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    const std::string_view input(reinterpret_cast<const char*>(data), data ? size : 0);
    fuzz::ScratchHome::writeFile(library + "/Favourites.db.txt", input);
    auto root = std::make_unique<PresetFolder>(new AM_Directory(AM_String(library.c_str())), 0, "Local");
    // Entries the other process's file may hold; this process takes "\\" "A.tvq" away and adds "\\Fuzz\\"
    // "New.tvq".
    const char* const probes[][2] = {{"\\", "X.tvq"}, {"\\Bass\\", "C.fxp"}, {"\\", "W.tvq"}};
    bool othersHave[3] = {};
    bool removed = false;
    bool added = false;
    {
        PresetTagger tagger("QDX2", "Favourites", root.get());
        tagger.findTag("\\Bass\\", "C.fxp");
        removed = tagger.remove("\\", "A.tvq") != nullptr;
        added = tagger.findTag("\\Fuzz\\", "New.tvq") == nullptr;
        tagger.add("\\Fuzz\\", "New.tvq", true);
        // Meanwhile another process saves its own tags: the second half of the input.
        fuzz::ScratchHome::writeFile(library + "/Favourites.db.txt", input.substr(input.size() / 2));
        PresetTagger other("QDX2", "Favourites", root.get());
        for (int i = 0; i < 3; ++i)
            othersHave[i] = other.findTag(probes[i][0], probes[i][1]) != nullptr;
    }
    {
        // Both processes' changes are in the file: this one's add and remove, the other's tags.
        PresetTagger again("QDX2", "Favourites", root.get());
        bool lost = (added && again.findTag("\\Fuzz\\", "New.tvq") == nullptr) ||
                    (removed && again.findTag("\\", "A.tvq") != nullptr);
        for (int i = 0; i < 3; ++i)
            lost = lost || (othersHave[i] && again.findTag(probes[i][0], probes[i][1]) == nullptr);
        if (lost)
        {
            std::fprintf(stderr, "A tag of one of the two processes is lost\n");
            std::abort();
        }
    }
    return 0;
}
