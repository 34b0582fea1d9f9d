#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Opaque engine handles; only the engine looks inside them.
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
struct sqlite3_blob;

// One connection to one SQLite file, with the engine library loaded at run time
// (the system's shared library). A missing library or function never crashes:
// each operation then returns its fixed failure value. An object belongs to the
// thread that made it and lives for one piece of work.
class CSQLiteDBWrapper {
public:
    using ExecCallback = int (*)(void*, int, char**, char**);
    using Destructor = void (*)(void*);

    static constexpr int kOpenReadWriteCreate = 6;
    static constexpr int kOk = 0;
    static constexpr int kError = 1;
    static constexpr int kBusy = 5;
    static constexpr int kRow = 100;
    static constexpr int kDone = 101;
    // Tells the engine to copy bound data at once.
    static inline const Destructor kTransient = reinterpret_cast<Destructor>(-1);
    // How long a statement waits for another connection's lock.
    static constexpr int kBusyTimeoutMs = 10000;
    // The path of a private in-memory database.
    static constexpr char kInMemory[] = ":memory:";

    CSQLiteDBWrapper(const std::filesystem::path& path, int flags = kOpenReadWriteCreate);
    virtual ~CSQLiteDBWrapper();
    CSQLiteDBWrapper(const CSQLiteDBWrapper&) = delete;
    CSQLiteDBWrapper& operator=(const CSQLiteDBWrapper&) = delete;

    int Open();
    int Close();
    bool HasConnection() const { return m_db != nullptr; }
    // True after the last Open succeeded and until Close.
    bool IsOpen() const { return m_opened; }
    const std::string& GetPathUtf8() const { return m_path; }

    // Makes the main database a private in-memory copy of `size` bytes of a
    // database file; kOk on success. Meant for a connection to kInMemory.
    int Deserialize(const void* data, std::size_t size);

    int Exec(const char* sql, ExecCallback callback = nullptr, void* argument = nullptr, char** error = nullptr);
    int Prepare(const char* sql, int length, sqlite3_stmt** statement, const char** tail = nullptr);
    int Step(sqlite3_stmt* statement);
    int Finalize(sqlite3_stmt* statement);
    // For running one prepared statement many times; -1 when missing.
    int Reset(sqlite3_stmt* statement);
    int ClearBindings(sqlite3_stmt* statement);
    // sqlite3_db_config of an on/off option (SQLITE_DBCONFIG_DEFENSIVE and
    // the like); 0 on success.
    int DbConfigFlag(int option, int on);
    static constexpr int kDbConfigDefensive = 1010;
    // The number of columns a row of the statement has.
    int ColumnCount(sqlite3_stmt* statement);
    // True while an explicit transaction is open on the connection.
    bool InTransaction();

    const unsigned char* ColumnText(sqlite3_stmt* statement, int column);
    std::u16string ColumnText16(sqlite3_stmt* statement, int column);
    const void* ColumnBlob(sqlite3_stmt* statement, int column);
    int ColumnInt(sqlite3_stmt* statement, int column);
    int ColumnBytes(sqlite3_stmt* statement, int column);
    int ColumnBytes16(sqlite3_stmt* statement, int column);
    std::int64_t ColumnInt64(sqlite3_stmt* statement, int column);
    double ColumnDouble(sqlite3_stmt* statement, int column);
    sqlite3_value* ColumnValue(sqlite3_stmt* statement, int column);

    int BindBlob(sqlite3_stmt* statement, int index, const void* data, int length, Destructor destructor);
    int BindDouble(sqlite3_stmt* statement, int index, double value);
    int BindInt(sqlite3_stmt* statement, int index, int value);
    int BindInt64(sqlite3_stmt* statement, int index, std::int64_t value);
    int BindNull(sqlite3_stmt* statement, int index);
    int BindText(sqlite3_stmt* statement, int index, const char* text, int length, Destructor destructor);
    int BindText16(sqlite3_stmt* statement, int index, const void* text, int length, Destructor destructor);
    int BindValue(sqlite3_stmt* statement, int index, const sqlite3_value* value);
    int BindZeroBlob(sqlite3_stmt* statement, int index, int length);

    int BlobOpen(const char* database, const char* table, const char* column, std::int64_t row, int flags,
                 sqlite3_blob** blob);
    int BlobBytes(sqlite3_blob* blob);
    int BlobRead(sqlite3_blob* blob, void* buffer, int length, int offset);

    void* Malloc(int size);
    void* Realloc(void* memory, int size);
    void Free(void* memory);
    int ExtendedResultCodes(int on);
    int ExtendedErrcode();

    // The engine's error text of the connection, or null.
    const char* ErrorMessage();
    // Engine-formatted SQL (its %q/%Q/%w escapes); release with Free. Values
    // from outside belong in bound parameters, not here.
    char* FormatSQL(const char* format, ...);
    char* VFormatSQL(const char* format, va_list arguments);

    // 1 when the library is loaded, -1 (after telling the user) when not.
    int LoadSQLiteLibrary();

    // The library file to load; tests point it elsewhere. Empty restores the
    // system library.
    static void SetLibraryName(const std::string& name);

private:
    enum Function : int;
    void* Entry(Function function);
    bool EnsureConnection();

    std::string m_path; // UTF-8
    sqlite3* m_db = nullptr;
    bool m_opened = false;
    int m_flags;
    void* m_library = nullptr;
    void* m_entries[48] = {};
};
