#pragma once
// The process-wide pseudo-random generator shared by the editor and the engine: two 32-bit words, both 0 at load;
// each draw adds 0x3336A4C3 to the first, sets the second to (second XOR 0x8C52F) + first (wrapping), and returns
// the float in [1, 2) whose 23 mantissa bits are the low 23 bits of the second word. The sequence is the same in
// every run of the process.
//
// Threads: any thread, the audio thread included (no lock, no allocation); draws from two threads at once may
// interleave, each still giving a value in [1, 2).

#include <cstdint>

namespace AM_STD
{

float nextRandom();

// Both words back to 0 (tests that need the sequence from its start).
void resetRandomForTesting();

} // namespace AM_STD
