// How the records a receive writes link to types and categories.

#include <algorithm>
#include <optional>

#include "cloudsync/SyncDriver.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"

namespace {

template <typename Item> bool IsInserted(const std::vector<std::shared_ptr<Item>>& inserted, const UID& uid)
{
    for (const auto& item : inserted)
        if (item->GetUid() == uid)
            return true;
    return false;
}

} // namespace

// A received record links to the vault's type and category, or to those of
// the same download (merged before the records). One that names a type or
// category found in neither keeps the link it has (a new record keeps the
// bare identifier), so a receive never strips a record of either.
void KeepLinksFoundNowhere(CDatabaseObj& vault, const SyncBatch& batch, const CRecord* local, CRecord& content)
{
    const UID category = content.GetCategoryUid();
    if (!UidIsZero(category) && vault.GetCategoryList().FindByUID(category) == nullptr &&
        !IsInserted(batch.insertCategories, category)) {
        LogPrintf("Cloud sync: record %d names a category found nowhere; its link stays", content.GetLocalId());
        if (local != nullptr) {
            content.SetCategoryItem(local->GetCategoryItem());
            content.SetCategoryUid(local->GetCategoryUid());
        }
    }
    const UID type = content.GetTypeUid();
    if (!UidIsZero(type) && vault.GetTypesList().FindByUID(type) == nullptr && !IsInserted(batch.insertTypes, type)) {
        LogPrintf("Cloud sync: record %d names a type found nowhere; its link stays", content.GetLocalId());
        if (local != nullptr) {
            content.SetTypeItem(local->GetTypeItem());
            content.SetTypeUid(local->GetTypeUid());
        }
    }
}

// Records follow a type or category kept as a new one over a received
// deletion: no record is left naming the deleted one. One whose received
// row only dropped the link follows too (the deleting device unlinks its
// records). Each is a change of ours then, pending and stamped now.
void FollowKeptItems(CDatabaseObj& vault, SyncBatch& batch, const MergedFiles& files)
{
    if (files.typesKeptAs.empty() && files.categoriesKeptAs.empty())
        return;
    const auto now = static_cast<std::int32_t>(NowSeconds());
    const auto keptFor = [](const UID& link, const UID& before, const std::map<UID, UID>& keptAs) {
        auto found = keptAs.find(link);
        if (found == keptAs.end() && UidIsZero(link))
            found = keptAs.find(before);
        return found == keptAs.end() ? std::optional<UID>{} : std::optional<UID>{found->second};
    };
    // `before`: the vault's record as it was, for content the merge wrote.
    const auto follow = [&](CRecord& record, const CRecord* before) {
        if (record.IsDeleted())
            return false;
        const auto category = keptFor(record.GetCategoryUid(), before != nullptr ? before->GetCategoryUid() : UID{},
                                      files.categoriesKeptAs);
        const auto type =
            keptFor(record.GetTypeUid(), before != nullptr ? before->GetTypeUid() : UID{}, files.typesKeptAs);
        // The links resolve once the batch is applied.
        if (category) {
            record.SetCategoryItem(nullptr);
            record.SetCategoryUid(*category);
        }
        if (type) {
            record.SetTypeItem(nullptr);
            record.SetTypeUid(*type);
        }
        if (!category && !type)
            return false;
        record.SetModTime(std::max(record.GetModTime(), now));
        if (!record.IsLocalOnly())
            record.SetSynced(false);
        return true;
    };
    std::set<const CRecord*> decided(batch.deleteRecords.begin(), batch.deleteRecords.end());
    for (auto& write : batch.writeRecords) {
        decided.insert(write.target);
        (void)follow(*write.content, write.target);
    }
    for (auto& insert : batch.insertRecords)
        (void)follow(*insert, nullptr);
    std::map<const CRecord*, std::int32_t> movedTo;
    for (const auto& renumber : batch.renumberRecords)
        movedTo[renumber.target] = renumber.duid;
    for (CBaseItem* item : vault.GetRecordList().Items()) {
        auto* local = static_cast<CRecord*>(item);
        if (local == nullptr || decided.contains(local))
            continue;
        auto content = std::make_unique<CRecord>(*local);
        if (const auto moved = movedTo.find(local); moved != movedTo.end())
            content->SetLocalId(moved->second);
        if (follow(*content, local))
            batch.writeRecords.push_back({local, std::move(content)});
    }
}
