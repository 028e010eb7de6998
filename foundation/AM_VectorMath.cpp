#include "foundation/AM_VectorMath.h"

#include <cmath>

namespace {

AM_VectorMathConstants makeConstants() noexcept {
    // The natural logarithm comes from the library at start-up, in single precision.
    const float ln2 = std::log(2.0f);
    const float twoOverLn2 = 2.0f / ln2;

    AM_VectorMathConstants c;
    c.zero = _mm_setzero_ps();
    c.half = AM_splat4(0.5f);
    c.one = AM_splat4(1.0f);
    c.two = AM_splat4(2.0f);
    c.four = AM_splat4(4.0f);
    c.rounding = AM_splat4(AM_math::kRoundingConstant);
    c.tanhTerms = AM_set4(std::bit_cast<float>(0x4052147Bu), std::bit_cast<float>(0xC052147Bu), 27.0f, 9.0f);
    c.exp2Terms = AM_set4(AM_math::kRoundingConstant, AM_math::kExp2C1, AM_math::kExp2C2, AM_math::kExp2C3);
    c.roundingBits = _mm_set1_epi32(AM_math::kRoundingBits);
    c.logTerms = AM_set4(twoOverLn2, twoOverLn2, 1.0f, 2.0f);
    c.fastLogLn2 = 1.0f / AM_math::fastLog2(std::bit_cast<float>(0x402DF854u));  // e as 2.7182817
    c.invLn2 = 1.0f / ln2;
    return c;
}

// Forces construction while the library loads, before any instance or audio thread exists.
[[maybe_unused]] const AM_VectorMathConstants& startupConstants = AM_vectorMathConstants();

}  // namespace

const AM_VectorMathConstants& AM_vectorMathConstants() noexcept {
    static const AM_VectorMathConstants constants = makeConstants();
    return constants;
}
