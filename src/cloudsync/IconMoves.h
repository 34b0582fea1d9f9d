#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "cloudsync/SideFiles.h"
#include "items/Uid.h"
#include "storage/DatabaseObj.h"

// Every installation numbers its new custom icons from 1001 on, so a
// received icon may bear the number of one of ours that still waits to be
// sent. Ours then moves to a free number first, its types and records with
// it, as a record moves aside for another's DUID.
struct IconMove {
    std::int32_t from = 0;
    std::int32_t to = 0;
    // The types and records relinked, by UID.
    std::vector<UID> items;
    // Rows of ours showing `from` may be on the service.
    bool shown = false;
};

// The custom icon a record or type shows, or 0.
std::int32_t CustomIcon(const CRecord& record);
std::int32_t CustomIcon(const CTypeItem& type);

struct IconMoves {
    std::vector<IconMove> moves;
    // Received icons that must not go in: ours could not be moved aside.
    std::set<std::int32_t> refused;
};

// Under the vault's lock, once the merge filled the batch: for each number
// that holds an icon of ours still waiting to be sent while a staged icon
// differs from it or a received row newly shows it (another device's icon
// not yet on the service), copies ours (and its waiting copy) to a number no
// one uses and relinks the vault's types and records that showed it before
// the merge, pending, in the batch.
IconMoves MoveCollidingIcons(CDatabaseObj& vault, const std::map<std::int32_t, std::filesystem::path>& staged,
                             const SideFileFolders& folders, SyncBatch& batch);
// After the batch: committed, the old numbers' waiting copies go (the
// received icons then take those numbers) and the items relinked from a
// number that rows on the service showed are noted (`SyncIcons/moved`); not
// committed, the new copies go. A received row of a noted item that still
// shows the old number comes from a device that had not seen the move:
// MoveCollidingIcons gives it the new number again and sends it back. A
// number no row of ours showed there means only the other icon to everyone.
// Items the vault no longer holds leave the note as it is written again.
void FinishIconMoves(CDatabaseObj& vault, const IconMoves& moves, const SideFileFolders& folders, bool committed);
