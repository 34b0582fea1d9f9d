#include <gtest/gtest.h>

#include "support/PrivateHome.h"

// Every test process runs with a HOME and XDG folders of its own, so no test
// can read or change the real user's files.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const CPrivateHome home("tw-test-");
    if (!home.Ok())
        return 2;
    return RUN_ALL_TESTS();
}
