// The window layer's X errors under Xvfb: a request that fails without being waited for (a message or a focus
// change for a window another client destroyed) fails nothing after it; the next window it makes (a message to
// the user) is made.

#include "platform/ui_window.h"

#include <memory>

#include "x11_test_kit.h"

namespace
{

TEST(ConnectionErrors, AnEarlierRequestsErrorDoesNotFailTheNextWindow)
{
    QDX2_REQUIRE_XVFB();
    const std::unique_ptr<platform::UiConnection> connection = platform::UiConnection::openX11(nullptr, false);
    ASSERT_NE(connection, nullptr);
    x11_test::FakeHostWindow other(100, 100);
    ASSERT_NE(other.display, nullptr);
    const platform::UiWindow popup = connection->createPopup(10, 10, 40, 30);
    ASSERT_NE(popup, 0u);
    // Another client destroys the window; the connection has not heard of it yet, and its focus request fails
    // (BadWindow) when the server reads it.
    XDestroyWindow(other.display, static_cast<Window>(popup));
    XSync(other.display, False);
    connection->setFocus(popup);
    EXPECT_NE(connection->createDialog(0, "Drop refused", 200, 60), 0u);
}

} // namespace
