#include "AudioModulesFrame/AM_MidiSharedState.h"

#include <thread>

// All orders are sequentially consistent: a walker raises the count and then looks at the writer flag, a writer
// raises the flag and then looks at the count, so at least one of them sees the other.

bool AM_MidiTableGuard::enterWalk() noexcept
{
    walkers.fetch_add(1);
    if (writing.load()) {
        walkers.fetch_sub(1);
        return false;
    }
    return true;
}

void AM_MidiTableGuard::leaveWalk() noexcept { walkers.fetch_sub(1); }

bool AM_MidiTableGuard::tryBeginAppend() noexcept { return !appending.exchange(true); }

void AM_MidiTableGuard::endAppend() noexcept { appending.store(false); }

void AM_MidiTableGuard::lockExclusive() noexcept
{
    bool expected = false;
    while (!writing.compare_exchange_weak(expected, true)) {
        expected = false;
        std::this_thread::yield();
    }
    // New walkers are turned away from here on, so the count only falls.
    while (walkers.load() != 0)
        std::this_thread::yield();
}

bool AM_MidiTableGuard::tryLockExclusive() noexcept
{
    bool expected = false;
    if (!writing.compare_exchange_strong(expected, true))
        return false;
    if (walkers.load() != 0) {
        writing.store(false);
        return false;
    }
    return true;
}

void AM_MidiTableGuard::unlockExclusive() noexcept { writing.store(false); }
