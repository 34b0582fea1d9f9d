#include "storage/Reencryption.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/PasswordCheck.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"

namespace {

using Slots = std::array<const UserBytes*, IRowTexts::kRecordSlots>;

// The item's text buffers in the slot order of IRowTexts; the count. Slots
// marked in `shared` are buffers the item shows but does not own (default
// labels, or its type's field names): they are read, never replaced.
int GatherSlots(const CBaseItem& item, int kind, Slots& slots, std::uint32_t* shared = nullptr)
{
    if (shared != nullptr)
        *shared = 0;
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
        if (shared != nullptr && !record.HoldsOwnLabels())
            *shared |= 1u << (IRowTexts::kLabelSlot + i);
    }
    slots[IRowTexts::kAttachmentNameSlot] = &record.GetAttachmentName();
    slots[IRowTexts::kAttachmentKeySlot] = &record.GetAttachmentKey();
    slots[IRowTexts::kNotesSlot] = &record.GetNotes();
    return IRowTexts::kRecordSlots;
}

// A 64-bit digest of the ciphertexts, lengths and held marks; tells whether
// an item changed since its texts were enciphered. Ciphertexts are whole
// 8-byte blocks, so they are taken a word at a time.
std::uint64_t Digest(const Slots& slots, int count)
{
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    auto mix = [&hash](std::uint64_t value) {
        hash = (hash ^ value) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    for (int i = 0; i < count; ++i) {
        const Bytes& bytes = *slots[std::size_t(i)];
        const auto length = std::size_t(bytes.Length());
        mix(bytes.IsEmpty() ? ~0ull : length);
        const std::uint8_t* data = bytes.Data();
        std::size_t j = 0;
        for (; j + 8 <= length; j += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + j, 8);
            mix(word);
        }
        if (j < length) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + j, length - j);
            mix(word);
        }
    }
    return hash;
}

} // namespace

CReencryption::CReencryption(std::string_view newPassword, std::shared_ptr<const CBlowfish> current)
    : m_source(std::move(current)), m_newPassword(newPassword), m_target(newPassword)
{
    MakePasswordCheckValue(newPassword, m_checkValue);
}

CReencryption::~CReencryption() = default;

void CReencryption::Visit(CBaseItem* item, Kind kind)
{
    if (item == nullptr)
        return;
    const auto found = m_index.find(item);
    if (found != m_index.end() && m_entries[found->second].round == m_round)
        return; // met before in this update; one swap only
    Slots slots{};
    const int count = GatherSlots(*item, kind, slots);
    const std::uint64_t digest = Digest(slots, count);

    std::size_t index;
    if (found != m_index.end()) {
        index = found->second;
        Entry& entry = m_entries[index];
        entry.round = m_round;
        entry.item = item;
        m_active.push_back(index);
        if (entry.kind == kind && entry.digest == digest)
            return; // unchanged since it was enciphered
    } else {
        index = m_entries.size();
        m_entries.push_back({});
        m_index.emplace(item, index);
        m_active.push_back(index);
    }
    Entry& entry = m_entries[index];
    entry = {item, digest, m_round, m_blocks.back().data() + m_blocks.back().size(), std::uint32_t(m_made.size()),
             kind};
    for (int i = 0; i < count; ++i) {
        if (Encipher(*slots[std::size_t(i)]))
            entry.madeSlots |= 1u << i;
    }
}

bool CReencryption::Encipher(const Bytes& old)
{
    // Deciphered and enciphered again where it lies: the text up to its first
    // zero byte, padded with zeros to whole blocks with at least one zero. A
    // buffer that held nothing gets the enciphered empty text.
    std::vector<std::uint8_t>& block = m_blocks.back();
    const std::size_t whole = std::size_t(old.Length()) & ~std::size_t(7);
    const std::size_t offset = block.size() + sizeof(std::uint32_t);
    block.resize(offset);
    if (whole > 0)
        block.insert(block.end(), old.Data(), old.Data() + whole);
    std::uint8_t* text = block.data() + offset;
    BlowfishCryptBufferInPlace(m_source->State(), text, std::uint32_t(whole), false);
    const std::size_t length = std::size_t(std::find(text, text + whole, 0) - text);
    std::fill(text + length, text + whole, 0); // no clear text stays behind
    const auto padded = std::uint32_t((length / 8 + 1) * 8);
    block.resize(offset + padded, 0); // within the reserve: the block stays put
    text = block.data() + offset;
    BlowfishCryptBufferInPlace(m_target.State(), text, padded, true);
    std::memcpy(text - sizeof padded, &padded, sizeof padded);
    // A buffer too small to take the text in place gets one now.
    if (old.IsEmpty() || padded > std::uint32_t(old.Length())) {
        m_made.emplace_back(text, std::size_t(padded));
        return true;
    }
    return false;
}

void CReencryption::Update(const CCategoryList& categories, const CTypesList& types, const CRecordList& records)
{
    ++m_round;
    m_active.clear();
    // The most the new texts can take: each grows by at most one block, and
    // each has its length before it.
    std::size_t bound = 0;
    auto measure = [&bound](CBaseItem* item, Kind kind) {
        if (item == nullptr)
            return;
        Slots slots{};
        const int count = GatherSlots(*item, kind, slots);
        for (int i = 0; i < count; ++i)
            bound += std::size_t(slots[std::size_t(i)]->Length()) + 8 + sizeof(std::uint32_t);
    };
    for (auto* item : categories.Items())
        measure(item, kCategory);
    for (auto* item : types.Items())
        measure(item, kType);
    for (auto* item : records.Items()) {
        measure(item, kRecord);
        if (item != nullptr)
            measure(static_cast<CRecord*>(item)->GetTypeItem(), kType);
    }
    if (m_entries.empty()) {
        const std::size_t items = categories.Items().size() + types.Items().size() + records.Items().size();
        m_entries.reserve(items);
        m_index.reserve(items);
        m_active.reserve(items);
    }
    m_blocks.emplace_back().reserve(bound);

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
    if (m_blocks.back().empty())
        m_blocks.pop_back();
}

bool CReencryption::TextsOf(const CBaseItem& item, Text* texts) const
{
    const auto found = m_index.find(&item);
    if (found == m_index.end())
        return false;
    const Entry& entry = m_entries[found->second];
    if (entry.round != m_round)
        return false;
    const int count = entry.kind == kCategory ? kCategorySlots : entry.kind == kType ? kTypeSlots : kRecordSlots;
    const std::uint8_t* at = entry.texts;
    for (int i = 0; i < count; ++i) {
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        texts[i] = {at, length};
        at += length;
    }
    return true;
}

void CReencryption::SwapIntoItems() noexcept
{
    Text texts[kRecordSlots];
    for (const std::size_t index : m_active) {
        const Entry& entry = m_entries[index];
        Slots slots{};
        std::uint32_t shared = 0;
        const int count = GatherSlots(*entry.item, entry.kind, slots, &shared);
        TextsOf(*entry.item, texts);
        std::size_t made = entry.made;
        for (int i = 0; i < count; ++i) {
            const bool fresh = (entry.madeSlots >> i) & 1;
            if ((shared >> i) & 1) {
                made += fresh ? 1 : 0;
                continue;
            }
            // The buffers belong to items of the database, which are not const;
            // each is as it was when its text was made.
            auto& target = const_cast<UserBytes&>(*slots[std::size_t(i)]);
            const Text& text = texts[i];
            if (fresh)
                static_cast<Bytes&>(target) = std::move(m_made[made++]);
            else
                target.OverwriteInPlace(text.data, text.length);
        }
    }
    m_active.clear();
    m_entries.clear();
    m_index.clear();
    ++m_round;
}
