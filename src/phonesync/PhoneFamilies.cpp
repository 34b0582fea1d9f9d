#include "phonesync/PhoneFamilies.h"

#include <unordered_map>

#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/SyncSession.h"
#include "platform/SecureMemory.h"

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

// Compared as texts: the phones may store one key in other bytes.
bool SameKey(const CRecord& a, const CRecord& b)
{
    std::string x, y;
    a.GetAttachmentKey().GetRawInto(x);
    b.GetAttachmentKey().GetRawInto(y);
    const bool same = x == y;
    SecureClear(x);
    SecureClear(y);
    return same;
}

// The file one record ends with on both sides. `desktop` and `phone` are the
// record as each side holds it before the merge (either may be missing).
void PlanRecordFile(const CRecord* desktop, const CRecord* phone, const std::filesystem::path& fileD,
                    const std::filesystem::path& fileP, CAttachmentPlan& plan)
{
    if ((desktop != nullptr && desktop->IsDeleted()) || (phone != nullptr && phone->IsDeleted())) {
        // A deletion on either side wins, and the file goes with the record.
        if (desktop != nullptr)
            plan.Delete(fileD);
        return;
    }
    // The content that wins: the newer record; equal times change nothing.
    const CRecord* winner = desktop;
    if (desktop == nullptr || (phone != nullptr && CPhoneItemSync::CompareModTime(*phone, *desktop) > 0))
        winner = phone;
    if (!winner->HasAttachment()) {
        // The phone's newer record dropped the file.
        if (winner == phone && desktop != nullptr && desktop->HasAttachment())
            plan.Delete(fileD);
        return;
    }
    // The newer record's own file first: a phone may replace a file and keep
    // its key, so the desktop's file of that key is then the older one.
    const bool phonesFits = phone != nullptr && phone->HasAttachment() && SameKey(*phone, *winner);
    if (winner == phone && phonesFits && HoldsBytes(fileP)) {
        plan.Copy(fileP, fileD, false);
        return;
    }
    const bool desktopsFits = desktop != nullptr && desktop->HasAttachment() && SameKey(*desktop, *winner);
    if (desktopsFits && HoldsBytes(fileD)) {
        // What the phone holds of that key is never replaced by ours unless
        // ours came with a newer record.
        if (phone != nullptr && CPhoneItemSync::CompareModTime(*desktop, *phone) <= 0)
            plan.KeepPhonesFile(fileD.filename());
        return;
    }
    if (phonesFits && HoldsBytes(fileP)) {
        plan.Copy(fileP, fileD, false);
        return;
    }
    // Awaited: the file for the winning key is on neither side yet. One made
    // for another key (or empty) would be sent as this record's.
    if (desktop != nullptr && !(desktopsFits && HoldsBytes(fileD))) {
        std::error_code error;
        if (std::filesystem::exists(fileD, error))
            plan.Delete(fileD);
    }
}

} // namespace

CAttachmentPlan PlanTwoWayAttachmentFiles(const CRecordList& desktop, const CRecordList& phone,
                                          const std::filesystem::path& filesFolder,
                                          const std::filesystem::path& exchangeFolder)
{
    std::unordered_map<std::int32_t, const CRecord*> phoneByDuid;
    phoneByDuid.reserve(phone.Items().size());
    for (auto* item : phone.Items()) {
        if (item != nullptr)
            phoneByDuid.emplace(item->GetLocalId(), static_cast<const CRecord*>(item));
    }
    CAttachmentPlan plan;
    for (auto* item : desktop.Items()) {
        if (item == nullptr)
            continue;
        const auto* record = static_cast<const CRecord*>(item);
        const auto name = AttachmentFileName(record->GetLocalId());
        const auto found = phoneByDuid.find(record->GetLocalId());
        const CRecord* counterpart = found == phoneByDuid.end() ? nullptr : found->second;
        if (counterpart != nullptr)
            phoneByDuid.erase(found);
        // The desktop's local-only records never reach the phone.
        if (record->IsLocalOnly())
            continue;
        PlanRecordFile(record, counterpart, filesFolder / name, exchangeFolder / name, plan);
    }
    for (const auto& [duid, record] : phoneByDuid) {
        // The phone's local-only records stay off the desktop, files too.
        if (record->IsLocalOnly())
            continue;
        const auto name = AttachmentFileName(duid);
        PlanRecordFile(nullptr, record, filesFolder / name, exchangeFolder / name, plan);
    }
    return plan;
}

CAttachmentPlan CAndroidRecSync::ReconcileAttachmentFiles(const CRecordList& desktop, const CRecordList& phone,
                                                          const std::filesystem::path& filesFolder,
                                                          const std::filesystem::path& exchangeFolder)
{
    return PlanTwoWayAttachmentFiles(desktop, phone, filesFolder, exchangeFolder);
}
