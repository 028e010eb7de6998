/*
 * Checks the scalar math helpers, their four-lane forms and the shared constant set against fixed
 * figures. Results go through bitsOf where the exact float matters and through lanes where a
 * vector has to be compared, while the approximations are held to printed figures or to an error
 * limit against the standard library. The scalar tests carry the weight: the lane forms of the
 * fast functions are only compared with the scalar ones, so an error shared by both would show up
 * in the scalar tests alone.
 */
#include "foundation/AM_VectorMath.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Comparing representations tells -0.0f from 0.0f and lets a NaN match the same NaN, neither of
// which == does.
std::uint32_t bitsOf(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Element 0 of the result is the first argument of AM_set4, so expected values are written in the
// same order.
std::array<float, 4> lanes(AM_Vec4 v) {
    std::array<float, 4> out{};
    AM_store4(out.data(), v);
    return out;
}

using Lanes = std::array<float, 4>;

// A value printed with a few significant digits: the result must round to it.
struct Printed {
    float arg;
    double shown;
    // For example, 1.583333 with 0.5e-6 accepts half a unit of the sixth decimal either way; a
    // value of 0.0 demands the exact result.
    double halfLastDigit;
};

// ---- bit-level helpers ----

TEST(VectorMathBits, ExponentIgnoresSignMantissaKeepsItAndGetFloatRebuilds) {
    struct Case {
        float x;
        std::int32_t exponent;
        float mantissa;
    };
    // Each x is mantissa * 2^exponent and the sign stays with the mantissa: -7 is -1.75 * 2^2.
    const Case cases[] = {
        {0.5f, -1, 1.0f},  {-0.5f, -1, -1.0f}, {1.0f, 0, 1.0f},    {-1.0f, 0, -1.0f},   {2.0f, 1, 1.0f},
        {-2.0f, 1, -1.0f}, {7.0f, 2, 1.75f},   {-7.0f, 2, -1.75f}, {0.6f, -1, 1.2f},    {-0.7f, -1, -1.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(AM_math::getFloatExponent(c.x), c.exponent);
        EXPECT_EQ(bitsOf(AM_math::getFloatMantissa(c.x)), bitsOf(c.mantissa));
        EXPECT_EQ(bitsOf(AM_math::getFloat(c.exponent, c.mantissa)), bitsOf(c.x));
    }
    // Only the exponent field changes: 0.6f is 0x3F19999A, and setting that field to 127 gives
    // 0x3F99999A, which is 1.2f.
    EXPECT_EQ(bitsOf(AM_math::getFloatMantissa(0.6f)), 0x3F99999Au);
    EXPECT_EQ(bitsOf(AM_math::getFloatMantissa(-0.7f)), 0xBFB33333u);
    // Zero has an exponent field of 0, so taking off the bias of 127 leaves -127, one below the
    // smallest normal exponent.
    EXPECT_EQ(AM_math::getFloatExponent(0.0f), -127);
    EXPECT_EQ(AM_math::getFloatExponent(-0.0f), -127);
}

TEST(VectorMathBits, DecomposeAndRebuildRoundTripsAcrossTheNormalRange) {
    // Every exponent from the smallest to the largest normal, with fraction and sign varied.
    for (int e = -126; e <= 127; ++e) {
        // 1.9999999f becomes the largest float below 2, with all fraction bits set, so a carry
        // into the exponent would show.
        for (float m : {1.0f, 1.2f, 1.5f, 1.9999999f, -1.0f, -1.337f}) {
            const float x = std::ldexp(m, e);
            ASSERT_EQ(AM_math::getFloatExponent(x), e) << x;
            ASSERT_EQ(bitsOf(AM_math::getFloatMantissa(x)), bitsOf(m)) << x;
            ASSERT_EQ(bitsOf(AM_math::getFloat(AM_math::getFloatExponent(x), AM_math::getFloatMantissa(x))), bitsOf(x));
        }
    }
}

// ---- fast approximations ----

TEST(VectorMathFast, Log2PrintedFiguresAndErrorBound) {
    // The whole exponent is added to an approximation for the mantissa: 10 is 1.25 * 2^3 and gives
    // 3 + 0.3125, where the true logarithm is 3.321928.
    const Printed cases[] = {
        {1.0f, -6e-8, 0.5e-8}, {2.0f, 0.9999999, 0.5e-7}, {0.5f, -1.0, 0.0},
        {3.0f, 1.583333, 0.5e-6}, {10.0f, 3.3125, 0.5e-6},
    };
    for (const Printed& c : cases)
        EXPECT_NEAR(AM_math::fastLog2(c.arg), c.shown, c.halfLastDigit) << c.arg;

    // Largest error 0.0097 near m = 1.207, in every octave alike.
    double worst = 0.0;
    // Covers 21 octaves with 4096 mantissas each, so an error that depends on the exponent would
    // raise the maximum above the limit.
    for (int e = -30; e <= 30; e += 3) {
        for (int i = 0; i < 4096; ++i) {
            const float x = std::ldexp(1.0f + static_cast<float>(i) / 4096.0f, e);
            worst = std::max(worst, std::fabs(AM_math::fastLog2(x) - std::log2(static_cast<double>(x))));
        }
    }
    EXPECT_LT(worst, 0.0098);
    EXPECT_GT(worst, 0.0096);  // the quadratic, not a library call
}

TEST(VectorMathFast, Exp2ExactWhereItMattersAndPrintedFigures) {
    // Unity gain for "no reduction" must be bit exact.
    EXPECT_EQ(bitsOf(AM_math::fastExp2(0.0f)), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(AM_math::fastExp2(2.0f)), bitsOf(4.0f));
    // Whole exponents are not all exact: 1 and -1 come out slightly high, so they are checked with
    // a tolerance, unlike 0 and 2.
    const Printed cases[] = {
        {1.0f, 2.0000002, 0.5e-7}, {-1.0f, 0.5000001, 0.5e-7}, {0.5f, 1.414086, 0.5e-6},
    };
    for (const Printed& c : cases)
        EXPECT_NEAR(AM_math::fastExp2(c.arg), c.shown, c.halfLastDigit) << c.arg;
}

TEST(VectorMathFast, Exp2RelativeErrorIsBoundedAndContinuousAcrossIntegers) {
    // Fine steps over the callers' range, including both sides of every integer where the split may flip.
    double worst = 0.0;
    float previous = AM_math::fastExp2(-21.0f);
    for (int i = 1; i <= 42 * 4096; ++i) {
        // Multiples of 1/4096 up to 21 are exact in a float, so the sweep lands on the integers
        // themselves as well as on both sides of them.
        const float y = -21.0f + static_cast<float>(i) / 4096.0f;
        const float r = AM_math::fastExp2(y);
        worst = std::max(worst, std::fabs(r / std::exp2(static_cast<double>(y)) - 1.0));
        // One step raises 2^y by only about 1.7e-4 of its value, so a small downward jump where
        // the split moves can fail here even while the error limit below still holds.
        ASSERT_GT(r, previous) << "not increasing at " << y;
        previous = r;
    }
    EXPECT_LT(worst, 1.55e-4);
    // Extremes of the documented domain still give normal floats.
    EXPECT_TRUE(std::isnormal(AM_math::fastExp2(-125.0f)));
    // 127 is the largest exponent a normal float can have; 2^128 would already be infinity.
    EXPECT_TRUE(std::isnormal(AM_math::fastExp2(127.0f)));
}

TEST(VectorMathFast, DecibelsToGain) {
    EXPECT_EQ(bitsOf(AM_math::dBToGain(0.0f)), bitsOf(1.0f));
    // -120 dB itself is still converted, to about 1.04e-6; the cut to silence starts just below
    // it.
    const Printed cases[] = {
        {-6.0f, 0.5021796, 0.5e-7}, {-20.0f, 0.1006543, 0.5e-7}, {6.0f, 1.991372, 0.5e-6},
        {-120.0f, 1.04e-6, 0.005e-6},
    };
    for (const Printed& c : cases)
        EXPECT_NEAR(AM_math::dBToGain(c.arg), c.shown, c.halfLastDigit) << c.arg;

    // Below the floor, and anything that is not a number, is silence.
    for (float dB : {-120.0001f, -121.0f, -1e30f, -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
        // The bits must be those of +0.0f. NaN needs its own cases because ordered comparisons
        // with it are false, so a plain test for "below the floor" would let it through.
        EXPECT_EQ(bitsOf(AM_math::dBToGain(dB)), 0u) << dB;
    }
}

TEST(VectorMathFast, GainToDbUsesTheInverseFactorOfDbToGain) {
    // Powers of two are exact in fastLog2, so the dB values are multiples of the one factor (not 6.0206).
    EXPECT_FLOAT_EQ(AM_math::gainToDb(0.5f), -6.0377364f);
    EXPECT_FLOAT_EQ(AM_math::gainToDb(0.25f), -2.0f * 6.0377364f);
    // fastLog2(1) is about -6e-8 and not 0, hence the tolerance.
    EXPECT_NEAR(AM_math::gainToDb(1.0f), 0.0f, 1e-6f);
    // Converting a level there and back stays within the fast functions' error.
    for (float level : {1e-5f, 0.001f, 0.1f, 0.5f, 0.77f, 1.0f, 3.0f}) {
        const float back = AM_math::dBToGain(AM_math::gainToDb(level));
        // An error of 0.0097 in the logarithm scales the level by 2^0.0097, about 1.0067; fastExp2
        // adds at most 0.000155 to that, which still fits within 0.007.
        EXPECT_NEAR(back / level, 1.0f, 0.007f) << level;
    }
}

TEST(VectorMathFast, NoteToFrequency) {
    // Note 69 is 110 Hz here, two octaves below the 440 Hz of the usual MIDI tuning, and the other
    // notes follow from it.
    EXPECT_EQ(AM_math::NoteToFrequency(69.0f), 110.0f);
    const Printed printed[] = {
        {72.0f, 130.8217, 0.5e-4}, {60.0f, 65.41087, 0.5e-5}, {0.0f, 2.04409, 0.5e-5}, {127.0f, 3136.19, 0.5e-2},
    };
    for (const Printed& c : printed)
        EXPECT_NEAR(AM_math::NoteToFrequency(c.arg), c.shown, c.halfLastDigit) << c.arg;

    // Equal temperament within 0.01 %.
    const std::pair<float, double> tempered[] = {
        {60.0f, 65.40639132}, {63.0f, 77.78174593}, {72.0f, 130.8127826}, {75.0f, 155.5634918}};
    // The reference values are 110 * 2^((note - 69) / 12): note 60 gives 110 * 2^-0.75, or 65.406
    // Hz.
    for (const auto& [note, hz] : tempered)
        EXPECT_NEAR(AM_math::NoteToFrequency(note) / hz, 1.0, 1e-4) << note;

    // An octave apart differs only in the exponent.
    EXPECT_EQ(AM_math::NoteToFrequency(72.0f), 2.0f * AM_math::NoteToFrequency(60.0f));
    EXPECT_EQ(AM_math::NoteToFrequency(75.0f), 2.0f * AM_math::NoteToFrequency(63.0f));
}

// The four-lane forms give each lane exactly the scalar result, across the ranges the callers use (levels over
// the normal range, decibels from below -120 to the top, NaN included).
TEST(VectorMathFast, LaneFormsEqualTheScalarFormsBitForBit) {
    // The fixed seed makes the sequence the same on each run, so a failing round can be repeated.
    // The unsigned arithmetic wraps at 2^32 by definition.
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 20000; ++round) {
        Lanes level{}, dB{}, y{};
        // The level is built from raw bits: the remainder plus 1 << 23 keeps the sign bit clear
        // and the exponent field between 1 and 254, which leaves out zero, denormals, infinity and
        // NaN.
        for (int k = 0; k < 4; ++k) {
            // Normal positive levels from 2^-126 to 2^127; decibels -130..130; exponents -21..21.
            level[static_cast<size_t>(k)] = std::bit_cast<float>((next() % (254u << 23)) + (1u << 23));
            // The cast to a signed type comes before the subtraction, as an unsigned result below
            // 13000 would wrap. Remainders 0 to 25999 give -130.00 to 129.99.
            dB[static_cast<size_t>(k)] = static_cast<float>(static_cast<int32_t>(next() % 26000u) - 13000) / 100.0f;
            y[static_cast<size_t>(k)] = static_cast<float>(static_cast<int32_t>(next() % 42000u) - 21000) / 1000.0f;
        }
        // Random draws would hardly hit the edges, so the first round sets them: NaN, the floor
        // itself, the next float below it and unity gain.
        if (round == 0)
            dB = {nan, -120.0f, -120.00001f, 0.0f};
        const Lanes log2 = lanes(AM_math::fastLog2x4(AM_load4(level.data())));
        const Lanes toDb = lanes(AM_math::gainToDbx4(AM_load4(level.data())));
        const Lanes exp2 = lanes(AM_math::fastExp2x4(AM_load4(y.data())));
        const Lanes gain = lanes(AM_math::dBToGainx4(AM_load4(dB.data())));
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(bitsOf(log2[k]), bitsOf(AM_math::fastLog2(level[k])));
            ASSERT_EQ(bitsOf(toDb[k]), bitsOf(AM_math::gainToDb(level[k])));
            ASSERT_EQ(bitsOf(exp2[k]), bitsOf(AM_math::fastExp2(y[k])));
            ASSERT_EQ(bitsOf(gain[k]), bitsOf(AM_math::dBToGain(dB[k])));
        }
    }
}

// ---- 4-lane helpers ----

TEST(VectorMathLanes, AllEqualNeedsEveryLane) {
    // Each vector in oneLaneOff differs from v1111 in a different lane, so a comparison that
    // ignores one lane fails for one of them.
    const AM_Vec4 v1111 = AM_set4(1, 1, 1, 1);
    const AM_Vec4 oneLaneOff[] = {AM_set4(0, 1, 1, 1), AM_set4(1, 0, 1, 1), AM_set4(1, 1, 0, 1),
                                  AM_set4(1, 1, 1, 0)};
    EXPECT_TRUE(allEqual(v1111, v1111));
    for (const AM_Vec4& v : oneLaneOff) {
        EXPECT_TRUE(allEqual(v, v));
        EXPECT_FALSE(allEqual(v1111, v));
        EXPECT_FALSE(allEqual(v, v1111));
    }
    // Equality is numeric and not bitwise: a NaN lane makes a vector unequal to itself, while 0.0f
    // and -0.0f count as equal.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AM_Vec4 withNan = AM_set4(1, 1, nan, 1);
    EXPECT_FALSE(allEqual(withNan, withNan));
    EXPECT_TRUE(allEqual(AM_set4(0.0f, 0, 0, 0), AM_set4(-0.0f, 0, 0, 0)));
}

TEST(VectorMathLanes, ShuffleReverseAndSplit) {
    const AM_Vec4 v = AM_set4(1, 2, 3, 4);
    EXPECT_EQ(lanes(v), (Lanes{1, 2, 3, 4}));
    // Selector i names the source lane for result lane i. The template form and the form with
    // run-time selectors must agree.
    EXPECT_EQ(lanes(shuffle<0, 0, 1, 2>(v)), (Lanes{1, 1, 2, 3}));
    EXPECT_EQ(lanes(shuffle<3, 1, 2, 0>(v)), (Lanes{4, 2, 3, 1}));
    EXPECT_EQ(lanes(shuffle(v, 0, 0, 1, 2)), (Lanes{1, 1, 2, 3}));
    EXPECT_EQ(lanes(shuffle(v, 3, 1, 2, 0)), (Lanes{4, 2, 3, 1}));
    // 7 and -1 both pick lane 3, and 4 and 5 pick lanes 0 and 1. The % operator alone would leave
    // -1 negative.
    EXPECT_EQ(lanes(shuffle(v, 7, -1, 4, 5)), (Lanes{4, 4, 1, 2}));  // selectors taken modulo 4, never out of range
    EXPECT_EQ(lanes(reverse(v)), (Lanes{4, 3, 2, 1}));

    VFloat4 c0, c1, c2, c3;
    VF_LOAD_CONSTANTS(v, c0, c1, c2, c3);
    EXPECT_EQ(lanes(c0), (Lanes{1, 1, 1, 1}));
    EXPECT_EQ(lanes(c1), (Lanes{2, 2, 2, 2}));
    EXPECT_EQ(lanes(c2), (Lanes{3, 3, 3, 3}));
    EXPECT_EQ(lanes(c3), (Lanes{4, 4, 4, 4}));

    EXPECT_EQ(lanes(AM_splat4(2.5f)), (Lanes{2.5f, 2.5f, 2.5f, 2.5f}));
    const float mem[4] = {5, 6, 7, 8};
    EXPECT_EQ(lanes(AM_load4(mem)), (Lanes{5, 6, 7, 8}));
}

// ---- the constant set ----

TEST(VectorMathConstants, EntriesAndLaneOrder) {
    const AM_VectorMathConstants& c = AM_vectorMathConstants();
    // Two calls must return the same object, so callers can hold on to the reference.
    EXPECT_EQ(&c, &AM_vectorMathConstants());
    EXPECT_EQ(lanes(c.zero), (Lanes{0, 0, 0, 0}));
    EXPECT_EQ(lanes(c.half), (Lanes{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(lanes(c.one), (Lanes{1, 1, 1, 1}));
    EXPECT_EQ(lanes(c.two), (Lanes{2, 2, 2, 2}));
    EXPECT_EQ(lanes(c.four), (Lanes{4, 4, 4, 4}));
    // 12582912 is 1.5 * 2^23, where neighbouring floats are 1 apart: adding it to a small value
    // rounds that value to a whole number held in the low mantissa bits.
    EXPECT_EQ(lanes(c.rounding), (Lanes{12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f}));
    EXPECT_EQ(lanes(c.tanhTerms), (Lanes{3.2825f, -3.2825f, 27.0f, 9.0f}));

    const Lanes exp2 = lanes(c.exp2Terms);
    // Lane 0 is the rounding constant again: 0x4B400000 is the bit pattern of 12582912.0f.
    const std::uint32_t exp2Bits[4] = {0x4B400000u, 0x3F32315Cu, 0x3E65E1D8u, 0x3DA2B190u};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bitsOf(exp2[i]), exp2Bits[i]) << i;
    EXPECT_NEAR(exp2[1], 0.6960657, 0.5e-7);
    EXPECT_NEAR(exp2[2], 0.2244943, 0.5e-7);
    EXPECT_NEAR(exp2[3], 0.0794402, 0.5e-7);

    // _mm_store_si128 requires a 16-byte aligned destination.
    alignas(16) std::int32_t roundingBits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(roundingBits), c.roundingBits);
    for (std::int32_t b : roundingBits)
        EXPECT_EQ(b, 0x4B400000);

    const Lanes log = lanes(c.logTerms);
    EXPECT_NEAR(log[0], 2.88539, 0.5e-5);
    EXPECT_EQ(log[1], log[0]);
    EXPECT_EQ(log[2], 1.0f);
    EXPECT_EQ(log[3], 2.0f);
    // This value differs on purpose from the true ln 2, 0.693147, while invLn2 below matches the
    // true 1 / ln 2; the two are not reciprocals and cannot replace one another.
    EXPECT_NEAR(c.fastLogLn2, 0.69644666, 0.5e-8);
    EXPECT_NEAR(c.invLn2, 1.442695, 0.5e-6);
}

}  // namespace
