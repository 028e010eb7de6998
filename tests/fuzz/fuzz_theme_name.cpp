// Theme folder names and the default-theme file: the input is a byte, then the name of a theme folder of the
// support folder. An editor makes that theme the default; then, as many times as the first byte's low two bits
// say (at least once), a fresh editor loads the default, must find that same theme, and makes it the default
// again, which must write the same file. A name that no script can hold is refused and writes nothing.

#include "fuzz/fuzz_headless_editor.h"

#include "AM_Files/AM_SpecialFolders.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The position of the named theme folder in the editor's list, or -1.
int themePosition(AM_ViewMan& viewMan, const std::string& name)
{
    for (int n = 0; AM_ThemeRecord* theme = viewMan.getTheme(n); ++n)
        if (theme->index > 0 && name == theme->name)
            return n;
    return -1;
}

std::string themesFolder()
{
    AM_FileErr err = 0;
    AM_Directory support;
    getSpecialFolder(err, support, AM_FolderKind_Support, 2, AM_String("Varnel"),
                     AM_String(fuzz::engine().getPluginInfo()->pluginId));
    if (err != 0)
        return {};
    std::string folder = support.nativePath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Themes/";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchHome::writeFile(fuzz::scriptsFolder() + "QDX2.txt", "// an editor without controls\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 2)
        return 0;
    // A name the theme record keeps whole and the file system can make as one folder.
    const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (name.size() > 31 || name.find('\0') != std::string::npos || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return 0;
    const std::string themes = themesFolder();
    if (themes.empty())
        return 0;
    const std::string folder = themes + name;
    platform::createFolders(folder + "/Scripts");
    fuzz::ScratchHome::writeFile(folder + "/Scripts/QDX2.txt",
                                 "CONTROL type='Label' name='Mark' bounds='0 0 40 10' parent='root'\n");
    const std::string defaultFile = fuzz::scriptsFolder() + "QDX2default.txt";
    std::remove(defaultFile.c_str());

    std::string written;
    {
        fuzz::Editor editor;
        editor.open();
        const int position = themePosition(editor.viewMan, name);
        if (position >= 0)
        {
            editor.viewMan.switchTheme(position);
            editor.viewMan.makeDefault();
            written = fuzz::readFile(defaultFile);
        }
    }
    for (int round = 0; !written.empty() && round <= (data[0] & 3); ++round)
    {
        fuzz::Editor editor;
        editor.open();
        editor.viewMan.resetRootView();
        editor.viewMan.loadSetup("default");
        const int position = themePosition(editor.viewMan, name);
        if (position < 0 || editor.viewMan.getTheme(position)->index != editor.viewMan.getCurrentTheme())
        {
            std::fprintf(stderr, "The default theme '%s' did not load from:\n%s\n", name.c_str(), written.c_str());
            std::abort();
        }
        std::remove(defaultFile.c_str());
        editor.viewMan.makeDefault();
        fuzz::requireSame(written, fuzz::readFile(defaultFile), "The default-theme file");
    }
    // The folder goes again: the next input's theme is the only one.
    platform::removeFile(folder + "/Scripts/QDX2.txt");
    platform::removeFolder(folder + "/Scripts");
    platform::removeFolder(folder + "/Images");
    platform::removeFolder(folder);
    std::remove(defaultFile.c_str());
    return 0;
}
