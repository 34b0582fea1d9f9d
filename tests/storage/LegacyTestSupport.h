/*
 * Gives the legacy database tests a fixture that loads a database from bytes under a password and
 * moves byte vectors to and from files, plus a checked downcast for items.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "items/PasswordKeyHolder.h"
#include "storage/LegacyArchiveWriter.h"
#include "storage/LegacyDatabase.h"

// Loads fixtures with the password key holder keyed for the load only.
class LegacyDatabaseTest : public ::testing::Test {
protected:
    // Runs after a failed test too, so a password left in the shared holder does not reach the
    // next test.
    void TearDown() override { GetPasswordKeyHolder().SetPassword({}); }

    static int LoadBytes(TWKDB7::CDatabaseObj7& db, const std::vector<std::uint8_t>& bytes, std::string_view password)
    {
        GetPasswordKeyHolder().SetPassword(password);
        // The code is kept so that the holder can be emptied before returning; if the load throws,
        // TearDown empties it.
        const int code = db.LoadFromMemory(bytes);
        GetPasswordKeyHolder().SetPassword({});
        return code;
    }

    // Each test process has a HOME of its own.
    static std::filesystem::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(std::getenv("HOME")) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

template <typename Item> const Item& As(const TWKDB7::CBaseItem* item)
{
    auto* typed = dynamic_cast<const Item*>(item);
    // The cast also gives null for a null item, so both cases throw.
    if (typed == nullptr)
        throw std::runtime_error("item of another class");
    return *typed;
}
