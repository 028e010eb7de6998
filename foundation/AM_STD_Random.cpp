/*
 * The generator state is two relaxed atomic words that each draw loads, steps and stores back.
 */
#include "foundation/AM_STD_Random.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<uint32_t> gFirst{0};
std::atomic<uint32_t> gSecond{0};
} // namespace

namespace AM_STD
{

float nextRandom()
{
    const uint32_t first = gFirst.load(std::memory_order_relaxed) + 0x3336A4C3u;
    gFirst.store(first, std::memory_order_relaxed);
    const uint32_t second = (gSecond.load(std::memory_order_relaxed) ^ 0x8C52Fu) + first;
    gSecond.store(second, std::memory_order_relaxed);
    // First draw after a reset: first is 0x3336A4C3, second 0x333F69F2, bits 0x3FBF69F2, so the
    // result is about 1.495.
    const uint32_t bits = 0x3F800000u | (second & 0x7FFFFFu);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void resetRandomForTesting()
{
    gFirst.store(0, std::memory_order_relaxed);
    gSecond.store(0, std::memory_order_relaxed);
}

} // namespace AM_STD
