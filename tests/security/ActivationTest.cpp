/*
 * Checks when CheckActivation tells its caller to stop, which it does by returning true. The
 * status comes from the shared preferences; with code 10 it calls the installed dialog, or shows a
 * message when there is none. The fixture removes the dialog and puts the status back to -10,
 * since both outlive a test.
 */
#include <gtest/gtest.h>

#include "security/Activation.h"
#include "controls/StringTable.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/RecordingUIServices.h"

namespace {

class ActivationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetActivationDialog(nullptr);
        prefs->SetAuthStatus(-10);
    }
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedRecordingUI ui;
};

TEST_F(ActivationTest, OnlyAnUnverifiedAddressStopsTheCaller)
{
    int shown = 0;
    // Captures a local counter by reference, so it must not be called once this test has returned;
    // TearDown replaces it.
    SetActivationDialog([&] { ++shown; });
    // 12, 14 and 16 are unverified too, but only 10 asks for verification.
    for (const int code : {-10, 1, 9, 12, 13, 14, 16}) {
        prefs->SetAuthStatus(code);
        EXPECT_FALSE(CheckActivation()) << code;
    }
    EXPECT_EQ(shown, 0);
    prefs->SetAuthStatus(10);
    EXPECT_TRUE(CheckActivation());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(ActivationTest, WithoutTheDialogAMessageExplainsWithTheAccountAddress)
{
    prefs->SetAccountEmail(L"me@example.com");
    prefs->SetAuthStatus(10);
    EXPECT_TRUE(CheckActivation());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), L"Your application is in read only mode. You will receive an email with "
                                          L"an activation link, to validate your email :\n\nme@example.com");
    EXPECT_EQ(ui->messages[0].args.at(1), std::wstring(kApplicationTitle));
    prefs->SetAccountEmail(L"");
}

} // namespace
