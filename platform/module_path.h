#pragma once
// The file of the shared library (or program) that holds this code, found with dladdr and resolved with
// realpath. Tests inject a path so the data folder can be looked for in a scratch folder. Thread-safe.

#include <optional>
#include <string>

namespace platform
{

// Absolute path of the library file, links resolved; empty when it cannot be found.
std::string modulePath();
// Replaces the answer of modulePath (std::nullopt restores the real look-up).
void setModulePathOverride(std::optional<std::string> path);

} // namespace platform
