#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/TextConversion.h"

// Values built into the program that installations and peers must agree on.
// They are settings so that tests and deployments can change them; the
// defaults are the values every installation uses.
struct ProgramSettings {
    // Keys the system cipher (texts the program keeps for itself, phone sync,
    // sharing payload, identity fields of cloud requests): 16 printable ASCII
    // characters, the same in every installation and peer.
    std::string systemKey = "Fh7#Tw2!kQ9zR4@m";
    // Enciphered under a password to make its 40-byte check value: 39
    // printable ASCII characters.
    std::string passwordCheckText = "Tarnwick Vault master password check v8";
    // Base address of the cloud service; endpoints follow "sync/".
    std::wstring webClientUrl = L"https://www.fernhollow.com/personal/webclient/";
    // The product's home page (the about box's link).
    std::wstring homePageUrl = L"https://www.fernhollow.com/tarnwick-vault/";
    // The maker's pages the help commands open; the assistant's gets
    // "?e=" and the account e-mail.
    std::wstring supportPageUrl = L"https://support.fernhollow.com/";
    std::wstring userGuidePageUrl = L"https://www.fernhollow.com/tarnwick-vault/user-guide/";
    std::wstring feedbackPageUrl = L"https://feedback.fernhollow.com/tarnwick-vault/";
    std::wstring assistantPageUrl = L"https://www.fernhollow.com/tarnwick-vault/assistant/index.php";
    // Where a blocked account asks to be unblocked (the end of the blocked-
    // account message).
    std::wstring supportEmail = L"support@fernhollow.com";
    AnsiCodePage ansiCodePage = AnsiCodePage::Windows1252;

    // Cloud transport. The service's certificate must chain to the CA file
    // (PEM) when one is named, else to the system's store.
    std::string cloudCaFile;
    long connectTimeoutMs = 15'000;
    // A transfer slower than one byte a second for this long is given up.
    long stallSeconds = 60;
    long jsonTimeoutMs = 120'000;
    // Zips, backups and sync documents.
    long transferTimeoutMs = 30L * 60 * 1000;
    // Replies are the service's input: larger ones are refused.
    std::uint64_t jsonReplyCap = 4ull << 20;
    std::uint64_t syncReplyCap = 512ull << 20;
    std::uint64_t zipReplyCap = 2ull << 30;
    // A phone's XML database is parsed before its password is checked:
    // larger files are refused unread.
    std::uint64_t phoneXmlCap = 64ull << 20;
    // What one list of files from a phone may hold at most.
    std::size_t phoneFilesPerListCap = 4096;
    // The largest attachment a phone sync carries either way, as large as a
    // phone's whole database may be; a larger one is left out of the sync.
    std::uint64_t phoneAttachmentCap = 64ull << 20;
    // What one import takes, and so what every export may write: the bytes
    // of one file (a text export, an archive's data file, one entry of an
    // archive) and its records.
    std::uint64_t importFileCap = 256ull << 20;
    std::size_t importRecordCap = 250000;
    // The largest attached file a vault may hold, which every backup and
    // export must carry and its import take back as one archive entry: as
    // large as any way in lets one be (a phone's list of files holds at most
    // 1 GiB, a cloud download's entry 512 MiB, the editor takes 1 MiB).
    std::uint64_t attachmentFileCap = 1ull << 30;

    // The feed that lists the program's releases, fetched like the cloud
    // service (same certificate check and time-outs) and refused when larger
    // than its cap; the automatic check runs at most once an interval.
    std::wstring updateFeedUrl = L"https://www.fernhollow.com/tarnwick-vault/linux/releases.xml";
    std::uint64_t updateFeedCap = 256ull << 10;
    std::int64_t updateCheckIntervalSeconds = 24 * 60 * 60;

    // The idle time before the main window locks itself, in milliseconds,
    // in place of the preferences' minutes; 0 keeps the minutes.
    long idleLockMs = 0;
    // The pause in typing a search after which the details form and the
    // filter counts follow the list; 0 makes them follow every key.
    long searchPauseMs = 200;
};

// Readers get an immutable snapshot; a change swaps the whole object.
std::shared_ptr<const ProgramSettings> GetProgramSettings();
void SetProgramSettings(ProgramSettings settings);

// The "[Cloud]" section of a settings file over the given settings: keys
// "BaseAddress", "CAFile", "ConnectTimeoutMs", "StallSeconds",
// "JsonTimeoutMs", "TransferTimeoutMs", "JsonReplyCap", "SyncReplyCap",
// "ZipReplyCap", key "IdleMs" of a "[Lock]" section, and keys "FeedAddress"
// and "FeedCap" of an "[Update]" section. Missing keys, and
// values that are not positive numbers, keep what `settings` held.
ProgramSettings ApplySettingsText(ProgramSettings settings, std::string_view iniText);
// The settings file read at start-up: "tarnwick-vault/settings.ini" in the
// XDG config folder; empty without one.
std::filesystem::path GetSettingsFilePath();
// Reads that file, when there is one, into the program's settings.
void LoadProgramSettingsFile();
