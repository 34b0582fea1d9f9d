#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "items/Uid.h"

class CCategoryItem;
class CDatabaseObj;
class CExBaseItem;
class CTypeItem;

// The texts the category and type editors show; none is numbered.
namespace itemtext {
inline constexpr wchar_t kCategoryBlank[] = L"Category name cannot be blank.";
inline constexpr wchar_t kTypeBlank[] = L"Type name cannot be blank.";
inline constexpr wchar_t kCategoryExists[] = L"A category with this name already exists. Please use a different name.";
inline constexpr wchar_t kTypeExists[] = L"A type with this name already exists. Please use a different name.";
inline constexpr wchar_t kCategoryReserved[] = L"A category with this name cannot be added.";
inline constexpr wchar_t kTypeReserved[] = L"A type with this name cannot be added";
inline constexpr wchar_t kSaveCategory[] = L"Save changes to category?";
inline constexpr wchar_t kSaveType[] = L"Save changes to type?";
inline constexpr wchar_t kNotSaved[] = L"The change could not be saved. Please try again.";
inline constexpr wchar_t kCategoryGone[] =
    L"This category was deleted on another device, so your change was not saved.";
inline constexpr wchar_t kTypeGone[] = L"This type was deleted on another device, so your change was not saved.";
// The name a new type carries until it is saved, so that it always differs
// from the empty boxes.
inline constexpr wchar_t kNewTypeName[] = L"%qz!r%wUn!queStr!ng**";
} // namespace itemtext

// What an item editor asks of the window around it (the main frame).
class IItemEditorHost {
public:
    virtual ~IItemEditorHost() = default;
    // Edit mode shows Save and Cancel on the record toolbar, view mode Trash.
    virtual void SetToolbarEditMode(bool editing) = 0;
    // Refills the list pane and shows `item` again in view mode.
    virtual void RefreshItemList(CExBaseItem* item) = 0;
    virtual void StartSendChanges() = 0;
};

// What the category and type editors share: the item shown, found again by
// UID in its list (a reload may replace the list's items), or a new item the
// editor owns until its row is written; edit mode; and the end of a save.
class CItemEditModelBase {
public:
    bool IsEditing() const { return m_editing; }
    bool IsNew() const { return m_new != nullptr; }
    bool HasItem() const { return GetItem() != nullptr; }
    CExBaseItem* GetItem() const;

    virtual bool IsChanged() const = 0;
    // Validates and writes the edits; false (the edit stays) when refused or
    // not written.
    virtual bool Save() = 0;
    // Save, then the list refilled with the item.
    bool OnSave();
    // Before another item or view is shown: "Save changes to ...?" Yes saves
    // and refreshes, No drops the edits; false means stay.
    bool PromptSaveChanges(bool refresh);
    // Cancel: leaves edit mode unasked; the item shown next replaces the edits.
    void DiscardEdits() { m_editing = false; }

protected:
    CItemEditModelBase(CDatabaseObj& db, IItemEditorHost& host, bool types);
    virtual ~CItemEditModelBase();

    void SetEditMode(bool editing);
    void SetCurrent(CExBaseItem* item);
    void SetNew(std::shared_ptr<CExBaseItem> item);
    // The checks on the trimmed name, in order, each with its message; false
    // when one refused it.
    bool CheckName(const std::wstring& name) const;
    // Applies `change` to the item (found again by UID under the vault's
    // lock, or the new one), stamps and writes it; memory takes it only
    // once the file has it. An item deleted elsewhere meanwhile is not
    // written and the person is told. After success: the list sorted, edit
    // mode off, a reload when a sync finished meanwhile, the changes sent.
    bool WriteItem(const std::function<bool(CExBaseItem&)>& change);

    // Before `item` is shown instead of the item edited: asks about the
    // edits. A save may reload the lists, so a listed `item` is then found
    // again by UID and the list refilled. False: the person stays.
    bool LeaveFor(CExBaseItem*& item);

    virtual const wchar_t* SaveQuestion() const = 0;
    virtual void ShowAgain() = 0;

    CDatabaseObj& m_db;
    IItemEditorHost& m_host;

private:

    bool m_types;
    bool m_editing = false;
    UID m_uid{};
    bool m_hasItem = false;
    std::shared_ptr<CExBaseItem> m_new;
    int m_writes = 0;
};

// The category editor's rules.
class CCategoryEditModel final : public CItemEditModelBase {
public:
    CCategoryEditModel(CDatabaseObj& db, IItemEditorHost& host);

    // Null with edit starts a new category. False when the person stayed
    // with the edits of the category shown.
    bool ShowCategory(CCategoryItem* category, bool edit);
    CCategoryItem* GetCategory() const;
    const std::wstring& GetNameText() const { return m_name; }
    // Typing: the first change starts an edit.
    void SetNameText(std::wstring_view name);
    bool IsChanged() const override;
    bool Save() override;
    // Enter: saves a changed name, else back to view mode.
    void OnEnter();

private:
    const wchar_t* SaveQuestion() const override { return itemtext::kSaveCategory; }
    void ShowAgain() override;

    std::wstring m_name;
};

// The type editor's rules: name, icon, names of fields 1 to 9 and the mask
// bits of fields 2 to 9 (bits 0 and 9 are carried through).
class CTypeEditModel final : public CItemEditModelBase {
public:
    static constexpr int kNamedFields = 9;
    static constexpr int kNewTypeIcon = 24;

    CTypeEditModel(CDatabaseObj& db, IItemEditorHost& host);

    // Null starts a new type (in view or edit mode).
    bool ShowType(CTypeItem* type, bool edit);
    CTypeItem* GetType() const;

    std::wstring name;
    std::array<std::wstring, kNamedFields> fieldNames;
    std::array<bool, 10> masks{};
    int iconId = 0;

    bool IsChanged() const override;
    bool Save() override;
    // Focus in a box, a mask box or the icon button while viewing.
    void BeginEdit();

private:
    const wchar_t* SaveQuestion() const override { return itemtext::kSaveType; }
    void ShowAgain() override;
};

// "The change could not be saved. Please try again."
void ShowItemNotSaved();

// Surrounding white space removed.
std::wstring TrimmedName(std::wstring_view text);
