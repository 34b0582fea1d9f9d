// Records going both ways between two installations: edits, deletions,
// types and categories, local-only records, reused DUIDs and a full sync.

#include "SyncDriverFixture.h"

#include <string>
#include <utility>
#include <vector>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;
using nlohmann::json;

// An edit with an attachment on A reaches B with its file; B's later edit
// and a deletion come back to A. Nothing stays pending after a sync.
TEST_F(SyncDriverTest, TwoClientsStayInStep)
{
    a.AddWithAttachment(5, "bank", "enciphered bytes");
    a.vault.AddCategory(0x201, L"Work", 100);
    a.vault.AddRecord(6, 1006, "short-lived", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_GT(a.lastSync, 0);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));

    b.vault.AddRecord(7, 1007, "b's own", 100);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(b.vault.Memory(), "5:bank:2:100 6:short-lived:2:100 7:b's own:2:100 CWork:2 ");
    EXPECT_EQ(b.vault.File(), b.vault.Memory());
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "enciphered bytes");
    EXPECT_TRUE(b.vault.db->GetRecordList().FindByDUID(5)->GetAttachmentName().GetRaw() == "scan.pdf");

    CRecord* edited = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (new pin)"));
    edited->SetModTime(edited->GetModTime() + 1);
    edited->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(edited));
    CRecord* doomed = b.vault.db->GetRecordList().FindByDUID(6);
    doomed->SetDeleted(true);
    doomed->SetModTime(doomed->GetModTime() + 1);
    doomed->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(doomed));
    ASSERT_EQ(Sync(b), kSyncComplete);

    ASSERT_EQ(Sync(a), kSyncComplete);
    const CRecord* got = a.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (new pin)");
    EXPECT_TRUE(a.vault.db->GetRecordList().FindByDUID(6) == nullptr ||
                a.vault.db->GetRecordList().FindByDUID(6)->IsDeleted());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "enciphered bytes");
    ASSERT_NE(a.vault.db->GetRecordList().FindByDUID(7), nullptr);
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
}

// Edits within a second of a sync: the service's echo of the row just sent
// (its time one more, as rows travel) never replaces a newer edit made in
// the same second, and of two devices editing a second apart the later
// edit wins everywhere.
TEST_F(SyncDriverTest, EditsASecondApartKeepTheLaterOne)
{
    constexpr std::int32_t kT = 1'900'000'000;
    const auto edit = [](Client& client, const char* text, std::int32_t time) { EditRecord(client, 5, text, time); };
    const auto text = [](Client& client) {
        return client.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw();
    };
    a.vault.AddRecord(5, 1005, "first", kT);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(b.vault.Memory(), "5:first:2:1900000000 ");

    edit(a, "second, same second", kT);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:second, same second:2:1900000000 ");
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(text(b), "second, same second");

    edit(a, "a's", kT + 5);
    edit(b, "b's, a second later", kT + 6);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:b's, a second later:2:1900000006 ");
    EXPECT_EQ(b.vault.Memory(), a.vault.Memory());
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
}

// A record edited on A comes to B in a reply without its type and category
// (B has them from before): B's record keeps both, with the type's labels
// and mask, in memory and in its file.
TEST_F(SyncDriverTest, ReceivedEditKeepsTypeAndCategory)
{
    constexpr std::int32_t kT = 1'900'000'000;
    auto type = SyncVault::NamedItem<CTypeItem>(0x101, L"Web Logins", kT);
    type->SetMask(4);
    ASSERT_TRUE(type->SetFieldNameRaw(1, "Username"));
    ASSERT_TRUE(a.vault.db->InsertType(type));
    a.vault.AddCategory(0x201, L"Personal", kT);
    CRecord* record = a.vault.AddRecord(5, 1005, "bank", kT);
    record->SetTypeItem(type.get());
    record->SetCategoryItem(a.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(0x201)));
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);

    // In memory and as the file loads again.
    const auto expectLinked = [](Client& client, const char* text) {
        CDatabaseObj fresh(client.vault.path);
        ASSERT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
        for (CDatabaseObj* vault : {client.vault.db.get(), &fresh}) {
            const CRecord* got = vault->GetRecordList().FindByDUID(5);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), text);
            EXPECT_EQ(got->GetTypeUid(), MakeUidFromNumber(0x101));
            EXPECT_EQ(got->GetCategoryUid(), MakeUidFromNumber(0x201));
            ASSERT_NE(got->GetTypeItem(), nullptr);
            ASSERT_NE(got->GetCategoryItem(), nullptr);
            EXPECT_EQ(got->GetMask(), 4);
            EXPECT_EQ(got->GetFieldLabelBytes(1).GetRaw(), "Username");
        }
    };
    EditRecord(a, 5, "bank (new pin)", kT + 5);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    expectLinked(b, "bank (new pin)");
}

// A record made local-only is withdrawn with a row that carries its
// identity, its time and the deleted mark, and in every text cell the
// ciphertext of the empty text: nothing of its content, type, category,
// labels, star or attachment. The record stays whole here.
TEST_F(SyncDriverTest, LocalOnlyRecordIsWithdrawnWithoutItsContent)
{
    a.vault.AddCategory(0x201, L"Personal", 100);
    CRecord* record = a.AddWithAttachment(5, "bank secret", "secret file");
    ASSERT_TRUE(record->SetNotes("secret notes"));
    ASSERT_TRUE(record->SetFieldValueRaw(CRecord::kDateField, "January 05, 2014"));
    ASSERT_TRUE(record->SetCustomLabelRaw(1, "PIN"));
    record->SetHasCustomFields(true);
    record->SetMask(2);
    record->SetFavorite(true);
    record->SetCategoryItem(a.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(0x201)));
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    ASSERT_EQ(LastSentRecords(server).first[0].size(), 20u);

    record->SetLocalOnly(true);
    record->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    const std::size_t before = server.Requests().size();
    ASSERT_EQ(Run(a, true), kSyncComplete);
    const auto [rows, fields] = LastSentRecords(server);
    ASSERT_EQ(rows.size(), 1u);
    const json& row = rows[0];
    EXPECT_EQ(DecodeBase64(row[0]), UidToHexString(record->GetUid()));
    const std::pair<int, const char*> plain[] = {{1, "5"},
                                                 {2, "0000000000000000"},
                                                 {3, "0000000000000000"},
                                                 {15, "0"},
                                                 {16, "0"},
                                                 {17, "101"},
                                                 {18, "1"},
                                                 {19, "0"}};
    for (const auto& [column, text] : plain)
        EXPECT_EQ(DecodeBase64(row[column]), text) << column;
    // Values, date and notes: the empty text as it is stored enciphered.
    for (int column = 4; column <= 14; ++column) {
        const std::string cipher = DecodeBase64(row[column]);
        UserBytes text;
        text.Assign(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size());
        EXPECT_FALSE(cipher.empty()) << column;
        EXPECT_EQ(text.GetRaw(), column == 13 ? "0000-00-00 00:00:00 +0000" : "") << column;
    }
    ASSERT_EQ(fields.size(), 1u);
    for (const auto& cell : fields[0])
        EXPECT_EQ(cell, "");
    const auto requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_NE(requests[i]["endpoint"], "saveAttachment.php");

    EXPECT_EQ(a.vault.Memory(), "5:bank secret:18:100 CPersonal:2 ");
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "secret file");
    EXPECT_EQ(record->GetNotes().GetRaw(), "secret notes");
}

// A deletion stamped ahead, purged here, then a new record under the same
// DUID: the service keeps the newer deletion (status 2). The DUID is never
// drawn again, and the answer leads at once to a receive from the start
// that moves the new record aside and sends it, so it reaches the service
// and the other device.
TEST_F(SyncDriverTest, ANewRecordUnderADeletedRecordsDuidReachesTheService)
{
    a.vault.AddRecord(5, 1005, "old", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    CRecord* doomed = a.vault.db->GetRecordList().FindByDUID(5);
    doomed->SetDeleted(true);
    doomed->SetModTime(2000);
    doomed->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(doomed));
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5), nullptr);
    EXPECT_TRUE(a.vault.db->IsRetiredDUID(5));
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_TRUE(b.vault.db->IsRetiredDUID(5));

    // The draw forced onto the retired DUID: one sync settles it.
    a.vault.AddRecord(5, 1099, "new", 150);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        std::vector<std::string> live;
        for (const CBaseItem* item : client->vault.db->GetRecordList().Items()) {
            const auto* got = static_cast<const CRecord*>(item);
            if (!got->IsDeleted())
                live.push_back(got->GetFieldValue(0).GetRaw() + (got->GetLocalId() == 5 ? " at 5" : ""));
        }
        EXPECT_EQ(live, std::vector<std::string>{"new"});
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
    }
}

// A full sync sends everything again and asks from 0; the flag clears only
// once the vault was saved.
TEST_F(SyncDriverTest, FullSyncSendsEverythingAgain)
{
    a.vault.AddRecord(5, 1005, "kept", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_FALSE(HasPendingChanges(*a.vault.db));
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetPasswordTime(true, a.lastSync);
    prefs->SetFullSyncPending(1);
    ASSERT_TRUE(PrepareFullSync(*a.vault.db));
    EXPECT_EQ(prefs->GetFullSyncPending(), 0);
    EXPECT_EQ(prefs->GetPasswordTime(true), 0);
    EXPECT_EQ(a.vault.File(), "5:kept:0:100 ");
    a.lastSync = 0;
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));
}

// The newer of two edits made since the installations last agreed wins
// whole; when it replaces an edit of A's not sent yet that holds other
// content, A is told once per receive. A star is no content: two stars
// meeting tell nothing.
TEST_F(SyncDriverTest, AnUnsentEditThatGivesWayToANewerOneIsTold)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    constexpr std::int32_t kT = 1'900'000'000;
    enum class OnA { Nothing, OlderText, NewerText, OlderStar };
    const struct Case {
        const char* name;
        OnA onA;
        const char* kept;
        bool told;
    } cases[] = {
        {"both edited the text, B later", OnA::OlderText, "b's", true},
        {"both edited the text, A later", OnA::NewerText, "a's", false},
        {"only B edited", OnA::Nothing, "b's", false},
        {"A starred it, B starred it later", OnA::OlderStar, "first", false},
    };
    std::int32_t duid = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++duid;
        a.vault.AddRecord(duid, 1000 + duid, "first", kT);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        if (c.onA == OnA::OlderStar) {
            for (Client* client : {&a, &b}) {
                CRecord* record = client->vault.db->GetRecordList().FindByDUID(duid);
                record->SetFavorite(true);
                record->SetModTime(client == &a ? kT + 5 : kT + 6);
                record->SetSynced(false);
                ASSERT_TRUE(client->vault.db->WriteRecord(record));
            }
        } else {
            EditRecord(b, duid, "b's", kT + 6);
        }
        if (c.onA == OnA::OlderText || c.onA == OnA::NewerText)
            EditRecord(a, duid, "a's", c.onA == OnA::OlderText ? kT + 5 : kT + 7);
        ASSERT_EQ(Sync(b), kSyncComplete);
        dispatcher.Loop().RunPending();
        ui->messages.clear();
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        dispatcher.Loop().RunPending();
        for (Client* client : {&a, &b})
            EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(duid)->GetFieldValue(0).GetRaw(), c.kept);
        ASSERT_EQ(ui->messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(ui->messages.front().args.at(0), kEditGaveWayText);
        }
    }
}
