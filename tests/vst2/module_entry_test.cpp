// The module entry points a host may call right after loading the library.

#include "vst2/AM_ModuleEntry.h"
#include "vst2_test_host.h"

namespace {

TEST_F(Vst2Test, ModuleEntriesAnswerWithOrWithoutAnInstance)
{
    EXPECT_EQ(getBuildNo(), 1559);
    EXPECT_TRUE(InitDll());
    EXPECT_TRUE(ExitDll());
    AEffect* e = openEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(InitDll());
    EXPECT_TRUE(ExitDll());
    EXPECT_EQ(getBuildNo(), 1559);
    closeEffect(e);
}

} // namespace
