#include "exchange/Exchange.h"

#include "exchange/OfflineExchange.h"
#include "platform/SharedSlot.h"

namespace {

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

void InstallExchange(std::shared_ptr<IExchange> exchange)
{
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
