#pragma once

// The path list of a preset drag: one entry per file, entries separated by "\n". An entry is the file's full path
// as it stands, unless the path would break that form (a line break or a zero byte in it, or no leading '/'): such a
// path is written as a file URI with its control characters and '%' escaped
// ("file:///Bass/Two%0ALines.tvq"). Lists of ordinary paths thus read as they always did, and no entry can be
// split into two. Reading splits at "\n" only: a carriage return inside an ordinary entry belongs to its name.
//
// Free functions without state; any thread. Outside input: entries are read within the given length.

#include <string>
#include <string_view>
#include <vector>

namespace AM_DragPathList
{

// The entry that names path.
std::string encode(std::string_view path);

// The full path an entry names; false (path left empty) for an entry that names none: a relative path, a file URI
// with a host, or an escape that decodes to a zero byte. An escape that is not '%' and two hex digits stands for
// itself.
bool decodeEntry(std::string_view entry, std::string& path);

// The paths of the list's entries in order; empty entries are passed over, entries that name no full path are
// counted in refused (when given) and left out.
std::vector<std::string> decode(std::string_view list, int* refused = nullptr);

// The text/uri-list of the list's full paths for other programs: one file URI a line, each ended by CR LF, with
// every byte but letters, digits, '/' and "-._~" escaped ("file:///Bass/My%20Pad.tvq").
std::string toUriList(std::string_view list);

} // namespace AM_DragPathList
