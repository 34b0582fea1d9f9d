#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniDocument.h"

// An INI file on disk, read and written by the rules of CIniDocument.
//
// Every read sees the file as it is now: a missing file reads as empty, a file
// that cannot be read gives the defaults. The last content read is kept per
// path and used again only while the file's identity, size and time stamps are
// unchanged and its last change lies far enough in the past that a later change
// cannot share its time stamp.
//
// Every write reads the current file, changes it and replaces it whole: a
// temporary file beside it (mode 0600), flushed to disk, then renamed over it;
// a write that changes nothing leaves the file alone.
// Writes of the whole process are serialised by one lock, so concurrent writes
// of different keys all survive. A file that exists but cannot be read is never
// replaced. The folder is not created. Failures go to the log and give false.
class CIniFile {
public:
    // Files larger than this are not read; a preferences file is a few KiB.
    static constexpr std::uintmax_t kMaxFileSize = 4u << 20;

    explicit CIniFile(std::filesystem::path path);
    const std::filesystem::path& GetPath() const { return m_path; }

    // The current content; an empty document when the file is missing or
    // cannot be read.
    std::shared_ptr<const CIniDocument> Read() const;

    std::wstring GetString(std::string_view section, std::string_view key, std::wstring_view defaultText,
                           std::size_t maxChars = CIniDocument::kDefaultTextLimit) const;
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::optional<std::vector<std::uint8_t>> GetStruct(std::string_view section, std::string_view key,
                                                       std::size_t size) const;

    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key, std::wstring_view value);
    [[nodiscard]] bool WriteStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data);
    // Applies several changes in one replacement of the file; `change` returns
    // false to write nothing.
    [[nodiscard]] bool Update(const std::function<bool(CIniDocument&)>& change);

    // Off: every read parses the file again. For measurements and tests.
    static void SetCacheEnabled(bool enabled);

private:
    std::filesystem::path m_path;
};
