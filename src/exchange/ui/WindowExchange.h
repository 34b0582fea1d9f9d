#pragma once

#include "exchange/OfflineExchange.h"

// Exchange with its dialogs: the export password dialog, the duplicates and
// the import summary. Called from a worker, each dialog still runs on the
// window thread while the worker waits for its answer.
class CWindowExchange final : public COfflineExchange {
public:
    std::optional<ExportPasswordChoice> AskExportPassword(UIWindowId parent, bool archiveMode) override;
    bool ConfirmDuplicates(UIWindowId parent, const std::vector<const CRecord*>& records) override;
    // Without counts (a text import): the records it added.
    void ShowImportSummary(UIWindowId parent, const std::map<std::string, int>& counts,
                           const std::vector<std::wstring>& items) override;
};

// The import password dialog for the importer: given the importer's check,
// a refused password keeps it open, as the person expects.
class CWindowImportPasswordPrompt final : public IImportPasswordPrompt {
public:
    std::optional<std::wstring> AskImportPassword(const std::wstring& prompt) override;
    std::optional<ArchivePasswordAnswer> AskArchivePassword(const std::wstring& prompt, bool sameAccount) override;
    std::optional<std::wstring> AskCheckedPassword(const std::wstring& prompt, const PasswordCheck& check) override;
    std::optional<ArchivePasswordAnswer> AskCheckedArchivePassword(const std::wstring& prompt, bool sameAccount,
                                                                   const PasswordCheck& check) override;
};

// Installs both in the process.
void InstallExchangeWindows();
