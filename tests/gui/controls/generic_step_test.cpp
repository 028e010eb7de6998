// The step editor: the step count from the block size and the NumSteps port (direct or through the table), blocks
// from outside made safe, drawing values with the mouse (lines between positions, Alt for zeros, the grabbed
// playing step), the menu's whole-sequence operations and the clipboard shared between editors, the value
// display, the modes it draws in and what it draws.

#include "gui/controls/AM_View_GenericStep.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "support/golden_png.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int kSteps16 = 9;  // 64-byte step list
constexpr int kSteps32 = 10; // 128-byte step list
constexpr int kBigSteps = 11; // 600 bytes: more than the 128 steps
constexpr int kTableCount = 12; // NumSteps 0..17 (table mode)
constexpr int kPlainCount = 13; // NumSteps 0..16 (the count itself)
constexpr int kWideCount = 14;  // NumSteps 0..32 (the count itself)
constexpr int kMeterParameter = 15;
constexpr int kWaveValue = 16;
constexpr int kEnvelope = 17;
constexpr int kWaveModeParameter = 18;

// The rig's interface with step lists held in buffers of exactly their declared size.
struct StepInterface : rig::FakeViewInterface
{
    std::vector<float> blocks[3];
    int sentBlocks = 0;
    StepInterface()
    {
        params.push_back(rig::parameter(kSteps16, "Stp", "Steps", 0x104, 0.0f, 64.0f, 0));
        params.push_back(rig::parameter(kSteps32, "Stp2", "Steps Two", 0x104, 0.0f, 128.0f, 1));
        params.push_back(rig::parameter(kBigSteps, "Big", "Big Steps", 0x104, 0.0f, 600.0f, 1));
        params.push_back(rig::parameter(kTableCount, "NSt", "NumSteps", k_integer, 0.0f, 17.0f, 0));
        params.push_back(rig::parameter(kPlainCount, "NSt16", "NumSteps16", k_integer, 0.0f, 16.0f, 0));
        params.push_back(rig::parameter(kWideCount, "NSt32", "NumSteps32", k_integer, 0.0f, 32.0f, 0));
        params.push_back(rig::parameter(kMeterParameter, "Pos", "Position", k_meter, 0.0f, 15.0f, 0));
        params.push_back(rig::parameter(kWaveValue, "WVal", "Wave Value", k_meter, -2.0f, 2.0f, 0));
        params.push_back(rig::parameter(kEnvelope, "Env", "Envelope", 0x504, 0.0f, 560.0f, 0));
        params.push_back(rig::parameter(kWaveModeParameter, "WMod", "Wave Mode", k_meter, 0.0f, 1.0f, 0));
        values.assign(params.size(), 0.0f);
        blocks[0].assign(16, 0.0f);
        blocks[1].assign(32, 0.0f);
        blocks[2].assign(150, 0.0f);
    }
    std::vector<float>* block(int index) { return index >= 9 && index <= 11 ? &blocks[index - 9] : nullptr; }
    const float* getParameterValue(int index, AM_ViewControl* c) override
    {
        if (auto* b = block(index))
            return b->data();
        return FakeViewInterface::getParameterValue(index, c);
    }
    void setParameter(int index, const float* value) override
    {
        if (auto* b = block(index))
        {
            std::memcpy(b->data(), value, b->size() * sizeof(float));
            ++sentBlocks;
            parameterChanged(index, b->data());
            return;
        }
        FakeViewInterface::setParameter(index, value);
    }
};

class StepTest : public ::testing::Test
{
protected:
    StepTest()
    {
        rig::FakeHost::install();
        host.viewInterface = &viewInterface;
        viewInterface.build(host.asViewMan());
        host.colourTable["defaultLine"] = &line;
        host.colourTable["defaultDot"] = &dot;
        host.colourTable["defaultMeter"] = &meter;
    }
    ~StepTest() override { rig::FakeHost::uninstall(); }

    // An editor of 170 x 110: the plot is (5, 5, 160, 100); with 16 steps a step is 10 wide and value v of
    // step i is at (10 + 10 i, 55 - 50 v).
    std::unique_ptr<AM_View_GenericStep> make(int stepsParameter = kSteps16)
    {
        auto editor = std::make_unique<AM_View_GenericStep>(host.asViewMan(), AM_Rect{0, 0, 170, 110});
        editor->setHost(&host.objects);
        editor->setStateFlags(editor->getStateFlags() & ~AM_State_EditMode);
        editor->setVisible(true, 0xffffffffu, false);
        if (stepsParameter >= 0)
            editor->connectPort(0, viewInterface.record(stepsParameter));
        editor->draw(&context);
        return editor;
    }
    static AM_Point at(int step, float value) { return {10.0f + 10.0f * step, 55.0f - 50.0f * value}; }
    std::vector<float> stepsOf(const AM_View_GenericStep& e, int from, int to) const
    {
        return std::vector<float>(e.getSteps() + from, e.getSteps() + to);
    }
    void pick(AM_View_GenericStep& e, int code) { e.handleMenuCommand({0, 0}, 0, 1, (uint32_t(code) << 16) | 5u); }

    LogCapture log;
    rig::FakeHost host;
    StepInterface viewInterface;
    AM_Colour line{nullptr, "line", 0x40c0f0ffu};
    AM_Colour dot{nullptr, "dot", 0xf0f0f0ffu};
    AM_Colour meter{nullptr, "meter", 0xff8020ffu};
    RectContext context;
};

TEST_F(StepTest, TheStepCountFollowsTheBlockSizeOrTheNumStepsPort)
{
    struct Case
    {
        const char* what;
        int countParameter; // -1: none
        float countValue;
        int expected;
        bool table;
    };
    const Case cases[] = {
        {"64 bytes, no NumSteps", -1, 0.0f, 16, false},
        {"table mode: entry 5", kTableCount, 5.0f, 7, true},
        {"table mode: last entry", kTableCount, 17.0f, 128, true},
        {"table mode: past the table", kTableCount, 40.0f, 128, true},
        {"table mode: below the table", kTableCount, -3.0f, 2, true},
        {"maximum 16: the count itself", kPlainCount, 5.0f, 5, false},
        {"maximum 32: the count itself", kWideCount, 30.0f, 30, false},
        {"more steps than there are", kWideCount, 1000.0f, 128, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto editor = make();
        if (c.countParameter >= 0)
        {
            viewInterface.values[static_cast<size_t>(c.countParameter)] = c.countValue;
            editor->connectPort(2, viewInterface.record(c.countParameter));
        }
        EXPECT_EQ(editor->getStepCount(), c.expected);
        EXPECT_EQ(editor->usesStepTable(), c.table);
    }
    // Table mode set first: a Steps block connected afterwards leaves the count to NumSteps.
    auto editor = make(-1);
    viewInterface.values[kTableCount] = 2.0f;
    editor->connectPort(2, viewInterface.record(kTableCount));
    editor->connectPort(0, viewInterface.record(kSteps32));
    EXPECT_EQ(editor->getStepCount(), 4);
}

TEST_F(StepTest, BlocksFromOutsideAreClampedAndReadOnlyAsFarAsDeclared)
{
    viewInterface.blocks[0] = {1.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f,
                               std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.5f};
    auto editor = make();
    EXPECT_EQ(stepsOf(*editor, 0, 5), (std::vector<float>{1.0f, -1.0f, -1.0f, 0.25f, 1.0f}));
    EXPECT_EQ(editor->getSteps()[15], -0.5f);
    const float beyond = editor->getSteps()[16]; // not part of the block: left as it was

    // A block of 600 bytes is read as 128 steps; the editor's edits send 600 bytes, the rest zero.
    auto big = make(kBigSteps);
    EXPECT_EQ(big->getStepCount(), 128);
    viewInterface.blocks[2].assign(150, 0.75f);
    big->setParameterValue(0, viewInterface.blocks[2].data());
    EXPECT_EQ(big->getSteps()[127], 0.75f);
    pick(*big, AM_View_GenericStep::kReset);
    EXPECT_EQ(viewInterface.blocks[2][127], 0.0f);
    EXPECT_EQ(viewInterface.blocks[2][149], 0.0f);
    EXPECT_EQ(editor->getSteps()[16], beyond);
}

TEST_F(StepTest, DraggingWritesAStraightLineBetweenPositions)
{
    auto editor = make();
    ASSERT_TRUE(editor->dispatchMouseDown(at(2, 0.5f), 0));
    editor->dispatchMouseDrag(at(6, -0.5f), 0);
    EXPECT_EQ(stepsOf(*editor, 2, 7), (std::vector<float>{0.5f, 0.25f, 0.0f, -0.25f, -0.5f}));
    EXPECT_EQ(std::vector<float>(viewInterface.blocks[0].begin() + 2, viewInterface.blocks[0].begin() + 7),
              stepsOf(*editor, 2, 7))
        << "the engine has the block";
    // Back to the left past the first step: the line runs from three steps left of the plot, only steps 0..6 of
    // it are written.
    editor->dispatchMouseUp({-25.0f, 35.0f}, 0);
    const std::vector<float> line = stepsOf(*editor, 0, 8);
    const float expected[] = {0.1f, 0.0f, -0.1f, -0.2f, -0.3f, -0.4f, -0.5f, 0.0f};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(line[i], expected[i], 1e-5) << i;
    // Above the top: clamped to 1; dragging up and down within one step follows the mouse.
    ASSERT_TRUE(editor->dispatchMouseDown(at(12, 0.0f), 0));
    editor->dispatchMouseDrag({at(12, 0.0f).x, -300.0f}, 0);
    EXPECT_EQ(editor->getSteps()[12], 1.0f);
    editor->dispatchMouseDrag(at(12, -0.3f), 0);
    EXPECT_NEAR(editor->getSteps()[12], -0.3f, 1e-5);

    // With Alt held at the press every touched step becomes 0.
    ASSERT_TRUE(editor->dispatchMouseDown(at(8, 0.9f), AM_Input_Alt));
    editor->dispatchMouseDrag(at(11, -0.9f), 0);
    EXPECT_EQ(stepsOf(*editor, 8, 12), (std::vector<float>(4, 0.0f)));
}

TEST_F(StepTest, ABarPressNearThePlayingStepGrabsIt)
{
    auto editor = make();
    viewInterface.values[kMeterParameter] = 9.0f;
    editor->connectPort(1, viewInterface.record(kMeterParameter));
    editor->timerTick();
    ASSERT_EQ(editor->getPlayStep(), 9);
    // Steps are 10 wide: only a press on the step itself grabs it, and the drag then edits only that step.
    ASSERT_TRUE(editor->dispatchMouseDown(at(9, 0.4f), 0));
    editor->dispatchMouseDrag(at(3, -0.6f), 0);
    EXPECT_NEAR(editor->getSteps()[9], -0.6f, 1e-6);
    EXPECT_EQ(editor->getSteps()[3], 0.0f);
    // A meter above its maximum reads as its minimum.
    viewInterface.values[kMeterParameter] = 99.0f;
    editor->timerTick();
    EXPECT_EQ(editor->getPlayStep(), 0);
}

TEST_F(StepTest, TheValueDisplayShowsTheEditedStep)
{
    auto editor = make();
    ASSERT_TRUE(editor->dispatchMouseDown(at(2, -0.45f), 0));
    EXPECT_STREQ(host.records[0].label, "Step Value");
    EXPECT_STREQ(host.records[0].text, "#3=-45.00");
    EXPECT_GT(host.publishCount, 0);
}

TEST_F(StepTest, MenuOperationsOnTheWholeSequence)
{
    struct Case
    {
        const char* what;
        int code;
        std::vector<float> before; // the first steps; the rest 0
        std::vector<float> after;
    };
    const Case cases[] = {
        {"normalize of equal steps changes nothing", AM_View_GenericStep::kNormalize,
         std::vector<float>(16, 0.3f), std::vector<float>(16, 0.3f)},
        {"normalize spreads to -1..1", AM_View_GenericStep::kNormalize, {0.1f, 0.3f, 0.2f},
         {-1.0f / 3, 1.0f, 1.0f / 3, -1.0f}},
        {"Quantize 4", AM_View_GenericStep::kQuantizeFirst, {0.3f, -0.9f, 1.0f}, {0.25f, -1.0f, 1.0f}},
        {"Quantize 24", AM_View_GenericStep::kQuantizeFirst + 5, {0.3f}, {7.0f / 24 - 0.0f}},
        {"soften", AM_View_GenericStep::kSoften, {1.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 0.2f, 0.1f, 0.3f, 0.1f}},
        {"straighten", AM_View_GenericStep::kStraighten,
         {0.0f, 0.9f, -0.9f, 0.9f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.75f},
         {0.0f, 0.05f, 0.1f, 0.15f, 0.2f}},
        {"reset", AM_View_GenericStep::kReset, {0.5f, -0.5f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        viewInterface.blocks[0].assign(16, 0.0f);
        std::copy(c.before.begin(), c.before.end(), viewInterface.blocks[0].begin());
        auto editor = make();
        const int sent = viewInterface.sentBlocks;
        pick(*editor, c.code);
        EXPECT_EQ(viewInterface.sentBlocks, sent + 1) << "sent in every case";
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_NEAR(editor->getSteps()[i], c.after[i], 1e-5) << i;
    }

    // Straighten with two steps leaves both ends; randomize stays within -1..1.
    viewInterface.blocks[0].assign(16, 0.0f);
    viewInterface.blocks[0][0] = 0.7f;
    viewInterface.blocks[0][1] = -0.2f;
    auto two = make();
    two->setParameterValue(2, std::vector<float>{2.0f}.data()); // unbound port: the count itself
    ASSERT_EQ(two->getStepCount(), 2);
    pick(*two, AM_View_GenericStep::kStraighten);
    EXPECT_EQ(stepsOf(*two, 0, 2), (std::vector<float>{0.7f, -0.2f}));
    for (int i = 0; i < 20; ++i)
        pick(*two, AM_View_GenericStep::kRandomize);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(two->getSteps()[i] >= -1.0f && two->getSteps()[i] <= 1.0f) << i;
}

TEST_F(StepTest, PasteCopiesTheCopiedStepsAndZeroesTheRest)
{
    viewInterface.blocks[0].assign(16, 0.5f);
    auto small = make();
    pick(*small, AM_View_GenericStep::kCopy);
    ASSERT_TRUE(AM_View_GenericStep::clipboardFilled());
    small.reset(); // the clipboard holds values, not the editor

    viewInterface.blocks[1].assign(32, -0.75f);
    auto wide = make(kSteps32);
    ASSERT_EQ(wide->getStepCount(), 32);
    pick(*wide, AM_View_GenericStep::kPaste);
    EXPECT_EQ(stepsOf(*wide, 0, 16), std::vector<float>(16, 0.5f));
    EXPECT_EQ(stepsOf(*wide, 16, 32), std::vector<float>(16, 0.0f));
    EXPECT_EQ(std::vector<float>(viewInterface.blocks[1].begin(), viewInterface.blocks[1].end()),
              stepsOf(*wide, 0, 32));
}

TEST_F(StepTest, TheMenuOffersPasteAndTheStepCountsOnlyWhenTheyApply)
{
    auto editor = make();
    viewInterface.values[kTableCount] = 11.0f;
    editor->connectPort(2, viewInterface.record(kTableCount));
    EXPECT_FALSE(editor->dispatchMouseDown({50, 50}, AM_Input_Secondary));
    const auto& texts = host.menuTexts;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "paste"), AM_View_GenericStep::clipboardFilled() ? 1 : 0);
    ASSERT_NE(std::find(texts.begin(), texts.end(), "128"), texts.end());
    EXPECT_EQ(texts.back(), "128");
    EXPECT_EQ(*std::find(texts.begin(), texts.end(), "Quantize 24"), "Quantize 24");
    // A step-count item sends its table index to NumSteps, which then sets the count.
    pick(*editor, AM_View_GenericStep::kStepCountFirst + 13);
    EXPECT_EQ(viewInterface.values[kTableCount], 13.0f);
    EXPECT_EQ(editor->getStepCount(), 32);

    editor->connectPort(2, viewInterface.record(kPlainCount));
    editor->dispatchMouseDown({50, 50}, AM_Input_Secondary);
    EXPECT_EQ(host.menuTexts.back(), "Quantize 24");
}

TEST_F(StepTest, WithoutStepsOrWithAnUnknownModeNothingIsDrawnAsSteps)
{
    // No step count: no dots, and a press edits nothing.
    auto none = make();
    viewInterface.values[kPlainCount] = 0.0f;
    none->connectPort(2, viewInterface.record(kPlainCount));
    context.calls.clear();
    none->draw(&context);
    EXPECT_EQ(context.fills().size(), 0u);
    const int sent = viewInterface.sentBlocks;
    none->dispatchMouseDown(at(0, 0.5f), 0);
    EXPECT_EQ(viewInterface.sentBlocks, sent);

    auto odd = make();
    odd->setParameterValue(3, std::vector<float>{5.0f}.data());
    context.calls.clear();
    odd->draw(&context);
    EXPECT_TRUE(log.contains("unknown step mode in generic Step view"));
    EXPECT_EQ(context.fills().size(), 0u);

    // No Steps parameter: presses are not taken.
    auto unbound = make(-1);
    EXPECT_FALSE(unbound->dispatchMouseDown(at(1, 0.5f), 0));
    // Only step lists connect to Steps.
    unbound->connectPort(0, viewInterface.record(kEnvelope));
    EXPECT_EQ(unbound->getPort(0)->parameter, nullptr);
}

TEST_F(StepTest, Picture)
{
    AM_Colour background{nullptr, "bg", 0x1c2024ffu}, border{nullptr, "border", 0x70808cffu};
    AM_AGG_Context canvas(360, 240);
    canvas.beginPaint();
    std::vector<float> wave(16);
    for (int i = 0; i < 16; ++i)
        wave[static_cast<size_t>(i)] = std::sin(static_cast<float>(i) * 0.45f) * 0.8f;
    viewInterface.blocks[0] = wave;
    viewInterface.values[kMeterParameter] = 5.0f;
    const AM_Rect places[] = {{0, 0, 170, 110}, {180, 0, 170, 110}, {0, 120, 170, 110}, {180, 120, 170, 110}};
    for (int mode = 0; mode < 4; ++mode)
    {
        auto editor = make();
        editor->setBounds(places[mode]);
        editor->setColour(&background, AM_View_GenericStep::kBackground);
        editor->setColour(&border, AM_View_GenericStep::kBorder);
        editor->connectPort(1, viewInterface.record(kMeterParameter));
        if (mode < 3)
        {
            editor->setParameterValue(3, std::vector<float>{static_cast<float>(mode)}.data());
            editor->timerTick();
        }
        else
        {
            // The wave display: WaveMode 0, the position sweeping with the value following a sine.
            editor->connectPort(4, viewInterface.record(kWaveModeParameter));
            editor->connectPort(5, viewInterface.record(kWaveValue));
            for (int k = 0; k < 8; ++k)
            {
                viewInterface.values[kMeterParameter] = 0.3f + 0.05f * k;
                viewInterface.values[kWaveValue] = 1.6f * std::sin(static_cast<float>(k) * 0.6f);
                editor->timerTick();
                editor->draw(&canvas);
            }
        }
        editor->draw(&canvas);
    }
    EXPECT_EQ(golden::compare("tests/gui/controls/golden/generic_step.png", canvas.getPixelMap().bits(),
                              canvas.getWidth(), canvas.getHeight()),
              "");
}

} // namespace
