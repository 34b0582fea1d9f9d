#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/Uid.h"
#include "storage/LegacyItems.h"

namespace TWKDB7 {

// Results of CDatabaseObj7::Load. Zero is success; every failure leaves the
// lists empty.
enum LoadCode : int {
    kLoadOk = 0,
    kLoadLockTimeout = -1,  // the database mutex was not obtained in time
    kLoadTruncated = 1,     // the archive ends early
    kLoadBadLength = 2,     // a length or count runs past the end of the file
    kLoadBadClassName = 3,  // a class name of 64 characters or more
    kLoadUnknownClass = 4,  // a class that is not one of the item classes
    kLoadBadIndex = 5,      // a tag names no class or object read so far
    kLoadWrongPassword = 6, // no enciphered image matches its check word, deciphered or as stored
    kLoadCannotRead = 7,    // the file exists but cannot be read
    kLoadTooLarge = 8,      // larger than any file of the previous generation
};
const char* DescribeLoadCode(int code);

// The named database mutex, held while the file is read. The storage layer
// installs the real one; without one the load goes on unguarded.
class ILoadLock {
public:
    enum class WaitResult { Taken, TimedOut, Unavailable };
    virtual ~ILoadLock() = default;
    virtual WaitResult Wait(std::chrono::milliseconds timeout) = 0;
    // Called once after every wait that returned Taken.
    virtual void Release() = 0;
};

// The previous generation's database, read once for its conversion and never
// written. Owns every item it read; the lists point into that store.
class CDatabaseObj7 {
public:
    static constexpr std::chrono::milliseconds kLockTimeout{10000};
    // No file of the previous generation came near this.
    static constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(512) << 20;

    explicit CDatabaseObj7(std::shared_ptr<ILoadLock> lock = nullptr);
    ~CDatabaseObj7();
    CDatabaseObj7(const CDatabaseObj7&) = delete;
    CDatabaseObj7& operator=(const CDatabaseObj7&) = delete;

    // Keys the password key holder with `password` (ANSI code page; empty
    // means images are taken as stored), loads `file` and hands out its three
    // lists, which stay owned by this object. The holder is cleared again
    // before this returns. False, with the out arguments untouched, when the
    // load failed; GetLastLoadCode says why.
    [[nodiscard]] bool LoadForImport(const std::filesystem::path& file, std::string_view password,
                                     const CRecordList*& records, const CTypesList*& types,
                                     const CCategoryList*& categories);

    // 0 on success, also when the file does not exist (the lists are then
    // empty); a LoadCode otherwise. Deciphers with the password key holder's
    // key as it is when the load starts.
    [[nodiscard]] int Load(const std::filesystem::path& path);
    // The same over bytes already in memory, without the lock.
    [[nodiscard]] int LoadFromMemory(std::span<const std::uint8_t> data);

    // Empties the lists and returns the header to its initial values.
    void Clear();

    // Gives records of files without own identifiers a new identifier. Without
    // a generator they keep the null identifier.
    void SetUidGenerator(std::function<UID()> generator) { m_uidGenerator = std::move(generator); }
    // The time that items without a stored modification time take; the clock
    // unless set.
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    const CRecordList& GetRecords() const { return m_records; }
    const CTypesList& GetTypes() const { return m_types; }
    const CCategoryList& GetCategories() const { return m_categories; }

    const std::array<std::uint8_t, 40>& GetCheckValue() const { return m_checkValue; }
    std::uint32_t GetHeaderValueA() const { return m_headerValueA; }
    std::uint16_t GetFileSchema() const { return m_fileSchema; }
    std::uint16_t GetHeaderWordB() const { return m_headerWordB; }
    std::uint32_t GetHeaderValueC() const { return m_headerValueC; }
    std::uint32_t GetHeaderValueD() const { return m_headerValueD; }
    const std::wstring& GetHeaderText() const { return m_headerText; }
    const std::filesystem::path& GetPath() const { return m_path; }

    // Outcome of the last load: its code, where in the file it stopped, and
    // how many images failed their check word although others passed (items
    // damaged in the file, kept as read).
    int GetLastLoadCode() const { return m_lastLoadCode; }
    std::size_t GetFailureOffset() const { return m_failureOffset; }
    std::size_t GetDamagedImageCount() const { return m_damagedImages; }

private:
    int ReadArchive(std::span<const std::uint8_t> data);
    int ReadFile(const std::filesystem::path& path);
    int Finish(int code);
    CBaseItem* NewItem(ItemClass itemClass);
    std::int32_t Now() const;

    std::shared_ptr<ILoadLock> m_lock;
    std::function<UID()> m_uidGenerator;
    std::function<std::int64_t()> m_clock;

    std::array<std::uint8_t, 40> m_checkValue{};
    std::uint32_t m_headerValueA = 0;
    std::uint16_t m_fileSchema = 9;
    std::uint16_t m_headerWordB = 0;
    std::uint32_t m_headerValueC = 0;
    std::uint32_t m_headerValueD = 0;
    std::wstring m_headerText;

    std::vector<std::unique_ptr<CBaseItem>> m_store;
    CRecordList m_records;
    CTypesList m_types;
    CCategoryList m_categories;
    std::filesystem::path m_path;

    int m_lastLoadCode = kLoadOk;
    std::size_t m_failureOffset = 0;
    std::size_t m_damagedImages = 0;
};

// An 8-bit text of the previous generation (ANSI code page) as UTF-8.
std::string LegacyTextToUtf8(std::string_view text);

// Orders items by name as the previous generation did: ignoring case, in the
// collation of the current locale; items whose names collate equal end up in
// the reverse of their given order.
void SortLegacyItemsByName(std::vector<const CBaseItem*>& items);

} // namespace TWKDB7
