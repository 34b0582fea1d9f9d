/*
 * Passes exchange requests on to the exporter and importer, and answers the dialog requests with
 * plain messages from the UI services. Each export or import builds its own worker on the database
 * current at that moment, so no state is carried from one call to the next. The worker's result
 * goes back to the caller unchanged.
 */
#include "exchange/OfflineExchange.h"

#include "exchange/TwxExporter.h"
#include "exchange/TwxImporter.h"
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
    // The database is looked up at each call rather than kept, so a call made after a switch to
    // another vault works on the new one.
    CTwxExporter exporter(GetCurrentDatabase());
    // The enum goes on as its bare number, so the values of TextExportKind must agree with the
    // kinds the exporter knows. The path is passed by reference, which lets the exporter change
    // the caller's copy.
    return exporter.WriteTextExport(records, static_cast<int>(kind), path, key);
}

bool COfflineExchange::WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                                             std::wstring_view password)
{
    CTwxExporter exporter(GetCurrentDatabase());
    return exporter.WriteProtectedArchive(records, path, password);
}

bool COfflineExchange::ImportTextFile(int kind, const std::filesystem::path& path, CRecordList& records,
                                      const std::wstring& prompt, const UnpackImportRest& rest)
{
    CTwxImporter importer(GetCurrentDatabase());
    // The caller's own list is handed on, so whatever the importer does to it is seen by the
    // caller, even when the result is false.
    return importer.ImportTextFile(kind, path, records, prompt, rest);
}

bool COfflineExchange::ImportBackupArchive(int kind, const std::filesystem::path& folder,
                                           std::map<std::string, int>& counts, std::vector<std::wstring>& items,
                                           const std::wstring& prompt, const UnpackImportRest& rest)
{
    CTwxImporter importer(GetCurrentDatabase());
    return importer.ImportBackupArchive(kind, folder, counts, items, prompt, rest);
}

bool COfflineExchange::ImportSampleData()
{
    CTwxImporter importer(GetCurrentDatabase());
    return importer.ImportSampleData();
}

std::optional<ExportPasswordChoice> COfflineExchange::AskExportPassword(UIWindowId, bool)
{
    // The message comes first, then the empty result, so the caller gets no password choice to
    // export with.
    TellNotAvailable();
    return std::nullopt;
}

bool COfflineExchange::ConfirmDuplicates(UIWindowId, const std::vector<const CRecord*>& records)
{
    // Until the dialog with the list exists, the question with the count.
    return GetUIServices()->ShowMessageText(DuplicateCountText(records.size()), kDuplicateRecordsCaption,
                                            UIButtons::YesNo) == UIAnswer::Yes;
}

void COfflineExchange::ShowImportSummary(UIWindowId, const std::map<std::string, int>&,
                                         const std::vector<std::wstring>&)
{
    // Neither the counters nor the names are used, so the person sees no figures from the import
    // here.
    TellNotAvailable();
}

std::optional<std::wstring> CPlainImportPasswordPrompt::AskImportPassword(const std::wstring& prompt)
{
    // The answer is returned as it came. Whether the password fits is not tested here.
    return GetUIServices()->AskPassword(prompt, {});
}
