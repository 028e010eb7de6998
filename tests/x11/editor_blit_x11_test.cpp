// The editor's picture reaches its window as drawn, read back from the X server: through shared memory, which the
// test server offers, and through the plain image path when shared memory is switched off; at the size the editor
// opens at, after its size changed (a new buffer, so a new shared image) and for a dirty rectangle inside it. On
// screens of 16 and 30 bits (5/6/5 and 10/10/10 bits per channel) the picture has the colours of the 24-bit one
// within what the channels can hold.

#include "../vst2/vst2_test_host.h"

#include "gui/render/AM_AGG_ViewMan.h"
#include "platform/ui_window.h"
#include "vst2/AM_VST_Editor.h"

#include <algorithm>
#include <cstdlib>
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

// The display the editor's connection opens in the depth test, and whether it may use shared memory there.
std::string depthDisplay;
bool depthSharedMemory = true;
std::unique_ptr<platform::UiConnection> openOnDepthDisplay()
{
    return platform::UiConnection::openX11(depthDisplay.c_str(), depthSharedMemory);
}

// Parameter: whether the editor's connection may use shared memory.
class EditorDepthX11Test : public Vst2EditorX11Test, public ::testing::WithParamInterface<bool>
{
protected:
    void prepareData() override { copyShippedScripts(); }
    void TearDown() override
    {
        Vst2EditorX11Test::TearDown();
        AM_AGG_ViewMan::setConnectionFactory(nullptr);
    }

    struct Picture
    {
        std::vector<uint8_t> rgba;
        std::vector<uint8_t> drawn; // the editor's buffer, as it drew the picture
        int width = 0;
        int height = 0;
        int windowDepth = 0;
        int sharedBlits = 0;
    };
    // The shipped editor opened in a host window on a screen of that depth (a server of its own), read back.
    Picture pictureAtDepth(int depth)
    {
        Picture picture;
        std::unique_ptr<x11_test::Xvfb> server = x11_test::Xvfb::start(("1280x1024x" + std::to_string(depth)).c_str());
        if (!server->ok())
        {
            ADD_FAILURE() << "no server of depth " << depth << ": " << server->why();
            return picture;
        }
        depthDisplay = server->name();
        depthSharedMemory = GetParam();
        AM_AGG_ViewMan::setConnectionFactory(&openOnDepthDisplay);
        x11_test::FakeHostWindow host(1100, 900, depthDisplay.c_str());
        if (!host.display)
        {
            ADD_FAILURE() << "no connection to " << depthDisplay;
            return picture;
        }
        if (dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(host.window)) != 1)
        {
            ADD_FAILURE() << "the editor did not open at depth " << depth;
            return picture;
        }
        for (int i = 0; i < 4; ++i)
        {
            XSync(host.display, False);
            idle(1);
        }
        const Window child = host.children().at(0);
        XWindowAttributes attributes{};
        XGetWindowAttributes(host.display, child, &attributes);
        picture.windowDepth = attributes.depth;
        picture.rgba = host.screenshot(child, picture.width, picture.height);
        const AM_AGG_PixelMap& map = editor()->getViewMan()->getWindowContext().getPixelMap();
        if (map.width() == picture.width && map.height() == picture.height)
            picture.drawn.assign(map.bits(), map.bits() + static_cast<size_t>(map.width()) * map.height() * 4);
        picture.sharedBlits = editor()->getViewMan()->getConnection()->countSharedMemoryBlits();
        dispatch(effect, effEditClose);
        return picture;
    }
};

// Each picture read back against what the editor drew: exact at depth 24, within what 5/6/5 bits hold at 16 (the
// image goes through the connection there: 16 bits a pixel), exact again at 30 (10 bits a channel hold every
// 8-bit value).
TEST_P(EditorDepthX11Test, ColoursMatchTheTrueColourPictureAtDepths16And30)
{
    struct Case
    {
        int depth;
        int tolerance;     // the largest error of a channel value kept in the screen's bits and read back
        bool sharedMemory; // whether the image can go through shared memory (32 bits a pixel)
    };
    for (const Case c : {Case{24, 0, true}, Case{16, 4, false}, Case{30, 0, true}})
    {
        const Picture picture = pictureAtDepth(c.depth);
        ASSERT_EQ(picture.windowDepth, c.depth);
        ASSERT_FALSE(picture.rgba.empty());
        ASSERT_EQ(picture.rgba.size(), picture.drawn.size()) << "depth " << c.depth;
        int worst = 0;
        size_t over = 0;
        for (size_t i = 0; i < picture.rgba.size(); ++i)
        {
            if (i % 4 == 3)
                continue; // alpha: the window has none
            const int error = std::abs(int{picture.rgba[i]} - int{picture.drawn[i]});
            worst = std::max(worst, error);
            over += error > c.tolerance ? 1 : 0;
        }
        EXPECT_LE(worst, c.tolerance) << "depth " << c.depth << ": " << over << " channel values off by more";
        RecordProperty("maxChannelError" + std::to_string(c.depth), worst);
        if (GetParam() && c.sharedMemory)
            EXPECT_GT(picture.sharedBlits, 0) << "depth " << c.depth;
        else
            EXPECT_EQ(picture.sharedBlits, 0) << "depth " << c.depth;
    }
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, EditorDepthX11Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SharedMemory") : std::string("PlainImages");
                         });

INSTANTIATE_TEST_SUITE_P(SharedMemory, EditorBlitX11Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SharedMemory") : std::string("PlainImages");
                         });

} // namespace
