// Keys a VST 2.4 host delivers to the shipped editor (effEditKeyDown and effEditKeyUp) on the headless window
// system: a typed value with Return, an arrow moving the focus, Alt+u and Alt+r taking a knob drag back and
// repeating it, and the host's key table.

#include "vst2_test_host.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/host_keys.h"
#include "platform/ui_window.h"
#include "vst2/AM_VST_Editor.h"

#include <filesystem>

namespace
{

// Drives the shipped editor as a host would: everything but the mouse goes through the effect's
// dispatcher. The fixture puts the scripts and the headless connection factory in place before it
// opens the editor, since opening uses both. Mouse events go straight to the connection the
// factory made last, and an effEditIdle follows each group before the results are read. The last
// test needs no effect and checks the key translation functions alone.
platform::UiHeadless* lastConnection = nullptr;
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    // A borrowed pointer: the caller of the factory owns the connection, so this is valid only
    // while that owner keeps it.
    lastConnection = made.get();
    return made;
}

// The host's virtual keys and modifier bits.
constexpr VstIntPtr kKeyReturn = 4;
constexpr VstIntPtr kKeyRight = 13;
constexpr float kAlternate = 2.0f;

class Vst2EditorKeysTest : public Vst2Test
{
protected:
    void SetUp() override
    {
        Vst2Test::SetUp();
        // The data folder's GUI scripts as they ship.
        const std::filesystem::path scripts = scratch + "/QDX2.data/Data/Scripts";
        std::filesystem::create_directories(scripts);
        // Without the recursive option this copies the files directly in the folder, not those in
        // subfolders.
        std::filesystem::copy(std::string(QDX2_SHIPPED_DATA_DIR) + "/Data/Scripts", scripts);
        AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
        effect = openEffect();
        ASSERT_NE(effect, nullptr);
        vst = dynamic_cast<AM_VST_base*>(AudioEffect::fromAeffect(effect));
        ASSERT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x400001})), 1);
        dispatch(effect, effEditIdle);
        ASSERT_FALSE(vm()->isMessagePaneShown());
    }
    void TearDown() override
    {
        // A failed assertion in SetUp still leads here, so the effect may be null.
        if (effect)
            closeEffect(effect);
        // The factory is static and would otherwise stay set for later tests in the process.
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
        Vst2Test::TearDown();
    }
    // Usable only while the editor is open.
    AM_AGG_ViewMan* vm() { return static_cast<AM_VST_Editor*>(vst->getEditor())->getViewMan(); }
    void post(platform::UiEventType type, int x, int y)
    {
        platform::UiEvent e;
        e.type = type;
        e.window = vm()->getChildWindow();
        e.x = x;
        e.y = y;
        e.button = 1;
        lastConnection->post(e);
    }
    // A key as the host gives it (character, virtual key, modifiers): the press's answer; the release is
    // answered alike.
    VstIntPtr key(VstInt32 character, VstIntPtr virtualKey = 0, float modifiers = 0.0f)
    {
        // The character travels as the index, the virtual key as the value and the modifiers as
        // the float argument.
        const VstIntPtr down = dispatch(effect, effEditKeyDown, character, virtualKey, nullptr, modifiers);
        EXPECT_EQ(dispatch(effect, effEditKeyUp, character, virtualKey, nullptr, modifiers), down);
        dispatch(effect, effEditIdle);
        return down;
    }
    // Reads by internal index in the parameter's own units: a typed 250 reads as 250, not as the
    // host's 0..1 form.
    float timeValue()
    {
        const AM_ParameterInfo* p = vst->getAudioMan()->findParameter("QDXc1", "MS");
        return vst->getAudioMan()->getParameterValue(p->index, false);
    }

    AEffect* effect = nullptr;
    AM_VST_base* vst = nullptr;
};

TEST_F(Vst2EditorKeysTest, HostKeysTypeValuesMoveTheFocusAndUndoAndRedo)
{
    auto* knob = dynamic_cast<AM_ViewControl*>(vm()->getRootPane()->findByName("Time1"));
    ASSERT_NE(knob, nullptr);
    const AM_Rect b = knob->getBounds();
    // Bounds are unscaled, events are in window pixels: x 100, width 40 at scale 1.5 gives (100 +
    // 20) * 1.5 = 180.
    const int x = static_cast<int>((b.x + b.width * 0.5f) * vm()->getGuiScale());
    const int y = static_cast<int>((b.y + b.height * 0.5f) * vm()->getGuiScale());
    // Makes sure no other control covers the point and takes the click.
    ASSERT_EQ(vm()->findControlAt({static_cast<float>(x), static_cast<float>(y)}), knob);
    post(platform::UiEventType::ButtonDown, x, y);
    post(platform::UiEventType::ButtonUp, x, y);
    dispatch(effect, effEditIdle);

    for (char c : {'2', '5', '0'})
        EXPECT_EQ(key(c), 1);
    EXPECT_EQ(key(0, kKeyReturn), 1);
    EXPECT_NEAR(timeValue(), 250.0f, 0.001f);

    EXPECT_EQ(key(0, kKeyRight), 1);
    EXPECT_NE(vm()->getTrackedControl(), knob);
    EXPECT_EQ(key('k'), 0) << "a key the editor does not use is left to the host";

    // A drag from another point than the click's (the same point soon after would be a double click).
    post(platform::UiEventType::ButtonDown, x, y + 2);
    post(platform::UiEventType::Motion, x, y - 20);
    post(platform::UiEventType::ButtonUp, x, y - 20);
    dispatch(effect, effEditIdle);
    const float dragged = timeValue();
    // If the drag changed nothing, the undo check below would prove nothing.
    ASSERT_NE(dragged, 250.0f);
    EXPECT_EQ(key('u', 0, kAlternate), 1);
    // One undo takes back both the press and the motion, down to the typed value.
    EXPECT_FLOAT_EQ(timeValue(), 250.0f);
    EXPECT_EQ(key('r', 0, kAlternate), 1);
    EXPECT_FLOAT_EQ(timeValue(), dragged);
}

TEST(HostKeys, CharactersVirtualKeysAndModifiersBecomeEditorKeys)
{
    struct Case
    {
        int character;
        int virtualKey;
        bool deleteIsBackspace;
        int editorKey;
    };
    // A known virtual key wins over the character: 'x' with 11 gives 28. Key 22 gives 8 only when
    // delete counts as backspace, and codes without a meaning give 0.
    const Case cases[] = {
        {'u', 0, true, 'u'},   {'U', 0, true, 'U'},  {'7', 0, false, '7'}, {0, 4, true, 13},  {0, 19, true, 13},
        {0, 1, false, 8},      {0, 27, true, '3'},   {0, 35, true, '+'},   {0, 38, true, '.'}, {0, 22, true, 8},
        {0, 22, false, 0},     {0, 128 + 'a', false, 'a'}, {'x', 11, true, 28}, {1, 0, true, 0}, {0, 54, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::editorKeyOfHostKey(c.character, c.virtualKey, c.deleteIsBackspace), c.editorKey)
            << c.character << " " << c.virtualKey;
    EXPECT_EQ(platform::editorModifiersOfHostKey(1), 0x1u);
    EXPECT_EQ(platform::editorModifiersOfHostKey(2), 0x8u);
    EXPECT_EQ(platform::editorModifiersOfHostKey(4), 0x4u);
    // Host bits 4 and 8 both become 0x4, so 8 | 1 gives 0x4 | 0x1 = 0x5.
    EXPECT_EQ(platform::editorModifiersOfHostKey(8 | 1), 0x5u);
}

} // namespace
