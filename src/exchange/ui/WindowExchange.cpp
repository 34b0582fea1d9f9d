/*
 * Shows the exchange dialogs for callers on any thread and returns their answers by value. Each
 * request goes through OnWindowThread, which has the dialog built, run and destroyed on the window
 * thread. A cancelled password dialog comes back as an empty optional, and so does one that was
 * never shown. InstallExchangeWindows hands both classes over to the rest of the program.
 */
#include "exchange/ui/WindowExchange.h"

#include "controls/ui/WindowRegistry.h"
#include "exchange/ui/ExchangeDialogs.h"
#include "platform/Dispatcher.h"
#include "platform/SecureMemory.h"

namespace {

// An id of 0 means that the caller has no window of its own, and the main frame is used.
wxWindow* ParentWindow(UIWindowId parent)
{
    return CWindowRegistry::Get().Find(parent != 0 ? parent : kMainFrameWindowId);
}

// Dialogs are made on the window thread only; a worker waits for the
// answer, and gets the empty answer when the program is closing.
template <typename Show> auto OnWindowThread(Show show) -> decltype(show())
{
    // The caller is blocked until the dialog ends, which is why the functions passed in may
    // capture its locals by reference.
    auto answer = GetDispatcher()->InvokeAndWait(show);
    // The empty answer is nullopt for the password dialogs and 0 for ShowSummary, which differs
    // from wxID_YES.
    return answer ? std::move(*answer) : decltype(show()){};
}

int ShowSummary(UIWindowId parent, const ImportSummaryModel& model)
{
    return OnWindowThread([&] {
        CConfirmationDlg dialog(ParentWindow(parent), model);
        return dialog.ShowModal();
    });
}

// With a check, a refused password keeps the dialog open for another try.
std::optional<ArchivePasswordAnswer> AskImport(const std::wstring& prompt, bool showOverwrite,
                                               const IImportPasswordPrompt::PasswordCheck& check)
{
    // Import prompts carry no parent id, so they open over the main frame. The password must be
    // taken inside this function, because the dialog and its copy are gone once it returns.
    return OnWindowThread([&]() -> std::optional<ArchivePasswordAnswer> {
        CGetImportPasswordDlg dialog(ParentWindow(0), prompt, showOverwrite, check);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return ArchivePasswordAnswer{dialog.TakePassword(), dialog.Overwrite()};
    });
}

} // namespace

std::optional<ExportPasswordChoice> CWindowExchange::AskExportPassword(UIWindowId parent, bool archiveMode)
{
    return OnWindowThread([&]() -> std::optional<ExportPasswordChoice> {
        CGetExportPasswordDlg dialog(ParentWindow(parent), archiveMode);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return dialog.TakeChoice();
    });
}

// Only the Yes button gives true; No, Escape and a closing program all give false.
bool CWindowExchange::ConfirmDuplicates(UIWindowId parent, const std::vector<const CRecord*>& records)
{
    return ShowSummary(parent, ImportSummaryModel::ForRecords(ImportSummaryModel::Form::Duplicates, records)) ==
           wxID_YES;
}

void CWindowExchange::ShowImportSummary(UIWindowId parent, const std::map<std::string, int>& counts,
                                        const std::vector<std::wstring>& items)
{
    // A text import has no counts: only the records it added.
    ShowSummary(parent, counts.empty() ? ImportSummaryModel::ForItemsImported(items)
                                       : ImportSummaryModel::ForArchive(counts, items));
}

// Without a check the dialog closes on any password that is not empty, and the caller has to test
// it.
std::optional<std::wstring> CWindowImportPasswordPrompt::AskImportPassword(const std::wstring& prompt)
{
    return AskCheckedPassword(prompt, {});
}

// The sameAccount flag only decides whether the overwrite box is offered; if it is not, Overwrite
// comes back false.
std::optional<ArchivePasswordAnswer> CWindowImportPasswordPrompt::AskArchivePassword(const std::wstring& prompt,
                                                                                     bool sameAccount)
{
    return AskImport(prompt, sameAccount, {});
}

// The overwrite box is hidden here, so its answer carries nothing and only the password is
// returned.
std::optional<std::wstring> CWindowImportPasswordPrompt::AskCheckedPassword(const std::wstring& prompt,
                                                                            const PasswordCheck& check)
{
    std::optional<ArchivePasswordAnswer> answer = AskImport(prompt, false, check);
    if (!answer)
        return std::nullopt;
    // Moved out of the optional, so that no further copy of the password is made.
    return std::move(answer->password);
}

// The check receives the state of the overwrite box along with each password tried.
std::optional<ArchivePasswordAnswer> CWindowImportPasswordPrompt::AskCheckedArchivePassword(const std::wstring& prompt,
                                                                                            bool sameAccount,
                                                                                            const PasswordCheck& check)
{
    return AskImport(prompt, sameAccount, check);
}

// Both objects are shared pointers, so they live on after this returns for as long as they are
// held.
void InstallExchangeWindows()
{
    InstallExchange(std::make_shared<CWindowExchange>());
    InstallImportPasswordPrompt(std::make_shared<CWindowImportPasswordPrompt>());
}
