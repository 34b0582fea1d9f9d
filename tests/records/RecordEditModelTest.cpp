/*
 * Drives the record form's model against a real vault file built anew for each fixture test, and
 * compares what the model shows, keeps in memory and writes to disk. A test shows a record or
 * starts a new one, collects the form's content as row texts, alters those and hands them to the
 * save; discards and failed writes are followed the same way. Plain rule functions are tested
 * first, without a vault. The session's reload flag outlives a single test, so it is cleared after
 * each. Later tests play a sync that reloads, deletes or awaits data while an edit is open.
 */
#include "records/RecordEditModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/DateTimeOffset.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/AttachmentRowModel.h"
#include "records/IconKeywordTable.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FileText.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace {

// Numbers of a type and a category that the fixture vault must contain. Lookups by type and the
// defaults expected for new records depend on them.
const UID kWebLogins = MakeUidFromNumber(18);
const UID kPersonal = MakeUidFromNumber(52);

class RecordEditModelTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the database and
    // the model without checking them. The hook counts calls in sends, which lets a test tell a
    // save that went through (one call) from a refused or failed one (none).
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        db = GetCurrentDatabase();
        model = std::make_unique<CRecordEditModel>(db, CRecordEditModel::Hooks{[this] { ++sends; }});
    }
    // The flag sits in a singleton, so a value left at 1 would make the next test's first save or
    // discard reload. The model goes before the fixture's own database pointer, and both before
    // the release, so that nothing held here still refers to the vault at that point.
    void TearDown() override
    {
        CSessionState::GetInstance().reloadAfterEdit = 0;
        model.reset();
        db.reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // The first live record of a type (null: any) with or without an attachment.
    CRecord* Find(const UID* type, bool attachment = false) const
    {
        // Walks the list in its stored order and returns the first match, so repeated calls give
        // the same record until the list or a record's state changes. Deleted records are skipped;
        // null means no match, which callers check where the fixture may not supply one.
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i) {
            CRecord* r = list.GetRecordAt(i);
            if (!r->IsDeleted() && (type == nullptr || r->GetTypeUid() == *type) && r->HasAttachment() == attachment)
                return r;
        }
        return nullptr;
    }
    // The rows as the form fills them in edit mode.
    RowTexts Rows() const
    {
        // Reads back what the model shows now, so an unaltered result must count as no change.
        // Call it after Show or a start method, as its content comes from the model and not from a
        // record.
        RowTexts rows;
        rows.description = model->Description();
        // Rows count from 1 and the arrays from 0: row 2 lands in values[1] and belongs to the
        // record's field 2, since field 0 is the description.
        for (int i = 1; i <= kFieldRows; ++i) {
            const FieldRowShown shown = model->FieldRow(i);
            rows.labels[static_cast<std::size_t>(i - 1)] = shown.label;
            rows.values[static_cast<std::size_t>(i - 1)] = shown.value;
            rows.masked[static_cast<std::size_t>(i - 1)] = shown.masked;
        }
        // Notes pass through the same line end conversion as in the edit control; without it a
        // stored "\r" would differ from the "\n" the form holds.
        rows.notes = EditLineEnds(model->Notes());
        rows.attachmentName = model->AttachmentName();
        return rows;
    }
    // The rows after Attach File chose a new file.
    RowTexts RowsAttachingAFile() const
    {
        const fs::path replacement = GetTempFolder() / "replacement.txt";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a save reads the file.
        std::ofstream(replacement) << "another file";
        RowTexts rows = Rows();
        rows.pendingFile = replacement;
        rows.attachmentName = L"replacement.txt";
        rows.attachmentChanged = true;
        return rows;
    }
    // Makes every later write of a record row fail, as a full disk would.
    void FailRecordWrites() const
    {
        // The trigger stays in the vault file for the rest of the test, so later saves in it fail
        // as well. It fires on inserts, and the tests expect the save of an existing record to be
        // stopped by it too.
        const std::string sql = "CREATE TRIGGER fail_insert BEFORE INSERT ON RECORDSTABLE BEGIN SELECT RAISE(ABORT, "
                                "'refused'); END;";
        // The command-line tool must be installed where the tests run. The path is in single
        // quotes and the statement in double quotes, which lets the statement keep its own single
        // quotes around 'refused'.
        const std::string command = "sqlite3 '" + db->GetPath().string() + "' \"" + sql + "\"";
        // In a helper, a fatal assertion returns from the helper alone; the calling test goes on
        // but is still marked as failed.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // What the file holds for a record: a second vault object loads it.
    std::wstring StoredValue(std::int32_t duid, int index) const
    {
        // Loading through a separate object keeps the vault's in-memory lists out of the answer,
        // so text that was changed but not written doesn't show up here.
        CDatabaseObj other(db->GetPath());
        other.SetMasterPassword(kFixturePassword);
        // EXPECT is used because the fatal form can't stand in a function that returns a value. A
        // record that isn't found gives "<missing>", which fails the caller's comparison with a
        // readable text.
        EXPECT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        const CRecord* r = other.GetRecordList().FindByDUID(duid);
        return r != nullptr ? r->GetFieldValue(index).GetText() : L"<missing>";
    }

    // Being a member, it is in place before SetUp runs and goes after TearDown, so messages raised
    // in either are recorded as well.
    CScopedRecordingUI ui;
    std::shared_ptr<CDatabaseObj> db;
    std::unique_ptr<CRecordEditModel> model;
    int sends = 0;
};

TEST(RecordEditRulesTest, FieldRowsShowMaskedEmptyAndUnnamedFields)
{
    struct Case {
        const char* name;
        std::wstring label, value;
        bool masked, editing, showAll;
        bool shown;
        std::wstring label2, value2;
    };
    // The mask is four asterisks although "s3cret" has six characters. An empty masked field has
    // no row in view but gets one during an edit, where a value can be typed into it.
    const Case cases[] = {
        {"masked in view", L"Password", L"s3cret", true, false, false, true, L"Password", L"****"},
        {"masked with every password shown", L"Password", L"s3cret", true, false, true, true, L"Password", L"s3cret"},
        {"masked during an edit", L"Password", L"s3cret", true, true, false, true, L"Password", L"s3cret"},
        {"masked and empty in view: no row", L"PIN", L"", true, false, false, false, L"PIN", L""},
        {"masked and empty during an edit", L"PIN", L"", true, true, false, true, L"PIN", L""},
        {"unnamed field", L"", L"x", false, false, false, true, L"Field 3", L"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 2 with an empty label reads "Field 3": the number shown is the row number plus one,
        // as the description counts as the first field.
        const FieldRowShown row = ShowFieldRow(2, c.label, c.value, c.masked, c.editing, c.showAll);
        EXPECT_EQ(row.shown, c.shown);
        EXPECT_EQ(row.label, c.label2);
        EXPECT_EQ(row.value, c.value2);
    }
}

TEST(RecordEditRulesTest, ToolbarAndLineEnds)
{
    // The first argument is the edit mode. While it is set, save and cancel replace the commands
    // that act on the whole record; in view the second argument decides on makeLocal, offered with
    // 1 and not with 3, while trash stays with 3.
    const ToolbarShown editing = ToolbarForMode(true, 1);
    EXPECT_TRUE(editing.save && editing.cancel);
    EXPECT_FALSE(editing.makeLocal || editing.duplicate || editing.share || editing.trash);
    EXPECT_TRUE(ToolbarForMode(false, 1).makeLocal);
    EXPECT_FALSE(ToolbarForMode(false, 3).makeLocal);
    EXPECT_TRUE(ToolbarForMode(false, 3).trash);

    // Each of the three line end forms becomes one break. "\r\n" must be taken as a pair: handled
    // one character at a time, "a\r\nb" would gain an empty line, and storing "c\r\n" would double
    // its "\r".
    EXPECT_EQ(EditLineEnds(L"a\r\nb\rc\nd"), L"a\nb\nc\nd");
    EXPECT_EQ(StoredLineEnds(L"a\nb\rc\r\n"), L"a\r\nb\r\nc\r\n");
}

TEST_F(RecordEditModelTest, TheStarDuringAnEditIsSavedWithItOrDroppedWithIt)
{
    CRecord* record = nullptr;
    const CRecordList& list = db->GetRecordList();
    for (int i = 0; i < list.GetCount() && record == nullptr; ++i)
        if (CRecord* r = list.GetRecordAt(i); !r->IsDeleted() && !r->IsFavorite())
            record = r;
    // The test needs two different live records: one that isn't a favourite, and the first without
    // an attachment. Were they the same, moving to the other one would not leave the edit.
    ASSERT_NE(record, nullptr);
    CRecord* other = Find(nullptr);
    ASSERT_NE(other, record);

    // The star shows the edit's flag; the listed record keeps its own until
    // the save. Dropped by Cancel, and by leaving for another record unasked.
    model->Show(record, true);
    model->ToggleFavourite();
    EXPECT_TRUE(model->GetShown()->IsFavorite());
    EXPECT_FALSE(record->IsFavorite());
    // Rows() returns just what the model shows, so the difference found here can come from the
    // star alone.
    EXPECT_TRUE(model->HasChanges(Rows()));
    model->Discard();
    EXPECT_FALSE(model->GetShown()->IsFavorite());
    EXPECT_FALSE(record->IsFavorite());
    model->Show(record, true);
    model->ToggleFavourite();
    model->Show(other, false);
    model->Show(record, false);
    EXPECT_FALSE(model->GetShown()->IsFavorite());
    EXPECT_FALSE(record->IsFavorite());
    // Viewing, the frame writes the flag itself.
    model->ToggleFavourite();
    EXPECT_FALSE(record->IsFavorite());

    // Saved with the edit: the file has it.
    model->Show(record, true);
    model->ToggleFavourite();
    ASSERT_TRUE(model->Save(Rows()));
    // A discard after a successful save must not take the flag back, as no edit is open any more.
    model->Discard();
    EXPECT_TRUE(record->IsFavorite());
    // A second database object reads the file, which shows that the flag was written and not
    // merely set on the listed record.
    CDatabaseObj stored(db->GetPath());
    stored.SetMasterPassword(kFixturePassword);
    ASSERT_EQ(stored.Load(), CDatabaseObj::kLoadOk);
    EXPECT_TRUE(stored.GetRecordList().FindByDUID(record->GetLocalId())->IsFavorite());
    // The discards and the toggle in view above added no call; the one count belongs to the save.
    EXPECT_EQ(sends, 1);
}

// Both conditions are needed: the type must be the web login type and the address in field 3 must
// contain a dot. "localhost" fails the second, and a record of type 19 fails the first even with a
// full address.
TEST_F(RecordEditModelTest, LoginShowsForWebLoginsWithADottedAddress)
{
    CRecord* login = Find(&kWebLogins);
    ASSERT_NE(login, nullptr);
    const UID other = MakeUidFromNumber(19);
    CRecord* notLogin = Find(&other);
    ASSERT_NE(notLogin, nullptr);
    struct Case {
        CRecord* record;
        std::wstring address;
        bool login;
    };
    for (const Case& c : {Case{login, L"https://example.org", true}, Case{login, L"localhost", false},
                          Case{notLogin, L"https://example.org", false}}) {
        // Copying character by character to a narrow string is enough because the addresses in the
        // cases are plain ASCII.
        SCOPED_TRACE(std::string(c.address.begin(), c.address.end()));
        ASSERT_TRUE(c.record->SetFieldValue(3, c.address));
        EXPECT_EQ(IsLoginShown(*c.record), c.login);
    }
}

TEST_F(RecordEditModelTest, ViewHidesEmptyRowsAndLastModifiedFollowsTheDate)
{
    CRecord* record = Find(&kWebLogins);
    ASSERT_TRUE(record->SetFieldValue(5, L""));
    model->Show(record, false);
    EXPECT_FALSE(model->FieldRow(5).shown);
    // Field 9 holds the date of the last change as text, and the line is that text behind a fixed
    // lead. With the field empty the whole line is empty, so no lead stands without a date.
    EXPECT_EQ(model->LastModifiedText(), L"Last modified on " + record->GetFieldValue(9).GetText());
    // The same empty field 5 has a row now, since hiding it during an edit would leave no place to
    // enter a value.
    model->Show(record, true);
    EXPECT_TRUE(model->FieldRow(5).shown);
    ASSERT_TRUE(record->SetFieldValue(9, L""));
    model->Show(record, false);
    EXPECT_EQ(model->LastModifiedText(), L"");
}

TEST_F(RecordEditModelTest, ChangesAreSeenInOrderAndALabelTypedOverAnUnnamedOneIsOne)
{
    CRecord* record = Find(&kWebLogins);
    ASSERT_TRUE(record->SetNotes("one\rtwo"));
    model->Show(record, true);
    // The edit gives "\n" back for the stored lone "\r".
    EXPECT_FALSE(model->HasChanges(Rows()));

    struct Case {
        const char* name;
        std::function<void(RowTexts&)> change;
        bool changed;
    };
    // Each case changes one thing on freshly read rows, so a result can't come from an earlier
    // case. The last one turns the break into "\r\n" and still counts as unchanged, because notes
    // are compared without regard to the kind of line end.
    const Case cases[] = {
        {"description", [](RowTexts& r) { r.description += L"!"; }, true},
        {"value", [](RowTexts& r) { r.values[1] = L"other"; }, true},
        {"named label", [](RowTexts& r) { r.labels[0] = L"Login"; }, true},
        {"mask", [](RowTexts& r) { r.masked[0] = !r.masked[0]; }, true},
        {"notes", [](RowTexts& r) { r.notes = L"one"; }, true},
        {"attachment", [](RowTexts& r) { r.attachmentChanged = true; }, true},
        {"notes line ends", [](RowTexts& r) { r.notes = L"one\r\ntwo"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowTexts rows = Rows();
        c.change(rows);
        EXPECT_EQ(model->HasChanges(rows), c.changed);
    }

    // A type whose field name is empty: its row reads "Field %d", which is
    // no change; a label typed there is one (left unsaved it would be lost).
    CTypeItem* type = record->GetTypeItem();
    ASSERT_TRUE(type->SetFieldName(7, L""));
    model->Show(record, true);
    EXPECT_EQ(model->FieldRow(7).label, L"Field 8");
    RowTexts rows = Rows();
    EXPECT_FALSE(model->HasChanges(rows));
    rows.labels[6] = L"Anything";
    EXPECT_TRUE(model->HasChanges(rows));

    EXPECT_TRUE(model->ChooseCategory(UID{}));
    // The rows are read again and match the model, so the choice of a category must be tracked
    // apart from the row texts.
    EXPECT_TRUE(model->HasChanges(Rows()));
}

// A refused save leaves the edit open, shows one message and never reaches the hook. Message 28
// answers a description that is blank after trimming, 260 a tag in a text, and 0 carries its
// wording as the first argument.
TEST_F(RecordEditModelTest, ChecksRefuseInOrderWithTheirMessages)
{
    model->Show(Find(&kWebLogins), true);
    struct Case {
        const char* name;
        std::function<void(RowTexts&)> change;
        std::vector<int> ids;
        std::wstring text;
    };
    const Case cases[] = {
        {"blanks only", [](RowTexts& r) { r.description = L"  \t "; }, {28}, L""},
        {"tag in the description", [](RowTexts& r) { r.description = L"<script>x"; }, {260}, L""},
        {"tag in a label of an empty value",
         [](RowTexts& r) {
             // Index 4 is row 5. Its value is emptied to show that a label is checked for tags
             // even when there is no value beside it.
             r.labels[4] = L"<iframe";
             r.values[4] = L"";
         },
         {260},
         L""},
        {"value without label",
         [](RowTexts& r) {
             // Index 2 is row 3, which the message calls field 4, by the same plus-one numbering
             // as the labels of unnamed fields.
             r.labels[2] = L"";
             r.values[2] = L"v";
         },
         {0},
         L"Field label cannot be empty if it has value. Please enter label for field 4"},
        {"tag in a value", [](RowTexts& r) { r.values[0] = L"&lt;script"; }, {260}, L""},
        {"tag in the notes", [](RowTexts& r) { r.notes = L"<object"; }, {260}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder gathers messages over the whole test; without clearing it, the ids of
        // earlier cases would be compared too.
        ui->messages.clear();
        RowTexts rows = Rows();
        c.change(rows);
        EXPECT_FALSE(model->Save(rows));
        EXPECT_EQ(ui->MessageIds(), c.ids);
        if (!c.text.empty()) {
            EXPECT_EQ(ui->messages.at(0).args.at(0), c.text);
        }
        EXPECT_TRUE(model->IsEditing());
    }
    EXPECT_EQ(sends, 0);
}

TEST_F(RecordEditModelTest, SaveStoresTrimmedTextTheDateAndTheTypeChoice)
{
    CRecord* record = Find(&kWebLogins);
    const std::int32_t duid = record->GetLocalId();
    model->Show(record, true);
    RowTexts rows = Rows();
    rows.description = L"  Harbour bank  ";
    rows.values[1] = L"new secret";

    // Another type keeps the typed values; "Unfiled" leaves the record untyped.
    const UID bank = MakeUidFromNumber(19);
    // The return value tells whether the choice changed anything: the record has this type
    // already, so the first call gives false and the next two give true.
    EXPECT_FALSE(model->ChooseType(kWebLogins));
    EXPECT_TRUE(model->ChooseType(bank));
    EXPECT_EQ(model->GetIconId(), db->GetTypesList().FindByUID(bank)->GetIconId());
    EXPECT_TRUE(model->ChooseType(UID{}));
    // Without a type there are no field names, so labels fall back to numbers: index 0 is row 1
    // and reads "Field 2".
    EXPECT_EQ(model->TypeLabels()[0], L"Field 2");
    // The labels follow the new choice while the typed values stay in the rows; the model gives
    // out labels but leaves it to the caller to put them in.
    rows.labels = model->TypeLabels();
    ASSERT_TRUE(model->Save(rows));

    CDateTimeOffset now;
    now.Reset(CDateTimeOffset::kResetNow);
    EXPECT_EQ(record->GetFieldValue(0).GetText(), L"Harbour bank");
    EXPECT_EQ(record->GetFieldValue(9).GetText(), Utf8ToWide(now.FormatLong()));
    EXPECT_TRUE(UidIsZero(record->GetTypeUid()));
    EXPECT_EQ(record->GetTypeItem(), nullptr);
    // A local change has to clear the synced mark, the same state a newly saved record is in.
    EXPECT_FALSE(record->IsSynced());
    EXPECT_FALSE(model->IsEditing());
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(StoredValue(duid, 0), L"Harbour bank");
    // What was typed in values[1] is found in field 2 of the file, so the change of type did not
    // move or drop it.
    EXPECT_EQ(StoredValue(duid, 2), L"new secret");
}

// The record in memory must not run ahead of the file. If it kept the new text after a failed
// write, the list would show something that a reload takes away again.
TEST_F(RecordEditModelTest, FailedWriteLeavesMemoryAndFileAsTheyWere)
{
    CRecord* record = Find(&kWebLogins);
    const std::int32_t duid = record->GetLocalId();
    const std::wstring before = record->GetFieldValue(0).GetText();
    model->Show(record, true);
    RowTexts rows = Rows();
    rows.description = L"Changed";
    FailRecordWrites();
    EXPECT_FALSE(model->Save(rows));
    EXPECT_EQ(record->GetFieldValue(0).GetText(), before);
    EXPECT_EQ(StoredValue(duid, 0), before);
    EXPECT_TRUE(model->IsEditing());
    EXPECT_EQ(sends, 0);

    // A new record whose insert fails stays with the form.
    model->StartNewRecord(*CAppPrefMgr::GetInstance()->GetPrefs());
    rows = Rows();
    rows.description = L"Fresh";
    // Counted after the start, so the comparison covers the failed insert itself: the unsaved
    // record must not appear in the list.
    const int count = db->GetRecordList().GetCount();
    EXPECT_FALSE(model->Save(rows));
    EXPECT_TRUE(model->IsNewRecord());
    EXPECT_EQ(db->GetRecordList().GetCount(), count);
}

// File and key belong together: the old bytes can't be read with a new key, nor new bytes with the
// old one. A failed write must therefore leave both, and no file with the added ".new" ending may
// stay behind.
TEST_F(RecordEditModelTest, FailedWriteKeepsTheOldAttachmentFileAndKey)
{
    CRecord* record = Find(nullptr, true);
    ASSERT_NE(record, nullptr);
    const fs::path file = GetAttachmentFolder() / WideToPath(record->GetAttachmentFileName());
    const std::string oldBytes = ReadWholeFile(file);
    const std::string oldKey = record->GetAttachmentKey().GetRaw();

    model->Show(record, true);
    RowTexts rows = RowsAttachingAFile();
    FailRecordWrites();
    EXPECT_FALSE(model->Save(rows));
    EXPECT_EQ(ReadWholeFile(file), oldBytes);
    EXPECT_EQ(record->GetAttachmentKey().GetRaw(), oldKey);
    EXPECT_FALSE(fs::exists(file.string() + ".new"));

    // Deleting the attachment: the file stays as long as the row names it.
    rows = Rows();
    rows.attachmentName.clear();
    rows.attachmentChanged = true;
    EXPECT_FALSE(model->Save(rows));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(record->HasAttachment());
}

TEST_F(RecordEditModelTest, AttachingReplacesTheFileUnderANewKeyOnlyAfterTheWrite)
{
    CRecord* record = Find(nullptr, true);
    const fs::path file = GetAttachmentFolder() / WideToPath(record->GetAttachmentFileName());
    const std::string oldKey = record->GetAttachmentKey().GetRaw();
    model->Show(record, true);
    RowTexts rows = RowsAttachingAFile();
    ASSERT_TRUE(model->Save(rows));
    // A replaced attachment gets a fresh key instead of using the old one for different content.
    EXPECT_NE(record->GetAttachmentKey().GetRaw(), oldKey);
    EXPECT_EQ(record->GetAttachmentName().GetText(), L"replacement.txt");
    const fs::path plain = GetTempFolder() / "check.txt";
    // Deciphering with the record's present key shows that the stored file and the key match after
    // the exchange.
    ASSERT_TRUE(DecipherAttachment(*record, plain));
    // "another file" is 12 characters long, so only that beginning is compared and whatever might
    // follow it doesn't matter here.
    EXPECT_EQ(ReadWholeFile(plain).substr(0, 12), "another file");
    fs::remove(plain);

    // Removed: the file goes with the row that no longer names it.
    model->Show(record, true);
    rows = Rows();
    // Emptying the name is enough for the save to remove the attachment; the changed mark is not
    // set in this case.
    rows.attachmentName.clear();
    ASSERT_TRUE(model->Save(rows));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(record->HasAttachment());
}

TEST_F(RecordEditModelTest, AFileThatGrewPastTheLimitIsRefusedAtSave)
{
    CRecord* record = Find(&kWebLogins);
    const fs::path big = GetTempFolder() / "big.bin";
    // One byte more than allowed, which checks the exact edge. The size is tested again at the
    // save because a file can grow between being chosen and being read.
    std::ofstream(big, std::ios::binary) << std::string(kAttachmentSizeLimit + 1, 'x');
    model->Show(record, true);
    RowTexts rows = Rows();
    rows.pendingFile = big;
    rows.attachmentName = L"big.bin";
    rows.attachmentChanged = true;
    EXPECT_FALSE(model->Save(rows));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{24});
    // The refusal comes before the record is touched: it has neither a name nor a file from the
    // attempt.
    EXPECT_FALSE(record->HasAttachment());
    fs::remove(big);
}

TEST_F(RecordEditModelTest, NewRecordsFollowTheStoredFilters)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // With neither filter set, a new record gets the default category and type, numbers 52 and 18.
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
    const CRecord* record = model->StartNewRecord(*prefs);
    EXPECT_EQ(record->GetCategoryUid(), kPersonal);
    EXPECT_EQ(record->GetTypeUid(), kWebLogins);
    EXPECT_TRUE(model->IsEditing());
    EXPECT_TRUE(model->IsNewRecord());

    // Favourites is a filter but no category, so its UID must not end up in the record; the
    // category stays zero and the type keeps its default.
    prefs->SetCategoryFilter(kFavoritesFilterUid);
    record = model->StartNewRecord(*prefs);
    EXPECT_TRUE(UidIsZero(record->GetCategoryUid()));
    EXPECT_EQ(record->GetCategoryItem(), nullptr);
    EXPECT_EQ(record->GetTypeUid(), kWebLogins);

    RowTexts rows = Rows();
    rows.description = L"Brand new";
    const int count = db->GetRecordList().GetCount();
    ASSERT_TRUE(model->Save(rows));
    EXPECT_FALSE(model->IsNewRecord());
    EXPECT_EQ(db->GetRecordList().GetCount(), count + 1);
    // The model must go on with the very object that the list now holds. The local id is given at
    // the save and is then not zero.
    EXPECT_EQ(db->GetRecordList().FindByDUID(model->GetRecord()->GetLocalId()), model->GetRecord());
    EXPECT_NE(model->GetRecord()->GetLocalId(), 0);
}

TEST_F(RecordEditModelTest, DuplicateGetsItsOwnAttachmentAndADiscardLeavesNoPlainFile)
{
    const CRecord* source = Find(nullptr, true);
    const std::string sourceKey = source->GetAttachmentKey().GetRaw();
    fs::path plain;
    // The second argument is filled with the path of a readable copy of the attachment in the
    // temporary folder. That copy is plain text on disk, so each way out of the edit has to delete
    // it.
    const CRecord* copy = model->StartDuplicate(*source, plain);
    EXPECT_EQ(copy->GetFieldValue(0).GetText(), source->GetFieldValue(0).GetText() + L" Copy");
    EXPECT_EQ(model->AttachmentName(), source->GetAttachmentName().GetText());
    ASSERT_TRUE(fs::exists(plain));
    EXPECT_EQ(plain.parent_path(), GetTempFolder());
    model->Discard();
    EXPECT_FALSE(fs::exists(plain));
    // A duplicate that was never saved has no record to fall back to, so the model is left with
    // none.
    EXPECT_EQ(model->GetRecord(), nullptr);

    (void)model->StartDuplicate(*source, plain);
    RowTexts rows = Rows();
    // The form hands the readable copy back as the pending file; the save enciphers it under a new
    // key and then deletes it. Source and duplicate thus share neither file nor key, and removing
    // one attachment can't harm the other.
    rows.pendingFile = plain;
    ASSERT_TRUE(model->Save(rows));
    const CRecord* saved = model->GetRecord();
    EXPECT_NE(saved->GetLocalId(), source->GetLocalId());
    EXPECT_NE(saved->GetAttachmentKey().GetRaw(), sourceKey);
    EXPECT_TRUE(fs::exists(GetAttachmentFolder() / WideToPath(saved->GetAttachmentFileName())));
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(source->GetAttachmentKey().GetRaw(), sourceKey);
}

TEST_F(RecordEditModelTest, IconIsSuggestedOnlyWhenNotChosenAndTheTextChanged)
{
    CIconKeywordTable keywords;
    // Each line holds an icon id and a keyword, so a description containing "library" leads to
    // icon 77.
    keywords.LoadCsv("77,library\n");
    CRecord* record = Find(&kWebLogins);
    model->Show(record, true);
    const int shown = model->GetIconId();
    // The text equals the stored description, so the icon stays; merely opening an edit must not
    // swap it.
    EXPECT_EQ(model->SuggestIcon(record->GetFieldValue(0).GetText(), keywords), shown);
    EXPECT_EQ(model->SuggestIcon(L"City library card", keywords), 77);
    // Showing the record again starts a fresh edit. The icon picked by hand then wins over the
    // keyword that gave 77 a moment ago.
    model->Show(record, true);
    model->ChooseIcon(5);
    EXPECT_EQ(model->SuggestIcon(L"City library card", keywords), 5);
}

// The caller passes the text on screen. For masked row 2 the model answers with the stored value,
// while for row 1 the passed text comes back, though the record never held "shown". A password
// that really is four asterisks is copied as such.
TEST_F(RecordEditModelTest, CopyGivesTheClearValueOfAMaskedRow)
{
    CRecord* record = Find(&kWebLogins);
    ASSERT_TRUE(record->SetFieldValue(2, L"clear text"));
    model->Show(record, false);
    EXPECT_EQ(model->CopyText(2, L"****"), L"clear text");
    EXPECT_EQ(model->CopyText(1, L"shown"), L"shown");
    ASSERT_TRUE(record->SetFieldValue(2, L"****"));
    model->Show(record, false);
    EXPECT_EQ(model->CopyText(2, L"****"), L"****");
}

TEST_F(RecordEditModelTest, ASyncDuringAnEditReloadsOnTheNextSaveOnly)
{
    CRecord* record = Find(&kWebLogins);
    const std::int32_t duid = record->GetLocalId();
    const CRecordList& list = db->GetRecordList();
    // Takes the first record in the list unless that is the edited one, then the second. Just the
    // ids are kept, because a reload can replace the record objects and leave earlier pointers
    // invalid.
    const std::int32_t otherDuid = list.GetRecordAt(0)->GetLocalId() != duid ? list.GetRecordAt(0)->GetLocalId()
                                                                             : list.GetRecordAt(1)->GetLocalId();
    // A change that only memory has: a reload reads the file's text back.
    const auto markOther = [&] { ASSERT_TRUE(list.FindByDUID(otherDuid)->SetFieldValue(0, L"memory only")); };
    const auto otherText = [&] { return list.FindByDUID(otherDuid)->GetFieldValue(0).GetText(); };

    markOther();
    model->Show(record, true);
    RowTexts rows = Rows();
    rows.description = L"After sync";
    // Stands for a sync that finished during the edit and left the reload to the form.
    CSessionState::GetInstance().reloadAfterEdit = 1;
    ASSERT_TRUE(model->Save(rows));
    EXPECT_NE(otherText(), L"memory only");
    EXPECT_EQ(model->GetReloads(), 1);
    const CRecord* found = list.FindByDUID(duid);
    ASSERT_NE(found, nullptr);
    // After the reload the model must point at the record now in the list, found by its id; the
    // pointer from before may no longer be valid.
    EXPECT_EQ(model->GetRecord(), found);
    EXPECT_EQ(found->GetFieldValue(0).GetText(), L"After sync");
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);

    markOther();
    // Takes the record from the model, not from the local pointer, which dates from before the
    // reload. The flag was used up by the first save, so this one leaves the memory-only text
    // alone.
    model->Show(model->GetRecord(), true);
    rows.description = L"Second save";
    ASSERT_TRUE(model->Save(rows));
    EXPECT_EQ(otherText(), L"memory only");
    EXPECT_EQ(model->GetReloads(), 1);
    EXPECT_EQ(list.FindByDUID(duid)->GetFieldValue(0).GetText(), L"Second save");
}

// An edit dropped after a sync (Escape, Cancel, No) reads the file once, as a
// save does: for an existing record, found again by DUID, and for a new one.
TEST_F(RecordEditModelTest, ASyncDuringAnEditReloadsWhenTheEditIsDropped)
{
    const CRecordList& list = db->GetRecordList();
    const std::int32_t duid = Find(&kWebLogins)->GetLocalId();
    const std::int32_t otherDuid = list.GetRecordAt(0)->GetLocalId() != duid ? list.GetRecordAt(0)->GetLocalId()
                                                                             : list.GetRecordAt(1)->GetLocalId();
    const auto otherText = [&] { return list.FindByDUID(otherDuid)->GetFieldValue(0).GetText(); };
    // Nothing has been changed yet, so this text is also what the file holds, and it must return
    // after the reload.
    const std::wstring filed = otherText();
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "new record" : "existing record");
        if (fresh)
            (void)model->StartNewRecord(*CAppPrefMgr::GetInstance()->GetPrefs());
        else
            model->Show(list.FindByDUID(duid), true);
        // One model serves both rounds and its count keeps growing, so each round compares with
        // its own starting value.
        const int reloads = model->GetReloads();
        // A change only memory has stands for what the lists lack.
        ASSERT_TRUE(list.FindByDUID(otherDuid)->SetFieldValue(0, L"memory only"));
        CSessionState::GetInstance().reloadAfterEdit = 1;
        model->Discard();
        EXPECT_FALSE(model->IsEditing());
        EXPECT_EQ(otherText(), filed);
        EXPECT_EQ(model->GetReloads(), reloads + 1);
        EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);
        EXPECT_EQ(model->GetRecord(), fresh ? nullptr : list.FindByDUID(duid));

        // Taken once: the next discard keeps the lists.
        ASSERT_TRUE(list.FindByDUID(otherDuid)->SetFieldValue(0, L"memory only"));
        model->Discard();
        EXPECT_EQ(otherText(), L"memory only");
        EXPECT_EQ(model->GetReloads(), reloads + 1);
        // Puts the filed text back in memory, so that the next round doesn't start from the mark
        // of this one.
        ASSERT_TRUE(list.FindByDUID(otherDuid)->SetFieldValue(0, filed));
    }
}

} // namespace

namespace {

enum class Removal { RemovedByTheSync, MarkedDeletedByTheSync };

// A sync applied on the vault while the record is being edited: taken out of
// the list (and freed once the views let go), or stored as deleted.
void DeleteInASync(CDatabaseObj& db, CRecord& record, Removal how)
{
    SyncBatch batch;
    if (how == Removal::RemovedByTheSync) {
        batch.deleteRecords.push_back(&record);
    } else {
        // The batch pairs the listed record with a separate copy carrying the new state, so the
        // deletion reaches the listed record through the batch and not before it.
        auto content = std::make_unique<CRecord>(record);
        content->SetDeleted(true);
        batch.writeRecords.push_back({&record, std::move(content)});
    }
    ASSERT_TRUE(db.ApplySyncBatch(batch));
    db.ReleaseRemovedItems();
}

} // namespace

// An edit whose record a sync deleted meanwhile is neither read from freed
// memory nor lost: the save keeps it as a new record and says so.
TEST_F(RecordEditModelTest, AnEditWhoseRecordASyncDeletedIsSavedAsANewRecord)
{
    for (const Removal how : {Removal::RemovedByTheSync, Removal::MarkedDeletedByTheSync}) {
        SCOPED_TRACE(how == Removal::RemovedByTheSync ? "removed" : "marked deleted");
        // A recorder for each round, so that the check for exactly one message isn't upset by the
        // round before.
        CScopedRecordingUI recording;
        CRecord* record = Find(&kWebLogins);
        ASSERT_NE(record, nullptr);
        // Id, UID and password are copied now, as the record may be gone when they are compared.
        const std::int32_t duid = record->GetLocalId();
        const UID uid = record->GetUid();
        const std::wstring password = record->GetFieldValue(2).GetText();
        model->Show(record, true);
        RowTexts rows = Rows();
        const std::wstring edited = how == Removal::RemovedByTheSync ? L"Edited, removed" : L"Edited, deleted";
        rows.description = edited;

        DeleteInASync(*db, *record, how);
        // Both kinds of deletion must look the same to the form: no record behind the edit, but
        // changes still pending and values still readable from the model's own copy.
        EXPECT_TRUE(model->IsGoneFromVault());
        EXPECT_EQ(model->GetRecord(), nullptr);
        EXPECT_TRUE(model->HasChanges(rows));
        EXPECT_EQ(model->FieldRow(2).value, password);

        ASSERT_TRUE(model->Save(rows));
        EXPECT_FALSE(model->IsEditing());
        ASSERT_EQ(recording->messages.size(), 1u);
        EXPECT_EQ(recording->messages[0].args.at(0), kDeletedElsewhereText);
        const CRecord* saved = model->GetRecord();
        ASSERT_NE(saved, nullptr);
        // The new record needs its own id and UID. Under the old ones it would be taken for the
        // deleted record, and the deletion would apply to it again.
        EXPECT_NE(saved->GetLocalId(), duid);
        EXPECT_NE(saved->GetUid(), uid);
        EXPECT_FALSE(saved->IsDeleted());
        EXPECT_FALSE(saved->IsSynced());
        EXPECT_EQ(saved->GetFieldValue(0).GetText(), edited);
        EXPECT_EQ(saved->GetFieldValue(2).GetText(), password);

        // The file has the new record; the deleted one stays as the sync left it.
        CDatabaseObj stored(db->GetPath());
        stored.SetMasterPassword(kFixturePassword);
        ASSERT_EQ(stored.Load(), CDatabaseObj::kLoadOk);
        const CRecord* file = stored.GetRecordList().FindByDUID(saved->GetLocalId());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetFieldValue(0).GetText(), edited);
        const CRecord* old = stored.GetRecordList().FindByDUID(duid);
        // A removed record isn't found at all, while one marked as deleted is still in the file
        // with its mark.
        EXPECT_TRUE(old == nullptr || old->IsDeleted());
    }
}

// What a sync takes out of the vault's lists stays alive until the window
// thread says no view holds it any more.
TEST_F(RecordEditModelTest, RecordsASyncRemovesLiveUntilTheViewsLetGo)
{
    CRecord* record = Find(&kWebLogins);
    ASSERT_NE(record, nullptr);
    const std::wstring text = record->GetFieldValue(0).GetText();
    SyncBatch batch;
    batch.deleteRecords.push_back(record);
    ASSERT_TRUE(db->ApplySyncBatch(batch));
    // Reading the id from the removed record is allowed here, because the vault still keeps the
    // object; after the release below the pointer must not be used.
    EXPECT_EQ(db->GetRecordList().FindByDUID(record->GetLocalId()), nullptr);
    EXPECT_EQ(db->CountRemovedItems(), 1u);
    // Still readable as a list on screen would draw it before it collects.
    EXPECT_EQ(record->GetFieldValue(0).GetText(), text);
    db->ReleaseRemovedItems();
    EXPECT_EQ(db->CountRemovedItems(), 0u);
}

// A record awaiting a newer file from the cloud while it still holds an
// older one: replacing or removing that file is the person's, and the claim
// of the awaited one goes with it. An edit that leaves the attachment as it
// is keeps the claim, also where no file is held yet.
TEST_F(RecordEditModelTest, ReplacingOrRemovingTheFileEndsAnAwaitedClaim)
{
    const struct {
        const char* label;
        bool attachment;
        // A function and not ready rows, because the rows are read from the model and so must be
        // built after the case has shown its record.
        std::function<RowTexts()> rows;
        bool awaited;
    } cases[] = {
        {"kept", true,
         [this] {
             RowTexts rows = Rows();
             rows.description += L" (edited)";
             return rows;
         },
         true},
        {"replaced", true, [this] { return RowsAttachingAFile(); }, false},
        {"removed", true,
         [this] {
             RowTexts rows = Rows();
             rows.attachmentName.clear();
             rows.attachmentChanged = true;
             return rows;
         },
         false},
        {"none held", false,
         [this] {
             RowTexts rows = Rows();
             rows.description += L" (edited)";
             return rows;
         },
         true},
    };
    // One record of the fixture holds a file: the cases take it in turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CRecord* record = Find(nullptr, c.attachment);
        ASSERT_NE(record, nullptr);
        record->SetAttachmentAwaited(true);
        // Writes the claim to the file as well, so the save starts from a record whose memory and
        // file agree.
        ASSERT_TRUE(db->WriteRecord(record));
        model->Show(record, true);
        ASSERT_TRUE(model->Save(c.rows()));
        EXPECT_EQ(record->IsAttachmentAwaited(), c.awaited);
        // The record holds a file afterwards if it had one and the case didn't remove it; a
        // replacement counts as holding one.
        EXPECT_EQ(record->HasAttachment(), c.attachment && std::string(c.label) != "removed");
        record->SetAttachmentAwaited(false);
        ASSERT_TRUE(db->WriteRecord(record));
    }
}
