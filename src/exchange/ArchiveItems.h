#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ImportLimits.h"
#include "items/Uid.h"

// The items of a protected archive as the merge takes them: read from the
// deciphered JSON texts, checked, texts as wide strings.

struct ImportedArchiveCategory {
    UID uid;
    std::wstring name;
};

struct ImportedArchiveType {
    UID uid;
    std::wstring name;
    std::int32_t icon = 0;
    std::int32_t mask = 0;
    std::array<std::wstring, 10> fieldNames;
};

struct ImportedArchiveRecord {
    UID uid;
    UID categoryUid;
    UID typeUid;
    std::array<std::wstring, 10> values;
    std::wstring notes;
    bool favorite = false;
    bool custom = false;
    std::int32_t ownIcon = 0;
    std::int32_t ownMask = 0;
    std::array<std::wstring, 9> ownLabels; // labels 1 to 9
    // An attachment only with an id that names a file of the archive's
    // "Files" folder and nothing else.
    bool hasAttachment = false;
    std::wstring attachmentName;
    std::string attachmentKey;
    std::string attachmentId;
};

struct ArchiveItems {
    std::vector<ImportedArchiveCategory> categories;
    std::vector<ImportedArchiveType> types;
    std::vector<ImportedArchiveRecord> records;
    int attachmentLines = 0; // record lines that said they had an attachment
    int skipped = 0;         // lines that were not JSON or lacked a member
    int tooDeep = 0;         // items nested beyond kMaxArchiveItemNesting
};

// Objects and arrays an archive item nests at most (JsonNestingWithin, which
// looks at the text alone, before any parse): a record holds objects one
// level down; anything much deeper was not written by an export.
inline constexpr int kMaxArchiveItemNesting = 8;

// Reads the JSON texts of each kind in order. A text that is not an object,
// lacks a member the merge reads or holds one of the wrong kind is skipped
// and counted; one nested beyond the bound is counted apart, unparsed.
ArchiveItems ReadArchiveItems(const std::vector<std::string>& categories, const std::vector<std::string>& types,
                              const std::vector<std::string>& records);

// One to eight lower-case hexadecimal digits: a DUID as attachment files are named.
bool IsSafeAttachmentId(std::string_view id);
// A decimal number from the start of the text (a sign allowed), 0 when there is none.
std::int32_t ArchiveNumber(std::string_view text);
