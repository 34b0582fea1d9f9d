/*
 * Holds the process-wide settings as one shared immutable object and lays values from an INI file
 * over them. LoadProgramSettingsFile finds and reads the file, ApplySettingsText changes a copy of
 * the current settings, and SetProgramSettings publishes the result. A snapshot already handed out
 * does not change, so a reader must call GetProgramSettings again to see new values.
 */
#include "platform/ProgramSettings.h"

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/IniDocument.h"
#include "platform/KnownFolders.h"
#include "platform/SharedSlot.h"

namespace {

constexpr std::string_view kCloudSection = "Cloud";
constexpr std::string_view kLockSection = "Lock";
constexpr std::string_view kUpdateSection = "Update";
constexpr std::uint64_t kMaxSettingsFile = 64 * 1024;

CSharedSlot<const ProgramSettings>& SettingsSlot()
{
    // Built on first use with the defaults, so readers have settings even before the file is
    // loaded.
    static CSharedSlot<const ProgramSettings> slot(std::make_shared<const ProgramSettings>());
    return slot;
}

// A positive number from the section, or nothing.
std::optional<std::int64_t> PositiveValue(const CIniDocument& document, std::string_view key,
                                          std::string_view section = kCloudSection)
{
    const auto raw = document.FindRawValue(section, key);
    // An absent or empty value is passed over silently; zero and negative numbers are logged as
    // well. "IdleMs" of 0 therefore leaves idleLockMs as it was.
    if (!raw || raw->empty())
        return std::nullopt;
    const std::int64_t value = CIniDocument::ParseLeadingInt64(*raw);
    if (value <= 0) {
        LogPrintf("Settings: %.*s ignored, not a positive number", int(key.size()), key.data());
        return std::nullopt;
    }
    return value;
}

template <typename Field>
void ReadPositive(const CIniDocument& document, std::string_view key, Field& field,
                  std::string_view section = kCloudSection)
{
    if (const auto value = PositiveValue(document, key, section))
        field = static_cast<Field>(*value);
}

} // namespace

std::shared_ptr<const ProgramSettings> GetProgramSettings()
{
    return SettingsSlot().Get();
}

void SetProgramSettings(ProgramSettings settings)
{
    SettingsSlot().Set(std::make_shared<const ProgramSettings>(std::move(settings)));
}

ProgramSettings ApplySettingsText(ProgramSettings settings, std::string_view iniText)
{
    const CIniDocument document = CIniDocument::Parse(iniText);
    ReadPositive(document, "IdleMs", settings.idleLockMs, kLockSection);
    const std::wstring feed = document.GetString(kUpdateSection, "FeedAddress", L"", 2048);
    if (!feed.empty())
        settings.updateFeedUrl = feed;
    ReadPositive(document, "FeedCap", settings.updateFeedCap, kUpdateSection);
    // The lock and update keys are read above this return because they count even in a file
    // without a cloud section.
    if (!document.HasSection(kCloudSection))
        return settings;
    const std::wstring address = document.GetString(kCloudSection, "BaseAddress", L"", 2048);
    if (!address.empty())
        settings.webClientUrl = address;
    const std::wstring caFile = document.GetString(kCloudSection, "CAFile", L"", 4096);
    if (!caFile.empty())
        settings.cloudCaFile = WideToUtf8(caFile);
    ReadPositive(document, "ConnectTimeoutMs", settings.connectTimeoutMs);
    ReadPositive(document, "StallSeconds", settings.stallSeconds);
    ReadPositive(document, "JsonTimeoutMs", settings.jsonTimeoutMs);
    ReadPositive(document, "TransferTimeoutMs", settings.transferTimeoutMs);
    ReadPositive(document, "JsonReplyCap", settings.jsonReplyCap);
    ReadPositive(document, "SyncReplyCap", settings.syncReplyCap);
    ReadPositive(document, "ZipReplyCap", settings.zipReplyCap);
    return settings;
}

std::filesystem::path GetSettingsFilePath()
{
    const auto config = GetXdgConfigHome();
    return config.empty() ? std::filesystem::path() : config / "tarnwick-vault" / "settings.ini";
}

void LoadProgramSettingsFile()
{
    const auto path = GetSettingsFilePath();
    std::error_code error;
    // The error_code overload reports a missing or unreachable file as false instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return;
    std::string text;
    // The size is checked first, so a file above 64 KiB is refused without being read into memory.
    if (GetFileSizeOf(path) > kMaxSettingsFile || ReadFileToBuffer(path, text) != 0) {
        LogPrintf("Settings file could not be read; built-in settings kept");
        return;
    }
    // Starting from the current settings keeps the values of fields the file does not mention.
    SetProgramSettings(ApplySettingsText(*GetProgramSettings(), text));
}
