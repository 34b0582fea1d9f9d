#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "storage/DatabaseSchema.h"

class Bytes;
class CCategoryList;
class CItemOwner;
class CRecord;
class CRecordList;
class CSQLiteDBWrapper;
class CTypesList;
struct sqlite3_stmt;

// Reads the vault file into item lists over a connection of its own. A table
// that does not exist yet reads as empty; a read the engine breaks off reports
// false, so no caller mistakes a part of the vault for all of it.
class CDatabaseReader {
public:
    explicit CDatabaseReader(const std::filesystem::path& path);
    ~CDatabaseReader();
    CDatabaseReader(const CDatabaseReader&) = delete;
    CDatabaseReader& operator=(const CDatabaseReader&) = delete;

    bool HasConnection() const;

    enum class InfoResult { Read, NoRow, Failed };
    // A negative version reads as 9; without a row the version is 0.
    InfoResult ReadDatabaseInfo(int& version, Bytes& key1, Bytes& key2);

    // New items are made in the owner and appended; categories and types are
    // then sorted by name. Records are linked to the given lists.
    [[nodiscard]] bool ReadCategories(CCategoryList& list, CItemOwner& owner);
    [[nodiscard]] bool ReadTypes(CTypesList& list, CItemOwner& owner);
    [[nodiscard]] bool ReadRecords(CRecordList& records, CTypesList& types, CCategoryList& categories,
                                   CItemOwner& owner);
    // One record's added and viewed times from its extension row, when it has one.
    [[nodiscard]] bool ReadExtRow(CRecord& record);

    // Whether the categories, types or records table holds a row.
    [[nodiscard]] bool HoldsItems(bool& holds);

    // The engine's last error text, for the log.
    std::string LastError() const { return m_lastError; }

private:
    bool TableExists(DatabaseSchema::Table table, bool& exists);
    // Runs a query and calls `row` for each result row; false when the
    // engine broke the reading off.
    template <typename Row>
    bool Query(const char* sql, Row row, std::int64_t parameter = -1);
    bool Fail();

    std::unique_ptr<CSQLiteDBWrapper> m_db;
    std::string m_lastError;
};
