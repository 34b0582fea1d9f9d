#pragma once

#include "exchange/Exchange.h"

// Exchange of a program whose export and summary dialogs are not built yet:
// those say so and do nothing. Exports are written and imports read, their
// passwords asked in the plain prompt.
class COfflineExchange : public IExchange {
public:
    bool WriteTextExport(const CRecordList& records, TextExportKind kind, std::filesystem::path& path,
                         const CBlowfish* key) override;
    bool WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                               std::wstring_view password) override;
    bool ImportTextFile(int kind, const std::filesystem::path& path, CRecordList& records, const std::wstring& prompt,
                        const UnpackImportRest& rest) override;
    bool ImportBackupArchive(int kind, const std::filesystem::path& folder, std::map<std::string, int>& counts,
                             std::vector<std::wstring>& items, const std::wstring& prompt,
                             const UnpackImportRest& rest) override;
    bool ImportSampleData() override;
    std::optional<ExportPasswordChoice> AskExportPassword(UIWindowId parent, bool archiveMode) override;
    bool ConfirmDuplicates(UIWindowId parent, const std::vector<const CRecord*>& records) override;
    void ShowImportSummary(UIWindowId parent, const std::map<std::string, int>& counts,
                           const std::vector<std::wstring>& items) override;
};

// The import password in the plain password prompt of the UI services.
class CPlainImportPasswordPrompt final : public IImportPasswordPrompt {
public:
    std::optional<std::wstring> AskImportPassword(const std::wstring& prompt) override;
};

inline constexpr wchar_t kExchangeNotAvailableText[] = L"Import and export are not available yet.";
