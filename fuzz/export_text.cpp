// Text exports come from files the user picks: detection, every line reader
// with and without a key, and the password check must take any bytes, and a
// reader must move on after every line it reads. A field we quote reads back
// as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "items/Blowfish.h"

namespace {

void ReadAll(int kind, std::string_view text, const CBlowfish* key)
{
    for (std::size_t pos = 0; pos < text.size();) {
        ExportLine line;
        const std::size_t next = ParseExportText(kind, text, pos, key, line);
        if (line.fields.empty())
            break;
        if (next <= pos || next > text.size())
            std::abort();
        pos = next;
    }
}

bool IsLeadingFieldSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int kind = DetectImportFormat(text, kFormatProbeLength);
    if (kind < 1 || kind > 15)
        std::abort();

    static const CBlowfish key("fuzz key");
    for (const int readKind : {ExportFormat::kCsv, ExportFormat::kTwx3, ExportFormat::kTwx4}) {
        ReadAll(readKind, text, nullptr);
        ReadAll(readKind, text, &key);
    }
    const int check = CheckLegacyExportPassword(text, &key);
    const int withoutKey = CheckLegacyExportPassword(text, nullptr);
    if (check < -1 || check > 1 || (withoutKey == 1) != (withoutKey != -1 && HasPasswordLine(text)))
        std::abort();

    if (text.find('\0') == std::string_view::npos && text.find('\v') == std::string_view::npos &&
        (text.empty() || !IsLeadingFieldSpace(text[0]))) {
        std::string quoted;
        QuoteCsvField(text, quoted);
        std::string field;
        ReadCsvField(quoted, 0, field);
        if (field != ToCrLfLineBreaks(text))
            std::abort();
    }
    return 0;
}
