#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "ImportFixture.h"
#include "exchange/TwxExporter.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/ProgramSettings.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"

namespace fs = std::filesystem;

namespace {

// Text that packs no better than prose: letters from a fixed pseudo-random
// sequence, with a two- and a three-byte character now and then.
std::string MixedText(std::size_t bytes, std::uint32_t seed)
{
    std::string text;
    text.reserve(bytes + 3);
    while (text.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t pick = seed >> 24;
        if (pick == 0)
            text += "\xC3\xA9"; // é
        else if (pick == 1)
            text += "\xE2\x82\xAC"; // €
        else
            text += char('a' + pick % 26);
    }
    return text;
}

struct OwnRecord {
    std::string description;
    std::string value; // field 3
    std::string notes;
};

// The records a run of the program can hold: values beyond a megabyte (the
// editor sets no bound), and values of one repeated character, which pack a
// thousand to one, ciphered by blocks or not.
std::vector<OwnRecord> OwnRecords()
{
    constexpr std::size_t kMiB = 1 << 20;
    return {
        {"Large", MixedText(kMiB + 4096, 7), MixedText(70000, 11)},
        {"Repeated", std::string(100000, '-'), std::string(kMiB + kMiB / 8, '-')},
        {"Small", "user", "a note"},
    };
}

bool ZipToolAccepts(const fs::path& zip)
{
    return std::system(("unzip -tq '" + zip.native() + "' >/dev/null 2>&1").c_str()) == 0;
}

// Every record item of a protected archive as check_archive.py (zipfile,
// python3-cryptography, json) reads it: description, field 3 and notes.
std::vector<OwnRecord> RecordsAsPythonReadsThem(const fs::path& zip, std::string_view passwordBytes)
{
    std::string hex;
    for (const unsigned char c : passwordBytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    const std::string command = "/usr/bin/python3 " TW_EXCHANGE_TEST_DIR "/check_archive.py '" + zip.native() + "' " +
                                hex + " '" + GetProgramSettings()->passwordCheckText + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        pclose(pipe);
    }
    std::vector<OwnRecord> found;
    const nlohmann::json check = nlohmann::json::parse(out, nullptr, false);
    if (!check.is_object())
        return found;
    for (const auto& item : check["items"])
        if (item[0] == "R")
            found.push_back({item[2]["f1"], item[2]["f3"], item[2]["notes"]});
    return found;
}

} // namespace

// Each export the program writes (the comma-separated file, TWX 3.0, TWX 4.0
// in its zip as the local backup writes it, the protected archive) of those
// records unpacks under the import's own caps and imports back whole.
TEST_F(ImportTest, OwnExportsOfLargeAndRepetitiveValuesImportBackWhole)
{
    auto source = MakeVault("source", true);
    CTypeItem* type = source->GetTypesList().FindByName(L"Web Logins");
    ASSERT_NE(type, nullptr);
    const std::vector<OwnRecord> records = OwnRecords();
    for (const OwnRecord& own : records) {
        CRecord* record = AddRecord(*source, type, nullptr, Utf8ToWide(own.description));
        ASSERT_TRUE(record->SetFieldValue(2, Utf8ToWide(own.value)));
        ASSERT_TRUE(record->SetNotes(own.notes));
    }
    ASSERT_TRUE(source->SaveAll());

    const std::wstring password = L"p\u00E4ss w\u00F6rd";
    const CBlowfish textKey(TextExportKeyBytes(password));
    const CBlowfish backupKey(std::string("vault master"));
    struct Case {
        const char* name;
        int kind; // of the writer: 1, 4, 5, or 15 the protected archive
        const CBlowfish* key;
        std::wstring typed; // the password the import asks for
    };
    const std::vector<Case> cases = {
        {"export.csv", ExportFormat::kCsv, nullptr, L""},
        {"export.twx", ExportFormat::kTwx3, &textKey, password},
        {"export.twx.zip", ExportFormat::kTwx4, &textKey, password},
        {"Backup-2024-01-31.twx", ExportFormat::kTwx4, &backupKey, L"vault master"},
        {"export.stwx.zip", ExportFormat::kProtectedArchive, nullptr, password},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::path file = scratch / c.name;
        if (c.kind == ExportFormat::kProtectedArchive) {
            ASSERT_TRUE(CTwxExporter(source).WriteProtectedArchive(source->GetRecordList(), file, password));
            const std::vector<OwnRecord> read = RecordsAsPythonReadsThem(file, ArchivePasswordBytes(password));
            ASSERT_EQ(read.size(), records.size());
            for (std::size_t r = 0; r < read.size(); ++r)
                EXPECT_TRUE(read[r].description == records[r].description && read[r].value == records[r].value &&
                            read[r].notes == records[r].notes)
                    << r;
        } else
            ASSERT_TRUE(CTwxExporter(source).WriteTextExport(source->GetRecordList(), c.kind, file, c.key));

        // As the import command reads it: a zip unpacked under the import's caps.
        const std::string name = std::to_string(i);
        auto target = MakeVault("into-" + name, true);
        const ImportFolders folders = Folders("into-" + name);
        prompt->passwords = {c.typed};
        CTwxImporter importer(target, folders);
        if (c.kind == ExportFormat::kTwx4 || c.kind == ExportFormat::kProtectedArchive) {
            EXPECT_TRUE(ZipToolAccepts(file));
            const fs::path folder = scratch / ("unpacked-" + name);
            std::string error;
            ASSERT_TRUE(SafeUnzip(file, folder, ImportUnzipLimits(), error)) << error;
            std::map<std::string, int> counts;
            std::vector<std::wstring> texts;
            CRecordList imported;
            const fs::path text = folder / fs::path(file).replace_extension().filename();
            ASSERT_TRUE(c.kind == ExportFormat::kProtectedArchive
                            ? importer.ImportBackupArchive(15, folder, counts, texts, L"")
                            : importer.ImportTextFile(13, text, imported, L""));
        } else {
            CRecordList imported;
            ASSERT_TRUE(importer.ImportTextFile(c.kind == ExportFormat::kCsv ? 1 : 13, file, imported, L""));
        }
        EXPECT_TRUE(ui->messages.empty()) << ui->messages.size();
        ASSERT_EQ(target->Load(), CDatabaseObj::kLoadOk);
        for (const OwnRecord& own : records) {
            SCOPED_TRACE(own.description);
            const CRecord* found = nullptr;
            for (CBaseItem* item : target->GetRecordList().Items())
                if (auto* record = static_cast<CRecord*>(item);
                    !record->IsDeleted() && WideToUtf8(record->GetFieldValue(0).GetText()) == own.description)
                    found = record;
            ASSERT_NE(found, nullptr);
            // Compared as booleans: the texts run to megabytes.
            const std::string value = WideToUtf8(found->GetFieldValue(2).GetText());
            EXPECT_TRUE(value == own.value) << value.size() << " bytes of " << own.value.size();
            const std::string notes = found->GetNotes().GetRaw();
            EXPECT_TRUE(notes == own.notes) << notes.size() << " bytes of " << own.notes.size();
        }
    }
}
