// The reader of the previous generation's database file, fed arbitrary bytes,
// and the conversion of what it read into a vault held in memory. The corpus
// seeds are enciphered with the key set below, so that runs start from images
// that decipher and pass their check words.

#include <cstddef>
#include <cstdint>
#include <span>

#include "items/CipherKeyStore.h"
#include "items/PasswordKeyHolder.h"
#include "storage/DatabaseObj.h"
#include "storage/LegacyDatabase.h"
#include "storage/Version7Importer.h"

namespace legacy = TWKDB7;

namespace {

// Touches what the conversion reads, so that every getter runs on what a
// damaged file can leave behind.
std::size_t Visit(const legacy::CObjectList& list)
{
    std::size_t sink = 0;
    for (const legacy::CBaseItem* item : list) {
        if (item == nullptr)
            continue;
        sink += legacy::LegacyTextToUtf8(item->GetName()).size() + item->GetOwnIdentifier().bytes[0];
        for (int i = 0; i < legacy::kTextCount; ++i)
            sink += item->GetText(i).size();
        if (const auto* type = dynamic_cast<const legacy::CTypeItem*>(item)) {
            for (int i = 0; i < legacy::kTextCount; ++i)
                sink += type->GetFieldName(i).size();
        }
        if (const auto* record = dynamic_cast<const legacy::CRecord*>(item)) {
            for (int i = 0; i < legacy::kTextCount; ++i)
                sink += record->GetCustomLabel(i).size();
            sink += legacy::LegacyTextToUtf8(record->GetNotes()).size() + record->GetAttachmentName().size() +
                    record->GetAttachmentKey().size() + std::size_t(record->GetViewCount() & 1);
        }
    }
    return sink;
}

// The master password the converted texts are enciphered with.
class CFuzzMasterPassword final : public IMasterPasswordSource {
public:
    CFuzzMasterPassword() { password.SetText("fuzz master"); }
    SystemBytes GetMasterPasswordBytes() const override { return password; }
    SystemBytes password;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetPasswordKeyHolder().SetPassword("fuzz");
    CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CFuzzMasterPassword>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    legacy::CDatabaseObj7 db;
    db.SetClock([] { return std::int64_t(1); });
    if (db.LoadFromMemory(std::span<const std::uint8_t>(data, size)) != legacy::kLoadOk)
        return 0;
    volatile std::size_t sink = Visit(db.GetRecords()) + Visit(db.GetTypes()) + Visit(db.GetCategories());
    (void)sink;
    // No path: the vault is never read from or written to a file.
    CDatabaseObj vault({});
    // A damaged database may fail to convert; it must do so cleanly.
    (void)ConvertLegacyDatabase(db, vault);
    return 0;
}
