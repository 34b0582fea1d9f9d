// A phone app's database file as a peer may send it, read in full from a copy
// in memory, so an input costs no file. The first byte picks the reader: bit 0
// the Android variant (else the iPhone one), bit 1 the newer deletion tables;
// the rest is the file. The seeds are small files made by the tests' fixture
// maker behind that byte (see README); their texts are enciphered with the
// master password set below.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "phonesync/PhoneDb.h"
#include "platform/ProcessConstants.h"

namespace {

class CFuzzMasterPassword final : public IMasterPasswordSource {
public:
    CFuzzMasterPassword() { password.SetText("fuzz master"); }
    SystemBytes GetMasterPasswordBytes() const override { return password; }
    SystemBytes password;
};

void ReadWhole(std::span<const std::uint8_t> image, PhoneDbVariant variant, bool key79)
{
    CItemOwner owner;
    CSharedObjectRegistry registry;
    CPhoneDbReader reader(image, {variant, key79}, registry);
    if (!reader.Open())
        return;
    PhoneDbInfo info;
    (void)reader.ReadDatabaseInfo(info);
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    std::vector<std::string> local;
    std::vector<std::int32_t> attachments;
    (void)(reader.ReadCategories(categories, CCategoryList{}, owner) && reader.ReadTypes(types, CTypesList{}, owner) &&
           reader.ReadRecords(records, types, owner));
    (void)reader.ReadLocalRecords(local);
    (void)reader.ApplyDeletedCategories(categories, records);
    (void)reader.ApplyDeletedTypes(types, records);
    (void)reader.ApplyDeletedRecords(records, attachments);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CFuzzMasterPassword>());
    // Nearly every input is refused, and each refusal is logged: written
    // nowhere, an entry costs no file.
    g_strLogPath.GetOrFill([] { return std::filesystem::path("/dev/null"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    ReadWhole({data + 1, size - 1}, (data[0] & 1) != 0 ? PhoneDbVariant::Android : PhoneDbVariant::iPhone,
              (data[0] & 2) != 0);
    return 0;
}
