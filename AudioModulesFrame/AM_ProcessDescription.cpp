/*
 * Gives a new process description the constant framework version, which it then reports.
 */
#include "AudioModulesFrame/AM_ProcessDescription.h"

namespace
{
constexpr uint32_t kFrameworkVersion = 0x00020406;
}

AM_ProcessDescription::AM_ProcessDescription() : version(kFrameworkVersion)
{
}

uint32_t AM_ProcessDescription::getVersion() const
{
    return version;
}
