/*
 * Holds the SQL text for creating, filling, reading and emptying the tables of the vault file. The
 * Table values index the arrays, so all of them must list the tables in the same order. Inserts
 * and selects name no columns: the order in kCreate alone decides what each position means, both
 * for the values bound and for the columns read back.
 */
#pragma once

// The statements of the vault file, as every version of the program issues
// them (whitespace included: files made by earlier versions must open).
namespace DatabaseSchema {

// kTableCount comes last and gives the arrays their size. A new table needs an entry in each
// array, or its slot is a null pointer.
enum Table { kCategories = 0, kTypes, kRecords, kExtRecords, kDatabaseInfo, kTableCount };

// Must match the names in kCreate letter for letter: TableExists compares them with `=`, which
// minds upper and lower case.
inline constexpr const char* kTableNames[kTableCount] = {
    "CATEGORIESTABLE", "TYPESTABLE", "RECORDSTABLE", "EXT_RECORDSTABLE", "DATABASEINFOTABLE",
};

// IF NOT EXISTS leaves a table already in the file as it is, even if its columns differ. In the
// records table the DUID is the primary key, so the engine refuses a second row with the same
// DUID, but not one with the same UID.
inline constexpr const char* kCreate[kTableCount] = {
    "CREATE TABLE IF NOT EXISTS CATEGORIESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY,\t\t\t\t   NAME BLOB, "
    "\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP INTEGER);",

    "CREATE TABLE IF NOT EXISTS TYPESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY, \t\t\t\t   NAME BLOB, "
    "\t\t\t\t   ICONID INTEGER,\t\t\t\t   MASK INTEGER, \t\t\t\t   FIELD1 BLOB, FIELD2 BLOB, FIELD3 BLOB, "
    "FIELD4 BLOB, FIELD5 BLOB,\t\t\t\t   FIELD6 BLOB, FIELD7 BLOB, FIELD8 BLOB, FIELD9 BLOB, FIELD10 BLOB,"
    "\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP INTEGER);",

    "CREATE TABLE IF NOT EXISTS RECORDSTABLE (\t\t\t\t\t\t UID TEXT , \t\t\t\t\t\t DUID INTEGER PRIMARY KEY, "
    "\t\t\t\t\t\t CATEGORYUID TEXT, \t\t\t\t\t\t TYPEUID TEXT, \t\t\t\t\t\t VALUE1 BLOB, VALUE2 BLOB, "
    "VALUE3 BLOB, VALUE4 BLOB, VALUE5 BLOB, \t\t\t\t\t\t VALUE6 BLOB, VALUE7 BLOB, VALUE8 BLOB, VALUE9 BLOB, "
    "VALUE10 BLOB, \t\t\t\t\t\t ATT_NAME BLOB,\t\t\t\t\t\t ATT_KEY BLOB,\t\t\t\t\t\t NOTES BLOB, "
    "\t\t\t\t\t\t ISCUSTOM INTEGER, \t\t\t\t\t\t ICONID INTEGER,\t\t\t\t\t\t MASK INTEGER, "
    "\t\t\t\t\t\t FIELD1 BLOB, FIELD2 BLOB, FIELD3 BLOB, FIELD4 BLOB, FIELD5 BLOB,\t\t\t\t\t\t FIELD6 BLOB, "
    "FIELD7 BLOB, FIELD8 BLOB, FIELD9 BLOB, FIELD10 BLOB,\t\t\t\t\t\t VIEWCOUNT INTEGER,\t\t\t\t\t\t "
    "FLAGS INTEGER, \t\t\t\t\t\t DATESTAMP INTEGER);",

    "CREATE TABLE IF NOT EXISTS EXT_RECORDSTABLE (\t\t\t\t\t\t\tREC_DUID INTEGER PRIMARY KEY,\t\t\t\t\t\t\t"
    "ADDEDTIMESTAMP INTEGER,\t\t\t\t\t\t\tVIEWEDTIMESTAMP INTEGER, \t\t\t\t\t\t\tRESERVED1 INTEGER,"
    "\t\t\t\t\t\t\tRESERVED2 INTEGER,\t\t\t\t\t\t\tRESERVED3 TEXT,\t\t\t\t\t\t\tRESERVED4 TEXT,"
    "\t\t\t\t\t\t\tRESERVED5 BLOB);",

    "CREATE TABLE IF NOT EXISTS DATABASEINFOTABLE (\t\t\t\t\t  VERSION INTEGER, \t\t\t\t\t  KEY1 BLOB, "
    "\t\t\t\t\t  KEY2 BLOB);",
};

// One placeholder per column, as SQLite refuses an insert with too few or too many: 4, 16, 33, 8
// and 3.
inline constexpr const char* kInsert[kTableCount] = {
    "INSERT INTO CATEGORIESTABLE VALUES(?, ?, ?, ?);",
    "INSERT INTO TYPESTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
    "INSERT INTO RECORDSTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
    "INSERT INTO EXT_RECORDSTABLE VALUES(?,?,?,?,?,?,?,?);",
    "INSERT INTO DATABASEINFOTABLE VALUES(?, ?, ?);",
};

// There is no ORDER BY, so the order of rows is not promised; readers that need one sort for
// themselves.
inline constexpr const char* kSelectAll[kTableCount] = {
    "SELECT * FROM CATEGORIESTABLE;", "SELECT * FROM TYPESTABLE;", "SELECT * FROM RECORDSTABLE;",
    "SELECT * FROM EXT_RECORDSTABLE;", "SELECT * FROM DATABASEINFOTABLE;",
};

// The row shapes of the deletes are those of every version; the values are
// bound, never formatted into the text.
inline constexpr const char* kDeleteCategory = "DELETE FROM CATEGORIESTABLE WHERE UID=?;";
inline constexpr const char* kDeleteType = "DELETE FROM TYPESTABLE WHERE UID=?;";
// A record's two rows share only the DUID, and no foreign key ties them, so deleting a record
// takes this statement and kDeleteRecord.
inline constexpr const char* kDeleteExtRow = "DELETE FROM EXT_RECORDSTABLE WHERE REC_DUID=?;";
inline constexpr const char* kDeleteRecord = "DELETE FROM RECORDSTABLE WHERE DUID=?;";
// Gives the same columns as the full select, so the times are again at positions 2 and 3.
inline constexpr const char* kSelectExtRow = "SELECT * FROM EXT_RECORDSTABLE WHERE REC_DUID=?;";
// Clears the whole table. ReadDatabaseInfo uses only the first row, so a new row added beside an
// old one might be passed over.
inline constexpr const char* kDeleteDatabaseInfo = "DELETE FROM DATABASEINFOTABLE;";

// Covers the first four tables only; kDatabaseInfo is 4 and must not be used as an index here.
inline constexpr const char* kDeleteAll[4] = {
    "DELETE FROM CATEGORIESTABLE;", "DELETE FROM TYPESTABLE;", "DELETE FROM RECORDSTABLE;",
    "DELETE FROM EXT_RECORDSTABLE;",
};

// The format version a new database writes.
inline constexpr int kCurrentVersion = 9;

} // namespace DatabaseSchema
