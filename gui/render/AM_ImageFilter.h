#pragma once
// Helpers of the drawing context's image filters (the filters themselves are AM_Context operations).
//
// Threads: UI thread only. The random-noise generator is process-wide and unguarded: every editor of a process
// runs on the host's one UI thread.

#include <cstdint>

// Squared distance (ax - bx)^2 + (ay - by)^2 of two points given as (x, y) float pairs.
float squaredDistance(const float* a, const float* b);

namespace AM_ImageFilter
{
// The two 32-bit words of AM_Context::addRandomNoise's generator (both 0 at load). Tests set them to repeat a run.
void setRandomNoiseState(uint32_t a, uint32_t b);
void getRandomNoiseState(uint32_t& a, uint32_t& b);
} // namespace AM_ImageFilter
