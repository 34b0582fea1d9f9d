#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "storage/DatabaseObj.h"
#include "support/MasterPassword.h"

// The DUID of the record of type "Web Logins" that Fill writes.
inline constexpr std::int32_t kLogin = 0x7FFFFFFF;

// A vault file in a folder of its own, with the master password set and the
// database lock file beside it.
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path VaultPath() const { return folder / "TarnwickDatabase.tdb"; }
    // Runs the sqlite3 shell on the vault: an engine we did not wrap.
    std::string Shell(const std::string& sql) const;
    // A full vault: two categories, two types, records using every column.
    void Fill(CDatabaseObj& db);
    // Stores the full vault of Fill in the file and loads it into a new object.
    std::unique_ptr<CDatabaseObj> SeedAndLoad();
    std::string FileBytes() const;

    std::filesystem::path folder;
    CScopedMasterPassword master{"vault master"};
};
