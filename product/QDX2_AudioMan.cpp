#include "product/QDX2_AudioMan.h"

#include "product/AM_MultiStage.h"
#include "product/AM_TessekLFO.h"
#include "product/QDX_Midi.h"
#include "product/QDXc.h"
#include "product/QDXmain.h"

#include <cstring>

namespace {

// Copies a text with its terminating zero into a fixed field (the texts here always fit).
template <size_t N>
void setField(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

struct VariantIdentity {
    const char* nameAndVersion;
    const char* pluginId;
};

constexpr VariantIdentity kQDX2Identity{"QDX 2.2", "QDX2"};
constexpr VariantIdentity kQDXcIdentity{"QDXc0.1", "QDXc"};
constexpr int32_t kVersionNumber = 0x20200;
constexpr const char* kWebAddress = "https://qdx2.example.org/";
// The further pages of the editor's link menu: a support forum and three pages of the maker.
constexpr const char* kWebLinks[4][2] = {{"Support Forum", "https://forum.varnel-audio.example/qdx2/"},
                                         {"Varnel News", "https://www.varnel-audio.example/news/"},
                                         {"Varnel Videos", "https://www.varnel-audio.example/videos/"},
                                         {"Varnel Community", "https://www.varnel-audio.example/community/"}};
constexpr int kMainChannels = 10;
constexpr int kMatrixSlots = 4;

} // namespace

QDX2_AudioMan::QDX2_AudioMan(AM_ProductCode productCode) : AM_AudioManager(nullptr, kMainChannels, 0)
{
    registerInstance(productCode);

    const VariantIdentity* identity = nullptr;
    if (productCode == QDX_ProductCode)
        identity = &kQDX2Identity;
    else if (productCode == QDXc_ProductCode)
        identity = &kQDXcIdentity;

    AM_PluginInfo* info = getPluginInfo();
    // Vendor and product name are the same for every code; the rest only for the two known variants.
    setField(info->vendorName, "Varnel");
    setField(info->productName, "QDX2");
    setField(info->webAddress, kWebAddress);
    for (int i = 0; i < 4; ++i) {
        setField(info->webLinks[i].label, kWebLinks[i][0]);
        setField(info->webLinks[i].address, kWebLinks[i][1]);
    }
    if (identity) {
        setField(info->nameAndVersion, identity->nameAndVersion);
        setField(info->pluginId, identity->pluginId);
        info->versionNumber = kVersionNumber;
        info->editorFlag = 0;
    }
    if (productCode == QDX_ProductCode)
        setNumMatrixSlots(kMatrixSlots);

    createFilesystem();
}

QDX2_AudioMan::~QDX2_AudioMan() = default;

void QDX2_AudioMan::createModules()
{
    const AM_ProductCode code = getInstanceId();
    if (code == QDXc_ProductCode) {
        addModule(new QDXc(this, "QDXc: QDXc1"));
        return;
    }
    if (code != QDX_ProductCode)
        return;

    // The delay engine sits last under the MIDI manager, so the envelopes and LFOs of a sub-block are computed
    // before the engine reads them.
    auto* midi = new QDX_Midi(this, "Midi: MidiManager", 16, 0, 8, 0);
    addModule(midi);
    midi->setNumChannels(1);
    midi->addModule(new AM_MultiStage(this, "MSEG1: MSEG1"));
    midi->addModule(new AM_MultiStage(this, "MSEG2: MSEG2"));
    static const char* const kLfoNames[4] = {"LFO1: Lfo1", "LFO2: Lfo2", "LFO3: Lfo3", "LFO4: Lfo4"};
    for (const char* name : kLfoNames)
        midi->addModule(new AM_TessekLFO(this, name, 2));
    auto* engine = new QDXmain(this, "QDX2: QDX2");
    midi->addModule(engine);
    engine->setNumChannels(2);
    engine->createDelayLines();
}
