/*
 * Checks the logic behind two sharing dialogs without windows or a service: the rules for a
 * recipient's address and password, and the list of received shares that can be imported or
 * refused. The first group feeds field values to a model and compares message numbers. The second
 * gives its model a scripted object that pops prepared answers and logs each request, so a test
 * can compare the model's rows and selection with the exact sequence of calls. Answers must be
 * queued before the press that uses them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cloudsync/ShareDialogModels.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(ShareInfoModelTest, OkChecksInTheirOrder)
{
    const ShareInfoModel model(true, false, L"me@example.com");
    struct Case {
        const wchar_t* email;
        const wchar_t* password;
        const wchar_t* confirm;
        // The number of the message the check yields, 0 when the fields are accepted.
        int message;
        // Expected only when the password and its confirmation differ; a too short password leaves
        // the fields as typed.
        bool clears;
    };
    // The rows pin this order: empty address 255, own address 259, malformed address 256, empty
    // password 238, differing confirmation 239, short password 252. "ab" against "abc" gives 239,
    // not 252, so the confirmation is compared before the length. Two characters fail and three
    // pass. A space in the address is refused unless that part is quoted.
    const Case cases[] = {
        // Each case breaks every later rule too, so only the order names it.
        {L"", L"", L"x", 255, false},
        {L"ME@Example.COM", L"", L"x", 259, false},
        {L"a@bc", L"", L"x", 256, false},
        {L"a b@c.d", L"ab", L"ab", 256, false},
        {L"you@example.com", L"", L"x", 238, false},
        {L"you@example.com", L"ab", L"abc", 239, true},
        {L"you@example.com", L"Abc", L"abc", 239, true},
        {L"you@example.com", L"ab", L"ab", 252, false},
        {L"you@example.com", L"abc", L"abc", 0, false},
        {L"\"a b\"@c.d", L"abc", L"abc", 0, false},
    };
    for (const Case& c : cases) {
        ShareInfoFields fields;
        fields.email = c.email;
        fields.password = c.password;
        fields.confirm = c.confirm;
        const ShareInfoModel::Verdict verdict = model.Check(fields);
        // The loop sets no trace, so the streamed address and password are what identify a failing
        // row.
        EXPECT_EQ(verdict.message, c.message) << c.email << " " << c.password;
        EXPECT_EQ(verdict.clearPasswords, c.clears) << c.email << " " << c.password;
    }
}

TEST(ShareInfoModelTest, OfflineNoticeAndChoiceFollowTheSettings)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetAccountEmail(L"owner@example.org");
    for (const int offline : {0, 1}) {
        prefs->SetOfflineMode(offline);
        // Built anew in each round, after the setting changes, because the model is expected to
        // reflect the settings at the time of this call.
        const ShareInfoModel single = ShareInfoModel::ForProgram(true);
        EXPECT_EQ(single.ShowsOfflineNotice(), offline == 1);
        EXPECT_FALSE(single.ShowsChoice());
        EXPECT_TRUE(ShareInfoModel::ForProgram(false).ShowsChoice());
        // Differs from the stored account address only in letter case, so 259 shows that
        // ForProgram passed that address on to the check.
        ShareInfoFields fields{L"Owner@Example.org", L"abc", L"abc"};
        EXPECT_EQ(single.Check(fields).message, 259);
    }
    // The settings are reached through a shared instance and would carry over into later tests.
    // The loop uses only EXPECT, which does not return on failure, so a failed check still gets
    // here.
    prefs->SetOfflineMode(0);
    prefs->SetAccountEmail(L"");
}

// Answers the dialog's requests from a script and records them.
class CScriptedActions final : public ISharedSummaryActions {
public:
    // An empty optional stands for a cancelled prompt. Calling front() on an empty deque is
    // undefined, so a test must queue one answer for each request it expects; the same holds for
    // the other two requests.
    std::optional<std::wstring> AskSharePassword() override
    {
        calls.push_back(L"ask");
        auto next = passwords.front();
        passwords.pop_front();
        return next;
    }
    ShareImportResult ImportShare(std::int32_t referenceId, std::wstring_view password) override
    {
        // The password goes into the log too, so a test can see that the prompt's answer reached
        // the import unchanged.
        calls.push_back(L"import " + std::to_wstring(referenceId) + L" " + std::wstring(password));
        const ShareImportResult next = imports.front();
        imports.pop_front();
        return next;
    }
    bool DeleteShare(std::int32_t referenceId) override
    {
        calls.push_back(L"delete " + std::to_wstring(referenceId));
        const bool next = deletes.front();
        deletes.pop_front();
        return next;
    }

    std::deque<std::optional<std::wstring>> passwords;
    std::deque<ShareImportResult> imports;
    std::deque<bool> deletes;
    std::vector<std::wstring> calls;
};

// The ids 11 to 13 differ from the row numbers 0 to 2, so the log shows that requests carry the id
// and not the row.
std::vector<ReceivedShare> ThreeShares()
{
    return {{11, L"ann@example.org", L"Mar 04, 2024 @ 09:15 AM", 2, {"Bank", "M\xc3\xbcnchen"}},
            {12, L"bob@example.org", L"Mar 05, 2024 @ 10:00 PM", 1, {"Wi-Fi"}},
            {13, L"cy@example.org", L"-", 1, {""}}};
}

TEST(SharedSummaryModelTest, RowsAndTitlesOfTheSelection)
{
    CScriptedActions actions;
    SharedSummaryModel model(ThreeShares(), actions);
    ASSERT_EQ(model.RowCount(), 3u);
    EXPECT_EQ(model.RowTitle(0), L"ann@example.org (2)");
    EXPECT_EQ(model.RowDetail(1), L"Mar 05, 2024 @ 10:00 PM");
    EXPECT_TRUE(model.Titles().empty());
    model.Select(0);
    EXPECT_EQ(model.Titles(), (std::vector<std::wstring>{L"Bank", L"M\u00fcnchen"}));
    // Past the last row: this drops the selection of row 0 instead of keeping it.
    model.Select(7);
    EXPECT_EQ(model.Selection(), -1);
    EXPECT_TRUE(model.Titles().empty());
}

TEST(SharedSummaryModelTest, ImportNowTakesStoredSharesOffTheList)
{
    CScopedRecordingUI ui;
    CScriptedActions actions;
    SharedSummaryModel model(ThreeShares(), actions);

    // Without a selection nothing is asked.
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Stay);
    EXPECT_TRUE(actions.calls.empty());

    // Cancelled password, then a refused import: the row stays.
    model.Select(1);
    // Two presses but one import result: the cancelled prompt must end the first press before any
    // import is requested.
    actions.passwords = {std::nullopt, L"wrong"};
    actions.imports = {ShareImportResult::NotImported};
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Stay);
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Stay);
    EXPECT_EQ(model.RowCount(), 3u);
    EXPECT_FALSE(model.Imported());

    // Stored; and stored though still on the service: both leave the list,
    // so a second press cannot store them twice.
    actions.passwords = {L"s3cret", L"other"};
    actions.imports = {ShareImportResult::Imported, ShareImportResult::ImportedNotRemoved};
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Stay);
    EXPECT_TRUE(model.Imported());
    EXPECT_EQ(model.Selection(), -1);
    EXPECT_TRUE(model.Titles().empty());
    // A stored share takes the selection with it, so the next press needs a new one. Row 0 is
    // still id 11, as id 12 was the row removed.
    model.Select(0);
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Stay);
    ASSERT_EQ(model.RowCount(), 1u);
    EXPECT_EQ(model.Row(0).referenceId, 13);
    EXPECT_EQ(actions.calls, (std::vector<std::wstring>{L"ask", L"ask", L"import 12 wrong", L"ask", L"import 12 s3cret",
                                                        L"ask", L"import 11 other"}));
    // The import tells the outcome itself.
    EXPECT_TRUE(ui->messages.empty());

    // The last one closes the dialog.
    model.Select(0);
    actions.passwords = {L"x"};
    actions.imports = {ShareImportResult::Imported};
    EXPECT_EQ(model.ImportNow(), SharedSummaryModel::Outcome::Close);
}

TEST(SharedSummaryModelTest, DontImportAsksAndKeepsWhatTheServiceKept)
{
    CScopedRecordingUI ui;
    CScriptedActions actions;
    auto shares = ThreeShares();
    // With two shares, refusing both empties the list and reaches the closing outcome.
    shares.resize(2);
    SharedSummaryModel model(shares, actions);

    EXPECT_EQ(model.DontImport(), SharedSummaryModel::Outcome::Stay);
    EXPECT_TRUE(ui->messages.empty());

    model.Select(0);
    ui->answers = {UIAnswer::No, UIAnswer::Yes, UIAnswer::Yes, UIAnswer::Yes};
    // Four answers but three results, since a No must never reach the service.
    actions.deletes = {false, true, true};
    EXPECT_EQ(model.DontImport(), SharedSummaryModel::Outcome::Stay); // No
    EXPECT_EQ(model.DontImport(), SharedSummaryModel::Outcome::Stay); // the service kept it
    EXPECT_EQ(model.RowCount(), 2u);
    // No new Select is needed: the selection of id 11 has survived both the No and the failed
    // deletion.
    EXPECT_EQ(model.DontImport(), SharedSummaryModel::Outcome::Stay);
    EXPECT_EQ(model.RowCount(), 1u);
    model.Select(0);
    EXPECT_EQ(model.DontImport(), SharedSummaryModel::Outcome::Close);
    // 258 is asked on each press, and 242 follows only a deletion that succeeded.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{258, 258, 258, 242, 258, 242}));
    EXPECT_EQ(actions.calls, (std::vector<std::wstring>{L"delete 11", L"delete 11", L"delete 12"}));
    EXPECT_FALSE(model.Imported());
}

} // namespace
