#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "phonesync/PhoneFamilies.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "platform/TextConversion.h"

namespace {

struct MergeCase {
    const char* name;
    MergeKind kind; // Record or Category
    int mode;
    const char* desktop;
    const char* phone;
    const char* wantDesktop; // in any order
    const char* wantPhone;   // in order
    const char* wantSets;    // families with attachment sets; Android never has any
    // The desktop's items that wait for the cloud afterwards: its own changes
    // and those the phone brought (new, newer or deleted items); the rest is
    // synced.
    const char* wantPending;
    SyncCounts counts;
    // Where Android ends otherwise: its phone keeps identifiers of its own for
    // the desktop's records, so one DUID is one record whatever the identifiers.
    const char* androidDesktop = nullptr;
    const char* androidPhone = nullptr;
    SyncCounts androidCounts{};
    const char* androidPending = nullptr;
};

// In mode 2 records pass from the desktop into the phone first, categories
// from the phone into the desktop first; the second pass goes the other way.
const MergeCase kCases[] = {
    {"PhoneDeletionWinsOverNewerDesktopChange",
     MergeKind::Record,
     2,
     "1:A:200:desk",
     "1:A:100:phone:d",
     "1:desk:d",
     "1:desk:d",
     "del:1",
     "1",
     {0, 0, 1}},
    {"DesktopDeletionWinsOverNewerPhoneChange",
     MergeKind::Record,
     2,
     "1:A:100:desk:d",
     "1:A:200:phone",
     "1:phone:d",
     "1:phone:d",
     "del:1",
     "1",
     {1, 0, 0}},
    {"EqualTimesChangeNothing",
     MergeKind::Record,
     2,
     "1:A:100:desk",
     "1:A:100:phone",
     "1:desk",
     "1:phone",
     "",
     "1",
     {0, 0, 0}},
    {"NewerPhoneRecordUpdatesTheDesktop",
     MergeKind::Record,
     2,
     "1:A:100:desk",
     "1:A:200:phone:a",
     "1:phone",
     "1:phone",
     "in:1",
     "1",
     {1, 0, 0}},
    // Once the cloud has the deletion; before that, it stays for the cloud.
    {"SyncedDesktopDeletionUnknownToThePhoneLeavesTheList",
     MergeKind::Record,
     2,
     "1:A:100:gone:ds",
     "",
     "",
     "",
     "del:1",
     "",
     {0, 0, 0}},
    {"PendingDesktopDeletionUnknownToThePhoneStays",
     MergeKind::Record,
     2,
     "1:A:100:gone:d",
     "",
     "1:gone:d",
     "",
     "del:1",
     "1",
     {0, 0, 0}},
    {"NewRecordsReachTheOtherSide",
     MergeKind::Record,
     2,
     "1:A:100:desk:a",
     "2:B:100:phone:a",
     "1:desk 2:phone",
     "2:phone 1:desk",
     "out:1 in:2",
     "1 2",
     {0, 1, 0}},
    // A record is its UID: the phone holds the desktop's record under the
    // DUID it had before a merge here moved it aside, and follows it.
    {"SameUidOtherDuidIsTheRecordMoved",
     MergeKind::Record,
     2,
     "1:A:100:desk",
     "2:A:200:phone",
     "1:phone",
     "1:phone",
     "",
     "1",
     {1, 0, 0}},
    // Not on Android, where nothing is known of the phone's last sync: the
    // DUID decides, whatever the titles and times say.
    {"SameDuidOtherUidIsAnotherRecord",
     MergeKind::Record,
     2,
     "1:A:100:desk",
     "1:B:200:phone",
     "1:desk *:phone",
     "*:phone 1:desk",
     "",
     "1 *",
     {0, 1, 0},
     "1:phone",
     "1:phone",
     {1, 0, 0},
     "1"},
    // Unchanged since the last sync, the desktop's record went to the phone:
    // on Android the phone's record of its DUID is that record.
    {"SameDuidOtherUidUnchangedDesktopRecord",
     MergeKind::Record,
     2,
     "1:A:100:desk:s",
     "1:B:200:phone",
     "1:desk *:phone",
     "*:phone 1:desk",
     "",
     "*",
     {0, 1, 0},
     "1:phone",
     "1:phone",
     {1, 0, 0},
     "1"},
    // Changed on the desktop since: the same title still says the same record.
    {"SameDuidOtherUidSameTitle",
     MergeKind::Record,
     2,
     "1:A:300:same",
     "1:B:200:same",
     "1:same *:same",
     "*:same 1:same",
     "",
     "1 *",
     {0, 1, 0},
     "1:same",
     "1:same",
     {0, 0, 0},
     "1"},
    {"LocalOnlyDesktopRecordTakesThePhoneCopyAway",
     MergeKind::Record,
     2,
     "1:A:100:desk:l",
     "1:A:100:phone",
     "1:desk:l",
     "",
     "",
     "1",
     {0, 0, 0}},
    {"LocalOnlyPhoneRecordWithOtherUidRemovesNothing",
     MergeKind::Record,
     2,
     "1:A:100:desk",
     "1:B:100:phone:l",
     "1:desk",
     "*:phone:l 1:desk",
     "",
     "1",
     {0, 0, 0},
     "",
     "1:phone:l",
     {0, 0, 0},
     ""},
    {"CountsTwoAddedOneUpdatedOneDeleted",
     MergeKind::Record,
     2,
     "1:A:100:one 2:B:100:two 3:C:100:three",
     "1:A:200:one-new 2:B:50:two:d 4:D:100:four 5:E:100:five",
     "1:one-new 2:two:d 3:three 4:four 5:five",
     "1:one-new 2:two:d 4:four 5:five 3:three",
     "del:2",
     "1 2 3 4 5",
     {1, 2, 1}},
    {"DesktopOverwritesDevice",
     MergeKind::Record,
     0,
     "1:A:100:one 2:B:100:two:d 3:C:100:three:l 4:D:100:four:a",
     "1:A:300:p-one 9:Z:100:p-nine:a",
     "1:one 2:two:d 3:three:l 4:four",
     "1:one 4:four",
     "out:4",
     "1 2 3 4",
     {0, 0, 0}},
    {"DeviceOverwritesDesktop",
     MergeKind::Record,
     1,
     "1:A:100:one 2:B:100:two:d 3:C:100:three:l 4:D:100:four:a",
     "1:A:300:p-one 9:Z:100:p-nine:a 7:Y:100:p-gone:d",
     // The local record never went to the phone: it stays. The records the
     // phone lacks stay as deletions for the cloud (the desktop's own not
     // yet sent too); the file of the one it removed goes.
     "1:p-one 9:p-nine 3:three:l 2:two:d 4:four:d",
     "1:p-one 9:p-nine 7:p-gone:d",
     "in:9 del:4",
     "1 2 3 4 9",
     {0, 0, 0}},
    {"DeviceOverwritesDesktopMovesALocalRecordOffThePhonesNumber",
     MergeKind::Record,
     1,
     "1:A:100:one:l 2:B:100:two:a",
     "1:P:300:p-one 2:B:100:two:a",
     "1:p-one *:one:l 2:two",
     "1:p-one 2:two",
     "in:2",
     "* 1 2",
     {0, 0, 0}},
    {"DeletedCategoryAddsNothingToTheDeletedSet",
     MergeKind::Category,
     2,
     "A:100:work",
     "A:50:work:d",
     "A:work:d",
     "A:work:d",
     "",
     "A",
     {0, 0, 0}},
    {"CategoriesNewAndNewerOnEitherSide",
     MergeKind::Category,
     2,
     "A:100:work B:200:home",
     "A:300:p-work C:100:p-misc",
     "A:p-work B:home C:p-misc",
     "A:p-work C:p-misc B:home",
     "",
     "A B C",
     {0, 0, 0}},
    {"CategoriesDesktopOverwritesDevice",
     MergeKind::Category,
     0,
     "A:100:work B:100:home:d",
     "A:300:p-work C:100:p-misc",
     "A:work B:home:d",
     "A:work",
     "",
     "A B",
     {0, 0, 0}},
    {"CategoriesDeviceOverwritesDesktop",
     MergeKind::Category,
     1,
     "A:100:work B:100:home:d",
     "A:300:p-work C:100:p-misc",
     "A:p-work C:p-misc",
     "A:p-work C:p-misc",
     "",
     "A C",
     {0, 0, 0}},
};

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> SortedWords(const std::string& text)
{
    auto words = Words(text);
    std::sort(words.begin(), words.end());
    return words;
}

// DUIDs the fixture did not have (drawn for a collision) read as "*".
std::string MaskNewDuids(const std::string& described, const std::set<std::string>& known)
{
    std::string out;
    for (auto& word : Words(described)) {
        const auto colon = word.find(':');
        if (known.count(word.substr(0, colon)) == 0)
            word = "*" + word.substr(colon);
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

std::set<std::string> KeysOf(const char* specs)
{
    std::set<std::string> keys;
    for (const auto& word : Words(specs))
        keys.insert(word.substr(0, word.find(':')));
    return keys;
}

// The list's items that wait for the cloud, into another list.
void Waiting(const CBaseList& list, CBaseList& waiting)
{
    for (auto* item : list.Items()) {
        if (!item->IsSynced())
            waiting.AddItem(item);
    }
}

const char* FamilyName(PhoneFamily family)
{
    switch (family) {
    case PhoneFamily::iPhone:
        return "iPhone";
    case PhoneFamily::Android:
        return "Android";
    case PhoneFamily::WindowsPhone:
        break;
    }
    return "WindowsPhone";
}

class PhoneMergeTable : public ::testing::TestWithParam<std::tuple<MergeCase, PhoneFamily>> {
protected:
    void TearDown() override { CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize); }

    CScopedMasterPassword m_password;
};

TEST_P(PhoneMergeTable, MergesAsTheModeAsks)
{
    const auto& [c, family] = GetParam();
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    CTestSyncController controller(family);
    CItemOwner desktopItems;
    {
        CSyncSession session("192.0.2.7");
        SyncSide desktop;
        SyncSide phone;
        std::string actualDesktop;
        std::string actualPhone;
        std::string actualPending;
        if (c.kind == MergeKind::Record) {
            FillRecords(desktopItems, desktop.records, c.desktop);
            FillRecords(session.PhoneItems(), phone.records, c.phone);
            controller.MergeAll(desktop.Lists(), phone.Lists(), session);
            auto known = KeysOf(c.desktop);
            known.merge(KeysOf(c.phone));
            actualDesktop = MaskNewDuids(DescribeRecords(desktop.records), known);
            actualPhone = MaskNewDuids(DescribeRecords(phone.records), known);
            CRecordList waiting;
            Waiting(desktop.records, waiting);
            actualPending = MaskNewDuids(DescribeRecords(waiting), known);
            if (family != PhoneFamily::WindowsPhone) {
                // Sorted by description afterwards.
                std::vector<std::wstring> names;
                for (auto* item : desktop.records.Items())
                    names.push_back(static_cast<CRecord*>(item)->GetFieldValue(0).GetText());
                EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
            }
        } else {
            FillCategories(desktopItems, desktop.categories, c.desktop);
            FillCategories(session.PhoneItems(), phone.categories, c.phone);
            controller.MergeAll(desktop.Lists(), phone.Lists(), session);
            actualDesktop = DescribeCategories(desktop.categories);
            actualPhone = DescribeCategories(phone.categories);
            CCategoryList waiting;
            Waiting(desktop.categories, waiting);
            actualPending = DescribeCategories(waiting);
        }

        const bool otherOnAndroid = family == PhoneFamily::Android && c.androidDesktop != nullptr;
        EXPECT_EQ(SortedWords(actualDesktop), SortedWords(otherOnAndroid ? c.androidDesktop : c.wantDesktop))
            << actualDesktop;
        EXPECT_EQ(actualPhone, otherOnAndroid ? c.androidPhone : c.wantPhone);
        EXPECT_EQ(DescribeSets(session.AttachmentSets()), family == PhoneFamily::Android ? "" : c.wantSets);
        EXPECT_EQ(session.GetCounts(), otherOnAndroid ? c.androidCounts : c.counts);
        if (otherOnAndroid && c.kind == MergeKind::Record && !desktop.records.Items().empty()) {
            // The vault's record keeps the identifier the cloud knows it by.
            EXPECT_EQ(desktop.records.Items().front()->GetUid(), UidOfLetter('A'));
        }
        EXPECT_EQ(KeysOf(actualPending.c_str()),
                  KeysOf(otherOnAndroid && c.androidPending != nullptr ? c.androidPending : c.wantPending))
            << actualPending;

        controller.ReleasePhoneItems(phone.records, desktop.records, session);
        controller.ReleasePhoneItems(phone.categories, desktop.categories, session);
        for (auto* item : desktop.records.Items())
            EXPECT_TRUE(desktopItems.Owns(item));
        for (auto* item : desktop.categories.Items())
            EXPECT_TRUE(desktopItems.Owns(item));
    }
    // The session and its phone items are gone; the desktop's stay whole.
    desktopItems.Clear();
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneMergeTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(PhoneFamily::iPhone, PhoneFamily::Android,
                                                              PhoneFamily::WindowsPhone)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + FamilyName(std::get<1>(row.param));
                         });

} // namespace
