/*
 * Checks the conversion of seconds since 1970 to UTC calendar fields, and that the tick and clock
 * sources can be replaced. A replaced source stays in force until nullptr is set, so the test
 * resets each one after use.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

TEST(PlatformTime, UtcCalendarFromSeconds)
{
    // Weekdays count from Sunday as 0: 1 January 1970 was a Thursday, 4. The added 3661 is 1 h, 1
    // min and 1 s into a leap day.
    const struct
    {
        int64_t seconds;
        int year, month, day, hour, minute, second, weekday;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},
        {1709164800 + 3661, 2024, 2, 29, 1, 1, 1, 4},
        {-1, 1969, 12, 31, 23, 59, 59, 3},
        {4102444800, 2100, 1, 1, 0, 0, 0, 5},
    };
    for (const auto& c : cases)
    {
        platform::UtcTime t;
        ASSERT_TRUE(platform::utcFromSeconds(c.seconds, t)) << c.seconds;
        EXPECT_EQ(t.year, c.year) << c.seconds;
        EXPECT_EQ(t.month, c.month) << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.minute) << c.seconds;
        EXPECT_EQ(t.second, c.second) << c.seconds;
        EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
    }
}

TEST(PlatformTime, InjectedSources)
{
    platform::setTickSource([]() -> uint32_t { return 0xFFFFFFF0u; });
    EXPECT_EQ(platform::tickCountMs(), 0xFFFFFFF0u);
    platform::setTickSource(nullptr);

    platform::setUtcMsSource([]() -> int64_t { return -1; }); // one millisecond before 1970
    const platform::UtcTime t = platform::utcNow();
    platform::setUtcMsSource(nullptr);
    EXPECT_EQ(t.year, 1969);
    EXPECT_EQ(t.second, 59);
    // Rounding goes down, not towards zero: -1 ms is second -1 plus 999 ms.
    EXPECT_EQ(t.millisecond, 999);

    EXPECT_GT(platform::utcNow().year, 2020);
}
