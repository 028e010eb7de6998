/*
 * Pins the shared random generator to a fixed bit sequence after a reset and checks that its
 * floats stay in [1, 2).
 */
#include "foundation/AM_STD_Random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{

TEST(SharedRandom, DrawsTheFixedSequenceInOneToTwo)
{
    AM_STD::resetRandomForTesting();
    // By hand: w1 = 0x3336A4C3, w2 = 0x8C52F + w1 = 0x333F69F2; then w1 = 0x666D4986, w2 = (w2 ^ 0x8C52F) + w1.
    EXPECT_EQ(std::bit_cast<uint32_t>(AM_STD::nextRandom()), 0x3F800000u | (0x333F69F2u & 0x7FFFFFu));
    // The low 23 bits of the state word become the mantissa under the exponent of 1.0f, so r
    // cannot leave [1, 2).
    const uint32_t second = ((0x333F69F2u ^ 0x8C52Fu) + 0x666D4986u) & 0x7FFFFFu;
    EXPECT_EQ(std::bit_cast<uint32_t>(AM_STD::nextRandom()), 0x3F800000u | second);
    for (int i = 0; i < 10000; ++i)
    {
        const float r = AM_STD::nextRandom();
        ASSERT_GE(r, 1.0f);
        ASSERT_LT(r, 2.0f);
    }
    AM_STD::resetRandomForTesting();
    const float first = AM_STD::nextRandom();
    AM_STD::resetRandomForTesting();
    EXPECT_EQ(AM_STD::nextRandom(), first);
}

} // namespace
