// The merge of a protected archive's items into the vault.

#include <cerrno>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "exchange/ImportStaging.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextFields.h"
#include "exchange/TwxImporter.h"
#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/DateTimeOffset.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

// Hashes a UID through its hexadecimal text, so equal identifiers get equal hashes. Only the
// record index of the merge needs it; the category and type maps are ordered.
struct UidHash {
    std::size_t operator()(const UID& uid) const { return std::hash<std::string>()(UidToHexString(uid)); }
};

// How an archive category or type meets the vault.
enum class Match {
    Update,  // the vault's item of the same identifier (and name): revived, content only when overwriting
    MapOnly, // a live item of the same name under another identifier stands in for it
    Create   // a new item (with the archive identifier or, when that is taken, a new one)
};

// Chooses the Match and sets both outputs: `found` is the vault's item, null for Create, and
// `newUid` matters only for Create. The name is looked up before the identifier. Say the archive
// has "Work" under A: a vault "Work" under B gives MapOnly, while a vault without "Work" but with
// A in use under another name gives Create with a generated identifier, which leaves that other
// item alone.
template <typename Item, typename List>
Match MatchNamed(List& list, bool builtIn, const UID& uid, const std::wstring& name, Item*& found, UID& newUid)
{
    found = nullptr;
    newUid = uid;
    // Built-in items are known by identifier alone, so one that was renamed in the vault still
    // matches. An absent one is created under the archive's identifier.
    if (builtIn) {
        found = list.FindByUID(uid);
        return found ? Match::Update : Match::Create;
    }
    if (Item* named = list.FindByName(name)) {
        found = named;
        return named->GetUid() == uid ? Match::Update : Match::MapOnly;
    }
    // A zero identifier could not be resolved when records are linked, and a taken one would put
    // two items under the same identifier.
    if (UidIsZero(uid) || list.FindByUID(uid) != nullptr)
        newUid = GenerateUid();
    return Match::Create;
}

// Eight bytes of signature; the array also holds the terminating zero, hence the "- 1" and the
// explicit lengths in the comparison.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// An icon the icon lists can draw: a PNG file.
bool IsPngFile(const fs::path& path)
{
    // Binary mode keeps the line-end bytes of the signature as they are. A file that cannot be
    // opened or is shorter than eight bytes fails the read and counts as no PNG.
    std::ifstream in(path, std::ios::binary);
    char head[sizeof kPngSignature - 1] = {};
    return in.read(head, sizeof head) &&
           std::string_view(head, sizeof head) == std::string_view(kPngSignature, sizeof head);
}

// Returns false in every case, so a caller can tell the person and refuse the whole import in one
// return statement.
bool RefuseIcon(std::int32_t icon)
{
    LogPrintf("Import: custom icon %d is no PNG image within the bound; nothing was imported", icon);
    ShowMessage(kMsgImportIconRefused, {std::to_wstring(icon), GroupedNumber(kMaxImportedIconBytes)});
    return false;
}

// Shared by matched and new items. A match may be an item marked deleted, and the import brings it
// back even when its content is not overwritten.
void Revive(CBaseItem& item)
{
    item.SetDeleted(false);
    item.SetSynced(false);
    item.Touch();
}

} // namespace

// The state of one merge, used while the vault is locked; what the references name belongs to the
// callers. categoryMap and typeMap must be complete before records are linked. They hold only
// identifiers that differ in the vault; one without an entry stands for itself.
struct CTwxImporter::ArchiveMerge {
    CTwxImporter& importer;
    CDatabaseObj& db;
    CImportStaging& staging;
    const std::set<std::int32_t>& stagedIcons;
    std::map<std::string, int>& counts;
    std::map<UID, UID> categoryMap;
    std::map<UID, UID> typeMap;
    std::map<std::int32_t, std::int32_t> iconMap;

    // A custom icon of the archive: the local number it gets (deciphered
    // once per merge), or `unchanged` when it could not be deciphered.
    std::int32_t BringIcon(std::int32_t icon, std::int32_t unchanged, bool replacing)
    {
        if (icon < kFirstCustomIcon)
            return icon;
        // Counts uses, not files: a custom icon used by three types adds three here but at most
        // one to the added or updated icons.
        ++counts[ImportCounter::kIconInput];
        if (const std::int32_t local = FindImportedIconId(iconMap, icon); local != 0)
            return local;
        // No staged file, so the caller's fallback stands: a type keeps the icon it has, a record
        // keeps the number the archive gave.
        if (stagedIcons.count(icon) == 0)
            return unchanged;
        const std::int32_t local = importer.ChooseLocalIconId(icon);
        // The icon file is moved into place only at Commit, so the folder does not show this
        // number as taken yet. Without the reservation a second icon could be planned onto the
        // same path.
        importer.m_reservedIcons.insert(local);
        staging.PlanMove(StagedIconName(icon), importer.m_folders.icons / (std::to_string(local) + ".png"));
        iconMap[icon] = local;
        ++counts[replacing ? ImportCounter::kIconUpdate : ImportCounter::kIconAdd];
        return local;
    }

    bool MergeCategory(const ImportedArchiveCategory& item, bool overwrite);
    bool MergeType(const ImportedArchiveType& item, bool overwrite);
    bool SetTypeContent(CTypeItem& type, const ImportedArchiveType& item, bool replacing);
};

// False stops the whole import. Update leaves no map entry because the identifier is the same on
// both sides; MapOnly and a Create under a generated identifier record one. The item that stands
// in under MapOnly is neither changed nor counted.
bool CTwxImporter::ArchiveMerge::MergeCategory(const ImportedArchiveCategory& item, bool overwrite)
{
    CCategoryList& list = db.GetCategoryList();
    CCategoryItem* found = nullptr;
    UID uid;
    switch (MatchNamed(list, CCategoryList::IsDefaultCategoryUid(item.uid), item.uid, item.name, found, uid)) {
    case Match::Update:
        // Without overwriting, a built-in category that was renamed in the vault keeps that name.
        if (overwrite && !found->SetName(item.name))
            return false;
        Revive(*found);
        ++counts[ImportCounter::kCatUpdate];
        return true;
    case Match::MapOnly:
        categoryMap[item.uid] = found->GetUid();
        return true;
    case Match::Create:
        break;
    }
    auto category = std::make_shared<CCategoryItem>();
    if (!category->SetName(item.name))
        return false;
    category->SetUid(uid);
    Revive(*category);
    if (db.AddCategoryItem(category) == nullptr)
        return false;
    if (uid != item.uid)
        categoryMap[item.uid] = uid;
    ++counts[ImportCounter::kCatAdd];
    return true;
}

// Fills a new or a matched type. The first text that cannot be stored keeps the later ones from
// being tried, but mask and icon are still set, so the caller must give up on false. `replacing`
// only picks the icon counter. kFieldCount must not exceed the ten names an archive type holds.
bool CTwxImporter::ArchiveMerge::SetTypeContent(CTypeItem& type, const ImportedArchiveType& item, bool replacing)
{
    bool stored = type.SetName(item.name);
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        stored = stored && type.SetFieldName(i, item.fieldNames[std::size_t(i)]);
    type.SetMask(item.mask);
    type.SetIconId(BringIcon(item.icon, type.GetIconId(), replacing));
    return stored;
}

// Follows the same three cases as MergeCategory. A type's icon comes in through SetTypeContent
// alone, so a type that is mapped, or matched without overwriting, brings none.
bool CTwxImporter::ArchiveMerge::MergeType(const ImportedArchiveType& item, bool overwrite)
{
    CTypesList& list = db.GetTypesList();
    CTypeItem* found = nullptr;
    UID uid;
    switch (MatchNamed(list, CTypesList::IsDefaultTypeUid(item.uid), item.uid, item.name, found, uid)) {
    case Match::Update:
        if (overwrite && !SetTypeContent(*found, item, true))
            return false;
        Revive(*found);
        ++counts[ImportCounter::kTypeUpdate];
        return true;
    case Match::MapOnly:
        typeMap[item.uid] = found->GetUid();
        return true;
    case Match::Create:
        break;
    }
    auto type = std::make_shared<CTypeItem>();
    if (!SetTypeContent(*type, item, false))
        return false;
    type->SetUid(uid);
    Revive(*type);
    if (db.AddTypeItem(type) == nullptr)
        return false;
    if (uid != item.uid)
        typeMap[item.uid] = uid;
    ++counts[ImportCounter::kTypeAdd];
    return true;
}

// Goes through the map when the identifier changed, else takes it as it stands: with A mapped to
// B, A finds the category B and an unmapped C finds C. A zero identifier gives null.
CCategoryItem* CTwxImporter::ResolveImportedCategory(const std::map<UID, UID>& map, const UID& archiveUid) const
{
    const auto it = map.find(archiveUid);
    const UID uid = it != map.end() ? it->second : archiveUid;
    return UidIsZero(uid) ? nullptr : m_database->GetCategoryList().FindByUID(uid);
}

// The same lookup for types. Run it after all types are merged, or a type that comes later in the
// archive would be missed.
CTypeItem* CTwxImporter::ResolveImportedType(const std::map<UID, UID>& map, const UID& archiveUid) const
{
    const auto it = map.find(archiveUid);
    const UID uid = it != map.end() ? it->second : archiveUid;
    return UidIsZero(uid) ? nullptr : m_database->GetTypesList().FindByUID(uid);
}

// 0 stands for an icon without a local number yet, which tells BringIcon to choose one.
std::int32_t CTwxImporter::FindImportedIconId(const std::map<std::int32_t, std::int32_t>& map, std::int32_t icon)
{
    const auto it = map.find(icon);
    return it == map.end() ? 0 : it->second;
}

// Keeps the archive's number when it is free, else takes the lowest free one: with the first two
// custom numbers taken, the third is given. A number is taken when this merge reserved it or a
// file has it. symlink_status looks at the entry itself, so a link whose target is gone still
// takes its number.
std::int32_t CTwxImporter::ChooseLocalIconId(std::int32_t icon) const
{
    const auto taken = [this](std::int32_t number) {
        std::error_code ignored;
        return m_reservedIcons.count(number) != 0 ||
               fs::exists(fs::symlink_status(m_folders.icons / (std::to_string(number) + ".png"), ignored));
    };
    if (!taken(icon))
        return icon;
    std::int32_t number = kFirstCustomIcon;
    while (taken(number))
        ++number;
    return number;
}

// Works in phases: parse and refuse, gather the files needed, stage them, merge, complete the
// counts. A refusal before the merge leaves the caller's counts and texts as they were. An empty
// text succeeds with nothing done.
bool CTwxImporter::ImportArchiveData(std::string_view itemText, const fs::path& itemFolder, std::string_view archiveKey,
                                     bool overwrite, std::map<std::string, int>& counts,
                                     std::vector<std::wstring>& texts, const ArchiveFiles& files)
{
    if (itemText.empty())
        return true;
    // Everything is read and deciphered, and the files staged, before the
    // vault is locked.
    std::vector<std::string> categoryTexts, typeTexts, recordTexts;
    const std::size_t lines = ImportStwxTextFile(itemText, archiveKey, categoryTexts, typeTexts, recordTexts);
    ArchiveItems items = ReadArchiveItems(categoryTexts, typeTexts, recordTexts);
    if (!ReportProgress(1, 1, 0, 30))
        return false;
    // One such item refuses the import whole, unlike a skipped line, which is counted and passed
    // over.
    if (items.tooDeep > 0) {
        LogPrintf("Import: %d items of the archive nest more deeply than %d levels; nothing was imported",
                  items.tooDeep, kMaxArchiveItemNesting);
        ShowMessage(kMsgImportNestedTooDeeply, {std::to_wstring(items.tooDeep)});
        return false;
    }
    // Nothing of it read is no empty archive: the first item line follows the
    // header.
    if (lines > 0 && items.categories.empty() && items.types.empty() && items.records.empty()) {
        LogPrintf("Import: none of the archive's %zu item lines could be read; nothing was imported", lines);
        ShowMessage(kMsgImportDamagedLine, {L"2"});
        return false;
    }

    CImportStaging staging(m_folders.staging);
    // A set, so an icon shared by several types and records is staged once. A record's icon is
    // wanted only when the record is custom, the same condition under which the merge brings it
    // in.
    std::set<std::int32_t> wanted;
    for (const ImportedArchiveType& type : items.types)
        if (type.icon >= kFirstCustomIcon)
            wanted.insert(type.icon);
    for (const ImportedArchiveRecord& record : items.records)
        if (record.custom && record.ownIcon >= kFirstCustomIcon)
            wanted.insert(record.ownIcon);
    fs::path folder = itemFolder;
    // Asks for just the entries the items name, such as Icons/1005 or Files/1a2b.tfa. The folder
    // returned takes the place of itemFolder; no folder ends the import.
    if (files) {
        std::set<std::string> named;
        for (const std::int32_t icon : wanted)
            named.insert("Icons/" + std::to_string(icon));
        for (const ImportedArchiveRecord& record : items.records)
            if (record.hasAttachment)
                named.insert("Files/" + record.attachmentId + ".tfa");
        const std::optional<fs::path> unpacked = files(named);
        if (!unpacked)
            return false;
        folder = *unpacked;
    }
    std::set<std::int32_t> stagedIcons;
    for (const std::int32_t icon : wanted) {
        const std::string name = std::to_string(icon);
        const fs::path source = folder / "Icons" / name;
        std::error_code error;
        // Links are not followed here, so a link is passed over like an absent file and the import
        // goes on without that icon.
        if (!fs::is_regular_file(fs::symlink_status(source, error)))
            continue;
        // Asked only once there is an icon file to stage, so an archive without any is not stopped
        // here by an unusable staging folder.
        if (!staging.IsReady())
            return RefuseUnstagedImportFile(L"icon " + std::to_wstring(icon), source, m_folders.staging,
                                            staging.MadeError());
        // Base64 of the bound, padded to whole cipher blocks.
        constexpr std::uintmax_t kMaxIconEntryBytes = (kMaxImportedIconBytes + 8) / 3 * 4 + 8;
        // Tested before deciphering, so an oversized entry is not read. A bound of 1000 bytes
        // would allow 1008 / 3 * 4 + 8 = 1352. When the size cannot be found, file_size returns
        // the largest value and the icon is refused too.
        if (fs::file_size(source, error) > kMaxIconEntryBytes || error)
            return RefuseIcon(icon);
        CAttachmentCipher cipher(archiveKey, name, folder);
        // An icon that fails here stays out of stagedIcons, and BringIcon then returns its
        // fallback. Less free space than two icons of the largest size is taken as the sign of a
        // full disk.
        if (!cipher.DecryptBase64File(source, staging.PathOf(StagedIconName(icon)))) {
            // A full disk is no damaged icon: the import stops whole.
            if (const std::optional<std::uint64_t> free = FreeSpaceOf(m_folders.staging);
                free && *free < 2 * kMaxImportedIconBytes)
                return RefuseUnstagedImportFile(L"icon " + std::to_wstring(icon), source, m_folders.staging, ENOSPC);
            LogPrintf("Import: custom icon %d could not be deciphered (%s); imported without it", icon,
                      cipher.LastError().c_str());
            continue;
        }
        // The deciphered file keeps the zero bytes that filled its last block.
        const fs::path staged = staging.PathOf(StagedIconName(icon));
        // The 7 allows for that filling: an icon of 1001 bytes comes out as 1008, the next
        // multiple of 8. Unlike a failed deciphering, a wrong size or format refuses the whole
        // import.
        if (fs::file_size(staged, error) > kMaxImportedIconBytes + 7 || error || !IsPngFile(staged))
            return RefuseIcon(icon);
        stagedIcons.insert(icon);
    }
    // Records may share an attachment id; once staged, it is not staged again. A missing file does
    // not stop the import: the record's first value is kept for the message after the merge. Any
    // other error refuses the import before the vault is changed.
    std::set<std::string> stagedIds;
    std::vector<std::wstring> withoutFile;
    for (const ImportedArchiveRecord& record : items.records) {
        if (!record.hasAttachment || stagedIds.count(record.attachmentId) != 0)
            continue;
        const fs::path source = folder / "Files" / (record.attachmentId + ".tfa");
        const int staged = staging.Stage(source, StagedAttachmentName(record.attachmentId), m_takesFiles);
        if (staged == 0)
            stagedIds.insert(record.attachmentId);
        else if (staged == ENOENT)
            withoutFile.push_back(record.values[0]);
        else
            return RefuseUnstagedImportFile(record.attachmentName, source, m_folders.staging, staged);
    }

    // The merge starts from an empty map and puts it back to that state when undone, so the input
    // counts are set after it.
    counts.clear();
    const bool merged = MergeArchiveItems(items, overwrite, staging, stagedIcons, stagedIds, counts, texts);
    // Counts lines as read, skipped ones included: ten record lines of which one is not JSON give
    // 10 here and add 1 to kSkipped.
    counts[ImportCounter::kRecInput] = int(recordTexts.size());
    counts[ImportCounter::kAttInput] = items.attachmentLines;
    counts[ImportCounter::kCatInput] = int(categoryTexts.size());
    counts[ImportCounter::kTypeInput] = int(typeTexts.size());
    counts[ImportCounter::kSkipped] = items.skipped;
    // Gives a zero to counters the merge did not touch, so these keys are present after a failed
    // merge too; try_emplace leaves existing counts alone.
    for (const char* key :
         {ImportCounter::kRecAdd, ImportCounter::kRecUpdate, ImportCounter::kAttAdd, ImportCounter::kAttUpdate,
          ImportCounter::kCatAdd, ImportCounter::kCatUpdate, ImportCounter::kTypeAdd, ImportCounter::kTypeUpdate,
          ImportCounter::kIconInput, ImportCounter::kIconAdd, ImportCounter::kIconUpdate})
        counts.try_emplace(key, 0);
    std::error_code ignored;
    // Runs after a failed merge as well. Without `files` this is itemFolder itself, so the caller
    // cannot count on it afterwards.
    fs::remove_all(folder, ignored);
    if (merged)
        TellImportedWithoutFiles(withoutFile);
    return merged;
}

// The second function handed to MergeIntoVault undoes what lies outside the vault: the planned
// file changes and the counters. `texts` needs no undoing, since it grows only after the vault is
// saved.
bool CTwxImporter::MergeArchiveItems(ArchiveItems& items, bool overwrite, CImportStaging& staging,
                                     const std::set<std::int32_t>& stagedIcons, const std::set<std::string>& stagedIds,
                                     std::map<std::string, int>& counts, std::vector<std::wstring>& texts)
{
    const std::map<std::string, int> countsBefore = counts;
    return MergeIntoVault(
        [&] { return MergeArchiveItemsInto(items, overwrite, staging, stagedIcons, stagedIds, counts, texts); },
        [&] {
            staging.DropPlans();
            counts = countsBefore;
        });
}

// Holds the vault's lock until it returns, so saving and placing the files happen under it too.
// False may come after items, counts and plans have changed, so call it through MergeArchiveItems,
// which supplies the undo.
bool CTwxImporter::MergeArchiveItemsInto(ArchiveItems& items, bool overwrite, CImportStaging& staging,
                                         const std::set<std::int32_t>& stagedIcons,
                                         const std::set<std::string>& stagedIds, std::map<std::string, int>& counts,
                                         std::vector<std::wstring>& texts)
{
    CDateTimeOffset today;
    today.SetNow();
    const std::string importDay = today.FormatLong();

    if (!m_database) {
        LogPrintf("Import: no vault is open");
        return false;
    }
    auto lock = m_database->Lock();
    // Reservations hold for one merge; older ones would block numbers that may be free.
    m_reservedIcons.clear();
    ArchiveMerge merge{*this, *m_database, staging, stagedIcons, counts, {}, {}, {}};
    for (const ImportedArchiveCategory& category : items.categories)
        if (!merge.MergeCategory(category, overwrite))
            return false;
    for (const ImportedArchiveType& type : items.types)
        if (!merge.MergeType(type, overwrite))
            return false;

    CRecordList& list = m_database->GetRecordList();
    // Without overwriting the index stays empty and each import adds records: an archive of three
    // brought in twice gives six.
    std::unordered_map<UID, CRecord*, UidHash> byUid;
    if (overwrite)
        for (CBaseItem* item : list.Items())
            byUid.emplace(item->GetUid(), static_cast<CRecord*>(item));
    std::unordered_set<std::int32_t> duids = m_database->TakenRecordDUIDs();
    std::vector<std::wstring> descriptions;
    for (std::size_t done = 0; done < items.records.size(); ++done) {
        if (!ReportProgress(done, items.records.size(), 40, 90))
            return false;
        ImportedArchiveRecord& item = items.records[done];
        CRecord* replaced = nullptr;
        // A zero identifier names no particular record, so it replaces none.
        if (overwrite)
            if (const auto it = byUid.find(item.uid); it != byUid.end() && !UidIsZero(item.uid))
                replaced = it->second;
        // Built aside and handed over only when its texts are stored, so a failure does not leave
        // the vault's record half rewritten.
        auto record = std::make_unique<CRecord>();
        if (replaced != nullptr) {
            record->SetLocalId(replaced->GetLocalId());
            record->SetUid(replaced->GetUid());
            // What the archive does not carry stays as the vault had it.
            record->SetAddedTime(replaced->GetAddedTime());
            record->SetViewCount(replaced->GetViewCount());
            record->SetViewedTime(replaced->GetViewedTime());
            // Kept on this computer stays so: the next sync must not send it.
            record->SetLocalOnly(replaced->IsLocalOnly());
        } else {
            record->SetLocalId(DrawFreeDUID(duids));
            // Keeping the archive's identifier lets a later overwriting import find this record
            // again. Otherwise a generated one keeps it apart from a record already in the vault.
            record->SetUid(overwrite && !UidIsZero(item.uid) ? item.uid : GenerateUid());
            record->SetAddedTime(std::int32_t(NowSeconds()));
        }
        record->SetCategoryItem(ResolveImportedCategory(merge.categoryMap, item.categoryUid));
        record->SetTypeItem(ResolveImportedType(merge.typeMap, item.typeUid));
        bool stored = true;
        if (item.custom) {
            record->SetHasCustomFields(true);
            record->SetIconId(merge.BringIcon(item.ownIcon, item.ownIcon, replaced != nullptr));
            record->SetMask(item.ownMask);
            for (int i = 0; i < 9; ++i)
                stored = stored && record->SetCustomLabel(i, item.ownLabels[std::size_t(i)]);
        }
        // Stops before kDateField, which gets the day of the import instead of the archive's
        // value, the same text for all records of one run.
        for (int i = 0; i < CRecord::kDateField; ++i)
            stored = stored && record->SetFieldValue(i, item.values[std::size_t(i)]);
        stored = stored && record->SetFieldValueRaw(CRecord::kDateField, importDay);
        record->SetFavorite(item.favorite);
        // Depends on the staged file and not only on the record line, so a record whose file is
        // missing gets no attachment name or key.
        const bool attached = item.hasAttachment && stagedIds.count(item.attachmentId) != 0;
        if (attached)
            stored = stored && record->SetAttachmentName(item.attachmentName) &&
                     record->SetAttachmentKey(item.attachmentKey);
        else if (item.hasAttachment)
            LogPrintf("Import: a record's attachment file is missing from the archive; imported without it");
        stored = stored && record->SetNotes(WideToUtf8(item.notes));
        if (!stored) {
            LogPrintf("Import: a record's texts could not be enciphered; nothing was imported");
            return false;
        }
        record->SetDeleted(false);
        record->SetSynced(false);
        record->Touch();
        // Taken before the record is moved into the list. The path also serves to remove a
        // replaced record's file, so both records must give the same file name.
        const fs::path attachmentFile = m_folders.files / record->GetAttachmentFileName();
        if (attached)
            staging.PlanMove(StagedAttachmentName(item.attachmentId), attachmentFile);
        if (replaced != nullptr) {
            // A replaced record that ends without an attachment gives up its old file, though not
            // before Commit.
            if (!attached && replaced->HasAttachment())
                staging.PlanRemove(attachmentFile);
            replaced->Assign(*record);
            ++counts[ImportCounter::kRecUpdate];
            if (attached)
                ++counts[ImportCounter::kAttUpdate];
        } else {
            // Ownership passes to the list here; from now on only `listed` may be used.
            CRecord* listed = m_database->AddRecordItem(std::move(record));
            if (listed == nullptr)
                return false;
            // A later line of the same identifier replaces this one rather
            // than adding a second record under it.
            if (overwrite)
                byUid[listed->GetUid()] = listed;
            ++counts[ImportCounter::kRecAdd];
            if (attached)
                ++counts[ImportCounter::kAttAdd];
        }
        descriptions.push_back(item.values[0]);
    }
    // Files are placed only after the vault is saved, so a failed save moves none. A file that
    // cannot be placed is told to the person but does not fail the import, since the records are
    // already stored.
    if (!SortAndSave())
        return false;
    TellUnplacedImportFiles(staging.Commit());
    texts.insert(texts.end(), descriptions.begin(), descriptions.end());
    return true;
}
