#include "items/RecordList.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/TypeItem.h"
#include "items/MersenneTwister.h"
#include "items/UidGenerator.h"
#include "platform/DateParser.h"
#include "platform/SecureMemory.h"

namespace {

// Sort key of one record: the order's value, then the tie breakers. Texts
// are kept as UTF-8, whose byte order is the order of the characters.
struct SortKey {
    int missing = 0;    // 1 when the compared link or date is missing: last in both directions
    std::string folded; // ASCII-folded name (orders 1 and 2)
    std::string exact;  // the name itself, to order case variants
    std::int64_t number = 0;
    std::string description;
    std::string descriptionFolded;
    std::uint32_t duid = 0;
    CRecord* record = nullptr;
};

std::string FoldAscii(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

int Compare(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void FillKey(SortKey& key, CRecord* record, std::int32_t order)
{
    key.record = record;
    record->GetFieldValue(0).GetRawInto(key.description);
    key.descriptionFolded = FoldAscii(key.description);
    key.duid = static_cast<std::uint32_t>(record->GetLocalId());
    switch (order) {
    case kSortByCategory:
    case kSortByType: {
        const CExBaseItem* link = order == kSortByCategory ? static_cast<const CExBaseItem*>(record->GetCategoryItem())
                                                           : static_cast<const CExBaseItem*>(record->GetTypeItem());
        if (link == nullptr) {
            key.missing = 1;
        } else {
            link->GetName().GetRawInto(key.exact);
            key.folded = FoldAscii(key.exact);
        }
        break;
    }
    case kSortByViewCount:
        key.number = record->GetViewCount();
        break;
    case kSortByDate: {
        std::int64_t seconds = 0;
        if (ParseRecordDate(record->GetFieldValue(CRecord::kDateField).GetText(), seconds))
            key.number = seconds;
        else
            key.missing = 1;
        break;
    }
    case kSortByAdded:
        key.number = static_cast<std::uint32_t>(record->GetAddedTime());
        break;
    case kSortByViewed:
        key.number = static_cast<std::uint32_t>(record->GetViewedTime());
        break;
    default:
        break;
    }
}

SortKey MakeKey(CRecord* record, std::int32_t order)
{
    SortKey key;
    FillKey(key, record, order);
    return key;
}

// Three-way comparison of the order's own value, in the normal direction.
int CompareValue(const SortKey& a, const SortKey& b, std::int32_t order)
{
    switch (order) {
    case kSortByName:
        return Compare(a.descriptionFolded, b.descriptionFolded);
    case kSortByCategory:
    case kSortByType:
        if (int c = Compare(a.folded, b.folded))
            return c;
        return Compare(a.exact, b.exact);
    default:
        // Numbers, dates and times: largest first.
        return a.number == b.number ? 0 : (a.number > b.number ? -1 : 1);
    }
}

// a before b: missing values last in both directions, then the order's value
// in the list's direction, then description A to Z, then DUID.
bool Before(const SortKey& a, const SortKey& b, std::int32_t order, bool reversed)
{
    if (a.missing != b.missing)
        return a.missing < b.missing;
    if (!a.missing) {
        int c = CompareValue(a, b, order);
        if (reversed)
            c = -c;
        if (c != 0)
            return c < 0;
    }
    // Order 0 has already compared the folded description in its direction.
    const bool descending = order == kSortByName && reversed;
    int c = Compare(a.descriptionFolded, b.descriptionFolded);
    if (c == 0)
        c = Compare(a.description, b.description);
    if (c != 0)
        return descending ? c > 0 : c < 0;
    return descending ? a.duid > b.duid : a.duid < b.duid;
}

bool ValidOrder(std::int32_t order)
{
    return order >= kSortByName && order <= kSortByViewed;
}

} // namespace

bool RecordSortsBefore(const CRecord& a, const CRecord& b, std::int32_t order, std::int32_t direction)
{
    if (!ValidOrder(order))
        return false;
    return Before(MakeKey(const_cast<CRecord*>(&a), order), MakeKey(const_cast<CRecord*>(&b), order), order,
                  direction != 0);
}

std::int32_t CRecordList::CountMatching(const UID& typeFilter, const UID& categoryFilter) const
{
    std::int32_t count = 0;
    for (auto* item : m_items) {
        if (item != nullptr && static_cast<CRecord*>(item)->MatchesFilter(typeFilter, categoryFilter))
            ++count;
    }
    return count;
}

CRecord* CRecordList::GetMatchingAt(const UID& typeFilter, const UID& categoryFilter, std::int32_t index) const
{
    if (index < 0)
        return nullptr;
    for (auto* item : m_items) {
        auto* record = static_cast<CRecord*>(item);
        if (record != nullptr && record->MatchesFilter(typeFilter, categoryFilter) && index-- == 0)
            return record;
    }
    return nullptr;
}

std::vector<CRecord*> CRecordList::GetMatching(const UID& typeFilter, const UID& categoryFilter) const
{
    std::vector<CRecord*> matching;
    for (auto* item : m_items) {
        auto* record = static_cast<CRecord*>(item);
        if (record != nullptr && record->MatchesFilter(typeFilter, categoryFilter))
            matching.push_back(record);
    }
    return matching;
}

void CRecordList::RemoveRecord(const CRecord* record)
{
    if (record == nullptr)
        return;
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const CBaseItem* item) {
        return item != nullptr && item->GetLocalId() == record->GetLocalId();
    });
    if (it == m_items.end())
        return;
    auto* own = static_cast<CRecord*>(*it);
    if (own->HasAttachment())
        own->RemoveAttachment();
    m_items.erase(it);
    if (m_owner != nullptr)
        m_owner->Destroy(own);
}

void CRecordList::DeleteRecord(CRecord* record)
{
    if (record == nullptr)
        return;
    if (record->HasAttachment())
        record->RemoveAttachment();
    record->SetDeleted(true);
}

CRecord* CRecordList::FindByDUID(std::int32_t duid) const
{
    return static_cast<CRecord*>(FindByLocalId(duid));
}

CRecord* CRecordList::FindNamed(const RecordRef& ref) const
{
    CRecord* at = ref.duid != 0 ? FindByDUID(ref.duid) : nullptr;
    if (at != nullptr && at->GetUid() == ref.uid)
        return at;
    return static_cast<CRecord*>(FindByUID(ref.uid));
}

RecordRef RecordRef::Of(const CRecord& record)
{
    return {record.GetLocalId(), record.GetUid()};
}

std::unordered_set<std::int32_t> CRecordList::GetDUIDs() const
{
    std::unordered_set<std::int32_t> duids;
    duids.reserve(m_items.size());
    for (const auto* item : m_items) {
        if (item != nullptr)
            duids.insert(item->GetLocalId());
    }
    return duids;
}

std::int32_t CRecordList::GenerateDUID() const
{
    return DrawFreeDUID(*this);
}

namespace {

// One record in a sort: everything the comparison needs in 40 contiguous
// bytes, so most comparisons never leave the array. The descriptions lie in
// one arena that is wiped afterwards.
struct SortEntry {
    std::int64_t value;   // the order's value, turned so that smaller sorts first
    std::uint64_t prefix; // the first 8 bytes of the folded description
    CRecord* record;
    std::uint32_t offset; // the description in the arena
    std::uint32_t length;
    std::uint32_t duid;
    std::uint32_t missing;
};

std::uint64_t FoldedPrefix(std::string_view text)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint8_t c = i < text.size() ? std::uint8_t(text[i]) : 0;
        if (c >= 'A' && c <= 'Z')
            c = std::uint8_t(c - 'A' + 'a');
        prefix = (prefix << 8) | c;
    }
    return prefix;
}

int CompareFolded(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t x = std::uint8_t(a[i]), y = std::uint8_t(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = std::uint8_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = std::uint8_t(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The rank of each category or type by folded, then exact name: equal names
// share a rank, so the description decides between their records.
std::unordered_map<const CExBaseItem*, std::int64_t> RankLinks(const std::vector<const CExBaseItem*>& links)
{
    std::vector<std::pair<std::string, const CExBaseItem*>> names;
    names.reserve(links.size());
    for (const auto* link : links)
        names.emplace_back(link->GetName().GetRaw(), link);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        if (const int c = CompareFolded(a.first, b.first))
            return c < 0;
        return a.first < b.first;
    });
    std::unordered_map<const CExBaseItem*, std::int64_t> ranks;
    std::int64_t rank = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && names[i].first != names[i - 1].first)
            ++rank;
        ranks[names[i].second] = rank;
    }
    for (auto& name : names)
        SecureClear(name.first);
    return ranks;
}

// As ParseRecordDate, straight from the deciphered UTF-8: a character
// outside ASCII fails the parse either way.
bool ParseDateField(const CRecord& record, const CBlowfish* cipher, std::string& text, std::int64_t& seconds)
{
    text.clear();
    if (cipher == nullptr)
        return false;
    const auto& date = record.GetFieldValue(CRecord::kDateField);
    cipher->DecryptAppend(date.Data(), std::size_t(date.Length()), text);
    for (auto& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '\x7F';
    }
    const auto parsed = ParseDateText(std::string_view(text));
    if (!parsed)
        return false;
    seconds = ParsedDateCivilSeconds(*parsed);
    return true;
}

// The added and viewed orders.
template <typename Describe, typename Before>
void SortByTime(std::vector<CBaseItem*>& items, std::int32_t order, bool reversed, Describe& describe, Before& before)
{
    // Times are 32 bits: each record's time and its index make one 64-bit key,
    // and only records with equal times are compared by description.
    std::vector<CRecord*> records;
    std::vector<std::uint64_t> keys;
    records.reserve(items.size());
    keys.reserve(items.size());
    std::size_t empty = 0;
    const auto count = items.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 8 < count && items[i + 8] != nullptr) {
            const auto* ahead = reinterpret_cast<const char*>(items[i + 8]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        auto* record = static_cast<CRecord*>(items[i]);
        if (record == nullptr) {
            ++empty;
            continue;
        }
        const auto time = static_cast<std::uint32_t>(order == kSortByAdded ? record->GetAddedTime()
                                                                            : record->GetViewedTime());
        // Latest first unless reversed.
        const std::uint32_t key = reversed ? time : ~time;
        keys.push_back((std::uint64_t(key) << 32) | records.size());
        records.push_back(record);
    }
    std::sort(keys.begin(), keys.end());
    items.clear();
    std::vector<SortEntry> tied;
    for (std::size_t run = 0; run < keys.size();) {
        std::size_t end = run + 1;
        while (end < keys.size() && (keys[end] >> 32) == (keys[run] >> 32))
            ++end;
        if (end - run == 1) {
            items.push_back(records[std::uint32_t(keys[run])]);
        } else {
            tied.clear();
            for (std::size_t i = run; i < end; ++i) {
                SortEntry entry{};
                entry.record = records[std::uint32_t(keys[i])];
                entry.duid = static_cast<std::uint32_t>(entry.record->GetLocalId());
                describe(entry);
                tied.push_back(entry);
            }
            std::sort(tied.begin(), tied.end(), before);
            for (const auto& entry : tied)
                items.push_back(entry.record);
        }
        run = end;
    }
    items.insert(items.end(), empty, nullptr);
}

} // namespace

void CRecordList::SetSortOrder(std::int32_t order, std::int32_t direction)
{
    m_sortOrder = order;
    m_sortDirection = direction;
    if (!ValidOrder(order))
        return;
    const bool reversed = direction != 0;
    const bool byLink = order == kSortByCategory || order == kSortByType;
    auto linkOf = [order](const CRecord* record) -> const CExBaseItem* {
        if (order == kSortByCategory)
            return record->GetCategoryItem();
        return record->GetTypeItem();
    };
    // One entry per record, each text deciphered once.
    std::vector<SortEntry> entries;
    entries.reserve(m_items.size());
    std::string arena;
    arena.reserve(m_items.size() * 24);
    std::size_t empty = 0;
    std::string scratch;
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    auto describe = [&](SortEntry& entry) {
        const auto& description = entry.record->GetFieldValue(0);
        const std::size_t start = arena.size();
        if (cipher)
            cipher->DecryptAppend(description.Data(), std::size_t(description.Length()), arena);
        entry.offset = static_cast<std::uint32_t>(start);
        entry.length = static_cast<std::uint32_t>(arena.size() - start);
        entry.prefix = FoldedPrefix(std::string_view(arena).substr(start));
    };
    // Most records are placed by their value and the first block of their
    // description; the whole description is read only where those tie.
    auto prefixOnly = [&](SortEntry& entry) {
        const auto& description = entry.record->GetFieldValue(0);
        std::uint8_t block[8] = {};
        if (cipher && description.Data() != nullptr && description.Length() >= 8)
            BlowfishDecryptBuffer(cipher->State(), description.Data(), block, 8);
        const auto* end = std::find(block, block + 8, std::uint8_t(0));
        entry.prefix = FoldedPrefix(std::string_view(reinterpret_cast<const char*>(block), std::size_t(end - block)));
        SecureZero(block, sizeof(block));
    };
    // Times rarely tie: their descriptions wait until two records do.
    const bool withPrefix = order != kSortByAdded && order != kSortByViewed;
    std::vector<const CExBaseItem*> links(byLink ? m_items.size() : 0);
    // Equal ciphertexts hold equal texts under one key, so each distinct date
    // is deciphered and parsed once; many records share a date.
    struct DateValue {
        bool parsed;
        std::int64_t seconds;
    };
    std::unordered_map<std::string_view, DateValue> dates;
    if (order == kSortByDate)
        dates.reserve(4096);
    // Records lie far apart in memory: the next ones are fetched ahead.
    const auto count = m_items.size();
    for (std::size_t i = 0; i < count && withPrefix; ++i) {
        if (i + 8 < count && m_items[i + 8] != nullptr) {
            const auto* ahead = static_cast<const CRecord*>(m_items[i + 8]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(&ahead->GetFieldValue(0));
            if (order == kSortByDate)
                __builtin_prefetch(&ahead->GetFieldValue(CRecord::kDateField));
        }
        if (i + 4 < count && m_items[i + 4] != nullptr)
            __builtin_prefetch(static_cast<const CRecord*>(m_items[i + 4])->GetFieldValue(0).Data());
        auto* item = m_items[i];
        if (item == nullptr) {
            ++empty;
            continue;
        }
        auto* record = static_cast<CRecord*>(item);
        SortEntry entry{};
        entry.record = record;
        entry.duid = static_cast<std::uint32_t>(record->GetLocalId());
        std::int64_t value = 0;
        switch (order) {
        case kSortByName:
            break;
        case kSortByCategory:
        case kSortByType:
            // The link for now; its rank once every link is known.
            links[entries.size()] = linkOf(record);
            entry.missing = links[entries.size()] == nullptr ? 1 : 0;
            break;
        case kSortByDate: {
            const auto& date = record->GetFieldValue(CRecord::kDateField);
            const std::string_view cipherText(reinterpret_cast<const char*>(date.Data()),
                                              date.Data() ? std::size_t(date.Length()) : 0);
            auto [known, added] = dates.try_emplace(cipherText, DateValue{false, 0});
            if (added)
                known->second.parsed = ParseDateField(*record, cipher.get(), scratch, known->second.seconds);
            if (known->second.parsed)
                value = -known->second.seconds; // largest first
            else
                entry.missing = 1;
            break;
        }
        case kSortByViewCount:
            value = -std::int64_t(record->GetViewCount());
            break;
        case kSortByAdded:
            value = -std::int64_t(static_cast<std::uint32_t>(record->GetAddedTime()));
            break;
        case kSortByViewed:
            value = -std::int64_t(static_cast<std::uint32_t>(record->GetViewedTime()));
            break;
        default:
            break;
        }
        entry.value = reversed ? -value : value;
        if (withPrefix)
            prefixOnly(entry);
        entries.push_back(entry);
    }

    SecureClear(scratch);
    if (byLink) {
        links.resize(entries.size());
        std::vector<const CExBaseItem*> distinct;
        std::unordered_map<const CExBaseItem*, std::int64_t> seen;
        for (const auto* link : links) {
            if (link != nullptr && seen.emplace(link, 0).second)
                distinct.push_back(link);
        }
        const auto ranks = RankLinks(distinct);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (links[i] != nullptr) {
                const std::int64_t rank = ranks.at(links[i]);
                entries[i].value = reversed ? -rank : rank;
            }
        }
    }

    // Missing values last in both directions, then the order's value, then
    // the description A to Z (Z to A for the name order reversed), then DUID.
    auto valueBefore = [](const SortEntry& a, const SortEntry& b) {
        if (a.missing != b.missing)
            return a.missing < b.missing;
        return a.value < b.value;
    };
    const bool descending = order == kSortByName && reversed;
    auto before = [&](const SortEntry& a, const SortEntry& b) {
        if (valueBefore(a, b))
            return true;
        if (valueBefore(b, a))
            return false;
        int c = a.prefix == b.prefix ? 0 : (a.prefix < b.prefix ? -1 : 1);
        if (c == 0) {
            const std::string_view x(arena.data() + a.offset, a.length), y(arena.data() + b.offset, b.length);
            c = CompareFolded(x, y);
            if (c == 0)
                c = x.compare(y);
        }
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return descending ? a.duid > b.duid : a.duid < b.duid;
    };
    auto keyBefore = [&](const SortEntry& a, const SortEntry& b) {
        if (valueBefore(a, b))
            return true;
        if (valueBefore(b, a) || !withPrefix)
            return false;
        return descending ? a.prefix > b.prefix : a.prefix < b.prefix;
    };
    if (!withPrefix) {
        SortByTime(m_items, order, reversed, describe, before);
        SecureClear(arena);
        return;
    }
    std::sort(entries.begin(), entries.end(), keyBefore);
    for (auto run = entries.begin(); run != entries.end();) {
        auto end = run + 1;
        while (end != entries.end() && !keyBefore(*run, *end))
            ++end;
        if (end - run > 1) {
            for (auto it = run; it != end; ++it)
                describe(*it);
            std::sort(run, end, before);
        }
        run = end;
    }
    SecureClear(arena);
    m_items.clear();
    for (const auto& entry : entries)
        m_items.push_back(entry.record);
    m_items.insert(m_items.end(), empty, nullptr);
}

void CRecordList::InsertSorted(CRecord* record)
{
    if (record == nullptr)
        return;
    if (!ValidOrder(m_sortOrder)) {
        m_items.push_back(record);
        return;
    }
    // The list is sorted, so a binary search finds the place with a few
    // decipherments instead of a walk over the whole list.
    const SortKey key = MakeKey(record, m_sortOrder);
    const bool reversed = m_sortDirection != 0;
    // Ties with the new record go after it: only records strictly before it
    // by the order's own value and description stay in front.
    auto ordersBefore = [&](const CBaseItem* item) {
        if (item == nullptr)
            return false;
        SortKey other = MakeKey(static_cast<CRecord*>(const_cast<CBaseItem*>(item)), m_sortOrder);
        other.duid = key.duid; // the DUID does not place a new record
        return Before(other, key, m_sortOrder, reversed);
    };
    const auto place = std::partition_point(m_items.begin(), m_items.end(), ordersBefore);
    m_items.insert(place, record);
}

bool ParseRecordDate(std::wstring_view text, std::int64_t& seconds)
{
    const auto parsed = ParseDateText(text);
    if (!parsed)
        return false;
    seconds = ParsedDateCivilSeconds(*parsed);
    return true;
}

namespace {

// One candidate DUID, not yet checked against the ones in use. The node
// number keeps DUIDs of different machines apart; the time, a random part
// and a counter keep them apart within one, even under a clock that stands
// still. No sleep between tries: the caller checks the DUIDs in use, so a
// repeat is simply drawn again.
std::int32_t DrawDUIDCandidate()
{
    static std::mutex mutex;
    static std::uint16_t node = 0;
    static std::uint32_t counter = 0;
    std::uint32_t number;
    {
        std::lock_guard lock(mutex);
        MtSeed(static_cast<std::uint32_t>(GetTimeNanoseconds()));
        const auto randomPart = static_cast<std::uint16_t>(MtNext() % 65535);
        if (node == 0)
            node = GetNodeId();
        number = (std::uint32_t(node) << 16) | (std::uint32_t(randomPart) << 8) |
                 (static_cast<std::uint32_t>(GetTimeNanoseconds()) + counter++);
    }
    while (number > 2147483647u)
        number -= 2147483647u;
    return static_cast<std::int32_t>(number);
}

// Any number from 1 to 2147483647, from the same generator.
std::int32_t DrawAnyDUID()
{
    return static_cast<std::int32_t>(MtNext() % 2147483647u) + 1;
}

// The usual number ORs the node, the random part and the time together, so a
// node number with most bits set leaves it few values (about 65,000 for
// 0x7fff): a vault with more records than that would draw for ever. Past a
// run of numbers in use, the draw takes the whole range.
constexpr int kUsualDrawTries = 64;

template <typename Taken> std::int32_t DrawDUID(Taken taken)
{
    for (int tries = 0;; ++tries) {
        const std::int32_t duid = tries < kUsualDrawTries ? DrawDUIDCandidate() : DrawAnyDUID();
        if (duid != 0 && !taken(duid))
            return duid;
    }
}

} // namespace

std::int32_t DrawFreeDUID(const CRecordList& list)
{
    return DrawDUID([&list](std::int32_t duid) { return list.FindByDUID(duid) != nullptr; });
}

std::int32_t DrawFreeDUID(const std::function<bool(std::int32_t)>& taken)
{
    return DrawDUID(taken);
}

std::int32_t DrawFreeDUID(std::unordered_set<std::int32_t>& taken)
{
    const std::int32_t duid = DrawDUID([&taken](std::int32_t candidate) { return taken.count(candidate) != 0; });
    taken.insert(duid);
    return duid;
}
