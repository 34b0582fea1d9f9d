#include "exchange/OfflineExchange.h"

#include "exchange/TwxExporter.h"
#include "storage/CurrentDatabase.h"

namespace {

void TellNotAvailable()
{
    GetUIServices()->ShowMessageText(kExchangeNotAvailableText, {}, UIButtons::Ok);
}

} // namespace

bool COfflineExchange::WriteTextExport(const CRecordList& records, TextExportKind kind, std::filesystem::path& path,
                                       const CBlowfish* key)
{
    CTwxExporter exporter(GetCurrentDatabase());
    return exporter.WriteTextExport(records, static_cast<int>(kind), path, key);
}

bool COfflineExchange::WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                                             std::wstring_view password)
{
    CTwxExporter exporter(GetCurrentDatabase());
    return exporter.WriteProtectedArchive(records, path, password);
}

bool COfflineExchange::ImportTextFile(int, const std::filesystem::path&, CRecordList&, const std::wstring&)
{
    TellNotAvailable();
    return false;
}

bool COfflineExchange::ImportBackupArchive(int, const std::filesystem::path&, std::map<std::string, int>&,
                                           std::vector<std::wstring>&, const std::wstring&)
{
    TellNotAvailable();
    return false;
}

bool COfflineExchange::ImportSampleData()
{
    TellNotAvailable();
    return false;
}

std::optional<ExportPasswordChoice> COfflineExchange::AskExportPassword(UIWindowId, bool)
{
    TellNotAvailable();
    return std::nullopt;
}

bool COfflineExchange::ConfirmDuplicates(UIWindowId, const std::vector<const CRecord*>&)
{
    // Nothing is deleted without the list being shown.
    TellNotAvailable();
    return false;
}

void COfflineExchange::ShowImportSummary(UIWindowId, const std::map<std::string, int>&,
                                         const std::vector<std::wstring>&)
{
    TellNotAvailable();
}

std::optional<std::wstring> CPlainImportPasswordPrompt::AskImportPassword(const std::wstring& prompt)
{
    return GetUIServices()->AskPassword(prompt, {});
}
