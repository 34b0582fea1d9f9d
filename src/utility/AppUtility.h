#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/OleDate.h"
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
    // Makes the text one plain file name: < > : " / \ | ? * and control
    // characters become '-', and a name of dots only or an empty one becomes
    // dashes (at least one).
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

    // How the desktop describes itself to the cloud service. None of these
    // talks to the network, shows a message or writes a setting.

    // An interface other than loopback is up with an address that can leave
    // the machine (or what an installed source says; platform/Connectivity.h).
    bool IsInternetConnected() const;
    // The CRC of the first network adapter's status record, or a random
    // number when no adapter gives a non-zero value. The preferences keep
    // the first value as the device code.
    std::uint16_t GetMachineId() const;
    // The short host name; "Windows" when it cannot be read.
    std::wstring GetComputerName() const;
    // The kernel's "major.minor".
    std::string GetOSVersion() const;
    // The distribution's name from os-release, possibly empty.
    std::string GetOSName() const;
    // The program version, "major.minor.patch".
    std::wstring GetVersionString() const;
    // "Tarnwick Vault " and the version.
    std::string GetProductVersionText() const;
    // `length` letters and digits from the system's cryptographic random
    // source; with asHex each character as its two lower-case hexadecimal
    // digits. Empty for a length below 1.
    std::string MakeRandomToken(int length, bool asHex) const;
    // Whole seconds since 1970 UTC.
    std::int64_t GetCurrentTime64() const;
    // The sign-in's client digest: MD5 (32 lower-case hexadecimal digits) of
    // the version, the account e-mail lower-cased and reversed, the MD5 of
    // the client address, the check-user time, the device code, the MD5 of
    // the account uuid and the first 8 characters of the check-user nonce.
    std::string BuildClientInfo() const;
    // 1 before the first cloud sync of an account with cloud sync or no
    // method chosen, else the password-changed flag (key39).
    int GetPasswordChangedFlag() const;
    // The user-agent and version lines, then the session token and cookie
    // lines when asked for and present; every line ends in CR LF. Trims the
    // stored token. A token or cookie holding CR, LF or NUL is left out.
    std::string BuildRequestHeaders(bool withToken, bool withCookie) const;

    // Backup and export archives, packed from a staging folder that the
    // export has filled. Each archive is written once, in its entry order, to
    // a temporary file beside the zip path and renamed over it only when
    // complete: on failure (false) an older archive at the zip path is left
    // as it was and the reason is in the log. An empty zip path means the
    // staging folder's path followed by ".zip".
    //
    // Backup: the folder entry "Files/", "Files/<name>" for every regular file
    // of the staging folder's "Files" (sorted by name), then the text export,
    // whose entry and file name are the staging folder's own name.
    [[nodiscard]] bool CreateBackupZip(const std::filesystem::path& stagingFolder,
                                       const std::filesystem::path& zipPath = {}) const;
    // Export: "Files/", "Icons/", the files of "Files", those of "Icons", then
    // "data.stwx".
    [[nodiscard]] bool CreateExportZip(const std::filesystem::path& stagingFolder,
                                       const std::filesystem::path& zipPath = {}) const;
    // Rewrites the archive with the entry added from `source` last, in place
    // of any entry of the same name (letter case ignored); with no source the
    // entry is removed. The name may use "\" or "/"; absolute names and ".."
    // are refused. Codes (ZipArchive.h): 0; 512 archive or source missing or
    // unreadable; 1024 the new archive cannot be written; 2048 the file is not
    // an archive we can rewrite; the zip library's code otherwise. On every
    // failure the archive is left as it was.
    [[nodiscard]] int AddFileToZip(const std::filesystem::path& zipPath, std::wstring_view entryName,
                                   const std::filesystem::path& source = {}) const;
    // "Backup-%Y-%m-%d.twx.zip" for the given day.
    std::wstring GetLocalBackupFileName(const LocalDateTime& date) const;

    // Master password change.

    // Applies a new master password: the vault is re-enciphered into a staged
    // copy first, then the cloud account is asked to take the password (with
    // cloud sync, or the offline request without), then the staged copy
    // becomes the vault; with cloud sync the changes are then sent and
    // received under the password-changed flag (key39). True when all of this
    // took. A refusal, or no connection, leaves everything as it was. When the
    // account took the password but the vault did not, the person is told, the
    // vault stays under the old password, and the same call with the same new
    // password finishes the change without asking the account again. An empty
    // password, or one the ANSI code page cannot hold, is refused with a
    // message.
    [[nodiscard]] bool ApplyNewMasterPassword(std::wstring_view newPassword, std::wstring_view hint) const;
    // The account has the new password and the vault still the old one.
    bool HasUnfinishedMasterPasswordChange() const;

    // Unlock lock-out.

    // From the third failure on, the window's caption counts down
    // "Wait (s sec)" from s = 5 x failures - 10 to 0, one second each, then
    // shows "OK" and `onFinished` runs. It runs from timers of the UI services
    // and returns at once; with fewer than three failures `onFinished` runs
    // before it returns.
    void RunLockoutCountdown(int failedAttempts, UIWindowId window, std::function<void()> onFinished = {}) const;
    // Erases the local data when the settings ask for it (key83).
    void OnAttemptLimitReached() const;

    // Cloud backup list.

    // The backups listed in the last backup-list reply (key58): parallel
    // lists of file identifiers, times and record counts, and the identifier
    // of the locked (master) backup. False, with everything empty, when no
    // reply is stored or it is malformed (CloudBackupList.h).
    [[nodiscard]] bool ParseCloudBackupList(std::vector<std::string>& fileIds, std::vector<std::string>& times,
                                            std::vector<std::string>& recordCounts, std::string& lockedFileId) const;
    // The same moment on the local wall clock, by the zone's rules on that
    // date; no valid date gives no valid date.
    OleDate UtcToLocalTime(const OleDate& utc) const;

private:
    CAppUtility() = default;
};

// The computer name when the system gives none.
inline constexpr wchar_t kUnknownComputerName[] = L"Windows";
