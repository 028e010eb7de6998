#pragma once
// QDX2_AudioMan: the product's audio manager. It names the product in the plug-in description and builds the
// module tree of one of two variants, chosen by the product code given to the constructor:
// - 'QDX2' (0x51445832), the four-line feedback delay: the MIDI manager "Midi: MidiManager" with the envelopes
//   "MSEG1", "MSEG2", the LFOs "LFO1".."LFO4" and the delay engine "QDX2: QDX2" (with its four delay lines)
//   under it;
// - 'QDXc' (0x51445863), the single dynamics module "QDXc: QDXc1".
// Any other code keeps the base's identity and creates no modules.
//
// Owns nothing beyond the base: the modules belong to the main circuit once added.
//
// Threads: construction, createModules (called once by setup) and destruction on the thread that creates or
// destroys the instance.

#include "AudioModulesFrame/AM_AudioManager.h"
#include "AudioModulesFrame/AM_SharedInstance.h"

#include <cstdint>

inline constexpr AM_ProductCode QDX_ProductCode = AM_productCode("QDX2");
inline constexpr AM_ProductCode QDXc_ProductCode = AM_productCode("QDXc");

class QDX2_AudioMan : public AM_AudioManager {
public:
    // No host (an own "AudioHost"), 10 main channels, 0 matrix slots; then registers the instance under the code,
    // writes the variant's identity and builds the product file system.
    explicit QDX2_AudioMan(AM_ProductCode productCode);
    ~QDX2_AudioMan() override;

    // Builds the module tree of the registered product code; nothing for an unknown code.
    void createModules() override;
};
