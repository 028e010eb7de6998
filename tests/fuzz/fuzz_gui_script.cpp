// GUI scripts: the input is a script text read by a fresh headless editor on the real engine (controls, colours,
// graphics, properties, listeners, defaults, preferences, includes within the scripts folder), which then draws
// itself once. The first byte picks whether the script is read as editable; the rest is the text, read from a
// buffer of exactly its size.

#include "fuzz/fuzz_headless_editor.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scripts = fuzz::scriptsFolder();
    // The product script the editor opens with, and one an input may include.
    fuzz::ScratchHome::writeFile(scripts + "QDX2.txt", "// an editor without controls\n");
    fuzz::ScratchHome::writeFile(scripts + "Part.txt",
                                 "COLOUR name='partColour' rgba='336699ff'\n"
                                 "CONTROL type='Label' name='FromPart' bounds='4 4 40 12' parent='root'\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 0;
    fuzz::Editor editor;
    AM_ViewMan& viewMan = editor.viewMan;
    editor.open();

    const std::vector<char> script(data + 1, data + size);
    viewMan.parseScript(script.data(), static_cast<int>(script.size()), (data[0] & 1) != 0);

    editor.viewMan.context.setSize(160, 120);
    editor.viewMan.context.setScale(viewMan.getGuiScale(), 160.0f, 120.0f);
    viewMan.redrawAll();
    return 0;
}
