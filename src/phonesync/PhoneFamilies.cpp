#include "phonesync/PhoneFamilies.h"

#include <unordered_map>

#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/SyncSession.h"

CAttachmentPlan CiPhoneRecSync::TransferAttachmentFiles(const std::filesystem::path& filesFolder,
                                                        const std::filesystem::path& exchangeFolder)
{
    auto& sets = m_session.AttachmentSets();
    CAttachmentPlan plan;
    for (const auto duid : sets.IncomingSnapshot())
        plan.Copy(exchangeFolder / AttachmentFileName(duid), filesFolder / AttachmentFileName(duid), true);
    for (const auto duid : sets.OutgoingSnapshot())
        plan.Copy(filesFolder / AttachmentFileName(duid), exchangeFolder / AttachmentFileName(duid), false);
    for (const auto duid : sets.DeletedSnapshot())
        plan.Delete(filesFolder / AttachmentFileName(duid));
    sets.ClearAll();
    return plan;
}

namespace {

// One pass of the reconciliation over A against B. `fromExchange` tells
// whether A's files lie in the exchange folder, which holds what the phone sent.
void ReconcilePass(const CRecordList& listA, const CRecordList& listB, const std::filesystem::path& pathA,
                   const std::filesystem::path& pathB, int lastResort, bool aInExchange, CAttachmentPlan& plan)
{
    std::unordered_map<std::int32_t, const CRecord*> byDuid;
    byDuid.reserve(listB.Items().size());
    for (auto* item : listB.Items()) {
        if (item != nullptr)
            byDuid.emplace(item->GetLocalId(), static_cast<const CRecord*>(item));
    }
    const auto& items = listA.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const auto* a = static_cast<const CRecord*>(*it);
        if (a == nullptr)
            continue;
        const auto name = AttachmentFileName(a->GetLocalId());
        const auto fileA = pathA / name;
        const auto fileB = pathB / name;
        const auto found = byDuid.find(a->GetLocalId());
        const bool aHas = a->HasAttachment();
        auto copyAToB = [&] { plan.Copy(fileA, fileB, aInExchange && aHas); };
        auto copyBToA = [&](bool bHas) { plan.Copy(fileB, fileA, !aInExchange && bHas); };
        if (found == byDuid.end()) {
            copyAToB();
            continue;
        }
        const CRecord* b = found->second;
        const bool bHas = b->HasAttachment();
        if (a->IsDeleted() && bHas) {
            plan.Delete(fileB);
            continue;
        }
        if (a->IsSynced())
            continue;
        if (aHas) {
            if (b->IsSynced())
                copyAToB();
            else if (bHas)
                a->GetModTime() != b->GetModTime() ? copyAToB() : copyBToA(bHas);
            continue;
        }
        if (!bHas)
            continue;
        if (b->IsSynced()) {
            plan.Delete(fileB);
            continue;
        }
        const int newer = CPhoneItemSync::CompareModTime(*a, *b);
        if (newer > 0 || (newer == 0 && lastResort == 1))
            plan.Delete(fileB);
        else
            copyBToA(bHas);
    }
}

} // namespace

CAttachmentPlan CAndroidRecSync::ReconcileAttachmentFiles(const CRecordList& desktop, const CRecordList& phone,
                                                          const std::filesystem::path& filesFolder,
                                                          const std::filesystem::path& exchangeFolder)
{
    CAttachmentPlan plan;
    ReconcilePass(desktop, phone, filesFolder, exchangeFolder, 0, false, plan);
    ReconcilePass(phone, desktop, exchangeFolder, filesFolder, 1, true, plan);
    return plan;
}
