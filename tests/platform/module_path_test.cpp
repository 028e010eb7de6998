#include "platform/module_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

TEST(PlatformModulePath, FindsTheFileHoldingTheCodeAndCanBeReplaced)
{
    // Linked statically into the test program, the code lives in the program file itself.
    char* self = ::realpath("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(platform::modulePath(), self);
    std::free(self);

    platform::setModulePathOverride("/scratch/lib/QDX2.so");
    EXPECT_EQ(platform::modulePath(), "/scratch/lib/QDX2.so");
    platform::setModulePathOverride(std::nullopt);
    EXPECT_NE(platform::modulePath(), "/scratch/lib/QDX2.so");
}
