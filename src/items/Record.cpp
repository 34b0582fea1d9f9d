/*
 * Holds one record's enciphered texts and answers what it shows, and searches many records for
 * words. Text setters encipher with the cipher of CCipherKeyStore and report false without one;
 * the byte setters and LoadStoredText take bytes as given. Labels, mask and icon come from the
 * linked type or from the record itself, chosen by the custom-fields flag, so that flag and the
 * type link must be in place before LoadLabels compares labels. CRecordSearch splits its words
 * once, then deciphers each record's texts into a shared buffer until every word was found,
 * keeping category and type texts for the next records.
 */
#include "items/Record.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemArena.h"
#include "items/PendingAttachment.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"

namespace {

bool ValidIndex(int index)
{
    return index >= 0 && index < CRecord::kFieldCount;
}

// Shares the item with its owner when one holds it shared.
template <typename Item> std::shared_ptr<Item> LinkTo(Item* item)
{
    if (item == nullptr)
        return nullptr;
    // An item that no shared_ptr owns gives an empty lock here, not an exception, and falls
    // through to the unowned link below.
    if (auto held = item->weak_from_this().lock())
        return std::static_pointer_cast<Item>(std::move(held));
    // The aliasing constructor with an empty owner: get() returns the item, but nothing is counted
    // or deleted. Whoever passes such an item must keep it alive for as long as the link is used.
    return std::shared_ptr<Item>(std::shared_ptr<Item>(), item);
}

// The getters return references, so an index out of range needs an object that outlives the call.
const UserBytes& EmptyBuffer()
{
    static const UserBytes empty;
    return empty;
}

// The texts of an array as UTF-8, one by index; none past its end.
auto TextsOf(const std::vector<std::wstring>& texts)
{
    // Holds the array by reference, so the function must be used up while the array lives;
    // SetTexts does so before it returns.
    return [&texts](std::size_t i) -> std::optional<std::string> {
        if (i < texts.size())
            return WideToUtf8(texts[i]);
        return std::nullopt;
    };
}

// The default labels "Field 1" to "Field 10" under the current key, made once
// per key. Earlier sets stay alive: a reference handed out never dangles.
const UserBytes& DefaultLabel(int index)
{
    struct Set {
        std::uint64_t epoch;
        std::array<UserBytes, CRecord::kFieldCount> labels;
    };
    static std::mutex mutex;
    // A deque, because adding a set at its end leaves references into the earlier sets valid; a
    // vector would move them.
    static std::deque<Set> sets;
    auto& store = CCipherKeyStore::GetInstance();
    const auto cipher = store.GetUserCipher();
    if (!cipher)
        return EmptyBuffer();
    const auto epoch = store.KeyEpoch();
    const std::lock_guard lock(mutex);
    // Only the newest set is compared, so each change of epoch adds one set of ten and repeated
    // calls under the same key add none. The index is not checked here; callers pass 0 to 9.
    if (sets.empty() || sets.back().epoch != epoch) {
        auto& set = sets.emplace_back();
        set.epoch = epoch;
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            set.labels[std::size_t(i)].SetRaw("Field " + std::to_string(i + 1), *cipher);
    }
    return sets.back().labels[std::size_t(index)];
}

} // namespace

CRecord::CRecord()
{
    for (auto& value : m_values)
        value.SetEmptyText();
}

// Starts from the default state because CopyRecord does not write every member: the own labels,
// mask and icon of a record without custom fields stay at their defaults in the copy.
CRecord::CRecord(const CRecord& other) : CRecord()
{
    CopyFrom(other);
}

CRecord& CRecord::operator=(const CRecord& other)
{
    CopyFrom(other);
    return *this;
}

void CRecord::CopyFrom(const CBaseItem& other)
{
    // Copying onto itself would read each buffer while writing it.
    if (&other == this)
        return;
    CBaseItem::CopyFrom(other);
    // An item of another kind gives only its base part; the record's own members then stay as they
    // were.
    if (const auto* record = dynamic_cast<const CRecord*>(&other))
        CopyRecord(*record);
}

// Copies links, texts and, under conditions, the custom appearance. The view count and the viewed
// and added times are not touched, so a record assigned to keeps its own.
void CRecord::CopyRecord(const CRecord& other)
{
    m_categoryUid = other.m_categoryUid;
    m_category = other.m_category;
    m_typeUid = other.m_typeUid;
    m_type = other.m_type;
    m_attachmentName.CopyFrom(other.m_attachmentName);
    m_attachmentKey.CopyFrom(other.m_attachmentKey);
    m_notes.CopyFrom(other.m_notes);
    // As texts under the current key; without one, the ciphertexts as they
    // are, which hold the same texts.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    // An empty source buffer is copied as it is rather than enciphered, so a text that holds
    // nothing still holds nothing afterwards.
    auto copy = [&cipher](UserBytes& to, const UserBytes& from) {
        if (cipher && !from.IsEmpty())
            to.SetRaw(WideToUtf8(from.GetText()), *cipher);
        else
            to.CopyFrom(from);
    };
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        // The empty text is carried over as a state of its own, which spares deciphering and
        // enciphering it.
        if (other.m_values[i].HoldsEmptyText())
            m_values[i].SetEmptyText();
        else
            copy(m_values[i], other.m_values[i]);
    }
    m_hasCustomFields = other.m_hasCustomFields;
    // Without custom fields in the source, the target's own icon, mask and labels are left alone;
    // they are not what the source shows.
    if (other.m_hasCustomFields) {
        m_ownIconId = other.m_ownIconId;
        m_ownMask = other.m_ownMask;
        if (other.m_ownLabels) {
            // OwnLabels may first fill a new set with the present labels; the loop then replaces
            // all ten, so none of them survives.
            auto& labels = OwnLabels();
            for (std::size_t i = 0; i < labels.size(); ++i)
                copy(labels[i], (*other.m_ownLabels)[i]);
        } else {
            DropOwnLabels();
            m_labelsFromType = other.m_labelsFromType;
        }
    }
}

// Changes the identifier only, not the linked item. MatchesFilter goes by the identifier while the
// search reads the linked item, so the two can differ until SetCategoryItem sets both.
void CRecord::SetCategoryUid(const UID& uid)
{
    m_categoryUid = uid;
}

void CRecord::SetTypeUid(const UID& uid)
{
    m_typeUid = uid;
}

void CRecord::SetCategoryItem(CCategoryItem* category)
{
    m_category = LinkTo(category);
    m_categoryUid = category ? category->GetUid() : UID{};
}

// Sets link and identifier together; null unlinks the type and resets the identifier to the
// default UID.
void CRecord::SetTypeItem(CTypeItem* type)
{
    m_type = LinkTo(type);
    m_typeUid = type ? type->GetUid() : UID{};
}

bool CRecord::ChangeType(CTypeItem* type)
{
    // Comes first because it is the only step that can fail: without a key the old type and labels
    // both stay. The custom-fields flag, own mask and own icon are not reset.
    if (!ResetCustomLabels())
        return false;
    m_typeUid = type ? type->GetUid() : UID{};
    m_type = LinkTo(type);
    return true;
}

const UserBytes& CRecord::GetFieldValue(int index) const
{
    return ValidIndex(index) ? m_values[std::size_t(index)] : EmptyBuffer();
}

bool CRecord::SetFieldValue(int index, std::wstring_view text)
{
    if (!ValidIndex(index) || !m_values[std::size_t(index)].SetText(text))
        return false;
    return true;
}

bool CRecord::SetFieldValueRaw(int index, std::string_view text)
{
    if (!ValidIndex(index) || !m_values[std::size_t(index)].SetRaw(text))
        return false;
    return true;
}

void CRecord::SetFieldValueBytes(int index, const Bytes& bytes)
{
    if (ValidIndex(index))
        m_values[std::size_t(index)].CopyFrom(bytes);
}

// Appends ten texts to what the array already holds; a caller that reuses an array must empty it
// first.
void CRecord::GetFieldValues(std::vector<std::wstring>& values) const
{
    for (const auto& value : m_values)
        values.push_back(value.GetText());
}

bool CRecord::SetFieldValues(const std::vector<std::wstring>& values)
{
    return SetTexts(m_values, TextsOf(values));
}

bool CRecord::ClearFieldValues()
{
    // Nothing to encipher, but a vault without its key takes no edits.
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return false;
    for (auto& value : m_values)
        value.SetEmptyText();
    return true;
}

template <typename Text> bool CRecord::SetTexts(std::array<UserBytes, kFieldCount>& buffers, Text text)
{
    // One cipher for all of them: they change together or not at all.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    // Checked before the first write, so a missing key cannot leave some texts changed and others
    // not.
    if (!cipher)
        return false;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // No text for an index leaves its buffer as it was: three texts given write indexes 0 to 2
        // and keep 3 to 9. An empty string is a text and does overwrite.
        if (auto value = text(i)) {
            buffers[i].SetRaw(*value, *cipher);
            // The UTF-8 copy is clear text, so it is wiped as soon as it has been enciphered.
            SecureClear(*value);
        }
    }
    return true;
}

std::wstring CRecord::GetFieldDisplayText(int index, bool applyMask) const
{
    // The same four characters whatever the value, so neither its length nor its being empty
    // shows. An index out of range counts as unmasked and reads as the empty buffer below.
    if (applyMask && IsFieldMasked(index))
        return L"****";
    return GetFieldValue(index).GetText();
}

// Turning the flag off discards nothing: own labels, mask and icon stay stored and show again when
// it is turned on.
void CRecord::SetHasCustomFields(bool on)
{
    // Labels taken from the type become the record's own once it shows them.
    if (on && m_labelsFromType)
        (void)OwnLabels();
    m_hasCustomFields = on;
}

bool CRecord::IsFieldMasked(int index) const
{
    if (!ValidIndex(index))
        return false;
    if (m_hasCustomFields)
        return IsOwnFieldMasked(index);
    return m_type != nullptr && m_type->IsFieldMasked(index);
}

bool CRecord::IsOwnFieldMasked(int index) const
{
    // Bit n masks field n: a mask of 5 (binary 101) masks fields 0 and 2. The index check also
    // keeps the shift within the width of the mask.
    return ValidIndex(index) && ((m_ownMask >> index) & 1);
}

std::int32_t CRecord::GetMask(bool own) const
{
    if (m_hasCustomFields || own)
        return m_ownMask;
    return m_type ? m_type->GetMask() : 0;
}

// Without custom fields the type decides, and with no type either the result is 0, which differs
// from the -1 an own icon starts with.
std::int32_t CRecord::GetIconId(bool own) const
{
    if (m_hasCustomFields || own)
        return m_ownIconId;
    return m_type ? m_type->GetIconId() : 0;
}

void CRecord::SetMask(std::int32_t mask)
{
    m_ownMask = mask;
}

void CRecord::SetIconId(std::int32_t iconId)
{
    m_ownIconId = iconId;
}

// Looks for the label in order: the record's own set, the type's names when the loaded labels
// equalled them, then the defaults. A record without a type takes this path even when it has no
// custom fields. The reference may point into the own set, so it must not be used after that set
// is dropped.
const UserBytes& CRecord::GetFieldLabelBytes(int index, bool own) const
{
    if (!ValidIndex(index))
        return EmptyBuffer();
    if (m_hasCustomFields || own || m_type == nullptr) {
        if (m_ownLabels)
            return (*m_ownLabels)[std::size_t(index)];
        if (m_labelsFromType && m_type != nullptr)
            return m_type->GetFieldName(index);
        return DefaultLabel(index);
    }
    return m_type->GetFieldName(index);
}

CRecord::Labels& CRecord::OwnLabels()
{
    if (!m_ownLabels) {
        // Filled in a local set first, since GetFieldLabelBytes reads m_ownLabels and
        // m_labelsFromType: storing the set or clearing the flag earlier would change what is
        // copied.
        auto labels = std::make_unique<Labels>();
        for (int i = 0; i < kFieldCount; ++i)
            (*labels)[std::size_t(i)] = GetFieldLabelBytes(i, true);
        m_ownLabels = std::move(labels);
        m_labelsFromType = false;
    }
    return *m_ownLabels;
}

// Clears the flag along with the set, so the own labels are the default ones again rather than the
// type's.
void CRecord::DropOwnLabels()
{
    m_ownLabels.reset();
    m_labelsFromType = false;
}

void CRecord::LoadLabels(const Labels& labels)
{
    DropOwnLabels();
    // Custom labels stay the record's own even when they equal its type's
    // today: a later rename of the type must not change them.
    const bool fromType = !m_hasCustomFields && m_type != nullptr;
    bool same = true;
    // Stops at the first label that differs; one difference is enough to need a set of ten.
    for (int i = 0; i < kFieldCount && same; ++i) {
        const UserBytes& shown = fromType ? m_type->GetFieldName(i) : DefaultLabel(i);
        same = labels[std::size_t(i)].IsEqual(shown);
    }
    if (same) {
        // Remembers which labels they equalled, so that GetFieldLabelBytes can find them again
        // without a copy: the type's names when true, the defaults when false.
        m_labelsFromType = fromType;
        return;
    }
    m_ownLabels = std::make_unique<Labels>(labels);
}

// Appends the labels as shown, which are the type's for a record without custom fields; the array
// is not emptied first.
void CRecord::GetFieldLabels(std::vector<std::wstring>& labels) const
{
    for (int i = 0; i < kFieldCount; ++i)
        labels.push_back(GetFieldLabelBytes(i).GetText());
}

bool CRecord::SetCustomLabel(int index, std::wstring_view text)
{
    // Checked first: the labels become the record's own only for a write
    // that can succeed.
    if (!ValidIndex(index) || !CCipherKeyStore::GetInstance().GetUserCipher())
        return false;
    // The first own label written turns all ten into copies, so the other nine keep their present
    // text.
    return OwnLabels()[std::size_t(index)].SetText(text);
}

bool CRecord::SetCustomLabelRaw(int index, std::string_view text)
{
    if (!ValidIndex(index) || !CCipherKeyStore::GetInstance().GetUserCipher())
        return false;
    return OwnLabels()[std::size_t(index)].SetRaw(text);
}

void CRecord::SetCustomLabelBytes(int index, const Bytes& bytes)
{
    if (ValidIndex(index))
        OwnLabels()[std::size_t(index)].CopyFrom(bytes);
}

bool CRecord::SetCustomLabels(const std::vector<std::wstring>& labels)
{
    // An empty array asks for no change, so it succeeds even without a key and creates no own set.
    if (labels.empty())
        return true;
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return false;
    return SetTexts(OwnLabels(), TextsOf(labels));
}

bool CRecord::ResetCustomLabels()
{
    // The default labels need no copy, but a vault without its key takes no edits.
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return false;
    DropOwnLabels();
    return true;
}

bool CRecord::SetNotes(std::string_view text)
{
    if (!m_notes.SetRaw(text))
        return false;
    return true;
}

void CRecord::SetNotesBytes(const Bytes& bytes)
{
    m_notes.CopyFrom(bytes);
}

bool CRecord::SetAttachmentName(std::wstring_view text)
{
    if (!m_attachmentName.SetText(text))
        return false;
    return true;
}

bool CRecord::SetAttachmentNameRaw(std::string_view text)
{
    if (!m_attachmentName.SetRaw(text))
        return false;
    return true;
}

void CRecord::SetAttachmentNameBytes(const Bytes& bytes)
{
    m_attachmentName.CopyFrom(bytes);
}

bool CRecord::SetAttachmentKey(std::string_view text)
{
    return m_attachmentKey.SetRaw(text);
}

void CRecord::SetAttachmentKeyBytes(const Bytes& bytes)
{
    m_attachmentKey.CopyFrom(bytes);
}

void CRecord::LoadStoredText(int text, const std::uint8_t* data, std::size_t length, CItemArena& arena)
{
    UserBytes* target = nullptr;
    if (ValidIndex(text))
        target = &m_values[std::size_t(text)];
    else if (text == kAttachmentNameText)
        target = &m_attachmentName;
    else if (text == kAttachmentKeyText)
        target = &m_attachmentKey;
    else if (text == kNotesText)
        target = &m_notes;
    // The three texts after the values are numbers 10, 11 and 12; a number such as -1 or 13 finds
    // no target and is ignored.
    if (target == nullptr)
        return;
    if (data == nullptr || length == 0)
        target->Clear();
    else if (arena.Contains(this)) // the arena outlives only what it holds
        target->AssignInArena(arena, data, length);
    else
        target->Assign(data, length);
}

// Judged by the deciphered name, not by the size of the stored buffer; the clear copy is wiped
// before returning.
bool CRecord::HasAttachment() const
{
    std::string name;
    m_attachmentName.GetRawInto(name);
    const bool has = !name.empty();
    SecureClear(name);
    return has;
}

std::wstring CRecord::GetAttachmentFileName() const
{
    // Room enough for a 32-bit number: at most eight digits and the closing zero. A local id of
    // 255 gives "ff.tfa".
    char name[16];
    std::snprintf(name, sizeof(name), "%x", static_cast<unsigned>(GetLocalId()));
    return AnsiToWide(name) + L".tfa";
}

bool CRecord::MatchesFilter(const UID& typeFilter, const UID& categoryFilter) const
{
    if (IsDeleted())
        return false;
    if (typeFilter != kNoFilterUid && typeFilter != m_typeUid)
        return false;
    // An exact match is tried before the two special identifiers, so a record whose own category
    // has such an identifier passes as well. The type filter above must have passed in either
    // case.
    if (categoryFilter == kNoFilterUid || categoryFilter == m_categoryUid)
        return true;
    if (categoryFilter == kFavoritesFilterUid)
        return IsFavorite();
    if (categoryFilter == kLocalOnlyFilterUid)
        return IsLocalOnly();
    return false;
}

static_assert(std::endian::native == std::endian::little, "the search reads eight bytes as one word");

// The working state of one search. It stays at one address behind the unique_ptr, since pieces
// point into words and the last-met texts into links.
struct CRecordSearch::Impl {
    // Must not change once split: every piece is a view into it.
    std::string words;
    std::vector<std::string_view> pieces;
    std::shared_ptr<const CBlowfish> cipher;
    // Lower-cased texts of each category and type met, deciphered once.
    std::unordered_map<const void*, std::string> links;
    // The last category and type met: neighbours mostly share them.
    const void* lastCategory = nullptr;
    // Points into links, whose elements stay in place when the map grows.
    const std::string* lastCategoryText = nullptr;
    const void* lastType = nullptr;
    const std::string* lastTypeText = nullptr;
    // One record text at a time, deciphered and lowered in place.
    std::vector<std::uint8_t> buffer;
    // Per word: already found in the record at hand.
    std::vector<char> found;
    // How many words are still missing in the record at hand; kept in step with found.
    std::size_t left = 0;

    ~Impl()
    {
        for (auto& link : links)
            SecureClear(link.second);
        SecureZero(buffer.data(), buffer.size());
    }

    // Returns the text lower-cased and cut at its first zero byte. The view points into the shared
    // buffer and holds only until the next call, so each text must be searched or copied before
    // another is deciphered.
    std::string_view Decipher(const UserBytes& bytes)
    {
        // Only whole blocks of eight bytes are deciphered: a length of 20 gives 16, and one below
        // 8 gives no text.
        const std::size_t whole = std::size_t(bytes.Length()) & ~std::size_t(7);
        if (bytes.Data() == nullptr || whole == 0)
            return {};
        if (whole > buffer.size()) {
            // Wiped and replaced rather than resized, as resizing would free the old memory with
            // clear text in it. Growth at least doubles: from 256 bytes, a text of 304 makes it
            // 512.
            SecureZero(buffer.data(), buffer.size());
            buffer = std::vector<std::uint8_t>(std::max(whole, buffer.size() * 2));
        }
        BlowfishDecryptBuffer(cipher->State(), bytes.Data(), buffer.data(), std::uint32_t(whole));
        // Eight bytes at a time: find the first zero and fold A to Z (only
        // those, as the search has always done).
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        auto* text = reinterpret_cast<char*>(buffer.data());
        std::size_t length = whole;
        for (std::size_t at = 0; at < whole; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, 8);
            // With the top bit of each byte removed, the additions below cannot carry into the
            // next byte.
            const std::uint64_t low = word & ~kHighs;
            // Sets the top bit of each byte from A to Z. For 'A' (0x41) the first sum is 0x80 and
            // the second 0x66, so it is marked; for '[' (0x5B) the second reaches 0x80 and rules
            // it out. ~word leaves out bytes from 0x80 up, the parts of longer UTF-8 characters.
            const std::uint64_t upper =
                (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~word & kHighs;
            // The mark 0x80 shifted right by two is 0x20, the bit between upper and lower case:
            // 0x41 becomes 0x61.
            const std::uint64_t folded = word | (upper >> 2);
            std::memcpy(text + at, &folded, 8);
            // Marks zero bytes. A borrow may also mark bytes after the first zero, but never one
            // before it, so only the lowest mark counts.
            const std::uint64_t zero = (word - kOnes) & ~word & kHighs;
            if (zero != 0) {
                // The lowest mark belongs to the first byte in memory, given little-endian order:
                // a zero in byte 3 sets bit 31, and 31 / 8 is 3.
                length = at + std::size_t(std::countr_zero(zero) / 8);
                break;
            }
        }
        return {text, length};
    }

    // The blank after each text keeps a word from matching across two of them. It also makes an
    // entry non-empty even for an empty name, which is how Category and Type tell a filled entry
    // from a new one.
    void AppendLink(std::string& out, const UserBytes& bytes)
    {
        const std::string_view text = Decipher(bytes);
        out.append(text);
        out += ' ';
    }

    const std::string& Category(const CCategoryItem* category)
    {
        // The text pointer is tested too, because a null category is a valid key and equals the
        // initial lastCategory.
        if (lastCategoryText && lastCategory == category)
            return *lastCategoryText;
        auto& text = links[category];
        if (text.empty()) {
            if (category) {
                // Name and blank fit without reallocation, so no clear text stays behind in freed
                // memory.
                text.reserve(std::size_t(category->GetName().Length()) + 1);
                AppendLink(text, category->GetName());
            } else
                text = "unfiled ";
        }
        lastCategory = category;
        lastCategoryText = &text;
        return text;
    }

    // The type's name and, for records that show them, its field names.
    const std::string& Type(const CTypeItem* type, bool withLabels)
    {
        // One type can need two texts, with and without field names, so the address plus one
        // serves as the second key; no other item starts inside the type. The null entry is shared
        // with Category, and both fill it with the same word. Entries go by address and are not
        // refreshed, so items must live on, unchanged, during the search.
        const void* key = type ? reinterpret_cast<const char*>(type) + (withLabels ? 1 : 0) : nullptr;
        if (lastTypeText && lastType == key)
            return *lastTypeText;
        auto& text = links[key];
        if (text.empty()) {
            if (type) {
                // Reserved whole, so that no clear text is left behind in a freed buffer.
                std::size_t size = std::size_t(type->GetName().Length()) + 1;
                for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                    size += std::size_t(type->GetFieldName(i).Length()) + 1;
                text.reserve(size);
                AppendLink(text, type->GetName());
                if (withLabels) {
                    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                        AppendLink(text, type->GetFieldName(i));
                }
            } else {
                text = "unfiled ";
            }
        }
        lastType = key;
        lastTypeText = &text;
        return text;
    }

    // Marks the words the text holds; true once every word was found.
    bool Mark(std::string_view text)
    {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // A word found earlier is skipped, so left drops once per word and reaches zero
            // exactly when all were found. It must start above zero, which Matches ensures by
            // turning away a search without words.
            if (!found[i] && text.find(pieces[i]) != std::string_view::npos) {
                found[i] = 1;
                if (--left == 0)
                    return true;
            }
        }
        return false;
    }

    bool Mark(const UserBytes& bytes) { return Mark(Decipher(bytes)); }
};

CRecordSearch::CRecordSearch(std::wstring_view words) : m_impl(std::make_unique<Impl>())
{
    // Words and texts are compared as UTF-8: a substring of the one is a
    // substring of the other.
    auto& impl = *m_impl;
    // The words are not folded here, while the texts are: a word with a capital A to Z can never
    // match, so callers pass lower case.
    impl.words = WideToUtf8(words);
    std::size_t start = 0;
    while (start <= impl.words.size()) {
        // A missing blank counts as the end of the words. In "a  bc" the ends are 1, 2 and 5: the
        // second piece is empty and skipped, leaving "a" and "bc".
        const std::size_t end = std::min(impl.words.find(' ', start), impl.words.size());
        if (end > start)
            impl.pieces.emplace_back(impl.words.data() + start, end - start);
        start = end + 1;
    }
    impl.found.assign(impl.pieces.size(), 0);
    // Taken once and kept for the whole search; if there is none, no record matches.
    impl.cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    impl.buffer.resize(256);
}

CRecordSearch::~CRecordSearch() = default;

// Goes through category, type, labels, values, notes and attachment name, and stops at the text
// that supplies the last missing word. Different words may be found in different texts. The
// attachment key is not searched.
bool CRecordSearch::Matches(const CRecord& record)
{
    auto& impl = *m_impl;
    if (impl.pieces.empty() || !impl.cipher)
        return false;
    // Words hold no blank and each text is searched alone, so a word matches
    // only within one text. Texts are deciphered only until every word was
    // found.
    std::fill(impl.found.begin(), impl.found.end(), 0);
    impl.left = impl.pieces.size();
    if (impl.Mark(impl.Category(record.GetCategoryItem())))
        return true;
    // Field names count only where the record shows them: the type's here, the record's own
    // further down. With neither a type nor custom fields, the default labels are not searched.
    const bool typeLabels = !record.HasCustomFields() && record.GetTypeItem() != nullptr;
    if (impl.Mark(impl.Type(record.GetTypeItem(), typeLabels)))
        return true;
    if (record.HasCustomFields()) {
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            if (impl.Mark(record.GetFieldLabelBytes(i)))
                return true;
        }
    }
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        if (impl.Mark(record.GetFieldValue(i)))
            return true;
    }
    return impl.Mark(record.GetNotes()) || impl.Mark(record.GetAttachmentName());
}

bool CRecord::MatchesSearch(std::wstring_view words) const
{
    // Splits the words and deciphers category and type anew at each call, so a walk over many
    // records should keep one CRecordSearch instead.
    CRecordSearch search(words);
    return search.Matches(*this);
}

void CRecord::DeriveAddedTime()
{
    std::int64_t seconds = 0;
    if (ParseRecordDate(m_values[kDateField].GetText(), seconds))
        m_addedTime = static_cast<std::int32_t>(seconds);
    else
        m_addedTime = static_cast<std::int32_t>(NowSeconds());
}

bool CRecord::AttachFile(const std::filesystem::path& path)
{
    // The name and key change only once the new file is in place, so the
    // record never names a file its key does not open.
    CRecord staged;
    staged.SetLocalId(GetLocalId());
    CPendingAttachment pending;
    if (!pending.Prepare(staged, path) || !pending.Commit()) {
        CFileLog::Write("Attaching a file failed: " + pending.LastError());
        return false;
    }
    SetAttachmentNameBytes(staged.GetAttachmentName());
    SetAttachmentKeyBytes(staged.GetAttachmentKey());
    SetAttachmentAwaited(false);
    return true;
}

bool CRecord::RemoveAttachment()
{
    const auto file = GetAttachmentFolder() / WideToPath(GetAttachmentFileName());
    std::error_code error;
    const bool removed = std::filesystem::remove(file, error);
    // Looks at the link itself rather than its target, so a link to a missing file still counts as
    // present.
    const bool gone = removed || !std::filesystem::exists(std::filesystem::symlink_status(file, error));
    const bool emptied = SetAttachmentName(L"") && SetAttachmentKey("");
    // A claim awaiting a newer file goes with the one removed.
    SetAttachmentAwaited(false);
    // True only when the file is gone, no filesystem error remained and both texts could be
    // emptied. The error_code overloads make a failed removal come back as false instead of an
    // exception.
    return gone && !error && emptied;
}

void CRecord::MarkViewed()
{
    m_viewedTime = static_cast<std::int32_t>(NowSeconds());
    ++m_viewCount;
}
