/*
 * Puts one record through its public calls: labels and masks taken from a type, filters, word
 * search, copying, an added time read from a date field, and attached files. The first fixture
 * sets a master password and builds a type and a category, which the records refer to by address,
 * so both have to outlive the records. The second fixture adds a folder for stored attachments and
 * a source file of known bytes. Texts are kept enciphered under the master password, so some tests
 * change or clear it halfway and look at what still holds.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"

namespace fs = std::filesystem;

namespace {

class RecordTest : public ::testing::Test {
protected:
    // An ASSERT macro returns from its function and cannot be used in a constructor, so a failed
    // step here is reported and the test still runs.
    RecordTest()
    {
        // Both identifiers are non-zero, because the all-zero one asks for records without a type
        // or category in the filter test.
        type.SetUid(MakeUidFromNumber(18));
        EXPECT_TRUE(type.SetName(L"Web Logins"));
        EXPECT_TRUE(type.SetDefaultFieldNames());
        EXPECT_TRUE(type.SetFieldName(2, L"Password"));
        // Bit i of the mask hides field i, so 4, which is 1 << 2, hides just the field named
        // Password above.
        type.SetMask(4);
        type.SetIconId(21);
        category.SetUid(MakeUidFromNumber(51));
        EXPECT_TRUE(category.SetName(L"Business"));
    }

    // Declared first, so the password is set before the type and category are built and stays
    // until both are destroyed.
    CScopedMasterPassword master;
    CTypeItem type;
    CCategoryItem category;
};

} // namespace

TEST_F(RecordTest, NewRecordAndLabelRules)
{
    CRecord record;
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        // IsEmpty speaks of the value object, not of its text: a fresh field is a present value
        // with an empty text, while an index out of range gives a value for which IsEmpty is true.
        EXPECT_FALSE(record.GetFieldValue(i).IsEmpty());
        EXPECT_EQ(record.GetFieldValue(i).GetText(), L"");
        EXPECT_EQ(record.GetFieldLabelBytes(i).GetText(), L"Field " + std::to_wstring(i + 1));
    }
    // Passing true asks for what the record itself holds, here -1 for no icon of its own. Without
    // the argument the call gives the icon in effect, which falls back to the type's or to 0.
    EXPECT_EQ(record.GetIconId(true), -1);
    EXPECT_FALSE(record.HasCustomFields());
    // Without a type: own labels, nothing masked, mask and icon 0.
    EXPECT_EQ(record.GetMask(), 0);
    EXPECT_EQ(record.GetIconId(), 0);

    record.SetTypeItem(&type);
    EXPECT_EQ(record.GetTypeUid(), type.GetUid());
    EXPECT_EQ(record.GetFieldLabelBytes(2).GetText(), L"Password");
    // The type's name only covers the record's own label, which is still the default one, counted
    // from 1: index 2 is "Field 3".
    EXPECT_EQ(record.GetFieldLabelBytes(2, true).GetText(), L"Field 3");
    EXPECT_TRUE(record.IsFieldMasked(2));
    EXPECT_EQ(record.GetMask(), 4);
    EXPECT_EQ(record.GetIconId(), 21);

    // With custom fields on, the record's own settings replace the type's and are not merged with
    // them: mask 1 hides field 0 only, although the type's mask 4 would still hide field 2.
    record.SetHasCustomFields(true);
    record.SetMask(1);
    record.SetIconId(7);
    EXPECT_TRUE(record.SetCustomLabel(2, L"PIN"));
    EXPECT_FALSE(record.IsFieldMasked(2));
    EXPECT_TRUE(record.IsFieldMasked(0));
    EXPECT_EQ(record.GetIconId(), 7);
    EXPECT_EQ(record.GetFieldLabelBytes(2).GetText(), L"PIN");

    // Taking the type away also gives up the label PIN, so the field is back at its default.
    EXPECT_TRUE(record.ChangeType(nullptr));
    EXPECT_TRUE(UidIsZero(record.GetTypeUid()));
    EXPECT_EQ(record.GetFieldLabelBytes(2).GetText(), L"Field 3");
}

TEST_F(RecordTest, MaskedDisplayAndIndexChecks)
{
    CRecord record;
    record.SetTypeItem(&type);
    EXPECT_TRUE(record.SetFieldValue(1, L"alice"));
    // The flag asks for masking but works only on fields the type masks: with true, field 2 gives
    // stars and field 1 its text. With false, even field 2 gives its real text, empty here.
    EXPECT_EQ(record.GetFieldDisplayText(2, true), L"****"); // even when empty
    EXPECT_EQ(record.GetFieldDisplayText(2, false), L"");
    EXPECT_EQ(record.GetFieldDisplayText(1, true), L"alice");
    // Out-of-range indexes read as empty and write nothing.
    EXPECT_FALSE(record.SetFieldValue(10, L"x"));
    EXPECT_FALSE(record.SetFieldValue(-1, L"x"));
    EXPECT_TRUE(record.GetFieldValue(10).IsEmpty());
    EXPECT_FALSE(record.IsFieldMasked(12));
    // A list shorter than the record writes only the fields it covers, so field 1 keeps the value
    // set above.
    std::vector<std::wstring> shortList = {L"only one"};
    EXPECT_TRUE(record.SetFieldValues(shortList));
    EXPECT_EQ(record.GetFieldValue(0).GetText(), L"only one");
    EXPECT_EQ(record.GetFieldValue(1).GetText(), L"alice");
}

TEST_F(RecordTest, Filters)
{
    // Only the last record gets a type and a category; the other four have neither, which the rows
    // for unfiled and for no type rely on. The deleted record must fail in every row.
    CRecord plain, favourite, localOnly, deleted, typed;
    favourite.SetFavorite(true);
    localOnly.SetLocalOnly(true);
    deleted.SetDeleted(true);
    typed.SetTypeItem(&type);
    typed.SetCategoryItem(&category);
    // An all-zero identifier asks for records that have no type or category. That differs from
    // kNoFilterUid, which leaves that side unchecked.
    const UID none{};
    const struct {
        const char* what;
        UID typeFilter, categoryFilter;
        bool plain, favourite, localOnly, deleted, typed;
    } cases[] = {
        {"no filter", kNoFilterUid, kNoFilterUid, true, true, true, false, true},
        {"favourites", kNoFilterUid, kFavoritesFilterUid, false, true, false, false, false},
        {"local only", kNoFilterUid, kLocalOnlyFilterUid, false, false, true, false, false},
        {"unfiled", kNoFilterUid, none, true, true, true, false, false},
        {"category", kNoFilterUid, category.GetUid(), false, false, false, false, true},
        {"type", type.GetUid(), kNoFilterUid, false, false, false, false, true},
        {"no type", none, kNoFilterUid, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plain.MatchesFilter(c.typeFilter, c.categoryFilter), c.plain);
        EXPECT_EQ(favourite.MatchesFilter(c.typeFilter, c.categoryFilter), c.favourite);
        EXPECT_EQ(localOnly.MatchesFilter(c.typeFilter, c.categoryFilter), c.localOnly);
        EXPECT_EQ(deleted.MatchesFilter(c.typeFilter, c.categoryFilter), c.deleted);
        EXPECT_EQ(typed.MatchesFilter(c.typeFilter, c.categoryFilter), c.typed);
    }
}

TEST_F(RecordTest, SearchNeedsEveryWord)
{
    CRecord record;
    record.SetTypeItem(&type);
    record.SetCategoryItem(&category);
    // The texts are spread over two fields and the notes, so that "bank alice" can match only if
    // each word is looked for in the whole record and not in one field.
    EXPECT_TRUE(record.SetFieldValue(0, L"Bank Portal"));
    EXPECT_TRUE(record.SetFieldValue(1, L"Alice\u00C9"));
    EXPECT_TRUE(record.SetNotes("remember the PIN"));
    // Without a type or category the record is found by "unfiled", but its default labels are not
    // searched, so "field" misses it.
    CRecord bare;
    const struct {
        const wchar_t* words;
        bool record, bare;
    } cases[] = {
        {L"bank", true, false},
        {L"bank alice", true, false},
        {L"bank bob", false, false},
        {L"port", true, false},          // part of a longer word is enough
        {L"  bank   pin ", true, false}, // empty pieces are skipped
        {L"business web", true, false},  // category and type names
        {L"password", true, false},      // the type's field names
        {L"unfiled", false, true},
        {L"field", true, false}, // labels only with a type or custom fields
        {L"", false, false},
        {L"   ", false, false},
        {L"alice\u00C9", true, false}, // only A to Z are folded
        {L"alice\u00E9", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record.MatchesSearch(c.words), c.record) << c.words;
        EXPECT_EQ(bare.MatchesSearch(c.words), c.bare) << c.words;
    }
}

// Texts are folded several bytes at a time: every boundary character at every
// offset and text length must fold exactly as a byte-wise A to Z fold does.
TEST_F(RecordTest, SearchFoldsLikeAByteWiseFoldAtEveryOffset)
{
    // The characters are both ends of A to Z and a to z and their neighbours just outside, such as
    // '@' (0x40) before 'A' and '[' (0x5B) after 'Z'. The last three take two bytes each in UTF-8
    // and must stay unfolded.
    const std::wstring specials = L"@AMZ[`amz{\u00C0\u00E0\u0100";
    // Eighteen goes past 16, so blocks of 8 or 16 bytes are met whole, partly filled and with a
    // remainder behind them.
    for (std::size_t length = 1; length <= 18; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const wchar_t special : specials) {
                // The filler is lower case and folds to itself, so only the special character can
                // change.
                std::wstring text(length, L'q');
                text[at] = special;
                CRecord record;
                ASSERT_TRUE(record.SetFieldValue(2, text));
                std::string folded = WideToUtf8(text);
                // This is the plain reference fold. Bytes of multi-byte UTF-8 characters lie
                // outside A to Z, so it leaves them alone.
                for (auto& c : folded)
                    c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
                // Setting or clearing bit 0x20 turns a letter into its other case, but also '@'
                // into '`' and '[' into '{'. A fold that went by the bit alone would match these
                // pairs, and the reference does not.
                for (const wchar_t probe : {special, wchar_t(special | 0x20), wchar_t(special & ~0x20)}) {
                    // The word runs from the start of the text up to the probe, so a match has to
                    // cross any block edge before it. It is not folded itself: 'm' finds a text
                    // with 'M', but the word 'M' is expected to find nothing.
                    std::wstring word = text.substr(0, at) + probe;
                    const bool expected = folded.find(WideToUtf8(word)) != std::string::npos;
                    EXPECT_EQ(record.MatchesSearch(word), expected) << length << " " << at << " " << int(probe);
                }
            }
        }
    }
}

TEST_F(RecordTest, SearchSeesChangesAndSurvivesPasswordChange)
{
    CRecord record;
    EXPECT_TRUE(record.SetFieldValue(0, L"first"));
    // Searching before the second write matters: nothing kept from this search may answer for the
    // old text afterwards.
    EXPECT_TRUE(record.MatchesSearch(L"first"));
    EXPECT_TRUE(record.SetFieldValue(0, L"second"));
    EXPECT_FALSE(record.MatchesSearch(L"first"));
    EXPECT_TRUE(record.MatchesSearch(L"second"));

    // Re-encipher the record's texts under a new key, as a password change does.
    const std::string raw = record.GetFieldValue(0).GetRaw();
    UserBytes rewritten;
    // The second argument enciphers under the given key while the old password is still the
    // current one. The plain texts have to be read before the master password changes.
    ASSERT_TRUE(rewritten.SetRaw(raw, "new key"));
    record.SetFieldValueBytes(0, rewritten);
    for (int i = 1; i < CRecord::kFieldCount; ++i) {
        UserBytes value;
        ASSERT_TRUE(value.SetRaw(record.GetFieldValue(i).GetRaw(), "new key"));
        record.SetFieldValueBytes(i, value);
        UserBytes label;
        ASSERT_TRUE(label.SetRaw(record.GetFieldLabelBytes(i, true).GetRaw(), "new key"));
        record.SetCustomLabelBytes(i, label);
    }
    // Only after the texts are rewritten does the password change. The search must then read them
    // under the new key, though no field has changed its text since the last search.
    master.Set("new key");
    EXPECT_TRUE(record.MatchesSearch(L"second"));
}

TEST_F(RecordTest, AttachmentFileNames)
{
    // The name is the local id in lower-case hexadecimal without leading zeros, taken as unsigned:
    // 255 gives ff, and -1 gives ffffffff instead of a minus sign.
    const struct {
        std::int32_t duid;
        const wchar_t* name;
    } cases[] = {{255, L"ff.tfa"}, {4096, L"1000.tfa"}, {0, L"0.tfa"}, {-1, L"ffffffff.tfa"}};
    for (const auto& c : cases) {
        CRecord record;
        record.SetLocalId(c.duid);
        EXPECT_EQ(record.GetAttachmentFileName(), c.name);
    }
}

TEST_F(RecordTest, CopyKeepsBookkeepingAndOwnLabelsOnlyWithCustomFields)
{
    CRecord source;
    source.SetTypeItem(&type);
    EXPECT_TRUE(source.SetFieldValue(0, L"Desc"));
    EXPECT_TRUE(source.SetNotes("notes"));
    // The label is set while custom fields are off, so the source holds it but the first copy must
    // not take it.
    EXPECT_TRUE(source.SetCustomLabel(0, L"Own"));
    source.SetViewCount(9);
    source.SetAddedTime(100);
    source.SetMergeState(2);

    CRecord target;
    // These differ from the source's 9 and 100, so a copied value would show.
    target.SetViewCount(1);
    target.SetAddedTime(5);
    target.SetViewedTime(6);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetFieldValue(0).GetText(), L"Desc");
    EXPECT_EQ(target.GetNotes().GetRaw(), "notes");
    EXPECT_EQ(target.GetTypeItem(), &type);
    EXPECT_EQ(target.GetViewCount(), 1);
    EXPECT_EQ(target.GetAddedTime(), 5);
    EXPECT_EQ(target.GetViewedTime(), 6);
    // The source's 2 is not taken over either.
    EXPECT_EQ(target.GetMergeState(), 0);
    EXPECT_EQ(target.GetFieldLabelBytes(0, true).GetText(), L"Field 1"); // source has no custom fields

    // The label itself is unchanged; the flag alone makes the second copy take it.
    source.SetHasCustomFields(true);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetFieldLabelBytes(0, true).GetText(), L"Own");
}

TEST_F(RecordTest, AddedTimeFromTheDateField)
{
    // The clock stands at 1600000000 seconds, the result wherever the field holds no real date:
    // empty, a plain word or a day that does not exist.
    CScopedFakeTime time(1'600'000'000'000'000'000);
    // Midnight on January 5 is 1388880000, and 10:00 adds 36000 to give 1388916000. Applying the
    // +0100 would have taken 3600 off again.
    const struct {
        const wchar_t* date;
        std::int32_t added;
    } cases[] = {
        {L"January 05, 2014", 1388880000},
        {L"January 05,2014", 1388880000},
        {L"2014-01-05 10:00:00 +0100", 1388916000}, // on the calendar, offset not applied
        {L"", 1600000000},
        {L"tomorrow", 1600000000},
        {L"February 30, 2014", 1600000000},
    };
    for (const auto& c : cases) {
        CRecord record;
        EXPECT_TRUE(record.SetFieldValue(CRecord::kDateField, c.date));
        record.DeriveAddedTime();
        EXPECT_EQ(record.GetAddedTime(), c.added) << c.date;
    }
}

namespace {

class AttachmentTest : public RecordTest {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        files = fs::temp_directory_path() / ("tw-files-" + std::to_string(::getpid()));
        fs::create_directories(files);
        (void)CAppPrefMgr::GetInstance(); // installs its own folder first
        SetAttachmentFolderProvider([this] { return files; });
        // The source lies beside the attachment folder, so removing that folder does not remove it
        // and TearDown has to delete it separately.
        source = files.parent_path() / ("tw-source-" + std::to_string(::getpid()) + ".txt");
        // 5001 is not a multiple of eight, so storing the file has to pad it, here by 7 bytes to
        // 5008.
        WriteBytes(source, 5001);
    }
    void TearDown() override
    {
        // The provider holds this fixture's address, so it has to go before the fixture does.
        SetAttachmentFolderProvider(nullptr);
        fs::remove_all(files);
        fs::remove(source);
    }
    static std::string WriteBytes(const fs::path& path, std::size_t size)
    {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = char('a' + i % 26);
        // The unnamed stream is closed at the end of the statement, so the file is complete when
        // the method returns.
        std::ofstream(path, std::ios::binary) << content;
        return content;
    }
    // A missing file reads as an empty string here, so tests check existence separately where it
    // matters.
    static std::string ReadAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path files;
    fs::path source;
};

} // namespace

TEST_F(AttachmentTest, AttachStoresAnEncipheredCopyAndRemoveDeletesIt)
{
    CRecord record;
    record.SetLocalId(0x2A);
    ASSERT_TRUE(record.AttachFile(source));
    EXPECT_TRUE(fs::exists(source)); // not in the temporary folder: kept
    EXPECT_EQ(record.GetAttachmentName().GetText(), source.filename().wstring());
    const std::string key = record.GetAttachmentKey().GetRaw();
    ASSERT_EQ(key.size(), 19u);
    const fs::path stored = files / "2a.tfa";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(fs::file_size(stored), 5008u);
    EXPECT_TRUE(record.HasAttachment());

    // Deciphering with the key read back from the record shows that the record keeps the very key
    // the file was made with.
    CAttachmentCipher cipher(key, "2a.tfa");
    const fs::path plain = files / "plain";
    ASSERT_TRUE(cipher.DecryptToFile(plain)) << cipher.LastError();
    EXPECT_EQ(ReadAll(plain), ReadAll(source) + std::string(7, '\0')); // zero padding is part of the format

    EXPECT_TRUE(record.RemoveAttachment());
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_FALSE(record.HasAttachment());
    EXPECT_EQ(record.GetAttachmentKey().GetRaw(), "");
}

// A failed attach leaves the record's name, key and file as they were, and
// keeps the source, also one in the temporary folder.
TEST_F(AttachmentTest, FailedAttachChangesNothingAndKeepsTheSource)
{
    CRecord record;
    record.SetLocalId(7);
    // A first attachment that works gives the record something to lose in the failures below.
    ASSERT_TRUE(record.AttachFile(source));
    const auto name = record.GetAttachmentName().Vector();
    const auto key = record.GetAttachmentKey().Vector();
    const std::string stored = ReadAll(files / "7.tfa");

    // A source in this folder is deleted after a successful attach, so here a failed one could
    // lose it.
    const fs::path temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    // With an empty path the names below would be relative and land in the working directory.
    ASSERT_FALSE(temp.empty());
    const fs::path unreadable = temp / "unreadable.bin";
    fs::create_directory(unreadable); // exists, but is no file to read
    const fs::path copy = temp / "copy.bin";
    WriteBytes(copy, 10);
    // The rows fail for different reasons: no source at all, a source that exists but cannot be
    // read, and a readable one without a password to encipher the record's texts.
    const struct {
        const char* what;
        fs::path path;
        bool withPassword;
    } failures[] = {
        {"missing source", files / "missing.pdf", true},
        {"unreadable temporary source", unreadable, true},
        {"no master password", copy, false},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        if (!failure.withPassword)
            master.Clear();
        EXPECT_FALSE(record.AttachFile(failure.path));
        // Set in every row, so that the checks and the next row have a password again after the
        // one that clears it.
        master.Set("master password");
        EXPECT_EQ(record.GetAttachmentName().Vector(), name);
        EXPECT_EQ(record.GetAttachmentKey().Vector(), key);
        EXPECT_EQ(ReadAll(files / "7.tfa"), stored);
    }
    EXPECT_TRUE(fs::is_directory(unreadable));
    EXPECT_TRUE(fs::exists(copy));
    // TearDown clears only the attachment folder and the first source, so this directory is
    // removed by hand.
    fs::remove(unreadable);

    // A temporary copy goes once it is stored.
    ASSERT_TRUE(record.AttachFile(copy));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(record.GetAttachmentName().GetText(), L"copy.bin");
}

TEST_F(AttachmentTest, DeletingARecordRemovesItsAttachment)
{
    // The owner is declared before the list, so it is destroyed after it and the list's pointers
    // never outlive the records.
    CItemOwner owner;
    CRecordList list;
    list.SetOwner(&owner);
    auto* record = owner.Create<CRecord>();
    record->SetLocalId(0x100);
    ASSERT_TRUE(record->AttachFile(source));
    list.AddItem(record);
    ASSERT_TRUE(fs::exists(files / "100.tfa"));
    // Deleting marks the record and drops its file but does not destroy the object, so the pointer
    // can still be read below.
    list.DeleteRecord(record);
    EXPECT_TRUE(record->IsDeleted());
    EXPECT_FALSE(fs::exists(files / "100.tfa"));
    EXPECT_FALSE(record->HasAttachment());
}

// Loaded labels are kept as the record's own if it has custom fields or if they differ from what
// it would show anyway. Otherwise they stay shared, and a later rename in the type reaches them.
TEST_F(RecordTest, LoadedLabelsAreSharedOnlyWhenTheyEqualWhatTheRecordShows)
{
    std::array<UserBytes, CRecord::kFieldCount> typeNames, defaults, changed;
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        typeNames[std::size_t(i)] = type.GetFieldName(i);
        ASSERT_TRUE(defaults[std::size_t(i)].SetRaw("Field " + std::to_string(i + 1)));
    }
    // One differing label makes the record keep the whole set: label 2 still equals the type's
    // name, yet it no longer follows the rename.
    changed = typeNames;
    ASSERT_TRUE(changed[4].SetRaw("Old name"));
    const struct {
        const char* name;
        bool typed, custom;
        const std::array<UserBytes, CRecord::kFieldCount>& labels;
        bool holdsOwn;
        bool followsRename; // own label 2 after the type's field is renamed
    } cases[] = {
        {"type's names", true, false, typeNames, false, true},
        {"one differs", true, false, changed, true, false},
        {"custom equal to the type's", true, true, typeNames, true, false},
        {"untyped defaults", false, false, defaults, false, false},
        {"untyped, the type's names", false, false, typeNames, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row renames fields in its own copy of the type, so no row sees another's changes.
        // The copy is declared before the record and outlives it.
        CTypeItem renamed(type);
        CRecord record;
        record.SetTypeItem(c.typed ? &renamed : nullptr);
        record.SetHasCustomFields(c.custom);
        // The type and the custom flag have to be set first, because they decide what the labels
        // are compared with.
        record.LoadLabels(c.labels);
        EXPECT_EQ(record.HoldsOwnLabels(), c.holdsOwn);
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            EXPECT_EQ(record.GetFieldLabelBytes(i, true).GetRaw(), c.labels[std::size_t(i)].GetRaw()) << i;
        ASSERT_TRUE(renamed.SetFieldName(2, L"Secret"));
        EXPECT_EQ(record.GetFieldLabelBytes(2, true).GetText(), c.followsRename ? L"Secret" : c.labels[2].GetText());
        // Without custom fields the type's name is shown even if the record holds other labels, as
        // in the row with one differing.
        if (c.typed && !c.custom) {
            EXPECT_EQ(record.GetFieldLabelBytes(2).GetText(), L"Secret");
        }

        // Once custom, the labels are the record's own and stay.
        record.SetHasCustomFields(true);
        // Read after the flag is set, since the flag can change which label shows; from then on a
        // rename must not reach it.
        const auto shown = record.GetFieldLabelBytes(2).GetText();
        ASSERT_TRUE(renamed.SetFieldName(2, L"Later"));
        EXPECT_EQ(record.GetFieldLabelBytes(2).GetText(), shown);
    }
}

TEST_F(RecordTest, EmptyValuesReadEmptyBeforeAndAfterWrites)
{
    CRecord record;
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        EXPECT_FALSE(record.GetFieldValue(i).IsEmpty());
        EXPECT_EQ(record.GetFieldValue(i).GetText(), L"");
    }
    ASSERT_TRUE(record.SetFieldValue(3, L"three"));
    // Writing an empty text over a real one must leave nothing of it to read.
    ASSERT_TRUE(record.SetFieldValue(3, L""));
    EXPECT_EQ(record.GetFieldValue(3).GetText(), L"");
    ASSERT_TRUE(record.SetFieldValue(4, L"four"));
    CRecord copy(record);
    EXPECT_EQ(copy.GetFieldValue(4).GetText(), L"four");
    EXPECT_EQ(copy.GetFieldValue(5).GetText(), L"");
    // Clearing also works on a copy, and "four" must be gone from it.
    ASSERT_TRUE(copy.ClearFieldValues());
    EXPECT_EQ(copy.GetFieldValue(4).GetText(), L"");
    // Without a type the default labels show, under whichever key is current.
    EXPECT_EQ(copy.GetFieldLabelBytes(9).GetText(), L"Field 10");
    // Nothing is re-enciphered for this key, so what is read below must not depend on the old one.
    // That holds for default labels and cleared values.
    master.Set("another key");
    EXPECT_EQ(copy.GetFieldLabelBytes(9).GetText(), L"Field 10");
    EXPECT_EQ(copy.GetFieldValue(0).GetText(), L"");
}
