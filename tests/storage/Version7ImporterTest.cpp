/*
 * Converts version 7 databases into vaults and checks what arrives, or that nothing was written. A
 * test describes the old file as a FileSpec, WriteLegacyDatabase turns it into bytes, and Import
 * stores them and runs CVersion7Importer on them. The outcome is read with the sqlite3 shell for
 * plain columns and with a newly loaded CDatabaseObj for enciphered texts. Refused conversions are
 * checked by comparing the vault's bytes before and after. The vault's master password comes from
 * the fixture and differs from the old file's, so a mix-up of the two keys would show.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "VaultFixture.h"
#include "items/CategoryItem.h"
#include "items/PasswordKeyHolder.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/PathNames.h"
#include "storage/DatabaseMutex.h"
#include "storage/LegacyArchiveWriter.h"
#include "storage/LegacyDatabaseLocator.h"
#include "storage/Version7Importer.h"

using namespace legacytest;
namespace fs = std::filesystem;

namespace {

// Differs from the fixture's "vault master" on purpose: texts left under the old key could not be
// read from the new vault.
constexpr const char* kOldPassword = "old vault key";
// UTF-8 of the Windows-1252 bytes the fixtures use: 0x80 and 0xE9.
constexpr const char* kEuro = "\xE2\x82\xAC";
constexpr const char* kEAcute = "\xC3\xA9";
// "January 02, 2009" counted on the calendar.
constexpr std::int32_t kJanuary2nd2009 = 1230854400;

// Creates the folders on the way and replaces an earlier file, so a test can run several old files
// through the same path.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The field names of SampleType as the vault must hold them. The fifth is UTF-8 here, but a single
// Windows-1252 byte stands for its last letter in the old file.
std::vector<std::string> TypeNames()
{
    return {"Site", "User",  "Password", "Field 4", std::string("Caf") + kEAcute,
            "Six",  "Seven", "Eight",    "Nine",    "Date"};
}

// Numbers start at 1. A count of 9 gives "Field 1" to "Field 9" and leaves the tenth label to the
// caller.
std::vector<std::string> FieldLabels(int count = 10)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back("Field " + std::to_string(i));
    return labels;
}

// Compares raw bytes, so a difference in case or encoding is not hidden.
std::vector<std::string> OwnLabels(const CRecord& record)
{
    std::vector<std::string> labels;
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        labels.push_back(record.GetFieldLabelBytes(i, true).GetRaw());
    return labels;
}

// Import and ImportBytes put the old file in place and convert it into the fixture's vault;
// LoadVault then reads that vault with a new object. The old file has the same name as the vault,
// so it is kept in a folder of its own.
class Version7Import : public VaultTest {
protected:
    void TearDown() override
    {
        // The key holder is shared by the whole process, so a key left behind by a failed test
        // must not reach the next one.
        GetPasswordKeyHolder().SetPassword({});
        VaultTest::TearDown();
    }

    fs::path Documents() const { return folder / "Documents"; }
    fs::path OldFile() const { return folder / "old" / "TarnwickDatabase.tdb"; }

    // Makes a new importer for each call, so nothing carries over from an earlier conversion. The
    // load code is copied out because the importer is gone when the method returns.
    Version7Result ImportBytes(const std::vector<std::uint8_t>& bytes, std::string_view password = kOldPassword)
    {
        WriteBytes(OldFile(), bytes);
        CVersion7Importer importer(Documents(), VaultPath());
        const Version7Result result = importer.ImportFile(OldFile(), password);
        lastLoadCode = importer.GetLastLoadCode();
        EXPECT_EQ(importer.GetLastResult(), result);
        // The old file's key never outlives the conversion.
        EXPECT_FALSE(GetPasswordKeyHolder().HasKey());
        return result;
    }
    Version7Result Import(const FileSpec& spec, std::string_view password = kOldPassword)
    {
        return ImportBytes(WriteLegacyDatabase(spec), password);
    }

    // Loads from the file with a new object, so the checks see what was stored. A failed load is
    // reported, but the object is still returned.
    std::unique_ptr<CDatabaseObj> LoadVault() const
    {
        auto vault = std::make_unique<CDatabaseObj>(VaultPath());
        EXPECT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        return vault;
    }

    // Holds the reader's code of the latest ImportBytes call, and 0 before the first one.
    int lastLoadCode = 0;
};

// A description with only the password set; each test adds the items it needs.
FileSpec Enciphered()
{
    FileSpec spec;
    spec.password = kOldPassword;
    return spec;
}

} // namespace

TEST_F(Version7Import, EveryFieldOfCategoriesTypesAndRecordsArrives)
{
    FileSpec spec = Enciphered();
    ItemSpec cafe = SampleCategory("Caf\xE9");
    // Modified, with no synced marker set here, so the category must arrive as not synced. Only
    // the deleted flag is left, which gives FLAGS 1 below.
    cafe.modified = 1;
    cafe.deleted = 1;
    cafe.modTime = 1300000001;
    ItemSpec unnamed = SampleCategory("Unnamed");
    // A category without an identifier must be given one, or nothing could refer to it later.
    unnamed.identifier = UID{};
    ItemSpec type = SampleType("Web Logins");
    type.modified = 1;
    type.synced = 1;
    ItemSpec record = SampleRecord("Bank \x80");
    // In an old record this identifier names the record's type. The record's own one is
    // TestUid(3), as the checks on the UID column show.
    record.identifier = type.identifier;
    record.categoryIdentifier = cafe.identifier;
    record.notes = "line one\nline two \xE9";
    record.options = 0x10;
    record.deleted = 1;
    spec.categories = {Item(cafe), Item(unnamed)};
    spec.types = {Item(type)};
    spec.records = {Item(record)};
    ASSERT_EQ(Import(spec), Version7Result::Imported);

    // Numbers and flags as the engine itself shows them.
    const std::string cafeUid = UidToHexString(cafe.identifier);
    const std::string typeUid = UidToHexString(type.identifier);
    EXPECT_EQ(Shell("SELECT UID, FLAGS, DATESTAMP FROM CATEGORIESTABLE WHERE UID='" + cafeUid + "';"),
              cafeUid + "|1|1300000001\n");
    // The "Caf\xE9" category has FLAGS 1, so the one row counted here is "Unnamed", synced and
    // with a new identifier.
    EXPECT_EQ(Shell("SELECT count(*) FROM CATEGORIESTABLE WHERE UID<>'0000000000000000' AND FLAGS=2;"), "1\n");
    EXPECT_EQ(Shell("SELECT UID, ICONID, MASK, FLAGS, DATESTAMP FROM TYPESTABLE;"), typeUid + "|5|4|2|1300000100\n");
    // FLAGS 19 is 16 + 2 + 1: the option 0x10, which makes the record local only, then synced and
    // deleted. The DUID 12648430 is 0xC0FFEE, the number that also names the attachment file
    // "c0ffee.tfa".
    EXPECT_EQ(Shell("SELECT UID, DUID, CATEGORYUID, TYPEUID, ISCUSTOM, ICONID, MASK, VIEWCOUNT, FLAGS, DATESTAMP "
                    "FROM RECORDSTABLE;"),
              UidToHexString(TestUid(3)) + "|12648430|" + cafeUid + "|" + typeUid + "|1|12|260|42|19|1300000200\n");
    // The added time equals midnight UTC of the date in the tenth field, "January 02, 2009". The
    // record was not viewed, so that time is 0.
    EXPECT_EQ(Shell("SELECT REC_DUID, ADDEDTIMESTAMP, VIEWEDTIMESTAMP FROM EXT_RECORDSTABLE;"),
              "12648430|" + std::to_string(kJanuary2nd2009) + "|0\n");

    // Texts, read back through the vault's own reader.
    auto vault = LoadVault();
    ASSERT_EQ(vault->GetCategoryList().GetCount(), 2);
    const CCategoryItem* category = vault->GetCategoryList().FindByUID(cafe.identifier);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->GetName().GetRaw(), std::string("Caf") + kEAcute);
    EXPECT_TRUE(category->IsDeleted());
    EXPECT_FALSE(category->IsSynced());
    const CCategoryItem* renamed = vault->GetCategoryList().FindByName(L"Unnamed");
    ASSERT_NE(renamed, nullptr);
    EXPECT_FALSE(UidIsZero(renamed->GetUid())) << "a category without an identifier gets one";

    ASSERT_EQ(vault->GetTypesList().GetCount(), 1);
    const CTypeItem* converted = vault->GetTypesList().GetTypeAt(0);
    EXPECT_EQ(converted->GetName().GetRaw(), "Web Logins");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(converted->GetFieldName(i).GetRaw(), TypeNames()[std::size_t(i)]) << i;

    ASSERT_EQ(vault->GetRecordList().GetCount(), 1);
    const CRecord* loaded = vault->GetRecordList().GetRecordAt(0);
    EXPECT_EQ(loaded->GetUid(), TestUid(3));
    // Compares pointers: the record must link the very items in the vault's lists, not copies of
    // them.
    EXPECT_EQ(loaded->GetTypeItem(), converted);
    EXPECT_EQ(loaded->GetCategoryItem(), category);
    // The byte 0x80 is the euro sign in Windows-1252 and takes three bytes in UTF-8.
    const std::vector<std::string> values = {std::string("Bank ") + kEuro,
                                             "alice",
                                             std::string("s") + kEuro + "cret",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "",
                                             "January 02, 2009"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loaded->GetFieldValue(i).GetRaw(), values[std::size_t(i)]) << i;
    EXPECT_TRUE(loaded->HasCustomFields());
    EXPECT_EQ(OwnLabels(*loaded),
              (std::vector<std::string>{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"}));
    // The old notes end their lines with \n alone, while the vault keeps \r\n.
    EXPECT_EQ(loaded->GetNotes().GetRaw(), std::string("line one\r\nline two ") + kEAcute);
    EXPECT_EQ(loaded->GetAttachmentName().GetRaw(), "scan.pdf");
    EXPECT_EQ(loaded->GetAttachmentKey().GetRaw(), "k3y");
    EXPECT_EQ(loaded->GetAttachmentFileName(), L"c0ffee.tfa");
    EXPECT_TRUE(loaded->IsLocalOnly());
    EXPECT_EQ(loaded->GetViewedTime(), 0);
}

TEST_F(Version7Import, SyncedFlagFollowsModifiedAndTheSyncedMarker)
{
    struct Case {
        std::uint16_t modified, synced;
        bool expected;
    };
    // An unmodified item counts as synced whatever its marker says. A modified one does so only
    // when the marker is exactly 1, so {1, 2} is not synced.
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, false}, {1, 2, false}};
    FileSpec spec = Enciphered();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ItemSpec category = SampleCategory("Category " + std::to_string(i));
        // Each category needs an identifier of its own, here 100 to 104, so that the checks below
        // can find it by its case.
        category.identifier = TestUid(std::uint8_t(100 + i));
        category.modified = cases[i].modified;
        category.synced = cases[i].synced;
        spec.categories.push_back(Item(category));
        ItemSpec record = SampleRecord("Record " + std::to_string(i));
        // The DUID is the case's index plus 1. Two records with the same DUID would not both keep
        // it, and the lookup below would fail.
        record.localId = std::uint32_t(i + 1);
        record.modified = cases[i].modified;
        record.synced = cases[i].synced;
        spec.records.push_back(Item(record));
    }
    ASSERT_EQ(Import(spec), Version7Result::Imported);
    auto vault = LoadVault();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto* category = vault->GetCategoryList().FindByUID(TestUid(std::uint8_t(100 + i)));
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->IsSynced(), cases[i].expected) << i;
        const auto* record = vault->GetRecordList().FindByDUID(std::int32_t(i + 1));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->IsSynced(), cases[i].expected) << i;
    }
}

TEST_F(Version7Import, CustomFieldsAreDecidedAgainstTheTypeOrTheTemplate)
{
    // A record is compared with its type, or with the template when the type is absent. Another
    // icon, another mask or a difference in one of the first nine labels makes its fields custom.
    ItemSpec type = SampleType("Web Logins"); // icon 5, mask 4
    std::vector<std::string> typeLabels = TypeNames();
    // The records are written with the old code page, so the label has to be the same single byte
    // that the type stores. In UTF-8 it would count as a different label.
    for (auto& label : typeLabels) // the labels as the old code page stores them
        if (label == std::string("Caf") + kEAcute)
            label = "Caf\xE9";

    struct Case {
        const char* name;
        UID typeUid;
        std::optional<std::vector<std::string>> labels;
        std::uint16_t icon, mask;
        bool custom;
        std::vector<std::string> expectedLabels;
    };
    std::vector<std::string> caseDiffers = typeLabels;
    // The comparison is exact: "password" against "Password" is enough to make the fields custom.
    caseDiffers[2] = "password";
    std::vector<std::string> tenthDiffers = typeLabels;
    // The tenth label is kept but does not count, so this record stays without custom fields.
    tenthDiffers[9] = "When";
    std::vector<std::string> expectedTenth = TypeNames();
    expectedTenth[9] = "When";
    std::vector<std::string> templateLike = FieldLabels(9);
    templateLike.push_back("Other");
    std::vector<std::string> expectedCaseDiffers = TypeNames();
    expectedCaseDiffers[2] = "password";
    // No type in the file has this identifier. The record must keep it all the same, as the last
    // check shows.
    const UID missing = TestUid(77);
    // With no type to compare with, the template applies: icon 24, mask 0 and the labels "Field 1"
    // to "Field 10". That is why icon 24 gives no custom fields and icon 12 does. An absent list
    // of labels means that the record takes those of its type or template.
    const std::vector<Case> cases = {
        {"labels from the type", type.identifier, std::nullopt, 5, 4, false, TypeNames()},
        {"own mask", type.identifier, std::nullopt, 5, 6, true, TypeNames()},
        {"own icon", type.identifier, std::nullopt, 7, 4, true, TypeNames()},
        {"label differing in case", type.identifier, caseDiffers, 5, 4, true, expectedCaseDiffers},
        {"tenth label alone", type.identifier, tenthDiffers, 5, 4, false, expectedTenth},
        {"no type", UID{}, std::nullopt, 24, 0, false, FieldLabels()},
        {"missing type", missing, std::nullopt, 24, 0, false, FieldLabels()},
        {"missing type, own icon", missing, std::nullopt, 12, 0, true, FieldLabels()},
        {"template's labels", UID{}, templateLike, 24, 0, false, templateLike},
    };
    FileSpec spec = Enciphered();
    spec.types = {Item(type)};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ItemSpec record = SampleRecord(cases[i].name);
        record.identifier = cases[i].typeUid;
        record.labels = cases[i].labels;
        record.icon = cases[i].icon;
        record.mask = cases[i].mask;
        // Ties each record to its case. "missing type" has index 6 and so DUID 7, which the query
        // at the end asks for.
        record.localId = std::uint32_t(i + 1);
        spec.records.push_back(Item(record));
    }
    ASSERT_EQ(Import(spec), Version7Result::Imported);
    auto vault = LoadVault();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const CRecord* record = vault->GetRecordList().FindByDUID(std::int32_t(i + 1));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->HasCustomFields(), cases[i].custom);
        EXPECT_EQ(OwnLabels(*record), cases[i].expectedLabels);
        // Only a record with custom fields is held to the icon and mask of the old file.
        if (cases[i].custom) {
            EXPECT_EQ(record->GetIconId(), cases[i].icon);
            EXPECT_EQ(record->GetMask(), cases[i].mask);
        }
    }
    // The record keeps naming the type it names, found or not.
    EXPECT_EQ(Shell("SELECT TYPEUID FROM RECORDSTABLE WHERE DUID=7;"), UidToHexString(missing) + "\n");
}

namespace {

// The parameter is the schema number written into the old file.
class Version7Schemas : public Version7Import, public ::testing::WithParamInterface<int> {};

} // namespace

// Writes the same items in each old layout and works out from the schema number which of their
// parts must arrive. The thresholds below state what each schema carries, so a change in the
// reader has to agree with them.
TEST_P(Version7Schemas, EverySchemaConverts)
{
    const int s = GetParam();
    // Files from schema 6 on have ten fields, older ones six. The sample texts are cut to match.
    const std::size_t n = s >= 6 ? 10 : 6;
    // Schema 4 is an exception between 3 and 5: it goes with schemas 0 to 2, whose types are known
    // by a number instead of an identifier.
    const bool currentLayout = s == 3 || s >= 5;
    FileSpec spec = Enciphered();
    spec.schema = std::uint16_t(s);
    ItemSpec type = SampleType("Web Logins", std::uint16_t(s));
    type.texts.resize(n);
    // The number that names the type in the older layouts. The vault's identifier is made from it
    // with MakeUidFromNumber, so type and record still agree after the conversion.
    type.oldNumber = 0x0102;
    ItemSpec record = SampleRecord("Bank", std::uint16_t(s));
    record.identifier = type.identifier;
    record.texts.resize(n);
    record.labels->resize(n);
    record.oldNumber = 0x0102;
    record.options = 0x10;
    spec.types = {Item(type)};
    spec.records = {Item(record), Item(SampleRecord("Second", std::uint16_t(s)))};
    // Both samples start with the same DUID, 0xC0FFEE. The second gets its own, so that the two
    // can be told apart below.
    spec.records[1].item.localId = 2;
    spec.categories = {Item(SampleCategory("Personal", std::uint16_t(s)))};
    // Taken on both sides of the conversion, because records from before schema 6 get the time of
    // the conversion as their added time.
    const std::int64_t before = NowSeconds();
    ASSERT_EQ(Import(spec), Version7Result::Imported);
    const std::int64_t after = NowSeconds();

    auto vault = LoadVault();
    // Categories exist from schema 5 on; in an older file they are not stored.
    EXPECT_EQ(vault->GetCategoryList().GetCount(), s >= 5 ? 1 : 0);
    ASSERT_EQ(vault->GetTypesList().GetCount(), 1);
    const CTypeItem* newType = vault->GetTypesList().GetTypeAt(0);
    EXPECT_EQ(newType->GetUid(), currentLayout ? type.identifier : MakeUidFromNumber(0x0102));
    EXPECT_EQ(newType->GetName().GetRaw(), "Web Logins");
    // Field names: the stored ones, "Field <n>" for empty ones; the oldest
    // types keep only their name.
    std::vector<std::string> fieldNames = FieldLabels();
    if (s >= 5) {
        fieldNames = TypeNames();
        // Only schema 5 gets here. Its types name six fields, so the seventh to ninth become
        // "Field 7" to "Field 9" and the tenth becomes "Date Mod".
        if (n == 6) {
            for (std::size_t i = 6; i < 9; ++i)
                fieldNames[i] = "Field " + std::to_string(i + 1);
            fieldNames[9] = "Date Mod";
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(newType->GetFieldName(i).GetRaw(), fieldNames[std::size_t(i)]) << i;

    ASSERT_EQ(vault->GetRecordList().GetCount(), 2);
    const CRecord* bank = vault->GetRecordList().FindByDUID(0x00C0FFEE);
    const CRecord* second = vault->GetRecordList().FindByDUID(2);
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(second, nullptr);
    // Files before schema 6 carry no record identifiers: each gets a new one.
    if (s >= 6) {
        EXPECT_EQ(bank->GetUid(), TestUid(3));
    } else {
        EXPECT_FALSE(UidIsZero(bank->GetUid()));
        EXPECT_NE(bank->GetUid(), second->GetUid());
    }
    // Three outcomes: schemas 3 and 5 or later keep the stored identifier, schema 4 gets one made
    // from the number, and schemas 0 to 2 link no type.
    EXPECT_EQ(bank->GetTypeUid(), currentLayout ? type.identifier : (s == 4 ? MakeUidFromNumber(0x0102) : UID{}));
    EXPECT_EQ(bank->GetFieldValue(0).GetRaw(), currentLayout ? "Bank" : "");
    EXPECT_EQ(bank->GetNotes().GetRaw(), s >= 3 ? "line one\r\nline two" : "");
    // View count and attachment name come with schema 7, the local-only option with schema 9.
    // Before that, the defaults must appear even though the sample sets values.
    EXPECT_EQ(bank->GetViewCount(), s >= 7 ? 42 : 0);
    EXPECT_EQ(bank->GetAttachmentName().GetRaw(), s >= 7 ? "scan.pdf" : "");
    EXPECT_EQ(bank->IsLocalOnly(), s >= 9);
    if (s >= 6) {
        EXPECT_EQ(bank->GetAddedTime(), kJanuary2nd2009);
    } else {
        EXPECT_GE(bank->GetAddedTime(), before);
        EXPECT_LE(bank->GetAddedTime(), after);
    }

    // Labels: the record's own, else the type's, else "Field <n>"; the oldest
    // records are compared with the template and have no custom fields.
    std::vector<std::string> labels = FieldLabels();
    if (currentLayout) {
        labels = {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"};
        // Applies to schemas 3 and 5: six labels are the record's own, the next three come from
        // the type and the tenth is "Date Mod".
        if (n == 6) {
            for (std::size_t i = 6; i < 9; ++i)
                labels[i] = fieldNames[i];
            labels[9] = "Date Mod";
        }
    }
    EXPECT_EQ(OwnLabels(*bank), labels);
    EXPECT_EQ(bank->HasCustomFields(), s >= 3);
}

// The upper end of the range is left out, so schemas 0 to 9 run as Schema0 to Schema9.
INSTANTIATE_TEST_SUITE_P(AllSchemas, Version7Schemas, ::testing::Range(0, 10),
                         [](const auto& param) { return "Schema" + std::to_string(param.param); });

TEST_F(Version7Import, DamagedOldFilesWriteNothing)
{
    // A vault that the unlock has already written its password row into.
    {
        CDatabaseObj vault(VaultPath());
        ASSERT_TRUE(vault.StorePasswordCheckValue("vault master"));
    }
    // Taken after the vault object is gone, so the bytes are those of a closed file.
    const std::string vaultBytes = FileBytes();

    FileSpec good = Enciphered();
    good.types = {Item(SampleType("Web Logins"))};
    good.records = {Item(SampleRecord("Bank")), Item(SampleRecord("Card"))};
    std::vector<std::uint8_t> truncated = WriteLegacyDatabase(good);
    // Cuts into the end only, so the file starts well and the reader runs out of bytes later.
    truncated.resize(truncated.size() - 30);

    FileSpec unknownClass = Enciphered();
    ItemSpec foreign = SampleRecord("Bank");
    foreign.className = "CForeignItem";
    unknownClass.records = {Item(foreign)};

    FileSpec badReference = Enciphered();
    // The class takes index 1 and the first record index 2, so 42 refers to nothing that was read.
    badReference.records = {Item(SampleRecord("Bank")), Reference(42)};

    FileSpec longImage = Enciphered();
    ItemSpec overlong = SampleRecord("Bank");
    // Declares an image of 1 MiB in a far smaller file. The length must be refused as such, and
    // not show up as a plain end of file.
    overlong.declaredImageLength = 1u << 20;
    longImage.records = {Item(overlong)};

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* password;
        Version7Result result;
        int loadCode;
    };
    // A wrong password has a result of its own, so the user can be asked again, while every kind
    // of damage gives LegacyUnreadable and differs only in the load code.
    const Case cases[] = {
        {"truncated archive", truncated, kOldPassword, Version7Result::LegacyUnreadable, TWKDB7::kLoadTruncated},
        {"unknown class", WriteLegacyDatabase(unknownClass), kOldPassword, Version7Result::LegacyUnreadable,
         TWKDB7::kLoadUnknownClass},
        {"bad back-reference", WriteLegacyDatabase(badReference), kOldPassword, Version7Result::LegacyUnreadable,
         TWKDB7::kLoadBadIndex},
        {"image longer than the file", WriteLegacyDatabase(longImage), kOldPassword, Version7Result::LegacyUnreadable,
         TWKDB7::kLoadBadLength},
        {"empty file", {}, kOldPassword, Version7Result::LegacyUnreadable, TWKDB7::kLoadTruncated},
        {"wrong password", WriteLegacyDatabase(good), "not the key", Version7Result::WrongPassword,
         TWKDB7::kLoadWrongPassword},
    };
    // All cases run against the same vault, so its bytes are compared after each one to show which
    // case wrote to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportBytes(c.bytes, c.password), c.result);
        EXPECT_EQ(lastLoadCode, c.loadCode);
        EXPECT_EQ(FileBytes(), vaultBytes);
    }
}

TEST_F(Version7Import, NothingToConvertWritesNothing)
{
    CVersion7Importer importer(Documents(), VaultPath());
    EXPECT_EQ(importer.ImportFile(OldFile(), kOldPassword), Version7Result::NoLegacyDatabase);
    EXPECT_EQ(importer.ImportFile("relative/TarnwickDatabase.tdb", kOldPassword), Version7Result::NoLegacyDatabase);

    FileSpec empty = Enciphered();
    // The list has two entries but no record in them. The file counts as empty, because items
    // matter and not entries.
    empty.records = {NullEntry(), NullEntry()};
    EXPECT_EQ(Import(empty), Version7Result::LegacyEmpty);

    fs::remove(OldFile());
    // A folder in place of the old file exists but cannot be read. That must not be taken for a
    // missing database.
    fs::create_directories(OldFile());
    EXPECT_EQ(importer.ImportFile(OldFile(), kOldPassword), Version7Result::LegacyUnreadable);
    EXPECT_EQ(importer.GetLastLoadCode(), TWKDB7::kLoadCannotRead);
    // Import writes a file at this path next, so the folder has to go first.
    fs::remove(OldFile());

    FileSpec good = Enciphered();
    good.records = {Item(SampleRecord("Bank"))};
    // The old file is good this time, so only the missing key for the new vault can stop the
    // conversion.
    master.Clear();
    EXPECT_EQ(Import(good), Version7Result::NoMasterPassword);
    // Holds for all the attempts above: none of them may create even an empty vault.
    EXPECT_FALSE(fs::exists(VaultPath()));
}

TEST_F(Version7Import, AVaultWithRecordsIsLeftAlone)
{
    FileSpec good = Enciphered();
    good.records = {Item(SampleRecord("Bank"))};
    {
        CDatabaseObj vault(VaultPath());
        // Fill adds two records, and one would be enough to refuse the conversion.
        Fill(vault);
        ASSERT_TRUE(vault.SaveAll());
    }
    const std::string withRecords = FileBytes();
    EXPECT_EQ(Import(good), Version7Result::TargetHoldsRecords);
    EXPECT_EQ(FileBytes(), withRecords);

    // Even a record kept only as deleted is the user's data.
    {
        CDatabaseObj vault(VaultPath());
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        // The rows stay in the file with a deleted mark, so the lists may look empty to the user
        // while the data is still there.
        ASSERT_TRUE(vault.MarkAllDeleted());
    }
    const std::string deleted = FileBytes();
    EXPECT_EQ(Import(good), Version7Result::TargetHoldsRecords);
    EXPECT_EQ(FileBytes(), deleted);

    // A file that is not a vault is not risked either.
    {
        // The unnamed stream closes at the end of the statement, so all 4096 bytes are in the file
        // before the import looks at it.
        std::ofstream(VaultPath(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    }
    EXPECT_EQ(Import(good), Version7Result::TargetUnreadable);
    EXPECT_EQ(FileBytes(), std::string(4096, 'x'));
}

TEST_F(Version7Import, BuiltInContentIsReplacedAndThePasswordRowKept)
{
    {
        CDatabaseObj vault(VaultPath());
        // The check value is written before the conversion, and CheckPassword at the end reads it
        // from the converted file. Replacing the whole file would lose it.
        ASSERT_TRUE(vault.StorePasswordCheckValue("vault master"));
        ASSERT_TRUE(vault.CreateDefaultContent());
    }
    FileSpec spec = Enciphered();
    spec.categories = {Item(SampleCategory("Personal"))};
    spec.types = {Item(SampleType("Web Logins"))};
    spec.records = {Item(SampleRecord("Bank"))};
    ASSERT_EQ(Import(spec), Version7Result::Imported);

    auto vault = LoadVault();
    // One category and one type mean that the built-in ones were replaced, not added to.
    EXPECT_EQ(vault->GetCategoryList().GetCount(), 1);
    EXPECT_EQ(vault->GetTypesList().GetCount(), 1);
    EXPECT_EQ(vault->GetRecordList().GetCount(), 1);
    EXPECT_TRUE(vault->CheckPassword("vault master"));
}

TEST_F(Version7Import, AFailedSaveLeavesTheVaultAsItWasAndSaysSo)
{
    {
        CDatabaseObj vault(VaultPath());
        ASSERT_TRUE(vault.CreateDefaultContent());
    }
    // The engine refuses every record row, as a full disk would.
    Shell("CREATE TRIGGER refuse BEFORE INSERT ON RECORDSTABLE BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger stops rows of RECORDSTABLE alone, so categories and types could still be
    // replaced. Only undoing the whole save brings the old ones back.
    FileSpec spec = Enciphered();
    spec.types = {Item(SampleType("Web Logins"))};
    spec.records = {Item(SampleRecord("Bank"))};
    CVersion7Importer importer(Documents(), VaultPath());
    WriteBytes(OldFile(), WriteLegacyDatabase(spec));
    EXPECT_EQ(importer.ImportFile(OldFile(), kOldPassword), Version7Result::SaveFailed);

    auto vault = LoadVault();
    // CreateDefaultContent made these 17 types and 2 categories. A single type here would mean
    // that part of the failed save had stayed.
    EXPECT_EQ(vault->GetTypesList().GetCount(), 17);
    EXPECT_EQ(vault->GetCategoryList().GetCount(), 2);
    EXPECT_EQ(vault->GetRecordList().GetCount(), 0);
}

TEST_F(Version7Import, ItemsNamedTwiceOrOfTheWrongKindAreStoredOnce)
{
    FileSpec spec = Enciphered();
    ItemSpec first = SampleRecord("First");
    first.localId = 5;
    ItemSpec sameDuid = SampleRecord("Same DUID");
    // The second record with DUID 5 is kept under a new DUID, since two rows and two distinct
    // numbers are expected.
    sameDuid.localId = 5;
    ItemSpec type = SampleType("Cards");
    ItemSpec typeAgain = SampleType("Other"); // another type with the same identifier
    typeAgain.identifier = type.identifier;
    // Indexes: CRecord 1, first 2, sameDuid 3, CCategoryItem 4, its object 5.
    spec.records = {Item(first), Item(sameDuid), Reference(2), Item(SampleCategory("Odd"))};
    // Reference(5) names the category that was read in the record list. It is no type and is left
    // out, as is the second type with an identifier already taken.
    spec.types = {Item(type), Item(typeAgain), Reference(5)};
    // Reference(2) is the first record, so the category list holds nothing usable and the table
    // stays empty.
    spec.categories = {Reference(2)};
    ASSERT_EQ(Import(spec), Version7Result::Imported);

    EXPECT_EQ(Shell("SELECT count(*), count(DISTINCT DUID) FROM RECORDSTABLE;"), "2|2\n");
    EXPECT_EQ(Shell("SELECT count(*) FROM CATEGORIESTABLE;"), "0\n");
    auto vault = LoadVault();
    // Of two types with the same identifier the first one read wins, so "Other" is dropped.
    ASSERT_EQ(vault->GetTypesList().GetCount(), 1);
    EXPECT_EQ(vault->GetTypesList().GetTypeAt(0)->GetName().GetRaw(), "Cards");
    // The first record keeps the DUID and with it the attachment file.
    EXPECT_EQ(vault->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "First");
}

TEST_F(Version7Import, AttachmentNamesBecomeUtf8UnlessTheyAreAlready)
{
    FileSpec spec = Enciphered();
    ItemSpec ansi = SampleRecord("Ansi");
    // The byte 0xE9 followed by a plain letter is not valid UTF-8, so the name is taken as
    // Windows-1252 and converted.
    ansi.attachmentName = "r\xE9sum\xE9.pdf";
    ansi.attachmentKey = "k\xE9y";
    ansi.localId = 1;
    ItemSpec utf8 = SampleRecord("Utf8");
    // Already valid UTF-8 and must stay as it is; a second conversion would turn each accented
    // letter into two wrong ones.
    utf8.attachmentName = "r\xC3\xA9sum\xC3\xA9.pdf";
    utf8.localId = 2;
    spec.records = {Item(ansi), Item(utf8)};
    ASSERT_EQ(Import(spec), Version7Result::Imported);
    auto vault = LoadVault();
    const std::string resume = std::string("r") + kEAcute + "sum" + kEAcute + ".pdf";
    EXPECT_EQ(vault->GetRecordList().FindByDUID(1)->GetAttachmentName().GetRaw(), resume);
    EXPECT_EQ(vault->GetRecordList().FindByDUID(2)->GetAttachmentName().GetRaw(), resume);
    // The key deciphers the attachment file: byte for byte.
    EXPECT_EQ(vault->GetRecordList().FindByDUID(1)->GetAttachmentKey().GetRaw(), "k\xE9y");
}

TEST_F(Version7Import, RecordsComeInTheOrderInsertingThemOneByOneGives)
{
    // Descriptions that tie in every way the order knows: case, equal texts,
    // non-ASCII and empty ones.
    const std::vector<std::string> pool = {"b", "B", "a", "A", "", "ab", "Ab", "\xC3\xA4", "z", "Z", "b"};
    // The fixed seed gives the same sequence on each run. The remainder is used in place of a
    // library distribution, whose results may differ between standard libraries.
    std::mt19937 random(7);
    FileSpec spec = Enciphered();
    std::vector<std::string> descriptions;
    // 200 draws from a pool of 11 entries give many equal descriptions, so the order among ties is
    // tested as well.
    for (std::uint32_t i = 0; i < 200; ++i) {
        std::string description = pool[random() % pool.size()];
        ItemSpec record = SampleRecord(description);
        record.localId = i + 1;
        spec.records.push_back(Item(record));
        descriptions.push_back(description);
    }
    WriteBytes(OldFile(), WriteLegacyDatabase(spec));
    // Calls the reader and the conversion directly, without the importer, so the order checked is
    // the one the conversion itself leaves in the list.
    auto old = NewLegacyDatabase(VaultPath());
    const TWKDB7::CRecordList* records = nullptr;
    const TWKDB7::CTypesList* types = nullptr;
    const TWKDB7::CCategoryList* categories = nullptr;
    ASSERT_TRUE(old->LoadForImport(OldFile(), kOldPassword, records, types, categories));
    CDatabaseObj vault(VaultPath());
    EXPECT_TRUE(ConvertLegacyDatabase(*old, vault));

    // The oracle: the record list's own sorted insertion, record by record.
    CItemOwner owner;
    // Declared after the owner, so the list is destroyed before the records it points to.
    CRecordList inserted;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        auto* record = owner.Create<CRecord>();
        // The same numbers as in the old file, so the two lists can be compared by DUID.
        record->SetLocalId(std::int32_t(i + 1));
        EXPECT_TRUE(record->SetFieldValueRaw(0, descriptions[i]));
        inserted.InsertSorted(record);
    }
    // Positions are compared by DUID, because equal descriptions would hide a wrong order among
    // ties.
    ASSERT_EQ(vault.GetRecordList().GetCount(), inserted.GetCount());
    for (std::int32_t i = 0; i < inserted.GetCount(); ++i)
        EXPECT_EQ(vault.GetRecordList().GetAt(i)->GetLocalId(), inserted.GetAt(i)->GetLocalId()) << i;
}

TEST_F(Version7Import, StartUpConversionFindsTheOldFileAndCopiesItsFolders)
{
    // The old data lies in a folder named after the user, and the preferences file written next
    // tells the importer which user that is.
    const fs::path oldFolder = TWKDB7::LegacyDataRoot(Documents()) / "ann";
    fs::create_directories(TWKDB7::LegacyPreferencesFile(Documents()).parent_path());
    std::ofstream(TWKDB7::LegacyPreferencesFile(Documents()), std::ios::binary) << "[Preferences iPhone]\r\n"
                                                                                   "Current User=ann\r\n";
    FileSpec spec = Enciphered();
    spec.records = {Item(SampleRecord("Bank"))};
    WriteBytes(oldFolder / "TarnwickDatabase.tdb", WriteLegacyDatabase(spec));
    // Has the name that the sample record's DUID 0xC0FFEE gives its attachment, so the converted
    // record must find the copied file.
    WriteBytes(oldFolder / "Files" / "c0ffee.tfa", {1, 2, 3});
    WriteBytes(oldFolder / "Icons" / "custom.png", {4, 5});

    CVersion7Importer importer(Documents(), VaultPath());
    EXPECT_EQ(importer.ReadCurrentUser(), L"ann");
    EXPECT_EQ(importer.ReadUserDirectory(), L"");
    // Only the password is passed; the importer finds the old file by itself from the preferences.
    ASSERT_TRUE(importer.ImportDatabase(kOldPassword));
    ASSERT_EQ(importer.CopyLegacyFolders(), 0);

    auto vault = LoadVault();
    ASSERT_EQ(vault->GetRecordList().GetCount(), 1);
    // Builds the path from the loaded record, so both the name and the target folder beside the
    // vault are checked.
    const fs::path attachment =
        folder / "Files" / WideToPath(vault->GetRecordList().GetRecordAt(0)->GetAttachmentFileName());
    EXPECT_EQ(fs::file_size(attachment), 3u);
    EXPECT_EQ(fs::file_size(folder / "Icons" / "custom.png"), 2u);
    // The old data stays as it was.
    EXPECT_TRUE(fs::exists(oldFolder / "Files" / "c0ffee.tfa"));

    // Without an "Icons" folder only "Files" is copied.
    fs::remove_all(oldFolder / "Icons");
    // The attachment is already in the target folder from the first copy, so this also shows that
    // a repeated copy succeeds.
    EXPECT_EQ(importer.CopyLegacyFolders(), 0);
}

// One thread holds the database mutex while the old reader's lock waits for it. The first wait
// must run out of time, the second must get the mutex, and after the release another thread must
// be able to take it.
TEST(Version7Services, TheOldReaderWaitsOnTheDatabaseMutex)
{
    const fs::path vault = fs::path(std::getenv("HOME")) / "v7-vault.tdb";
    const auto lock = MakeDatabaseMutexLoadLock(vault);

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        ASSERT_TRUE(CDatabaseMutex::Acquire(vault));
        held = true;
        while (!release)
            std::this_thread::yield();
        CDatabaseMutex::Release();
    });
    // Without this the wait below could run before the other thread has the mutex, and would
    // succeed.
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(lock->Wait(std::chrono::milliseconds(20)), TWKDB7::ILoadLock::WaitResult::TimedOut);
    // Must come before the join, because the holder keeps the mutex until it sees the flag.
    release = true;
    holder.join();

    ASSERT_EQ(lock->Wait(std::chrono::milliseconds(1000)), TWKDB7::ILoadLock::WaitResult::Taken);
    // Released again: another thread gets it at once.
    lock->Release();
    std::thread other([&] {
        // With no time to wait, this succeeds only if the mutex is really free. It runs on another
        // thread, so a hold left on the main thread could not be mistaken for success.
        EXPECT_TRUE(CDatabaseMutex::Acquire(vault, std::chrono::milliseconds(0)));
        CDatabaseMutex::Release();
    });
    other.join();
}
