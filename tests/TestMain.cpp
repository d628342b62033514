// The main of every unit-test program: it tells the tests where the build put the
// test programs and the program folder, also when a test program is run by hand.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("KAVRO_TEST_BIN", KAVRO_TEST_BIN_DIR, 0);
    setenv("KAVRO_DIST", KAVRO_DIST_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
