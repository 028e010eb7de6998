// The "Save Preset" dialog as the user opens it in the shipped editor (a click on "Save"), drawn by the window back
// end on the headless window system: its labels are shown whole, the two long ones over two lines, with the fields
// below them and the buttons below the last field.

#include "window_editor.h"

#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_DialogWindow.h"
#include "platform/time.h"
#include "platform/ui_window.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

#include <memory>

using namespace editor_test;

namespace
{
uint32_t fakeNow = 1000;
uint32_t fakeTick() { return fakeNow; }

std::unique_ptr<platform::UiConnection> makeHeadless() { return std::make_unique<platform::UiHeadless>(); }

TEST(SavePresetDialogPicture, LabelsAreShownWhole)
{
    platform::setTickSource(fakeTick);
    AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
    {
        ScratchHome home;
        copyScripts(golden::sourcePath("data/QDX2.data/Data/Scripts"), home);
        WindowEditor editor(home);
        editor.vi->setCore("GScale", 0.0f);
        AM_Rect rect{0.0f, 0.0f, 760.0f, 464.0f};
        editor.vm->openEditor(rect);
        ASSERT_TRUE(editor.vm->openWindow(0x42, static_cast<int>(rect.width), static_cast<int>(rect.height)));
        auto* ui = static_cast<platform::UiHeadless*>(editor.vm->getConnection());

        auto* save = dynamic_cast<AM_ViewControl*>(editor.vm->getRootPane()->findByName("SavePreset"));
        ASSERT_NE(save, nullptr);
        const AM_Rect b = save->getBounds();
        const AM_Point at{b.x + b.width / 2.0f, b.y + b.height / 2.0f};
        editor.vm->handleMouseDown(at, 0);
        editor.vm->handleMouseUp(at, 0);
        AM_DialogWindow* dialog = editor.vm->findDialog("Save Preset");
        ASSERT_NE(dialog, nullptr);
        editor.vm->pump();

        const platform::UiHeadless::Window* window = ui->find(dialog->getWindow());
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->pixels.size(), static_cast<size_t>(window->bounds.width) * window->bounds.height * 4);
        EXPECT_EQ(golden::compare("tests/gui/golden/save_preset_dialog.png", window->pixels.data(),
                                  window->bounds.width, window->bounds.height),
                  "");
    }
    AM_AGG_ViewMan::setConnectionFactory(nullptr);
    platform::setTickSource(nullptr);
}
} // namespace
