/*
 * Reduces attachment keys to plain bytes that can be compared, for one record or for a list's
 * records by local id.
 */
#include "phonesync/WP7AttachmentKeys.h"

#include <string>

#include "items/Record.h"
#include "items/RecordList.h"
#include "items/UserBytes.h"
#include "platform/SecureMemory.h"

namespace WP7Sync {

std::vector<std::uint8_t> AttachmentKeyOf(const CRecord& record)
{
    if (!record.HasAttachment())
        return {};
    std::string text;
    record.GetAttachmentKey().GetRawInto(text);
    // The leading 1 tells an attachment whose key is empty, {1}, from no attachment, {}.
    std::vector<std::uint8_t> key{1};
    const auto stored = UserBytes::FromRawText(text).Vector();
    SecureClear(text);
    key.insert(key.end(), stored.begin(), stored.end());
    return key;
}

std::map<std::int32_t, std::vector<std::uint8_t>> AttachmentKeysByDuid(const CRecordList& records)
{
    std::map<std::int32_t, std::vector<std::uint8_t>> keys;
    // Of two live records with one local id, emplace keeps the first one's key.
    for (const auto* item : records.Items()) {
        if (item != nullptr && !item->IsDeleted())
            keys.emplace(item->GetLocalId(), AttachmentKeyOf(*static_cast<const CRecord*>(item)));
    }
    return keys;
}

} // namespace WP7Sync
