#include "support/RecordingUIServices.h"

UIAnswer CRecordingUIServices::ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args)
{
    messages.push_back({messageId, buttons, args});
    if (!answers.empty()) {
        const UIAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return (buttons == UIButtons::YesNo || buttons == UIButtons::YesNoCancel) ? UIAnswer::Yes : UIAnswer::Ok;
}

UIAnswer CRecordingUIServices::ShowMessageText(const std::wstring& text, const std::wstring& caption,
                                               UIButtons buttons)
{
    return ShowMessage(0, buttons, {text, caption});
}

void CRecordingUIServices::SetCaption(UIWindowId window, const std::wstring& caption)
{
    captions.emplace_back(window, caption);
}

void CRecordingUIServices::ShowProgress(int percent, const std::wstring& text)
{
    progress.emplace_back(percent, text);
}

std::vector<int> CRecordingUIServices::MessageIds() const
{
    std::vector<int> ids;
    for (const auto& m : messages)
        ids.push_back(m.id);
    return ids;
}

CScopedRecordingUI::CScopedRecordingUI() : m_services(std::make_shared<CRecordingUIServices>())
{
    InstallUIServices(m_services);
}

CScopedRecordingUI::~CScopedRecordingUI()
{
    InstallUIServices(nullptr);
}
