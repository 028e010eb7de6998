// The self-check runner: the one translation unit that compiles the Boost.Test runner (header-only), the global
// fixture that fixes the form of the check log, and the export UnitTestMain.
// The cases register themselves from their own source files while the library is loaded; nothing runs until an
// outside caller calls UnitTestMain. One run per process: the runner's registry, log and results are process-wide.

#define BOOST_TEST_NO_MAIN
#include <boost/test/included/unit_test.hpp>
#include <boost/test/output/compiler_log_formatter.hpp>

#include "foundation/AM_Debug.h"

// Installs the compiler-style log formatter at the start of a run. The runner tells its global fixtures of the start
// before it tells its log, so the log's opening line is already written in this form, whatever format the options
// asked for. The log takes ownership of the formatter and keeps it after the run.
struct log_config
{
    log_config()
    {
        boost::unit_test::unit_test_log.set_formatter(new boost::unit_test::output::compiler_log_formatter);
    }
    ~log_config() {}
};

BOOST_TEST_GLOBAL_CONFIGURATION(log_config);

namespace
{
// Adds no suite of its own: the run holds exactly the registered cases.
boost::unit_test::test_suite* initSelfChecks(int, char**)
{
    return nullptr;
}

constexpr int kRunnerSetupError = 200;
} // namespace

extern "C" __attribute__((visibility("default"))) int UnitTestMain(int argc, char* argv[])
{
    // The runner reads the program name from argv[0]; an outside caller may hand us nothing at all.
    char programName[] = "UnitTestMain";
    char* fallbackArgv[] = {programName, nullptr};
    if (argc < 1 || argv == nullptr)
    {
        argc = 1;
        argv = fallbackArgv;
    }
    try
    {
        return boost::unit_test::unit_test_main(&initSelfChecks, argc, argv);
    }
    catch (...)
    {
        // An entry point never lets an exception reach its caller.
        try
        {
            AM_STD::debugPrint("UnitTestMain: the self-check runner ended with an exception\n");
        }
        catch (...)
        {
        }
        return kRunnerSetupError;
    }
}
