// Looks saved by design mode: the input is a script, read editable as the look of a fresh headless editor on the
// real engine and saved; a second editor reads what was saved and saves it again. The two saved texts must be the
// same: what a save writes is what the next reading builds.

#include "fuzz/fuzz_headless_editor.h"

#include <cstdint>
#include <string>

namespace {

std::string readAndSave(const std::string& in, const std::string& out)
{
    fuzz::Editor editor;
    editor.open();
    editor.viewMan.resetRootView();
    editor.viewMan.loadScriptFile(in.c_str(), 1);
    editor.viewMan.setPath(6, out.c_str());
    editor.viewMan.saveScript();
    return fuzz::readFile(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchHome::writeFile(fuzz::scriptsFolder() + "QDX2.txt", "// an editor without controls\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 0;
    const std::string scripts = fuzz::scriptsFolder();
    fuzz::ScratchHome::writeFile(scripts + "In.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string first = readAndSave(scripts + "In.txt", scripts + "First.txt");
    const std::string second = readAndSave(scripts + "First.txt", scripts + "Second.txt");
    fuzz::requireSame(first, second, "A saved look");
    return 0;
}
