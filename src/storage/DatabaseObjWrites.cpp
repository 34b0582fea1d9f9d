// Writes of single items and batches of records, each on a connection of its
// own and without the database mutex: the engine's file locks order them
// against whole saves.

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/UniqueFd.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"
#include "storage/DatabaseWriter.h"

namespace {

bool Listed(const CBaseList& list, const CBaseItem* item)
{
    // The search compares addresses: another object with the same UID does not count as listed.
    return std::find(list.Items().begin(), list.Items().end(), item) != list.Items().end();
}

// Ends the transaction: commits only what succeeded whole. A commit the
// engine refused is rolled back.
bool Finish(CDatabaseWriter& writer, bool ok)
{
    // The batch methods come here with ok false even when Begin itself failed. The result of End
    // is dropped because the caller hears of the failure in either case.
    if (!ok) {
        (void)writer.End(false);
        return false;
    }
    if (writer.End(true))
        return true;
    (void)writer.Execute("ROLLBACK;");
    return false;
}

std::int32_t NowStamp()
{
    return static_cast<std::int32_t>(NowSeconds());
}

} // namespace

// Completes the record's identity, writes it, and only then gives it to the owner and the list. On
// failure the caller still owns the record, with its old values back in place, and may try again.
bool CDatabaseObj::InsertRecord(std::unique_ptr<CRecord>& pending)
{
    auto lock = LockToWrite();
    CRecord* record = pending.get();
    if (record == nullptr || Refused("Adding a record"))
        return false;
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;

    // Kept for the way back: a record left with a new DUID after a failed write would pass for one
    // that already had its identity.
    const std::int32_t oldDuid = record->GetLocalId();
    const UID oldUid = record->GetUid();
    const std::int32_t oldAdded = record->GetAddedTime();
    // A zero DUID marks a new record, which gets a new UID as well, even over one it already had.
    // A record with a DUID keeps both.
    if (oldDuid == 0) {
        record->SetLocalId(NewRecordDUID());
        record->SetUid(GenerateUid());
    }
    if (oldAdded == 0)
        record->SetAddedTime(NowStamp());
    // The record row and its extension row together or not at all.
    const bool written = writer.Begin() && Finish(writer, writer.InsertRecord(*record));
    if (!written) {
        record->SetLocalId(oldDuid);
        record->SetUid(oldUid);
        record->SetAddedTime(oldAdded);
        LogPrintf("Adding a record to the vault failed");
        return false;
    }
    // Listed only after the commit, so a failed write leaves the list as it was.
    m_records.InsertSorted(m_owner.Adopt(std::move(pending)));
    return true;
}

// One body for records, types and categories: `replace` points to the writer's method for the
// item's kind. No transaction is opened, since that one call is the whole write, and neither the
// item nor the lists change.
template <typename Item, typename Replace>
bool CDatabaseObj::WriteItemRow(Item* item, Replace replace, const char* what)
{
    auto lock = LockToWrite();
    if (item == nullptr || Refused("Writing to the vault"))
        return false;
    CDatabaseWriter writer(m_path);
    if (writer.HasConnection() && (writer.*replace)(*item))
        return true;
    LogPrintf("Writing %s to the vault failed", what);
    return false;
}

template <typename Item, typename List, typename Insert>
bool CDatabaseObj::InsertNamedItem(const std::shared_ptr<Item>& pending, List& list, Insert insert, const char* what)
{
    auto lock = LockToWrite();
    Item* item = pending.get();
    // An object already in the list is refused; it would otherwise be listed twice.
    if (item == nullptr || Refused("Adding to the vault") || Listed(list, item))
        return false;
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;
    // The row and the item carry the same identifier, whatever the name.
    const UID oldUid = item->GetUid();
    if (UidIsZero(oldUid))
        item->SetUid(GenerateUid());
    // On failure an item that came without a UID goes back to having none, so the next try makes a
    // new one.
    if (!(writer.*insert)(*item)) {
        item->SetUid(oldUid);
        LogPrintf("Adding %s to the vault failed", what);
        return false;
    }
    list.AddItem(m_owner.Adopt(pending));
    return true;
}

template <typename Item, typename List, typename Delete>
bool CDatabaseObj::DeleteNamedItem(Item* item, List& list, Delete remove, const char* what)
{
    auto lock = LockToWrite();
    if (item == nullptr || Refused("Deleting from the vault"))
        return false;
    // The row goes first, so a failure leaves the item listed.
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection() || !(writer.*remove)(*item)) {
        LogPrintf("Deleting %s from the vault failed", what);
        return false;
    }
    // The entry is found by UID, not by address, so `item` may be a different object that carries
    // the same UID.
    list.RemoveByUID(item->GetUid());
    return true;
}

// Writes one row outside a transaction. WriteRecords makes the same row call for a batch, inside
// one transaction.
bool CDatabaseObj::WriteRecord(CRecord* record)
{
    return WriteItemRow(record, &CDatabaseWriter::ReplaceRecordRow, "a record");
}

bool CDatabaseObj::InsertType(const std::shared_ptr<CTypeItem>& type)
{
    return InsertNamedItem(type, m_types, &CDatabaseWriter::InsertType, "a record type");
}

bool CDatabaseObj::WriteType(CTypeItem* type)
{
    return WriteItemRow(type, &CDatabaseWriter::ReplaceTypeRow, "a record type");
}

// Records linked to the type are not touched here; UnlinkRecordsFromItem with isType true clears
// those links.
bool CDatabaseObj::DeleteType(CTypeItem* type)
{
    return DeleteNamedItem(type, m_types, &CDatabaseWriter::DeleteTypeRow, "a record type");
}

bool CDatabaseObj::InsertCategory(const std::shared_ptr<CCategoryItem>& category)
{
    return InsertNamedItem(category, m_categories, &CDatabaseWriter::InsertCategory, "a category");
}

bool CDatabaseObj::WriteCategory(CCategoryItem* category)
{
    return WriteItemRow(category, &CDatabaseWriter::ReplaceCategoryRow, "a category");
}

// As with types, the records' links are cleared separately, by UnlinkRecordsFromItem with isType
// false.
bool CDatabaseObj::DeleteCategory(CCategoryItem* category)
{
    return DeleteNamedItem(category, m_categories, &CDatabaseWriter::DeleteCategoryRow, "a category");
}

// Adds the whole batch or none of it. Unlike InsertRecord it draws no DUIDs: the caller sets them
// beforehand and can avoid those in TakenRecordDUIDs. Null entries are skipped. On success
// `pending` ends empty; on failure it still owns the records.
bool CDatabaseObj::InsertRecords(std::vector<std::unique_ptr<CRecord>>& pending, bool append)
{
    auto lock = LockToWrite();
    if (Refused("Adding records"))
        return false;
    std::vector<CRecord*> records;
    records.reserve(pending.size());
    for (const auto& record : pending) {
        if (record != nullptr)
            records.push_back(record.get());
    }
    // A batch with nothing but null entries succeeds without opening a connection.
    if (records.empty()) {
        pending.clear();
        return true;
    }
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;

    // The two fields changed below, one entry per record at the same index, so that a failed batch
    // can be put back.
    struct Before {
        UID uid;
        std::int32_t added;
    };
    std::vector<Before> before;
    before.reserve(records.size());
    // Taken once, so all records of the batch that lack an added time get the same one.
    const std::int32_t now = NowStamp();
    for (auto* record : records) {
        before.push_back({record->GetUid(), record->GetAddedTime()});
        if (record->GetAddedTime() == 0)
            record->SetAddedTime(now);
        // DUIDs are taken as they come; a missing UID is made here so that
        // the row and the listed record agree.
        if (UidIsZero(record->GetUid()))
            record->SetUid(GenerateUid());
    }
    // The loop stops at the first refusal: if the third of five records fails, the last two are
    // not tried, and Finish takes back the first two.
    bool ok = writer.Begin();
    for (std::size_t i = 0; ok && i < records.size(); ++i)
        ok = writer.InsertRecord(*records[i]);
    if (!Finish(writer, ok)) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i]->SetUid(before[i].uid);
            records[i]->SetAddedTime(before[i].added);
        }
        LogPrintf("Adding %zu records to the vault failed; none was added", records.size());
        return false;
    }
    // The rows are committed by now, so ownership can pass. With `append` the records go to the
    // end in the order of the batch; otherwise each goes to its sorted place.
    for (auto& record : pending) {
        if (record == nullptr)
            continue;
        CRecord* adopted = m_owner.Adopt(std::move(record));
        if (append)
            m_records.AddItem(adopted);
        else
            m_records.InsertSorted(adopted);
    }
    pending.clear();
    return true;
}

// Takes the vector by value so that null entries can be dropped without changing the caller's
// copy. An empty batch is a success and opens no connection, which UnlinkRecordsFromItem relies on
// when no record was linked.
bool CDatabaseObj::WriteRecords(std::vector<CRecord*> records)
{
    auto lock = LockToWrite();
    if (Refused("Writing records"))
        return false;
    records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
    if (records.empty())
        return true;
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;
    bool ok = writer.Begin();
    for (std::size_t i = 0; ok && i < records.size(); ++i)
        ok = writer.ReplaceRecordRow(*records[i]);
    if (Finish(writer, ok))
        return true;
    LogPrintf("Writing %zu records to the vault failed; none was written", records.size());
    return false;
}

// Deletes the rows in one transaction and touches the list only after the commit, so a failed
// batch leaves every record listed.
bool CDatabaseObj::DeleteRecords(std::vector<CRecord*> records)
{
    auto lock = LockToWrite();
    if (Refused("Deleting records"))
        return false;
    records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
    if (records.empty())
        return true;
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;
    // DUIDs are noted while the pointers are still good; once the list has let a record go, a
    // second pointer to it in the batch could not be read.
    std::vector<std::int32_t> duids;
    duids.reserve(records.size());
    bool ok = writer.Begin();
    for (std::size_t i = 0; ok && i < records.size(); ++i) {
        ok = writer.DeleteRecordRow(*records[i]);
        duids.push_back(records[i]->GetLocalId());
    }
    if (!Finish(writer, ok)) {
        LogPrintf("Deleting %zu records from the vault failed; none was deleted", records.size());
        return false;
    }
    // Only now do the records and their attachment files go. The batch may
    // name a record twice or hold other objects: look each up by its DUID.
    for (const std::int32_t duid : duids) {
        // With DUIDs 7, 7 and 9, the second 7 is looked up after its record has gone, so the two
        // calls below have to accept null.
        auto* record = m_records.FindByDUID(duid);
        // Comes before the removal, while the record is sure to exist.
        ForgetInPasswordHealth(record);
        m_records.RemoveRecord(record);
    }
    return true;
}

// Links the record in memory to the listed type whose UID it carries; nothing is written to the
// file. With a zero UID or no match the record stays as it is.
void CDatabaseObj::ResolveRecordType(CRecord* record)
{
    auto lock = Lock();
    if (record == nullptr || UidIsZero(record->GetTypeUid()))
        return;
    for (auto* item : m_types.Items()) {
        if (item != nullptr && item->GetUid() == record->GetTypeUid()) {
            record->SetTypeItem(static_cast<CTypeItem*>(item));
            return;
        }
    }
}

// Does for the category what ResolveRecordType does for the type, with the same outcome for a zero
// UID or no match.
void CDatabaseObj::ResolveRecordCategory(CRecord* record)
{
    auto lock = Lock();
    if (record == nullptr || UidIsZero(record->GetCategoryUid()))
        return;
    for (auto* item : m_categories.Items()) {
        if (item != nullptr && item->GetUid() == record->GetCategoryUid()) {
            record->SetCategoryItem(static_cast<CCategoryItem*>(item));
            return;
        }
    }
}

// Clears the link in each record that names the item, resets a filter set to it, and writes the
// changed records as one batch. The lock is taken again inside WriteRecords, so it has to allow
// nesting on one thread.
bool CDatabaseObj::UnlinkRecordsFromItem(bool isType, const UID& uid)
{
    auto lock = LockToWrite();
    if (Refused("Writing records"))
        return false;
    std::vector<CRecord*> changed;
    // A null identifier is what records without a link hold: nothing links to it.
    if (!UidIsZero(uid)) {
        const std::int32_t now = NowStamp();
        for (auto* base : m_records.Items()) {
            auto* record = static_cast<CRecord*>(base);
            if (record == nullptr || (isType ? record->GetTypeUid() : record->GetCategoryUid()) != uid)
                continue;
            if (isType)
                record->SetTypeItem(nullptr);
            else
                record->SetCategoryItem(nullptr);
            // A cleared link is an edit like any other: the record counts as not synced and gets a
            // new modification time.
            record->SetSynced(false);
            record->SetModTime(now);
            changed.push_back(record);
        }
    }
    // A filter left on this UID would match no record now that the links are gone.
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (isType && prefs->GetTypeFilter() == uid)
        prefs->SetTypeFilter(kNoFilterUid);
    if (!isType && prefs->GetCategoryFilter() == uid)
        prefs->SetCategoryFilter(kNoFilterUid);
    return WriteRecords(std::move(changed));
}

// A DUID counts as taken when a listed record holds it or when it was retired, so the number of a
// retired record is not handed out again.
std::int32_t CDatabaseObj::NewRecordDUID()
{
    auto lock = Lock();
    LoadRetiredDUIDs();
    return DrawFreeDUID(
        [this](std::int32_t duid) { return m_records.FindByDUID(duid) != nullptr || m_retiredDuids.contains(duid); });
}

// Joins the listed and the retired DUIDs: 3 and 5 listed with 5 and 8 retired give 3, 5 and 8. The
// set is a copy, so a caller drawing several DUIDs from it must add its own picks.
std::unordered_set<std::int32_t> CDatabaseObj::TakenRecordDUIDs() const
{
    auto lock = Lock();
    LoadRetiredDUIDs();
    std::unordered_set<std::int32_t> taken = m_records.GetDUIDs();
    for (const auto& [duid, uid] : m_retiredDuids)
        taken.insert(duid);
    return taken;
}

// Reads the file beside the vault on first need. Every caller takes the lock first, as this fills
// shared members even though it is const.
void CDatabaseObj::LoadRetiredDUIDs() const
{
    if (m_retiredLoaded)
        return;
    // Set before the reading, so a missing file is tried once and then counts as an empty set.
    m_retiredLoaded = true;
    std::ifstream in(m_path.native() + ".retired");
    for (std::string line; std::getline(in, line);) {
        std::int32_t duid = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), duid);
        // Skips lines that do not start with a positive number, and numbers too large for 32 bits,
        // which from_chars reports as an error.
        if (error != std::errc() || duid <= 0)
            continue;
        // What follows the digits: a whole line has a space and 16 hex digits here, 17 characters
        // in all.
        const std::string_view rest(end, static_cast<std::size_t>(line.data() + line.size() - end));
        // A line cut short by a crash keeps its DUID without a UID.
        m_retiredDuids[duid] = rest.size() == 17 && rest.front() == ' ' ? UidFromHex(rest.substr(1)) : UID{};
    }
}

// Adds DUIDs to the set in memory and appends the new ones to the file, one line each.
void CDatabaseObj::RetireDUIDs(const std::map<std::int32_t, UID>& retired)
{
    auto lock = Lock();
    LoadRetiredDUIDs();
    std::string added;
    // emplace refuses a DUID already known, which keeps its first UID and gets no second line:
    // with 5 known, retiring 5 and 8 appends only the line for 8.
    for (const auto& [duid, uid] : retired)
        if (duid > 0 && m_retiredDuids.emplace(duid, uid).second)
            added += std::to_string(duid) + " " + UidToHexString(uid) + "\n";
    if (added.empty())
        return;
    // Appended: losing a line only lets a collision be found later. The
    // lines name records: private from the first byte.
    const std::string path = m_path.native() + ".retired";
    // O_NOFOLLOW makes the open fail when the path is a symbolic link. The mode counts only when
    // the file is created here.
    const CUniqueFd out(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A failed write is only logged: the set in memory already holds the DUIDs and keeps them
    // taken while this object lives.
    if (!out || WriteAllToFd(out.Get(), added) != 0)
        LogPrintf("The retired DUIDs could not be written beside the vault");
}

// Returns a copy, which stays valid after the lock is released. A DUID may come with a null UID
// when its line was cut short.
std::map<std::int32_t, UID> CDatabaseObj::RetiredDUIDs() const
{
    auto lock = Lock();
    LoadRetiredDUIDs();
    return m_retiredDuids;
}

bool CDatabaseObj::IsRetiredDUID(std::int32_t duid) const
{
    auto lock = Lock();
    LoadRetiredDUIDs();
    return m_retiredDuids.contains(duid);
}
