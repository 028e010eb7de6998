// Looks saved by design mode: the input is a script, read editable as the look of a fresh headless editor on the
// real engine and saved; a second editor reads what was saved and saves it again. Every control the second editor
// built must hold what the first built from the input, and the two saved texts must be the same: what a save
// writes is what the next reading builds.

#include "fuzz/fuzz_headless_editor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The controls of the look in tree order, each as it stands in memory: its parent, and what its writers print
// from its settings now (place, slots, ports and every class's own lines).
std::string settingsOf(AM_ViewControl* first)
{
    std::string out;
    for (AM_ViewControl* control = first; control; control = control->getNextSiblingControl())
    {
        if (!control->isMutable())
            continue; // locked controls (the message pane) are not part of the look
        char* buffer = nullptr;
        size_t size = 0;
        if (FILE* file = open_memstream(&buffer, &size))
        {
            control->writeControl(file);
            control->writeProperties(file);
            std::fclose(file);
        }
        const AM_ViewControl* parent = control->getParentControl();
        out += std::string("\n# in ") + (parent ? parent->getName() : "") + std::string(buffer ? buffer : "", size);
        std::free(buffer);
        out += settingsOf(control->getFirstChildControl());
    }
    return out;
}

struct Saved
{
    std::string settings; // what the editor held after reading
    std::string text;     // what it saved
};

Saved readAndSave(const std::string& in, const std::string& out)
{
    fuzz::Editor editor;
    editor.open();
    editor.viewMan.resetRootView();
    editor.viewMan.loadScriptFile(in.c_str(), 1);
    Saved saved;
    if (AM_ViewControl* root = editor.viewMan.getRootView())
        saved.settings = settingsOf(root->getFirstChildControl());
    editor.viewMan.setPath(6, out.c_str());
    editor.viewMan.saveScript();
    saved.text = fuzz::readFile(out);
    return saved;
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
    const Saved first = readAndSave(scripts + "In.txt", scripts + "First.txt");
    const Saved second = readAndSave(scripts + "First.txt", scripts + "Second.txt");
    fuzz::requireSame(first.settings, second.settings, "The controls of a look");
    fuzz::requireSame(first.text, second.text, "A saved look");
    return 0;
}
