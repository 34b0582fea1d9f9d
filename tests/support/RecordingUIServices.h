#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/UIServices.h"

// Records what the core asked of the person and answers from a script.
class CRecordingUIServices : public IUIServices {
public:
    struct Message {
        int id;
        UIButtons buttons;
        std::vector<std::wstring> args;
    };

    UIAnswer ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args) override;
    // Recorded with id 0 and the text and caption as arguments.
    UIAnswer ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons) override;
    void BeginWaitCursor() override { ++waitCursorDepth; ++waitCursorCount; }
    void EndWaitCursor() override { --waitCursorDepth; }
    void SetCaption(UIWindowId window, const std::wstring& caption) override;
    void ShowProgress(int percent, const std::wstring& text) override;

    std::vector<int> MessageIds() const;

    std::vector<Message> messages;
    std::deque<UIAnswer> answers;        // taken in order; Ok/Yes when empty
    std::vector<std::pair<UIWindowId, std::wstring>> captions;
    std::vector<std::pair<int, std::wstring>> progress;
    int waitCursorDepth = 0;
    int waitCursorCount = 0;
};

// Installs a recording fake for one test's lifetime and puts the silent
// default back afterwards.
class CScopedRecordingUI {
public:
    CScopedRecordingUI();
    ~CScopedRecordingUI();
    CRecordingUIServices& operator*() { return *m_services; }
    CRecordingUIServices* operator->() { return m_services.get(); }

private:
    std::shared_ptr<CRecordingUIServices> m_services;
};
