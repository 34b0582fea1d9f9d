// The kept test phone's own rules, which the sync tests rely on.
#include <gtest/gtest.h>

#include "items/Record.h"
#include "phonesync/KeptPhone.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a new desktop vault holding one record, "desktop" with local id 1, and the
// vault's check value, from which the tests make phones that share its password.
class KeptPhoneRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path path = GetCurrentDatabasePath();
        fs::create_directories(path.parent_path());
        // The vault's path is the same for each test, so what an earlier one left on disk has to
        // go before the new vault is opened.
        fs::remove(path);
        fs::remove_all(CAppPrefMgr::GetInstance()->GetFilesFolder());
        fs::remove_all(path.parent_path() / "PhoneRecords");
        CDatabaseObj vault(path);
        ASSERT_TRUE(vault.StorePasswordCheckValue("master password"));
        const Bytes check = vault.GetPasswordCheckValue();
        // Copied into a member because the vault and its Bytes end with SetUp, while the phones
        // are made later.
        m_check.assign(check.Data(), check.Data() + check.Length());
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(1);
        record->SetUid(UidOfLetter('R'));
        record->SetModTime(100);
        ASSERT_TRUE(record->SetFieldValueRaw(0, "desktop"));
        vault.AddRecordItem(std::move(record));
        ASSERT_TRUE(vault.SaveAll());
        CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    }
    // Runs the posts still queued while the fixture's members exist; they are destroyed only after
    // TearDown.
    void TearDown() override { m_dispatcher.Loop().RunPending(); }

    CScopedMasterPassword m_password;
    CScopedFakeDispatcher m_dispatcher;
    CScratchFolder m_folder;
    std::vector<std::uint8_t> m_check;
    CAndroidSyncController m_android;
    CiPhoneSyncController m_iPhone;
};

TEST_F(KeptPhoneRulesTest, AnAndroidPhoneGivesARecordItReceivesAnIdentifierOfItsOwnOnce)
{
    CKeptPhone own(m_folder / "own", CKeptPhone::AndroidOwnUids, m_check);
    ASSERT_TRUE(own.Sync(m_android));
    const std::string first = own.UidOf(1);
    // Sixteen hex digits are eight bytes, the same width as the UID that MakeRecord is given
    // below.
    EXPECT_EQ(first.size(), 16u);
    EXPECT_NE(first, UidToHexString(UidOfLetter('R')));
    // The identifier it sent comes back and stays.
    ASSERT_TRUE(own.Sync(m_android));
    EXPECT_EQ(own.UidOf(1), first);

    CKeptPhone desktops(m_folder / "desktops", CKeptPhone::AndroidDesktopUids, m_check);
    ASSERT_TRUE(desktops.Sync(m_android));
    EXPECT_EQ(desktops.UidOf(1), UidToHexString(UidOfLetter('R')));
}

TEST_F(KeptPhoneRulesTest, APhoneSendsBackEveryFileItHoldsAndKeepsWhatTheDesktopSends)
{
    // Both rounds sync with the same vault, but each phone has its own home folder and controller.
    for (const bool android : {false, true}) {
        SCOPED_TRACE(android);
        CKeptPhone phone(m_folder / (android ? "android" : "iphone"),
                         android ? CKeptPhone::AndroidOwnUids : CKeptPhone::iPhone, m_check);
        // DUID 7 keeps clear of the desktop's record 1, so both titles can be told apart at the
        // end.
        phone.MakeRecord(7, "00000000000000F7", "phone", 200);
        std::ofstream(phone.Home() / "7.tfa") << "the phone's file";
        std::string transcript;
        // The cast gives both branches of the conditional one common base type.
        ASSERT_TRUE(phone.Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, &transcript));
        EXPECT_NE(transcript.find("\nP 7.tfa\n"), std::string::npos) << transcript;
        // Sync assigns the transcript anew, so the line found next cannot come from the first
        // session.
        ASSERT_TRUE(phone.Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, &transcript));
        // Sent again although nothing changed.
        EXPECT_NE(transcript.find("\nP 7.tfa\n"), std::string::npos) << transcript;
        EXPECT_EQ(phone.Titles(), (std::vector<std::string>{"1:desktop", "7:phone"}));
    }
}

} // namespace
