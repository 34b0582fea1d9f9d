/*
 * Runs the commands a user gives on records (delete, keep local, mark as favourite, share, open a
 * web login) and checks their effect in memory, in the database file and on the outside services.
 * Each fixture test gets a newly made vault as the current database, a clock fixed at kNow, and a
 * recorder in place of the user interface. Rows are read back through the sqlite3 shell, so a
 * change that stayed in memory is noticed. Triggers make chosen writes fail, which shows whether a
 * command puts everything back. Cloud calls, dialogs and the opener are replaced by fakes that log
 * what they were asked.
 */
#include "records/RecordCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/PasswordUpdate.h"
#include "fixture/FixtureVault.h"
#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/SqliteShell.h"

namespace {

// Fits a signed 32-bit number with room to spare, which matters because the tests pass times
// derived from it to SetModTime as std::int32_t.
constexpr std::int64_t kNow = 1'760'000'000;

class RecordCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        // The vault just made is now the current database, and the fixture shares ownership of it
        // until TearDown.
        db = GetCurrentDatabase();
        // Set once the vault exists, so a stamp of kNow in a row comes from the command under
        // test.
        time.Clock().SetNowSeconds(kNow);
    }
    void TearDown() override
    {
        // The fixture drops its own reference first, so that it does not keep the database object
        // alive past the release.
        db.reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // The first `n` live records whose flags have none of `without`.
    std::vector<CRecord*> Live(int n, std::uint32_t without = 0) const
    {
        // May hold fewer than n records when the vault runs short, so callers check the size or
        // use at(0), which throws on an empty result. The pointers still belong to the list.
        std::vector<CRecord*> records;
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount() && static_cast<int>(records.size()) < n; ++i)
            if (CRecord* r = list.GetRecordAt(i); !r->IsDeleted() && (r->GetFlags() & without) == 0)
                records.push_back(r);
        return records;
    }
    // FLAGS and DATESTAMP of a record's row, as the sqlite3 shell reads them.
    std::string Row(const CRecord* record) const
    {
        // Gives "flags|time" and a newline, or an empty string when the record has no row.
        return RunSqliteShell(db->GetPath(), "SELECT FLAGS, DATESTAMP FROM RECORDSTABLE WHERE DUID = " +
                                                 std::to_string(record->GetLocalId()) + ";");
    }
    static std::string RowOf(std::uint32_t flags, std::int64_t time)
    {
        return std::to_string(flags) + "|" + std::to_string(time) + "\n";
    }
    // Every later write of one record's row fails, as a full disk would.
    void RefuseWritesOf(const CRecord* record) const
    {
        // Both an insert and an update are refused, so it does not matter which statement the
        // command writes with. Other rows are still accepted. The triggers stay in the database
        // and have fixed names, so a test can call this only once.
        const std::string when = " ON RECORDSTABLE WHEN NEW.DUID = " + std::to_string(record->GetLocalId());
        ASSERT_EQ(RunSqliteShell(db->GetPath(), "CREATE TRIGGER refuse_i BEFORE INSERT" + when +
                                                    " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                                    "CREATE TRIGGER refuse_u BEFORE UPDATE" +
                                                    when + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                  "");
    }

    CScopedFakeTime time;
    CScopedRecordingUI ui;
    std::shared_ptr<CDatabaseObj> db;
};

// Stands in for the list window during a deletion of checked records: it supplies the selection
// and counts how often it is taken, sent and refreshed. The callbacks hold a pointer to this
// object, so it must outlive the value Steps returns.
struct DeleteSteps {
    std::vector<CRecord*> checked;
    int takes = 0;
    int sends = 0;
    int refreshes = 0;
    CheckedRecordsDelete Steps()
    {
        // Asked before anything else, so an empty selection can be turned away without taking the
        // records.
        return {[this] { return checked.empty(); },
                [this] {
                    ++takes;
                    // The references are made when the command takes the selection, not when Steps
                    // is called, so a test may still fill the list in between.
                    std::vector<RecordRef> named;
                    for (const CRecord* record : checked)
                        named.push_back(RecordRef::Of(*record));
                    return named;
                },
                [this] { ++sends; }, [this] { ++refreshes; }};
    }
};

// Checked records are deleted as any change is stamped: now, even right
// after a change. Only the deletion of the current record stamps past a
// change less than 1000 s old.
TEST_F(RecordCommandsTest, CheckedRecordsAreDeletedInOneWriteStampedNow)
{
    DeleteSteps steps;
    // Records that are not yet synced are picked and then marked as synced below, which gives the
    // deletion a flag to clear.
    steps.checked = Live(3, kFlagSynced);
    ASSERT_EQ(steps.checked.size(), 3u);
    // Changed long ago, 999 s ago and (a peer's clock ahead) in the future.
    const std::int64_t changed[] = {kNow - 5000, kNow - 999, kNow + 30};
    for (std::size_t i = 0; i < 3; ++i) {
        steps.checked[i]->SetSynced(true);
        steps.checked[i]->SetModTime(static_cast<std::int32_t>(changed[i]));
    }
    EXPECT_TRUE(DeleteCheckedRecords(*db, steps.Steps()));
    for (std::size_t i = 0; i < 3; ++i) {
        const CRecord* r = steps.checked[i];
        EXPECT_TRUE(r->IsDeleted());
        EXPECT_FALSE(r->IsSynced());
        EXPECT_EQ(r->GetModTime(), kNow) << i;
        EXPECT_EQ(Row(r), RowOf(r->GetFlags(), kNow));
    }
    // Message 15 is the question before the deletion and 78 the notice after it. A failed write
    // shows 27 in place of 78.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{15, 78}));
    EXPECT_EQ(steps.sends, 1);
    EXPECT_EQ(steps.refreshes, 1);
    // One wait cursor, one send and one refresh cover all three records; nothing is repeated for
    // each.
    EXPECT_EQ(ui->waitCursorCount, 1);

    // The current record's deletion, after the same changes.
    const std::int64_t stamped[] = {kNow, kNow + 1000, kNow + 1000};
    // The first three records are deleted by now, so this picks three others.
    const std::vector<CRecord*> current = Live(3, kFlagDeleted);
    ASSERT_EQ(current.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        current[i]->SetModTime(static_cast<std::int32_t>(changed[i]));
        // The last argument chooses the stamping for the current record. A change 5000 s old gives
        // kNow. One 999 s old gives kNow + 1000, counted from now and not from the change, which
        // would give kNow + 1. A change 30 s ahead also counts as recent and gives kNow + 1000.
        ASSERT_TRUE(DeleteRecordsNow(*db, {RecordRef::Of(*current[i])}, true));
        EXPECT_TRUE(current[i]->IsDeleted());
        EXPECT_EQ(current[i]->GetModTime(), stamped[i]) << i;
        EXPECT_EQ(Row(current[i]), RowOf(current[i]->GetFlags(), stamped[i]));
    }
}

TEST_F(RecordCommandsTest, NothingCheckedOrNoChangesNothingAndARefusedWriteKeepsEveryRecord)
{
    DeleteSteps none;
    // With nothing checked there is no question, only message 79, and the selection is never
    // taken.
    EXPECT_FALSE(DeleteCheckedRecords(*db, none.Steps()));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{79});
    EXPECT_EQ(none.takes, 0);

    DeleteSteps steps;
    steps.checked = Live(3);
    // The recorder keeps adding to its list, so it is emptied before each step that compares
    // message ids.
    ui->messages.clear();
    ui->answers = {UIAnswer::No};
    EXPECT_FALSE(DeleteCheckedRecords(*db, steps.Steps()));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{15});
    // The selection is taken only after the question has been accepted, so "No" leaves it
    // untouched.
    EXPECT_EQ(steps.takes, 0);

    // The third row is refused: the first two stay live in the file too.
    std::vector<std::string> rows;
    // Flags and time are noted before the attempt, because a failed deletion must restore both in
    // memory as well as in the file.
    std::vector<std::pair<std::uint32_t, std::int32_t>> before;
    for (const CRecord* r : steps.checked) {
        rows.push_back(Row(r));
        before.emplace_back(r->GetFlags(), r->GetModTime());
    }
    // Refusing the last of the three lets the first two writes go through, so the test fails
    // unless those are undone too.
    RefuseWritesOf(steps.checked[2]);
    ui->messages.clear();
    // No further answer has been queued, and the command goes on past the question to the write,
    // whose failure shows message 27.
    EXPECT_FALSE(DeleteCheckedRecords(*db, steps.Steps()));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{15, 27}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(steps.checked[i]->GetFlags(), before[i].first) << i;
        EXPECT_EQ(steps.checked[i]->GetModTime(), before[i].second) << i;
        EXPECT_EQ(Row(steps.checked[i]), rows[i]) << i;
    }
    // Nothing is sent after a failed write, since there is no change to pass on.
    EXPECT_EQ(steps.sends, 0);
    EXPECT_EQ(steps.refreshes, 1); // select mode has ended
}

TEST_F(RecordCommandsTest, MakeLocalTwiceRestoresTheFlagUnsynced)
{
    CRecord* record = Live(1, kFlagLocalOnly).at(0);
    record->SetSynced(true);
    // Taken after the record was marked as synced, so the final comparison shows that toggling
    // twice restores every flag but that one.
    const std::uint32_t flags = record->GetFlags();
    ASSERT_EQ(ToggleLocalOnly(*db, RecordRef::Of(*record)), NamedChange::Written);
    EXPECT_TRUE(record->IsLocalOnly());
    EXPECT_EQ(Row(record), RowOf(record->GetFlags(), kNow));
    // Moving the clock gives the second write a stamp of its own, so its row cannot be mistaken
    // for the first one's.
    time.Clock().SetNowSeconds(kNow + 5);
    ASSERT_EQ(ToggleLocalOnly(*db, RecordRef::Of(*record)), NamedChange::Written);
    EXPECT_EQ(record->GetFlags(), flags & ~kFlagSynced);
    EXPECT_EQ(Row(record), RowOf(flags & ~kFlagSynced, kNow + 5));

    // A refused write leaves the flag and the time as they were.
    RefuseWritesOf(record);
    EXPECT_EQ(ToggleLocalOnly(*db, RecordRef::Of(*record)), NamedChange::NotWritten);
    EXPECT_FALSE(record->IsLocalOnly());
    EXPECT_EQ(record->GetModTime(), kNow + 5);
}

TEST_F(RecordCommandsTest, FavouriteTellsTheCloudFirstOnlyWithCloudSync)
{
    CScopedFakeCloudClient cloud;
    CRecord* record = Live(1, kFlagFavorite).at(0);
    const std::int32_t duid = record->GetLocalId();
    const RecordRef named = RecordRef::Of(*record);

    // With 3 as the last argument the cloud must hear nothing; with 1, below, it must be told.
    EXPECT_EQ(ToggleRecordFavourite(*db, named, 3), FavouriteResult::Written);
    EXPECT_TRUE(record->IsFavorite());
    EXPECT_EQ(Row(record), RowOf(record->GetFlags(), kNow));
    EXPECT_TRUE(cloud->script.Calls().empty());

    // The service hears the new state, taken before the flag changed; its
    // refusal does not stop the local change.
    cloud->script.Script("SaveFavouriteRecord", ReplyWithCode(0));
    // The reply scripted above is a refusal. The result is still Written, because the local change
    // does not wait for the service to agree.
    EXPECT_EQ(ToggleRecordFavourite(*db, named, 1), FavouriteResult::Written);
    const auto calls = cloud->script.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "SaveFavouriteRecord");
    // The record was a favourite before this toggle, so the new state sent is "0". Sending the old
    // one would give "1".
    EXPECT_EQ(calls[0].args, (std::vector<std::wstring>{std::to_wstring(duid), L"0"}));
    EXPECT_FALSE(record->IsFavorite());

    // A record the list no longer has: no call, no write.
    EXPECT_EQ(ToggleRecordFavourite(*db, RecordRef(999999, MakeUidFromNumber(0x7777)), 1), FavouriteResult::NotFound);
    // The count is still one from the earlier toggle: the record is looked up before the service
    // is called.
    EXPECT_EQ(cloud->script.Calls().size(), 1u);

    // The next toggle passes 3 again, so the cloud plays no part and the refused row is the only
    // cause of failure.
    RefuseWritesOf(record);
    const std::uint32_t flags = record->GetFlags();
    EXPECT_EQ(ToggleRecordFavourite(*db, named, 3), FavouriteResult::NotWritten);
    EXPECT_EQ(record->GetFlags(), flags);
}

TEST_F(RecordCommandsTest, EachSharedRecordBringsATypeEntryOfItsOwn)
{
    const CTypesList& types = db->GetTypesList();
    // Two records share this type, which shows that entries are not merged by type. The casts
    // below are needed because the list is read as const while SetTypeItem wants a pointer it
    // could change.
    const auto* type = static_cast<const CTypeItem*>(types.GetAt(0));
    CRecord first;
    CRecord second;
    first.SetTypeItem(const_cast<CTypeItem*>(type));
    second.SetTypeItem(const_cast<CTypeItem*>(type));
    ASSERT_TRUE(first.SetFieldValue(0, L"first"));
    ASSERT_TRUE(second.SetFieldValue(0, L"second"));
    // Unfiled, and with labels, mask and icon of its own.
    CRecord unfiled;
    ASSERT_TRUE(unfiled.SetFieldValue(0, L"unfiled"));
    // An icon on a record without custom fields must not reach its type entry: the entry is
    // expected to have 24, not 77.
    unfiled.SetIconId(77);
    CRecord custom;
    custom.SetTypeItem(const_cast<CTypeItem*>(type));
    custom.SetHasCustomFields(true);
    ASSERT_TRUE(custom.SetCustomLabel(1, L"Door code"));
    // 0x6 sets bits 1 and 2. Mask, icon and label are all expected in this record's type entry, in
    // place of the type's own.
    custom.SetMask(0x6);
    custom.SetIconId(123);

    ShareLists lists;
    // The order of this list fixes the indexes used below: 0 and 1 share a type, 2 is unfiled and
    // 3 has its own settings.
    for (const CRecord* r : {&first, &second, &unfiled, &custom})
        ASSERT_TRUE(AddRecordToShareLists(*r, types, lists));
    ASSERT_EQ(lists.records.size(), 4u);
    ASSERT_EQ(lists.types.size(), 4u);
    const auto groups = lists.Groups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1].at(0)->GetFieldValue(0).GetText(), L"second");
    // The groups hold copies, so they do not point at the caller's records.
    EXPECT_NE(groups[1].at(0), &second);
    // Two separate objects, although the loop below finds the same name, uid and icon in both.
    EXPECT_NE(lists.types[0].get(), lists.types[1].get());
    for (int i : {0, 1}) {
        EXPECT_EQ(lists.types[i]->GetName().GetText(), type->GetName().GetText());
        EXPECT_EQ(lists.types[i]->GetUid(), type->GetUid());
        EXPECT_EQ(lists.types[i]->GetIconId(), type->GetIconId());
    }
    const CTypeItem& unfiledType = *lists.types[2];
    EXPECT_EQ(unfiledType.GetName().GetText(), L"Unfiled");
    EXPECT_EQ(unfiledType.GetIconId(), 24);
    EXPECT_EQ(unfiledType.GetMask(), 0);
    // The unfiled entry names its first field "Field 1" and its tenth "Date Mod", whereas a
    // printed record falls back to "Description" and "Date Modified".
    EXPECT_EQ(unfiledType.GetFieldName(0).GetText(), L"Field 1");
    EXPECT_EQ(unfiledType.GetFieldName(9).GetText(), L"Date Mod");
    const CTypeItem& customType = *lists.types[3];
    EXPECT_EQ(customType.GetFieldName(1).GetText(), L"Door code");
    EXPECT_EQ(customType.GetMask(), 0x6);
    EXPECT_EQ(customType.GetIconId(), 123);
    // Only the label, mask and icon are the record's own; the name still comes from its type.
    EXPECT_EQ(customType.GetName().GetText(), type->GetName().GetText());
}

// Takes the place of the code that writes the share request and keeps what it was last given, so a
// test can look at the converted texts. The builder holds a pointer to this object, which must
// therefore outlive it.
struct BuiltRequest {
    int builds = 0;
    std::string email;
    std::string password;
    bool sendPassword = false;
    std::size_t groups = 0;
    ShareRequestBuilder Builder()
    {
        return [this](std::string_view e, std::string_view p, bool send,
                      const std::vector<std::vector<const CRecord*>>& g, const std::vector<const CTypeItem*>&) {
            ++builds;
            // Copied into strings, because a view may not stay valid once the call has returned.
            email = e;
            password = p;
            sendPassword = send;
            groups = g.size();
            // A fixed text, easy to recognise later as the argument of the SendRecords call.
            return std::string(R"({"share":1})");
        };
    }
};

TEST_F(RecordCommandsTest, ShareSendsAnsiTextsAndRefusesWhatTheCodePageCannotHold)
{
    CScopedFakeCloudClient cloud;
    int updates = 0;
    // The dialog refers to a local counter, so it is taken out again at the end of the test,
    // before that counter goes away.
    SetPasswordUpdateDialog([&] {
        ++updates;
        return true;
    });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetOfflineMode(0);
    ShareLists lists;
    ASSERT_TRUE(AddRecordToShareLists(*Live(1).at(0), db->GetTypesList(), lists));

    BuiltRequest built;
    // Each pair has one text the code page cannot hold, first the address and then the password,
    // so each text is shown to be checked by itself.
    for (const auto& [email, password] : {std::pair<std::wstring, std::wstring>{L"b\u0142a@example.org", L"secret"},
                                          {L"robin@example.org", L"\u0444\u0430\u043b"}}) {
        EXPECT_FALSE(SendShare({email, password, true}, lists, built.Builder()));
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].args.at(0), kShareTextNotAnsiText);
        ui->messages.clear();
    }
    // Both shares were turned away before a request was built, so nothing could reach the cloud
    // either.
    EXPECT_EQ(built.builds, 0);
    EXPECT_TRUE(cloud->script.Calls().empty());

    // "é" has its own byte in the code page.
    EXPECT_TRUE(SendShare({L"ren\u00e9@example.org", L"pa\u00dfword", false}, lists, built.Builder()));
    // One byte per letter: U+00E9 becomes E9 and U+00DF becomes DF. In UTF-8 each would take two
    // bytes.
    EXPECT_EQ(built.email, "ren\xe9@example.org");
    EXPECT_EQ(built.password, "pa\xdfword");
    EXPECT_FALSE(built.sendPassword);
    EXPECT_EQ(built.groups, 1u);
    EXPECT_EQ(cloud->script.Operations(), std::vector<std::string>{"SendRecords"});
    EXPECT_EQ(cloud->script.Calls()[0].args.at(0), LR"({"share":1})");

    // Offline mode checks the account afterwards; a reset password opens the
    // update.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetOfflineMode(1);
    ScriptedReply reset;
    // This is the reply to the account check that makes the update dialog open.
    reset.flag = true;
    cloud->script.Script("CheckUser", reset);
    EXPECT_TRUE(SendShare({L"robin@example.org", L"secret", true}, lists, built.Builder()));
    // The log still holds the send from the first successful share. The second adds its own send
    // and then the check, in that order.
    EXPECT_EQ(cloud->script.Operations(), (std::vector<std::string>{"SendRecords", "SendRecords", "CheckUser"}));
    EXPECT_EQ(updates, 1);
    // The preferences are shared by the whole process, so offline mode is switched off again for
    // later tests.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetOfflineMode(0);
    SetPasswordUpdateDialog(nullptr);
}

TEST(WebLoginAddressTest, OnlyWebAddressesReachTheOpener)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"HTTPS://X", L"HTTPS://X"},
        {L"http://example.com/login", L"http://example.com/login"},
        {L"ftp://files.example.com", L"ftp://files.example.com"},
        {L"example.com", L"http://www.example.com"},
        {L"www.x.org", L"http://www.x.org"},
        {L"WWW.X.ORG", L"http://WWW.X.ORG"},
        {L"  example.com ", L"http://www.example.com"},
        {L"file:///etc/passwd", L"http://www.file:///etc/passwd"},
        {L"javascript:alert(1)", L"http://www.javascript:alert(1)"},
        {L"wwwxexample.com", L"http://www.wwwxexample.com"},
        {L"", L""},
    };
    for (const auto& [url, address] : cases)
        EXPECT_EQ(WebLoginAddress(url), address) << url;
}

TEST_F(RecordCommandsTest, WebLoginOpensTheFourthFieldOfWebLoginsOnly)
{
    std::vector<std::wstring> opened;
    // Logs the address instead of opening it, and reports success so that the command can succeed
    // too.
    const auto opener = [&](std::wstring_view address) {
        opened.emplace_back(address);
        return true;
    };
    CRecord login;
    // The type's uid alone makes this a web login; no type item is attached. The uid made from 19,
    // further down, does not count as one.
    login.SetTypeUid(MakeUidFromNumber(18));
    ASSERT_TRUE(login.SetFieldValue(3, L"example.com"));
    EXPECT_TRUE(IsWebLoginRecord(login));
    EXPECT_TRUE(OpenWebLogin(login, opener));
    EXPECT_EQ(opened, std::vector<std::wstring>{L"http://www.example.com"});

    CRecord other;
    other.SetTypeUid(MakeUidFromNumber(19));
    EXPECT_FALSE(IsWebLoginRecord(other));
    ASSERT_TRUE(login.SetFieldValue(3, L""));
    // With an empty fourth field there is no address, so the command fails without calling the
    // opener, and the log keeps its single entry.
    EXPECT_FALSE(OpenWebLogin(login, opener));
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
