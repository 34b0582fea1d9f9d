/*
 * Fakes import, export and phone sync by passing each call to a script and turning the answer's
 * code into the result. No files are read or written and record lists stay untouched; only the
 * describing arguments, such as kind and path, are logged. The phone sync fake also keeps a
 * running flag that follows start and stop.
 */
#include "support/FakeServices.h"

#include "platform/PathNames.h"

bool CFakeExchange::WriteTextExport(const CRecordList&, TextExportKind kind, std::filesystem::path& path,
                                    const CBlowfish* key)
{
    // Only the presence of a key is logged, not the key itself.
    return script
               .Take("WriteTextExport",
                     {std::to_wstring(static_cast<int>(kind)), PathToWide(path), key ? L"key" : L"no key"})
               .code > 0;
}

bool CFakeExchange::WriteProtectedArchive(const CRecordList&, std::filesystem::path& path, std::wstring_view password)
{
    return script.Take("WriteProtectedArchive", {PathToWide(path), std::wstring(password)}).code > 0;
}

bool CFakeExchange::ImportTextFile(int kind, const std::filesystem::path& path, CRecordList&,
                                   const std::wstring& prompt, const UnpackImportRest&)
{
    return script.Take("ImportTextFile", {std::to_wstring(kind), PathToWide(path), prompt}).code > 0;
}

bool CFakeExchange::ImportBackupArchive(int kind, const std::filesystem::path& folder, std::map<std::string, int>&,
                                        std::vector<std::wstring>&, const std::wstring& prompt, const UnpackImportRest&)
{
    return script.Take("ImportBackupArchive", {std::to_wstring(kind), PathToWide(folder), prompt}).code > 0;
}

bool CFakeExchange::ImportSampleData()
{
    return script.Take("ImportSampleData").code > 0;
}

std::optional<ExportPasswordChoice> CFakeExchange::AskExportPassword(UIWindowId, bool archiveMode)
{
    const auto reply = script.Take("AskExportPassword", {archiveMode ? L"archive" : L"text"});
    // A code of 0 or below plays a dialog closed without a choice.
    if (reply.code <= 0)
        return std::nullopt;
    // Each char is widened on its own with no decoding, so ASCII "abc" becomes L"abc".
    return ExportPasswordChoice{std::wstring(reply.reply.begin(), reply.reply.end()), reply.flag};
}

bool CFakeExchange::ConfirmDuplicates(UIWindowId, const std::vector<const CRecord*>& records)
{
    // Logs how many records were offered, so three duplicates give "3".
    return script.Take("ConfirmDuplicates", {std::to_wstring(records.size())}).code > 0;
}

void CFakeExchange::ShowImportSummary(UIWindowId, const std::map<std::string, int>&,
                                      const std::vector<std::wstring>& items)
{
    script.Take("ShowImportSummary", items);
}

void CFakeWiFiSync::StartServers()
{
    script.Take("StartServers");
    // Set after Take returns, so while StartServers is held, IsRunning still reports the earlier
    // state.
    running = true;
}

void CFakeWiFiSync::StopServers()
{
    script.Take("StopServers");
    running = false;
}
