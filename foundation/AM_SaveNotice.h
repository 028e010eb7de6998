#pragma once
// Saves that failed, told to the user even when no editor is left to tell it.

#include <string>

namespace AM_Debug
{

// A save that failed, for the user: queued as a notice (platform/notices.h) for an open editor to show. When no
// editor of the process is open to show it (the last one has closed: the host closes the plug-in), it is also
// written to stderr as one line, whatever QDX2_LOG says: "QDX2: <title>: <file>: <text>", file being the full
// path. Any thread but an audio thread; never raises SIGPIPE.
void reportFileNotSaved(const std::string& title, const std::string& text, const std::string& file);

} // namespace AM_Debug
