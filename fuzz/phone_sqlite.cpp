// A phone app's database file as a peer may send it: the bytes are written to
// a file and read in full by both variants, as a sync reads it before it knows
// who sent it. The seeds are small files made by the tests' fixture maker (see
// README); their texts are enciphered with the master password set below.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "phonesync/PhoneDb.h"

namespace {

class CFuzzMasterPassword final : public IMasterPasswordSource {
public:
    CFuzzMasterPassword() { password.SetText("fuzz master"); }
    SystemBytes GetMasterPasswordBytes() const override { return password; }
    SystemBytes password;
};

void ReadWhole(const std::filesystem::path& path, PhoneDbVariant variant, bool key79)
{
    CItemOwner owner;
    CSharedObjectRegistry registry;
    CPhoneDbReader reader(path, {variant, key79}, registry);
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = std::filesystem::temp_directory_path() / ("phone-" + std::to_string(::getpid()) + ".db");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ReadWhole(path, PhoneDbVariant::iPhone, false);
    ReadWhole(path, PhoneDbVariant::Android, true);
    std::error_code error;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix, error);
    return 0;
}
