#include <gtest/gtest.h>

#include <fstream>

#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneRecordIds.h"
#include "phonesync/PhoneSeenContent.h"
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
    const CPhoneRecordIds::Map ids = {{7, {UidOfLetter('A'), true, UidOfLetter('V')}},
                                      {-3, {UidOfLetter('B'), false}}};
    ASSERT_TRUE(one.Save(ids));
    EXPECT_EQ(one.Load(), ids);
    EXPECT_FALSE(other.Load().has_value());
    // A list written before the vault's UIDs were kept.
    std::ofstream(one.Path(), std::ios::trunc) << "phone record ids 1\n7 0000000000000041 c\n";
    EXPECT_EQ(one.Load(), (CPhoneRecordIds::Map{{7, {MakeUidFromNumber(0x41), true}}}));
    for (const char* damaged :
         {"phone record ids 1\n7 41 c\n", "phone record ids 1\n7 0000000000000041 x\n",
          "phone record ids 1\n99999999999 0000000000000041 c\n", "phone record ids 1\n7 0000000000000041 c 41\n",
          "phone record ids 1\n7 0000000000000041 c 0000000000000041 more\n", "something else\n"}) {
        std::ofstream(one.Path(), std::ios::trunc) << damaged;
        EXPECT_FALSE(one.Load().has_value()) << damaged;
    }
}

// The notes of what each phone last received: one file a phone and family,
// beside the record list, the list itself left as it is; a damaged file is
// no notes at all. The digests hold content only, keyed with the vault's
// password: a star does not change them, a text or a password does.
TEST(PhoneSeenContentTest, EachPhoneKeepsItsOwnNotesOfContentKeyedWithThePassword)
{
    CScratchFolder folder;
    const CPhoneSeenContent iPhone(folder.Path(), Info(L"Phone", 1.5), PhoneFamily::iPhone);
    const CPhoneSeenContent android(folder.Path(), Info(L"Phone", 1.5), PhoneFamily::Android);
    const CPhoneSeenContent wp7(folder.Path(), Info(L"Phone", 1.5), PhoneFamily::WindowsPhone);
    const CPhoneRecordIds ids(folder.Path(), Info(L"Phone", 1.5));
    EXPECT_NE(iPhone.Path(), android.Path());
    EXPECT_NE(wp7.Path(), iPhone.Path());
    EXPECT_NE(wp7.Path(), android.Path());
    EXPECT_NE(android.Path(), ids.Path());
    EXPECT_FALSE(iPhone.Load().has_value());
    const CPhoneSeenContent::Map seen = {{{'r', UidOfLetter('A')}, "0123456789abcdef01"},
                                         {{'c', UidOfLetter('C')}, "fedcba9876543210"}};
    ASSERT_TRUE(iPhone.Save(seen));
    EXPECT_EQ(iPhone.Load(), seen);
    EXPECT_FALSE(android.Load().has_value());
    for (const char* damaged : {"phone content seen 1\nr 41 0123456789abcdef\n",
                                "phone content seen 1\nx 0000000000000041 0123456789abcdef\n",
                                "phone content seen 1\nr 0000000000000041 0123\n",
                                "phone content seen 1\nr 0000000000000041 0123456789abcdef more\n", "other\n"}) {
        std::ofstream(iPhone.Path(), std::ios::trunc) << damaged;
        EXPECT_FALSE(iPhone.Load().has_value()) << damaged;
    }

    std::string before, starred, edited;
    {
        CScopedMasterPassword password("first");
        CItemOwner owner;
        CRecordList records;
        FillRecords(owner, records, "7:A:100:text");
        CRecord& record = *records.GetRecordAt(0);
        before = SeenDigest(record);
        record.SetFavorite(true);
        record.SetModTime(900);
        starred = SeenDigest(record);
        ASSERT_TRUE(record.SetFieldValue(0, L"other text"));
        edited = SeenDigest(record);
    }
    CScopedMasterPassword password("second");
    CItemOwner owner;
    CRecordList records;
    FillRecords(owner, records, "7:A:100:text");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(starred, before);
    EXPECT_NE(edited, before);
    EXPECT_NE(SeenDigest(*records.GetRecordAt(0)), before);
}

struct OtherCase {
    const char* name;
    const char* desktop;
    const char* phone;
    // What the last sync left on the phone: DUID, identifier letter,
    // confirmed, the vault record's identifier letter ('-': not kept).
    std::vector<std::tuple<int, char, bool, char>> known;
    // The phone records (by text) that are other records.
    std::vector<std::string> others;
    // "text>DUID": those that follow their desktop record to where it moved.
    std::vector<std::string> moves = {};
};

const OtherCase kOtherCases[] = {
    // Any field edited on either side: the identifier the phone holds it
    // under says it is the record.
    {"EditedTitleUnderTheKnownIdentifier", "1:A:300:edited", "1:X:100:old", {{1, 'X', true, '-'}}, {}},
    {"EditedTitleOfTheRecordTheListNames", "1:A:300:edited", "1:X:100:old", {{1, 'X', true, 'A'}}, {}},
    // The phone made a record under an unchanged desktop record's DUID.
    {"NewRecordBesideTheKnownOne", "1:A:100:q", "1:X:100:q 1:N:300:new", {{1, 'X', true, '-'}}, {"new"}},
    {"NewRecordWhereTheKnownOneWasDeleted", "1:A:100:q", "1:N:300:new", {{1, 'X', true, '-'}}, {"new"}},
    // A receive moved the desktop record the last sync left on DUID 1 aside
    // to DUID 5 and put another there: the phone's copy follows it, under
    // the identifier it sent or one the app gave it since.
    {"KnownRecordMovedAside", "1:B:100:theirs 5:A:200:mine", "1:X:200:mine", {{1, 'X', true, 'A'}}, {"mine"},
     {"mine>5"}},
    {"KnownRecordMovedAsideUnderTheAppsIdentifier", "1:B:100:theirs 5:A:200:mine", "1:P:200:mine",
     {{1, 'A', false, 'A'}}, {"mine"}, {"mine>5"}},
    {"KnownRecordMovedAsideToAFreeDuid", "5:A:200:mine", "1:X:200:mine", {{1, 'X', true, 'A'}}, {"mine"}, {"mine>5"}},
    // Gone from the vault, another record in its place: not that record.
    {"KnownRecordGoneAnotherInItsPlace", "1:B:100:theirs", "1:X:200:mine", {{1, 'X', true, 'A'}}, {"mine"}},
    // The phone holds the vault's identifier of a record now elsewhere.
    {"DesktopsIdentifierOfARecordMovedAside", "1:B:100:theirs 5:A:200:mine", "1:A:200:mine", {}, {"mine"},
     {"mine>5"}},
    // A DUID the last sync did not leave there: the phone's own record.
    {"NewRecordOnADuidNeverSent", "1:A:100:q", "1:N:300:new", {}, {"new"}},
    // We wrote the desktop's identifier; the app may have made it its own:
    // the record it holds longest there is that record.
    {"IdentifierTheAppReplaced", "1:A:300:edited", "1:X:100:old", {{1, 'A', false, '-'}}, {}},
    {"IdentifierTheAppReplacedBesideANewRecord", "1:A:100:q", "1:N:300:new 1:X:100:q", {{1, 'A', false, '-'}},
     {"new"}},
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
    for (const auto& [duid, letter, confirmed, desktopLetter] : c.known)
        known[duid] = {UidOfLetter(letter), confirmed, UidOfLetter(desktopLetter)};
    std::vector<std::string> others;
    PhoneRecordMoves moves;
    for (const auto* item : FindOtherRecords(desktop, phone, PhoneFamily::Android, &known, &moves))
        others.push_back(static_cast<const CRecord*>(item)->GetFieldValue(0).GetRaw());
    EXPECT_EQ(others, c.others);
    std::vector<std::string> followed;
    for (const auto& [item, duid] : moves)
        followed.push_back(static_cast<const CRecord*>(item)->GetFieldValue(0).GetRaw() + ">" + std::to_string(duid));
    EXPECT_EQ(followed, c.moves);
    owner.Clear();
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherRecordsTable, testing::ValuesIn(kOtherCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A list fits when the phone still has each identifier it confirmed, and a
// DUID both sides hold lacks a line only where one side made its record
// since (their times differ); an unedited copy needs one.
TEST(PhoneRecordIdsTest, AListFitsOnlyAPhoneItDescribes)
{
    CScopedMasterPassword password;
    struct FitCase {
        const char* phone;
        std::vector<std::tuple<int, char, bool>> known;
        bool fits;
    };
    const FitCase cases[] = {
        {"1:X:100:a 2:Y:100:b", {{1, 'X', true}, {2, 'Y', true}}, true},
        {"1:X:100:a 2:Y:100:b 9:N:300:new", {{1, 'X', true}, {2, 'Y', true}}, true},
        {"1:X:100:a 2:Q:100:b", {{1, 'X', true}, {2, 'A', false}}, true},
        {"1:X:100:a 2:Y:100:b", {{1, 'X', true}}, false},
        {"1:X:100:a 2:Y:100:b 3:N:300:phone's", {{1, 'X', true}, {2, 'Y', true}}, true},
        {"1:X:100:a 2:Y:100:b", {{1, 'X', true}, {2, 'Z', true}}, false},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.phone);
        CItemOwner owner;
        CRecordList desktop, phone;
        FillRecords(owner, desktop, "1:A:100:a 2:B:100:b 3:C:100:vault's");
        FillRecords(owner, phone, c.phone);
        CPhoneRecordIds::Map known;
        for (const auto& [duid, letter, confirmed] : c.known)
            known[duid] = {UidOfLetter(letter), confirmed};
        EXPECT_EQ(RecordListFits(desktop, phone, known), c.fits);
        owner.Clear();
    }
}

} // namespace
