#pragma once
// The clock of the told values' due time (AM_ToldValues), moved by the test by hand; the system's clock again when
// the object ends.

#include "AudioModulesFrame/AM_ToldValues.h"

#include <atomic>
#include <cstdint>

class ToldValuesClock
{
  public:
    ToldValuesClock()
    {
        now().store(1'000'000);
        AM_ToldValues::setClockForTesting(&read);
    }
    ~ToldValuesClock() { AM_ToldValues::setClockForTesting(nullptr); }
    ToldValuesClock(const ToldValuesClock&) = delete;
    ToldValuesClock& operator=(const ToldValuesClock&) = delete;
    void advance(uint64_t ms) { now().fetch_add(ms); }

  private:
    static std::atomic<uint64_t>& now()
    {
        static std::atomic<uint64_t> ms{0};
        return ms;
    }
    static uint64_t read() noexcept { return now().load(); }
};
