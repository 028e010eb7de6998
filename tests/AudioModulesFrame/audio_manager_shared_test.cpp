// Shared instances: one record per product code, counted by reference, kept for the life of the process.
// The table is process-wide, so every test uses product codes of its own.

#include "audio_manager_test_product.h"

#include "AudioModulesFrame/AM_SharedInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace amtest;

TEST(AudioManagerShared, TwoManagersOfOneProductShareOneRecord)
{
    const uint32_t code = AM_productCode("tSh1");
    auto first = std::make_unique<TestProduct>();
    auto second = std::make_unique<TestProduct>();
    EXPECT_EQ(first->registerInstance(code), 0);
    EXPECT_EQ(second->registerInstance(code), 0);
    EXPECT_EQ(first->getInstanceId(), code);
    AM_SharedInstance* record = first->getSharedInstance();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(second->getSharedInstance(), record);
    EXPECT_EQ(AM_SharedInstanceTable::find(code), record);
    EXPECT_EQ(first->getInstanceRefCount(), 2);
    ASSERT_NE(record->assignments, nullptr);
    ASSERT_NE(record->pages, nullptr);
    EXPECT_EQ(record->assignments[AM_SharedInstance::kAssignmentSlots - 1].parameter, 0);

    first.reset();
    EXPECT_EQ(second->getInstanceRefCount(), 1);
    second.reset();
    EXPECT_EQ(record->referenceCount.load(), 0);
    EXPECT_EQ(record->id, code);

    // A later instance of the product finds the same record again.
    TestProduct again;
    again.registerInstance(code);
    EXPECT_EQ(again.getSharedInstance(), record);
    EXPECT_EQ(again.getInstanceRefCount(), 1);
}

TEST(AudioManagerShared, DifferentProductsUseDifferentRecords)
{
    TestProduct delay;
    TestProduct dynamics;
    delay.registerInstance(AM_productCode("tSh2"));
    dynamics.registerInstance(AM_productCode("tSh3"));
    ASSERT_NE(delay.getSharedInstance(), nullptr);
    ASSERT_NE(dynamics.getSharedInstance(), nullptr);
    EXPECT_NE(delay.getSharedInstance(), dynamics.getSharedInstance());
}

TEST(AudioManagerShared, CodeZeroClaimsNothing)
{
    TestProduct engine;
    EXPECT_EQ(engine.registerInstance(0), 0);
    EXPECT_EQ(engine.getSharedInstance(), nullptr);
    EXPECT_EQ(engine.getInstanceRefCount(), 0);
    EXPECT_EQ(AM_SharedInstanceTable::find(0), nullptr);
}

// Only the first 32 records can be claimed; without a record the MIDI data reads as absent. Runs in a child
// process, which may fill the table.
TEST(AudioManagerSharedDeathTest, AFullTableLeavesTheInstanceWithoutARecord)
{
    EXPECT_EXIT(
        {
            int claimed = 0;
            for (uint32_t code = AM_productCode("fil0"); claimed < AM_SharedInstanceTable::kRegisterable; ++code) {
                if (!AM_SharedInstanceTable::registerInstance(code))
                    break;
                ++claimed;
            }
            TestProduct engine(onePass());
            engine.registerInstance(AM_productCode("late"));
            engine.setup();
            char name[16] = {};
            const bool ok = engine.getSharedInstance() == nullptr && engine.getInstanceRefCount() == 0 &&
                            !engine.selectMidiProgram(0, name, sizeof name) && engine.getPageRecord(1) == nullptr &&
                            AM_SharedInstanceTable::record(AM_SharedInstanceTable::kRegisterable).id == 0;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
