#pragma once

#include <random>
#include <string>

#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"

// Records as a new user's large vault holds them: all ten fields filled with
// texts of everyday lengths, notes, a date, a few custom labels and
// attachments, spread over the built-in types and categories.
namespace realistic {

inline std::wstring Word(std::mt19937& gen, std::size_t length)
{
    std::wstring word;
    for (std::size_t i = 0; i < length; ++i)
        word.push_back(wchar_t((gen() % 5 == 0 ? L'A' : L'a') + gen() % 26));
    return word;
}

inline void FillRecord(CRecord& record, std::mt19937& gen, std::int32_t duid)
{
    static const wchar_t* months[] = {L"January", L"May", L"October", L"December"};
    record.SetLocalId(duid);
    record.SetFieldValue(0, Word(gen, 6 + gen() % 10) + L" " + Word(gen, 4 + gen() % 6));
    record.SetFieldValue(1, Word(gen, 6 + gen() % 8));
    record.SetFieldValue(2, Word(gen, 12 + gen() % 8));
    record.SetFieldValue(3, L"https://www." + Word(gen, 6 + gen() % 8) + L".com/login");
    record.SetFieldValue(4, Word(gen, 5 + gen() % 6) + L"@example.com");
    record.SetFieldValue(5, std::to_wstring(gen() % 100000));
    record.SetFieldValue(6, Word(gen, 3 + gen() % 8));
    record.SetFieldValue(7, Word(gen, 3 + gen() % 10));
    record.SetFieldValue(8, std::to_wstring(gen() % 10000));
    record.SetFieldValue(CRecord::kDateField, std::wstring(months[gen() % 4]) + L" " + std::to_wstring(1 + gen() % 28) +
                                                  L", " + std::to_wstring(1995 + gen() % 30));
    record.SetNotes("Account opened with " + std::to_string(gen() % 1000) + " and renewed yearly.");
    if (gen() % 10 == 0) {
        record.SetHasCustomFields(true);
        record.SetCustomLabel(5, L"PIN");
        record.SetCustomLabel(6, L"Security answer");
    }
    if (gen() % 20 == 0)
        record.SetAttachmentName(Word(gen, 8) + L".pdf");
    record.SetViewCount(std::int32_t(gen() % 50));
    record.SetAddedTime(std::int32_t(1300000000 + gen() % 300000000));
    record.SetViewedTime(std::int32_t(1300000000 + gen() % 300000000));
    record.SetFavorite(gen() % 10 == 0);
}

// Adds the built-in categories and types and `count` records.
inline void Fill(CCategoryList& categories, CTypesList& types, CRecordList& records, CItemOwner& owner,
                 std::size_t count, unsigned seed = 1)
{
    categories.AddDefaultCategories(owner);
    types.AddDefaultTypes(owner);
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < count; ++i) {
        auto* record = owner.Create<CRecord>();
        record->SetTypeItem(types.GetTypeAt(std::int32_t(gen() % std::uint32_t(types.GetCount()))));
        record->SetCategoryItem(categories.GetCategoryAt(std::int32_t(gen() % std::uint32_t(categories.GetCount()))));
        FillRecord(*record, gen, std::int32_t(i + 1));
        records.AddItem(record);
    }
}

} // namespace realistic
