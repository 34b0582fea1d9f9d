/*
 * Keeps a tree of keys and typed values in one text file. Each operation opens a CStoreSession,
 * parses the whole file into a Store and works on that copy; a change then writes the whole file
 * back under the session's lock. Between calls a CRegistry carries its key path and an open flag
 * but no store contents, so it sees what other processes have written. Open or Create must succeed
 * before values can be read, set or deleted.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/FileOps.h"
#include "platform/KnownFolders.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// Parse demands exactly this first line, so changing the text makes existing stores unreadable.
constexpr std::string_view kMagic = "TarnwickVault-Registry 1";
constexpr std::size_t kMaxStoreSize = 32u << 20;

// Gives the lookup form of key paths and value names. Only A to Z are folded, independent of the
// locale; bytes of non-ASCII letters stay as they are, so names differing in the case of "É" and
// "é" are distinct.
std::string FoldAscii(std::string_view text)
{
    std::string folded(text);
    for (auto& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The name keeps the spelling it was written with, while the map holding the value uses the folded
// form. The type is stored as a plain number and is not checked against the known types.
struct StoredValue {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

// An empty path marks an entry that operator[] has just made. Create relies on this, and Parse
// refuses empty paths to keep the mark unambiguous.
struct StoredKey {
    std::string path;
    std::map<std::string, StoredValue> values; // by folded name
};

// The whole store, keys by folded path.
using Store = std::map<std::string, StoredKey>;

// Hex keeps spaces and line breaks in names or data from upsetting the line format: "Ab" becomes
// "4162". Empty input becomes "-" so that the field does not vanish between its spaces.
std::string ToHex(std::string_view bytes)
{
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The unsigned type matters: a negative char would give a negative index into the digits.
    for (const unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// The strict inverse of ToHex: an empty text, an odd length or an upper-case digit gives nothing,
// whereas "-" gives an empty string.
std::optional<std::string> FromHex(std::string_view text)
{
    if (text == "-")
        return std::string();
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// A non-empty line gives at least one field, which Parse relies on when it reads fields[0]. Two
// spaces in a row give an empty field; a single space at the end adds none. The views point into
// the line's text.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const auto space = line.find(' ');
        fields.push_back(line.substr(0, space));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    return fields;
}

// A key's K line comes before its V lines because Parse refuses a value whose key it has not met.
// Value "a" of type 1 with data "b" under key "K" is written as "V 4b 61 1 62".
std::string Serialise(const Store& store)
{
    std::string text(kMagic);
    text += '\n';
    for (const auto& [folded, key] : store) {
        text += "K " + ToHex(key.path) + '\n';
        for (const auto& [name, value] : key.values)
            text += "V " + ToHex(key.path) + ' ' + ToHex(value.name) + ' ' + std::to_string(value.type) + ' ' +
                    ToHex(value.data) + '\n';
    }
    return text;
}

// One malformed line refuses the whole store. Skipping it instead would let the next change write
// the file back without the part that was not understood.
std::optional<Store> Parse(std::string_view text)
{
    Store store;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (first) {
            if (line != kMagic)
                return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const auto fields = SplitFields(line);
        if (fields[0] == "K" && fields.size() == 2) {
            const auto path = FromHex(fields[1]);
            if (!path || path->empty())
                return std::nullopt;
            auto& key = store[FoldAscii(*path)];
            key.path = *path;
        } else if (fields[0] == "V" && fields.size() == 5) {
            const auto path = FromHex(fields[1]);
            const auto name = FromHex(fields[2]);
            const auto data = FromHex(fields[4]);
            std::uint32_t type = 0;
            for (const char c : fields[3]) {
                // The bound is tested before the multiplication, so the largest type that gets
                // through is 100000000 * 10 + 9 = 1000000009, which fits in 32 bits.
                if (c < '0' || c > '9' || type > 100000000u)
                    return std::nullopt;
                type = type * 10 + std::uint32_t(c - '0');
            }
            if (!path || !name || !data || fields[3].empty() || data->size() > CRegistry::kMaxValueSize)
                return std::nullopt;
            const auto key = store.find(FoldAscii(*path));
            if (key == store.end())
                return std::nullopt;
            key->second.values[FoldAscii(*name)] = StoredValue{*name, type, *data};
        } else {
            return std::nullopt;
        }
    }
    if (first)
        return std::nullopt; // an empty file is not a store
    return store;
}

// One operation on the store file. Changes replace the file whole (write
// beside, rename), so a reader always sees a complete store and needs no
// lock; a changing session holds the store's lock (threads of this process,
// then other processes) from its read to its write.
class CStoreSession {
public:
    enum class Mode { Read, Change };

    // Failures are not reported here: m_lock stays empty, Load can still work, and Save then
    // returns false.
    explicit CStoreSession(Mode mode) : m_path(CRegistry::GetStorePath())
    {
        if (mode == Mode::Read || m_path.empty())
            return;
        // The mutex is not recursive, so a thread must not start a second changing session while
        // it holds one.
        m_guard = std::unique_lock(Mutex());
        const auto folder = m_path.parent_path();
        if (CreateDirectoryPath(folder, kPrivateFolderMode) != 0)
            return;
        // The lock has a file of its own because saving replaces the store file by a rename; a
        // lock on the store itself would stay with the replaced file.
        m_lock.Reset(open((folder / "registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (m_lock && flock(m_lock.Get(), LOCK_EX) != 0)
            m_lock.Reset();
    }

    // The store; nothing when it cannot be read. A missing file is an empty
    // store.
    std::optional<Store> Load() const
    {
        if (m_path.empty())
            return std::nullopt;
        struct stat info;
        // lstat does not follow a symbolic link, so a link at the store's path fails the
        // regular-file test below. Only a missing file counts as an empty store, which lets the
        // first Create begin; other errors give nothing.
        if (lstat(m_path.c_str(), &info) != 0)
            return errno == ENOENT ? std::optional<Store>(Store{}) : std::nullopt;
        if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxStoreSize)
            return std::nullopt;
        std::string text;
        if (ReadFileToBuffer(m_path, text) != 0 || text.size() != static_cast<std::size_t>(info.st_size))
            return std::nullopt; // cut at a zero byte, or changed meanwhile: not a store we wrote
        return Parse(text);
    }

    // A reading session never takes the lock, so saving from one fails.
    bool Save(const Store& store) const { return m_lock && WriteFileAtomically(m_path, Serialise(store), 0600) == 0; }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    fs::path m_path;
    // Members are destroyed in reverse order, so the file lock is released before this mutex.
    std::unique_lock<std::mutex> m_guard;
    CUniqueFd m_lock; // closing it releases the file lock
};

// This name is the first part of each stored key path, so changing it would cut existing keys off
// from lookups.
constexpr std::string_view RootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::CurrentUser:
        return "CurrentUser";
    }
    return "Unknown";
}

// Always ends with a zero unit, so an empty text still takes two bytes and ReadString can tell it
// from a value without data.
std::string Utf16LeFromWide(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2 + 2);
    const auto unit = [&bytes](std::uint32_t u) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    };
    for (const wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        // Surrogates are replaced only where wchar_t has four bytes; with two bytes they are
        // already UTF-16 units and pass through.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF && sizeof(wchar_t) == 4))
            code = 0xFFFD;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the units
            // D83D and DE00.
            code -= 0x10000;
            unit(0xD800 | (code >> 10));
            unit(0xDC00 | (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    unit(0);
    return bytes;
}

// Reads UTF-16LE units up to the first zero unit; unpaired surrogates become
// U+FFFD.
std::wstring WideFromUtf16Le(std::string_view bytes)
{
    std::wstring text;
    // An odd last byte is ignored, and the count ends the loop when there is no zero unit.
    const std::size_t count = bytes.size() / 2;
    const auto unitAt = [&bytes](std::size_t i) {
        return std::uint32_t(static_cast<unsigned char>(bytes[2 * i])) |
               std::uint32_t(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = unitAt(i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
            // Joins a pair again: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
            // low unit is then skipped.
            text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            text.push_back(L'\uFFFD');
        } else {
            text.push_back(static_cast<wchar_t>(u));
        }
    }
    return text;
}

// The result points into the given store and is valid only as long as that store; LoadValue
// therefore returns a copy.
const StoredValue* FindValue(const Store& store, const std::string& keyPath, std::wstring_view name)
{
    const auto key = store.find(FoldAscii(keyPath));
    if (key == store.end())
        return nullptr;
    const auto value = key->second.values.find(FoldAscii(WideToUtf8(name)));
    return value == key->second.values.end() ? nullptr : &value->second;
}

// One value of an open key, read from the store as it is now.
std::optional<StoredValue> LoadValue(bool open, const std::string& keyPath, std::wstring_view name)
{
    if (!open)
        return std::nullopt;
    const CStoreSession session(CStoreSession::Mode::Read);
    const auto store = session.Load();
    if (!store)
        return std::nullopt;
    const StoredValue* value = FindValue(*store, keyPath, name);
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

} // namespace

fs::path CRegistry::GetStorePath()
{
    const auto config = GetXdgConfigHome();
    return config.empty() ? fs::path() : config / "tarnwick-vault" / "registry";
}

CRegistry::CRegistry(RegistryRoot root, std::wstring subKey)
{
    // Empty parts are dropped, so leading, doubled and trailing backslashes do not matter:
    // "\A\\B\" gives "CurrentUser\A\B". An empty subkey names the root itself.
    m_keyPath = RootName(root);
    const std::string path = WideToUtf8(subKey);
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('\\', start), path.size());
        if (end > start)
            m_keyPath += '\\' + path.substr(start, end - start);
        start = end + 1;
    }
}

CRegistry::~CRegistry()
{
    if (m_open)
        Close();
}

// Opening only sets a flag after finding the key. No file or lock stays held, so the key may be
// deleted later, and the other methods look it up again.
bool CRegistry::Open()
{
    const CStoreSession session(CStoreSession::Mode::Read);
    const auto store = session.Load();
    m_open = store && store->count(FoldAscii(m_keyPath)) != 0;
    return m_open;
}

bool CRegistry::Create()
{
    // The session lives until the method returns, so no other session can change the store between
    // the load and the save.
    const CStoreSession session(CStoreSession::Mode::Change);
    auto store = session.Load();
    if (!store)
        return false;
    bool changed = false;
    // Every ancestor is a key too.
    for (std::size_t end = m_keyPath.find('\\');; end = m_keyPath.find('\\', end + 1)) {
        // For "CurrentUser\A\B" the prefixes are "CurrentUser", "CurrentUser\A" and the whole
        // path, which comes last when no further backslash is found.
        const std::string prefix = m_keyPath.substr(0, end);
        auto& key = (*store)[FoldAscii(prefix)];
        if (key.path.empty()) {
            key.path = prefix;
            changed = true;
        }
        if (end == std::string::npos)
            break;
    }
    // When all the keys exist nothing is written, so the call succeeds even if the lock could not
    // be taken.
    m_open = !changed || session.Save(*store);
    return m_open;
}

bool CRegistry::Close()
{
    const bool wasOpen = m_open;
    m_open = false;
    return wasOpen;
}

// Gives 0 both for a value that cannot be read and for one that is empty; QueryValue tells them
// apart.
std::uint32_t CRegistry::QueryValueSize(std::wstring_view name) const
{
    std::uint32_t size = 0;
    RegistryValueType type;
    return QueryValue(name, nullptr, size, type) ? size : 0;
}

// On entry size is the buffer's capacity, on return the value's size. A 4-byte buffer for a
// 10-byte value gives false with size 10 and nothing copied, while a missing value leaves size
// untouched. A null buffer just asks for size and type.
bool CRegistry::QueryValue(std::wstring_view name, void* data, std::uint32_t& size, RegistryValueType& type) const
{
    const auto value = LoadValue(m_open, m_keyPath, name);
    if (!value)
        return false;
    type = static_cast<RegistryValueType>(value->type);
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    if (data != nullptr && size < needed) {
        size = needed;
        return false;
    }
    if (data != nullptr && needed != 0)
        std::memcpy(data, value->data.data(), needed);
    size = needed;
    return true;
}

bool CRegistry::SetValue(std::wstring_view name, const void* data, std::uint32_t size, RegistryValueType type)
{
    // Null data is accepted only with size 0, which stores an empty value.
    if (!m_open || size > kMaxValueSize || (data == nullptr && size != 0))
        return false;
    const CStoreSession session(CStoreSession::Mode::Change);
    auto store = session.Load();
    if (!store)
        return false;
    const auto key = store->find(FoldAscii(m_keyPath));
    if (key == store->end())
        return false; // deleted since it was opened
    const std::string valueName = WideToUtf8(name);
    StoredValue value{valueName, static_cast<std::uint32_t>(type),
                      size == 0 ? std::string() : std::string(static_cast<const char*>(data), size)};
    StoredValue& stored = key->second.values[FoldAscii(valueName)];
    // The same value again writes nothing: every save waits for the disk.
    if (stored.name == value.name && stored.type == value.type && stored.data == value.data)
        return true;
    stored = std::move(value);
    // Only the parsed copy has changed so far, so if the save fails the change is dropped with
    // that copy.
    return session.Save(*store);
}

bool CRegistry::WriteString(std::wstring_view name, std::wstring_view text)
{
    const std::string bytes = Utf16LeFromWide(text);
    // The terminating zero counts towards the limit: "Hi" takes 6 bytes.
    if (bytes.size() > kMaxValueSize)
        return false;
    return SetValue(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()), RegistryValueType::String);
}

bool CRegistry::ReadString(std::wstring_view name, std::wstring& text) const
{
    const auto value = LoadValue(m_open, m_keyPath, name);
    // The stored type is not looked at; the bytes of any value are read as UTF-16LE. On failure
    // the caller's text stays as it was.
    if (!value || value->data.empty())
        return false;
    text = WideFromUtf16Le(value->data);
    return true;
}

bool CRegistry::DeleteValue(std::wstring_view name)
{
    if (!m_open)
        return false;
    const CStoreSession session(CStoreSession::Mode::Change);
    auto store = session.Load();
    if (!store)
        return false;
    const auto key = store->find(FoldAscii(m_keyPath));
    if (key == store->end())
        return false;
    // Deleting a value that does not exist returns false and leaves the file unwritten.
    if (key->second.values.erase(FoldAscii(WideToUtf8(name))) == 0)
        return false;
    return session.Save(*store);
}
