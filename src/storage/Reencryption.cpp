#include "storage/Reencryption.h"

#include <array>
#include <utility>

#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/AppUtility.h"

namespace {

using Slots = std::array<const UserBytes*, IRowTexts::kRecordSlots>;

// The item's text buffers in the slot order of IRowTexts; the count.
int GatherSlots(const CBaseItem& item, int kind, Slots& slots)
{
    if (kind == 0) { // category
        slots[IRowTexts::kNameSlot] = &static_cast<const CCategoryItem&>(item).GetName();
        return IRowTexts::kCategorySlots;
    }
    if (kind == 1) { // record type
        const auto& type = static_cast<const CTypeItem&>(item);
        slots[IRowTexts::kNameSlot] = &type.GetName();
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            slots[std::size_t(IRowTexts::kFieldNameSlot + i)] = &type.GetFieldName(i);
        return IRowTexts::kTypeSlots;
    }
    const auto& record = static_cast<const CRecord&>(item);
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        slots[std::size_t(IRowTexts::kValueSlot + i)] = &record.GetFieldValue(i);
        // The record's own labels, whether or not it shows them.
        slots[std::size_t(IRowTexts::kLabelSlot + i)] = &record.GetFieldLabelBytes(i, true);
    }
    slots[IRowTexts::kAttachmentNameSlot] = &record.GetAttachmentName();
    slots[IRowTexts::kAttachmentKeySlot] = &record.GetAttachmentKey();
    slots[IRowTexts::kNotesSlot] = &record.GetNotes();
    return IRowTexts::kRecordSlots;
}

// FNV-1a over the ciphertexts, lengths and held marks; tells whether an item
// changed since its texts were enciphered.
std::uint64_t Digest(const Slots& slots, int count)
{
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    for (int i = 0; i < count; ++i) {
        const Bytes& bytes = *slots[std::size_t(i)];
        mix(bytes.IsEmpty() ? 0xFFFFFFFFull : std::uint64_t(std::uint32_t(bytes.Length())));
        const std::uint8_t* data = bytes.Data();
        for (std::int32_t j = 0; j < bytes.Length(); ++j)
            mix(data[j]);
    }
    return hash;
}

} // namespace

CReencryption::CReencryption(std::string_view newPassword, std::shared_ptr<const CBlowfish> current)
    : m_source(std::move(current)), m_newPassword(newPassword), m_target(newPassword)
{
    CAppUtility::GetInstance().MakePasswordCheckValue(newPassword, m_checkValue);
}

CReencryption::~CReencryption()
{
    SecureClear(m_scratch);
}

void CReencryption::Visit(CBaseItem* item, Kind kind)
{
    if (item == nullptr)
        return;
    Slots slots{};
    const int count = GatherSlots(*item, kind, slots);
    const std::uint64_t digest = Digest(slots, count);

    std::size_t index;
    const auto found = m_index.find(item);
    if (found != m_index.end()) {
        index = found->second;
        Entry& entry = m_entries[index];
        if (entry.round == m_round)
            return; // listed twice; one swap only
        entry.round = m_round;
        entry.item = item;
        m_active.push_back(index);
        if (entry.kind == kind && entry.digest == digest)
            return; // unchanged since it was enciphered
        if (entry.kind != kind) { // an address used again by another item
            entry.kind = kind;
            entry.first = m_texts.size();
            m_texts.resize(m_texts.size() + std::size_t(count));
        }
        entry.digest = digest;
    } else {
        index = m_entries.size();
        m_entries.push_back({item, kind, digest, m_texts.size(), m_round});
        m_index.emplace(item, index);
        m_texts.resize(m_texts.size() + std::size_t(count));
        m_active.push_back(index);
    }

    const std::size_t first = m_entries[index].first;
    for (int i = 0; i < count; ++i) {
        const Bytes& old = *slots[std::size_t(i)];
        m_scratch.clear();
        if (!old.IsEmpty())
            m_source->DecryptInto(old.Data(), std::size_t(old.Length()), m_scratch);
        // A buffer that held nothing gets the enciphered empty text.
        m_texts[first + std::size_t(i)] = Bytes(m_target.EncryptString(m_scratch));
    }
}

void CReencryption::Update(const CCategoryList& categories, const CTypesList& types, const CRecordList& records)
{
    ++m_round;
    m_active.clear();
    m_texts.reserve(m_texts.size() + std::size_t(categories.GetCount()) * kCategorySlots +
                    std::size_t(types.GetCount()) * kTypeSlots + std::size_t(records.GetCount()) * kRecordSlots);
    m_entries.reserve(m_entries.size() + categories.Items().size() + types.Items().size() + records.Items().size());
    for (auto* item : categories.Items())
        Visit(item, kCategory);
    for (auto* item : types.Items())
        Visit(item, kType);
    for (auto* item : records.Items()) {
        Visit(item, kRecord);
        // A record without custom labels stores its type's field names: a
        // type that left the list but is still linked is enciphered too.
        if (item != nullptr)
            Visit(static_cast<CRecord*>(item)->GetTypeItem(), kType);
    }
    SecureClear(m_scratch);
}

const Bytes* CReencryption::TextsOf(const CBaseItem& item) const
{
    const auto found = m_index.find(&item);
    if (found == m_index.end())
        return nullptr;
    const Entry& entry = m_entries[found->second];
    return entry.round == m_round ? &m_texts[entry.first] : nullptr;
}

void CReencryption::SwapIntoItems() noexcept
{
    for (const std::size_t index : m_active) {
        const Entry& entry = m_entries[index];
        Slots slots{};
        const int count = GatherSlots(*entry.item, entry.kind, slots);
        for (int i = 0; i < count; ++i) {
            // The buffers belong to items of the database, which are not const.
            Bytes& target = const_cast<UserBytes&>(*slots[std::size_t(i)]);
            std::swap(target, m_texts[entry.first + std::size_t(i)]);
        }
    }
    m_active.clear();
    ++m_round; // the texts here are the old ones now
}
