#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Phone database files for the tests, made by make_phone_db.py with Python's
// sqlite3 module from a spec of rows, and read back with the sqlite3 command.
using Json = nlohmann::json;

// A blob of the text enciphered under the current master password.
Json CipherBlob(std::string_view text);
Json RawBlob(const std::vector<std::uint8_t>& bytes);

// One RECORDSTABLE row; the fields have the values of a plain record.
struct RecordRow {
    std::string uid = "00000000000000A1";
    int duid = 1;
    std::string category;
    std::string type;
    std::vector<std::string> values = std::vector<std::string>(10);
    Json isCustom = nullptr;
    Json customUid = nullptr;
    Json flags = 0;
    Json extra = nullptr;
    std::string attachmentName;
    int modTime = 100;

    Json ToJson() const;
};

// The rows of each table and statements run after them.
struct PhoneDbSpec {
    bool android = false;
    bool deletedWithTime = false;
    int pageSize = 0; // SQLite's default when 0
    Json rows = Json::object();
    std::vector<std::string> sql;

    void Add(const char* table, Json row) { rows[table].push_back(std::move(row)); }
};

// False when Python could not write the file.
bool MakePhoneDb(const std::filesystem::path& path, const PhoneDbSpec& spec);
// What the sqlite3 command prints for the statement (-batch, "|" between columns).
std::string Sqlite(const std::filesystem::path& path, const std::string& statement);
std::string ReadBytes(const std::filesystem::path& path);
