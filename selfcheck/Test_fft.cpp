// The case "fft" has no checks: it stands in the suite as a placeholder and passes.
#include <boost/test/unit_test.hpp>

BOOST_AUTO_TEST_CASE(fft)
{
}
