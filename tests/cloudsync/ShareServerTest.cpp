// One account shares records with another through the local test server.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SyncVault.h"
#include "cloudsync/Sharing.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

namespace {

class ShareServerTest : public AccountServerTest {
protected:
    // The stored shares are a shared instance, so they are cleared before each test to keep an
    // earlier one from leaking in.
    ShareServerTest() : AccountServerTest(true) { CStoredShares::GetInstance().Clear(); }

    // The first use of an address fails to log in, creates the account and logs in again; later
    // uses just log in. The one client thereby changes accounts, letting a test play sender and
    // recipient in turn.
    void SignIn(const wchar_t* email, std::string_view password)
    {
        prefs->SetAccountEmail(email);
        if (client.Login(password).code != 1) {
            ASSERT_EQ(client.SaveUser(password, L"", false), 1);
            ASSERT_EQ(client.Login(password).code, 1);
        }
    }
    // Asks the service on every call, so the size tells what it still holds for the account signed
    // in. The parse result is dropped; callers judge the list itself.
    std::vector<ReceivedShare> Received()
    {
        std::string summary;
        std::vector<ReceivedShare> shares;
        EXPECT_TRUE(client.ReceiveRecordSummary(summary));
        (void)ParseReceivedShares(summary, shares);
        return shares;
    }
    // Every text of the records in "Shared", in list order.
    std::vector<std::string> SharedTexts()
    {
        std::vector<std::string> texts;
        const CCategoryItem* shared = vault.db->GetCategoryList().FindByName(L"Shared");
        for (const CBaseItem* item : vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (shared == nullptr || record->GetCategoryUid() != shared->GetUid())
                continue;
            // One line per record: type name, then each field and the notes behind a bar. Empty
            // fields keep their bars, so a value in the wrong field changes the text.
            std::string text = record->GetTypeItem() ? record->GetTypeItem()->GetName().GetRaw() : "<no type>";
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                text += "|" + record->GetFieldValue(i).GetRaw();
            texts.push_back(text + "|" + record->GetNotes().GetRaw());
        }
        // Sorted so that the comparison does not depend on the order in which the import added the
        // records.
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    CScopedMasterPassword master;
    CScratchFolder scratch;
    // Declared after the scratch folder it lives in, so it is built later and destroyed earlier.
    SyncVault vault{scratch / "receiver"};
};

TEST_F(ShareServerTest, TheRecipientImportsWhatWasSentOnlyWithItsPassword)
{
    // The recipient signs in first so that the account exists before anything is sent to it; the
    // sender comes last and stays signed in for the sending.
    SignIn(L"b@example.org", "bee password");
    SignIn(L"a@example.org", "ay password");

    CTypeItem type;
    ASSERT_TRUE(type.SetNameRaw("Web Logins"));
    ASSERT_TRUE(type.SetFieldNameRaw(0, "Site"));
    CRecord first;
    ASSERT_TRUE(first.SetFieldValueRaw(0, "Caf\xC3\xA9 \xE2\x82\xAC"));
    ASSERT_TRUE(first.SetFieldValueRaw(1, "p\xC3\xA4ss"));
    ASSERT_TRUE(first.SetFieldValueRaw(9, "May 07, 2013"));
    ASSERT_TRUE(first.SetNotes("line one\r\nline two"));
    CRecord second;
    ASSERT_TRUE(second.SetFieldValueRaw(0, "Bank"));
    const std::string request =
        BuildShareRequest("b@example.org", "sh4re", false, {{&first}, {&second}}, {&type, &type});
    ASSERT_TRUE(client.SendRecords(request));

    SignIn(L"b@example.org", "bee password");
    auto shares = Received();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].sender, L"a@example.org");
    EXPECT_EQ(shares[0].recordCount, 2);
    EXPECT_EQ(shares[0].titles, (std::vector<std::string>{"Caf\xC3\xA9 \xE2\x82\xAC", "Bank"}));
    EXPECT_NE(shares[0].receivedTime, L"-");

    // Taken before the attempt with the wrong password, which differs only in the case of its last
    // letter. Memory and file must both still equal it afterwards.
    const std::string before = vault.Memory();
    ui->messages.clear();
    EXPECT_EQ(ImportReceivedShare(client, *vault.db, shares[0].referenceId, "sh4rE"), ShareImportResult::NotImported);
    EXPECT_EQ(vault.Memory(), before);
    EXPECT_EQ(vault.File(), before);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), L"Invalid password.");
    // The refused import left the share on the service, so the same id can be tried again.
    EXPECT_EQ(Received().size(), 1u);

    EXPECT_EQ(ImportReceivedShare(client, *vault.db, shares[0].referenceId, "sh4re"), ShareImportResult::Imported);
    EXPECT_EQ(SharedTexts(),
              (std::vector<std::string>{
                  "Web Logins|Bank||||||||||",
                  "Web Logins|Caf\xC3\xA9 \xE2\x82\xAC|p\xC3\xA4ss||||||||May 07, 2013|line one\r\nline two",
              }));
    // The import has written the vault's file itself; nothing here saves it.
    EXPECT_EQ(vault.File(), vault.Memory());
    EXPECT_TRUE(Received().empty());
}

} // namespace
