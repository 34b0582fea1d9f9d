#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/ImportLimits.h"

// Why an export was not written: its import would refuse the file.
enum class ExportRefusal { None, TooManyItems, TooLarge };

// What a writer holds an export to, and where it stopped. A writer checks
// the records, types and categories it would write before it formats any,
// and the bytes as each record is added; it stops at the first record that
// passes the bound.
struct ExportLimitCheck {
    std::uint64_t maxBytes = ImportFileCap();
    std::size_t maxItems = ImportRecordCap(); // records; types and categories each
    ExportRefusal refusal = ExportRefusal::None;
    std::size_t record = 0; // the record the text stopped at
};

inline constexpr wchar_t kExportEntriesTooLargeText[] =
    L"The %s file would hold more attached files, or larger ones, than an import can take back. Nothing was written.";

// The name of an export kind as messages give it: 1, 4, 5, or 15 the
// protected archive.
std::wstring ExportFormatName(int kind);

// What the texts of the records take in each format, in bytes: all their
// values, labels, notes and names as they stand, and how many there are.
struct ExportTextSize {
    std::uint64_t textBytes = 0;
    std::size_t records = 0;
};
// A sentence naming the formats (not `refused`) whose file would hold these
// records within the bound, judged from their text sizes; the writer of the
// format chosen then checks exactly.
std::wstring FormatsThatTake(int refused, const ExportTextSize& size, std::uint64_t maxBytes);

// Tells the person why the export of `kind` was not written (logged too):
// too many items, or too large once it held the record described.
void ShowExportRefusal(int kind, const ExportLimitCheck& check, const std::string& recordDescription,
                       const ExportTextSize& size);

// A writer that told the person why it wrote nothing notes it, so that the
// command that called it adds no second, general message; Take reads and
// clears the note of this thread.
void NoteExportRefusalTold();
[[nodiscard]] bool TakeExportRefusalTold();
