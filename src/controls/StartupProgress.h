#pragma once

#include <functional>
#include <memory>
#include <string>

// A progress window, one per use. Safe from any thread.
class IStartupProgress {
public:
    virtual ~IStartupProgress() = default;
    virtual void SetText(const std::wstring& text) = 0;
    virtual void Close() = 0;
};

using StartupProgressFactory = std::function<std::unique_ptr<IStartupProgress>()>;
