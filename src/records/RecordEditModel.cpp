/*
 * Holds the state behind the screen that shows and edits one record: a private copy of a listed
 * record, or a draft that is not in the vault yet, plus the chosen type, category, icon and mask.
 * Show takes that state from a record, the choice methods change it, and Save checks the typed
 * rows, applies them to a second copy and puts them in memory only once the file has them. Listed
 * records are looked up anew by DUID and UID, since a sync may reload, move or delete them between
 * calls. Free functions at both ends shape the shown texts and write attachments out in plain
 * form.
 */
#include "records/RecordEditModel.h"

#include <cwctype>
#include <system_error>

#include "session/SessionState.h"
#include "exchange/ImportLimits.h"
#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/PendingAttachment.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/DateTimeOffset.h"
#include "platform/FileLog.h"
#include "platform/HtmlTagCheck.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "records/AttachmentRowModel.h"
#include "records/IconKeywordTable.h"
#include "records/RecordCommands.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMessageDescriptionEmpty = 28;
constexpr int kMessageTagsRefused = 260;
constexpr int kMsgFileTooLarge = 24;
constexpr int kNoSync = 3;
constexpr std::uint16_t kWebLoginsTypeNumber = 18;
constexpr std::uint16_t kPersonalCategory = 52;
constexpr char kOpenedFolderName[] = "opened";

// Narrows a half-open range from both ends, so inner blanks stay: "  a b " gives begin 2 and end
// 5, thus "a b". A text of blanks alone meets in the middle and comes back empty, which is what
// CheckRows relies on to refuse it.
std::wstring TrimmedText(const std::wstring& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

void RefuseWithText(const std::wstring& text)
{
    if (const auto ui = GetUIServices())
        (void)ui->ShowMessageText(text, L"Tarnwick Vault", UIButtons::Ok);
}

// A size that cannot be read counts as too large, so a file that vanished is refused as well. A
// file of exactly the limit passes.
bool FileTooLarge(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error || size > kAttachmentSizeLimit;
}

// Best effort: a failed removal is not reported, and an empty path, meaning no file, is skipped.
void RemoveFile(const fs::path& path)
{
    std::error_code ignored;
    if (!path.empty())
        fs::remove(path, ignored);
}

} // namespace

// The description is field 0 and the rows start at 1, yet the number shown is one higher: row 1
// reads "Field 2". CheckRows adds the same one when it names a row in its message.
std::wstring DefaultFieldLabel(int index)
{
    return L"Field " + std::to_wstring(index + 1);
}

std::wstring LabelOrDefault(const std::wstring& label, int index)
{
    return label.empty() ? DefaultFieldLabel(index) : label;
}

// The mask text replaces a value only outside editing, with show-all off and something to hide; an
// empty masked value stays empty. CopyText compares with the same kMaskedValue to get the real
// value back.
FieldRowShown ShowFieldRow(int index, const std::wstring& label, const std::wstring& value, bool masked, bool editing,
                           bool showAllPasswords)
{
    FieldRowShown row;
    row.label = LabelOrDefault(label, index);
    row.masked = masked;
    row.shown = editing || !value.empty();
    row.value = masked && !editing && !showAllPasswords && !value.empty() ? std::wstring(kMaskedValue) : value;
    return row;
}

// Field 3 holds the address. Without a dot in it, as in "localhost", no login is offered even for
// a web login.
bool IsLoginShown(const CRecord& record)
{
    if (!IsWebLoginRecord(record))
        return false;
    const std::wstring address = record.GetFieldValue(3).GetText();
    return address.find(L'.') != std::wstring::npos;
}

// Brings CR LF and lone CR to a single LF: at a CR, nothing is added when an LF follows, since
// that LF is copied in the next round. "a\r\nb\rc" becomes "a\nb\nc".
std::wstring EditLineEnds(std::wstring text)
{
    if (text.find(L'\r') == std::wstring::npos)
        return text;
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r')
            out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != L'\n')
            out += L'\n';
    }
    // The parameter is this function's own copy of what may be a secret value, so it is wiped
    // before its memory is released.
    SecureClear(text);
    return out;
}

// Goes through EditLineEnds first, so that a CR LF already there is not doubled: "a\r\nb" turns
// into "a\nb" and then back into "a\r\nb". Spare room of 16 covers the added CRs of a short text
// without growing.
std::wstring StoredLineEnds(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + 16);
    for (const wchar_t c : EditLineEnds(text)) {
        if (c == L'\n')
            out += L'\r';
        out += c;
    }
    return out;
}

ToolbarShown ToolbarForMode(bool editing, int syncMethod)
{
    ToolbarShown shown;
    shown.makeLocal = !editing && syncMethod != kNoSync;
    shown.duplicate = shown.share = shown.trash = !editing;
    shown.save = shown.cancel = editing;
    return shown;
}

// Tells whether the look on screen is just what the type gives, in which case ApplyRows stores no
// look of the record's own. Without a type the measure is mask 0, the unfiled icon and the default
// labels. Labels are kept from index 0 while rows count from 1, hence the i - 1.
bool IsSameAsType(const CTypeItem* type, const TypeLook& look)
{
    if (type == nullptr) {
        if (look.mask != 0 || look.icon != kUnfiledIconId)
            return false;
        for (int i = 1; i <= kFieldRows; ++i)
            if (look.labels[static_cast<std::size_t>(i - 1)] != DefaultFieldLabel(i))
                return false;
        return true;
    }
    if (type->GetMask() != look.mask || type->GetIconId() != look.icon)
        return false;
    // An empty name shows as "Field %d": what the rows hold then is the
    // type's label, not one of the record's own.
    for (int i = 1; i <= kFieldRows; ++i)
        if (LabelOrDefault(type->GetFieldName(i).GetText(), i) != look.labels[static_cast<std::size_t>(i - 1)])
            return false;
    return true;
}

CRecordEditModel::CRecordEditModel(std::shared_ptr<CDatabaseObj> db, Hooks hooks)
    : m_db(std::move(db)), m_hooks(std::move(hooks))
{
}

CRecordEditModel::~CRecordEditModel()
{
    RemoveFile(m_plainCopy);
}

// Frees the draft, so a pointer from StartNewRecord or StartDuplicate is dead afterwards. The
// deciphered attachment made for a duplicate goes with it, so that no plain copy outlives the
// edit.
void CRecordEditModel::Forget()
{
    m_new.reset();
    RemoveFile(m_plainCopy);
    m_plainCopy.clear();
}

namespace {

// A copy with the counters the copy constructor leaves out.
std::unique_ptr<CRecord> FullCopy(const CRecord& record)
{
    auto copy = std::make_unique<CRecord>(record);
    copy->SetViewCount(record.GetViewCount());
    copy->SetViewedTime(record.GetViewedTime());
    copy->SetAddedTime(record.GetAddedTime());
    return copy;
}

} // namespace

// Null when the record is gone, marked deleted, or was never named. The result points into the
// vault's list and must not be kept over a reload; callers look it up again instead.
CRecord* CRecordEditModel::FindLive() const
{
    // By the UID shown: a merge may have moved the record aside and put
    // another device's record under the DUID it had when shown.
    CRecord* record = FindRecord(Named());
    return record != nullptr && !record->IsDeleted() ? record : nullptr;
}

CRecord* CRecordEditModel::GetRecord() const
{
    return m_new != nullptr ? m_new.get() : FindLive();
}

// The DUID test is the cheap way; only when it fails is the list searched, for a record that a
// merge moved to another DUID. The UID has to match in both cases.
bool CRecordEditModel::IsShowing(const CRecord* record) const
{
    if (record == nullptr || Held() == nullptr)
        return false;
    if (m_new != nullptr)
        return record == m_new.get();
    return record->GetUid() == m_uid && (record->GetLocalId() == m_duid || FindLive() == record);
}

bool CRecordEditModel::IsGoneFromVault() const
{
    return m_new == nullptr && m_shown != nullptr && FindLive() == nullptr;
}

// The old copy is freed before the record is read, so the argument must never be the held copy
// itself. A draft is left uncopied: m_new owns it and it has no place in the vault yet.
void CRecordEditModel::CopyShown(const CRecord* record)
{
    m_shown.reset();
    m_duid = 0;
    m_uid = UID{};
    if (record == nullptr || record == m_new.get())
        return;
    m_shown = FullCopy(*record);
    m_duid = record->GetLocalId();
    m_uid = record->GetUid();
}

// Changes only the held copy; the vault learns of it in Save. The flag flips too, so a second
// click cancels the first and HasChanges sees nothing to save.
void CRecordEditModel::ToggleFavourite()
{
    CRecord* held = Held();
    if (!m_editing || held == nullptr)
        return;
    {
        const auto lock = m_db->Lock();
        held->SetFavorite(!held->IsFavorite());
    }
    m_favouriteToggled = !m_favouriteToggled;
}

// Drops a draft unless it is the very record being shown, then takes the record's type, category,
// mask and icon as the starting choices. Each call forgets a hand-picked icon and a pending
// favourite change. With null nothing is held, and HasChanges and Save then return false.
void CRecordEditModel::Show(CRecord* record, bool editing)
{
    m_favouriteToggled = false;
    if (m_new != nullptr && record != m_new.get())
        Forget();
    m_editing = editing;
    m_iconChosen = false;
    CopyShown(record);
    const CRecord* held = Held();
    if (held == nullptr)
        return;
    m_typeUid = held->GetTypeItem() != nullptr ? held->GetTypeItem()->GetUid() : UID{};
    m_categoryUid = held->GetCategoryItem() != nullptr ? held->GetCategoryItem()->GetUid() : UID{};
    m_mask = held->GetMask(false);
    m_iconId = held->GetIconId(false);
}

// Leaves a running edit alone, since Show would reset the choices made in it.
void CRecordEditModel::ReadAgain()
{
    if (m_editing || m_new != nullptr)
        return;
    Show(FindLive(), false);
}

void CRecordEditModel::Discard()
{
    m_favouriteToggled = false;
    // Must be read before Forget, which clears m_new; afterwards a discarded draft could not be
    // told from a listed record.
    const bool wasNew = m_new != nullptr;
    Forget();
    m_editing = false;
    ReloadAfterSync(wasNew ? RecordRef{} : Named());
    // The copy goes back to what the vault holds; none when it is gone.
    Show(wasNew ? nullptr : FindLive(), false);
}

// Reloads the lists if a sync left that request during the edit; the exchange reads and clears the
// request in one step. Pointers into the lists from before the call may be dead after it. The DUID
// becomes 0 when the record is not found, so later look-ups give null.
void CRecordEditModel::ReloadAfterSync(const RecordRef& named)
{
    // Taken once: later edits find the lists current.
    if (CSessionState::GetInstance().reloadAfterEdit.exchange(0) == 0)
        return;
    // A sync finished during the edit: its changes are in the file. Nothing
    // here points into the old lists; the record is found again by UID.
    (void)m_db->LoadAndApplySort();
    const CRecord* found = FindRecord(named);
    m_duid = found != nullptr ? found->GetLocalId() : 0;
    ++m_reloads;
}

std::wstring CRecordEditModel::Description() const
{
    return Held() != nullptr ? Held()->GetFieldValue(0).GetText() : std::wstring();
}

FieldRowShown CRecordEditModel::FieldRow(int row) const
{
    // The label is a blank and not empty, because LabelOrDefault would turn an empty one into
    // "Field 2" and so on.
    if (Held() == nullptr)
        return ShowFieldRow(row, L" ", L"", false, m_editing, false);
    const bool showAll = CSessionState::GetInstance().showAllPasswords.load() != 0;
    return ShowFieldRow(row, Held()->GetFieldLabelBytes(row, false).GetText(), Held()->GetFieldValue(row).GetText(),
                        IsRowMasked(row), m_editing, showAll);
}

std::wstring CRecordEditModel::LastModifiedText() const
{
    const std::wstring date = Held() != nullptr ? Held()->GetFieldValue(CRecord::kDateField).GetText() : L"";
    return date.empty() ? std::wstring() : L"Last modified on " + date;
}

bool CRecordEditModel::LoginShown() const
{
    return Held() != nullptr && IsLoginShown(*Held());
}

std::wstring CRecordEditModel::Notes() const
{
    return Held() != nullptr ? Utf8ToWide(Held()->GetNotes().GetRaw()) : std::wstring();
}

std::wstring CRecordEditModel::AttachmentName() const
{
    return Held() != nullptr ? Held()->GetAttachmentName().GetText() : std::wstring();
}

// Item has to be the class the list really holds, as the cast is unchecked. The lock covers the
// walk, deleted entries are skipped, and the last row is the unfiled one with a zero UID, which
// ChooseType and ApplyRows read as no type or category.
template <typename Item, typename List> std::vector<ChoiceRow> CRecordEditModel::ChoiceRows(const List& list) const
{
    std::vector<ChoiceRow> rows;
    const auto lock = m_db->Lock();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        if (const CBaseItem* item = list.GetAt(i); item != nullptr && !item->IsDeleted())
            rows.push_back({static_cast<const Item*>(item)->GetName().GetText(), item->GetUid()});
    rows.push_back({kUnfiledRowName, UID{}});
    return rows;
}

std::vector<ChoiceRow> CRecordEditModel::CategoryRows() const
{
    return ChoiceRows<CCategoryItem>(m_db->GetCategoryList());
}

std::vector<ChoiceRow> CRecordEditModel::TypeRows() const
{
    return ChoiceRows<CTypeItem>(m_db->GetTypesList());
}

UID CRecordEditModel::SelectedCategoryUid() const
{
    return m_categoryUid;
}

UID CRecordEditModel::SelectedTypeUid() const
{
    return m_typeUid;
}

// A new type brings its own icon and mask in place of those on screen; with none, or one the list
// lacks, they become -1 and 0. False means the type was already chosen and nothing was touched.
// The labels are fetched separately through TypeLabels.
bool CRecordEditModel::ChooseType(const UID& uid)
{
    if (uid == m_typeUid)
        return false;
    m_typeUid = uid;
    const CTypeItem* type = UidIsZero(uid) ? nullptr : m_db->GetTypesList().FindByUID(uid);
    m_iconId = type != nullptr ? type->GetIconId() : -1;
    m_mask = type != nullptr ? type->GetMask() : 0;
    return true;
}

bool CRecordEditModel::ChooseCategory(const UID& uid)
{
    if (uid == m_categoryUid)
        return false;
    m_categoryUid = uid;
    return true;
}

std::array<std::wstring, kFieldRows> CRecordEditModel::TypeLabels() const
{
    std::array<std::wstring, kFieldRows> labels;
    const CTypeItem* type = UidIsZero(m_typeUid) ? nullptr : m_db->GetTypesList().FindByUID(m_typeUid);
    for (int i = 1; i <= kFieldRows; ++i)
        labels[static_cast<std::size_t>(i - 1)] =
            LabelOrDefault(type != nullptr ? type->GetFieldName(i).GetText() : std::wstring(), i);
    return labels;
}

void CRecordEditModel::ChooseIcon(int id)
{
    m_iconId = id;
    m_iconChosen = true;
}

// Follows the typed description until ChooseIcon is used. A description equal to the stored one
// suggests nothing, so opening a record does not alter its icon, and with no keyword match the
// current icon stays.
int CRecordEditModel::SuggestIcon(const std::wstring& description, const CIconKeywordTable& keywords)
{
    if (Held() != nullptr && !m_iconChosen && description != Held()->GetFieldValue(0).GetText()) {
        const int id = keywords.FindIconId(description);
        if (id != -1)
            m_iconId = id;
    }
    return m_iconId;
}

std::wstring CRecordEditModel::CopyText(int row, const std::wstring& shown) const
{
    if (shown == kMaskedValue && Held() != nullptr)
        return Held()->GetFieldValue(row).GetText();
    return shown;
}

// Compares the rows and choices with the held copy, not with the vault, so a change that a sync
// made meanwhile does not count as an edit.
bool CRecordEditModel::HasChanges(const RowTexts& rows) const
{
    if (Held() == nullptr)
        return false;
    if (m_favouriteToggled)
        return true;
    const CRecord& record = *Held();
    const auto uidOf = [](const CBaseItem* item) { return item != nullptr ? item->GetUid() : UID{}; };
    if (m_categoryUid != uidOf(record.GetCategoryItem()) || m_typeUid != uidOf(record.GetTypeItem()))
        return true;
    if (m_iconId != record.GetIconId(false))
        return true;
    // Bit i stands for row i and bit 0 stays clear, as field 0 is the description: rows 1 and 3
    // masked give 2 + 8 = 10. ApplyRows builds the mask the same way, and the two must agree.
    std::int32_t mask = 0;
    for (int i = 1; i <= kFieldRows; ++i)
        if (rows.masked[static_cast<std::size_t>(i - 1)])
            mask |= 1 << i;
    if (mask != record.GetMask(false))
        return true;
    if (rows.description != record.GetFieldValue(0).GetText())
        return true;
    for (int i = 1; i <= kFieldRows; ++i) {
        const auto at = static_cast<std::size_t>(i - 1);
        // An empty stored label shows as "Field %d": a label typed over that
        // is a change too.
        const std::wstring label = LabelOrDefault(record.GetFieldLabelBytes(i, false).GetText(), i);
        // Both sides are brought to LF first; otherwise a stored CR LF against the editor's line
        // ends would look like a change.
        if (label != rows.labels[at] ||
            EditLineEnds(rows.values[at]) != EditLineEnds(record.GetFieldValue(i).GetText()))
            return true;
    }
    if (rows.attachmentChanged)
        return true;
    return EditLineEnds(rows.notes) != EditLineEnds(Notes());
}

// Stops at the first fault with one message, so the order of the checks decides what the person
// sees. It runs before Save takes the lock, so no message box holds up the workers.
bool CRecordEditModel::CheckRows(const RowTexts& rows) const
{
    const std::wstring description = TrimmedText(rows.description);
    if (description.empty()) {
        ShowMessage(kMessageDescriptionEmpty);
        return false;
    }
    if (!HasNoHtmlTags(description)) {
        ShowMessage(kMessageTagsRefused);
        return false;
    }
    for (int i = 1; i <= kFieldRows; ++i) {
        const auto at = static_cast<std::size_t>(i - 1);
        if (!HasNoHtmlTags(rows.labels[at])) {
            ShowMessage(kMessageTagsRefused);
            return false;
        }
        // A row left wholly empty is fine; only a value without a label is refused. The text must
        // contain "%d", or the replace would throw.
        if (rows.labels[at].empty() && !rows.values[at].empty()) {
            std::wstring text = kLabelMissingText;
            text.replace(text.find(L"%d"), 2, std::to_wstring(i + 1));
            RefuseWithText(text);
            return false;
        }
        if (!HasNoHtmlTags(rows.values[at])) {
            ShowMessage(kMessageTagsRefused);
            return false;
        }
    }
    if (!HasNoHtmlTags(rows.notes)) {
        ShowMessage(kMessageTagsRefused);
        return false;
    }
    return true;
}

// Fills the working copy from the rows and choices; base is only read, for its type and category
// links. After the first text that cannot be set, ok stays false and the copy may be half filled,
// so the caller must throw it away.
bool CRecordEditModel::ApplyRows(const RowTexts& rows, const CRecord& base, CRecord& working) const
{
    std::int32_t mask = 0;
    for (int i = 1; i <= kFieldRows; ++i)
        if (rows.masked[static_cast<std::size_t>(i - 1)])
            mask |= 1 << i;
    bool ok = working.SetFieldValue(0, TrimmedText(rows.description));
    for (int i = 1; i <= kFieldRows && ok; ++i)
        ok = working.SetFieldValue(i, rows.values[static_cast<std::size_t>(i - 1)]);
    CDateTimeOffset now;
    now.Reset(CDateTimeOffset::kResetNow);
    ok = ok && working.SetFieldValueRaw(CRecord::kDateField, now.FormatLong());

    // The record keeps its own link while its type stays chosen, deleted or not.
    CTypeItem* type = nullptr;
    if (!UidIsZero(m_typeUid))
        type = base.GetTypeItem() != nullptr && base.GetTypeItem()->GetUid() == m_typeUid
                   ? base.GetTypeItem()
                   : m_db->GetTypesList().FindByUID(m_typeUid);
    CCategoryItem* category = nullptr;
    if (!UidIsZero(m_categoryUid))
        category = base.GetCategoryItem() != nullptr && base.GetCategoryItem()->GetUid() == m_categoryUid
                       ? base.GetCategoryItem()
                       : m_db->GetCategoryList().FindByUID(m_categoryUid);

    TypeLook look{m_iconId, mask, rows.labels};
    // With the flag off the record follows its type. Once one label, the icon or the mask differs,
    // the whole look is stored with the record.
    if (IsSameAsType(type, look)) {
        working.SetHasCustomFields(false);
    } else {
        working.SetHasCustomFields(true);
        working.SetIconId(m_iconId);
        working.SetMask(mask);
        for (int i = 1; i <= kFieldRows && ok; ++i)
            ok = working.SetCustomLabel(i, rows.labels[static_cast<std::size_t>(i - 1)]);
    }
    working.SetTypeItem(type);
    working.SetCategoryItem(category);
    ok = ok && working.SetNotes(WideToUtf8(StoredLineEnds(rows.notes)));
    working.SetSynced(false);
    working.SetModTime(static_cast<std::int32_t>(NowSeconds()));
    return ok;
}

// True means the record is in the file, even if a new record's attachment was lost on the way. On
// false the edit stays open with its choices and the listed record in memory is unchanged, so the
// person can try again.
bool CRecordEditModel::Save(const RowTexts& rows)
{
    CRecord* held = Held();
    if (held == nullptr || !CheckRows(rows))
        return false;
    // What workers handed over lands first, and no other write comes
    // between the look-up and the write (messages wait until the lock goes).
    auto lock = m_db->LockCurrent();
    // The listed record now, found by UID where a merge may have moved it:
    // a sync may have deleted it since the edit began. Then the edit is
    // kept as a new record; another record under its old DUID is never
    // written with it.
    CRecord* live = m_new != nullptr ? nullptr : FindLive();
    // Neither a draft nor found in the vault: the held copy becomes the base, being the last known
    // state of the record.
    const bool gone = m_new == nullptr && live == nullptr;
    const CRecord& base = live != nullptr ? *live : *held;
    // The rows go into a copy; the record in memory takes them only once the
    // file has them.
    std::unique_ptr<CRecord> copy = FullCopy(base);
    CRecord& working = *copy;
    // Taken over only if toggled in this edit; otherwise a star that a sync changed meanwhile
    // would be set back to its old state.
    if (m_favouriteToggled)
        working.SetFavorite(held->IsFavorite());
    if (!ApplyRows(rows, base, working)) {
        LogPrintf("Saving a record failed: its texts could not be enciphered");
        return false;
    }

    const bool isNew = m_new != nullptr || gone;
    if (gone) {
        // A record of its own: the deleted one keeps its DUID and UID for
        // the sync, and its attachment file went with it.
        working.SetLocalId(0);
        working.SetDeleted(false);
        working.SetViewCount(0);
    }
    // The new DUID and UID go to the working copy only. If the insert fails, the held draft still
    // has none and the next attempt draws fresh ones.
    if (isNew && working.GetLocalId() == 0) {
        working.SetLocalId(m_db->NewRecordDUID());
        working.SetUid(GenerateUid());
    }
    CPendingAttachment attachment;
    fs::path removedFile;
    if (!rows.pendingFile.empty()) {
        // The file may have grown since it was chosen.
        if (FileTooLarge(rows.pendingFile)) {
            // Released before the message, which may wait for the person; workers would be locked
            // out that long.
            lock.unlock();
            ShowMessage(kMsgFileTooLarge);
            return false;
        }
        if (std::error_code error; !BackupsCarryAttachment(fs::file_size(rows.pendingFile, error))) {
            lock.unlock();
            TellAttachmentBeyondBackups();
            return false;
        }
        // Prepare comes before the row is written and Commit after it, so each branch below has to
        // deal with a row that is already in the file when Commit fails.
        if (!attachment.Prepare(working, rows.pendingFile)) {
            CFileLog::Write("Attaching a file failed: " + attachment.LastError());
            return false;
        }
    } else if (rows.attachmentName.empty() || isNew) {
        // A new record has no file of its own until one is attached.
        if (working.HasAttachment() && !isNew) {
            // Only noted here and removed after the row is written: should the write fail, the old
            // row still names a file that exists.
            removedFile = GetAttachmentFolder() / WideToPath(working.GetAttachmentFileName());
            // Removed by the person: a newer file it awaited goes too.
            working.SetAttachmentAwaited(false);
        }
        if (!working.SetAttachmentName(L"") || !working.SetAttachmentKey(""))
            return false;
    }

    RecordRef saved;
    bool attachmentLost = false;
    if (isNew) {
        auto inserted = std::make_unique<CRecord>(working);
        inserted->SetAddedTime(0);
        // The plain pointer is taken first because the insert hands the record over to the list;
        // it is used below once the insert has succeeded.
        CRecord* listed = inserted.get();
        if (!m_db->InsertRecord(inserted))
            return false;
        // A new record is worth keeping without its file, so the name and key are cleared and the
        // row is written again. The person is told after the lock is gone.
        if (attachment.IsPrepared() && !attachment.Commit()) {
            CFileLog::Write("Attaching a file failed: " + attachment.LastError());
            (void)listed->SetAttachmentName(L"");
            (void)listed->SetAttachmentKey("");
            (void)m_db->WriteRecord(listed);
            attachmentLost = true;
        }
        Forget();
        saved = RecordRef::Of(*listed);
    } else {
        // File, then attachment, then memory: the listed record changes last, so it still holds
        // the old values needed to restore the row if Commit fails.
        if (!m_db->WriteRecord(&working))
            return false;
        if (attachment.IsPrepared() && !attachment.Commit()) {
            // The row names the new key: put the old one back.
            CFileLog::Write("Attaching a file failed: " + attachment.LastError());
            (void)m_db->WriteRecord(live);
            return false;
        }
        // Workers read the records under the vault's lock (held here).
        live->Assign(working);
        saved = RecordRef::Of(*live);
        RemoveFile(removedFile);
    }
    lock.unlock();
    if (attachmentLost)
        RefuseWithText(kAttachmentNotStoredText);
    if (gone)
        RefuseWithText(kDeletedElsewhereText);
    RemoveFile(m_plainCopy);
    m_plainCopy.clear();
    m_editing = false;
    m_favouriteToggled = false;
    // Set before the reload and the look-up, which find the record by these; a new record was only
    // just given them.
    m_duid = saved.duid;
    m_uid = saved.uid;
    ReloadAfterSync(saved);
    // What the vault holds now is shown.
    Show(FindLive(), false);
    // Comes last, with the lock released and the saved record already shown. The hook may be
    // unset.
    if (m_hooks.startSendChanges)
        m_hooks.startSendChanges();
    return true;
}

CRecord* CRecordEditModel::FindRecord(const RecordRef& named) const
{
    return named.duid != 0 ? m_db->GetRecordList().FindNamed(named) : nullptr;
}

// Starts from the category and type the list is filtered by, or from the defaults when there is no
// filter. The model owns the returned draft, which lives until it is saved, discarded or replaced.
CRecord* CRecordEditModel::StartNewRecord(const CINIAppPrefs& prefs)
{
    auto record = std::make_unique<CRecord>();
    UID categoryUid = prefs.GetCategoryFilter();
    if (categoryUid == kNoFilterUid)
        categoryUid = MakeUidFromNumber(kPersonalCategory);
    UID typeUid = prefs.GetTypeFilter();
    if (typeUid == kNoFilterUid)
        typeUid = MakeUidFromNumber(kWebLoginsTypeNumber);
    record->SetCategoryItem(m_db->GetCategoryList().FindByUID(categoryUid));
    if (!record->ChangeType(m_db->GetTypesList().FindByUID(typeUid)))
        LogPrintf("A new record could not take its type");
    CRecord* shown = record.get();
    // Forget has to run before the new draft is stored, as it would free it, and Show after, so
    // that the record is recognised as the draft and not copied as a listed one.
    Forget();
    m_new = std::move(record);
    Show(shown, true);
    return shown;
}

// The source is read again after Forget and Show, which free the old draft and the held copy, so
// it must be neither of them. DUID and UID are cleared so that Save gives the duplicate its own.
// plainCopy stays empty without an attachment or when deciphering fails; Save attaches the file
// only if it is passed back as the pending file.
CRecord* CRecordEditModel::StartDuplicate(const CRecord& source, fs::path& plainCopy)
{
    auto copy = std::make_unique<CRecord>();
    copy->Assign(source);
    copy->SetLocalId(0);
    copy->SetUid(UID{});
    if (!copy->SetFieldValue(0, source.GetFieldValue(0).GetText() + L" Copy"))
        LogPrintf("A duplicate could not take its description");
    CRecord* shown = copy.get();
    Forget();
    m_new = std::move(copy);
    Show(shown, true);
    plainCopy.clear();
    if (source.HasAttachment()) {
        plainCopy = WritePlainAttachment(source, GetTempFolder());
        m_plainCopy = plainCopy;
    }
    return shown;
}

// "." and ".." name folders, so joined to a path they would not lead to a file. Such a name comes
// back empty, and WritePlainAttachment then writes nothing.
std::wstring SanitizedAttachmentName(const CRecord& record)
{
    std::wstring name = record.GetAttachmentName().GetText();
    CAppUtility::GetInstance().SanitizeFileName(name);
    return name == L"." || name == L".." ? std::wstring() : name;
}

bool DecipherAttachment(const CRecord& record, const fs::path& target)
{
    std::string key;
    record.GetAttachmentKey().GetRawInto(key);
    CAttachmentCipher cipher(key, WideToAnsi(record.GetAttachmentFileName()));
    // The cipher has been built from the key by now, so this extra copy is wiped before the slower
    // work and on both ways out.
    SecureClear(key);
    if (!cipher.DecryptToFile(target)) {
        CFileLog::Write("Deciphering an attachment failed: " + cipher.LastError());
        return false;
    }
    return true;
}

// Clears away an earlier file of the same name first. An empty path means nothing usable was
// written; otherwise the caller has to see to it that the plain file is removed.
fs::path WritePlainAttachment(const CRecord& record, const fs::path& folder)
{
    const std::wstring name = SanitizedAttachmentName(record);
    if (folder.empty() || !record.HasAttachment() || name.empty())
        return {};
    const fs::path path = folder / WideToPath(name);
    RemoveFile(path);
    return DecipherAttachment(record, path) ? path : fs::path();
}

fs::path OpenedAttachmentFolder()
{
    const fs::path temp = GetTempFolder();
    if (temp.empty())
        return {};
    const fs::path folder = temp / kOpenedFolderName;
    std::error_code error;
    fs::create_directory(folder, error);
    // Replaces whatever rights the folder had, so that only the owner gets in, also when it was
    // there before. This call sets error anew, and it fails as well if the folder is missing.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return error ? fs::path() : folder;
}

void RemoveOpenedAttachments()
{
    const fs::path temp = GetTempFolder();
    // Without this check the path would be just "opened", relative to the working folder, and a
    // stranger's folder of that name could be deleted with all it holds.
    if (temp.empty())
        return;
    std::error_code ignored;
    fs::remove_all(temp / kOpenedFolderName, ignored);
}
