/*
 * Holds the process-wide exchange and import password prompt, each in a shared slot that starts
 * with a default and can be replaced. Callers get a shared pointer, so the object they took stays
 * alive when another is installed meanwhile. The default prompt methods reduce the richer password
 * questions to AskImportPassword.
 */
#include "exchange/Exchange.h"

#include "exchange/OfflineExchange.h"
#include "platform/SharedSlot.h"

namespace {

// Built on first use, so a call before any install finds the offline exchange.
CSharedSlot<IExchange>& ExchangeSlot()
{
    static CSharedSlot<IExchange> slot(std::make_shared<COfflineExchange>());
    return slot;
}

CSharedSlot<IImportPasswordPrompt>& PromptSlot()
{
    static CSharedSlot<IImportPasswordPrompt> slot(std::make_shared<CPlainImportPasswordPrompt>());
    return slot;
}

} // namespace

std::optional<ArchivePasswordAnswer> IImportPasswordPrompt::AskArchivePassword(const std::wstring& prompt,
                                                                               bool sameAccount)
{
    std::optional<std::wstring> password = AskImportPassword(prompt);
    if (!password)
        return std::nullopt;
    ArchivePasswordAnswer answer{std::move(*password), false};
    // Reached only after a password was given; for another account no question is shown and
    // overwrite stays false.
    if (sameAccount)
        answer.overwrite =
            GetUIServices()->ShowMessageText(kOverwriteSameRecordsQuestion, {}, UIButtons::YesNo) == UIAnswer::Yes;
    return answer;
}

std::optional<std::wstring> IImportPasswordPrompt::AskCheckedPassword(const std::wstring& prompt, const PasswordCheck&)
{
    return AskImportPassword(prompt);
}

std::optional<ArchivePasswordAnswer>
IImportPasswordPrompt::AskCheckedArchivePassword(const std::wstring& prompt, bool sameAccount, const PasswordCheck&)
{
    return AskArchivePassword(prompt, sameAccount);
}

void InstallExchange(std::shared_ptr<IExchange> exchange)
{
    // Null brings back the offline default, so the slot is not emptied.
    ExchangeSlot().Set(exchange ? std::move(exchange) : std::make_shared<COfflineExchange>());
}

std::shared_ptr<IExchange> GetExchange()
{
    return ExchangeSlot().Get();
}

void InstallImportPasswordPrompt(std::shared_ptr<IImportPasswordPrompt> prompt)
{
    PromptSlot().Set(prompt ? std::move(prompt) : std::make_shared<CPlainImportPasswordPrompt>());
}

std::shared_ptr<IImportPasswordPrompt> GetImportPasswordPrompt()
{
    return PromptSlot().Get();
}

std::wstring DuplicateCountText(std::size_t count)
{
    return std::to_wstring(count) + L" duplicate item(s) found. Do you want to delete these item(s)?";
}
