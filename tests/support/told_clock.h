#pragma once
// The clock of the told values' due time (AM_ToldValues), moved by the test by hand; the system's clock again when
// the object ends. And how late a host gives told values back, as the echo tests of both formats vary it.

#include "AudioModulesFrame/AM_ToldValues.h"

#include <atomic>
#include <cstdint>
#include <string>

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

// A host gives each value told after a block back `late` blocks after the next one, before or after that block's
// MIDI (its controller queue).
struct EchoLateness {
    int late;
    bool beforeMidi;
    std::string name() const
    {
        return std::to_string(late) + " blocks late, " + (beforeMidi ? "before" : "after") + " the block's MIDI";
    }
};
inline constexpr EchoLateness kEchoLatenesses[] = {{0, false}, {0, true}, {1, false}, {1, true},
                                                   {2, false}, {2, true}, {4, false}, {4, true}};
