/*
 * Names three records through field 0 and checks that each name is accepted.
 */
#include "support/NamedRecords.h"

#include <gtest/gtest.h>

CThreeNamedRecords::CThreeNamedRecords()
{
    EXPECT_TRUE(beta.SetFieldValue(0, L"beta"));
    EXPECT_TRUE(alpha.SetFieldValue(0, L"alpha"));
    EXPECT_TRUE(gamma.SetFieldValue(0, L"gamma"));
}
