#pragma once
// AM_VST_ParameterHandover: carries engine parameter changes from whatever thread makes them (host automation,
// the engine's notifications on the audio thread, state loads) to the editor's UI thread.
//
// One slot per internal parameter holds the latest value and a pending mark, so any number of threads may post
// without ever waiting, allocating or losing a change; the editor's idle tick takes the pending values (several
// changes of one parameter between two ticks arrive as the latest one). The slots are allocated once, at
// construction.

#include <atomic>
#include <cstdint>
#include <memory>

class AM_VST_ParameterHandover {
public:
    // parameterCount: internal parameters of the engine (negative counts as 0).
    explicit AM_VST_ParameterHandover(int parameterCount);

    // Any thread; audio thread safe. An index outside 0..count-1 is ignored.
    void post(int index, float value) noexcept;

    // UI thread: calls deliver(index, value, context) once per pending parameter, in index order, and clears the
    // marks. Returns the number delivered.
    using Delivery = void (*)(int index, float value, void* context);
    int drain(Delivery deliver, void* context);

    int size() const { return count; }

private:
    struct Slot {
        std::atomic<uint32_t> valueBits{0};
        std::atomic<bool> pending{false};
    };
    int count;
    std::unique_ptr<Slot[]> slots;
    std::atomic<bool> anyPending{false};
};
