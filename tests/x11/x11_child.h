#pragma once
// The argument that makes the test program a child of a connection test (see x11_test_main.cpp).

namespace x11_test
{
inline constexpr const char* kHoldConnectionArgument = "--hold-an-x-connection-until-exit";
} // namespace x11_test
