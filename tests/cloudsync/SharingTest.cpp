/*
 * Tests both directions of sharing: building a request, and reading, opening and storing what was
 * received. One side of each exchange comes from the support header's OpenSSL Blowfish, so a
 * mistake in the program's cipher cannot cancel itself out. The accept tests stop at the items in
 * memory, while the store tests carry them on into a vault on disk and run whole imports against a
 * scripted cloud client. The last test checks nothing: it writes fuzz seeds when an environment
 * variable names the folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ShareTestSupport.h"
#include "SyncVault.h"
#include "cloudsync/Sharing.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/MessageIds.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

using nlohmann::json;
using nlohmann::ordered_json;
using namespace share_test;

namespace {

// Values fill the fields from index 0 in order. A refused value fails the test but does not stop
// it, so a record is returned in either case.
std::unique_ptr<CRecord> MakeRecord(std::vector<std::string> values, const std::string& notes = {})
{
    auto record = std::make_unique<CRecord>();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(record->SetFieldValueRaw(int(i), values[i]));
    EXPECT_TRUE(record->SetNotes(notes));
    return record;
}

std::string FromSystemKey(const std::string& base64)
{
    return Decipher(SystemKey(), Base64Decode(base64));
}

// Request values carry one Base64 layer, unlike the two of a details reply. An empty value comes
// back as "<empty>", so it cannot pass for an enciphered empty text.
std::string FromShareKey(const std::string& password, const std::string& base64)
{
    return base64.empty() ? "<empty>" : Decipher(password, Base64Decode(base64));
}

TEST(SharePayload, EncipheredValuesAreOpenSslBlowfishUnderTheShareKey)
{
    JsonTree tree;
    const CBlowfish key(std::string_view("pw3"));
    PutEncipheredString(tree, key, "empty", "");
    PutEncipheredString(tree, key, "seven", "1234567");
    PutEncipheredString(tree, key, "eight", "12345678");
    PutShareInt(tree, "number", -1);
    EXPECT_EQ(tree.get<std::string>("empty"), "");
    // 7 bytes pad to one block of 8, which is 12 Base64 characters.
    EXPECT_EQ(tree.get<std::string>("seven").size(), 12u);
    EXPECT_EQ(tree.get<std::string>("seven"), Base64Encode(Encipher("pw3", "1234567")));
    // A text that already fills a block still gets its closing zero, and with it a second block.
    EXPECT_EQ(Base64Decode(tree.get<std::string>("eight")).size(), 16u);
    EXPECT_EQ(Decipher("pw3", Base64Decode(tree.get<std::string>("eight"))), "12345678");
    // Numbers travel as plain decimal strings, neither enciphered nor in Base64.
    EXPECT_EQ(tree.get<std::string>("number"), "-1");
}

TEST(SharePayload, EveryRecordTravelsWithItsOwnTypeAndTitlesAsUtf8)
{
    CScopedMasterPassword master;
    CTypeItem type;
    ASSERT_TRUE(type.SetNameRaw("Web Logins"));
    ASSERT_TRUE(type.SetFieldNameRaw(0, "Site"));
    type.SetIconId(7);
    type.SetMask(2);
    const auto first = MakeRecord({"Caf\xC3\xA9", "secret"}, "n");
    const auto second = MakeRecord({"a:-:b"});
    const auto third = MakeRecord({"c"});
    // Groups and types run in parallel: the type at an index belongs to the group at that index.
    // One type is given three times here, and the request must still carry three type entries.
    const std::vector<std::vector<const CRecord*>> groups{{first.get()}, {second.get()}, {third.get()}};
    const std::vector<const CTypeItem*> types{&type, &type, &type};

    const std::string text = BuildShareRequest("b@x.org", "pw3", false, groups, types);
    // ordered_json keeps the members in the order of the text. Plain json would sort them by name,
    // and the order check below would mean nothing.
    const ordered_json request = ordered_json::parse(text);
    std::vector<std::string> order;
    for (const auto& item : request.items())
        order.push_back(item.key());
    EXPECT_EQ(order, (std::vector<std::string>{"strReceiverEmail", "strTmpPwd", "strMail", "intNumRecords",
                                               "strRecordsTitle", "arrRecordDetails"}));
    EXPECT_EQ(FromSystemKey(request["strReceiverEmail"]), "b@x.org");
    EXPECT_EQ(FromSystemKey(request["strTmpPwd"]), "pw3");
    EXPECT_EQ(request["strMail"], "");
    EXPECT_EQ(request["intNumRecords"], "3");
    // Titles are joined with ":-:" and not escaped. The second title holds that separator itself,
    // so three records give four pieces.
    EXPECT_EQ(FromSystemKey(request["strRecordsTitle"]), "Caf\xC3\xA9:-:a:-:b:-:c");

    const auto& details = request["arrRecordDetails"];
    // arrTypes is an object with the keys "0" to "2", while arrRecords is an array whose "type"
    // members hold those keys as strings.
    for (const char* index : {"0", "1", "2"}) {
        SCOPED_TRACE(index);
        const auto& entry = details["arrTypes"][index];
        EXPECT_EQ(FromShareKey("pw3", entry["name"]), "Web Logins");
        EXPECT_EQ(FromShareKey("pw3", entry["icon"]), "7");
        EXPECT_EQ(FromShareKey("pw3", entry["mask"]), "2");
        EXPECT_EQ(FromShareKey("pw3", entry["f1"]), "Site");
    }
    ASSERT_EQ(details["arrRecords"].size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(details["arrRecords"][std::size_t(i)]["type"], std::to_string(i));
    const auto& record = details["arrRecords"][0];
    EXPECT_EQ(FromShareKey("pw3", record["v1"]), "Caf\xC3\xA9");
    EXPECT_EQ(FromShareKey("pw3", record["v2"]), "secret");
    // An unset field is sent as "", not as an enciphered block of zeros.
    EXPECT_EQ(record["v3"], "");
    EXPECT_EQ(FromShareKey("pw3", record["notes"]), "n");

    const ordered_json mailed = ordered_json::parse(BuildShareRequest("b@x.org", "pw3", true, groups, types));
    // With the flag set, strMail repeats the enciphered password; it was empty above. Equal texts
    // under one key give equal ciphertext, so the two can be compared as they are.
    EXPECT_EQ(mailed["strMail"], mailed["strTmpPwd"]);
    // Requests the caller got wrong are not built.
    EXPECT_EQ(BuildShareRequest("b@x.org", "pw", true, groups, types), "");
    // One type for three groups leaves two groups without a partner.
    EXPECT_EQ(BuildShareRequest("b@x.org", "pw3", true, groups, {&type}), "");
}

// The reverse of FromSystemKey. The bytes are taken as given, so a test can pass text that is not
// UTF-8.
std::string SystemText(const std::string& bytes)
{
    return Base64Encode(Encipher(SystemKey(), bytes));
}

TEST(ReceivedShares, SummaryEntriesAreReadWithUtf8OrAnsiTextsAndUtcTimes)
{
    // The fake zone is 3600 seconds ahead of UTC, which turns 14:05 in the summary into 03:05 PM.
    CScopedFakeTime time(1'700'000'000'000'000'000, std::make_shared<CFakeTimeZone>(3600));
    const json summary = {
        {"intStatus", "1"},
        {"arrReceivedRecords",
         {
             {{"strSenderEmail", SystemText("j\xC3\xB6@x.org")},
              {"intNumRecords", "3"},
              {"strReceivedTime", "2013-05-07 14:05:00"},
              {"intReferenceId", "17"},
              {"strRecordsTitle", SystemText("Caf\xC3\xA9:-:a:-:b:-:")}},
             {{"strSenderEmail", SystemText("j\xF6@x.org")},
              {"intNumRecords", "x"},
              {"strReceivedTime", "07/05/2013 14:05"},
              {"intReferenceId", "18"},
              {"strRecordsTitle", SystemText("Caf\xE9")}},
             {{"strSenderEmail", SystemText("no@reference.id")}, {"intNumRecords", "1"}},
         }},
    };
    std::vector<ReceivedShare> shares;
    ASSERT_TRUE(ParseReceivedShares(summary.dump(), shares));
    // The third entry has no reference ID and is left out without failing the others.
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].referenceId, 17);
    EXPECT_EQ(shares[0].sender, L"j\u00f6@x.org");
    EXPECT_EQ(shares[0].recordCount, 3);
    EXPECT_EQ(shares[0].receivedTime, L"May 07, 2013 @ 03:05 PM");
    // The closing separator yields an empty fourth title. The count of 3 comes from intNumRecords
    // and is not adjusted to the titles.
    EXPECT_EQ(shares[0].titles, (std::vector<std::string>{"Caf\xC3\xA9", "a", "b", ""}));
    // The lone byte F6 is not valid UTF-8, so the text is read as ANSI and gives the same name as
    // the first entry.
    EXPECT_EQ(shares[1].sender, L"j\u00f6@x.org");
    // A count that is not a number becomes 0, and a time in another format becomes "-"; neither
    // drops the entry.
    EXPECT_EQ(shares[1].recordCount, 0);
    EXPECT_EQ(shares[1].receivedTime, L"-");
    EXPECT_EQ(shares[1].titles, std::vector<std::string>{"Caf\xC3\xA9"});

    // On the first pass the list still holds the two shares from above, so a failed parse has to
    // empty it. A reply with a good status but no array of records also counts as a failure.
    for (const char* none : {"not json", R"({"intStatus":"1"})", R"({"intStatus":"1","arrReceivedRecords":""})"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(ParseReceivedShares(none, shares));
        EXPECT_TRUE(shares.empty());
    }
}

TEST(ReceivedShares, ReceivedTimesAreUtcShownInLocalTime)
{
    CScopedFakeTime time(1'700'000'000'000'000'000, std::make_shared<CFakeTimeZone>(3600));
    // One hour is added, which can change the date: 23:30 becomes 12:30 AM on the next day.
    // Seconds are dropped. 2013 had no 29 February, and a leading space or a "T" between date and
    // time is refused as well.
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"2013-05-07 23:30:00", L"May 08, 2013 @ 12:30 AM"},
        {"2013-12-31 11:59:59", L"Dec 31, 2013 @ 12:59 PM"},
        {"2013-02-29 10:00:00", L"-"},
        {" 2013-05-07 14:05:00", L"-"},
        {"2013-05-07T14:05:00", L"-"},
        {"", L"-"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        // The summary has no intStatus here and is still read.
        const json summary = {{"arrReceivedRecords", {{{"intReferenceId", "1"}, {"strReceivedTime", text}}}}};
        std::vector<ReceivedShare> shares;
        ASSERT_TRUE(ParseReceivedShares(summary.dump(), shares));
        EXPECT_EQ(shares[0].receivedTime, shown);
    }
}

class AcceptShareTest : public ::testing::Test {
protected:
    // Declared before the items, so it is constructed first and destroyed after them.
    CScopedMasterPassword master;
    ReceivedItems items;
    const CRecord* Record(int index) const { return items.records.GetRecordAt(index); }
};

TEST_F(AcceptShareTest, RecordsAndTypesAreReadAsTheSenderWroteThem)
{
    // The icon "1000" is expected to arrive as 24, and the empty mask as 0.
    SharedType bank{"0", "Bank", "1000", ""};
    SharedType loose{"1", "unfiled", "3", "5", {"Who", "Pin"}};
    // A ref that is not a number drops the type, although its name and fields are in order.
    SharedType nameless{"x", "Nameless"};
    SharedRecord account{"0", {"Acct", "123"}, "n\xC3\xA9"};
    // The tenth value is a date. This form and "May 7, 2013" below must both come out as "May 07,
    // 2013".
    account.values[9] = "2013-05-07 10:00:00 +0000";
    SharedRecord looseRecord{"1", {"Loose"}};
    looseRecord.values[9] = "May 7, 2013";
    // No type has the ref "9", so this record is dropped. The next one is dropped too, even though
    // the nameless type shares its ref "x".
    const SharedRecord orphan{"9", {"names no type"}};
    const SharedRecord undecimal{"x", {"names no number"}};
    const std::string reply = DetailsReply("pw3", {bank, loose, nameless}, {account, looseRecord, orphan, undecimal});

    // Dropped entries do not fail the read: of three types and four records sent, one type and two
    // records are kept.
    ASSERT_EQ(AcceptReceivedShare("pw3", reply, items), ShareReadResult::Read);
    ASSERT_EQ(items.types.GetCount(), 1);
    const auto* type = static_cast<const CTypeItem*>(items.types.GetAt(0));
    EXPECT_EQ(type->GetName().GetRaw(), "Bank");
    EXPECT_EQ(type->GetIconId(), 24);
    EXPECT_EQ(type->GetMask(), 0);
    EXPECT_EQ(type->GetFieldName(0).GetRaw(), "User");

    ASSERT_EQ(items.records.GetCount(), 2);
    EXPECT_EQ(Record(0)->GetFieldValue(0).GetRaw(), "Acct");
    EXPECT_EQ(Record(0)->GetFieldValue(1).GetRaw(), "123");
    EXPECT_EQ(Record(0)->GetFieldValue(9).GetRaw(), "May 07, 2013");
    EXPECT_EQ(Record(0)->GetNotes().GetRaw(), "n\xC3\xA9");
    // Before anything is stored, a record is tied to its type by the type's local ID.
    EXPECT_EQ(Record(0)->GetLocalId(), type->GetLocalId());
    EXPECT_FALSE(Record(0)->HasCustomFields());

    // The "unfiled" type is not kept: its record carries its fields itself.
    EXPECT_EQ(Record(1)->GetFieldValue(9).GetRaw(), "May 07, 2013");
    // With its type gone the record has a zero type UID, and the labels, icon and mask sent with
    // that type are read from the record.
    EXPECT_TRUE(UidIsZero(Record(1)->GetTypeUid()));
    EXPECT_TRUE(Record(1)->HasCustomFields());
    EXPECT_EQ(Record(1)->GetFieldLabelBytes(0, true).GetRaw(), "Who");
    EXPECT_EQ(Record(1)->GetFieldLabelBytes(1, true).GetRaw(), "Pin");
    EXPECT_EQ(Record(1)->GetIconId(true), 3);
    EXPECT_EQ(Record(1)->GetMask(true), 5);
}

TEST_F(AcceptShareTest, AWrongPasswordOrADamagedShareReadsNothing)
{
    const std::string reply = DetailsReply("right pw", {{"0", "Bank"}}, {{"0", {"Acct"}}});
    // Enciphered under the right password, yet reported as a wrong one: deciphered text that is
    // not UTF-8 gives that result whatever the cause.
    const std::string notUtf8 = DetailsReply("right pw", {{"0", "Bank"}}, {{"0", {"\xFF\xFE"}}});
    // One record above the limit. The whole share is refused rather than cut down to the limit.
    std::vector<SharedRecord> tooMany(kMaxSharedRecords + 1, SharedRecord{"0"});
    const struct {
        const char* label;
        std::string password;
        std::string reply;
        ShareReadResult result;
    } cases[] = {
        {"wrong password", "wrong pw", reply, ShareReadResult::WrongPassword},
        {"empty password", "", reply, ShareReadResult::WrongPassword},
        {"text that is not UTF-8", "right pw", notUtf8, ShareReadResult::WrongPassword},
        {"not JSON", "right pw", "{", ShareReadResult::Damaged},
        {"a value that is not Base64", "right pw",
         R"({"arrRecordDetails":{"arrEncRecords":[{"TYPE_UID":"MA==","VALUE1":"%%"}]}})", ShareReadResult::Damaged},
        {"too many records", "right pw", DetailsReply("right pw", {{"0", "Bank"}}, tooMany), ShareReadResult::Damaged},
        {"no details", "right pw", R"({"intStatus":"1"})", ShareReadResult::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A successful read first, so that a failure must empty the lists.
        ASSERT_EQ(AcceptReceivedShare("right pw", reply, items), ShareReadResult::Read);
        EXPECT_EQ(AcceptReceivedShare(c.password, c.reply, items), c.result);
        EXPECT_EQ(items.records.GetCount(), 0);
        EXPECT_EQ(items.types.GetCount(), 0);
        // The owner is checked besides the lists, since empty lists alone would not show that the
        // items themselves are gone.
        EXPECT_EQ(items.owner.Count(), 0u);
    }
}

TEST(ShareAddress, SyntaxTable)
{
    // A quoted name may hold a space, an unquoted one may not, and a name may not end in a dot.
    // The domain needs a dot, with no empty part before, after or between its dots.
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b.c", true},   {"\"a b\"@c.d", true}, {"a@bc", false},   {"@b.c", false},    {"a.@b.c", false},
        {"a@.b.c", false}, {"a@b.c.", false},     {"a@b..c", false}, {"a b@c.d", false}, {"\"a@b\"@c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsValidEmailAddress(c.address), c.valid);
    }
    // Case is ignored, but the whole address must match: one missing letter is enough to differ.
    // Two empty addresses are equal and still do not count as one's own.
    EXPECT_TRUE(IsOwnEmailAddress(L"Ann@Example.ORG", L"ann@example.org"));
    EXPECT_FALSE(IsOwnEmailAddress(L"ann@example.or", L"ann@example.org"));
    EXPECT_FALSE(IsOwnEmailAddress(L"", L""));
}

// Shares stored into a vault of its own, with the types it already has.
class StoreShareTest : public ::testing::Test {
protected:
    StoreShareTest()
    {
        // The stored shares are a single instance that outlives each test, so they are cleared
        // here and again in the destructor. Otherwise a reference ID left by one test would change
        // what an import does in the next.
        CStoredShares::GetInstance().Clear();
        // Name, icon and the first two fields equal the defaults of SharedType, so SharedType{"0",
        // "Web"} describes this very type.
        auto web = std::make_shared<CTypeItem>();
        web->SetUid(MakeUidFromNumber(0x101));
        EXPECT_TRUE(web->SetName(L"Web"));
        EXPECT_TRUE(web->SetFieldNameRaw(0, "User"));
        EXPECT_TRUE(web->SetFieldNameRaw(1, "Password"));
        web->SetIconId(5);
        EXPECT_TRUE(vault.db->InsertType(web));
        // Takes local ID 1, which the records stored later must not reuse.
        vault.AddRecord(1, 0x501, "mine", 100);
    }
    ~StoreShareTest() override { CStoredShares::GetInstance().Clear(); }

    // The password is fixed, so replies passed in have to be made with "pw3".
    ShareReadResult Accept(const std::string& reply) { return AcceptReceivedShare("pw3", reply, items); }
    // Gives the vault's records in the "Shared" category, or none while that category does not
    // exist. The lookup in lower case relies on names being matched without regard to case.
    std::vector<const CRecord*> Shared()
    {
        std::vector<const CRecord*> found;
        const CCategoryItem* category = vault.db->GetCategoryList().FindByName(L"shared");
        for (const CBaseItem* item : vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (category != nullptr && record->GetCategoryUid() == category->GetUid())
                found.push_back(record);
        }
        return found;
    }
    // Finds a shared record by its first field; null if there is none.
    const CRecord* SharedNamed(const std::string& name)
    {
        for (const CRecord* record : Shared())
            if (record->GetFieldValue(0).GetRaw() == name)
                return record;
        return nullptr;
    }
    // Walks the whole list, because FindByName returns a single item and would hide a duplicate
    // category.
    int CategoriesNamedShared()
    {
        int count = 0;
        for (const CBaseItem* item : vault.db->GetCategoryList().Items())
            if (CompareNamesNoCase(static_cast<const CCategoryItem*>(item)->GetName().GetText(), L"Shared") == 0)
                ++count;
        return count;
    }

    // Members are constructed in this order and destroyed in reverse. The vault lies in the
    // scratch folder and so must come after it.
    CScopedMasterPassword master;
    CScopedRecordingUI ui;
    CScratchFolder scratch;
    SyncVault vault{scratch / "vault"};
    ReceivedItems items;
};

TEST_F(StoreShareTest, TypesAreMatchedByNameAndRecordsGoToSharedOnce)
{
    const CTypeItem* web = vault.db->GetTypesList().FindByName(L"Web");
    const SharedType equal{"0", "Web"};
    // Matches "Web" by name despite the case, but its fields, icon and mask differ. No type is
    // added, and the record keeps the sender's labels, icon and mask as its own.
    const SharedType otherFields{"1", "web", "9", "3", {"Login", "Secret"}};
    const SharedType fresh{"2", "Fresh", "8", "1", {"A"}};
    // Equal to the type before it, so it must match the one this same store has just added.
    const SharedType freshAgain{"3", "Fresh", "8", "1", {"A"}};
    ASSERT_EQ(Accept(DetailsReply("pw3", {equal, otherFields, fresh, freshAgain},
                                  {{"0", {"one"}}, {"1", {"two"}}, {"2", {"three"}}, {"3", {"four"}}})),
              ShareReadResult::Read);
    ASSERT_TRUE(StoreReceivedShare(*vault.db, items));
    EXPECT_TRUE(std::filesystem::exists(vault.db->GetBackupCopyPath()));
    // Both give the vault's content, once from the database file and once from the loaded lists,
    // so equality shows that the store updated the two alike.
    EXPECT_EQ(vault.File(), vault.Memory());
    EXPECT_EQ(CategoriesNamedShared(), 1);
    // "Web" was there before and "Fresh" is added once, making two.
    EXPECT_EQ(vault.db->GetTypesList().GetCount(), 2);
    const CTypeItem* added = vault.db->GetTypesList().FindByName(L"Fresh");
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(added->IsSynced());
    ASSERT_EQ(Shared().size(), 4u);

    const CRecord* one = SharedNamed("one");
    EXPECT_EQ(one->GetTypeUid(), web->GetUid());
    // Compares pointers: the record must refer to the type object in the vault's list, not to the
    // received copy.
    EXPECT_EQ(one->GetTypeItem(), web);
    EXPECT_FALSE(one->HasCustomFields());

    const CRecord* two = SharedNamed("two");
    EXPECT_EQ(two->GetTypeUid(), web->GetUid());
    EXPECT_TRUE(two->HasCustomFields());
    EXPECT_EQ(two->GetFieldLabelBytes(0, true).GetRaw(), "Login");
    EXPECT_EQ(two->GetFieldLabelBytes(1, true).GetRaw(), "Secret");
    EXPECT_EQ(two->GetIconId(true), 9);
    EXPECT_EQ(two->GetMask(true), 3);

    for (const char* name : {"three", "four"}) {
        SCOPED_TRACE(name);
        const CRecord* record = SharedNamed(name);
        EXPECT_EQ(record->GetTypeItem(), added);
        EXPECT_FALSE(record->IsSynced());
        EXPECT_NE(record->GetLocalId(), 1);
    }

    // A later share finds "Shared" whatever its case and adds no type.
    ASSERT_EQ(Accept(DetailsReply("pw3", {equal}, {{"0", {"five"}}})), ShareReadResult::Read);
    ASSERT_TRUE(StoreReceivedShare(*vault.db, items));
    EXPECT_EQ(CategoriesNamedShared(), 1);
    EXPECT_EQ(vault.db->GetTypesList().GetCount(), 2);
    // Accept replaced the earlier contents of the items, so this store adds one record to the
    // four.
    EXPECT_EQ(Shared().size(), 5u);
    EXPECT_EQ(vault.File(), vault.Memory());
}

TEST_F(StoreShareTest, AFailedWriteChangesNeitherFileNorMemory)
{
    ASSERT_EQ(Accept(DetailsReply("pw3", {{"0", "Fresh"}}, {{"0", {"one"}}, {"0", {"two"}}})), ShareReadResult::Read);
    // The first load of a test's preferences rewrites the tables: it comes
    // before the trigger.
    const std::string before = vault.Memory();
    // File and memory must agree at the start, since one saved text stands for both after the
    // failure.
    ASSERT_EQ(vault.File(), before);
    // The category and the type go in first; the records are refused.
    ASSERT_EQ(vault.Shell("CREATE TRIGGER refuse BEFORE INSERT ON RECORDSTABLE "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
    EXPECT_FALSE(StoreReceivedShare(*vault.db, items));
    // The category and type already written have to be undone in the lists and in the file alike.
    EXPECT_EQ(vault.Memory(), before);
    EXPECT_EQ(vault.File(), before);
    EXPECT_EQ(vault.db->GetCategoryList().FindByName(L"Shared"), nullptr);

    ASSERT_EQ(vault.Shell("DROP TRIGGER refuse;"), "");
    // A failed store leaves the received items usable, so a second try needs no new read of the
    // reply.
    EXPECT_TRUE(StoreReceivedShare(*vault.db, items));
    EXPECT_EQ(Shared().size(), 2u);
}

TEST_F(StoreShareTest, AShareWhoseRemovalFailedIsNotImportedTwice)
{
    CScopedFakeCloudClient client;
    ScriptedReply details;
    details.reply = DetailsReply("pw3", {{"0", "Fresh"}}, {{"0", {"one"}}, {"0", {"two"}}});
    client->script.Script("ReceiveRecordDetails", details);
    // Code 0 makes the removal fail, while code 1 further down lets it succeed. The records are
    // stored by then, so the result says imported but not removed.
    client->script.Script("ReceiveRecordDelete", ReplyWithCode(0));
    EXPECT_EQ(ImportReceivedShare(*client, *vault.db, 17, "pw3"), ShareImportResult::ImportedNotRemoved);
    EXPECT_EQ(Shared().size(), 2u);
    // What the program finds after a restart.
    const auto restarted = [] {
        // A new object on the same file shows what was saved to disk, apart from the memory of the
        // single instance.
        return std::make_unique<CStoredShares>(CAppPrefMgr::GetInstance()->GetAppDataFolder() / kStoredSharesFileName);
    };
    EXPECT_TRUE(restarted()->Contains(17));

    // Listed again: hidden, and its removal is asked for again.
    client->script.Script("ReceiveRecordDelete", ReplyWithCode(0));
    std::vector<ReceivedShare> listed(2);
    listed[0].referenceId = 17;
    listed[1].referenceId = 18;
    // 17 leaves the list even though its removal fails once more; 18 was never stored and stays.
    RetryStoredShareDeletes(*client, listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].referenceId, 18);

    // "Import now" again only removes it.
    client->script.Script("ReceiveRecordDelete", ReplyWithCode(1));
    EXPECT_EQ(ImportReceivedShare(*client, *vault.db, 17, "pw3"), ShareImportResult::Imported);
    EXPECT_EQ(Shared().size(), 2u);
    // Fetched once in two imports: for a share already stored, the second import skips the details
    // and stores nothing.
    EXPECT_EQ(client->script.Count("ReceiveRecordDetails"), 1);
    // The first import, the retry and the second import each asked once.
    EXPECT_EQ(client->script.Count("ReceiveRecordDelete"), 3);
    EXPECT_EQ(ui->MessageIds().back(), kMsgShareReceived);
    // Once the removal succeeds, the ID is forgotten both in memory and on disk.
    EXPECT_FALSE(CStoredShares::GetInstance().Contains(17));
    EXPECT_FALSE(restarted()->Contains(17));
}

TEST_F(StoreShareTest, AWrongPasswordImportsNothingAndKeepsTheShare)
{
    CScopedFakeCloudClient client;
    ScriptedReply details;
    details.reply = DetailsReply("pw3", {{"0", "Fresh"}}, {{"0", {"one"}}});
    client->script.Script("ReceiveRecordDetails", details);
    const std::string before = vault.Memory();
    EXPECT_EQ(ImportReceivedShare(*client, *vault.db, 17, "pw4"), ShareImportResult::NotImported);
    EXPECT_EQ(vault.Memory(), before);
    EXPECT_EQ(vault.File(), before);
    // No removal is asked for, so the share stays with the service and can be imported later with
    // the right password.
    EXPECT_EQ(client->script.Count("ReceiveRecordDelete"), 0);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), kShareWrongPasswordText);
}

} // namespace

namespace {

// TW_WRITE_FUZZ_SEEDS=<repository>/fuzz/corpus writes the seeds of the two
// share targets (the share password of share_accept is "fuzz").
TEST(ShareFuzzSeeds, Write)
{
    const char* corpus = std::getenv("TW_WRITE_FUZZ_SEEDS");
    if (corpus == nullptr)
        GTEST_SKIP() << "set TW_WRITE_FUZZ_SEEDS to write the seeds";
    SharedType bank{"0", "Bank", "1000", "3", {"Account", "PIN"}};
    SharedType loose{"1", "Unfiled", "", "", {"Who"}};
    SharedRecord account{"0", {"Caf\xC3\xA9", "1234"}, "notes"};
    account.values[9] = "2013-05-07 10:00:00 +0000";
    const json summary = {
        {"intStatus", "1"},
        {"arrReceivedRecords",
         {{{"strSenderEmail", SystemText("a@x.org")},
           {"intNumRecords", "2"},
           {"strReceivedTime", "2013-05-07 14:05:00"},
           {"intReferenceId", "17"},
           {"strRecordsTitle", SystemText("Caf\xC3\xA9:-:Bank")}},
          {{"strSenderEmail", SystemText("j\xF6@x.org")}, {"intReferenceId", "18"}}}},
    };
    // The first seed has a filed type, an unfiled one and a record whose ref "7" names no type.
    // The second is a well-formed reply with empty lists.
    const std::pair<const char*, std::string> seeds[] = {
        {"share_accept/two_types", DetailsReply("fuzz", {bank, loose}, {account, {"1", {"Loose"}}, {"7", {"x"}}})},
        {"share_accept/empty", DetailsReply("fuzz", {}, {})},
        {"share_parse/summary", summary.dump()},
    };
    for (const auto& [name, text] : seeds) {
        const auto path = std::filesystem::path(corpus) / name;
        // Each name includes its target's folder, which may not exist yet.
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps the bytes as they are, and truncating lets a new run replace older
        // seeds.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
}

} // namespace
