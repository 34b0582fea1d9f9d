/*
 * Decides what the sharing dialogs do, leaving windows and service calls to others. Check turns
 * the share dialog's fields into the first failing message, or 0. The received-shares model owns
 * its list and one selected index; Select sets that index, and Titles, ImportNow and DontImport
 * work on it. Both buttons drop a finished share through RemoveSelected, which also clears the
 * selection, so a row must be selected again before the next one.
 */
#include "cloudsync/ShareDialogModels.h"

#include <utility>

#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

ShareInfoModel::ShareInfoModel(bool hideChoice, bool offlineMode, std::wstring ownEmail)
    : m_hideChoice(hideChoice), m_offline(offlineMode), m_ownEmail(std::move(ownEmail))
{
}

ShareInfoModel ShareInfoModel::ForProgram(bool hideChoice)
{
    const auto prefs = CAppPrefMgr::GetInstance();
    return ShareInfoModel(hideChoice, prefs->GetPrefs()->GetOfflineMode() != 0, prefs->GetAccountEmail());
}

ShareInfoModel::Verdict ShareInfoModel::Check(const ShareInfoFields& fields) const
{
    if (fields.email.empty())
        return {kMsgShareRecipientEmpty};
    if (IsOwnEmailAddress(fields.email, m_ownEmail))
        return {kMsgShareWithYourself};
    if (!IsValidEmailAddress(WideToAnsi(fields.email)))
        return {kMsgShareEmailInvalid};
    if (fields.password.empty())
        return {kMsgSharePasswordEmpty};
    // Compared before the length: "ab" with "abc" gives 239 and empties both fields, while "ab"
    // twice gives 252 and keeps them.
    if (fields.password != fields.confirm)
        return {kMsgSharePasswordsDiffer, true};
    if (fields.password.size() < kMinSharePasswordLength)
        return {kMsgSharePasswordShort};
    return {};
}

// The actions object is held by reference and must outlive the model.
SharedSummaryModel::SharedSummaryModel(std::vector<ReceivedShare> shares, ISharedSummaryActions& actions)
    : m_shares(std::move(shares)), m_actions(actions)
{
}

std::wstring SharedSummaryModel::RowTitle(std::size_t row) const
{
    const ReceivedShare& share = m_shares.at(row);
    return share.sender + L" (" + std::to_wstring(share.recordCount) + L")";
}

std::wstring SharedSummaryModel::RowDetail(std::size_t row) const
{
    return m_shares.at(row).receivedTime;
}

void SharedSummaryModel::Select(int row)
{
    // The sign is tested before the cast, since -1 as size_t would be huge. With 3 shares, row 2
    // is kept and row 3 becomes -1.
    m_selection = row >= 0 && static_cast<std::size_t>(row) < m_shares.size() ? row : -1;
}

std::vector<std::wstring> SharedSummaryModel::Titles() const
{
    std::vector<std::wstring> titles;
    if (m_selection < 0)
        return titles;
    for (const std::string& title : m_shares[static_cast<std::size_t>(m_selection)].titles)
        titles.push_back(Utf8ToWide(title));
    return titles;
}

SharedSummaryModel::Outcome SharedSummaryModel::ImportNow()
{
    if (m_selection < 0)
        return Outcome::Stay;
    const std::int32_t reference = m_shares[static_cast<std::size_t>(m_selection)].referenceId;
    std::optional<std::wstring> password = m_actions.AskSharePassword();
    if (!password)
        return Outcome::Stay;
    const ShareImportResult result = m_actions.ImportShare(reference, *password);
    // Wiped before the result is looked at, so a failed import clears the password too.
    SecureClear(*password);
    if (result == ShareImportResult::NotImported)
        return Outcome::Stay;
    m_imported = true;
    RemoveSelected();
    return m_shares.empty() ? Outcome::Close : Outcome::Stay;
}

SharedSummaryModel::Outcome SharedSummaryModel::DontImport()
{
    if (m_selection >= 0 && AskYesNo(kMsgAskDontImport)) {
        // When this returns false, the row and its selection stay, so the person can try again.
        if (m_actions.DeleteShare(m_shares[static_cast<std::size_t>(m_selection)].referenceId)) {
            ShowMessage(kMsgShareDeleted);
            RemoveSelected();
        }
    }
    return m_shares.empty() ? Outcome::Close : Outcome::Stay;
}

// Needs a valid selection. Erasing row 1 of 3 moves row 2 into its place, so a kept index would
// point at a different share.
void SharedSummaryModel::RemoveSelected()
{
    m_shares.erase(m_shares.begin() + m_selection);
    m_selection = -1;
}
