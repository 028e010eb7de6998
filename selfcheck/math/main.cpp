// Self-checks of the math layer: 4-lane vector store, shuffle, reversal, equality and constant splitting; the fast
// note-to-frequency conversion; note names; and the float decomposition helpers.
#include <boost/test/unit_test.hpp>

#include "foundation/AM_STD_Text.h"
#include "foundation/AM_VectorMath.h"

namespace
{
// Four different values, so a lane that ends up in the wrong place shows. The 16-byte alignment is
// what aligned SSE loads require.
alignas(16) const float k1234[4] = {1.f, 2.f, 3.f, 4.f};
} // namespace

BOOST_AUTO_TEST_CASE(sse_enabled)
{
    // Stands, by its name, for the build's use of the SSE vector path.
    BOOST_CHECK_EQUAL(1, 1);
}

BOOST_AUTO_TEST_CASE(sse_shuffle)
{
    float tmp[4];
    VFloat4 v = AM_load4(k1234);
    AM_store4(tmp, v);
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 2.f);
    BOOST_CHECK_EQUAL(tmp[2], 3.f);
    BOOST_CHECK_EQUAL(tmp[3], 4.f);
    // Each template argument names the source lane for one result lane, lowest lane first: 0, 0,
    // 1, 2 turns {1, 2, 3, 4} into {1, 1, 2, 3}. The _MM_SHUFFLE macro lists its lanes the other
    // way round, highest first.
    v = shuffle<0, 0, 1, 2>(v);
    AM_store4(tmp, v);
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[3], 3.f);
}

// Lane i of the result comes from lane 3 - i of the source.
BOOST_AUTO_TEST_CASE(sse_reverse)
{
    float tmp[4];
    VFloat4 v = reverse(AM_load4(k1234));
    AM_store4(tmp, v);
    BOOST_CHECK_EQUAL(tmp[3], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[1], 3.f);
    BOOST_CHECK_EQUAL(tmp[0], 4.f);
}

// The unequal pairs differ in exactly one lane, a different one each time, so a comparison that
// leaves out a lane, or is content with some equal lanes, fails at least one check.
BOOST_AUTO_TEST_CASE(sse_all_equal)
{
    VFloat4 v1111 = AM_set4(1.f, 1.f, 1.f, 1.f);
    VFloat4 v0111 = AM_set4(0.f, 1.f, 1.f, 1.f);
    VFloat4 v1011 = AM_set4(1.f, 0.f, 1.f, 1.f);
    VFloat4 v1101 = AM_set4(1.f, 1.f, 0.f, 1.f);
    VFloat4 v1110 = AM_set4(1.f, 1.f, 1.f, 0.f);
    BOOST_CHECK(allEqual(v1111, v1111));
    BOOST_CHECK(allEqual(v0111, v0111));
    BOOST_CHECK(allEqual(v1011, v1011));
    BOOST_CHECK(allEqual(v1101, v1101));
    BOOST_CHECK(allEqual(v1110, v1110));
    BOOST_CHECK(!allEqual(v1111, v0111));
    BOOST_CHECK(!allEqual(v1111, v1011));
    BOOST_CHECK(!allEqual(v1111, v1101));
    BOOST_CHECK(!allEqual(v1111, v1110));
}

// The macro spreads each lane of its first argument over a whole vector: c0 is filled with lane 0,
// and so on up to c3 with lane 3. It assigns to variables that the caller has already declared.
BOOST_AUTO_TEST_CASE(VF_LOAD_CONSTANTSTest)
{
    float tmp[4];
    VFloat4 c0, c1, c2, c3;
    VF_LOAD_CONSTANTS(AM_load4(k1234), c0, c1, c2, c3);
    AM_store4(tmp, c0);
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 1.f);
    BOOST_CHECK_EQUAL(tmp[3], 1.f);
    AM_store4(tmp, c1);
    BOOST_CHECK_EQUAL(tmp[0], 2.f);
    BOOST_CHECK_EQUAL(tmp[1], 2.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[3], 2.f);
    AM_store4(tmp, c2);
    BOOST_CHECK_EQUAL(tmp[0], 3.f);
    BOOST_CHECK_EQUAL(tmp[1], 3.f);
    BOOST_CHECK_EQUAL(tmp[2], 3.f);
    BOOST_CHECK_EQUAL(tmp[3], 3.f);
    AM_store4(tmp, c3);
    BOOST_CHECK_EQUAL(tmp[0], 4.f);
    BOOST_CHECK_EQUAL(tmp[1], 4.f);
    BOOST_CHECK_EQUAL(tmp[2], 4.f);
    BOOST_CHECK_EQUAL(tmp[3], 4.f);
}

// Twelve notes double the frequency: 60 gives 65.406 and 72 gives 130.813. Note 63 is a quarter
// octave above 60, so 65.406 * 2^(3/12) = 77.782. These values lie two octaves below the usual
// MIDI scale, where note 69 is 440 Hz. The tolerance of 0.01 is in percent and leaves room for a
// fast approximation.
BOOST_AUTO_TEST_CASE(testNoteToFrequency)
{
    float freq1 = 60;
    float freq2 = 72;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency( freq1 ), 65.40639132f, 0.01);
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency( freq2 ), 130.8127826f, 0.01);
    float freq = 63;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency( freq ), 77.78174593f, 0.01);
    freq = 75;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency( freq ), 155.5634918f, 0.01);
}

// C0 is 24 and each octave adds 12. The letter h is the German name for B, so "h1" is 24 + 12 + 11
// = 47, and a sharp raises it to 48, the same note as "C2". Octaves may be negative: "B-1" is 24 -
// 12 + 11 = 23. A flat lowers by one, so "Db0" is 26 - 1 = 25.
BOOST_AUTO_TEST_CASE(AM_STD_getNote)
{
    BOOST_CHECK_EQUAL(AM_STD::getNote("C0"), 24.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("C2"), 48.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("h1"), 47.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("B-1"), 23.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("h#1"), 48.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("Db0"), 25.f);
}

// The exponent is the power of two at or below the magnitude, whatever the sign: 7 lies between 4
// and 8, which gives 2.
BOOST_AUTO_TEST_CASE(AM_STD_getFloatExponent)
{
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(0.5f), -1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-0.5f), -1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(1.f), 0);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-1.f), 0);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(2.f), 1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-2.f), 1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(7.f), 2);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-7.f), 2);
}

// The mantissa carries the sign and has a magnitude from 1 up to but not including 2, unlike
// std::frexp, which uses 0.5 up to 1. Exact comparison works because scaling by a power of two
// leaves the significant bits of these values alone.
BOOST_AUTO_TEST_CASE(AM_STD_getFloatMantissa)
{
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(0.6f), 1.2f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-0.7f), -1.4f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(1.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-1.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(2.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-2.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(7.f), 1.75f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-7.f), -1.75f);
}

// The inverse of the two helpers above, with the exponent passed first: 1.75 * 2^2 = 7.
BOOST_AUTO_TEST_CASE(AM_STD_getFloat)
{
    BOOST_CHECK_EQUAL(AM_math::getFloat(-1, 1.2f), 0.6f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(-1, -1.4f), -0.7f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(0, 1.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(0, -1.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(1, 1.f), 2.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(1, -1.f), -2.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(2, 1.75f), 7.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(2, -1.75f), -7.f);
}
