/*
 * Loads a database file of the previous generation and hands out its records, types and
 * categories. Load and LoadFromMemory first empty the object, and a load ends in Finish, which
 * keeps the result code and drops everything on failure. ReadArchive follows the stored order:
 * header, records, types and, from file schema 5 on, categories. Each new object is created in
 * m_store, filled by Serialize and decoded from its image. The lists hold bare pointers into
 * m_store, so they are good only until the next Clear. The key must be in the password key holder
 * before a load starts.
 */
#include "storage/LegacyDatabase.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <limits>

#include "items/Blowfish.h"
#include "items/PasswordKeyHolder.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "storage/LegacyArchive.h"
#include "storage/LegacyImage.h"

namespace TWKDB7 {

namespace {

// Runs its action when the scope ends, on every path out.
template <typename Action> class CScopeExit {
public:
    explicit CScopeExit(Action action) : m_action(std::move(action)) {}
    ~CScopeExit()
    {
        if (m_armed)
            m_action();
    }
    // A copy would run the action a second time at the end of its own scope.
    CScopeExit(const CScopeExit&) = delete;
    CScopeExit& operator=(const CScopeExit&) = delete;
    void Dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

int CodeFor(ArchiveError error)
{
    switch (error) {
    case ArchiveError::None:
        return kLoadOk;
    case ArchiveError::Truncated:
        return kLoadTruncated;
    case ArchiveError::BadLength:
        return kLoadBadLength;
    case ArchiveError::BadClassName:
        return kLoadBadClassName;
    case ArchiveError::UnknownClass:
        return kLoadUnknownClass;
    case ArchiveError::BadIndex:
        return kLoadBadIndex;
    }
    // A value matched by no case still has to count as a failure, so it must not become kLoadOk.
    return kLoadTruncated;
}

// Must agree with the branches of CBaseItem::DecodeImage: schemas up to 2 and schema 4 take the
// early decoding there and never get their check word tested.
bool IsCurrentLayout(int objectSchema)
{
    return objectSchema == 3 || objectSchema >= 5;
}

// Tallies of the check words of the images whose content the password
// decides, to tell a wrong password from a damaged item.
struct CheckWordTally {
    std::size_t enciphered = 0;
    std::size_t encipheredValid = 0;
    // Also counts images too short to hold an enciphered block, so it can exceed the difference of
    // the two counts above.
    std::size_t invalid = 0;
};

} // namespace

// Returns string literals: the caller may keep the pointer and must not free it.
const char* DescribeLoadCode(int code)
{
    switch (code) {
    case kLoadOk:
        return "loaded";
    case kLoadLockTimeout:
        return "the database mutex was not obtained in time";
    case kLoadTruncated:
        return "the file ends early";
    case kLoadBadLength:
        return "a length or count runs past the end of the file";
    case kLoadBadClassName:
        return "a class name is too long";
    case kLoadUnknownClass:
        return "the file names an unknown class";
    case kLoadBadIndex:
        return "the file refers to an object or class it does not hold";
    case kLoadWrongPassword:
        return "the password does not open this database";
    case kLoadCannotRead:
        return "the file cannot be read";
    case kLoadTooLarge:
        return "the file is too large";
    default:
        return "unknown failure";
    }
}

CDatabaseObj7::CDatabaseObj7(std::shared_ptr<ILoadLock> lock) : m_lock(std::move(lock)) {}

CDatabaseObj7::~CDatabaseObj7() = default;

// Leaves the path, the last code, the failure offset and the damage count alone, so that after a
// failed load the caller can still ask what happened and where.
void CDatabaseObj7::Clear()
{
    m_records.RemoveAll();
    m_types.RemoveAll();
    m_categories.RemoveAll();
    // Destroys the items, so pointers taken from the lists earlier dangle from here on.
    m_store.clear();
    m_checkValue.fill(0);
    m_headerValueA = 0;
    m_fileSchema = 9;
    m_headerWordB = 0;
    m_headerValueC = 0;
    m_headerValueD = 0;
    m_headerText.clear();
}

// Items keep 32-bit times. Clamping makes a clock past January 2038 yield 2147483647 instead of
// wrapping to a negative time, and a clock reading of -1 becomes 0.
std::int32_t CDatabaseObj7::Now() const
{
    const std::int64_t now = m_clock ? m_clock() : std::int64_t(std::time(nullptr));
    return std::int32_t(std::clamp<std::int64_t>(now, 0, std::numeric_limits<std::int32_t>::max()));
}

bool CDatabaseObj7::LoadForImport(const std::filesystem::path& file, std::string_view password,
                                  const CRecordList*& records, const CTypesList*& types,
                                  const CCategoryList*& categories)
{
    CPasswordKeyHolder& holder = GetPasswordKeyHolder();
    holder.SetPassword(password);
    // The key must not outlive the reading, whatever way it ends.
    CScopeExit clearKey([&holder] { holder.SetPassword({}); });
    if (Load(file) != kLoadOk)
        return false;
    // These point at the member lists themselves, so a later load changes what the caller sees
    // through them.
    records = &m_records;
    types = &m_types;
    categories = &m_categories;
    return true;
}

int CDatabaseObj7::Load(const std::filesystem::path& path)
{
    // Runs before the wait, so a load that times out leaves no items of an earlier one behind.
    Clear();
    m_failureOffset = 0;
    m_damagedImages = 0;
    bool locked = false;
    if (m_lock) {
        switch (m_lock->Wait(kLockTimeout)) {
        case ILoadLock::WaitResult::TimedOut:
            return Finish(kLoadLockTimeout);
        case ILoadLock::WaitResult::Taken:
            locked = true;
            break;
        case ILoadLock::WaitResult::Unavailable:
            break;
        }
    }
    // Only a wait that returned Taken may be paired with Release; after Unavailable the load goes
    // on without owning anything. The guard fires after Finish has run, so the lists are settled
    // before the mutex is free.
    CScopeExit release([this, locked] {
        if (locked)
            m_lock->Release();
    });
    m_path = path;
    return Finish(ReadFile(path));
}

// GetPath keeps the value of an earlier Load, since there is no file here.
int CDatabaseObj7::LoadFromMemory(std::span<const std::uint8_t> data)
{
    Clear();
    m_failureOffset = 0;
    m_damagedImages = 0;
    return Finish(ReadArchive(data));
}

int CDatabaseObj7::Finish(int code)
{
    m_lastLoadCode = code;
    // Nothing of a failed load is handed out, least of all texts deciphered
    // with a wrong key.
    if (code != kLoadOk)
        Clear();
    return code;
}

int CDatabaseObj7::ReadFile(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Has to come before the test of error, because looking up a missing file can set error as
    // well. A missing file counts as an empty database.
    if (status.type() == std::filesystem::file_type::not_found)
        return kLoadOk;
    if (error || !std::filesystem::is_regular_file(status))
        return kLoadCannotRead;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return kLoadCannotRead;
    // Tested before the buffer is allocated. A file of exactly 536870912 bytes still passes.
    if (size > kMaxFileSize)
        return kLoadTooLarge;

    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kLoadCannotRead;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    // A file that shrank after its size was taken yields fewer bytes and is refused rather than
    // parsed with zeros at its end.
    if (std::size_t(in.gcount()) != data.size())
        return kLoadCannotRead;
    const int code = ReadArchive(data);
    // Serialize copies each image into its item, so the items do not depend on this buffer.
    SecureZero(data.data(), data.size());
    return code;
}

// The returned pointer stays valid while m_store grows, because only the owning pointers move, not
// the items.
CBaseItem* CDatabaseObj7::NewItem(ItemClass itemClass)
{
    // A provisional modification time: Serialize replaces it for objects of schema 6 and later,
    // which store their own.
    const std::int32_t now = Now();
    std::unique_ptr<CBaseItem> item;
    switch (itemClass) {
    case ItemClass::BaseItem:
        item = std::make_unique<CBaseItem>(now);
        break;
    case ItemClass::Category:
        item = std::make_unique<CCategory>(now);
        break;
    case ItemClass::CategoryItem:
        item = std::make_unique<CCategoryItem>(now);
        break;
    case ItemClass::TypeItem:
        item = std::make_unique<CTypeItem>(now);
        break;
    case ItemClass::Record:
        item = std::make_unique<CRecord>(now);
        break;
    }
    m_store.push_back(std::move(item));
    return m_store.back().get();
}

int CDatabaseObj7::ReadArchive(std::span<const std::uint8_t> data)
{
    CBlowfish keyed(std::string_view{});
    ImageContext context;
    // Without a key the images are decoded as they are stored.
    if (keyed.LoadPasswordKey())
        context.cipher = &keyed;

    CLegacyArchive archive(data, std::vector<std::string>(std::begin(kItemClassNames), std::end(kItemClassNames)));
    auto failed = [&] {
        // Taken here because the archive is gone by the time Finish runs.
        m_failureOffset = archive.FailureOffset();
        return CodeFor(archive.Error());
    };

    // The schema has to be known before the rest of the header can be read, since it decides
    // whether a text follows. A file of schema 4 has a header of 40 + 4 + 2 + 2 + 4 + 4 = 56
    // bytes.
    if (!archive.ReadFixed(m_checkValue) || !archive.ReadU32(m_headerValueA) || !archive.ReadU16(m_fileSchema))
        return failed();
    if (m_fileSchema >= 5 && !archive.ReadString(m_headerText))
        return failed();
    if (!archive.ReadU16(m_headerWordB) || !archive.ReadU32(m_headerValueC) || !archive.ReadU32(m_headerValueD))
        return failed();

    // Field counts follow the file's schema, whatever each class stored.
    context.fileSchema = m_fileSchema;
    // The value 6 also tells the current-layout decoders of types and records to fill entry 9
    // themselves, so it cannot be changed here alone.
    context.textCount = m_fileSchema >= 6 ? kTextCount : 6;

    CheckWordTally tally;
    auto readList = [&](CObjectList& list) {
        std::uint32_t count = 0;
        // Every entry takes at least its 16-bit tag.
        if (!archive.ReadCount(count, 2))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            CLegacyArchive::ObjectEntry entry;
            if (!archive.ReadObjectEntry(entry))
                return false;
            if (entry.kind == CLegacyArchive::EntryKind::Null) {
                // Keeps the entry's place. Types and categories lose their null entries after
                // reading, but the record list keeps them, so its users must expect null.
                list.Add(nullptr);
                continue;
            }
            if (entry.kind == CLegacyArchive::EntryKind::Existing) {
                // The item was read and decoded at its first appearance. It is neither decoded nor
                // tallied again, and one item can stand in several places.
                list.Add(m_store.at(entry.object).get());
                continue;
            }
            // The cast relies on the archive numbering its classes as ItemClass does.
            CBaseItem* item = NewItem(static_cast<ItemClass>(entry.classId));
            // The position is that of the item just created, so this must precede any further
            // NewItem.
            archive.BindObject(entry.index, m_store.size() - 1);
            if (!item->Serialize(archive, entry.schema))
                return false;
            // Needs the complete image, so it follows Serialize. It also sets the check word state
            // tested below.
            item->DecodeImage(entry.schema, context);
            if (IsCurrentLayout(entry.schema)) {
                const bool valid = item->GetCheckWordState() == CheckWordState::Valid;
                if (!valid)
                    ++tally.invalid;
                // Only images with at least one whole block say anything about the key. One of 29
                // bytes has 7 left after offset 22 and does not count; one of 30 bytes does.
                if (EncipheredLength(item->GetImage().size(), kCurrentLayoutCipherStart) > 0) {
                    ++tally.enciphered;
                    tally.encipheredValid += valid ? 1 : 0;
                }
            }
            // Asked only after Serialize, which takes over the stored identifier of objects from
            // schema 6 on.
            if (auto* record = dynamic_cast<CRecord*>(item); record && !record->HasOwnIdentifierFromFile()) {
                if (m_uidGenerator)
                    record->SetOwnIdentifier(m_uidGenerator(), false);
            }
            list.Add(item);
        }
        return true;
    };

    // The lists lie one after the other in the file, so this order cannot be changed.
    if (!readList(m_records) || !readList(m_types))
        return failed();
    if (m_fileSchema >= 5 && !readList(m_categories))
        return failed();

    // A wrong key turns every enciphered image into noise that matches its
    // check word once in 65536 times; a right key leaves all but damaged
    // images matching. A file whose words were taken over the stored bytes
    // matches under any key: its texts then tell nothing here.
    if (tally.enciphered > 0 && tally.encipheredValid == 0)
        return kLoadWrongPassword;
    // With ten enciphered images, nine valid and one not, the load succeeds and reports one
    // damaged image; with none of the ten valid it has already ended above.
    m_damagedImages = tally.invalid;

    if (m_fileSchema < 5) {
        // Types of the oldest files keep only their base fields and name;
        // those without an identifier go.
        std::vector<const CBaseItem*> rebuilt;
        for (const CBaseItem* old : m_types) {
            if (old == nullptr || UidIsZero(old->GetIdentifier()))
                continue;
            // The new item is appended to m_store and the old one stays there until Clear, so
            // copying from it is sound.
            auto* type = static_cast<CTypeItem*>(NewItem(ItemClass::TypeItem));
            type->RebuildFrom(*old);
            rebuilt.push_back(type);
        }
        m_types.Items() = std::move(rebuilt);
    }
    // Only types and categories are sorted; records stay in file order.
    for (CObjectList* list : {static_cast<CObjectList*>(&m_types), static_cast<CObjectList*>(&m_categories)}) {
        auto& items = list->Items();
        items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
        SortLegacyItemsByName(items);
    }
    return kLoadOk;
}

std::string LegacyTextToUtf8(std::string_view text)
{
    return WideToUtf8(AnsiToWide(text));
}

// The keys are made once per item, so the comparison itself converts nothing. Both the lowering of
// case and the collation depend on the locale set when this runs.
void SortLegacyItemsByName(std::vector<const CBaseItem*>& items)
{
    struct Keyed {
        std::wstring key;
        const CBaseItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    // Inserting each item before the first one that collates equal or after
    // it is a stable sort of the reversed sequence.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // A null item gets an empty key and takes part in the sort like a nameless one.
        std::wstring key = *it ? AnsiToWide((*it)->GetName()) : std::wstring();
        for (auto& c : key)
            c = wchar_t(std::towlower(wint_t(c)));
        keyed.push_back({std::move(key), *it});
    }
    // Given A1, B, A2, where A1 and A2 have equal names, the reversed sequence is A2, B, A1 and
    // the result A2, A1, B.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return std::wcscoll(a.key.c_str(), b.key.c_str()) < 0; });
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = keyed[i].item;
}

} // namespace TWKDB7
