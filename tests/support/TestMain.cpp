/*
 * Runs the tests inside a private home, or exits with 2 without one.
 */
#include <gtest/gtest.h>

#include "support/TestHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const CTestHome home;
    if (!home.IsReady())
        return 2;
    return RUN_ALL_TESTS();
}
