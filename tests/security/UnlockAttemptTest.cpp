/*
 * Runs one unlock attempt in every combination of a table of worlds and compares what it did with
 * a second, independent statement of the rules. AllRows builds the worlds, ExpectedFor derives the
 * wanted result from a row alone, RunRow plays the same row through CUnlockAttempt with fakes, and
 * CheckRow names each difference. The fakes only record calls and return preset answers, so the
 * decisions tested are those of the attempt. A change to the unlock rules has to be made in
 * ExpectedFor too, or many rows fail at once. A separate test covers where the forgotten-password
 * hint comes from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/StringTable.h"
#include "platform/MessageIds.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "security/UnlockAttempt.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

constexpr char kVaultPassword[] = "right one";
// Must spell the same text as kVaultPassword, since the fake vault compares the entry with it.
// CheckRow repeats both entries as literals and has to change along with them.
constexpr wchar_t kRightEntry[] = L"right one";
constexpr wchar_t kWrongEntry[] = L"wrong one";
constexpr UIWindowId kUnlockOk = 0x71;

class CFakePrefs final : public IUnlockPrefs {
public:
    bool GetSetupComplete() override { return setupComplete; }
    bool GetOfflineMode() override { return offline; }
    bool GetTwoFactorEnabled() override { return twoFactorEnabled; }
    bool GetTwoFactorVerified() override { return twoFactorVerified; }
    std::wstring GetAccountEmail() override { return L"ann@example.org"; }
    void SetUnlockMode(UnlockPage page) override { unlockMode = static_cast<int>(page); }

    bool setupComplete = true;
    bool offline = false;
    bool twoFactorEnabled = false;
    bool twoFactorVerified = false;
    // Starts at -1, which is no page the tests use, so a row can tell that SetUnlockMode was not
    // called.
    int unlockMode = -1;
};

// A vault that knows only its password and check value.
class CFakeVault final : public IUnlockVault {
public:
    PasswordPresence HasPassword() override { return presence; }
    bool CheckPassword(std::string_view entry) override
    {
        // An entry matches only while a check value is present; without one, or with an unreadable
        // one, even the right entry fails here.
        return presence == PasswordPresence::Present && entry == password;
    }
    bool StorePasswordCheckValue(std::string_view entry) override
    {
        // As the vault does: an unreadable check value is never replaced.
        if (presence == PasswordPresence::Unreadable)
            return false;
        // Records the entry and also takes it over, so a later CheckPassword in the same attempt
        // would judge by the new password.
        stored.emplace_back(entry);
        password = entry;
        presence = PasswordPresence::Present;
        return true;
    }
    bool StoreAccountEmail(const std::wstring& email) override
    {
        // Recorded even when the call then reports failure for an unreadable vault.
        emails.push_back(email);
        return presence != PasswordPresence::Unreadable;
    }
    void LoadForUpdate() override { ++loads; }

    PasswordPresence presence = PasswordPresence::Present;
    std::string password = kVaultPassword;
    std::vector<std::string> stored;
    std::vector<std::wstring> emails;
    int loads = 0;
};

class CFakeCloud final : public IUnlockCloud {
public:
    LoginResult Login(std::string_view entry) override
    {
        // Keeps what was sent, so CheckRow can verify that the entry arrived unchanged. The same
        // preset reply answers however often it is asked.
        logins.emplace_back(entry);
        return reply;
    }
    void ShowHttpError(int status) override { httpErrors.push_back(status); }
    void CloseSession() override { ++closedSessions; }
    void BlockAccount() override { ++blocks; }

    LoginResult reply;
    std::vector<std::string> logins;
    std::vector<int> httpErrors;
    int closedSessions = 0;
    int blocks = 0;
};

// One world an attempt can meet.
struct Row {
    UnlockPage page;
    // Failures already counted before this attempt: with n=9 a counted failure is the tenth.
    int n;
    bool setupComplete;
    PasswordPresence presence;
    bool rightEntry;
    bool offline;
    bool internet;
    int code;
    // Whether the reply is the service's own. The same code without this flag is treated as no
    // word on the entry.
    bool fromServer;
    bool updateOk;
    // RunRow turns this into two-factor enabled but not yet verified. It matters to the rules only
    // before set-up is complete.
    bool twoFactorPending;
};

// Names every input of a failing row, so that one line of test output is enough to rebuild the
// world. key06 is the set-up flag.
std::string Describe(const Row& row)
{
    std::ostringstream text;
    text << (row.page == UnlockPage::Text ? "text" : "pattern") << " n=" << row.n << " key06=" << row.setupComplete
         << " presence=" << static_cast<int>(row.presence) << " right=" << row.rightEntry << " offline=" << row.offline
         << " internet=" << row.internet << " code=" << row.code << " fromServer=" << row.fromServer
         << " updateOk=" << row.updateOk << " 2fa=" << row.twoFactorPending;
    return text.str();
}

// Counted stands for a failure below the limit. The failure that reaches the limit is counted as
// well, but its verdict is Quit.
enum class Verdict { Success, Counted, Refused, Quit };

struct Expected {
    Verdict verdict = Verdict::Refused;
    std::vector<int> messages;
    int httpError = 0;
    bool limitActions = false; // local data erased (per key83) and the program ends
    bool blockRequest = false; // the account block is asked of the service
    bool updateDialog = false;
    bool checkValueStored = false;
    bool closeSession = false;
};

// The codes that accept an entry outright. Codes 2 and 8 are missing on purpose: they can end in
// success only through the update dialog.
bool Accepts(int code)
{
    for (const int accepted : {1, 10, 12, 13, 14, 16})
        if (code == accepted)
            return true;
    return false;
}

// The Part's verdict rules, stated as the rules of a check's result rather
// than as the attempt's steps: which checks could speak, what each said,
// and the failure table.
Expected ExpectedFor(const Row& row)
{
    Expected e;
    // Takes the count including this failure. From n=2 it becomes 3 and gives message 101 alone; a
    // count of exactly 5 adds 25. From n=9 it becomes 10, which replaces those messages with the
    // block message, ends the program and asks for both the erase and the account block. A count
    // already past the limit does the same.
    const auto counted = [&](int after) {
        e.verdict = Verdict::Counted;
        if (after >= 10) {
            e.verdict = Verdict::Quit;
            e.limitActions = e.blockRequest = true;
            e.messages = {kMsgAccountBlocked};
            return e;
        }
        e.messages = {101};
        if (after == 5)
            e.messages.push_back(25);
        return e;
    };
    // With 0 the message list is left as it is, so a caller can fill it first and then refuse.
    const auto refused = [&](int message) {
        e.verdict = Verdict::Refused;
        if (message != 0)
            e.messages = {message};
        return e;
    };

    // The vault's check value speaks at every failure count.
    const bool localSpeaks = row.setupComplete && row.presence == PasswordPresence::Present;
    // Both flags are false when the vault cannot speak, that is before set-up is complete or
    // without a readable check value. The service then decides alone.
    const bool localPassed = localSpeaks && row.rightEntry;
    const bool localFailed = localSpeaks && !row.rightEntry;
    // A passed local check rewrites the same check value.
    e.checkValueStored = localPassed;
    // A wrong entry is settled here, before the connection or the service's reply is looked at, so
    // being offline does not spare the count.
    if (localFailed)
        return counted(row.n + 1);
    // The comma expression sets the verdict and returns e in one go. Without a connection a passed
    // local check is enough; without a local verdict either, the attempt is refused but not
    // counted.
    if (row.offline || !row.internet)
        return localPassed ? (e.verdict = Verdict::Success, e) : refused(kMsgServerCommunicationError);

    // The service was asked. No answer leaves the verdict to the vault.
    if (row.code < 1)
        return localPassed ? (e.verdict = Verdict::Success, e) : refused(kMsgServerCommunicationError);
    const bool httpStatus = row.code >= 400 && row.code <= 599;
    // 401 ends the attempt at any time, other HTTP errors only before set-up is complete. The
    // status goes to ShowHttpError and no message is added. A 403 after set-up goes on below,
    // where it is heard as 9.
    if (httpStatus && (row.code == 401 || !row.setupComplete)) {
        e.httpError = row.code;
        return refused(0);
    }
    // Only the service's own reply is its word on the entry; 9 is never one.
    const bool serversWord = row.fromServer && !httpStatus && row.code != 9;
    // A session of these codes ends at once unless a two-factor code is due.
    const int heard = httpStatus ? 9 : row.code;
    const bool twoFactorDue = !row.setupComplete && row.twoFactorPending;
    // Closing depends on the code and not on fromServer. A 403 after set-up closes the session
    // because it is heard as 9; a 12 before set-up with a two-factor code due keeps it open.
    e.closeSession = !twoFactorDue && (heard == 9 || heard == 12 || heard == 14 || heard == 16);
    if (!serversWord)
        return localPassed ? (e.verdict = Verdict::Success, e) : refused(kMsgServerCommunicationError);

    // Before set-up code 2 is a plain failure. After set-up the same code leads to the update
    // dialog further down.
    if (row.code == 2 && !row.setupComplete)
        return counted(row.n + 1);
    // The service reports the account as blocked. Local data goes and the program ends even if the
    // vault had confirmed the entry, but nothing is counted and no block is requested.
    if (row.code == 3) {
        e.verdict = Verdict::Quit;
        e.limitActions = true;
        e.messages = {kMsgAccountBlocked};
        return e;
    }
    bool accepted = Accepts(row.code);
    bool updated = false;
    // The dialog comes up whatever the local check said, and giving it up ends the program. No
    // failure is counted for that.
    if (row.code == 2 || row.code == 8) {
        e.updateDialog = true;
        if (!row.updateOk) {
            e.verdict = Verdict::Quit;
            return e;
        }
        accepted = updated = true; // the dialog leaves the account signed in
    }
    if (!accepted && localPassed) {
        // A refused account with a confirmed password: open, and told why.
        e.messages = {0};
        e.verdict = Verdict::Success;
        return e;
    }
    // Nobody vouched for the entry. Code 7 on a vault without a check value is such a case: at n=0
    // it gives message 101, at n=9 it reaches the limit.
    if (!accepted)
        return counted(row.n + 1);
    // Accepted by the service: the vault takes the entry only when nothing
    // under another check value would be lost.
    if (row.presence == PasswordPresence::Unreadable) {
        e.messages = {0};
        return refused(0);
    }
    // Possible only before set-up is complete, because afterwards a wrong entry has already been
    // counted above. The service accepts a password that the vault does not know, so the dialog
    // has to bring the two together before the vault opens.
    if (!updated && row.presence == PasswordPresence::Present && !row.rightEntry) {
        e.updateDialog = true;
        if (!row.updateOk) {
            e.verdict = Verdict::Quit;
            return e;
        }
        updated = true;
    }
    // After the dialog the attempt must not store the typed entry on its own. Without it, code 1
    // on a vault with no check value stores the entry as its first.
    if (!updated)
        e.checkValueStored = true;
    e.verdict = Verdict::Success;
    return e;
}

// What one attempt did, copied out of the fakes after the run, so that CheckRow can look at it
// once they are gone.
struct Observed {
    UnlockOutcome outcome;
    int failuresAfter = 0;
    int unlockMode = -1;
    CFakeVault vault;
    CFakeCloud cloud;
    int erased = 0;
    int blocksBeforeErase = 0;
    int updateDialogs = 0;
    std::vector<int> messages;
    int accountState = 0;
};

// Plays one row from fresh fakes, so no row can influence the next.
Observed RunRow(const Row& row)
{
    Observed seen;
    CScopedRecordingUI ui;
    auto prefs = std::make_shared<CFakePrefs>();
    prefs->setupComplete = row.setupComplete;
    prefs->offline = row.offline;
    prefs->twoFactorEnabled = row.twoFactorPending;
    prefs->twoFactorVerified = false;
    auto vault = std::make_shared<CFakeVault>();
    vault->presence = row.presence;
    if (row.presence != PasswordPresence::Present)
        vault->password.clear();
    auto cloud = std::make_shared<CFakeCloud>();
    cloud->reply = {row.code, row.fromServer};
    // Counted in memory only.
    CFailedAttempts failures([] { return std::shared_ptr<CINIAppPrefs>(); });
    // Brings the counter to n before the attempt starts, through the same call that counts real
    // failures.
    for (int i = 0; i < row.n; ++i)
        (void)failures.RecordFailure();

    CUnlockAttempt::Services services;
    services.prefs = prefs;
    // A plain pointer, unlike the shared fakes around it: the counter has to outlive the attempt.
    services.failures = &failures;
    services.vault = vault;
    services.cloud = cloud;
    services.isInternetConnected = [&] { return row.internet; };
    services.getAccountState = [&] { return seen.accountState; };
    services.setAccountState = [&](int state) { seen.accountState = state; };
    // Notes how many block requests had gone out at the moment of the erase. If the erase came
    // first this would be 0 against a final count of 1, and CheckRow reports it.
    services.onAttemptLimitReached = [&] {
        ++seen.erased;
        seen.blocksBeforeErase = cloud->blocks;
    };
    // Stands in for the dialog. A successful run also sets the account state to 1, because the
    // attempt may read that state once the dialog returns.
    services.runUpdatePasswordDialog = [&] {
        ++seen.updateDialogs;
        if (row.updateOk)
            seen.accountState = 1;
        return row.updateOk;
    };
    bool done = false;
    // The outcome arrives through the callback, which writes to locals of this function. It
    // therefore has to be called before Run returns, and the check on done below catches an
    // attempt that never reports.
    CUnlockAttempt(services).Run(row.page, row.rightEntry ? kRightEntry : kWrongEntry, kUnlockOk,
                                 [&](const UnlockOutcome& outcome) {
                                     seen.outcome = outcome;
                                     done = true;
                                 });
    EXPECT_TRUE(done);
    seen.failuresAfter = failures.GetCount();
    seen.unlockMode = prefs->unlockMode;
    seen.vault = *vault;
    seen.cloud = *cloud;
    for (const auto& message : ui->messages)
        seen.messages.push_back(message.id);
    return seen;
}

// The full product of the lists: 2 pages, 5 counts, 16 codes, 3 kinds of check value and 7
// yes-or-no facts make 61440 rows. One more flag doubles that.
std::vector<Row> AllRows()
{
    const PasswordPresence presences[] = {PasswordPresence::None, PasswordPresence::Present,
                                          PasswordPresence::Unreadable};
    const int codes[] = {-2, 0, 1, 2, 3, 7, 8, 9, 10, 12, 13, 14, 16, 401, 403, 500};
    std::vector<Row> rows;
    for (const UnlockPage page : {UnlockPage::Text, UnlockPage::Pattern})
        for (const int n : {0, 2, 3, 9, 10})
            for (const bool setup : {false, true})
                for (const PasswordPresence presence : presences)
                    for (const bool right : {false, true})
                        for (const bool offline : {false, true})
                            for (const bool internet : {false, true})
                                for (const int code : codes)
                                    for (const bool fromServer : {false, true})
                                        for (const bool updateOk : {false, true})
                                            for (const bool pending : {false, true})
                                                rows.push_back({page, n, setup, presence, right, offline, internet,
                                                                code, fromServer, updateOk, pending});
    return rows;
}

// Empty when the attempt in this world did what the rules say.
std::string CheckRow(const Row& row)
{
    const Expected want = ExpectedFor(row);
    const Observed seen = RunRow(row);
    const UnlockOutcome& out = seen.outcome;
    // Quit is tested before Counted because the failure that reaches the limit sets both.
    const Verdict got = out.success   ? Verdict::Success
                        : out.quit    ? Verdict::Quit
                        : out.counted ? Verdict::Counted
                                      : Verdict::Refused;
    std::ostringstream problems;
    const auto expect = [&](bool holds, const char* what) {
        if (!holds)
            problems << " " << what;
    };
    expect(got == want.verdict, "verdict");
    // The messages must agree in two places: those the UI was asked to show and those the outcome
    // lists.
    expect(seen.messages == want.messages && out.messages == want.messages, "messages");
    expect(out.httpError == want.httpError && seen.cloud.httpErrors.size() == (want.httpError != 0 ? 1u : 0u),
           "HTTP error");
    expect((seen.erased == 1) == want.limitActions && out.block == want.limitActions, "limit actions");
    expect((seen.cloud.blocks == 1) == want.blockRequest, "block request");
    // The block names the account from the preferences that the erase removes.
    expect(seen.blocksBeforeErase == seen.cloud.blocks, "block after the erase");
    expect((seen.updateDialogs == 1) == want.updateDialog, "update dialog");
    expect(!seen.vault.stored.empty() == want.checkValueStored, "check value stored");
    expect(seen.cloud.closedSessions == (want.closeSession ? 1 : 0), "session closed");
    // The count: 0 after success, one more after a counted failure, as it
    // was otherwise.
    expect(seen.failuresAfter == (out.success ? 0 : out.counted ? row.n + 1 : row.n), "failure count");
    // The failure that reaches the limit is reported as counted too, although its verdict is Quit.
    // A quit for code 3 or a cancelled dialog is not.
    expect(out.counted == (want.verdict == Verdict::Counted || want.blockRequest), "counted");
    // The page is remembered only after a success; otherwise the preference must not have been
    // touched.
    expect(seen.unlockMode == (out.success ? static_cast<int>(row.page) : -1), "unlock mode");
    // The vault takes only a confirmed entry, and never over a check value
    // it could not read.
    for (const std::string& entry : seen.vault.stored)
        expect(row.presence != PasswordPresence::Unreadable &&
                   (row.rightEntry || row.presence == PasswordPresence::None) && !entry.empty(),
               "unconfirmed entry stored");
    for (const std::string& entry : seen.cloud.logins)
        expect(entry == (row.rightEntry ? "right one" : "wrong one"), "entry sent");
    if (problems.str().empty())
        return {};
    return Describe(row) + ":" + problems.str();
}

} // namespace

TEST(UnlockAttempt, EveryWorldGetsTheVerdictOfTheRules)
{
    CScopedFakeTime time;
    // Counts every failing row but prints only the first 20, since one broken rule can hit
    // thousands of them. The final check gives the total.
    int mismatches = 0;
    for (const Row& row : AllRows())
        if (const std::string problem = CheckRow(row); !problem.empty() && ++mismatches <= 20)
            ADD_FAILURE() << problem;
    EXPECT_EQ(mismatches, 0);
}

// "Forgot Password?": a vault on this computer alone shows its own hint; a
// vault with an account leaves it to the service, whose reply the client
// tells.
TEST(ForgotPassword, TheHintComesFromWhereItIsKept)
{
    struct Case {
        const char* name;
        int syncMethod;
        int offline;
        const wchar_t* localHint;
        // Empty stands for a vault without an account. In these rows that alone goes with
        // keptHere, even where an account has an old local hint.
        const wchar_t* accountUuid;
        UIAnswer answer; // to the offline question
        bool keptHere;   // the link says "Show hint"
        std::vector<std::wstring> told;
        std::vector<std::string> calls;
    };
    const std::wstring hintText = LocalHintText(L"the dog's name");
    const std::wstring noHint = MessageText(kMsgNoPasswordHint);
    const std::wstring connect = MessageText(54);
    // An account in offline mode is looked up before the hint is mailed; the online row mails it
    // straight away.
    const std::vector<std::string> checkAndMail = {"CheckUser", "MailPwdHint"};
    const Case cases[] = {
        {"local vault with its hint", 3, 1, L"the dog's name", L"", UIAnswer::Yes, true, {hintText}, {}},
        {"local Wi-Fi vault with its hint", 2, 1, L"the dog's name", L"", UIAnswer::Yes, true, {hintText}, {}},
        {"local vault without a hint", 3, 1, L"", L"", UIAnswer::Yes, true, {noHint}, {}},
        {"account in offline mode without a local hint",
         3,
         1,
         L"",
         L"u-1",
         UIAnswer::Yes,
         false,
         {connect},
         checkAndMail},
        {"account in offline mode, not connected", 3, 1, L"", L"u-1", UIAnswer::No, false, {connect}, {}},
        {"cloud account in offline mode", 1, 1, L"", L"u-1", UIAnswer::Yes, false, {connect}, checkAndMail},
        {"cloud account online, a stale local hint", 1, 0, L"old", L"u-1", UIAnswer::Yes, false, {}, {"MailPwdHint"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder folder;
        CScopedRecordingUI ui;
        CFakeCloudClient cloud;
        CINIAppPrefs prefs(folder / "Preferences.ini");
        prefs.SetSyncMethod(c.syncMethod);
        prefs.SetOfflineMode(c.offline);
        prefs.SetLocalPasswordHint(c.localHint);
        prefs.SetAccountUuid(c.accountUuid);
        // Queued for the offline question. Rows that never ask it leave the answer unused.
        ui->answers = {c.answer};
        RunForgotPassword(prefs, cloud, [] { return true; });
        std::vector<std::wstring> told;
        // Messages given as text have id 0 and carry it as their first argument; the others are
        // looked up by id. Both kinds can then be compared as the text the user reads.
        for (const auto& message : ui->messages)
            told.push_back(message.id == 0 ? message.args.at(0) : MessageText(message.id));
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(cloud.script.Operations(), c.calls);
        EXPECT_EQ(IsHintKeptHere(prefs), c.keptHere);
    }
}
