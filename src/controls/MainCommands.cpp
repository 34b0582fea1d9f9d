/*
 * Binds the main window's keys to command ids in one constant table. The table has static storage,
 * so the span handed out stays valid as long as the program runs.
 */
#include "controls/MainCommands.h"

#include <array>

namespace {

constexpr std::array kFrameKeys{
    FrameKey{FrameKey::Ctrl, 'P', cmd::kPrint},
    FrameKey{FrameKey::Ctrl, 'H', cmd::kShowAllPasswords},
    FrameKey{FrameKey::Ctrl, 'F', cmd::kFind},
    FrameKey{FrameKey::Ctrl, 'N', cmd::kNewItemKey},
    FrameKey{FrameKey::None, FrameKey::kF5, cmd::kSyncNow},
    FrameKey{FrameKey::Ctrl, 'L', cmd::kLockNow},
    FrameKey{FrameKey::Ctrl, 'A', cmd::kSelectAll},
    FrameKey{FrameKey::None, FrameKey::kF6, cmd::kNextPane},
    FrameKey{FrameKey::Shift, FrameKey::kF6, cmd::kPreviousPane},
};

} // namespace

std::span<const FrameKey> FrameKeys()
{
    return kFrameKeys;
}
