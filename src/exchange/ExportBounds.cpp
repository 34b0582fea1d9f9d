#include "exchange/ExportBounds.h"

#include <utility>
#include <vector>

#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"

namespace {

// Fields a record line carries besides its texts, and what the names and
// numbers of one line add at most.
constexpr std::uint64_t kTextFieldsPerRecord = 27;
constexpr std::uint64_t kLineOverhead = 64;
// The members of an archive item's JSON text besides the texts themselves.
constexpr std::uint64_t kJsonOverhead = 480;

// The bytes a file of the kind takes for the texts: comma-separated and
// the archive's JSON about as they stand, the archive then in Base64; an
// enciphered text export as hexadecimal of 8-byte blocks.
std::uint64_t EstimatedBytes(int kind, const ExportTextSize& size)
{
    const std::uint64_t records = size.records;
    switch (kind) {
    case ExportFormat::kCsv:
        return size.textBytes + records * kLineOverhead;
    case ExportFormat::kProtectedArchive:
        return (size.textBytes + records * kJsonOverhead) / 3 * 4 + records * 8;
    default:
        return 2 * size.textBytes + records * (kTextFieldsPerRecord * 17 + kLineOverhead);
    }
}

} // namespace

std::wstring ExportFormatName(int kind)
{
    switch (kind) {
    case ExportFormat::kCsv:
        return L"comma-separated";
    case ExportFormat::kTwx3:
        return L"TWX 3.0";
    case ExportFormat::kTwx4:
        return L"TWX 4.0";
    case ExportFormat::kTwxOther:
        return L"TWX";
    case ExportFormat::kProtectedArchive:
        return L"password-protected archive";
    default:
        return L"export";
    }
}

std::wstring FormatsThatTake(int refused, const ExportTextSize& size, std::uint64_t maxBytes)
{
    std::vector<std::wstring> names;
    for (const int kind : {ExportFormat::kCsv, ExportFormat::kTwx3, ExportFormat::kProtectedArchive})
        if (kind != refused && !(refused == ExportFormat::kTwx4 && kind == ExportFormat::kTwx3) &&
            EstimatedBytes(kind, size) <= maxBytes)
            names.push_back(kind == ExportFormat::kTwx3 ? L"TWX 3.0 (without attachments)" : ExportFormatName(kind));
    if (names.empty())
        return L"No export format takes these records whole: make the largest values smaller.";
    std::wstring text = L"Export them as a ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? L"" : i + 1 == names.size() ? L" or a " : L", a ") + names[i];
    return text + L" file instead.";
}

namespace {
thread_local bool t_refusalTold = false;
} // namespace

void NoteExportRefusalTold()
{
    t_refusalTold = true;
}

bool TakeExportRefusalTold()
{
    return std::exchange(t_refusalTold, false);
}

void ShowExportRefusal(int kind, const ExportLimitCheck& check, const std::string& recordDescription,
                       const ExportTextSize& size)
{
    NoteExportRefusalTold();
    const std::wstring name = ExportFormatName(kind);
    if (check.refusal == ExportRefusal::TooManyItems) {
        LogPrintf("Export: more than %zu records, types or categories for one file; nothing was written",
                  check.maxItems);
        ShowMessage(kMsgExportTooManyItems, {name, GroupedNumber(check.maxItems)});
        return;
    }
    LogPrintf("Export: the file would pass %llu bytes at record %zu; nothing was written",
              static_cast<unsigned long long>(check.maxBytes), check.record + 1);
    ShowMessage(kMsgExportTooLarge, {name, GroupedNumber(check.maxBytes), Utf8ToWide(recordDescription),
                                     FormatsThatTake(kind, size, check.maxBytes)});
}
