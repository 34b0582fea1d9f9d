#include "app/ExportCommand.h"

#include "controls/StringTable.h"
#include "exchange/Exchange.h"
#include "exchange/TextExport.h"
#include "items/Blowfish.h"
#include "platform/SecureMemory.h"
#include "platform/PathNames.h"
#include "platform/UIServices.h"

namespace {

constexpr int kExportFailedMessage = 18;
constexpr int kExportDoneMessage = 19;
constexpr std::wstring_view kExportArchiveSuffix = L".stwx.zip";

bool TellExportOutcome(bool written)
{
    ShowTableMessage(written ? kExportDoneMessage : kExportFailedMessage);
    return written;
}

} // namespace

bool IsProtectedArchivePath(const std::filesystem::path& path)
{
    const std::wstring name = PathToWide(path.filename());
    return name.size() > kExportArchiveSuffix.size() && name.ends_with(kExportArchiveSuffix);
}

bool ExportProtectedArchive(const CRecordList& records, std::filesystem::path& path)
{
    // The export password dialog in archive mode: an archive carries its
    // attachments, so the box is not offered.
    std::optional<ExportPasswordChoice> choice = GetExchange()->AskExportPassword(0, true);
    if (!choice)
        return false;
    const bool written = GetExchange()->WriteProtectedArchive(records, path, choice->password);
    SecureClear(choice->password);
    return TellExportOutcome(written);
}

bool ExportRecordsToFile(const CRecordList& records, std::filesystem::path& path)
{
    if (IsProtectedArchivePath(path))
        return ExportProtectedArchive(records, path);
    std::optional<ExportPasswordChoice> choice = GetExchange()->AskExportPassword(0, false);
    if (!choice)
        return false;
    std::string keyBytes = TextExportKeyBytes(choice->password);
    SecureClear(choice->password);
    const CBlowfish key(keyBytes);
    SecureClear(keyBytes);
    const TextExportKind kind = choice->includeAttachments ? TextExportKind::Twx4Zip : TextExportKind::Twx3;
    return TellExportOutcome(GetExchange()->WriteTextExport(records, kind, path, &key));
}

bool ExportCsvToFile(const CRecordList& records, std::filesystem::path& path)
{
    return TellExportOutcome(GetExchange()->WriteTextExport(records, TextExportKind::Csv, path, nullptr));
}
