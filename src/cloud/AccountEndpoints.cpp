// The account endpoints of the cloud client: account check and sign-in,
// sign-up, sign-out, sync method, password changes, mail and two-factor.
#include <cinttypes>
#include <cstdio>

#include "cloud/AccountNotices.h"
#include "cloud/AccountReplies.h"
#include "cloud/CloudService.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kCloudSync = 1;
// With this status the account check leaves the sync method alone, whatever number came with it.
constexpr int kAuthNoAccount = 7;
constexpr const char* kPlatformCode = "WD";
// SaveUser sends this in place of the program's own version when the sign-up is an upgrade.
constexpr const char* kPreviousGenerationVersion = "6.0.0";

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

std::string VersionText()
{
    return WideToAnsi(CAppUtility::GetInstance().GetVersionString());
}

std::string EncipheredEmail()
{
    return EncipherValue(WideToAnsi(Prefs()->GetAccountEmail()));
}

// The low 32 bits of the current time as unsigned decimal text.
std::string RequestTimeText()
{
    return std::to_string(static_cast<std::uint32_t>(CAppUtility::GetInstance().GetCurrentTime64()));
}

// Empty when no vault is open. Callers pass the text on as a view, so they must keep the returned
// object for as long as the view is used.
CSecretText VaultPassword()
{
    const auto database = GetCurrentDatabase();
    return database ? database->GetPasswordText() : CSecretText();
}

// Shows the person nothing, not even an HTTP error: each caller judges the reply's status and
// result for itself.
EndpointReply Send(const char* file, std::string query, bool withToken, bool withCookie, std::string body)
{
    EndpointRequest request;
    request.file = file;
    request.query = std::move(query);
    request.withToken = withToken;
    request.withCookie = withCookie;
    request.body = std::move(body);
    return SendEndpointRequest(request);
}

// The exchange under the wait cursor; an HTTP error is shown and gives
// nothing.
std::optional<EndpointReply> SendShowingErrors(const EndpointRequest& request)
{
    EndpointReply reply;
    {
        // The inner block ends the wait cursor before an error message can open.
        CWaitCursorScope wait;
        reply = SendEndpointRequest(request);
    }
    if (reply.IsHttpError()) {
        CCloudClient::ShowHttpError(reply.status);
        return std::nullopt;
    }
    // A reply whose result is below 1 also comes back this way, so callers still have to test the
    // result.
    return reply;
}

// A sync method the service reported: kept in memory and in key42; a
// change to cloud asks for a full sync and leaves offline mode, and the
// main window hears of every change. A first choice (from 0) counts as a
// change only when `fromUnset` says so.
void ApplyReportedSyncMethod(int method, bool fromUnset)
{
    const auto prefs = Prefs();
    CAppPrefMgr::GetInstance()->m_reportedSyncMethod = method;
    // Read before the new method is stored; afterwards the comparison below could find no change.
    const int previous = prefs->GetSyncMethod();
    prefs->SetSyncMethod(method);
    // With 0 stored, a reported 1 is stored in either case, but the account check (fromUnset
    // false) stops here, while the sign-in (true) goes on to ask for the full sync.
    if (method == previous || (previous == 0 && !fromUnset))
        return;
    if (method == kCloudSync) {
        prefs->SetFullSyncPending(1);
        prefs->SetOfflineMode(0);
    }
    // Posted last, when the preferences already hold the new method and its flags.
    PostSyncMethodChanged();
}

// The sign-in accepts 0 as well through this test, whereas the account check applies only 1 to 3.
bool IsKnownSyncMethod(int method)
{
    return method >= 0 && method <= 3;
}

} // namespace

LoginResult CCloudClient::CheckUser(bool& resetPassword, int& syncMethod)
{
    int extra = 0;
    return CheckUserInternal(resetPassword, syncMethod, extra);
}

// Asks the service about the account and copies the answer into the preferences and the session.
// The flag in the result is true only when a reply was read. If the request or its reading fails,
// both reference arguments keep the caller's values; without a connection only syncMethod is
// filled, from the preferences.
LoginResult CCloudClient::CheckUserInternal(bool& resetPassword, int& syncMethod, int& /*extra*/)
{
    const auto prefs = Prefs();
    auto& utility = CAppUtility::GetInstance();
    auto& session = CSessionState::GetInstance();
    if (!utility.IsInternetConnected()) {
        // Without a connection the stored state answers: offline mode gives kAuthOffline,
        // otherwise the last stored status is repeated.
        const int result = prefs->GetOfflineMode() != 0 ? kAuthOffline : prefs->GetAuthStatus();
        CAppPrefMgr::GetInstance()->m_reportedSyncMethod = prefs->GetSyncMethod();
        syncMethod = prefs->GetSyncMethod();
        return {result, false};
    }

    const std::string version = VersionText();
    // The passwordTime sent is one more than the stored one, so a stored 0 goes out as 1. It is
    // widened to 64 bits before the addition, which keeps the largest int from overflowing.
    const std::string query = "?lastUpdatedTimestamp=" + std::to_string(prefs->GetPasswordTime(true)) +
                              "&passwordChanged=" + std::to_string(utility.GetPasswordChangedFlag()) +
                              "&passwordTime=" + std::to_string(std::int64_t(prefs->GetPasswordTime(false)) + 1) +
                              "&intReceivedRecordsTime=" + std::to_string(prefs->GetReceivedRecordsTime()) +
                              "&appver=" + version;
    const std::string requestId = utility.MakeRandomToken(16, true);
    const std::string requestTime = RequestTimeText();
    // The token and time that go out as rid1 and rid2 are also kept in the session, before the
    // request leaves.
    session.checkRequestId.Set(Utf8ToWide(requestId));
    session.checkRequestTime.Set(Utf8ToWide(requestTime));
    const std::string body = BuildJsonBody(
        {
            {"userName", EncipheredEmail()},
            {"strUuid", EncipherValue(WideToAnsi(prefs->GetAccountUuid()))},
            {"signinPlatform", EncipherValue(kPlatformCode)},
            {"signinVersion", EncipherValue(version)},
            {"deviceCode", EncipherValue(prefs->GetDeviceKey())},
            {"rid1", EncodeValue(requestId)},
            {"rid2", EncodeValue(requestTime)},
            {"deviceName", EncipherValue(WideToAnsi(utility.GetComputerName()))},
        },
        BodySpacing::BlankAfterFirst);
    const EndpointReply reply = Send("checkUser.php", query, false, false, body);
    // The HTTP status becomes the code without a message. A 503 gives {503, false}; Login stops on
    // the false, since the code alone is above 0 and would pass.
    if (reply.status >= 401 && reply.status <= 599)
        return {reply.status, false};
    if (reply.result <= 0)
        return {reply.result, false};
    // No preference has been changed up to this point, so an unreadable reply leaves the stored
    // account state as it was.
    const auto parsed = ReadCheckUserReply(reply.text);
    if (!parsed)
        return {kNoRecognisedReply, false};

    prefs->SetAuthStatus(parsed->auth);
    resetPassword = parsed->resetPassword == 1;
    const int storedPasswordTime = prefs->GetPasswordTime(false);
    // A reply without a password time falls back on the stored one, and a stored 0 takes over the
    // service's. With 0 stored and 500 reported both become 500, so the comparison for key39 below
    // finds no difference.
    session.serverPasswordTime = parsed->passwordTime.value_or(storedPasswordTime);
    if (storedPasswordTime == 0)
        prefs->SetPasswordTime(false, session.serverPasswordTime);
    // The caller gets the number as reported, even when the test below keeps it from being
    // applied.
    syncMethod = parsed->syncMethod;
    // An e-mail without an account has no sync method: a vault kept without
    // the service stays as it is until its sign-up.
    if (parsed->auth != kAuthNoAccount && parsed->syncMethod >= 1 && parsed->syncMethod <= 3)
        ApplyReportedSyncMethod(parsed->syncMethod, false);
    // Read again after the reported method was applied, so the new method decides. With cloud
    // sync, key39 follows the reset request; otherwise it is 1 when the stored password time lies
    // behind the service's: 400 against 500 gives 1, 500 against 500 gives 0.
    const bool cloud = prefs->GetSyncMethod() == kCloudSync;
    prefs->SetKey39((cloud && parsed->resetPassword == 1) ||
                            (!cloud && prefs->GetPasswordTime(false) < session.serverPasswordTime)
                        ? 1
                        : 0);
    if (!parsed->newEmail.empty()) {
        const std::wstring email = AnsiToWide(parsed->newEmail);
        prefs->SetAccountEmail(email);
        // A failed store in the vault is only logged: the preference already has the new address,
        // and the rest of the reply still has to be applied.
        if (const auto database = GetCurrentDatabase(); database && !database->StoreAccountEmail(email))
            LogPrintf("Account check: the new account e-mail could not be stored with the vault");
    }
    prefs->SetAccountUuid(AnsiToWide(parsed->uuid));
    session.clientAddress.Set(parsed->clientAddress);
    // A reply that says nothing about two-factor leaves the stored state alone. A reported 0 also
    // clears the uid and the verified mark, so switching it on again later starts unverified.
    if (parsed->twoFactor) {
        prefs->SetTwoFactorEnabled(*parsed->twoFactor);
        if (*parsed->twoFactor == 0) {
            prefs->SetTwoFactorUid(0);
            prefs->SetTwoFactorVerified(0);
        }
    }
    if (parsed->receivedRecordsTime)
        prefs->SetReceivedRecordsTime(*parsed->receivedRecordsTime);
    // The flag is only raised here; a reply without received records does not take back an earlier
    // one.
    if (parsed->receivedRecords)
        session.receivedSharesPending = 1;
    return {parsed->auth, true};
}

// Signs in with two requests: the account check, whose answer refreshes the preferences, then
// login.php. An empty password stands for the open vault's own. After a passed check, a refused or
// unreadable sign-in reply gives the stored status with the flag false, so callers must look at
// the flag and not at the code alone.
LoginResult CCloudClient::Login(std::string_view password)
{
    bool resetPassword = false;
    int syncMethod = 0;
    const LoginResult check = CheckUser(resetPassword, syncMethod);
    // A check the service did not answer (an HTTP error among them) gave no
    // session to sign in with: the sign-in ends with its result.
    if (check.code < 1 || !check.fromServer)
        return check;
    const auto prefs = Prefs();
    // Tested after the check and not before, because the check leaves offline mode when it applies
    // a change to cloud sync.
    if (prefs->GetOfflineMode() != 0)
        return {kAuthOffline, false};
    auto& utility = CAppUtility::GetInstance();
    if (!utility.IsInternetConnected())
        return {prefs->GetAuthStatus(), false};

    const std::string version = VersionText();
    const std::string query = "?lastUpdatedTimestamp=" + std::to_string(prefs->GetPasswordTime(true)) +
                              "&passwordChanged=" + std::to_string(utility.GetPasswordChangedFlag()) +
                              "&appver=" + version;
    // This object owns the vault's password while the view below points into it, so it must stay
    // in scope until the body is built. A password given by the caller is used in place, without a
    // copy.
    const CSecretText vaultPassword = password.empty() ? VaultPassword() : CSecretText();
    const std::string_view secret = password.empty() ? vaultPassword.View() : password;
    // The sign-in asks for a code only while two-factor is on, not yet verified here, and set-up
    // is not complete; if one of the three does not hold, int2Factor is 0.
    const bool askTwoFactor =
        prefs->GetTwoFactorEnabled() != 0 && prefs->GetTwoFactorVerified() == 0 && !prefs->GetSetupComplete();
    const std::string deviceKey = prefs->GetDeviceKey();
    const std::string computerName = WideToUtf8(utility.GetComputerName());
    const std::string body = BuildJsonBody(
        {
            {"userName", EncipheredEmail()},
            {"password", EncipherValue(secret)},
            {"int2Factor", askTwoFactor ? "1" : "0"},
            {"strDeviceUid", EncodeValue(deviceKey)},
            {"strDeviceName", EncodeValue(computerName)},
            {"strDeviceModel", ""},
            {"strDeviceOs", EncodeValue(utility.GetOSName())},
            {"strDeviceOsVer", EncodeValue(utility.GetOSVersion())},
            {"signinPlatform", EncipherValue(kPlatformCode)},
            {"signinVersion", EncipherValue(version)},
            {"deviceCode", EncipherValue(deviceKey)},
            {"rid1", EncodeValue(utility.BuildClientInfo())},
            {"rid2", EncodeValue(RequestTimeText())},
            {"deviceName", EncipherValue(computerName)},
        },
        BodySpacing::BlankAfterFirst);
    const EndpointReply reply = Send("login.php", query, true, false, body);
    if (reply.IsHttpError())
        return {reply.status, false};
    if (reply.result < 1)
        return {prefs->GetAuthStatus(), false};
    const auto parsed = ReadLoginReply(reply.text);
    if (!parsed)
        return {prefs->GetAuthStatus(), false};

    prefs->SetAuthStatus(parsed->auth);
    // A number outside 0 to 3, such as 4, leaves the stored method untouched, and the sign-in
    // still counts as answered.
    if (IsKnownSyncMethod(parsed->syncMethod))
        ApplyReportedSyncMethod(parsed->syncMethod, true);
    else
        LogPrintf("Sign-in: sync method %d not known; kept the stored one", parsed->syncMethod);
    // The sign-in takes over the service's password time whatever was stored, while the account
    // check fills in only a stored 0.
    prefs->SetPasswordTime(false, parsed->passwordTime);
    if (parsed->twoFactorUid)
        prefs->SetTwoFactorUid(*parsed->twoFactorUid);
    return {parsed->auth, true};
}

// Signs up the account and returns 1 when the service's save value is 1 or 5. Any other save value
// gives 0, as does an HTTP error, which has then been shown; a negative result is passed on. The
// new status goes to the preference manager's m_signInStatus, not to the stored auth status.
int CCloudClient::SaveUser(std::string_view password, std::wstring_view hint, bool upgrade)
{
    CWaitCursorScope wait;
    const auto prefs = Prefs();
    auto& utility = CAppUtility::GetInstance();
    // An empty hint goes out as empty text here, while the two password changes encipher the hint
    // even when it is empty.
    const std::string body = BuildJsonBody({
        {"userName", EncipheredEmail()},
        {"password", EncipherValue(password)},
        {"pwdHint", hint.empty() ? std::string() : EncipherValue(WideToUtf8(hint))},
        {"signupPlatform", EncipherValue(kPlatformCode)},
        {"signupVersion", EncipherValue(upgrade ? kPreviousGenerationVersion : VersionText())},
        {"deviceCode", EncipherValue(prefs->GetDeviceKey())},
        {"deviceName", EncipherValue(WideToUtf8(utility.GetComputerName()))},
    });
    const EndpointReply reply = Send("saveUser.php", "", true, false, body);
    if (reply.IsHttpError()) {
        ShowHttpError(reply.status);
        return 0;
    }
    // Only a negative result ends here; with 0 the reply's text is still read and decides.
    if (reply.result < 0)
        return reply.result;
    // The mask names the members the code below needs. The method and the password time are
    // dereferenced without a test, so their flags must stay in it.
    const auto parsed = ReadAccountSaveReply(reply.text, kSaveMember | kSyncMethodMember | kPasswordTimeMember);
    if (!parsed)
        return kNoRecognisedReply;
    CAppPrefMgr::GetInstance()->m_signInStatus = parsed->auth;
    CAppPrefMgr::GetInstance()->m_reportedSyncMethod = *parsed->syncMethod;
    prefs->SetPasswordTime(false, *parsed->passwordTime);
    return parsed->save == 1 || parsed->save == 5 ? 1 : 0;
}

// Hands back the raw result and shows no error, so a failed sign-out is for the caller to notice.
int CCloudClient::CloseSession()
{
    return Send("closeSession.php", "", true, false, "").result;
}

// Asks the service to switch the sync method. The stored method is not changed here; only
// m_reportedSyncMethod takes the service's answer. Gives 1 for a save of 1 or 5, 2 for a save of
// 2, and 0 for other save values, an HTTP error or no connection.
int CCloudClient::SaveSyncMethod(int method)
{
    if (!CheckInternet(true))
        return 0;
    CWaitCursorScope wait;
    const CSecretText password = VaultPassword();
    const std::string body = BuildJsonBody(
        {{"userName", EncipheredEmail()}, {"password", EncipherValue(password.View())}}, BodySpacing::BlankAfterFirst);
    const EndpointReply reply =
        Send("saveSyncMethod.php", BuildCommonQuery() + "&syncMethod=" + std::to_string(method), true, false, body);
    if (reply.IsHttpError()) {
        ShowHttpError(reply.status);
        return 0;
    }
    if (reply.result < 0)
        return reply.result;
    // The same text is read up to three times with a growing mask: first the status alone, so a
    // refusal need not carry a save member, then the save value, and the method and time only once
    // the save value is not 0.
    const auto first = ReadAccountSaveReply(reply.text, 0);
    if (!first)
        return kNoRecognisedReply;
    if (first->auth == 8 || first->auth == 2)
        return first->auth;
    const auto saved = ReadAccountSaveReply(reply.text, kSaveMember);
    if (!saved)
        return kNoRecognisedReply;
    // A save of 2 comes through here as well: its method and password time are stored, and the
    // call then returns 2.
    if (saved->save != 0) {
        const auto full = ReadAccountSaveReply(reply.text, kSaveMember | kSyncMethodMember | kPasswordTimeMember);
        if (!full)
            return kNoRecognisedReply;
        CAppPrefMgr::GetInstance()->m_reportedSyncMethod = *full->syncMethod;
        Prefs()->SetPasswordTime(false, *full->passwordTime);
        // Decided by the method that was asked for, not by the one the service reported back.
        if (method == kCloudSync)
            Prefs()->SetOfflineMode(0);
    }
    if (saved->save == 1 || saved->save == 5)
        return 1;
    return saved->save == 2 ? 2 : 0;
}

// Changes the account password with the cookie sent along and no user name in the body. True needs
// an auth of 1 or 13 together with a save of 1; other outcomes give false, and an HTTP error is
// shown first.
bool CCloudClient::SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                                const std::wstring& hint)
{
    if (!CheckInternet(true))
        return false;
    CWaitCursorScope wait;
    // The converted passwords are temporaries that live until this whole statement ends, so their
    // views stay valid while they are enciphered. Moving View() into a variable of its own would
    // leave it dangling.
    const std::string body = BuildJsonBody(
        {
            {"currentPassword", EncipherValue(WideToAnsiSecret(currentPassword).View())},
            {"newPassword", EncipherValue(WideToAnsiSecret(newPassword).View())},
            {"pwdHint", EncipherValue(WideToUtf8(hint))},
        },
        BodySpacing::BlankAfterEach);
    const EndpointReply reply = Send("savePassword.php", BuildCommonQuery(), true, true, body);
    if (reply.IsHttpError()) {
        ShowHttpError(reply.status);
        return false;
    }
    if (reply.result < 0)
        return false;
    const auto first = ReadAccountSaveReply(reply.text, 0);
    // A status of 6 ends the call before the save and time members are asked for, and nothing is
    // stored.
    if (!first || first->auth == 6)
        return false;
    const auto parsed = ReadAccountSaveReply(reply.text, kSaveMember | kPasswordTimeMember);
    if (!parsed)
        return false;
    // Both values are stored before the outcome is judged, so they follow the service even when
    // the call returns false.
    Prefs()->SetAuthStatus(parsed->auth);
    Prefs()->SetPasswordTime(false, *parsed->passwordTime);
    return (parsed->auth == 1 || parsed->auth == 13) && parsed->save == 1;
}

// This also needs a connection. It differs from SavePassword in naming the user in the body,
// sending no cookie, adding the stored password time to the query, and succeeding only with
// kAuthOffline and a save of 1.
bool CCloudClient::SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                                       const std::wstring& hint)
{
    if (!CheckInternet(true))
        return false;
    CWaitCursorScope wait;
    const auto prefs = Prefs();
    const std::string body = BuildJsonBody(
        {
            {"userName", EncipheredEmail()},
            {"currentPassword", EncipherValue(WideToAnsiSecret(currentPassword).View())},
            {"newPassword", EncipherValue(WideToAnsiSecret(newPassword).View())},
            {"pwdHint", EncipherValue(WideToUtf8(hint))},
        },
        BodySpacing::BlankAfterEach);
    const EndpointReply reply =
        Send("savePasswordOffline.php",
             BuildCommonQuery() + "&passwordTime=" + std::to_string(prefs->GetPasswordTime(false)), true, false, body);
    if (reply.IsHttpError()) {
        ShowHttpError(reply.status);
        return false;
    }
    if (reply.result < 0)
        return false;
    const auto parsed = ReadAccountSaveReply(reply.text, kSaveMember | kPasswordTimeMember);
    if (!parsed)
        return false;
    prefs->SetAuthStatus(parsed->auth);
    prefs->SetPasswordTime(false, *parsed->passwordTime);
    // The second time is the one sent as lastUpdatedTimestamp. Setting both makes the next query
    // carry the new time; SavePassword leaves this one as it was.
    prefs->SetPasswordTime(true, *parsed->passwordTime);
    return parsed->auth == kAuthOffline && parsed->save == 1;
}

namespace {

constexpr const wchar_t* kServerMessageCaption = L"Tarnwick Vault";

// One request of the mail and two-factor endpoints: the wait cursor for the
// exchange, an HTTP error shown. Nothing when the exchange failed.
std::optional<std::string> SendAccountMailRequest(const char* file, const std::string& query, bool withCookie,
                                                  const std::string& body, bool* transportFailed = nullptr)
{
    EndpointRequest request;
    request.file = file;
    request.query = query;
    request.withToken = true;
    request.withCookie = withCookie;
    request.body = body;
    const auto reply = SendShowingErrors(request);
    // True only for an exchange without an HTTP error whose result is below 1. After an HTTP error
    // it stays false, because that was already shown and the caller would otherwise put up a
    // second message.
    if (transportFailed)
        *transportFailed = reply && reply->result < 1;
    if (!reply || reply->result < 1)
        return std::nullopt;
    return reply->text;
}

std::string UserNameBody()
{
    return BuildJsonBody({{"userName", EncipheredEmail()}});
}

} // namespace

// An HTTP error is shown, but a result below 1 passes without a message, since the failure flag is
// not asked for. A missing status gives 0.
int CCloudClient::BlockAccount()
{
    if (!CheckInternet(false))
        return 0;
    const auto reply = SendAccountMailRequest("blockAccount.php", "", false, UserNameBody());
    return reply && ReadStatusReply(*reply, "status") == 1 ? 1 : 0;
}

int CCloudClient::ResendActivationMail()
{
    if (!CheckInternet(true))
        return 0;
    bool transportFailed = false;
    const auto reply = SendAccountMailRequest("resendActivationMail.php", "", false, UserNameBody(), &transportFailed);
    if (!reply) {
        // An HTTP error was told; a request that reached no server is told here.
        if (transportFailed)
            ShowMessage(kMsgActivationMailFailed);
        return 0;
    }
    // A missing status compares unequal to 1, so an unreadable reply is told as a mail that
    // failed.
    const bool sent = ReadStatusReply(*reply, "status") == 1;
    ShowMessage(sent ? kMsgActivationMailResent : kMsgActivationMailFailed);
    return sent ? 1 : 0;
}

int CCloudClient::MailPwdHint()
{
    if (!CheckInternet(true))
        return 0;
    bool transportFailed = false;
    const auto reply = SendAccountMailRequest("mailPwdHint.php", "", false, UserNameBody(), &transportFailed);
    if (!reply) {
        if (transportFailed)
            ShowMessage(kMsgHintMailFailed);
        return 0;
    }
    const auto status = ReadStatusReply(*reply, "status");
    // Status 1 means sent and 3 means the account has no hint; other numbers and a missing status
    // are told as a failure. The caller gets the number itself, so 3 comes back as 3, and a
    // missing one as 0.
    ShowMessage(status == 1 ? kMsgHintMailSent : status == 3 ? kMsgNoPasswordHint : kMsgHintMailFailed);
    return status.value_or(0);
}

void CCloudClient::Recreate2Factor()
{
    if (!CheckInternet(true))
        return;
    const std::string body = BuildJsonBody({{"strUuid", WideToAnsi(Prefs()->GetAccountUuid())}});
    bool transportFailed = false;
    const auto reply = SendAccountMailRequest("2factor_recreate.php", "", true, body, &transportFailed);
    if (!reply) {
        if (transportFailed)
            ShowMessage(kMsgTwoFactorServerError);
        return;
    }
    const auto parsed = ReadRecreate2FactorReply(*reply);
    if (!parsed)
        return;
    // A uid in the reply is stored whatever the status says; Verify2Factor later sends it together
    // with the code.
    if (parsed->twoFactorUid)
        Prefs()->SetTwoFactorUid(*parsed->twoFactorUid);
    if (parsed->status == 1)
        ShowMessage(kMsgTwoFactorCodeSent);
    else
        GetUIServices()->ShowMessageText(AnsiToWide(parsed->errorMessage), kServerMessageCaption, UIButtons::Ok);
}

bool CCloudClient::Verify2Factor(std::string_view code)
{
    if (!CheckInternet(true))
        return false;
    const std::string body = BuildJsonBody({
        {"int2FactorUid", EncodeValue(std::to_string(Prefs()->GetTwoFactorUid()))},
        {"int2FactorCode", EncodeValue(code)},
    });
    bool transportFailed = false;
    const auto reply = SendAccountMailRequest("2factor.php", BuildCommonQuery(), true, body, &transportFailed);
    if (!reply) {
        if (transportFailed)
            ShowMessage(kMsgTwoFactorServerError);
        return false;
    }
    const auto status = ReadStatusReply(*reply, "intStatus");
    if (!status) {
        ShowMessage(kMsgTwoFactorServerError);
        return false;
    }
    if (*status == 0) {
        ShowMessage(kMsgTwoFactorCodeInvalid);
        return false;
    }
    // From now on Login sends int2Factor as 0, until an account check that reports two-factor off
    // clears this mark.
    Prefs()->SetTwoFactorVerified(1);
    return true;
}

namespace {

std::string MonthText(std::int64_t year, int month)
{
    // The year is padded to four digits and the month to two: 2024 and 3 give 2024-03. With a
    // month of 1 to 12, the buffer holds even the longest 64-bit year.
    char text[32];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02d", year, month);
    return text;
}

// The favourite endpoints' query: a first sync still to come always
// counts as a password change.
std::string FavouritesQuery()
{
    const int lastSync = Prefs()->GetPasswordTime(true);
    const int changed = lastSync == 0 ? 1 : CAppUtility::GetInstance().GetPasswordChangedFlag();
    return "?lastUpdatedTimestamp=" + std::to_string(lastSync) + "&passwordChanged=" + std::to_string(changed);
}

// Sends a request whose reply is not read: 1 when it went through without
// an HTTP error.
int SendUnread(const EndpointRequest& request)
{
    const auto reply = SendShowingErrors(request);
    return reply && reply->result >= 1 ? 1 : 0;
}

} // namespace

// Gives the first and last of the twelve months that end with the current one. The start is the
// following month a year back: March 2024 gives 2023-04 and 2024-03. In December the remainder is
// 0, so the start is January of the same year: 2024-01 and 2024-12.
std::pair<std::string, std::string> DashboardMonths(const LocalDateTime& now)
{
    const std::int64_t fromYear = now.month == 12 ? now.year : now.year - 1;
    return {MonthText(fromYear, now.month % 12 + 1), MonthText(now.year, now.month)};
}

// Fetches a year of dashboard figures and keeps the whole reply text as the cache, without
// returning it. A positive value means the cache was replaced; 0 or a negative result leaves the
// old one in place.
int CCloudClient::GetDashboardRecords()
{
    if (!CheckInternet(false))
        return 0;
    auto& session = CSessionState::GetInstance();
    const auto database = GetCurrentDatabase();
    const auto [from, to] = DashboardMonths(NowLocal());
    EndpointRequest request;
    request.file = "dashboardRecords.php";
    request.withToken = true;
    request.withCookie = true;
    request.body = BuildJsonBody({
        {"userName", EncipherValue(database ? database->GetUserNameText() : std::string())},
        {"dateFrom", EncodeValue(from)},
        {"dateTo", EncodeValue(to)},
        {"refresh", EncodeValue(session.refreshDashboard ? "1" : "0")},
    });
    const auto reply = SendShowingErrors(request);
    if (!reply)
        return 0;
    if (reply->result < 1)
        return reply->result;
    const auto status = ReadStatusReply(reply->text, "intStatus");
    if (!status || *status == 0)
        return 0;
    // Cleared only after a usable reply, so a request that failed asks for the refresh again next
    // time.
    session.refreshDashboard = 0;
    Prefs()->SetDashboardCache(AnsiToWide(reply->text));
    return reply->result;
}

int CCloudClient::SaveFavouriteRecord(std::int32_t recordId, bool favourite)
{
    if (!CheckInternet(true))
        return 0;
    JsonTree body;
    // The id is written as unsigned, so -1 would go out as 4294967295.
    body.put("recordId", EncodeValue(std::to_string(static_cast<std::uint32_t>(recordId))));
    body.put("favourite", EncodeValue(favourite ? "1" : "0"));
    EndpointRequest request;
    request.file = "saveFavouriteRecord.php";
    request.query = FavouritesQuery();
    request.withToken = true;
    request.withCookie = true;
    request.body = WriteJsonTree(body);
    return SendUnread(request);
}

int CCloudClient::GetAllFavouriteRecords(std::string& replyText)
{
    // Emptied before anything can fail, so the caller finds text here only when the result is at
    // least 1.
    replyText.clear();
    if (!CheckInternet(true))
        return 0;
    // The cookie line alone, as the block builds it (checked and trimmed);
    // none at all without a cookie.
    const std::string block = CAppUtility::GetInstance().BuildRequestHeaders(false, true);
    // The cut runs from the cookie to the end of the block, so the cookie line has to stay the
    // block's last one to be sent alone.
    const std::size_t cookie = block.find("Cookie:");
    EndpointRequest request;
    request.file = "getAllFavouriteRecords.php";
    request.query = FavouritesQuery();
    request.headerBlock = cookie == std::string::npos ? std::string() : block.substr(cookie);
    auto reply = SendShowingErrors(request);
    if (!reply)
        return 0;
    if (reply->result >= 1)
        replyText = std::move(reply->text);
    return reply->result;
}

// Goes out without asking CheckInternet first, with the id in the query and no body. Gives 1 when
// the exchange went through, which says nothing about whether the service found the icon.
int CCloudClient::DeleteCustomIcon(int iconId)
{
    EndpointRequest request;
    request.file = "deleteCustomIcon.php";
    request.query = "?iconid=" + std::to_string(static_cast<std::uint32_t>(iconId));
    request.withToken = true;
    request.withCookie = true;
    request.withLength = false;
    return SendUnread(request);
}
