// Text exports come from files the user picks: any bytes read as a
// comma-separated export or a version 3.0 or 4.0 text, plain or with a key,
// must merge into a fresh vault without harm: every record added is listed in
// the vault, and those handed back are the vault's own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "exchange/TextExport.h"
#include "exchange/TwxImporter.h"
#include "items/Blowfish.h"
#include "items/RecordList.h"
#include "storage/DatabaseObj.h"
#include "support/MasterPassword.h"
#include "support/Require.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CScopedMasterPassword password("fuzz");
    static const CBlowfish key("fuzz key");
    if (size == 0)
        return 0;
    const int kinds[] = {ExportFormat::kCsv, ExportFormat::kTwx3, ExportFormat::kTwx4};
    const int kind = kinds[data[0] % 3];
    const bool keyed = (data[0] & 4) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / "import");
    auto db = std::make_shared<CDatabaseObj>(home / "no-such-folder" / "vault.tdb");
    db->SetMutexTimeout(std::chrono::milliseconds(0));
    Require(db->AddDefaultItems());
    const std::int32_t typesBefore = db->GetTypesList().GetCount();

    CTwxImporter importer(db, {home / "import" / "Files", home / "import" / "Icons", home / "import"});
    CRecordList records;
    const bool saved = importer.MergeImportedRecords(kind, text, keyed ? &key : nullptr, {}, records);
    // Records are handed back only after a save, and each is the vault's own.
    Require(saved || records.GetCount() == 0);
    for (CBaseItem* item : records.Items())
        Require(db->GetRecordList().FindByDUID(item->GetLocalId()) == item);
    Require(db->GetRecordList().GetCount() <= std::int32_t(text.size()));
    Require(db->GetTypesList().GetCount() >= typesBefore);
    for (CBaseItem* item : db->GetRecordList().Items())
        Require(db->GetRecordList().FindByDUID(item->GetLocalId()) == item);
    return 0;
}
