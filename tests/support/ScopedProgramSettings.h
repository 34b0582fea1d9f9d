#pragma once

#include <functional>

#include "platform/ProgramSettings.h"

// The program's settings changed for as long as it lives, then put back.
class CScopedProgramSettings {
public:
    explicit CScopedProgramSettings(const std::function<void(ProgramSettings&)>& change)
        : m_saved(*GetProgramSettings())
    {
        ProgramSettings settings = m_saved;
        change(settings);
        SetProgramSettings(settings);
    }
    ~CScopedProgramSettings() { SetProgramSettings(m_saved); }
    CScopedProgramSettings(const CScopedProgramSettings&) = delete;
    CScopedProgramSettings& operator=(const CScopedProgramSettings&) = delete;

private:
    ProgramSettings m_saved;
};
