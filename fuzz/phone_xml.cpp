// A phone's XML database as a peer may send it: read whole with a fixed key,
// as a sync reads it once the password matched. The seeds are documents the
// writer made with the same key (see README).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "items/Blowfish.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "phonesync/XmlDataBase.h"
#include "support/MasterPassword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CScopedMasterPassword password("fuzz master");
    static const CBlowfish key("fuzz key");
    CItemOwner owner;
    try {
        WP7Sync::CXMLDataBaseReader reader(
            WP7Sync::XmlBytes{std::string_view(reinterpret_cast<const char*>(data), size)}, owner);
        PhoneDbInfo info;
        (void)reader.ReadDatabaseInfo(info);
        reader.EnableCipher(key);
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        (void)(reader.ReadCategories(categories) && reader.ReadTypes(types) &&
               reader.ReadRecords(records, types, categories));
    } catch (int) {
        // refused
    }
    return 0;
}
