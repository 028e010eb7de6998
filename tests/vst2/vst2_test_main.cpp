// The test program's own main. The effect layer's library also holds the plug-in's "main" export (the VST 2.4
// entry under its older name); defining main here keeps the linker from taking that one for the program.

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
