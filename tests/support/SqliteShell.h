#pragma once

#include <filesystem>
#include <string>

// Runs the sqlite3 shell on a database file, an engine we did not wrap:
// its output and error text.
std::string RunSqliteShell(const std::filesystem::path& database, const std::string& sql);
