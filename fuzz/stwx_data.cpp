// The data file of a protected archive comes from a file the user picks: the
// header split, the password check and the item reader must take any bytes.
// Seeds are enciphered with the key and password below.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ProtectedArchive.h"
#include "exchange/TextFields.h"

namespace {

constexpr char kFuzzKey[] = "fuzzkey0fuzzkey1fuzzkey2fuzzkey3";
constexpr wchar_t kFuzzPassword[] = L"fuzz password";

std::size_t CountLines(std::string_view text)
{
    std::size_t lines = 1;
    for (const char c : text.substr(0, text.find('\0')))
        lines += c == '\r' || c == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string header;
    ReadNextLine(text, 0, header, 500);
    const auto fields = SplitArchiveHeader(header);
    std::size_t length = 0;
    for (const std::string& field : fields)
        length += field.size();
    if (length > header.size())
        std::abort();

    const auto key = CheckArchivePassword(fields[1], fields[2], kFuzzPassword, text);
    if (key && ArchiveCheckValue("fuzz password", *key) != fields[2])
        std::abort();

    std::vector<std::string> categories, types, records;
    ImportStwxTextFile(text, kFuzzKey, categories, types, records);
    if (categories.size() + types.size() + records.size() > CountLines(text))
        std::abort();
    for (const auto* list : {&categories, &types, &records})
        for (const std::string& json : *list)
            if (json.find('\0') != std::string::npos)
                std::abort();
    return 0;
}
