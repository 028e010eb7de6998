/*
 * Reads the monotonic and the real-time clock and turns UTC milliseconds into calendar fields.
 * Each clock has an atomic function pointer that is asked first; while it is null, the system
 * clock answers. utcNow builds on utcNowMs and utcFromSeconds, so a replaced UTC source moves the
 * calendar time as well.
 */
#include "platform/time.h"

#include <atomic>
#include <ctime>

namespace platform
{

namespace
{

std::atomic<TickSource> tickSource{nullptr};
std::atomic<UtcMsSource> utcMsSource{nullptr};

} // namespace

uint32_t tickCountMs()
{
    if (TickSource source = tickSource.load(std::memory_order_acquire))
        return source();
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: after 4294967295 (about 49.7 days) the count starts again at 0.
    return static_cast<uint32_t>(ms);
}

int64_t utcNowMs()
{
    if (UtcMsSource source = utcMsSource.load(std::memory_order_acquire))
        return source();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool utcFromSeconds(int64_t seconds, UtcTime& out)
{
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (!::gmtime_r(&t, &parts))
        return false;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    out.millisecond = 0;
    out.weekday = parts.tm_wday;
    return true;
}

UtcTime utcNow()
{
    const int64_t ms = utcNowMs();
    // Floor division, so times before 1970 keep a millisecond in 0..999.
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // For ms = -1 the division gives 0 and -1, which become second -1 and millisecond 999.
    if (rest < 0)
    {
        rest += 1000;
        --seconds;
    }
    UtcTime now;
    // On failure the UtcTime defaults stay, 1970-01-01 00:00:00.000.
    if (utcFromSeconds(seconds, now))
        now.millisecond = static_cast<int>(rest);
    return now;
}

void setTickSource(TickSource source)
{
    tickSource.store(source, std::memory_order_release);
}

void setUtcMsSource(UtcMsSource source)
{
    utcMsSource.store(source, std::memory_order_release);
}

} // namespace platform
