// Every test of this program ends with no current vault. The current vault
// is process-wide and keeps the path it was opened over: one left behind is
// what the next test's GetCurrentDatabase returns, whatever path that test
// placed, so the next test would read and write another test's file under
// its own key. The test that leaves one fails here, and the vault is let go
// so the tests after it start clean.
#include <gtest/gtest.h>

#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

class CLeftVaultCheck final : public ::testing::EmptyTestEventListener {
    // Runs before the result is printed (end events go to the listeners in
    // reverse order), so the failure counts for the test that just ran.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const auto left = PeekCurrentDatabase();
        if (!left)
            return;
        ADD_FAILURE() << "the test left the current vault open over " << left->GetPath()
                      << ": its fixture must release it";
        if (!ReleaseCurrentDatabase())
            ADD_FAILURE() << "a worker still held the vault the test left";
    }
};

[[maybe_unused]] const bool kLeftVaultCheckInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CLeftVaultCheck);
    return true;
}();

} // namespace
