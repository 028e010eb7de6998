// Logging of exceptions caught at the VST3 host entries.

#include "AM_VST3/AM_VST3_Guard.h"

#include "foundation/AM_Debug.h"

#include <exception>

void AM_VST3_logException(const char* where) noexcept
{
    try {
        try {
            throw;
        } catch (const char* message) {
            AM_STD::debugPrint("%s: exception \"%s\"", where, message ? message : "");
        } catch (const std::exception& e) {
            AM_STD::debugPrint("%s: exception \"%s\"", where, e.what());
        } catch (...) {
            AM_STD::debugPrint("%s: unknown exception", where);
        }
    } catch (...) {
        // The log itself failed: nothing more can be said.
    }
}
