#pragma once

#include <span>

#include "platform/Resources.h"

// The program's compiled-in resources: the interface images ("PNG", by
// resource id) and the application icon ("APPICON", id = side in pixels).
inline constexpr const char* kAppIconResourceType = "APPICON";

std::span<const ResourceEntry> GetProgramResources();
