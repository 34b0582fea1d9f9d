/*
 * Builds files of the previous generation in memory, loads them into a CDatabaseObj7 and compares
 * what its getters return with what was written. The usual path runs from a FileSpec through
 * WriteLegacyDatabase to LoadBytes, which takes the file's bytes and a password; the import and
 * lock tests go through files on disk instead. The password key sits in a shared holder, so a test
 * that sets it there has to clear it again. Damage is made on purpose, by a spoiled check word, a
 * cut file or a false length, and must end in a load code or a damage count. The last test ties
 * the fuzz corpus on disk to the writer's output.
 */
#include "storage/LegacyTestSupport.h"

#include "platform/TextConversion.h"
#include "storage/LegacyImage.h"

// Inside the namespace, so that its item classes do not meet the current ones.
namespace TWKDB7 {
using namespace legacytest;

namespace {

// Empty slots become "<null>" instead of being skipped, so comparing the result also shows whether
// a null entry survived the load and where.
std::vector<std::string> Names(const CObjectList& list)
{
    std::vector<std::string> names;
    for (const CBaseItem* item : list)
        names.push_back(item ? item->GetName() : "<null>");
    return names;
}

// The given bytes take the place of the image built from the sample's fields, while the item data
// after it stays that of the sample. This makes images possible that BuildImage would not produce,
// such as one cut short.
ItemSpec RecordWithImage(std::vector<std::uint8_t> image)
{
    ItemSpec record = SampleRecord("x");
    record.image = std::move(image);
    return record;
}

// A counting stand-in for the named database mutex.
class CFakeLock : public ILoadLock {
public:
    // The outcome is fixed for the life of the lock, so one instance answers repeated loads in the
    // same way.
    explicit CFakeLock(WaitResult result) : m_result(result) {}
    // Returns at once whatever the timeout, so the timed-out case costs no waiting; the requested
    // time is kept for the test to check.
    WaitResult Wait(std::chrono::milliseconds timeout) override
    {
        lastTimeout = timeout;
        ++waits;
        return m_result;
    }
    void Release() override { ++releases; }

    int waits = 0;
    int releases = 0;
    std::chrono::milliseconds lastTimeout{0};

private:
    WaitResult m_result;
};

} // namespace

TEST_F(LegacyDatabaseTest, TypesAndCategoriesAreOrderedByNameIgnoringCase)
{
    FileSpec spec;
    // Three spellings that are equal when case is ignored stand in the file as beta, BETA, Beta.
    // They must come out as Beta, BETA, beta, while Alpha moves from third place to the front.
    spec.types = {Item(SampleType("beta")), NullEntry(), Item(SampleType("Alpha")), Item(SampleType("BETA")),
                  Item(SampleType("Beta"))};
    spec.categories = {Item(SampleCategory("personal")), Item(SampleCategory("Business")), NullEntry()};
    spec.records = {Item(SampleRecord("z")), NullEntry(), Item(SampleRecord("a"))};
    CDatabaseObj7 db;
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
    // Equal names end up in the reverse of their order in the file; empty
    // slots leave these two lists but stay in the records list, in file order.
    EXPECT_EQ(Names(db.GetTypes()), (std::vector<std::string>{"Alpha", "Beta", "BETA", "beta"}));
    EXPECT_EQ(Names(db.GetCategories()), (std::vector<std::string>{"Business", "personal"}));
    ASSERT_EQ(db.GetRecords().GetCount(), 3u);
    // The null entry keeps index 1, so "a" stays at index 2 behind "z": records are neither packed
    // nor sorted.
    EXPECT_EQ(db.GetRecords().GetAt(1), nullptr);
    EXPECT_EQ(As<CRecord>(db.GetRecords().GetAt(2)).GetFieldValue(0), "a");
}

TEST_F(LegacyDatabaseTest, ListsMayNameAnItemTwiceOrHoldOtherKinds)
{
    FileSpec spec;
    // Class CRecord is index 1, the first record 2; CCategoryItem 3, its object 4.
    spec.records = {Item(SampleRecord("first")), Item(SampleCategory("odd")), Reference(2)};
    // Numbering runs on through the whole archive, so the types list can name an object that was
    // first written in the records list.
    spec.types = {Reference(4)};
    CDatabaseObj7 db;
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
    const CRecordList& records = db.GetRecords();
    ASSERT_EQ(records.GetCount(), 3u);
    // Comparing pointers proves that both slots hold the same object and not two equal ones. When
    // db goes away, one item sits twice in a list and another in two lists, so the clean-up has to
    // free by object and not by slot.
    EXPECT_EQ(records.GetAt(0), records.GetAt(2));
    EXPECT_EQ(records.GetAt(1)->GetClass(), ItemClass::CategoryItem);
    EXPECT_EQ(db.GetTypes().GetAt(0), records.GetAt(1));
}

TEST_F(LegacyDatabaseTest, OldestFilesRebuildTheirTypes)
{
    for (const std::uint16_t schema : {2, 3, 4}) {
        SCOPED_TRACE(schema);
        FileSpec spec;
        spec.schema = schema;
        ItemSpec kept = SampleType("Kept", schema);
        kept.texts.resize(6);
        // The number and the identifier are alternatives: schemas 2 and 4 identify a type by the
        // number, schema 3 by the identifier in the image. The unnamed type below has both set to
        // zero, so it lacks an identity in each of the three schemas and is dropped.
        kept.oldNumber = 7;
        kept.modified = 1;
        kept.synced = 2; // only exactly 1 counts
        ItemSpec unnamed = SampleType("Gone", schema);
        unnamed.texts.resize(6);
        unnamed.oldNumber = 0;
        unnamed.identifier = UID{};
        spec.types = {Item(kept), Item(unnamed)};
        spec.categories = {Item(SampleCategory("never written"))};

        CDatabaseObj7 db;
        std::int64_t tick = 100;
        // A counter instead of a clock: the first call gives 100, the next 101. A modification
        // time of 100 therefore shows that the value came from the very first reading and was
        // carried over to the rebuilt type, which would otherwise have a later one.
        db.SetClock([&tick] { return tick++; });
        ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
        ASSERT_EQ(Names(db.GetTypes()), std::vector<std::string>{"Kept"});
        const auto& type = As<CTypeItem>(db.GetTypes().GetAt(0));
        EXPECT_EQ(type.GetLocalId(), kept.localId);
        EXPECT_TRUE(type.IsModified());
        EXPECT_FALSE(type.IsSyncedMarker());
        EXPECT_EQ(type.GetIconNumber(), 5);
        EXPECT_EQ(type.GetText(0), "");
        // The rebuilt type keeps the time its predecessor was built at.
        EXPECT_EQ(type.GetModTime(), 100);
        EXPECT_TRUE(db.GetCategories().IsEmpty());
    }
}

TEST_F(LegacyDatabaseTest, LabelsFollowOnlyWhenBytesRemainBeforeTheFiller)
{
    ItemSpec plain = SampleRecord("r");
    plain.labels.reset();
    // Serves as a case of its own and as the base of the next one, so the two images differ in a
    // single byte.
    const std::vector<std::uint8_t> noLabels = BuildImage(plain, 9, 9);

    // One byte more than the filler, without its zero byte, is enough.
    std::vector<std::uint8_t> oneByte = noLabels;
    // The image ends in seven filler bytes, so end() - 7 places the B directly in front of them,
    // where the first label would start.
    oneByte.insert(oneByte.end() - 7, 'B');

    // A schema-6 image ending right after its notes.
    ItemSpec six = SampleRecord("r", 6);
    six.labels.reset();

    const struct {
        const char* name;
        std::uint16_t fileSchema;
        ItemSpec record;
        std::string label1;
        std::string label10;
    } cases[] = {
        {"ends after the attachment key", 9, RecordWithImage(noLabels), "", ""},
        {"one byte before the filler", 9, RecordWithImage(oneByte), "B", ""},
        {"ends after the notes", 6, six, "", ""},
        {"labels present", 9, SampleRecord("r"), "L1", "L10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec spec;
        spec.schema = c.fileSchema;
        // With a password the images are enciphered as well, so the end of the texts has to be
        // found in the deciphered image.
        spec.password = "pw";
        spec.records = {Item(c.record)};
        CDatabaseObj7 db;
        ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), "pw"), kLoadOk);
        const auto& record = As<CRecord>(db.GetRecords().GetAt(0));
        // Index 0 is the first label and index 9 the last of ten, so a list that breaks off early
        // shows in the second check.
        EXPECT_EQ(record.GetCustomLabel(0), c.label1);
        EXPECT_EQ(record.GetCustomLabel(9), c.label10);
        // The notes are stored with LF and come back with CRLF. They stand before the labels in
        // the image, so this also shows that looking for labels did not disturb what was read
        // earlier.
        EXPECT_EQ(record.GetNotes(), "line one\r\nline two");
    }
}

TEST_F(LegacyDatabaseTest, ShortAndUnterminatedImagesReadAsZeros)
{
    // The images end before the head, inside it, and inside the first text. What lies past the end
    // counts as zero, so the last case reads "ab" as if a zero byte followed, and its notes are
    // empty.
    const struct {
        const char* name;
        std::vector<std::uint8_t> image;
        std::string value1;
    } cases[] = {
        {"empty", {}, ""},
        {"shorter than the head", {0, 0, 1, 2, 3}, ""},
        {"text without its zero byte",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'},
         "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec spec;
        spec.records = {Item(RecordWithImage(c.image))};
        CDatabaseObj7 db;
        // A short image is not a failed load: the archive around it is whole, and the declared
        // length matches the bytes that follow.
        ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
        const auto& record = As<CRecord>(db.GetRecords().GetAt(0));
        EXPECT_EQ(record.GetFieldValue(0), c.value1);
        EXPECT_EQ(record.GetNotes(), "");
    }
}

TEST_F(LegacyDatabaseTest, EncipherStopsAtWholeBlocksCountedIn16Bits)
{
    // The first length keeps the image well below 64 KiB. The second pushes it past what 16 bits
    // can count, so the count wraps round and starts again from zero.
    for (const std::size_t notesLength : {std::size_t(5), std::size_t(65536 + 3)}) {
        SCOPED_TRACE(notesLength);
        FileSpec spec;
        spec.password = "pw";
        ItemSpec record = SampleRecord("r");
        record.notes = std::string(notesLength, 'n');
        // Without labels the attachment key is the last text before the filler. It lies behind the
        // notes, so the key check at the end covers bytes beyond the wrapped count.
        record.labels.reset();
        // Make the counted length end inside a block.
        while ((std::uint16_t(BuildImage(record, 9, 9).size() - 22) & 7) < 3)
            record.notes += 'n';
        spec.records = {Item(record)};
        const auto file = WriteLegacyDatabase(spec);

        // In the fixture itself, the bytes past the counted blocks are clear.
        const std::vector<std::uint8_t> plain = BuildImage(record, 9, 9);
        // The cast comes before the rounding and drops the higher bits. A plain image of 65622
        // bytes has 65600 after its 22-byte head; that counts as 65600 - 65536 = 64, so 64 bytes
        // are enciphered and the rest stays clear. In a small image with 43 bytes after the head,
        // 40 are enciphered and 3 stay clear.
        const std::size_t enciphered = std::uint16_t(plain.size() - 22) & ~std::size_t(7);
        const std::string tail(plain.begin() + std::ptrdiff_t(22 + enciphered), plain.end());
        const std::string fileText(file.begin(), file.end());
        // The loop above leaves a remainder of 3 to 7, so the tail is not empty; an empty one
        // would be found in any file and prove nothing.
        EXPECT_NE(fileText.find(tail), std::string::npos);

        CDatabaseObj7 db;
        ASSERT_EQ(LoadBytes(db, file, "pw"), kLoadOk);
        const auto& loaded = As<CRecord>(db.GetRecords().GetAt(0));
        // The reader has to wrap the count in the same way. If it deciphered by the full length,
        // the clear part of the long notes and the key behind them would turn into garbage.
        EXPECT_EQ(loaded.GetNotes(), record.notes);
        EXPECT_EQ(loaded.GetAttachmentKey(), "k3y");
        EXPECT_EQ(loaded.GetCheckWordState(), CheckWordState::Valid);
    }
}

TEST_F(LegacyDatabaseTest, WrongPasswordIsReportedNotReturned)
{
    // Under a wrong key none of the three images fits its check word, and that is what the loader
    // reports as a wrong password. The next test has the opposite case, where one fitting image is
    // enough to accept the password.
    FileSpec spec;
    spec.password = "right";
    spec.records = {Item(SampleRecord("secret"))};
    spec.types = {Item(SampleType("Logins"))};
    spec.categories = {Item(SampleCategory("Personal"))};
    const auto file = WriteLegacyDatabase(spec);

    for (const char* password : {"wrong", "", "righ"}) {
        SCOPED_TRACE(password);
        CDatabaseObj7 db;
        EXPECT_EQ(LoadBytes(db, file, password), kLoadWrongPassword);
        // The lists must be empty after the refusal, so that wrongly deciphered texts cannot be
        // taken for data.
        EXPECT_TRUE(db.GetRecords().IsEmpty());
        EXPECT_TRUE(db.GetTypes().IsEmpty());
        EXPECT_TRUE(db.GetCategories().IsEmpty());
    }
    CDatabaseObj7 db;
    EXPECT_EQ(LoadBytes(db, file, "right"), kLoadOk);

    // A file kept without a password opens without one.
    spec.password.clear();
    // The same object is loaded again, now from a file in the clear; the key of the load before
    // must not be applied to it.
    EXPECT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
    EXPECT_EQ(As<CRecord>(db.GetRecords().GetAt(0)).GetFieldValue(0), "secret");
}

TEST_F(LegacyDatabaseTest, DamagedImagesBesideGoodOnesAreCountedAndKept)
{
    FileSpec spec;
    spec.password = "pw";
    ItemSpec damaged = SampleRecord("damaged");
    // Only the check word is made wrong, the texts stay as they are. That is why the record can
    // still be read as "damaged" below.
    damaged.spoilCheckWord = true;
    spec.records = {Item(SampleRecord("good")), Item(damaged)};
    CDatabaseObj7 db;
    // One good image proves the password, so the other is taken as damaged: the load succeeds, the
    // record stays in its place, and its state tells the caller.
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), "pw"), kLoadOk);
    EXPECT_EQ(db.GetDamagedImageCount(), 1u);
    EXPECT_EQ(db.GetRecords().GetAt(0)->GetCheckWordState(), CheckWordState::Valid);
    EXPECT_EQ(db.GetRecords().GetAt(1)->GetCheckWordState(), CheckWordState::Invalid);
    EXPECT_EQ(As<CRecord>(db.GetRecords().GetAt(1)).GetFieldValue(0), "damaged");
}

// The old writer may have taken the check word over the plain or over the
// enciphered image: files of both forms open, and damage shows in both.
TEST_F(LegacyDatabaseTest, CheckWordsOverPlainOrStoredBytesAreAccepted)
{
    // The password is right for both files. A reader that tried just one form would find no
    // fitting image in the other file and take the right password for a wrong one.
    for (const bool overStored : {false, true}) {
        SCOPED_TRACE(overStored ? "over the stored bytes" : "over the deciphered bytes");
        FileSpec spec;
        spec.password = "pw";
        spec.checkWordOverStoredBytes = overStored;
        ItemSpec damaged = SampleRecord("damaged");
        damaged.spoilCheckWord = true;
        spec.records = {Item(SampleRecord("good")), Item(damaged)};
        spec.types = {Item(SampleType("Logins"))};
        spec.categories = {Item(SampleCategory("Personal"))};
        const auto file = WriteLegacyDatabase(spec);

        CDatabaseObj7 db;
        ASSERT_EQ(LoadBytes(db, file, "pw"), kLoadOk);
        EXPECT_EQ(As<CRecord>(db.GetRecords().GetAt(0)).GetFieldValue(0), "good");
        EXPECT_EQ(db.GetRecords().GetAt(0)->GetCheckWordState(), CheckWordState::Valid);
        EXPECT_EQ(db.GetRecords().GetAt(1)->GetCheckWordState(), CheckWordState::Invalid);
        // One of four images is spoiled. A count above 1 would mean that good images had been
        // checked against the wrong form.
        EXPECT_EQ(db.GetDamagedImageCount(), 1u);
        EXPECT_EQ(db.GetTypes().GetAt(0)->GetName(), "Logins");

        // Only words over the deciphered bytes can tell a wrong password; words
        // over the stored bytes match under any key.
        CDatabaseObj7 wrong;
        EXPECT_EQ(LoadBytes(wrong, file, "wrong"), overStored ? kLoadOk : kLoadWrongPassword);
    }
}

TEST_F(LegacyDatabaseTest, AnsiTextsBecomeUtf8)
{
    FileSpec spec;
    // In the Western ANSI code page E9 is an e with acute accent and 80 is the euro sign. The
    // second takes three bytes in UTF-8, so a plain widening of the bytes would not pass.
    spec.records = {Item(SampleRecord("Caf\xE9 \x80"))};
    CDatabaseObj7 db;
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
    const auto& record = As<CRecord>(db.GetRecords().GetAt(0));
    // Items keep the stored ANSI bytes. Conversion is a separate step for the caller, and doing it
    // twice would spoil the text.
    EXPECT_EQ(record.GetFieldValue(0), "Caf\xE9 \x80");
    EXPECT_EQ(LegacyTextToUtf8(record.GetFieldValue(0)), "Caf\xC3\xA9 \xE2\x82\xAC");
    // The literal is split because c is a hexadecimal digit: written in one piece, \xACc would be
    // read as a single escape.
    EXPECT_EQ(LegacyTextToUtf8(record.GetFieldValue(2)), "s\xE2\x82\xAC"
                                                         "cret");
}

TEST_F(LegacyDatabaseTest, DamagedArchivesGiveAFailureCode)
{
    // Starts from a file that is sound and lets the case change one thing, so the code that comes
    // back belongs to that change.
    auto build = [](auto change) {
        FileSpec spec;
        spec.password = "pw";
        spec.records = {Item(SampleRecord("a"))};
        spec.types = {Item(SampleType("T"))};
        spec.categories = {Item(SampleCategory("C"))};
        change(spec);
        return WriteLegacyDatabase(spec);
    };
    // Writes the header and then whatever the case puts into the archive, without List(). The
    // writer keeps a reference to spec, so spec has to be declared first and outlive it.
    auto custom = [](auto writeLists) {
        FileSpec spec;
        CLegacyFileWriter writer(spec);
        writer.Header();
        writeLists(writer.Archive());
        return writer.Take();
    };

    // The codes tell how far reading got. Records come first, so when the types are read, index 1
    // is the class CRecord and 2 its object: Reference(9) points past them, and Reference(1) names
    // a class where an object is needed. The huge count must be refused by comparing it with the
    // bytes left, before anything is reserved for it.
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        int code;
    } cases[] = {
        {"empty file", {}, kLoadTruncated},
        {"header only", std::vector<std::uint8_t>(40, 0), kLoadTruncated},
        {"image longer than the file", build([](FileSpec& s) { s.records[0].item.declaredImageLength = 1u << 30; }),
         kLoadBadLength},
        {"unknown class", build([](FileSpec& s) { s.types[0].item.className = "CNote"; }), kLoadUnknownClass},
        {"class name of 64", build([](FileSpec& s) { s.types[0].item.className = std::string(64, 'C'); }),
         kLoadBadClassName},
        {"reference to an object not read", build([](FileSpec& s) { s.types = {Reference(9)}; }), kLoadBadIndex},
        {"reference to a class", build([](FileSpec& s) { s.types = {Reference(1)}; }), kLoadBadIndex},
        {"huge count", custom([](CArchiveWriter& a) { a.Count(0xFFFFFFF0u); }), kLoadBadLength},
        {"count without entries", custom([](CArchiveWriter& a) {
             // A zero word is a null tag, so the three words complete this list of three, and the
             // archive ends where the next list would begin.
             a.Count(3);
             a.U16(0);
             a.U16(0);
             a.U16(0);
         }),
         kLoadTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDatabaseObj7 db;
        EXPECT_EQ(LoadBytes(db, c.file, "pw"), c.code);
        EXPECT_TRUE(db.GetRecords().IsEmpty());
        // The code stays available from the object after the call, and it is the same one that
        // Load returned.
        EXPECT_EQ(db.GetLastLoadCode(), c.code);
    }
}

TEST_F(LegacyDatabaseTest, EveryTruncationFailsCleanly)
{
    // These four differ in what they store: ten or six texts, with or without header text and
    // categories, and different image layouts.
    for (const std::uint16_t schema : {9, 5, 4, 2}) {
        SCOPED_TRACE(schema);
        FileSpec spec;
        spec.schema = schema;
        spec.password = "pw";
        spec.headerText = u"h";
        ItemSpec type = SampleType("T", schema);
        ItemSpec record = SampleRecord("R", schema);
        record.textA = u"a";
        // A null tag and a reference back to the first record are included, so that cuts fall into
        // those short entries too.
        spec.records = {Item(record), NullEntry(), Reference(2)};
        spec.types = {Item(type)};
        spec.categories = {Item(SampleCategory("C", schema))};
        const auto file = WriteLegacyDatabase(spec);
        CDatabaseObj7 whole;
        // The whole file has to load first; otherwise the failures below could have a cause other
        // than the cut.
        ASSERT_EQ(LoadBytes(whole, file, "pw"), kLoadOk);
        // Runs from the empty file to one byte short of the whole. Each prefix is loaded afresh,
        // so the work grows with the square of the file size and the fixture is best kept small.
        for (std::size_t length = 0; length < file.size(); ++length) {
            CDatabaseObj7 db;
            const int code =
                LoadBytes(db, std::vector<std::uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(length)), "pw");
            // A cut inside a field gives the first code, a cut behind a length or count that
            // announces more than is left gives the second. Any other result would mean that part
            // of a file was taken for a whole one.
            ASSERT_TRUE(code == kLoadTruncated || code == kLoadBadLength) << length << " gave " << code;
            EXPECT_LE(db.GetFailureOffset(), length);
        }
    }
}

TEST_F(LegacyDatabaseTest, LoadForImportHandsOutListsAndClearsTheKey)
{
    FileSpec spec;
    spec.password = "old password";
    spec.records = {Item(SampleRecord("r"))};
    spec.types = {Item(SampleType("t"))};
    spec.categories = {Item(SampleCategory("c"))};
    const auto path = WriteFile("TarnwickDatabase.tdb", WriteLegacyDatabase(spec));
    const auto before = ReadFileBytes(path);
    const auto modified = std::filesystem::last_write_time(path);

    // The pointers refer to lists inside db and own nothing, so they may be used only while db
    // lives.
    const CRecordList* records = nullptr;
    const CTypesList* types = nullptr;
    const CCategoryList* categories = nullptr;
    CDatabaseObj7 db;
    EXPECT_FALSE(db.LoadForImport(path, "not it", records, types, categories));
    EXPECT_EQ(db.GetLastLoadCode(), kLoadWrongPassword);
    EXPECT_EQ(records, nullptr);
    // The key has to be gone after a failed import as well as after a good one, because the holder
    // outlives the database object.
    EXPECT_FALSE(GetPasswordKeyHolder().HasKey());

    ASSERT_TRUE(db.LoadForImport(path, "old password", records, types, categories));
    EXPECT_FALSE(GetPasswordKeyHolder().HasKey());
    EXPECT_EQ(records, &db.GetRecords());
    EXPECT_EQ(types, &db.GetTypes());
    EXPECT_EQ(categories, &db.GetCategories());
    EXPECT_EQ(records->GetCount(), 1u);
    EXPECT_EQ(db.GetPath(), path);

    // Read, never written.
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), modified);

    // A second load starts from nothing.
    spec.records.clear();
    const auto other = WriteFile("other.tdb", WriteLegacyDatabase(spec));
    ASSERT_TRUE(db.LoadForImport(other, "old password", records, types, categories));
    EXPECT_TRUE(records->IsEmpty());
    // One type and not two: the list from the first file was dropped, not added to.
    EXPECT_EQ(types->GetCount(), 1u);
}

TEST_F(LegacyDatabaseTest, MissingFilesAreEmptyUnreadableOnesFail)
{
    CDatabaseObj7 db;
    const auto home = std::filesystem::path(std::getenv("HOME"));
    // Neither the folder nor the file exists. That counts as an empty database of schema 9, not as
    // an error.
    EXPECT_EQ(db.Load(home / "none" / "TarnwickDatabase.tdb"), kLoadOk);
    EXPECT_TRUE(db.GetRecords().IsEmpty());
    EXPECT_EQ(db.GetFileSchema(), 9);
    // Something is there but cannot be read as a file: that is not an empty database.
    std::filesystem::create_directories(home / "folder.tdb");
    EXPECT_EQ(db.Load(home / "folder.tdb"), kLoadCannotRead);
}

TEST_F(LegacyDatabaseTest, TheDatabaseMutexGuardsTheRead)
{
    FileSpec spec;
    spec.records = {Item(SampleRecord("r"))};
    const auto good = WriteFile("good.tdb", WriteLegacyDatabase(spec));
    const auto bad = WriteFile("bad.tdb", {1, 2, 3});

    // The test keeps its own share of the lock, so it can read the counters while the database
    // uses it.
    auto timedOut = std::make_shared<CFakeLock>(ILoadLock::WaitResult::TimedOut);
    CDatabaseObj7 blocked(timedOut);
    // Without the lock nothing is read: the path is not taken over, and there is no release, since
    // releasing a lock that was not taken would upset its real holder.
    EXPECT_EQ(blocked.Load(good), kLoadLockTimeout);
    EXPECT_EQ(timedOut->lastTimeout, std::chrono::milliseconds(10000));
    EXPECT_EQ(timedOut->releases, 0);
    EXPECT_TRUE(blocked.GetPath().empty());

    auto taken = std::make_shared<CFakeLock>(ILoadLock::WaitResult::Taken);
    CDatabaseObj7 db(taken);
    EXPECT_EQ(db.Load(good), kLoadOk);
    // A good file, a damaged one and a missing one leave the load by different ways, and each must
    // give the lock back: three waits, three releases.
    EXPECT_EQ(db.Load(bad), kLoadTruncated);
    EXPECT_EQ(db.Load(good.parent_path() / "missing.tdb"), kLoadOk);
    EXPECT_EQ(taken->waits, 3);
    EXPECT_EQ(taken->releases, 3);

    auto unavailable = std::make_shared<CFakeLock>(ILoadLock::WaitResult::Unavailable);
    CDatabaseObj7 unguarded(unavailable);
    // A lock that cannot be had at all does not stop the load, unlike one that timed out, and
    // there is nothing to release afterwards.
    EXPECT_EQ(unguarded.Load(good), kLoadOk);
    EXPECT_EQ(unguarded.GetRecords().GetCount(), 1u);
    EXPECT_EQ(unavailable->releases, 0);
}

TEST(LegacyFuzzCorpus, CommittedSeedsAreTheWritersOutput)
{
    // TW_WRITE_FUZZ_SEEDS=<folder> writes the seeds instead of checking them.
    if (const char* target = std::getenv("TW_WRITE_FUZZ_SEEDS")) {
        std::filesystem::create_directories(target);
        for (const auto& [name, bytes] : LegacyFuzzSeeds()) {
            std::ofstream out(std::filesystem::path(target) / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // Skipping leaves the test here, so a run that writes seeds does not compare them as well.
        GTEST_SKIP() << "seeds written to " << target;
    }
    const char* testDataVariable = std::getenv("TW_TEST_DATA");
    if (testDataVariable == nullptr)
        GTEST_SKIP() << "TW_TEST_DATA is set by ctest";
    const auto testData = std::filesystem::path(testDataVariable);
    // Goes up two folders from the test data: /src/tests/data leads to
    // /src/fuzz/corpus/legacy_database. A slash at the end of the variable would use up one of the
    // two steps.
    const auto corpus = testData.parent_path().parent_path() / "fuzz" / "corpus" / "legacy_database";
    for (const auto& [name, bytes] : LegacyFuzzSeeds()) {
        SCOPED_TRACE(name);
        std::ifstream in(corpus / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing " << (corpus / name);
        const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A difference does not stop the test, so the load below still shows whether the committed
        // seed can be read.
        EXPECT_EQ(committed, bytes);
        GetPasswordKeyHolder().SetPassword(kFuzzPassword);
        CDatabaseObj7 db;
        EXPECT_EQ(db.LoadFromMemory(committed), kLoadOk);
        // Clears the shared key, which would otherwise stay set for later tests in the same
        // process.
        GetPasswordKeyHolder().SetPassword({});
    }
}

} // namespace TWKDB7
