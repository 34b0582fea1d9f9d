#pragma once

#include <filesystem>
#include <memory>

#include "BenchSupport.h"
#include "storage/DatabaseObj.h"

// A new vault at `path`, saved with the built-in types and categories only:
// what an import lands in.
inline std::shared_ptr<CDatabaseObj> EmptyVaultAt(const std::filesystem::path& path)
{
    std::filesystem::remove(path);
    auto db = std::make_shared<CDatabaseObj>(path);
    Require(db->Load() == CDatabaseObj::kLoadOk);
    Require(db->AddDefaultItems());
    Require(db->SaveAll());
    return db;
}
