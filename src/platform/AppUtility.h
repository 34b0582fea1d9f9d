#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/UIServices.h"

class Bytes;

// The program's stateless utility object: one instance, no data of its own.
class CAppUtility {
public:
    static CAppUtility& GetInstance();

    std::string WideToUtf8(std::wstring_view text) const;
    std::wstring Utf8ToWide(std::string_view text) const;

    // The 40-byte ciphertext of the check text under a cipher keyed with the
    // 8-bit password; a typed password is right when its value is the stored one.
    void MakePasswordCheckValue(std::string_view password, Bytes& checkValue) const;

    // Desktop services.

    // The program file's full path; empty on failure.
    std::filesystem::path GetModulePath() const;
    bool FileExists(const std::filesystem::path& path) const;
    // Appends the path's last part (name and extension) to the text.
    void GetFileNameAndExt(std::wstring_view path, std::wstring& text) const;
    // Size in bytes (64-bit); 0 when the file cannot be found.
    std::uint64_t GetFileSize(const std::filesystem::path& path) const;
    // Replaces < > : " / \ | ? * and zero characters by '-'.
    void SanitizeFileName(std::wstring& name) const;
    // Starts the program at log-on (an autostart entry) or stops doing so.
    void SetRunAtStartup(bool on) const;
    // True when the entry starts this program file, at its current path.
    bool IsRunAtStartup() const;
    // The previous generation left a database to convert: its database file
    // exists where its preferences place it under Documents.
    bool HasLegacyDataFolder() const;
    // Drive-removal notification has no counterpart here: nothing is
    // registered (false, handle 0) and a removal event changes nothing.
    bool RegisterDeviceNotify(std::string_view interfaceClass, UIWindowId window, std::uintptr_t& handle) const;
    bool OnDeviceRemoved(std::uint32_t eventCode, std::uintptr_t eventData) const;
    // A stream over a copy of one of the program's resources; null when the
    // program has no such resource.
    std::unique_ptr<std::istream> LoadResourceStream(int id, std::string_view type) const;
    // "Jan" to "Dec" for 1 to 12, else empty.
    std::string GetMonthAbbrev(int month) const;
    // Syntax of an e-mail address, byte by byte.
    bool IsValidEmail(std::string_view address) const;

private:
    CAppUtility() = default;
};
