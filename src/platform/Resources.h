#pragma once

#include <span>
#include <string>
#include <string_view>

// The program's own resources (sample records, tables, images), compiled into
// the program. The program installs its table at start-up; until then every
// lookup finds nothing.
struct ResourceEntry {
    int id;
    std::string_view type; // "CSV", "TWX", "PNG"; compared ignoring ASCII case
    std::string_view bytes;
};

// The table is not copied: its entries must live as long as the process
// (static data).
void InstallResources(std::span<const ResourceEntry> table);

// The resource's bytes unchanged (zero bytes included); empty when absent.
std::string LoadResourceData(int id, std::string_view type);
