#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/TypeItem.h"

// A lean search for the search figures' references: every text a search
// reads deciphered into one buffer, folded A to Z and searched for the word;
// each category's and type's texts once per walk.
inline int LeanSearchCount(const std::vector<CRecord*>& records, std::string_view word)
{
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::vector<std::uint8_t> buffer(4096);
    std::unordered_set<const void*> links;
    int matches = 0;
    bool found = false;
    auto search = [&](const UserBytes& bytes) {
        const auto length = std::min<std::uint32_t>(std::uint32_t(bytes.Length()) & ~7u, 4096);
        if (found || length == 0)
            return;
        BlowfishDecryptBuffer(cipher->State(), bytes.Data(), buffer.data(), length);
        std::uint32_t used = 0;
        for (; used < length && buffer[used] != 0; ++used)
            buffer[used] = std::uint8_t(buffer[used] >= 'A' && buffer[used] <= 'Z' ? buffer[used] + 32 : buffer[used]);
        found = std::string_view(reinterpret_cast<const char*>(buffer.data()), used).find(word) != std::string_view::npos;
    };
    for (const auto* record : records) {
        found = false;
        if (const auto* category = record->GetCategoryItem(); category && links.insert(category).second)
            search(category->GetName());
        if (const auto* type = record->GetTypeItem(); type && links.insert(type).second) {
            search(type->GetName());
            for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                search(type->GetFieldName(i));
        }
        if (record->HasCustomFields()) {
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                search(record->GetFieldLabelBytes(i));
        }
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            search(record->GetFieldValue(i));
        search(record->GetNotes());
        search(record->GetAttachmentName());
        matches += found ? 1 : 0;
    }
    return matches;
}
