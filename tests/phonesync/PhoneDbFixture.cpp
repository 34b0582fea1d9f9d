/*
 * Builds phone databases for tests from a JSON description and gives shell-based access to them.
 * MakePhoneDb hands the description to a Python script and keeps the result for equal specs;
 * Sqlite then queries or changes a test's copy through the sqlite3 program. The row helpers
 * produce the JSON that the script receives and that CKeptPhone turns into SQL.
 */
#include "phonesync/PhoneDbFixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "items/UserBytes.h"
#include "support/FileText.h"
#include "support/Hex.h"

Json RawBlob(const std::vector<std::uint8_t>& bytes)
{
    return Json{{"blob", ToHex(bytes)}};
}

Json CipherBlob(std::string_view text)
{
    return RawBlob(UserBytes::FromRawText(text).Vector());
}

// The order of the pushes is the table's column order: CKeptPhone inserts these values without
// naming columns. An empty attachment name makes both the name and the key null.
Json RecordRow::ToJson() const
{
    auto uidOrNull = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
    Json row = Json::array({uid, duid, 0, uidOrNull(category), uidOrNull(type)});
    for (const auto& value : values)
        row.push_back(CipherBlob(value));
    row.push_back(CipherBlob("notes"));
    row.push_back(isCustom);
    row.push_back(customUid);
    row.push_back(flags);
    row.push_back(attachmentName.empty() ? Json(nullptr) : CipherBlob(attachmentName));
    row.push_back(attachmentName.empty() ? Json(nullptr) : CipherBlob("attachment key"));
    row.push_back(extra);
    row.push_back(modTime);
    return row;
}

namespace {

std::string Quote(const std::string& text)
{
    // Inside single quotes the shell takes everything literally, so only a quote needs care: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

bool MakePhoneDb(const std::filesystem::path& path, const PhoneDbSpec& spec)
{
    Json document = {{"variant", spec.android ? "android" : "iphone"},
                     {"deleted_with_time", spec.deletedWithTime},
                     {"rows", spec.rows},
                     {"sql", spec.sql}};
    if (spec.pageSize > 0)
        document["page_size"] = spec.pageSize;
    // The dumped text serves both as the cache key and as the script's input, so specs with equal
    // content share one database.
    const std::string text = document.dump();
    // Python is started once per spec in the program; the same spec again
    // gets a copy of the file it wrote.
    static std::mutex mutex;
    static std::map<std::string, std::filesystem::path> made;
    std::lock_guard lock(mutex);
    std::error_code error;
    // The caller gets a copy, so its changes do not reach the cached file.
    if (const auto found = made.find(text); found != made.end())
        return std::filesystem::copy_file(found->second, path, std::filesystem::copy_options::overwrite_existing,
                                          error);
    const auto cache = std::filesystem::temp_directory_path() / "phone-db-cache";
    std::filesystem::create_directories(cache, error);
    // The number counts the databases made so far: 0.db, then 1.db. A failed run adds no entry, so
    // its number is used again.
    const auto cached = cache / (std::to_string(made.size()) + ".db");
    const auto specPath = cached.string() + ".json";
    std::ofstream(specPath) << text;
    const std::string command = Python3() + " " + Quote(TW_PHONESYNC_TEST_DIR "/make_phone_db.py") + " " +
                                Quote(cached.string()) + " " + Quote(specPath);
    const bool written = std::system(command.c_str()) == 0;
    std::filesystem::remove(specPath, error);
    if (!written)
        return false;
    made.emplace(text, cached);
    return std::filesystem::copy_file(cached, path, std::filesystem::copy_options::overwrite_existing, error);
}

std::string Sqlite(const std::filesystem::path& path, const std::string& statement)
{
    // Error messages are joined to the output, so a failed statement shows up in the returned
    // text.
    const std::string command = "sqlite3 -batch " + Quote(path.string()) + " " + Quote(statement) + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, got);
        pclose(pipe);
    }
    // Without the final newline, a single value can be compared directly and no rows give an empty
    // string.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
