#include "app/ExportCommand.h"

#include <system_error>

#include "controls/StringTable.h"
#include "exchange/Exchange.h"
#include "exchange/ExportBounds.h"
#include "exchange/TextExport.h"
#include "exchange/TwxExporter.h"
#include "items/Blowfish.h"
#include "platform/SecureMemory.h"
#include "platform/PathNames.h"
#include "platform/UIServices.h"
#include "security/LocalBackup.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kExportFailedMessage = 18;
constexpr std::wstring_view kExportArchiveSuffix = L".stwx.zip";

// The file dialog asked about the chosen name only; the writer may add or
// drop ".zip" and so replace another file, which is asked about here.
bool MayWrite(const std::filesystem::path& chosen, int kind)
{
    const std::filesystem::path written = ExportedFilePath(kind, chosen);
    std::error_code error;
    if (written == chosen || !std::filesystem::exists(std::filesystem::symlink_status(written, error)))
        return true;
    std::wstring question = kExportReplaceQuestion;
    question.replace(question.find(L"%s"), 2, PathToWide(written));
    return GetUIServices()->ShowMessageText(question, std::wstring(kApplicationTitle), UIButtons::YesNo) ==
           UIAnswer::Yes;
}

// The success names the file written, which may differ from the name chosen;
// a failure the writer told already is not told again.
template <typename Write> bool TellExportOutcome(Write write, const std::filesystem::path& path)
{
    (void)TakeExportRefusalTold();
    const bool written = write();
    const bool told = TakeExportRefusalTold();
    if (written)
        ShowTableMessage(kMsgExportCompleted, {PathToWide(path)});
    else if (!told)
        ShowTableMessage(kExportFailedMessage);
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
    // A vault no import would take back is refused before the password.
    if (!ExportRecordCountFits(PeekCurrentDatabase().get(), records, ExportFormat::kProtectedArchive))
        return false;
    // The export password dialog in archive mode: an archive carries its
    // attachments, so the box is not offered.
    std::optional<ExportPasswordChoice> choice = GetExchange()->AskExportPassword(0, true);
    if (!choice)
        return false;
    const bool written =
        TellExportOutcome([&] { return GetExchange()->WriteProtectedArchive(records, path, choice->password); }, path);
    SecureClear(choice->password);
    return written;
}

bool ExportRecordsToFile(const CRecordList& records, std::filesystem::path& path)
{
    if (IsProtectedArchivePath(path))
        return ExportProtectedArchive(records, path);
    // Version 3.0 or 4.0 is chosen in the dialog; both take as many records.
    if (!ExportRecordCountFits(PeekCurrentDatabase().get(), records, ExportFormat::kTwxOther))
        return false;
    std::optional<ExportPasswordChoice> choice = GetExchange()->AskExportPassword(0, false);
    if (!choice)
        return false;
    const TextExportKind kind = choice->includeAttachments ? TextExportKind::Twx4Zip : TextExportKind::Twx3;
    if (!MayWrite(path, static_cast<int>(kind))) {
        SecureClear(choice->password);
        return false;
    }
    std::string keyBytes = TextExportKeyBytes(choice->password);
    SecureClear(choice->password);
    const CBlowfish key(keyBytes);
    SecureClear(keyBytes);
    return TellExportOutcome([&] { return GetExchange()->WriteTextExport(records, kind, path, &key); }, path);
}

bool ExportCsvToFile(const CRecordList& records, std::filesystem::path& path)
{
    if (!MayWrite(path, static_cast<int>(TextExportKind::Csv)))
        return false;
    return TellExportOutcome(
        [&] { return GetExchange()->WriteTextExport(records, TextExportKind::Csv, path, nullptr); }, path);
}

bool RunBackupCommand(const std::function<bool()>& makeBackup)
{
    (void)TakeExportRefusalTold();
    const bool written = makeBackup();
    const bool told = TakeExportRefusalTold();
    if (written)
        ShowTableMessage(kBackupDoneMessage);
    else if (!told)
        (void)GetUIServices()->ShowMessageText(kBackupFailedText, std::wstring(kApplicationTitle), UIButtons::Ok);
    return written;
}
