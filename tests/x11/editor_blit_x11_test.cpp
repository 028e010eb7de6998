// The editor's picture reaches its window as drawn, read back from the X server: through shared memory, which the
// test server offers, and through the plain image path when shared memory is switched off; at the size the editor
// opens at, after its size changed (a new buffer, so a new shared image) and for a dirty rectangle inside it.

#include "../vst2/vst2_test_host.h"

#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/ui_window.h"
#include "vst2/AM_VST_Editor.h"

#include <string>
#include <vector>

#include "vst2_editor_x11_fixture.h"
#include "x11_test_kit.h"

namespace
{

std::unique_ptr<platform::UiConnection> openWithoutSharedMemory()
{
    return platform::UiConnection::openX11(nullptr, false);
}

// Parameter: whether the editor's connection may use shared memory.
class EditorBlitX11Test : public Vst2ShippedEditorX11Test, public ::testing::WithParamInterface<bool>
{
protected:
    // Before the editor opens.
    void prepareData() override
    {
        Vst2ShippedEditorX11Test::prepareData();
        AM_AGG_ViewMan::setConnectionFactory(GetParam() ? nullptr : &openWithoutSharedMemory);
    }
    void TearDown() override
    {
        Vst2ShippedEditorX11Test::TearDown();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }

    // "" when the editor's window shows the window context's buffer pixel for pixel; else what differs.
    std::string windowShowsTheBuffer()
    {
        const AM_AGG_PixelMap& map = editor()->getViewMan()->getWindowContext().getPixelMap();
        int width = 0, height = 0;
        const std::vector<uint8_t> shot = hostWindow->screenshot(hostWindow->children().at(0), width, height);
        if (shot.empty() || width != map.width() || height != map.height())
            return "window " + std::to_string(width) + " x " + std::to_string(height) + ", buffer " +
                   std::to_string(map.width()) + " x " + std::to_string(map.height());
        int differing = 0;
        int first = -1;
        for (int i = 0; i < width * height; ++i)
        {
            const uint8_t* a = &shot[static_cast<size_t>(i) * 4];
            const uint8_t* b = map.bits() + static_cast<size_t>(i) * 4;
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])
            {
                if (first < 0)
                    first = i;
                ++differing;
            }
        }
        if (differing == 0)
            return "";
        return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(first % width) + ", " +
               std::to_string(first / width) + ")";
    }
};

TEST_P(EditorBlitX11Test, WindowShowsTheBufferAtEverySize)
{
    AM_AGG_ViewMan* vm = editor()->getViewMan();
    platform::UiConnection* connection = vm->getConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(windowShowsTheBuffer(), "");

    vm->setGuiScale(0.75f);
    idle(4);
    const AM_AGG_PixelMap& map = vm->getWindowContext().getPixelMap();
    ASSERT_EQ(map.width(), 570) << "the shipped look is 760 wide";
    EXPECT_EQ(windowShowsTheBuffer(), "");

    // Another program paints over a part of the window; the editor draws that part again (a dirty rectangle away
    // from the corner), which alone goes to the window.
    Display* d = hostWindow->display;
    const Window child = hostWindow->children().at(0);
    GC gc = XCreateGC(d, child, 0, nullptr);
    XSetForeground(d, gc, 0x00ff00);
    XFillRectangle(d, child, gc, 150, 90, 60, 40);
    XFreeGC(d, gc);
    XSync(d, False);
    ASSERT_NE(windowShowsTheBuffer(), "");
    const AM_Rect dirty{140.0f / 0.75f, 80.0f / 0.75f, 80.0f / 0.75f, 60.0f / 0.75f};
    vm->invalidateRect(&dirty);
    idle(2);
    EXPECT_EQ(windowShowsTheBuffer(), "");

    if (GetParam())
        EXPECT_GT(connection->countSharedMemoryBlits(), 0) << "the test server offers shared memory";
    else
        EXPECT_EQ(connection->countSharedMemoryBlits(), 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, EditorBlitX11Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SharedMemory") : std::string("PlainImages");
                         });

} // namespace
