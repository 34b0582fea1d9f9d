/*
 * Carries out the commands on existing records: delete, toggle local-only or favourite, share, and
 * open a web login. The commands that change records go through ChangeAndWrite, which names them
 * by RecordRef, marks them unsynced, stamps them and writes them together; Outcome turns its
 * result into what the caller sees. Sharing works on copies instead: AddRecordToShareLists fills a
 * ShareLists one record at a time, and SendShare builds the request from it and sends it.
 * WebLoginAddress settles the address before OpenWebLogin passes it to the opener.
 */
#include "records/RecordCommands.h"

#include <algorithm>

#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "cloud/CloudClient.h"
#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "platform/CaseFold.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordEditModel.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr std::uint16_t kWebLoginsType = 18;
constexpr int kMessageNoneToDelete = 79;
constexpr int kMessageDeleteChecked = 15;
constexpr int kMessageRecordsDeleted = 78;
constexpr int kMessageNotSaved = 27;

// Applies `change` to every record named, stamps and writes them in one
// transaction (CDatabaseObj::ChangeRecords: found again once what workers
// handed over has landed; one deleted meanwhile is left as it is).
CDatabaseObj::NamedWriteResult ChangeAndWrite(CDatabaseObj& db, const std::vector<RecordRef>& records,
                                              void (*change)(CRecord&), bool pastRecentChange = false)
{
    // Read once, so that with pastRecentChange the whole batch is measured against the same
    // moment.
    const std::int64_t now = NowSeconds();
    const auto result = db.ChangeRecords(records, [&](CRecord& record) {
        change(record);
        record.SetSynced(false);
        if (pastRecentChange)
            record.SetModTime(StampPastRecentChange(record.GetModTime(), now));
        else
            record.Touch();
        return true;
    });
    if (result.failed)
        LogPrintf("record commands: writing %d records failed", static_cast<int>(records.size()));
    return result;
}

NamedChange Outcome(const CDatabaseObj::NamedWriteResult& result)
{
    // Failure is tested first, because a written count of 0 would otherwise read as a record that
    // is gone.
    if (result.failed)
        return NamedChange::NotWritten;
    return result.written != 0 ? NamedChange::Written : NamedChange::NotFound;
}

void Refuse(const wchar_t* text)
{
    // Without UI services the message is dropped, and only the command's result tells of the
    // refusal.
    if (const auto ui = GetUIServices())
        (void)ui->ShowMessageText(text, std::wstring(kApplicationTitle), UIButtons::Ok);
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// A record changed within the last 1000 seconds is stamped 1000 seconds ahead, so that its new
// time is later than the recent one. With now at 10000, a time of 9500 is above 9000 and gives
// 11000, while 8000 gives plain 10000. The unsigned casts keep times beyond the signed 32-bit
// range in order.
std::int32_t StampPastRecentChange(std::int32_t modTime, std::int64_t now)
{
    const auto at = static_cast<std::uint32_t>(now);
    const bool recent = static_cast<std::uint32_t>(modTime) > at - 1000u;
    return static_cast<std::int32_t>(recent ? at + 1000u : at);
}

bool DeleteRecordsNow(CDatabaseObj& db, const std::vector<RecordRef>& records, bool pastRecentChange)
{
    // Nothing to delete counts as success and starts no transaction.
    if (records.empty())
        return true;
    // One deleted meanwhile already is what the person asked for.
    return !ChangeAndWrite(
                db, records, [](CRecord& record) { record.SetDeleted(true); }, pastRecentChange)
                .failed;
}

bool DeleteCheckedRecords(CDatabaseObj& db, const CheckedRecordsDelete& steps)
{
    if (steps.noneChecked()) {
        (void)ShowTableMessage(kMessageNoneToDelete);
        return false;
    }
    if (ShowTableMessage(kMessageDeleteChecked) != UIAnswer::Yes)
        return false;
    bool written = false;
    std::vector<RecordRef> records;
    {
        // The inner scope ends the wait cursor before a message is shown.
        CWaitCursorScope wait;
        // Taken only after a Yes, since taking the checked records ends select mode; from here on
        // the list needs a refresh even when the write fails.
        records = steps.takeChecked();
        written = DeleteRecordsNow(db, records, false);
    }
    if (!written) {
        (void)ShowTableMessage(kMessageNotSaved);
        // Select mode has ended.
        steps.refreshList();
        return false;
    }
    if (!records.empty()) {
        steps.startSendChanges();
        steps.refreshList();
    }
    (void)ShowTableMessage(kMessageRecordsDeleted);
    // True means that records were taken and their deletion was written.
    return !records.empty();
}

NamedChange ToggleLocalOnly(CDatabaseObj& db, const RecordRef& record)
{
    // The flag is flipped from its value at the time of writing, not from what a window last
    // showed. A failed write shows no message here, so the caller has to act on NotWritten.
    const NamedChange result =
        Outcome(ChangeAndWrite(db, {record}, [](CRecord& r) { r.SetLocalOnly(!r.IsLocalOnly()); }));
    if (result == NamedChange::NotFound)
        Refuse(kChangedRecordGoneText);
    return result;
}

FavouriteResult ToggleRecordFavourite(CDatabaseObj& db, const RecordRef& named, int syncMethod)
{
    bool favourite = false;
    RecordRef now;
    {
        // What workers handed over lands first: a record deleted elsewhere
        // is starred nowhere, and one moved aside is starred where it is.
        const auto lock = db.LockCurrent();
        const CRecord* record = db.GetRecordList().FindNamed(named);
        if (record == nullptr || record->IsDeleted()) {
            Refuse(kStarredRecordGoneText);
            return FavouriteResult::NotFound;
        }
        // Both values are copied so that the record is not touched after the lock ends, and the
        // lock is not held during the call to the service.
        favourite = record->IsFavorite();
        now = RecordRef::Of(*record);
    }
    // The service's answer does not stop the local change.
    if (syncMethod == 1)
        if (const auto client = GetCloudClient())
            (void)client->SaveFavouriteRecord(now.duid, !favourite);
    // The record is looked up again for the write, as it may have been deleted since the lock was
    // released; hence the second check for NotFound.
    const FavouriteResult result = Outcome(ChangeAndWrite(db, {now}, [](CRecord& r) { r.SetFavorite(!r.IsFavorite()); }));
    if (result == FavouriteResult::NotFound)
        Refuse(kStarredRecordGoneText);
    return result;
}

ShareLists::ShareLists() = default;
ShareLists::~ShareLists() = default;

// Each record forms a group of its own, in list order, so group i belongs with entry i of Types().
// The pointers are borrowed and last only as long as the lists keep their copies.
std::vector<std::vector<const CRecord*>> ShareLists::Groups() const
{
    std::vector<std::vector<const CRecord*>> groups;
    for (const auto& record : records)
        groups.push_back({record.get()});
    return groups;
}

std::vector<const CTypeItem*> ShareLists::Types() const
{
    std::vector<const CTypeItem*> result;
    for (const auto& type : types)
        result.push_back(type.get());
    return result;
}

// Adds copies of the record and its type, so later edits to the originals do not reach the share.
// A record whose type is not listed gets a made-up unfiled type with default field names and an
// empty mask.
bool AddRecordToShareLists(const CRecord& record, const CTypesList& types, ShareLists& lists)
{
    auto copy = std::make_unique<CRecord>();
    copy->Assign(record);
    std::unique_ptr<CTypeItem> type;
    if (const CTypeItem* listed = types.FindByUID(record.GetTypeUid()); listed != nullptr) {
        type = std::make_unique<CTypeItem>(*listed);
    } else {
        type = std::make_unique<CTypeItem>();
        if (!type->SetName(kUnfiledRowName) || !type->SetDefaultFieldNames())
            return false;
        type->SetIconId(kUnfiledIconId);
        type->SetMask(0);
    }
    // A record's custom fields replace the names, mask and icon on the copied type alone; the
    // listed type and its other records are unaffected.
    if (record.HasCustomFields()) {
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            type->SetFieldNameBytes(i, record.GetFieldLabelBytes(i, true));
        type->SetMask(record.GetMask(true));
        type->SetIconId(record.GetIconId(true));
    }
    // Both are appended together after the last early return, so a refused record leaves the lists
    // equal in length and records[i] still matched with types[i].
    lists.types.push_back(std::move(type));
    lists.records.push_back(std::move(copy));
    return true;
}

bool SendShare(const ShareRequestTexts& texts, const ShareLists& lists, const ShareRequestBuilder& build)
{
    // Checked before the conversion, which could not carry such characters over: the recipient's
    // address or the password would differ from what was typed.
    if (!IsRepresentableInAnsi(texts.email) || !IsRepresentableInAnsi(texts.password)) {
        Refuse(kShareTextNotAnsiText);
        return false;
    }
    // No client or an empty list ends the share without a message; the caller has only the false
    // result.
    const auto client = GetCloudClient();
    if (client == nullptr || lists.records.empty())
        return false;
    const std::string email = WideToAnsi(texts.email);
    const CSecretText password = WideToAnsiSecret(texts.password);
    std::string request = build(email, password.View(), texts.sendPassword, lists.Groups(), lists.Types());
    bool sent = false;
    if (request.empty()) {
        LogPrintf("share: no request was built for %d records", static_cast<int>(lists.records.size()));
    } else {
        sent = client->SendRecords(request);
        // It may carry the share password.
        SecureClear(request);
    }
    // This check also runs after a failed send and does not alter the result. syncMethod is there
    // for the call's sake and is not used afterwards.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetOfflineMode() != 0) {
        bool resetPassword = false;
        int syncMethod = 0;
        (void)client->CheckUser(resetPassword, syncMethod);
        if (resetPassword)
            (void)ShowPasswordUpdateDialog();
    }
    return sent;
}

bool IsWebLoginRecord(const CRecord& record)
{
    // The type is recognised by its UID, so renaming it makes no difference.
    return record.GetTypeUid() == MakeUidFromNumber(kWebLoginsType);
}

std::wstring WebLoginAddress(std::wstring_view url)
{
    while (!url.empty() && (url.front() == L' ' || url.front() == L'\t'))
        url.remove_prefix(1);
    while (!url.empty() && (url.back() == L' ' || url.back() == L'\t'))
        url.remove_suffix(1);
    if (url.empty())
        return {};
    // The folded copy serves only the comparisons; the address returned keeps its case, since a
    // path may depend on it.
    const std::wstring lower = FoldAsciiCase(url);
    // The opener needs a scheme: an address without one becomes a web
    // address, so no record text reaches it as a file or another scheme.
    for (const std::wstring_view scheme : {L"http://", L"https://", L"ftp://"})
        if (StartsWith(lower, scheme))
            return std::wstring(url);
    if (StartsWith(lower, L"www."))
        return L"http://" + std::wstring(url);
    return L"http://www." + std::wstring(url);
}

bool OpenWebLogin(const CRecord& record, const std::function<bool(std::wstring_view)>& opener)
{
    // Fields count from 0, so this is the fourth one. When it is empty or holds only spaces and
    // tabs, the opener is not called and the result is false.
    const std::wstring address = WebLoginAddress(record.GetFieldValue(3).GetText());
    return !address.empty() && opener(address);
}
