/*
 * Runs the sqlite3 command through popen and collects what it prints, with error text mixed in;
 * the result is empty when popen fails.
 */
#include "support/SqliteShell.h"

#include <cstdio>

std::string RunSqliteShell(const std::filesystem::path& database, const std::string& sql)
{
    const std::string command = "sqlite3 '" + database.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}
