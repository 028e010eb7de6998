#pragma once
// The framework's process description: the version number of the processing framework a build carries.
// A plain value type without shared state; any thread may create and read one. Nothing can fail.

#include <cstdint>

class AM_ProcessDescription
{
public:
    AM_ProcessDescription();

    // The framework version, 0x00020406 for this build (major 2, minor 4, patch 6 in the low three bytes).
    uint32_t getVersion() const;

private:
    uint32_t version;
};
