#pragma once

// What the phone database's reader and writer share: statements that are
// always finalized, the checked open of a peer's file, and whether a record's
// labels or mask are its type's.

#include <string>

#include "items/Record.h"
#include "items/TypeItem.h"
#include "storage/SQLiteDBWrapper.h"

namespace PhoneDbSql {

using DB = CSQLiteDBWrapper;

// A prepared statement that is always finalized.
class CStatement {
public:
    CStatement(DB& db, const char* sql) : m_db(db)
    {
        if (m_db.Prepare(sql, -1, &m_statement) != DB::kOk)
            m_statement = nullptr;
    }
    ~CStatement()
    {
        if (m_statement != nullptr)
            m_db.Finalize(m_statement);
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool IsValid() const { return m_statement != nullptr; }
    sqlite3_stmt* Get() const { return m_statement; }
    int Step() { return m_db.Step(m_statement); }
    void Reset()
    {
        m_db.Reset(m_statement);
        m_db.ClearBindings(m_statement);
    }

private:
    DB& m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// A reader keeps the connection its wrapper made, without waiting for a lock
// another connection holds; a writer starts from a fresh one.
inline bool OpenChecked(DB& db, std::string& error, bool reuse)
{
    const bool reused = reuse && db.IsOpen();
    if (reused ? db.Exec("PRAGMA busy_timeout = 0;") != DB::kOk : db.Open() != DB::kOk) {
        error = "the file could not be opened";
        return false;
    }
    // A file from a peer must not be able to corrupt itself through us, nor
    // run functions from its schema.
    if (db.DbConfigFlag(DB::kDbConfigDefensive, 1) != DB::kOk || db.Exec("PRAGMA trusted_schema=OFF;") != DB::kOk) {
        error = "the database could not be put into defensive mode";
        return false;
    }
    return true;
}

inline bool SameText(const UserBytes& a, const UserBytes& b)
{
    // Equal ciphertexts hold equal texts; other ones may still.
    return a.IsEqual(b) || a.GetRaw() == b.GetRaw();
}

// Whether the labels or mask the record shows differ from its type's (or,
// without one, from the defaults). Texts are compared, not buffers: the record
// may show them through another copy of its type than the phone's.
inline bool LabelsOrMaskDiffer(const CRecord& record, const CTypeItem* type)
{
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        const bool typeMasked = type != nullptr && type->IsFieldMasked(i);
        if (record.IsFieldMasked(i) != typeMasked)
            return true;
        const auto& label = record.GetFieldLabelBytes(i);
        if (type != nullptr ? !SameText(type->GetFieldName(i), label)
                            : label.GetRaw() != "Field " + std::to_string(i + 1))
            return true;
    }
    return false;
}

} // namespace PhoneDbSql
