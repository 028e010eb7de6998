#pragma once
// The user's folders (home, XDG documents, desktop, data, fonts) as UTF-8 paths without a trailing '/'.
// They come from the environment (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME), ~/.config/user-dirs.dirs and the
// password database; tests replace the environment with setEnvironmentLookup so nothing touches the real home.
// Safe from any thread. None of these creates a folder.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// $HOME, else the password database's home, else "/tmp".
std::string homeFolder();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
std::string documentsFolder();
// XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop.
std::string desktopFolder();
// ${XDG_DATA_HOME:-~/.local/share} (a relative XDG_DATA_HOME is ignored, as the XDG rules say).
std::string dataHomeFolder();
// /usr/share/fonts and <data home>/fonts.
std::vector<std::string> fontFolders();

// Replaces the environment for the functions above (nullptr or an empty function restores getenv). The lookup
// answers the variable's value, or nothing when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
void setEnvironmentLookup(EnvironmentLookup lookup);

} // namespace platform
