#pragma once
// Reading the engine's parameter values on the audio thread. Other threads (the host, the editor, modulation
// slots) write them as whole 32-bit words while a call runs, so each value the call uses is read with one relaxed
// atomic load: it never tears, and a value read once is not read again with another result.

#include <atomic>
#include <type_traits>

template <class T>
inline T qdxLoadParam(const T& word) noexcept
{
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
    // A load changes nothing, so the block may be reached through a const path.
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
