#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "cloudsync/SideFiles.h"
#include "storage/DatabaseObj.h"

// Every installation numbers its new custom icons from 1001 on, so a
// received icon may bear the number of one of ours that still waits to be
// sent. Ours then moves to a free number first, its types and records with
// it, as a record moves aside for another's DUID.
struct IconMove {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

struct IconMoves {
    std::vector<IconMove> moves;
    // Received icons that must not go in: ours could not be moved aside.
    std::set<std::int32_t> refused;
};

// Under the vault's lock, once the merge filled the batch: for each staged
// icon whose number holds a different icon of ours still waiting to be sent,
// copies ours (and its waiting copy) to a free number and relinks the
// vault's types and records that show it, pending, in the batch.
IconMoves MoveCollidingIcons(CDatabaseObj& vault, const std::map<std::int32_t, std::filesystem::path>& staged,
                             const SideFileFolders& folders, SyncBatch& batch);
// After the batch: committed, the old numbers' waiting copies go (the
// received icons then take those numbers); not committed, the new copies go.
void FinishIconMoves(const IconMoves& moves, const SideFileFolders& folders, bool committed);
