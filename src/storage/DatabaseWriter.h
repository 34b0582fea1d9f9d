#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "items/Uid.h"
#include "storage/DatabaseSchema.h"

class Bytes;
class CBaseItem;
class CCategoryItem;
class CCategoryList;
class CRecord;
class CRecordList;
class CSQLiteDBWrapper;
class CTypeItem;
class CTypesList;
struct sqlite3_stmt;

// Ciphertexts to store in place of an item's own: a change of master password
// writes the re-enciphered texts before the items in memory take them.
class IRowTexts {
public:
    // Slots of a category or type: the name, then a type's field names 1 to 10.
    static constexpr int kNameSlot = 0;
    static constexpr int kFieldNameSlot = 1;
    // Slots of a record: values 1 to 10, its own labels 1 to 10, then the
    // attachment name, the attachment key and the notes.
    static constexpr int kValueSlot = 0;
    static constexpr int kLabelSlot = 10;
    static constexpr int kAttachmentNameSlot = 20;
    static constexpr int kAttachmentKeySlot = 21;
    static constexpr int kNotesSlot = 22;
    static constexpr int kRecordSlots = 23;
    static constexpr int kTypeSlots = 11;
    static constexpr int kCategorySlots = 1;

    struct Text {
        const std::uint8_t* data;
        std::uint32_t length;
    };

    virtual ~IRowTexts() = default;
    // Fills `texts` (room for kRecordSlots) with the item's ciphertexts in
    // slot order; false when the item keeps its own.
    virtual bool TextsOf(const CBaseItem& item, Text* texts) const = 0;
};

// Writes rows of the vault file over a connection of its own. Every operation
// reports its real outcome; without a connection everything reports false.
// Tables are created before their first insert.
class CDatabaseWriter {
public:
    explicit CDatabaseWriter(const std::filesystem::path& path);
    ~CDatabaseWriter();
    CDatabaseWriter(const CDatabaseWriter&) = delete;
    CDatabaseWriter& operator=(const CDatabaseWriter&) = delete;

    bool HasConnection() const;

    [[nodiscard]] bool Begin();
    // Commits when true, else rolls back; false when the engine refused.
    [[nodiscard]] bool End(bool commit);
    // Nested units of work inside or outside a transaction.
    [[nodiscard]] bool Savepoint(const char* name);
    [[nodiscard]] bool ReleaseSavepoint(const char* name);
    [[nodiscard]] bool RollbackToSavepoint(const char* name);

    // Inserting an item clears its transient flag, in memory as in the file.
    [[nodiscard]] bool InsertCategory(CCategoryItem& category);
    [[nodiscard]] bool InsertType(CTypeItem& type);
    // The record row and its extension row; false unless both were written.
    [[nodiscard]] bool InsertRecord(CRecord& record);
    // Stop at the first failure; the caller rolls the transaction back.
    [[nodiscard]] bool InsertAllCategories(const CCategoryList& list);
    [[nodiscard]] bool InsertAllTypes(const CTypesList& list);
    [[nodiscard]] bool InsertAllRecords(const CRecordList& list);

    // Delete and insert again as one unit: on failure the old row stays.
    [[nodiscard]] bool ReplaceCategoryRow(CCategoryItem& category);
    [[nodiscard]] bool ReplaceTypeRow(CTypeItem& type);
    [[nodiscard]] bool ReplaceRecordRow(CRecord& record);

    [[nodiscard]] bool DeleteCategoryRow(const CCategoryItem& category);
    [[nodiscard]] bool DeleteTypeRow(const CTypeItem& type);
    // The extension row, then the record row.
    [[nodiscard]] bool DeleteRecordRow(const CRecord& record);
    // Empties the four data tables (not the information row).
    [[nodiscard]] bool DeleteAllRows();
    [[nodiscard]] bool DropAllTables();

    // Makes this the file's only information row.
    [[nodiscard]] bool WriteDatabaseInfo(int version, const Bytes& key1, const Bytes& key2);

    // Runs one statement without results; the engine's code (1 without a connection).
    int Execute(const char* sql);

    // Inserts take their texts from `texts` where it has them (null: the items' own).
    void SetRowTexts(const IRowTexts* texts) { m_rowTexts = texts; }
    // Flag bits left out of every row written from now on.
    void SetClearedFlags(std::uint32_t flags) { m_clearedFlags = flags; }
    // Seconds added to the modification time of every row written from now on.
    void SetModTimeStep(std::int32_t step) { m_modTimeStep = step; }

private:
    bool EnsureTable(DatabaseSchema::Table table);
    sqlite3_stmt* InsertStatement(DatabaseSchema::Table table);
    bool StepInsert(sqlite3_stmt* statement);
    bool InsertExtRow(const CRecord& record);
    template <typename Bind>
    bool DeleteWhere(const char* sql, Bind bind);
    bool DeleteByUid(const char* sql, const UID& uid);
    bool DeleteByDuid(const char* sql, std::int32_t duid);
    template <typename Item, typename List, typename Insert>
    bool InsertAll(const List& list, Insert insert);
    template <typename Work>
    bool AsUnit(const char* name, Work work);

    std::unique_ptr<CSQLiteDBWrapper> m_db;
    std::array<bool, DatabaseSchema::kTableCount> m_created{};
    std::array<sqlite3_stmt*, DatabaseSchema::kTableCount> m_inserts{};
    const IRowTexts* m_rowTexts = nullptr;
    std::uint32_t m_clearedFlags = 0;
    std::int32_t m_modTimeStep = 0;
};
