#pragma once
// Clocks: a millisecond tick count (CLOCK_MONOTONIC, wraps like a 32-bit counter) and the UTC calendar time
// (gmtime_r). Both sources can be replaced by tests. Lock-free; callable from any thread.

#include <cstdint>

namespace platform
{

struct UtcTime
{
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4; // 0 Sunday
};

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t tickCountMs();
// Milliseconds since 1970-01-01 UTC.
int64_t utcNowMs();
// The current time in UTC.
UtcTime utcNow();
// Seconds since 1970-01-01 UTC as calendar time; false (out untouched) when out of gmtime_r's range.
bool utcFromSeconds(int64_t seconds, UtcTime& out);

// Test sources; nullptr restores the system clocks.
using TickSource = uint32_t (*)();
using UtcMsSource = int64_t (*)();
void setTickSource(TickSource source);
void setUtcMsSource(UtcMsSource source);

} // namespace platform
