#pragma once

#include <cstdint>
#include <map>
#include <vector>

class CRecord;
class CRecordList;

namespace WP7Sync {

// The key as the vault would store its text (one byte first for an
// attachment), so that two spellings of one key compare equal; empty for a
// record without an attachment.
std::vector<std::uint8_t> AttachmentKeyOf(const CRecord& record);

// Each live record's key, by DUID.
std::map<std::int32_t, std::vector<std::uint8_t>> AttachmentKeysByDuid(const CRecordList& records);

} // namespace WP7Sync
