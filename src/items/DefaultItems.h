#pragma once

#include <array>
#include <cstdint>

struct DefaultCategoryRecord {
    std::uint16_t number;
    const wchar_t* name;
};

struct DefaultTypeRecord {
    std::uint16_t number;
    const wchar_t* name;
    std::array<const wchar_t*, 10> fieldNames;
    std::int32_t iconId;
    std::int32_t mask; // bit i hides field i + 1
};

// The categories and record types every new database starts with. Their
// identifiers are MakeUidFromNumber of their numbers.
extern const std::array<DefaultCategoryRecord, 2> g_DefaultCategories;
extern const std::array<DefaultTypeRecord, 17> g_DefaultTypes;
