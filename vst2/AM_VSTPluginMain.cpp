/*
 * Creates the effect for a VST 2.4 host and turns exceptions into a logged message and a null
 * return, so that none crosses the C boundary. The fault logger is handed over before the effect
 * is constructed.
 */
#include "vst2/AM_VSTPluginMain.h"

#include "foundation/AM_Debug.h"
#include "vst2/AM_VST_Edit.h"

#include <exception>
#include <new>

namespace
{

// Exceptions that escape an effect call-in go to the debug log; on the audio thread through its non-blocking
// queue.
void logVst2Fault(const char* where, const char* what, bool audioThread)
{
    if (audioThread) {
        AM_Debug::AudioThreadScope scope;
        AM_STD::debugPrint("VST 2.4 %s: exception %s", where, what);
    } else {
        AM_STD::debugPrint("VST 2.4 %s: exception %s", where, what);
    }
}

} // namespace

extern "C" AEffect* VSTPluginMain(audioMasterCallback host)
{
    try {
        setVst2FaultLog(logVst2Fault);
        // The version is asked with a null effect, since none exists yet.
        if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        // nothrow covers only the allocation; what the constructor throws reaches the handlers
        // below.
        AM_VST_Edit* effect = new (std::nothrow) AM_VST_Edit(host);
        return effect ? effect->getAeffect() : nullptr;
    } catch (const std::exception& e) {
        AM_STD::debugPrint("VSTPluginMain: exception %s", e.what());
    } catch (const char* text) {
        AM_STD::debugPrint("VSTPluginMain: exception %s", text ? text : "");
    } catch (...) {
        AM_STD::debugPrint("VSTPluginMain: unknown exception");
    }
    return nullptr;
}
