// Storing an accepted share in the vault and the "Import now" sequence
// around it.
#include <algorithm>
#include <set>

#include "cloud/CloudClient.h"
#include "cloudsync/Sharing.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/UIServices.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr wchar_t kSharedCategoryName[] = L"Shared";

// A type new to the vault, or one already made for this share: later
// records of the same type name find it there instead of adding another.
CTypeItem* FindPendingType(const SyncBatch& batch, const std::wstring& name)
{
    // The pointer stays good while `insertTypes` grows, since the vector moves its shared pointers
    // and not the types they hold.
    for (const auto& type : batch.insertTypes)
        if (CompareNamesNoCase(type->GetName().GetText(), name) == 0)
            return type.get();
    return nullptr;
}

// Same name (exactly), mask, icon and field names 1 to 9, compared as
// texts: two empty field names are the same name here.
bool SameType(const CTypeItem& a, const CTypeItem& b)
{
    if (a.GetMask() != b.GetMask() || a.GetIconId() != b.GetIconId() || a.GetName().GetRaw() != b.GetName().GetRaw())
        return false;
    for (int i = 0; i < CTypeItem::kFieldCount - 1; ++i)
        if (a.GetFieldName(i).GetRaw() != b.GetFieldName(i).GetRaw())
            return false;
    return true;
}

// Gives `record` the shared type `shared`, matched against `existing`
// (a type of the vault or of this batch) when there is one.
bool LinkToType(CRecord& record, const CTypeItem& shared, CTypeItem* existing, SyncBatch& batch)
{
    // The record takes the UID of the equal type and needs no field names of its own.
    if (existing != nullptr && SameType(*existing, shared)) {
        record.SetTypeUid(existing->GetUid());
        record.SetHasCustomFields(false);
        return true;
    }
    if (existing != nullptr) {
        // Same name, other fields: the record keeps the shared fields as its own.
        if (!record.ChangeType(existing))
            return false;
        record.SetHasCustomFields(true);
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            record.SetCustomLabelBytes(i, shared.GetFieldName(i));
        record.SetIconId(shared.GetIconId());
        record.SetMask(shared.GetMask());
        return true;
    }
    // A copy, so the received item keeps its reference for the records still to be matched. The
    // copy gets its own UID and local identifier 0, because the share's number means nothing in
    // the vault.
    auto added = std::make_shared<CTypeItem>(shared);
    added->SetUid(GenerateUid());
    added->SetLocalId(0);
    added->Touch();
    added->SetSynced(false);
    record.SetTypeUid(added->GetUid());
    record.SetIconId(shared.GetIconId());
    record.SetMask(shared.GetMask());
    // Comes last, as it empties `added`; BuildBatch then picks up the new type from the back of
    // the list.
    batch.insertTypes.push_back(std::move(added));
    return true;
}

// `taken` holds the numbers given out within this batch, whose records the vault does not have
// yet; a number that comes up again is passed over and another is asked for.
std::int32_t FreeDUID(CDatabaseObj& vault, std::set<std::int32_t>& taken)
{
    for (;;) {
        const std::int32_t duid = vault.NewRecordDUID();
        if (taken.insert(duid).second)
            return duid;
    }
}

// Gathers the new category, types and records in `batch`. Writing them is left to ApplySyncBatch,
// so a false return here means that nothing was stored.
bool BuildBatch(CDatabaseObj& vault, const ReceivedItems& items, SyncBatch& batch)
{
    UID sharedCategory;
    // A category left by an earlier import is reused; a new one is added only when the name is not
    // found.
    if (const CCategoryItem* found = vault.GetCategoryList().FindByName(kSharedCategoryName)) {
        sharedCategory = found->GetUid();
    } else {
        auto category = std::make_shared<CCategoryItem>();
        if (!category->SetName(kSharedCategoryName))
            return false;
        category->SetUid(GenerateUid());
        category->Touch();
        category->SetSynced(false);
        sharedCategory = category->GetUid();
        batch.insertCategories.push_back(std::move(category));
    }

    // The batch gets copies, because the received items must stay whole until the vault has taken
    // them.
    std::vector<std::unique_ptr<CRecord>> records;
    for (const CBaseItem* item : items.records.Items()) {
        auto copy = std::make_unique<CRecord>();
        copy->Assign(static_cast<const CRecord&>(*item));
        records.push_back(std::move(copy));
    }
    // Each record's DUID is still its type reference until it is placed.
    std::vector<bool> typed(records.size(), false);
    // Types reach the batch only through a record that uses them; a shared type without records is
    // not added.
    for (const CBaseItem* item : items.types.Items()) {
        const auto& shared = static_cast<const CTypeItem&>(*item);
        const std::wstring name = shared.GetName().GetText();
        // The vault's own type comes before one made for this share under the same name.
        CTypeItem* existing = vault.GetTypesList().FindByName(name);
        if (existing == nullptr)
            existing = FindPendingType(batch, name);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Records of an unfiled type match nothing here, since MakeItems adds no such type to
            // the list, and keep their custom fields.
            if (typed[i] || records[i]->GetLocalId() != shared.GetLocalId())
                continue;
            if (!LinkToType(*records[i], shared, existing, batch))
                return false;
            typed[i] = true;
            // The type made for the first record serves the others.
            if (existing == nullptr)
                existing = batch.insertTypes.back().get();
        }
    }

    std::set<std::int32_t> taken;
    for (auto& record : records) {
        // Only now may the share's type reference be overwritten: the loop above still compared
        // it.
        record->SetLocalId(FreeDUID(vault, taken));
        record->SetUid(GenerateUid());
        record->SetCategoryUid(sharedCategory);
        record->Touch();
        record->SetSynced(false);
        record->DeriveAddedTime();
        batch.insertRecords.push_back(std::move(record));
    }
    batch.appendRecords = false;
    return true;
}

} // namespace

bool StoreReceivedShare(CDatabaseObj& vault, ReceivedItems& items)
{
    // A long step has the vault: the share stays on the service for later.
    if (const std::string step = vault.LongStepElsewhere(); !step.empty()) {
        LogPrintf("share: not stored while %s runs", step.c_str());
        return false;
    }
    // Held to the end of the function, so the vault that is copied aside and searched for names is
    // the same one the batch is written to.
    auto lock = vault.LockCurrent();
    if (!vault.MakeBackupCopy()) {
        LogPrintf("share: the vault could not be copied aside; nothing was stored");
        return false;
    }
    SyncBatch batch;
    // The batch is applied only when it was built completely.
    if (!BuildBatch(vault, items, batch) || !vault.ApplySyncBatch(batch)) {
        LogPrintf("share: the received records could not be stored; the vault is as it was");
        return false;
    }
    // Reached only after success; on failure the caller still has the items.
    items.Clear();
    return true;
}

void RetryStoredShareDeletes(ICloudClient& client, std::vector<ReceivedShare>& shares)
{
    auto& stored = CStoredShares::GetInstance();
    // Returns true even when the removal fails: the share is already in the vault and must not be
    // offered again. Its id then stays in `stored` for the next attempt.
    std::erase_if(shares, [&](const ReceivedShare& share) {
        if (!stored.Contains(share.referenceId))
            return false;
        if (client.ReceiveRecordDelete(share.referenceId))
            stored.Remove(share.referenceId);
        return true;
    });
}

ShareImportResult ImportReceivedShare(ICloudClient& client, CDatabaseObj& vault, std::int32_t referenceId,
                                      std::string_view password)
{
    auto& stored = CStoredShares::GetInstance();
    // For a share that is already stored, both the fetch and the password are skipped and only the
    // removal is tried.
    if (!stored.Contains(referenceId)) {
        std::string reply;
        if (!client.ReceiveRecordDetails(referenceId, password, reply))
            return ShareImportResult::NotImported;
        ReceivedItems items;
        const ShareReadResult read = AcceptReceivedShare(password, reply, items);
        // Wiped before the result is looked at, so that every way out is covered.
        SecureClear(reply);
        // Empty is let through: such a share goes on to be stored like any other and is then
        // removed from the service.
        if (read == ShareReadResult::WrongPassword || read == ShareReadResult::Damaged) {
            GetUIServices()->ShowMessageText(read == ShareReadResult::WrongPassword ? kShareWrongPasswordText
                                                                                    : kShareDamagedText,
                                             {}, UIButtons::Ok);
            return ShareImportResult::NotImported;
        }
        if (!StoreReceivedShare(vault, items)) {
            ShowMessage(kMsgShareNotReceived);
            return ShareImportResult::NotImported;
        }
        // Noted after storing and before the removal: if that fails, the next import finds the id
        // and does not store the records twice.
        stored.Add(referenceId);
    }
    if (!client.ReceiveRecordDelete(referenceId))
        return ShareImportResult::ImportedNotRemoved;
    // Forgotten only once the service has removed the share.
    stored.Remove(referenceId);
    ShowMessage(kMsgShareReceived);
    return ShareImportResult::Imported;
}
