#pragma once
// The desktop's helpers, started as programs with an argument vector (never through a shell): opening a web link
// with xdg-open (http, https and mailto only) and showing a file in the file manager (over D-Bus with dbus-send,
// else its folder with xdg-open). The programs run detached; their exit is collected by a background waiter.
//
// Threads: any. Failures: false when refused or the program cannot be started.

#include <string>
#include <vector>

namespace platform
{

// Starts the program (looked up in PATH) with the arguments; waits for it when wait is true and answers whether
// it exited with 0, else answers whether it started.
bool runProgram(const std::vector<std::string>& arguments, bool wait);
// True for http://, https:// and mailto: links without control characters.
bool isOpenableLink(const std::string& link);
// Opens an openable link with the installed opener (xdg-open unless one is installed); false when refused.
bool openLink(const std::string& link);
// What opens a link that openLink accepted; null restores xdg-open (tests install a recorder).
using LinkOpener = bool (*)(const std::string& link);
void setLinkOpener(LinkOpener opener);
// Shows the file selected in the file manager, or opens its folder.
bool revealInFileManager(const std::string& path);
// "file://" and the path with every byte outside the unreserved set and '/' percent-encoded.
std::string fileUri(const std::string& path);

} // namespace platform
