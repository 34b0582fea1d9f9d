/*
 * Runs the editing of one category or one type, from showing it to writing it to the database. The
 * base class tracks the item either as a new one it owns in m_new or as a listed one known by
 * m_uid, and GetItem resolves both. Showing an item first goes through LeaveFor, which may ask
 * about unsaved changes, then sets the current item, the edit mode and the form's fields. Saving
 * trims and checks the name, then hands a change function to WriteItem, which writes, re-sorts the
 * list, ends the edit and tells the host to send changes.
 */
#include "records/ItemEditModels.h"

#include <cwctype>

#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/HtmlTagCheck.h"
#include "platform/UIServices.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMessageMarkup = 260;
constexpr wchar_t kUnfiled[] = L"Unfiled";

UIAnswer Say(const wchar_t* text, UIButtons buttons = UIButtons::Ok)
{
    const auto ui = GetUIServices();
    // Without UI services the default answer for the buttons stands in, so callers still get an
    // answer to act on.
    return ui != nullptr ? ui->ShowMessageText(text, std::wstring(kApplicationTitle), buttons)
                         : DefaultUIAnswer(buttons);
}

} // namespace

void ShowItemNotSaved()
{
    (void)Say(itemtext::kNotSaved);
}

// Text of blanks alone comes back empty, which lets CheckName refuse it as a blank name.
std::wstring TrimmedName(std::wstring_view text)
{
    const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::wstring(text);
}

CItemEditModelBase::CItemEditModelBase(CDatabaseObj& db, IItemEditorHost& host, bool types)
    : m_db(db), m_host(host), m_types(types)
{
}

CItemEditModelBase::~CItemEditModelBase() = default;

// A new item takes precedence over the UID. A listed item is looked up on every call, so callers
// should fetch it again after a write rather than keep the pointer.
CExBaseItem* CItemEditModelBase::GetItem() const
{
    if (m_new != nullptr)
        return m_new.get();
    if (!m_hasItem)
        return nullptr;
    if (m_types)
        return m_db.GetTypesList().FindByUID(m_uid);
    return m_db.GetCategoryList().FindByUID(m_uid);
}

void CItemEditModelBase::SetEditMode(bool editing)
{
    m_editing = editing;
    m_host.SetToolbarEditMode(editing);
}

void CItemEditModelBase::SetCurrent(CExBaseItem* item)
{
    // The new item shown again stays the editor's.
    if (item != nullptr && item == m_new.get())
        return;
    // Moving to another item drops a new one that was never written. Of a listed item only the UID
    // is kept.
    m_new.reset();
    m_hasItem = item != nullptr;
    m_uid = item != nullptr ? item->GetUid() : UID{};
}

void CItemEditModelBase::SetNew(std::shared_ptr<CExBaseItem> item)
{
    m_new = std::move(item);
    m_hasItem = false;
    m_uid = UID{};
}

// Expects a name already trimmed, and shows a message for whichever check fails first. The
// reserved name is refused for renames as well as for new items, in any mix of case.
bool CItemEditModelBase::CheckName(const std::wstring& name) const
{
    if (name.empty()) {
        (void)Say(m_types ? itemtext::kTypeBlank : itemtext::kCategoryBlank);
        return false;
    }
    if (!HasNoHtmlTags(name)) {
        (void)ShowTableMessage(kMessageMarkup);
        return false;
    }
    // Only a new item is compared with the others: a rename may take a
    // name another item has.
    const bool taken =
        m_types ? m_db.GetTypesList().FindByName(name) != nullptr : m_db.GetCategoryList().FindByName(name) != nullptr;
    if (IsNew() && taken) {
        (void)Say(m_types ? itemtext::kTypeExists : itemtext::kCategoryExists);
        return false;
    }
    if (CompareNamesNoCase(name, kUnfiled) == 0) {
        (void)Say(m_types ? itemtext::kTypeReserved : itemtext::kCategoryReserved);
        return false;
    }
    return true;
}

// Applies change to the edited item and stores it, returning true only when the write succeeded. A
// new item is inserted and from then on treated as a listed one; a listed item is changed through
// the database by UID. On an ordinary failure the edit mode stays on, so the user can try again,
// but an item that is gone ends the edit and refreshes the list.
bool CItemEditModelBase::WriteItem(const std::function<bool(CExBaseItem&)>& change)
{
    // The item is marked unsynced only after change has succeeded, so a refused change does not
    // count as something to send.
    const auto stamped = [&change](CExBaseItem& item) {
        if (!change(item))
            return false;
        item.SetSynced(false);
        item.Touch();
        return true;
    };
    bool written = false;
    if (m_new != nullptr) {
        // Not listed yet: the editor's own until its row is written.
        const std::shared_ptr<CExBaseItem> before = m_new;
        // The change runs on a copy, so a failed one can be dropped and the untouched item put
        // back for the next attempt.
        if (m_types)
            m_new = std::make_shared<CTypeItem>(static_cast<const CTypeItem&>(*before));
        else
            m_new = std::make_shared<CCategoryItem>(static_cast<const CCategoryItem&>(*before));
        // The insert is not tried when the change itself was refused.
        written = stamped(*m_new) &&
                  (m_types ? m_db.InsertType(std::static_pointer_cast<CTypeItem>(m_new))
                           : m_db.InsertCategory(std::static_pointer_cast<CCategoryItem>(m_new)));
        if (!written)
            m_new = before;
    } else if (m_hasItem) {
        // Named by UID: found again once what workers handed over has
        // landed; one deleted elsewhere meanwhile is not written back.
        const auto result =
            m_types ? m_db.ChangeType(m_uid, [&](CTypeItem& type) { return stamped(type); })
                    : m_db.ChangeCategory(m_uid, [&](CCategoryItem& category) { return stamped(category); });
        if (result.gone != 0) {
            (void)Say(m_types ? itemtext::kTypeGone : itemtext::kCategoryGone);
            SetEditMode(false);
            m_host.RefreshItemList(nullptr);
            return false;
        }
        written = result.written != 0;
    }
    // This also catches a call with neither a new nor a listed item, where written is still false.
    if (!written) {
        LogPrintf("item editor: writing a %s failed", m_types ? "type" : "category");
        ShowItemNotSaved();
        return false;
    }
    CExBaseItem* item = GetItem();
    // LeaveFor compares this counter before and after its question to tell a save from a discard.
    ++m_writes;
    // The vault holds a new item now; from here on it is found by its UID.
    m_uid = item->GetUid();
    m_hasItem = true;
    m_new.reset();
    {
        // The inner block releases this lock object before the edit mode changes and the lists are
        // reloaded.
        const auto lock = m_db.Lock();
        if (m_types)
            m_db.GetTypesList().SortByName();
        else
            m_db.GetCategoryList().SortByName();
    }
    SetEditMode(false);
    // A sync finished during the edit left the lists as they were.
    if (CSessionState::GetInstance().reloadAfterEdit.exchange(0) != 0)
        (void)m_db.LoadAndApplySort();
    m_host.StartSendChanges();
    return true;
}

// Returns whether the editor may move on to item. It asks only when an edit has changes and
// another item is wanted. Since item is passed by reference, a save can replace it with the entry
// found afterwards, so callers must go on with the returned pointer.
bool CItemEditModelBase::LeaveFor(CExBaseItem*& item)
{
    CExBaseItem* current = GetItem();
    if (!m_editing || current == nullptr || item == current || !IsChanged())
        return true;
    const bool listed = item != nullptr && item != m_new.get();
    // The UID is taken before the question because a save can reload the lists, after which the
    // old pointer must not be used.
    const UID wanted = listed ? item->GetUid() : UID{};
    const int writes = m_writes;
    if (!PromptSaveChanges(false))
        return false;
    // No write means the user chose to discard, so the lists were not changed here and item still
    // stands.
    if (m_writes == writes)
        return true;
    if (listed)
        item = m_types ? static_cast<CExBaseItem*>(m_db.GetTypesList().FindByUID(wanted))
                       : static_cast<CExBaseItem*>(m_db.GetCategoryList().FindByUID(wanted));
    m_host.RefreshItemList(item);
    return true;
}

bool CItemEditModelBase::OnSave()
{
    if (!Save())
        return false;
    // A new item has become a listed one by now, so GetItem finds it by UID.
    m_host.RefreshItemList(GetItem());
    return true;
}

// Returns true when the caller may go on: nothing to save, saved, or discarded. Cancel and a
// failed save both return false, which keeps the edit open. LeaveFor passes refresh as false
// because it refreshes the list itself with the item moved to.
bool CItemEditModelBase::PromptSaveChanges(bool refresh)
{
    if (!m_editing || !HasItem() || !IsChanged())
        return true;
    switch (Say(SaveQuestion(), UIButtons::YesNoCancel)) {
    case UIAnswer::Yes:
        if (!Save())
            return false;
        if (refresh)
            m_host.RefreshItemList(GetItem());
        return true;
    case UIAnswer::No:
        ShowAgain();
        return true;
    default:
        return false;
    }
}

CCategoryEditModel::CCategoryEditModel(CDatabaseObj& db, IItemEditorHost& host) : CItemEditModelBase(db, host, false) {}

CCategoryItem* CCategoryEditModel::GetCategory() const
{
    // The cast holds because m_types is false here, so lookups use the category list, and
    // ShowCategory passes SetNew a CCategoryItem.
    return static_cast<CCategoryItem*>(GetItem());
}

// A null category with edit starts a new one; null without edit empties the editor. Otherwise the
// given category is shown, and m_name is loaded from it, which overwrites any text typed before.
bool CCategoryEditModel::ShowCategory(CCategoryItem* category, bool edit)
{
    CExBaseItem* wanted = category;
    if (!LeaveFor(wanted))
        return false;
    category = static_cast<CCategoryItem*>(wanted);
    if (category == nullptr && !edit) {
        SetCurrent(nullptr);
        m_name.clear();
        return true;
    }
    if (category == nullptr)
        SetNew(std::make_shared<CCategoryItem>());
    else
        SetCurrent(category);
    SetEditMode(edit);
    m_name = GetCategory()->GetName().GetText();
    return true;
}

void CCategoryEditModel::SetNameText(std::wstring_view name)
{
    m_name = std::wstring(name);
    // The first change to the text of a shown item switches the editor into edit mode.
    if (!IsEditing() && HasItem())
        SetEditMode(true);
}

bool CCategoryEditModel::IsChanged() const
{
    const CCategoryItem* category = GetCategory();
    // The text is compared untrimmed, so "Mail " counts as a change to "Mail".
    return category != nullptr && m_name != category->GetName().GetText();
}

bool CCategoryEditModel::Save()
{
    if (GetCategory() == nullptr)
        return false;
    const std::wstring name = TrimmedName(m_name);
    if (!CheckName(name))
        return false;
    // The editor's "not saved" covers a name that could not be enciphered.
    if (!WriteItem([&](CExBaseItem& category) { return category.SetName(name); }))
        return false;
    // The form's text takes the trimmed name only after the write, so a failed save keeps what was
    // typed.
    m_name = name;
    return true;
}

// Saves a changed name; otherwise it shows the category again, which ends the edit mode.
void CCategoryEditModel::OnEnter()
{
    if (IsEditing() && IsChanged())
        (void)OnSave();
    else
        (void)ShowCategory(GetCategory(), false);
}

// Discards the typed text by reloading it from the item. LeaveFor lets this through without a
// second question because the wanted item is the current one.
void CCategoryEditModel::ShowAgain()
{
    (void)ShowCategory(GetCategory(), false);
}

CTypeEditModel::CTypeEditModel(CDatabaseObj& db, IItemEditorHost& host) : CItemEditModelBase(db, host, true) {}

CTypeItem* CTypeEditModel::GetType() const
{
    return static_cast<CTypeItem*>(GetItem());
}

// Unlike ShowCategory, a null type makes a new one whatever edit says. The new type gets its
// default names, icon and an empty mask before SetNew, because the fields below are read back from
// it.
bool CTypeEditModel::ShowType(CTypeItem* type, bool edit)
{
    CExBaseItem* wanted = type;
    if (!LeaveFor(wanted))
        return false;
    type = static_cast<CTypeItem*>(wanted);
    if (type == nullptr) {
        auto made = std::make_shared<CTypeItem>();
        (void)made->SetDefaultFieldNames();
        (void)made->SetName(itemtext::kNewTypeName);
        made->SetIconId(kNewTypeIcon);
        made->SetMask(0);
        SetNew(std::move(made));
    } else {
        SetCurrent(type);
    }
    SetEditMode(edit);
    const CTypeItem& shown = *GetType();
    iconId = shown.GetIconId();
    // A new type's boxes start empty, so it differs from its defaults.
    name = IsNew() ? std::wstring() : shown.GetName().GetText();
    // Names are loaded for the first kNamedFields fields, while the masks below cover all
    // kFieldCount.
    for (int i = 0; i < kNamedFields; ++i)
        fieldNames[static_cast<std::size_t>(i)] = IsNew() ? std::wstring() : shown.GetFieldName(i).GetText();
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        masks[static_cast<std::size_t>(i)] = shown.IsFieldMasked(i);
    return true;
}

bool CTypeEditModel::IsChanged() const
{
    const CTypeItem* type = GetType();
    if (type == nullptr)
        return false;
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        if (masks[static_cast<std::size_t>(i)] != type->IsFieldMasked(i))
            return true;
    if (iconId != type->GetIconId() || name != type->GetName().GetText())
        return true;
    for (int i = 0; i < kNamedFields; ++i)
        if (fieldNames[static_cast<std::size_t>(i)] != type->GetFieldName(i).GetText())
            return true;
    return false;
}

bool CTypeEditModel::Save()
{
    CTypeItem* type = GetType();
    // With nothing to write this counts as success, and no name check is made.
    if (type == nullptr || !IsChanged())
        return true;
    const std::wstring trimmed = TrimmedName(name);
    if (!CheckName(trimmed))
        return false;
    // Field names are checked before anything of the type changes.
    for (const std::wstring& field : fieldNames)
        if (!HasNoHtmlTags(field)) {
            (void)ShowTableMessage(kMessageMarkup);
            return false;
        }
    const bool written = WriteItem([&](CExBaseItem& item) {
        auto& changed = static_cast<CTypeItem&>(item);
        // A failed SetName or SetFieldName stops the naming loop and makes WriteItem report the
        // item as not saved.
        bool set = changed.SetName(trimmed);
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            changed.SetFieldMasked(i, masks[static_cast<std::size_t>(i)]);
        changed.SetIconId(iconId);
        for (int i = 0; i < kNamedFields && set; ++i)
            set = changed.SetFieldName(i, fieldNames[static_cast<std::size_t>(i)]);
        return set;
    });
    if (!written)
        return false;
    name = trimmed;
    return true;
}

void CTypeEditModel::BeginEdit()
{
    // Loads the fields from the item again as the edit begins, so it starts from the stored
    // values.
    if (!IsEditing() && HasItem())
        (void)ShowType(GetType(), true);
}

void CTypeEditModel::ShowAgain()
{
    (void)ShowType(GetType(), false);
}
