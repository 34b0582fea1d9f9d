// Text exports come from files the user picks: any bytes read as a
// comma-separated export or a version 3.0 or 4.0 text, plain or with a key,
// must merge into a fresh vault without harm: every record added is listed in
// the vault, and those handed back are the vault's own. The vault has no
// file, so its save is refused and the merge is what each input exercises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "exchange/TextExport.h"
#include "exchange/TwxImporter.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/ProcessConstants.h"
#include "storage/DatabaseObj.h"
#include "support/MasterPassword.h"
#include "support/Require.h"

namespace fs = std::filesystem;

namespace {

// A copy of a built-in type that keeps its ciphertexts: the master password
// never changes here, so the copy constructor's re-enciphering of every field
// name would only cost time.
std::shared_ptr<CTypeItem> CopyType(const CTypeItem& type)
{
    auto copy = std::make_shared<CTypeItem>();
    copy->CBaseItem::CopyFrom(type);
    copy->SetNameBytes(type.GetName());
    copy->SetMask(type.GetMask());
    copy->SetIconId(type.GetIconId());
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        copy->SetFieldNameBytes(i, type.GetFieldName(i));
    return copy;
}

// The built-in categories and types, enciphered once; each input's vault gets
// copies of them, which cost no enciphering.
struct CBuiltInItems {
    CBuiltInItems()
    {
        Require(categories.AddDefaultCategories(owner));
        Require(types.AddDefaultTypes(owner));
    }
    void CopyInto(CDatabaseObj& db) const
    {
        for (const CBaseItem* item : categories.Items())
            Require(db.AddCategoryItem(std::make_shared<CCategoryItem>(*static_cast<const CCategoryItem*>(item))));
        for (const CBaseItem* item : types.Items())
            Require(db.AddTypeItem(CopyType(*static_cast<const CTypeItem*>(item))));
    }
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every input logs its refused save, and many a refused text: written
    // nowhere, an entry costs no file.
    g_strLogPath.GetOrFill([] { return fs::path("/dev/null"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CScopedMasterPassword password("fuzz");
    static const CBlowfish key("fuzz key");
    static const CBuiltInItems builtIn;
    // Where attachments and icons would go; nothing is written there, since
    // no file is read beside the text and no staging folder is made.
    static const fs::path import = fs::path(std::getenv("HOME")) / "import";
    if (size == 0)
        return 0;
    const int kinds[] = {ExportFormat::kCsv, ExportFormat::kTwx3, ExportFormat::kTwx4};
    const int kind = kinds[data[0] % 3];
    const bool keyed = (data[0] & 4) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // No path: the vault lives in memory only, and its save is refused
    // without touching a file, so no input leaves anything for the next.
    auto db = std::make_shared<CDatabaseObj>(fs::path());
    builtIn.CopyInto(*db);
    const std::int32_t typesBefore = db->GetTypesList().GetCount();

    CTwxImporter importer(db, {import / "Files", import / "Icons", {}});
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
