// Drops from another process that go wrong, in both plug-in formats under Xvfb: a program that sends its file
// list in parts (INCR) and goes away before the end (destroys its window and closes its connection) drops
// nothing, and the editor says so as of a sender that stopped, in the turns that follow the sender's end, not
// after the time a part may take.

#include "gui/render/AM_DialogWindow.h"
#include "support/editor_probe.h"

#include <algorithm>
#include <string>

#include "editor_formats_x11.h"
#include "x11_test_kit.h"
#include "xdnd_drop_sender.h"

#include <X11/keysym.h>

namespace
{
using namespace editor_formats;

template <typename Format>
class IncomingDropX11Test : public Format
{
protected:
    // The words of the message the editor shows under the title (lines joined), and the message closed with
    // Escape as a user closes it; "" when none is shown.
    std::string takeMessage(const char* title)
    {
        AM_DialogWindow* shown = this->viewMan()->findDialog(title);
        if (!shown)
            return "";
        std::string words = shown->getLabelText();
        std::replace(words.begin(), words.end(), '\n', ' ');
        Display* d = this->window().display;
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.window = shown->getWindow();
        e.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
        e.xkey.same_screen = True;
        XSendEvent(d, e.xkey.window, True, KeyPressMask, &e);
        XSync(d, False);
        this->pump(2);
        EXPECT_EQ(this->viewMan()->findDialog(title), nullptr) << "the message stays open";
        return words;
    }
};

TYPED_TEST_SUITE(IncomingDropX11Test, EditorFormats, FormatName);

TYPED_TEST(IncomingDropX11Test, ADropInPartsWhoseSenderGoesAwayIsToldAtOnceAsOneThatStopped)
{
    ASSERT_TRUE(this->openEditor());
    this->pump(1);
    AM_AGG_ViewMan* vm = this->viewMan();
    EditorProbe* probe = EditorProbe::addTo(vm, {0, 0, 200, 200}, this->parameter("QDXc2", "FB2"));
    ASSERT_TRUE(probe->reachableAt(50.0f, 50.0f));
    Display* d = this->window().display;
    const Window to = this->editorWindow();
    int x = 0, y = 0;
    Window unused = 0;
    XTranslateCoordinates(d, to, DefaultRootWindow(d), 50, 50, &x, &y, &unused);

    // A list of 230,058 bytes announced. Two parts of 64 KB sent: the editor watches the sender's window and sees
    // it go; none: the sender is gone before the editor has watched it.
    for (const int parts : {2, 0})
    {
        SCOPED_TRACE(parts);
        const std::string answer = x11_test::runPartner(
            [&] { return x11_test::dropInPartsThatStop(to, x, y, 230058, parts, -1, 20000, true); },
            [&] { this->pump(1); });
        ASSERT_EQ(answer.rfind("gone ", 0), 0u) << answer;
        const Window sender = std::stoul(answer.substr(5));
        ASSERT_TRUE(x11_test::turnUntil([] {}, [&] { return !x11_test::windowExists(d, sender); }));
        // The server has ended the sender's window: the editor's next turns tell.
        this->pump(3);
        EXPECT_NE(this->takeMessage("Drop refused").find("The program the drop came from stopped sending it before "
                                                         "its end"),
                  std::string::npos);
    }
    EXPECT_TRUE(probe->drops.empty());
}

} // namespace
