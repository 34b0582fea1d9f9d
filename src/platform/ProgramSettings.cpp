#include "platform/ProgramSettings.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<const ProgramSettings>& Slot()
{
    static CSharedSlot<const ProgramSettings> slot(std::make_shared<const ProgramSettings>());
    return slot;
}

} // namespace

std::shared_ptr<const ProgramSettings> GetProgramSettings()
{
    return Slot().Get();
}

void SetProgramSettings(ProgramSettings settings)
{
    Slot().Set(std::make_shared<const ProgramSettings>(std::move(settings)));
}
