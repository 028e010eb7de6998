/*
 * Checks that a default-constructed process description reports version 0x00020406.
 */
#include <boost/test/unit_test.hpp>

#include "AudioModulesFrame/AM_ProcessDescription.h"

BOOST_AUTO_TEST_CASE(AM_ProcessDescription_Version)
{
    AM_ProcessDescription pd;
    BOOST_CHECK_EQUAL(pd.getVersion(), 0x00020406);
}
