/*
 * Finds records that agree in all compared fields and removes the later ones of each group by
 * marking them deleted. FindDuplicates groups records by a key built from their fields, while the
 * pairwise tests compare the same fields directly. RemoveDuplicateRecords runs the whole command:
 * it searches under the vault's lock, releases it for the question, then locks again and looks the
 * records up anew before deleting. Between the two locked parts only copies and record references
 * are used, because the pointers found first may no longer be valid.
 */
#include "records/DuplicateFinder.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "controls/StringTable.h"
#include "exchange/Exchange.h"
#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "storage/DatabaseObj.h"

namespace {

// Values 2 to 9 (indexes 1 to 8); the description and the date are apart.
constexpr int kFirstComparedValue = 1;
constexpr int kLastComparedValue = 8;

// GetRaw returns the text in ordinary strings, so both are wiped once the comparison is done; the
// result is kept in `same` for that reason.
bool SameText(const UserBytes& a, const UserBytes& b)
{
    std::string left = a.GetRaw();
    std::string right = b.GetRaw();
    const bool same = left == right;
    SecureClear(left);
    SecureClear(right);
    return same;
}

bool IsEqual(const CRecord* a, const CRecord* b, bool compareCategory)
{
    // A deleted record equals nothing, not even itself, so it can neither be a duplicate nor make
    // another record one.
    if (a == nullptr || b == nullptr || a->IsDeleted() || b->IsDeleted())
        return false;
    if (!SameText(a->GetFieldValue(0), b->GetFieldValue(0)) || a->GetTypeUid() != b->GetTypeUid())
        return false;
    if (compareCategory && a->GetCategoryUid() != b->GetCategoryUid())
        return false;
    for (int index = kFirstComparedValue; index <= kLastComparedValue; ++index)
        if (!SameText(a->GetFieldValue(index), b->GetFieldValue(index)))
            return false;
    return SameText(a->GetAttachmentName(), b->GetAttachmentName()) && SameText(a->GetNotes(), b->GetNotes());
}

// The length in front keeps neighbouring fields apart: "ab", "c" and "a", "bc" would both join to
// "abc", but differ as 2 ab 1 c and 1 a 2 bc. The length is in the machine's byte order, which
// suffices for keys compared only in memory.
void AppendPart(std::string& key, const void* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(static_cast<const char*>(data), size);
}

void AppendText(std::string& key, const UserBytes& text, const CBlowfish* cipher, std::string& scratch)
{
    // Emptied first because AppendRawTo adds to the end; otherwise the previous field's text would
    // be counted into this one.
    scratch.clear();
    if (cipher != nullptr)
        text.AppendRawTo(scratch, *cipher);
    AppendPart(key, scratch.data(), scratch.size());
}

// Every compared field of the record, deciphered once and length-prefixed:
// two records have the same key exactly when IsDuplicate holds for them.
void BuildKey(const CRecord& record, const CBlowfish* cipher, std::string& key, std::string& scratch)
{
    // The fields must stay the same set that IsEqual compares with the category included. A field
    // added to only one of them would make the search and the pairwise test disagree.
    key.clear();
    AppendText(key, record.GetFieldValue(0), cipher, scratch);
    const UID type = record.GetTypeUid();
    const UID category = record.GetCategoryUid();
    AppendPart(key, type.bytes.data(), type.bytes.size());
    AppendPart(key, category.bytes.data(), category.bytes.size());
    for (int index = kFirstComparedValue; index <= kLastComparedValue; ++index)
        AppendText(key, record.GetFieldValue(index), cipher, scratch);
    AppendText(key, record.GetAttachmentName(), cipher, scratch);
    AppendText(key, record.GetNotes(), cipher, scratch);
}

} // namespace

bool CDuplicateFinder::IsDuplicate(const CRecord* a, const CRecord* b)
{
    return IsEqual(a, b, true);
}

bool CDuplicateFinder::IsDuplicateIgnoringCategory(const CRecord* a, const CRecord* b)
{
    return IsEqual(a, b, false);
}

int CDuplicateFinder::FindDuplicates(std::vector<CRecord*>& duplicates) const
{
    const std::int32_t count = m_records.GetCount();
    if (count <= 1)
        return 0;
    // Grouping by key gives the pairwise walk's result (equality is exact,
    // so groups are classes) with each record deciphered once.
    const std::shared_ptr<const CBlowfish> cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::vector<std::string> keys;
    // Needed for correctness, not only speed: the map below holds views into these strings. If the
    // vector grew, its strings would move, and short ones keep their characters inside the object,
    // so their views would dangle. At most `count` keys are added, so the reserved space is
    // enough.
    keys.reserve(static_cast<std::size_t>(count));
    std::vector<std::vector<CRecord*>> groups;
    std::unordered_map<std::string_view, std::size_t> groupOfKey;
    std::string scratch;
    for (std::int32_t i = 0; i < count; ++i) {
        CRecord* record = m_records.GetRecordAt(i);
        if (record == nullptr || record->IsDeleted())
            continue;
        keys.emplace_back();
        BuildKey(*record, cipher.get(), keys.back(), scratch);
        // A new key gets the index of the group about to be added; a known key returns the index
        // it already has, and `added` is false.
        const auto [place, added] = groupOfKey.try_emplace(keys.back(), groups.size());
        if (added)
            groups.emplace_back();
        groups[place->second].push_back(record);
    }
    SecureClear(scratch);
    const std::size_t before = duplicates.size();
    // Each group has at least one record, so begin() + 1 is valid. For the list A, B, A2, A3, B2
    // with equal letters being equal records, the groups are {A, A2, A3} and {B, B2}; A2, A3, B2
    // are appended and the result is 3.
    for (const auto& group : groups)
        duplicates.insert(duplicates.end(), group.begin() + 1, group.end());
    // The map's views go first, before the strings they point into are wiped.
    groupOfKey.clear();
    for (std::string& key : keys)
        SecureClear(key);
    // Counts only what this call appended, since the caller's list may already have held entries.
    return static_cast<int>(duplicates.size() - before);
}

bool CDuplicateFinder::ConfirmDuplicates(const std::vector<const CRecord*>& duplicates) const
{
    const auto ask = [&] {
        if (duplicates.empty()) {
            ShowTableMessage(kNoDuplicatesMessage);
            return false;
        }
        return GetExchange()->ConfirmDuplicates(m_parent, duplicates);
    };
    // If the call yields no answer, that counts as a refusal, so nothing is deleted without
    // consent.
    return GetDispatcher()->InvokeAndWait(ask).value_or(false);
}

bool CDuplicateFinder::DeleteDuplicates(CDatabaseObj& database, const std::vector<CRecord*>& duplicates) const
{
    if (duplicates.empty())
        return true;
    // From a worker: the records change in memory on the window thread,
    // after the write.
    SyncBatch batch;
    const auto now = static_cast<std::int32_t>(NowSeconds());
    for (CRecord* record : duplicates) {
        // The change is made on a copy, so the record in memory stays as it was if the batch
        // fails. The batch pairs each record with its new content, and all of them share one
        // modification time.
        auto content = std::make_unique<CRecord>(*record);
        content->SetDeleted(true);
        content->SetModTime(now);
        // The deletion is itself a change that has not been synchronised yet.
        content->SetSynced(false);
        batch.writeRecords.push_back({record, std::move(content)});
    }
    if (database.ApplySyncBatch(batch))
        return true;
    LogPrintf("Duplicate removal: %zu records could not be written", duplicates.size());
    return false;
}

int RemoveDuplicateRecords(CDatabaseObj& database, UIWindowId parent, bool post, const DuplicateRemovalHooks& hooks)
{
    // Taken before anything is shown or posted, so a refusal returns 0 without touching the busy
    // state. It is held to the end, including while the question is open.
    const CDatabaseWork work = database.BeginWork();
    if (!work)
        return 0;
    const auto setBusy = [&](bool busy) {
        // The hook is copied into the posted function, which may run after this function has
        // returned and the caller's `hooks` are gone.
        if (hooks.setBusy)
            GetDispatcher()->Post([hook = hooks.setBusy, busy] { hook(busy); });
    };
    setBusy(true);
    const auto ui = GetUIServices();
    ui->ShowProgress(0, kCheckingDuplicatesText);
    std::vector<RecordRef> named;
    std::vector<std::unique_ptr<CRecord>> copies;
    {
        // Held until the end of this block, because the pointers in `found` are used for the
        // references and copies below.
        const auto lock = database.LockCurrent();
        CDuplicateFinder finder(database.GetRecordList(), parent);
        std::vector<CRecord*> found;
        (void)finder.FindDuplicates(found);
        // The question waits without the lock: it shows copies, and the
        // records are found again by UID afterwards (a receive meanwhile
        // may have moved one aside and put another under its DUID).
        for (const CRecord* record : found) {
            named.push_back(RecordRef::Of(*record));
            copies.push_back(std::make_unique<CRecord>(*record));
        }
    }
    ui->ShowProgress(-1, {});
    std::vector<const CRecord*> shown;
    for (const auto& copy : copies)
        shown.push_back(copy.get());
    CDuplicateFinder asker(database.GetRecordList(), parent);
    int deleted = 0;
    // With nothing found, this shows the message that there are no duplicates and returns false,
    // so the deletion is skipped.
    if (asker.ConfirmDuplicates(shown)) {
        ui->ShowProgress(0, kDeletingDuplicatesText);
        bool written = false;
        {
            const auto lock = database.LockCurrent();
            std::vector<CRecord*> live;
            // The result may be smaller than the list the user confirmed: if 5 were shown and 1
            // was deleted meanwhile, 4 are written and returned.
            for (const RecordRef& ref : named) {
                CRecord* record = database.GetRecordList().FindNamed(ref);
                if (record != nullptr && !record->IsDeleted())
                    live.push_back(record);
            }
            written = asker.DeleteDuplicates(database, live);
            // Stays 0 when the write failed, as no record was then changed.
            if (written)
                deleted = static_cast<int>(live.size());
        }
        ui->ShowProgress(-1, {});
        if (!written)
            (void)ui->ShowMessageText(kDuplicatesNotDeletedText, std::wstring(kApplicationTitle), UIButtons::Ok);
        if (written && post && hooks.changed)
            GetDispatcher()->Post(hooks.changed);
    }
    // No return lies between the two setBusy calls, so the window is released after a refusal or a
    // failed write as well.
    setBusy(false);
    return deleted;
}
