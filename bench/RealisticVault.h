#pragma once

#include <memory>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "storage/DatabaseObj.h"

// Records as a new user's large vault holds them: all ten fields filled with
// texts of everyday lengths, notes, a date, a few custom labels and
// attachments, spread over the built-in types and categories.
namespace realistic {

// A word of random letters; `without` (lower case), when given, is drawn as
// the letter after it.
inline std::wstring Word(std::mt19937& gen, std::size_t length, wchar_t without = 0)
{
    std::wstring word;
    for (std::size_t i = 0; i < length; ++i) {
        const bool upper = gen() % 5 == 0;
        auto letter = wchar_t(L'a' + gen() % 26);
        if (letter == without)
            letter = letter == L'z' ? L'a' : wchar_t(letter + 1);
        word.push_back(upper ? wchar_t(letter - L'a' + L'A') : letter);
    }
    return word;
}

inline void FillRecord(CRecord& record, CCategoryList& categories, CTypesList& types, std::mt19937& gen,
                       std::int32_t duid, wchar_t without = 0)
{
    static const wchar_t* months[] = {L"January", L"May", L"October", L"December"};
    record.SetLocalId(duid);
    record.SetTypeItem(types.GetTypeAt(std::int32_t(gen() % std::uint32_t(types.GetCount()))));
    record.SetCategoryItem(categories.GetCategoryAt(std::int32_t(gen() % std::uint32_t(categories.GetCount()))));
    const std::wstring values[] = {
        Word(gen, 6 + gen() % 10, without) + L" " + Word(gen, 4 + gen() % 6, without),
        Word(gen, 6 + gen() % 8, without),
        Word(gen, 12 + gen() % 8, without),
        L"https://www." + Word(gen, 6 + gen() % 8, without) + L".com/login",
        Word(gen, 5 + gen() % 6, without) + L"@example.com",
        std::to_wstring(gen() % 100000),
        Word(gen, 3 + gen() % 8, without),
        Word(gen, 3 + gen() % 10, without),
        std::to_wstring(gen() % 10000),
        std::wstring(months[gen() % 4]) + L" " + std::to_wstring(1 + gen() % 28) + L", " +
            std::to_wstring(1995 + gen() % 30),
    };
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        Require(record.SetFieldValue(i, values[i]));
    Require(record.SetNotes("Account opened with " + std::to_string(gen() % 1000) + " and renewed yearly."));
    if (gen() % 10 == 0) {
        record.SetHasCustomFields(true);
        Require(record.SetCustomLabel(5, L"PIN"));
        Require(record.SetCustomLabel(6, L"Security answer"));
    }
    if (gen() % 20 == 0)
        Require(record.SetAttachmentName(Word(gen, 8, without) + L".pdf"));
    record.SetViewCount(std::int32_t(gen() % 50));
    record.SetAddedTime(std::int32_t(1300000000 + gen() % 300000000));
    record.SetViewedTime(std::int32_t(1300000000 + gen() % 300000000));
    record.SetFavorite(gen() % 10 == 0);
}

// Adds the built-in categories and types and `count` records to lists.
inline void Fill(CCategoryList& categories, CTypesList& types, CRecordList& records, CItemOwner& owner,
                 std::size_t count, unsigned seed = 1)
{
    Require(categories.AddDefaultCategories(owner));
    Require(types.AddDefaultTypes(owner));
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < count; ++i) {
        auto* record = owner.Create<CRecord>();
        FillRecord(*record, categories, types, gen, std::int32_t(i + 1));
        records.AddItem(record);
    }
}

// Adds `count` records to a vault that holds the built-in items. With a
// `rare` letter, only one record in four has it in its own words, so that
// typing it narrows the list (built-in texts may still hold it).
inline void FillVault(CDatabaseObj& db, std::size_t count, unsigned seed = 1, wchar_t rare = 0)
{
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < count; ++i) {
        auto record = std::make_unique<CRecord>();
        FillRecord(*record, db.GetCategoryList(), db.GetTypesList(), gen, std::int32_t(i + 1), i % 4 == 0 ? 0 : rare);
        Require(db.AddRecordItem(std::move(record)) != nullptr);
    }
}

} // namespace realistic
