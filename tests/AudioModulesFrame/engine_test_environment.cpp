// The engine's log lines go to stderr during these tests: no look-up of the real desktop folder.
#include "foundation/AM_Debug.h"

#include <gtest/gtest.h>

namespace {

class NoDesktopLog : public ::testing::Environment {
public:
    void SetUp() override
    {
        AM_Debug::setDesktopFolderLookup([](char*, int) { return false; });
    }
};

const ::testing::Environment* const kNoDesktopLog = ::testing::AddGlobalTestEnvironment(new NoDesktopLog);

} // namespace
