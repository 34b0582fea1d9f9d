// The items of a protected archive are read from whatever its data file
// deciphers to: every text is either read whole, or skipped or found nested
// too deep and counted, and no attachment id that could leave the archive's
// folder gets through. Seeds are enciphered with the key below
// (fuzz/make-stwx-seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ArchiveItems.h"
#include "exchange/ProtectedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> categories, types, records;
    ImportStwxTextFile(text, "fuzzkey0fuzzkey1fuzzkey2fuzzkey3", categories, types, records);
    // The plain texts too, so the JSON reader meets the fuzzer's bytes directly.
    records.emplace_back(text);
    const ArchiveItems items = ReadArchiveItems(categories, types, records);
    if (items.categories.size() + items.types.size() + items.records.size() + std::size_t(items.skipped) +
            std::size_t(items.tooDeep) !=
        categories.size() + types.size() + records.size())
        std::abort();
    for (const ImportedArchiveRecord& record : items.records)
        if (record.hasAttachment != IsSafeAttachmentId(record.attachmentId))
            std::abort();
    return 0;
}
