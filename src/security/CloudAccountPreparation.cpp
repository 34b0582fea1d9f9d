/*
 * Keeps one process-wide callback that runs before a switch to cloud sync and can stop it by
 * returning false.
 */
#include "security/CloudAccountPreparation.h"

namespace {

std::function<bool()>& Preparation()
{
    static std::function<bool()> prepare;
    return prepare;
}

} // namespace

void SetCloudAccountPreparation(std::function<bool()> prepare)
{
    Preparation() = std::move(prepare);
}

bool PrepareCloudAccountForSwitch()
{
    const auto& prepare = Preparation();
    return !prepare || prepare();
}
