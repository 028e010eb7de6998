#pragma once
// The values a plug-in told its host of settings it changed itself (a learned MIDI controller, a preset picked in the
// editor), per parameter, as the host keeps them (normalised, a float). The host gives each one back (its echo),
// some hosts blocks late and after later values of the same parameter were told. A value given back that equals one
// told shortly before is that echo, and counts once; any other value, or one told longer ago than kDueForMs, or one
// forgotten since (the user or the host set the parameter anew, or the plug-in changed it where no host could be
// told), is the host's own. A value of the host's own ends what was told before it: an echo of that coming later
// would undo the host's setting (a switch the user toggles off and on again in the host).
//
// Each parameter keeps its kPerParameter latest told values, each with the time it was told. Lock-free and
// allocation-free after construction: noted on the UI thread, taken on whichever thread the host sets values from.
// An index out of range is ignored (answered false).

#include <atomic>
#include <cstdint>
#include <memory>

class AM_ToldValues
{
  public:
    static constexpr int kPerParameter = 16;
    // Longer than any host takes to give a value back, shorter than a user takes to set it again by hand.
    static constexpr uint64_t kDueForMs = 1000;

    // The clock, in milliseconds: the system's monotonic clock, or the one a test gives (nullptr: the system's).
    using ClockMs = uint64_t (*)() noexcept;
    static void setClockForTesting(ClockMs clock) noexcept;
    static uint64_t nowMs() noexcept;

    explicit AM_ToldValues(int parameterCount);

    // The host was told this value of the parameter now.
    void note(int index, float normalised) noexcept;
    // The host sets the parameter to this value: true when it gives back a value told within kDueForMs (the oldest
    // such one is taken, so each told value answers one echo). Otherwise the value is the host's own, and every
    // value told before it is forgotten.
    bool take(int index, float normalised) noexcept;
    // No value told of the parameter before now is due any more.
    void forget(int index) noexcept;
    void forgetAll() noexcept;
    // Told values of the parameter still due (for tests).
    int dueCount(int index) const noexcept;

  private:
    // A slot holds the value's float bits in the high half and its time stamp in the low half; 0 is empty. The time
    // stamp counts kStampMs steps of the clock (never 0), so it wraps only after years.
    static constexpr uint64_t kStampMs = 8;
    static uint32_t stampNow() noexcept;
    static bool due(uint64_t slot, uint32_t now) noexcept;

    struct Lane {
        std::atomic<uint64_t> slots[kPerParameter] = {};
        std::atomic<uint32_t> next{0};
    };
    int count;
    std::unique_ptr<Lane[]> lanes;
};
