// The view interface without an engine: every query answers its neutral value and nothing is touched. (The
// engine-driven tests live in tests/gui/engine/, which needs the product engine linked.)

#include "gui/AM_ControlPort.h"
#include "gui/AM_View_Interface.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewInterfaceWithoutEngine, AnswersNeutralValuesAndBuildsEmptyTables)
{
    LogCapture log;
    AM_View_Interface vi;
    vi.attach(nullptr);

    EXPECT_EQ(vi.getNumParameters(), 0);
    EXPECT_TRUE(log.contains("AM_View_Interface::getNumParameters() failed..."));
    EXPECT_EQ(vi.getNumModules(), 0);
    EXPECT_EQ(vi.getParameterInfo(0), nullptr);
    EXPECT_EQ(vi.getModuleInfo("PCore"), nullptr);
    EXPECT_EQ(vi.findParameter("PCore", "LED"), nullptr);
    EXPECT_EQ(vi.getNumMetaParameters(), 0);
    EXPECT_STREQ(vi.nextMetaParameterName(), "NoMeta");
    EXPECT_EQ(vi.getMetaTarget(0, 0), -1);
    EXPECT_TRUE(log.contains("LEDParam -1"));

    char text[16];
    vi.getParameterText(0, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "void");

    AM_ControlPort port;
    vi.registerListener(&port, 0, true);
    EXPECT_EQ(vi.getListener(0, 0), nullptr);
    const float value = 1.0f;
    vi.parameterChanged(0, &value);

    // The preset half has no list to work on.
    EXPECT_EQ(vi.getPresetList(nullptr), nullptr);
    EXPECT_EQ(vi.getCurrentPresetName("Presets"), nullptr);
    EXPECT_FALSE(vi.savePreset("x", "Presets", true));
    EXPECT_TRUE(log.contains("Can't save to non-existing preset folder..."));
    vi.rescanPresets("Presets");
    EXPECT_TRUE(log.contains("no ModulePresetList to rescan..."));
    char name[16] = "untouched";
    EXPECT_EQ(vi.getPresetFileName(name, sizeof name, true), 0);
    EXPECT_STREQ(name, "");

    vi.unexpectedCall();
    EXPECT_TRUE(log.contains("WTF?!?"));
}

} // namespace
