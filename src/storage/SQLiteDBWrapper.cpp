#include "storage/SQLiteDBWrapper.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <mutex>

#include "platform/FileLog.h"
#include "platform/UIServices.h"

namespace {

// The versioned name is the one the runtime library carries; the plain libsqlite3.so usually comes
// with development files only. Without a slash in it, dlopen searches the system's library paths.
constexpr char kDefaultLibrary[] = "libsqlite3.so.0";

// A local static is built on first use, so the name can be set even while other files' globals are
// being constructed.
std::mutex& LibraryNameMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Gives out a reference to the shared string, so hold LibraryNameMutex for as long as it is read
// or written.
std::string& LibraryName()
{
    static std::string name = kDefaultLibrary;
    return name;
}

// The engine's names, indexed by CSQLiteDBWrapper::Function.
constexpr const char* kNames[] = {
    "sqlite3_open_v2",
    "sqlite3_close",
    "sqlite3_exec",
    "sqlite3_errmsg",
    "sqlite3_vmprintf",
    "sqlite3_malloc",
    "sqlite3_realloc",
    "sqlite3_free",
    "sqlite3_prepare_v2",
    "sqlite3_prepare16_v2",
    "sqlite3_step",
    "sqlite3_finalize",
    "sqlite3_column_text",
    "sqlite3_column_text16",
    "sqlite3_column_blob",
    "sqlite3_column_int",
    "sqlite3_column_bytes",
    "sqlite3_column_bytes16",
    "sqlite3_column_int64",
    "sqlite3_column_double",
    "sqlite3_column_value",
    "sqlite3_blob_bytes",
    "sqlite3_blob_open",
    "sqlite3_blob_read",
    "sqlite3_bind_blob",
    "sqlite3_bind_double",
    "sqlite3_bind_int",
    "sqlite3_bind_int64",
    "sqlite3_bind_null",
    "sqlite3_bind_text",
    "sqlite3_bind_text16",
    "sqlite3_bind_value",
    "sqlite3_bind_zeroblob",
    "sqlite3_extended_result_codes",
    "sqlite3_extended_errcode",
    "sqlite3_reset",
    "sqlite3_clear_bindings",
    "sqlite3_get_autocommit",
    "sqlite3_db_config",
    "sqlite3_column_count",
    "sqlite3_deserialize",
};

void LogText(const std::string& text)
{
    CFileLog::Write(text);
}

} // namespace

// Each value is an index into kNames and m_entries, so both lists must keep one order: fExec is 2
// and kNames[2] is "sqlite3_exec". A swapped pair would still compile and then call an engine
// function through the wrong signature. Add new functions to both lists, with fCount kept last.
enum CSQLiteDBWrapper::Function : int {
    fOpenV2,
    fClose,
    fExec,
    fErrmsg,
    fVmprintf,
    fMalloc,
    fRealloc,
    fFree,
    fPrepareV2,
    fPrepare16V2,
    fStep,
    fFinalize,
    fColumnText,
    fColumnText16,
    fColumnBlob,
    fColumnInt,
    fColumnBytes,
    fColumnBytes16,
    fColumnInt64,
    fColumnDouble,
    fColumnValue,
    fBlobBytes,
    fBlobOpen,
    fBlobRead,
    fBindBlob,
    fBindDouble,
    fBindInt,
    fBindInt64,
    fBindNull,
    fBindText,
    fBindText16,
    fBindValue,
    fBindZeroblob,
    fExtendedResultCodes,
    fExtendedErrcode,
    fReset,
    fClearBindings,
    fGetAutocommit,
    fDbConfig,
    fColumnCount,
    fDeserialize,
    fCount
};

// Takes effect for objects that load the library afterwards; one that already holds a library
// keeps it.
void CSQLiteDBWrapper::SetLibraryName(const std::string& name)
{
    std::lock_guard lock(LibraryNameMutex());
    LibraryName() = name.empty() ? kDefaultLibrary : name;
}

// A failure leaves m_library null, so the next call that needs the engine tries again. RTLD_LOCAL
// keeps the engine's symbols out of the global scope; they are found through this handle.
int CSQLiteDBWrapper::LoadSQLiteLibrary()
{
    if (m_library != nullptr)
        return 1;
    // Copied under the lock, so that neither the loading nor the message box runs while it is
    // held.
    std::string name;
    {
        std::lock_guard lock(LibraryNameMutex());
        name = LibraryName();
    }
    // Once loaded the engine stays mapped: every connection opens it, and
    // mapping and relocating it again after the last one closed costs more
    // than most of their queries.
    m_library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m_library != nullptr)
        return 1;
    GetUIServices()->ShowMessageText(L"Failed to load sqlite3 library", L"Error in loading library", UIButtons::Ok);
    return -1;
}

// Null in m_entries means "not found yet": a name the library lacks is looked up again on each
// call, while one that was found costs only an array read.
void* CSQLiteDBWrapper::Entry(Function function)
{
    // Catches a name added to one list but not the other, and a cache grown too small: there are
    // 41 functions now for 48 slots.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == fCount);
    static_assert(fCount <= sizeof(m_entries) / sizeof(m_entries[0]));
    if (m_library == nullptr)
        LoadSQLiteLibrary();
    if (m_library == nullptr)
        return nullptr;
    if (m_entries[function] == nullptr)
        m_entries[function] = dlsym(m_library, kNames[function]);
    return m_entries[function];
}

// Calls an engine function through its cached entry point, or gives the
// failure value when the library or the function is missing.
#define TW_SQLITE_CALL(function, Signature, failure, ...)                                                              \
    do {                                                                                                               \
        void* entry = Entry(function);                                                                                 \
        if (entry == nullptr)                                                                                          \
            return failure;                                                                                            \
        return reinterpret_cast<Signature>(entry)(__VA_ARGS__);                                                        \
    } while (false)

// Does not report a failed open by itself; IsOpen tells the result.
CSQLiteDBWrapper::CSQLiteDBWrapper(const std::filesystem::path& path, int flags) : m_flags(flags)
{
    m_path = path.string();
    // An in-memory database has nothing to keep durable.
    if (Open() != kOk || m_path == kInMemory)
        return;
    // Durability over speed: a crash during a save must leave the old or the
    // new file, never a broken one. One file (no WAL) keeps copies simple.
    auto exec = reinterpret_cast<int (*)(sqlite3*, const char*, ExecCallback, void*, char**)>(Entry(fExec));
    if (exec == nullptr)
        return;
    static const std::string pragmas[] = {
        "PRAGMA synchronous = FULL;",
        "PRAGMA temp_store = MEMORY;",
        "PRAGMA journal_mode = DELETE;",
        "PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs) + ";",
        // Deleted rows are overwritten, so texts under an old master password
        // do not linger in free pages after a change.
        "PRAGMA secure_delete = ON;",
    };
    for (const auto& pragma : pragmas) {
        char* error = nullptr;
        if (exec(m_db, pragma.c_str(), nullptr, nullptr, &error) != kOk) {
            LogText(std::string(pragma) + " " + (error ? error : ""));
            // The engine allocated the text, so it goes back through the engine's own release
            // function.
            Free(error);
        }
    }
}

CSQLiteDBWrapper::~CSQLiteDBWrapper()
{
    // The connection goes first, since closing it calls into the library.
    Close();
    if (m_library != nullptr)
        dlclose(m_library);
}

namespace {

// The engine's "create if missing" bit. The default flags 6 are read-write (2) plus create (4), so
// 6 & 4 is not zero and the file is made beforehand.
constexpr int kOpenCreateFlag = 4;

// The engine makes a new file readable by everyone (0644 under the usual
// umask) and gives its journal the same mode; a vault is made private first.
void CreatePrivately(const std::string& path, int flags)
{
    // Nothing to make when the engine may not create a file, or when the name is special
    // (":memory:") or a URI. Reading front() needs a path that is not empty, which Open has
    // checked.
    if ((flags & kOpenCreateFlag) == 0 || path.front() == ':' || path.rfind("file:", 0) == 0)
        return;
    // O_EXCL leaves an existing file and its mode alone. A failure is not reported here, because
    // the engine's own open follows and gives the result. The engine accepts the empty file as a
    // new database.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

} // namespace

// Also serves to reopen: a handle still held is closed first.
int CSQLiteDBWrapper::Open()
{
    // An empty name would make the engine open a temporary database instead of a file.
    if (m_path.size() < 2)
        return -1;
    auto open = reinterpret_cast<int (*)(const char*, sqlite3**, int, const char*)>(Entry(fOpenV2));
    if (open == nullptr)
        return -1;
    // Comes after the engine function was found, so a missing library does not leave an empty file
    // behind.
    CreatePrivately(m_path, m_flags);
    if (m_db != nullptr)
        Close();
    const int result = open(m_path.c_str(), &m_db, m_flags, nullptr);
    // The engine usually gives a handle even when opening fails, and the error text below is read
    // from it. So m_db may be set while m_opened is false, and such a handle still has to be
    // closed.
    m_opened = result == kOk;
    if (result != kOk) {
        const char* message = ErrorMessage();
        LogText(m_path + " " + (message ? message : "") + " - " + std::to_string(result) + " : " +
                std::to_string(ExtendedErrcode()));
    }
    return result;
}

// Finalize the statements first: the engine refuses to close with kBusy while one is left. Gives
// -1 when there was no connection.
int CSQLiteDBWrapper::Close()
{
    if (m_db == nullptr)
        return -1;
    auto close = reinterpret_cast<int (*)(sqlite3*)>(Entry(fClose));
    if (close == nullptr)
        return -1;
    const int result = close(m_db);
    m_db = nullptr;
    m_opened = false;
    return result;
}

// Judges by the handle and not by Open's result; after a failed open that left a handle, the next
// operation reports the engine's error.
bool CSQLiteDBWrapper::EnsureConnection()
{
    if (m_db == nullptr)
        Open();
    return m_db != nullptr;
}

int CSQLiteDBWrapper::Deserialize(const void* data, std::size_t size)
{
    constexpr unsigned kFreeOnClose = 1;
    constexpr unsigned kResizeable = 2;
    // The limit comes from Malloc, which takes an int. At least one byte is asked for below,
    // because the engine answers a request for 0 bytes with null, which would look like running
    // out of memory.
    if (size > std::size_t(std::numeric_limits<int>::max()) || !EnsureConnection())
        return -1;
    auto deserialize =
        reinterpret_cast<int (*)(sqlite3*, const char*, unsigned char*, std::int64_t, std::int64_t, unsigned)>(
            Entry(fDeserialize));
    if (deserialize == nullptr)
        return -1;
    // The engine owns the copy from here on and frees it even on failure.
    auto* copy = static_cast<unsigned char*>(Malloc(int(std::max<std::size_t>(size, 1))));
    if (copy == nullptr)
        return -1;
    if (size > 0)
        std::memcpy(copy, data, size);
    // The first size is the database's, the second the buffer's; they are equal, so there is no
    // spare room. The flags let the engine enlarge the buffer and free it on close, which is why
    // it must come from the engine's allocator.
    return deserialize(m_db, "main", copy, std::int64_t(size), std::int64_t(size), kFreeOnClose | kResizeable);
}

// Text put in `error` is the engine's and must be released with Free. When -1 comes from here,
// `error` was not written, so set it to null beforehand.
int CSQLiteDBWrapper::Exec(const char* sql, ExecCallback callback, void* argument, char** error)
{
    if (!EnsureConnection())
        return -1;
    TW_SQLITE_CALL(fExec, int (*)(sqlite3*, const char*, ExecCallback, void*, char**), -1, m_db, sql, callback,
                   argument, error);
}

int CSQLiteDBWrapper::Prepare(const char* sql, int length, sqlite3_stmt** statement, const char** tail)
{
    if (!EnsureConnection())
        return -1;
    TW_SQLITE_CALL(fPrepareV2, int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**), -1, m_db, sql, length,
                   statement, tail);
}

// The failure value -1 is neither kRow nor kDone, so a loop that runs while the result is kRow
// ends.
int CSQLiteDBWrapper::Step(sqlite3_stmt* statement)
{
    TW_SQLITE_CALL(fStep, int (*)(sqlite3_stmt*), -1, statement);
}

int CSQLiteDBWrapper::DbConfigFlag(int option, int on)
{
    if (!EnsureConnection())
        return -1;
    // The engine writes the option's resulting state here; it is not passed on. The signature
    // keeps the "..." because the engine's function is variadic and may be called differently from
    // a fixed one.
    int now = -1;
    TW_SQLITE_CALL(fDbConfig, int (*)(sqlite3*, int, ...), -1, m_db, option, on, &now);
}

int CSQLiteDBWrapper::ColumnCount(sqlite3_stmt* statement)
{
    TW_SQLITE_CALL(fColumnCount, int (*)(sqlite3_stmt*), 0, statement);
}

// Does not open a connection, as a new one could not be in a transaction. The engine's autocommit
// flag is 0 inside a transaction, hence the comparison.
bool CSQLiteDBWrapper::InTransaction()
{
    if (m_db == nullptr)
        return false;
    auto autocommit = reinterpret_cast<int (*)(sqlite3*)>(Entry(fGetAutocommit));
    return autocommit != nullptr && autocommit(m_db) == 0;
}

// Needed before new values are bound to a statement that was stepped. The old bindings stay until
// they are replaced or ClearBindings sets them to NULL.
int CSQLiteDBWrapper::Reset(sqlite3_stmt* statement)
{
    TW_SQLITE_CALL(fReset, int (*)(sqlite3_stmt*), -1, statement);
}

int CSQLiteDBWrapper::ClearBindings(sqlite3_stmt* statement)
{
    TW_SQLITE_CALL(fClearBindings, int (*)(sqlite3_stmt*), -1, statement);
}

int CSQLiteDBWrapper::Finalize(sqlite3_stmt* statement)
{
    TW_SQLITE_CALL(fFinalize, int (*)(sqlite3_stmt*), 0, statement);
}

// The text belongs to the engine and lasts until the statement is stepped, reset or finalized, or
// the column is converted to another type; copy what must live longer.
const unsigned char* CSQLiteDBWrapper::ColumnText(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnText, const unsigned char* (*)(sqlite3_stmt*, int), nullptr, statement, column);
}

// Returns a copy, which outlives the next Step. NULL and empty text both give an empty string, and
// the copy ends at the first zero unit.
std::u16string CSQLiteDBWrapper::ColumnText16(sqlite3_stmt* statement, int column)
{
    auto text = reinterpret_cast<const char16_t* (*)(sqlite3_stmt*, int)>(Entry(fColumnText16));
    if (text == nullptr)
        return {};
    const char16_t* value = text(statement, column);
    return value ? std::u16string(value) : std::u16string();
}

// Null stands for a zero-length blob as well as for NULL. Ask for the blob first and for
// ColumnBytes after it, so the length fits the form that was read.
const void* CSQLiteDBWrapper::ColumnBlob(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnBlob, const void* (*)(sqlite3_stmt*, int), nullptr, statement, column);
}

int CSQLiteDBWrapper::ColumnInt(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnInt, int (*)(sqlite3_stmt*, int), 0, statement, column);
}

int CSQLiteDBWrapper::ColumnBytes(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnBytes, int (*)(sqlite3_stmt*, int), 0, statement, column);
}

// Counts bytes, not characters: for "abc" this gives 6, where ColumnBytes gives 3.
int CSQLiteDBWrapper::ColumnBytes16(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnBytes16, int (*)(sqlite3_stmt*, int), 0, statement, column);
}

std::int64_t CSQLiteDBWrapper::ColumnInt64(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnInt64, std::int64_t(*)(sqlite3_stmt*, int), 0, statement, column);
}

double CSQLiteDBWrapper::ColumnDouble(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnDouble, double (*)(sqlite3_stmt*, int), 0.0, statement, column);
}

sqlite3_value* CSQLiteDBWrapper::ColumnValue(sqlite3_stmt* statement, int column)
{
    TW_SQLITE_CALL(fColumnValue, sqlite3_value * (*)(sqlite3_stmt*, int), nullptr, statement, column);
}

// Parameters count from 1, while columns count from 0. With kTransient the caller may drop the
// data right after the call; otherwise it must stay until the engine is done with it.
int CSQLiteDBWrapper::BindBlob(sqlite3_stmt* statement, int index, const void* data, int length, Destructor destructor)
{
    TW_SQLITE_CALL(fBindBlob, int (*)(sqlite3_stmt*, int, const void*, int, Destructor), 0, statement, index, data,
                   length, destructor);
}

int CSQLiteDBWrapper::BindDouble(sqlite3_stmt* statement, int index, double value)
{
    TW_SQLITE_CALL(fBindDouble, int (*)(sqlite3_stmt*, int, double), 0, statement, index, value);
}

int CSQLiteDBWrapper::BindInt(sqlite3_stmt* statement, int index, int value)
{
    TW_SQLITE_CALL(fBindInt, int (*)(sqlite3_stmt*, int, int), 0, statement, index, value);
}

int CSQLiteDBWrapper::BindInt64(sqlite3_stmt* statement, int index, std::int64_t value)
{
    TW_SQLITE_CALL(fBindInt64, int (*)(sqlite3_stmt*, int, std::int64_t), 0, statement, index, value);
}

int CSQLiteDBWrapper::BindNull(sqlite3_stmt* statement, int index)
{
    TW_SQLITE_CALL(fBindNull, int (*)(sqlite3_stmt*, int), 0, statement, index);
}

int CSQLiteDBWrapper::BindText(sqlite3_stmt* statement, int index, const char* text, int length, Destructor destructor)
{
    TW_SQLITE_CALL(fBindText, int (*)(sqlite3_stmt*, int, const char*, int, Destructor), 0, statement, index, text,
                   length, destructor);
}

// The length is in bytes, so "abc" takes 6; a negative one means up to the terminating zero.
int CSQLiteDBWrapper::BindText16(sqlite3_stmt* statement, int index, const void* text, int length,
                                 Destructor destructor)
{
    TW_SQLITE_CALL(fBindText16, int (*)(sqlite3_stmt*, int, const void*, int, Destructor), 0, statement, index, text,
                   length, destructor);
}

int CSQLiteDBWrapper::BindValue(sqlite3_stmt* statement, int index, const sqlite3_value* value)
{
    TW_SQLITE_CALL(fBindValue, int (*)(sqlite3_stmt*, int, const sqlite3_value*), 0, statement, index, value);
}

int CSQLiteDBWrapper::BindZeroBlob(sqlite3_stmt* statement, int index, int length)
{
    TW_SQLITE_CALL(fBindZeroblob, int (*)(sqlite3_stmt*, int, int), 0, statement, index, length);
}

int CSQLiteDBWrapper::BlobOpen(const char* database, const char* table, const char* column, std::int64_t row, int flags,
                               sqlite3_blob** blob)
{
    if (!EnsureConnection())
        return -1;
    TW_SQLITE_CALL(fBlobOpen,
                   int (*)(sqlite3*, const char*, const char*, const char*, std::int64_t, int, sqlite3_blob**), -1,
                   m_db, database, table, column, row, flags, blob);
}

// The -1 for a missing function cannot be mistaken for an empty blob, whose size is 0.
int CSQLiteDBWrapper::BlobBytes(sqlite3_blob* blob)
{
    TW_SQLITE_CALL(fBlobBytes, int (*)(sqlite3_blob*), -1, blob);
}

// The whole range must lie inside the blob: with 10 bytes, offset 8 and length 4 is an error, not
// a short read.
int CSQLiteDBWrapper::BlobRead(sqlite3_blob* blob, void* buffer, int length, int offset)
{
    TW_SQLITE_CALL(fBlobRead, int (*)(sqlite3_blob*, void*, int, int), -1, blob, buffer, length, offset);
}

void* CSQLiteDBWrapper::Malloc(int size)
{
    TW_SQLITE_CALL(fMalloc, void* (*)(int), nullptr, size);
}

// When this gives null for a positive size, the old block is still valid and still the caller's to
// free.
void* CSQLiteDBWrapper::Realloc(void* memory, int size)
{
    TW_SQLITE_CALL(fRealloc, void* (*)(void*, int), nullptr, memory, size);
}

void CSQLiteDBWrapper::Free(void* memory)
{
    // Returning early keeps the release of nothing from loading the library.
    if (memory == nullptr)
        return;
    auto freeMemory = reinterpret_cast<void (*)(void*)>(Entry(fFree));
    if (freeMemory != nullptr)
        freeMemory(memory);
}

int CSQLiteDBWrapper::ExtendedResultCodes(int on)
{
    if (!EnsureConnection())
        return 0;
    TW_SQLITE_CALL(fExtendedResultCodes, int (*)(sqlite3*, int), 0, m_db, on);
}

int CSQLiteDBWrapper::ExtendedErrcode()
{
    TW_SQLITE_CALL(fExtendedErrcode, int (*)(sqlite3*), 0, m_db);
}

// The text is the engine's and later calls on the connection may change it, so copy it before
// going on.
const char* CSQLiteDBWrapper::ErrorMessage()
{
    if (!EnsureConnection())
        return nullptr;
    TW_SQLITE_CALL(fErrmsg, const char* (*)(sqlite3*), nullptr, m_db);
}

// Uses up `arguments`: the caller must still end the list, as FormatSQL does, and not read from it
// again.
char* CSQLiteDBWrapper::VFormatSQL(const char* format, va_list arguments)
{
    if (!EnsureConnection())
        return nullptr;
    TW_SQLITE_CALL(fVmprintf, char* (*)(const char*, va_list), nullptr, format, arguments);
}

char* CSQLiteDBWrapper::FormatSQL(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* result = VFormatSQL(format, arguments);
    va_end(arguments);
    return result;
}
