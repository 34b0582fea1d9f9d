/*
 * Holds one resource table for the whole process and finds entries by scanning it from the front,
 * so of two entries with the same id and type the first wins.
 */
#include "platform/Resources.h"

#include <memory>

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<const std::span<const ResourceEntry>>& Table()
{
    // Starts with an empty span, not a null pointer, so a lookup before any install walks a valid
    // table and finds nothing.
    static CSharedSlot<const std::span<const ResourceEntry>> table(
        std::make_shared<const std::span<const ResourceEntry>>());
    return table;
}

bool SameType(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

} // namespace

void InstallResources(std::span<const ResourceEntry> table)
{
    Table().Set(std::make_shared<const std::span<const ResourceEntry>>(table));
}

std::string LoadResourceData(int id, std::string_view type)
{
    const auto table = Table().Get();
    for (const auto& entry : *table)
        if (entry.id == id && SameType(entry.type, type))
            return std::string(entry.bytes);
    return {};
}
