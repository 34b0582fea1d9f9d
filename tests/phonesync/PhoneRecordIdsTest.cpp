#include <gtest/gtest.h>

#include <fstream>

#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneRecordIds.h"
#include "phonesync/PhoneSyncFixture.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

namespace {

PhoneDbInfo Info(const wchar_t* name, double created)
{
    PhoneDbInfo info;
    info.name = name;
    info.created = created;
    info.userName = L"a";
    info.userMail = L"b";
    return info;
}

TEST(PhoneRecordIdsTest, EachPhoneKeepsItsOwnListAndADamagedOneIsUnknown)
{
    CScratchFolder folder;
    const CPhoneRecordIds one(folder.Path(), Info(L"Phone", 1.5));
    const CPhoneRecordIds other(folder.Path(), Info(L"Phone", 2.5));
    EXPECT_NE(one.Path(), other.Path());
    EXPECT_FALSE(one.Load().has_value());
    const CPhoneRecordIds::Map ids = {{7, {UidOfLetter('A'), true}}, {-3, {UidOfLetter('B'), false}}};
    ASSERT_TRUE(one.Save(ids));
    EXPECT_EQ(one.Load(), ids);
    EXPECT_FALSE(other.Load().has_value());
    for (const char* damaged : {"phone record ids 1\n7 41 c\n", "phone record ids 1\n7 0000000000000041 x\n",
                                "phone record ids 1\n99999999999 0000000000000041 c\n", "something else\n"}) {
        std::ofstream(one.Path(), std::ios::trunc) << damaged;
        EXPECT_FALSE(one.Load().has_value()) << damaged;
    }
}

struct OtherCase {
    const char* name;
    const char* desktop;
    const char* phone;
    // What the last sync left on the phone: DUID, identifier letter, confirmed.
    std::vector<std::tuple<int, char, bool>> known;
    // The phone records (by text) that are other records.
    std::vector<std::string> others;
};

const OtherCase kOtherCases[] = {
    // Any field edited on either side: the identifier the phone holds it
    // under says it is the record.
    {"EditedTitleUnderTheKnownIdentifier", "1:A:300:edited", "1:X:100:old", {{1, 'X', true}}, {}},
    // The phone made a record under an unchanged desktop record's DUID.
    {"NewRecordBesideTheKnownOne", "1:A:100:q", "1:X:100:q 1:N:300:new", {{1, 'X', true}}, {"new"}},
    {"NewRecordWhereTheKnownOneWasDeleted", "1:A:100:q", "1:N:300:new", {{1, 'X', true}}, {"new"}},
    // A DUID the last sync did not leave there: the phone's own record.
    {"NewRecordOnADuidNeverSent", "1:A:100:q", "1:N:300:new", {}, {"new"}},
    // We wrote the desktop's identifier; the app may have made it its own:
    // the record it holds longest there is that record.
    {"IdentifierTheAppReplaced", "1:A:300:edited", "1:X:100:old", {{1, 'A', false}}, {}},
    {"IdentifierTheAppReplacedBesideANewRecord", "1:A:100:q", "1:N:300:new 1:X:100:q", {{1, 'A', false}}, {"new"}},
    {"TheDesktopsIdentifierIsTheRecord", "1:A:300:edited", "1:A:100:old", {}, {}},
    // No desktop record there: one phone record stays, the next moves.
    {"TwoPhoneRecordsOnOneFreeDuid", "", "2:M:100:one 2:N:100:two", {}, {"two"}},
};

class OtherRecordsTable : public testing::TestWithParam<OtherCase> {
protected:
    CScopedMasterPassword m_password;
};

TEST_P(OtherRecordsTable, TheLastSyncOfTheAndroidPhoneDecides)
{
    const auto& c = GetParam();
    CItemOwner owner;
    CRecordList desktop, phone;
    FillRecords(owner, desktop, c.desktop);
    FillRecords(owner, phone, c.phone);
    CPhoneRecordIds::Map known;
    for (const auto& [duid, letter, confirmed] : c.known)
        known[duid] = {UidOfLetter(letter), confirmed};
    std::vector<std::string> others;
    for (const auto* item : FindOtherRecords(desktop, phone, PhoneFamily::Android, &known))
        others.push_back(static_cast<const CRecord*>(item)->GetFieldValue(0).GetRaw());
    EXPECT_EQ(others, c.others);
    owner.Clear();
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherRecordsTable, testing::ValuesIn(kOtherCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
