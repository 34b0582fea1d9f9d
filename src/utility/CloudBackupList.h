#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// The backups kept on the server, as the backup-list request's reply lists
// them: {"bkupList": {"backups": n, "lastBackupTime": t, "lockedFileId": id,
// "0": {"fid": f, "ts": t, "recs": r}, "1": {...}, ...}}. Values may be texts
// or JSON numbers; entry i of each list belongs to backup i.
struct CloudBackupList {
    std::vector<std::string> fileIds;
    std::vector<std::string> times;
    std::vector<std::string> recordCounts;
    std::string lockedFileId;
};

// Replies are short (the preferences keep 4095 characters of one); anything
// longer, or nested deeper than a reply is, is refused before it is parsed.
inline constexpr std::size_t kMaxBackupListReply = 64 * 1024;
inline constexpr int kMaxBackupListNesting = 16;

// False, with `list` emptied, for a reply that is not JSON, lacks one of the
// keys above or has an object where a value belongs. "backups" counts by its
// leading decimal digits; 0 or less gives true and empty lists.
[[nodiscard]] bool ParseCloudBackupListText(std::string_view json, CloudBackupList& list);
// The same over a stream of the reply's bytes, without the size and nesting
// checks; for callers that made them.
[[nodiscard]] bool ParseCloudBackupListStream(std::istream& in, CloudBackupList& list);
