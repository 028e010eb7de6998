// The test program's own main: the effect layer's library also holds the plug-in's "main" export. Run with
// kHoldConnectionArgument it is the child of a connection test instead: it opens an X connection that an object
// with static storage holds, and leaves the closing to that object's destructor at exit.

#include "platform/ui_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "x11_child.h"

namespace
{

struct HeldConnection
{
    ~HeldConnection() { connection.reset(); }
    std::unique_ptr<platform::UiConnection> connection;
};

int holdAConnectionUntilExit()
{
    // Made before the window layer keeps anything for its connections, so destroyed after all of that.
    static HeldConnection held;
    held.connection = platform::UiConnection::openX11(nullptr, true);
    if (!held.connection)
        return 3;
    return held.connection->createPopup(10, 10, 40, 30) != 0 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], x11_test::kHoldConnectionArgument) == 0)
        return holdAConnectionUntilExit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
