// The values told to a host lately: which value the host sets is its echo of one, and for how long.

#include "AudioModulesFrame/AM_ToldValues.h"

#include "../support/told_clock.h"

#include <gtest/gtest.h>

// Each told value answers one echo, whatever was told after it, and only within its due time; equal values told
// twice answer two echoes, the oldest first.
TEST(ToldValues, EachValueToldLatelyAnswersOneEcho)
{
    ToldValuesClock clock;
    AM_ToldValues told(2);
    for (int v = 0; v < AM_ToldValues::kPerParameter; ++v)
        told.note(0, static_cast<float>(v) / 64.0f);
    told.note(1, 0.5f);
    told.note(1, 0.5f);
    EXPECT_TRUE(told.take(0, 0.0f)) << "the oldest of a full lane";
    EXPECT_TRUE(told.take(0, 15.0f / 64.0f)) << "the newest";
    EXPECT_TRUE(told.take(1, 0.5f));
    EXPECT_TRUE(told.take(1, 0.5f)) << "told twice, given back twice";
    EXPECT_FALSE(told.take(0, 0.0f)) << "taken once";
    EXPECT_EQ(told.dueCount(0), 0) << "the host's own value ends what was told before it";
    told.note(1, 0.5f);
    clock.advance(AM_ToldValues::kDueForMs + 100);
    EXPECT_FALSE(told.take(1, 0.5f)) << "past its due time";
    EXPECT_FALSE(told.take(0, 7.0f / 64.0f));
    EXPECT_EQ(told.dueCount(0), 0);

    told.note(0, 0.3f);
    clock.advance(AM_ToldValues::kDueForMs / 2);
    EXPECT_EQ(told.dueCount(0), 1);
    told.note(0, 0.4f);
    told.forget(0);
    EXPECT_FALSE(told.take(0, 0.3f)) << "forgotten";
    for (int v = 0; v <= AM_ToldValues::kPerParameter; ++v)
        told.note(0, static_cast<float>(v) / 64.0f);
    EXPECT_TRUE(told.take(0, 16.0f / 64.0f));
    EXPECT_FALSE(told.take(0, 0.0f)) << "the seventeenth overwrote the first";
    told.forgetAll();
    EXPECT_EQ(told.dueCount(0), 0);

    // The host's own value in between: a switch told on, then set off and on again in the host.
    told.note(1, 1.0f);
    EXPECT_FALSE(told.take(1, 0.0f));
    EXPECT_FALSE(told.take(1, 1.0f)) << "the host's own, after its own value";
    EXPECT_FALSE(told.take(-1, 0.0f));
    EXPECT_FALSE(told.take(2, 0.0f));
}
