#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudsync/Sharing.h"

// The decisions of the sharing dialogs, without windows: the share dialog's
// checks, the received-shares list and its three buttons.

inline constexpr int kMsgShareRecipientEmpty = 255;
inline constexpr int kMsgShareWithYourself = 259;
inline constexpr int kMsgShareEmailInvalid = 256;
inline constexpr int kMsgSharePasswordEmpty = 238;
inline constexpr int kMsgSharePasswordsDiffer = 239;
inline constexpr int kMsgSharePasswordShort = 252;
inline constexpr int kMsgAskDontImport = 258;
inline constexpr int kMsgShareDeleted = 242;

inline constexpr wchar_t kShareDialogCaption[] = L"Share Securely";
inline constexpr wchar_t kShareOfflineNotice[] = L"You will be connected to the Tarnwick server for this.";
inline constexpr wchar_t kSharePasswordCaption[] = L"Enter the shared item's password";
inline constexpr wchar_t kSharedAlertCaption[] = L"Shared Record(s)";
inline constexpr wchar_t kSharedAlertText[] = L"Tarnwick record(s) have been shared with you";
inline constexpr wchar_t kSharedSummaryCaption[] = L"Shared Records";

// The share dialog's fields as read from its controls.
struct ShareInfoFields {
    std::wstring email;
    std::wstring password;
    std::wstring confirm;
    int choice = 2; // 0 all records, 1 the current view, 2 the selected ones
    bool sendPasswordInEmail = false;
};

// The share dialog: what it shows on opening and the checks of OK.
class ShareInfoModel {
public:
    // `ownEmail` is the account's address (key17).
    ShareInfoModel(bool hideChoice, bool offlineMode, std::wstring ownEmail);
    // The program's: offline mode and the account's address from the
    // preferences.
    static ShareInfoModel ForProgram(bool hideChoice);

    bool ShowsChoice() const { return !m_hideChoice; }
    bool ShowsOfflineNotice() const { return m_offline; }
    static constexpr int kInitialChoice = 2;

    struct Verdict {
        int message = 0;             // 0 accepts; else the message to show
        bool clearPasswords = false; // both password fields are emptied
    };
    // The checks of OK in their order: 255 empty address, 259 the account's
    // own address (in any letter case), 256 not an address, 238 empty
    // password, 239 the two passwords differ (both fields emptied), 252 a
    // password shorter than 3 characters.
    Verdict Check(const ShareInfoFields& fields) const;

private:
    bool m_hideChoice;
    bool m_offline;
    std::wstring m_ownEmail;
};

// What the received-shares dialog asks of the world around it.
class ISharedSummaryActions {
public:
    virtual ~ISharedSummaryActions() = default;
    // The share password dialog: the typed password, nothing when cancelled.
    // The model wipes it after use.
    virtual std::optional<std::wstring> AskSharePassword() = 0;
    // Fetches the share's records with the password, stores them in the
    // vault and takes the share off the service, telling the person the
    // outcome.
    virtual ShareImportResult ImportShare(std::int32_t referenceId, std::wstring_view password) = 0;
    // Takes the share off the service; false when it stays there (the
    // person has been told why).
    virtual bool DeleteShare(std::int32_t referenceId) = 0;
};

// The received-shares dialog: one row per share, the titles of the selected
// one, "Import now", "Don't import" and the imported flag.
class SharedSummaryModel {
public:
    SharedSummaryModel(std::vector<ReceivedShare> shares, ISharedSummaryActions& actions);

    std::size_t RowCount() const { return m_shares.size(); }
    const ReceivedShare& Row(std::size_t row) const { return m_shares.at(row); }
    // The row's first line, "sender (count)", and second line, the time.
    std::wstring RowTitle(std::size_t row) const;
    std::wstring RowDetail(std::size_t row) const;

    // -1 for none; a row out of range selects none.
    void Select(int row);
    int Selection() const { return m_selection; }
    // The titles of the selected share; none without a selection.
    std::vector<std::wstring> Titles() const;

    enum class Outcome { Stay, Close };
    // Asks the password and imports the selected share, which then leaves
    // the list. A share that was stored but could not be taken off the
    // service leaves the list too, so that it is not stored twice (its
    // removal is retried when the list is fetched again). Close once the
    // list is empty.
    Outcome ImportNow();
    // Asks (258) and takes the selected share off the service and the list
    // (242). Close once the list is empty, also without a selection.
    Outcome DontImport();

    // True once a share has been stored.
    bool Imported() const { return m_imported; }

private:
    void RemoveSelected();

    std::vector<ReceivedShare> m_shares;
    ISharedSummaryActions& m_actions;
    int m_selection = -1;
    bool m_imported = false;
};
