#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/RecordRef.h"
#include "items/Uid.h"

class CCategoryItem;
class CDatabaseObj;
class CIconKeywordTable;
class CINIAppPrefs;
class CRecord;
class CTypeItem;

// The record details form without its window: what each row shows in view
// and edit mode, whether the person changed anything, the checks of a save
// and the save itself, new records and duplicates, the category and type
// choices and the icon suggestion.

// Field rows show values 1 to 8; value 0 is the description, 9 the date.
inline constexpr int kFieldRows = 8;
inline constexpr wchar_t kMaskedValue[] = L"****";
inline constexpr wchar_t kUnfiledRowName[] = L"Unfiled";
inline constexpr wchar_t kLabelMissingText[] =
    L"Field label cannot be empty if it has value. Please enter label for field %d";
inline constexpr wchar_t kAttachmentNotStoredText[] =
    L"The record was saved, but its attachment could not be stored. Please attach the file again.";
// A save of an edit whose record was deleted on another device meanwhile.
inline constexpr wchar_t kDeletedElsewhereText[] =
    L"This record was deleted on another device while you edited it. Your changes were saved as a new record.";
// The icon an untyped record shows when it has no icon of its own.
inline constexpr int kUnfiledIconId = 24;

// "Field %d" with the field number (index + 1).
std::wstring DefaultFieldLabel(int index);
std::wstring LabelOrDefault(const std::wstring& label, int index);

// What a field row shows. A masked value reads "****" in view mode unless
// every password is shown; an empty value hides its row in view mode.
struct FieldRowShown {
    bool shown = true;
    std::wstring label;
    std::wstring value;
    bool masked = false;
};
FieldRowShown ShowFieldRow(int index, const std::wstring& label, const std::wstring& value, bool masked, bool editing,
                           bool showAllPasswords);

// A web login whose address (value 3) holds a dot offers Login.
bool IsLoginShown(const CRecord& record);

// Texts as the edits give them back: every line end ("\r\n", "\r" or
// "\n") as "\n". Stored texts are compared so, since the edits change line
// ends and nothing else.
std::wstring EditLineEnds(std::wstring text);
// Notes are stored with "\r\n" line ends, as peers expect.
std::wstring StoredLineEnds(const std::wstring& text);

// The record toolbar's buttons for a mode.
struct ToolbarShown {
    bool makeLocal = false;
    bool duplicate = false;
    bool share = false;
    bool trash = false;
    bool save = false;
    bool cancel = false;
};
// Sync methods as stored (key42): 3 is no sync.
ToolbarShown ToolbarForMode(bool editing, int syncMethod);

// What the rows hold now; rows 1 to 8 at indexes 0 to 7.
struct RowTexts {
    std::wstring description;
    std::array<std::wstring, kFieldRows> labels;
    std::array<std::wstring, kFieldRows> values;
    std::array<bool, kFieldRows> masked{};
    std::wstring notes;
    std::wstring attachmentName;
    std::filesystem::path pendingFile;
    bool attachmentChanged = false;
};

// The look a record's own fields would give a type; `IsSameAsType` tells
// whether the record may go on showing its type's.
struct TypeLook {
    int icon = -1;
    std::int32_t mask = 0;
    std::array<std::wstring, kFieldRows> labels;
};
// Without a type, the look of "Unfiled": no mask, icon 24, default labels.
bool IsSameAsType(const CTypeItem* type, const TypeLook& look);

// The rows of the category and type drop lists: the live items in list
// order, then "Unfiled" (the null identifier).
struct ChoiceRow {
    std::wstring name;
    UID uid{};
};

class CRecordEditModel {
public:
    struct Hooks {
        // After every write: the frame sends the change to the cloud.
        std::function<void()> startSendChanges;
    };

    CRecordEditModel(std::shared_ptr<CDatabaseObj> db, Hooks hooks);
    ~CRecordEditModel();
    CRecordEditModel(const CRecordEditModel&) = delete;
    CRecordEditModel& operator=(const CRecordEditModel&) = delete;

    // Shows a record (null: none) in view or edit mode. The model keeps a
    // copy of it and its DUID and UID, never the listed record itself: a sync or a
    // reload may free that at any time. A held new record that is not
    // `record` is dropped with its plain attachment copy.
    void Show(CRecord* record, bool editing);
    // Leaves edit mode dropping the edits (Escape, Cancel). A sync that
    // finished during the edit is read in, as by a save.
    void Discard();
    // In view mode: the listed record is copied again (a command changed
    // it); none when it is gone.
    void ReadAgain();
    // The star pressed during an edit: the flag changes in the copy, is part
    // of the edit and is written by its save.
    void ToggleFavourite();
    // The listed record shown, looked up by its UID now, or the new record
    // being edited; null when neither (or the listed one is gone).
    CRecord* GetRecord() const;
    // What the rows show: the copy made when the record was shown, which
    // outlives a record deleted meanwhile; null when nothing is shown.
    const CRecord* GetShown() const { return Held(); }
    // Whether `record` is the one shown (the new record, or the listed
    // record with the UID shown).
    bool IsShowing(const CRecord* record) const;
    // The listed record shown was deleted or removed since (a sync).
    bool IsGoneFromVault() const;
    std::int32_t GetShownDuid() const { return m_duid; }
    bool IsEditing() const { return m_editing; }
    bool IsNewRecord() const { return m_new != nullptr; }

    // What the rows show for the record held.
    std::wstring Description() const;
    FieldRowShown FieldRow(int row) const; // 1 to 8
    // "Last modified on %s"; empty when the date value is.
    std::wstring LastModifiedText() const;
    bool LoginShown() const;
    std::wstring Notes() const;
    std::wstring AttachmentName() const;
    int GetIconId() const { return m_iconId; }
    std::int32_t GetMask() const { return m_mask; }
    bool IsRowMasked(int row) const { return (m_mask >> row & 1) != 0; }

    std::vector<ChoiceRow> CategoryRows() const;
    std::vector<ChoiceRow> TypeRows() const;
    UID SelectedCategoryUid() const;
    UID SelectedTypeUid() const;
    // False (nothing changed) when it is the selection already. A type
    // brings its icon and mask; its labels are TypeLabels.
    bool ChooseType(const UID& uid);
    bool ChooseCategory(const UID& uid);
    std::array<std::wstring, kFieldRows> TypeLabels() const;

    // The icon chooser's pick stops the suggestion.
    void ChooseIcon(int id);
    // The description row was left: the icon to show now.
    int SuggestIcon(const std::wstring& description, const CIconKeywordTable& keywords);

    // What Copy puts on the clipboard for a row showing `shown`.
    std::wstring CopyText(int row, const std::wstring& shown) const;

    bool HasChanges(const RowTexts& rows) const;
    // The checks of a save in order; the first refusal shows its message.
    bool CheckRows(const RowTexts& rows) const;
    // Checks, then writes the rows into the record and the record into the
    // vault; the record in memory changes only once the file has it. Ends
    // edit mode on success only.
    [[nodiscard]] bool Save(const RowTexts& rows);
    // Counts the saves and discards that read the vault again because a sync
    // finished during the edit: every record pointer from before is dead.
    int GetReloads() const { return m_reloads; }
    // The listed record named, followed by its UID when a merge moved it.
    CRecord* FindRecord(const RecordRef& named) const;

    // Starts a record from the stored filters (all: Personal, Web Logins).
    CRecord* StartNewRecord(const CINIAppPrefs& prefs);
    // Starts a copy; `plainCopy` is its attachment deciphered into the
    // temporary folder (empty without one), which the save stores anew.
    CRecord* StartDuplicate(const CRecord& source, std::filesystem::path& plainCopy);

private:
    void Forget();
    CRecord* Held() const { return m_new != nullptr ? m_new.get() : m_shown.get(); }
    // The listed record shown (its UID decides), unless it was deleted.
    CRecord* FindLive() const;
    RecordRef Named() const { return {m_duid, m_uid}; }
    void CopyShown(const CRecord* record);
    // Reads the vault again when a sync finished during the edit; the record
    // held is found again as `named`.
    void ReloadAfterSync(const RecordRef& named);
    template <typename Item, typename List> std::vector<ChoiceRow> ChoiceRows(const List& list) const;
    bool ApplyRows(const RowTexts& rows, const CRecord& base, CRecord& working) const;
    bool WriteNew(CRecord& working);

    std::shared_ptr<CDatabaseObj> m_db;
    Hooks m_hooks;
    // Where the record shown sat when shown or saved, and who it is.
    std::int32_t m_duid = 0;
    UID m_uid{};
    std::unique_ptr<CRecord> m_shown;
    std::unique_ptr<CRecord> m_new;
    std::filesystem::path m_plainCopy;
    bool m_editing = false;
    UID m_typeUid{};
    UID m_categoryUid{};
    int m_iconId = -1;
    std::int32_t m_mask = 0;
    bool m_iconChosen = false;
    bool m_favouriteToggled = false;
    int m_reloads = 0;
};

// The attachment's name made fit for a file name; empty when none is left.
std::wstring SanitizedAttachmentName(const CRecord& record);
// Deciphers a record's attachment into exactly `target` (beside it first,
// then renamed over it).
[[nodiscard]] bool DecipherAttachment(const CRecord& record, const std::filesystem::path& target);
// Deciphers a record's attachment into `folder` under its sanitized name;
// the path written, or empty when it could not be.
std::filesystem::path WritePlainAttachment(const CRecord& record, const std::filesystem::path& folder);
// Where attachments are opened from: a folder of the private temporary
// folder that the program empties at start and at exit.
std::filesystem::path OpenedAttachmentFolder();
void RemoveOpenedAttachments();
