#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A small per-user store of keys and typed values in the manner of a system
// registry, kept in one file under the XDG config folder (mode 0600, replaced
// whole on every change). Key paths are separated by backslashes; key and
// value names compare ignoring ASCII case.

enum class RegistryRoot { CurrentUser };

// Type tags of stored values; their numbers are part of the store's format.
enum class RegistryValueType : std::uint32_t {
    None = 0,
    String = 1, // UTF-16LE text with a terminating zero
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

// One key of the store: open it, work with its values, close it (at the
// latest when the object goes). Every operation reads the file afresh, so
// objects and processes see each other's changes. A store file that cannot be
// read makes every operation fail and is never written over.
class CRegistry {
public:
    CRegistry(RegistryRoot root, std::wstring subKey);
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // True when the key exists; it is opened then. Creates nothing.
    [[nodiscard]] bool Open();
    // Opens the key, making it and its parents when missing.
    [[nodiscard]] bool Create();
    // True when a key was open; it is closed afterwards in any case.
    bool Close();
    bool IsOpen() const { return m_open; }

    // The value's data size in bytes; 0 when it is absent or cannot be read.
    std::uint32_t QueryValueSize(std::wstring_view name) const;
    // Copies the value's data into `data` (which may be null to ask for the
    // size only) and gives its size and type. When the buffer is too small
    // the result is false and `size` tells the size needed.
    [[nodiscard]] bool QueryValue(std::wstring_view name, void* data, std::uint32_t& size,
                                  RegistryValueType& type) const;
    [[nodiscard]] bool SetValue(std::wstring_view name, const void* data, std::uint32_t size, RegistryValueType type);
    // A string value: the text's UTF-16 units and a terminating zero.
    [[nodiscard]] bool WriteString(std::wstring_view name, std::wstring_view text);
    // False, and the text unchanged, when the value is absent or empty. A value
    // of another type gives its bytes read as UTF-16 units.
    [[nodiscard]] bool ReadString(std::wstring_view name, std::wstring& text) const;
    [[nodiscard]] bool DeleteValue(std::wstring_view name);

    // Where the store lives; empty when there is no home folder.
    static std::filesystem::path GetStorePath();

    // The largest value the store takes.
    static constexpr std::uint32_t kMaxValueSize = 1u << 20;

private:
    std::string m_keyPath; // root and sub-key, UTF-8, without empty parts
    bool m_open = false;
};
